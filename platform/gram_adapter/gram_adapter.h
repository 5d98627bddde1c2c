// GrXML converter: turns an SRGS grammar in XML form into SRGS ABNF text that the
// grammar library's ABNF parser reads.
//
// The XML is read with libxml2 without network access, without loading any DTD or external
// entity, and with entity references refused; nesting is bounded. The ABNF is UTF-8 and says
// so in its header ("#ABNF 1.0 UTF-8;"), whatever the XML's own encoding was.
//
// Messages. Every message of a conversion is one call of an installed handler with the format
// "%s" and one text ending in "\n":
// - errors (malformed XML, unknown elements and attributes, bad attribute values, refused
//   entities, content that ABNF cannot hold) go to the error handler; a conversion that
//   raised an error returns null, and a conversion that returns null raised at least one;
// - warnings (libxml2 warnings, ignored elements of other namespaces, attributes that have no
//   effect where they stand) go only to the warning handler; without one they are dropped.
//   So a conversion that succeeds calls the error handler never, and a caller can report
//   what reached the warning handler as warnings rather than errors.
// The handlers are process-wide; a conversion uses the pair installed when it starts.
// They are called on the converting thread, before GRXML2ABNF returns.
#ifndef TQ_GRAM_ADAPTER_H
#define TQ_GRAM_ADAPTER_H

#ifdef __cplusplus
extern "C" {
#endif

// Result of a conversion. `text` holds `length` bytes of ABNF followed by a NUL that
// `length` does not count. Release it only with FreeGrammarBuffer.
typedef struct TGrammarBuffer {
  char* text;
  int length;
} TGrammarBuffer;

typedef void (*TGrammarMessageFunc)(void* context, const char* format, ...);

// Non-zero when conversions can be made (always, once the library is loaded).
int IsGrxmlStylesheetReady(void);

// Converts `length` bytes of GrXML. `baseUri` (may be null) names the document in libxml2's
// records; it is neither fetched nor written into the ABNF (the ABNF is read as the same
// document, so its relative references resolve as the XML's would). Null on failure.
TGrammarBuffer* GRXML2ABNF(const char* xml, int length, const char* baseUri);

// Releases a result of GRXML2ABNF; null is ignored.
void FreeGrammarBuffer(TGrammarBuffer* buffer);

// Installs the error handler and its context; a null handler removes it.
void SetLibxml2ErrorFunc(void* context, TGrammarMessageFunc handler);

// Installs the warning handler and its context; a null handler removes it (warnings are then
// dropped).
void SetLibxml2WarningFunc(void* context, TGrammarMessageFunc handler);

#ifdef __cplusplus
}
#endif

#endif
