// The converter's C interface: handler registry, the libxml2 parse (no network, no DTD, no
// external entities) and the result buffers. The walk that writes ABNF is GrxmlConverter.cpp.
#include "gram_adapter.h"

#include "GrxmlConverter.h"

#include <libxml/parser.h>
#include <libxml/xmlversion.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace {

using tq_gram_adapter::MessageSink;

// Turns a GrXML byte buffer into an ABNF text buffer behind a C interface. GRXML2ABNF creates a
// Conversion, which copies the process-wide handlers, and Convert then parses with libxml2 and
// passes the tree to ConvertGrxmlDocument. During the parse and the walk a thread-local pointer
// leads libxml2's context-free callbacks back to that Conversion, whose error count helps decide
// whether the parse is accepted. Handlers must be installed before a conversion starts to take
// effect in it, and a returned buffer belongs to the caller until FreeGrammarBuffer.
struct Handlers {
  void* errorContext = nullptr;
  TGrammarMessageFunc error = nullptr;
  void* warningContext = nullptr;
  TGrammarMessageFunc warning = nullptr;
};

// Guards gHandlers only while it is copied or changed. Messages are delivered without the lock, so
// a handler may itself install handlers without deadlocking.
std::mutex gHandlersLock;
Handlers gHandlers;

void InitLibxml2() {
  // Concurrent first callers wait here until the one initialisation has finished.
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// One conversion's messages: counts errors and hands every text to the handlers that were
// installed when it started.
class Conversion : public MessageSink {
 public:
  Conversion() {
    std::lock_guard<std::mutex> guard(gHandlersLock);
    // Copying the whole struct keeps each function with its own context. A replaced context must
    // stay valid until conversions already running have ended, since they still use this copy.
    handlers_ = gHandlers;
  }

  void Error(const std::string& text) override {
    ++errors_;
    Deliver(handlers_.error, handlers_.errorContext, text);
  }
  void Warning(const std::string& text) override {
    Deliver(handlers_.warning, handlers_.warningContext, text);
  }
  int errors() const { return errors_; }

 private:
  static void Deliver(TGrammarMessageFunc handler, void* context, const std::string& text) {
    if (handler == nullptr) return;
    std::string line = text + "\n";
    // The text can quote the document, so it is passed as an argument; a percent sign in it is not
    // read as a format directive.
    handler(context, "%s", line.c_str());
  }

  Handlers handlers_;
  int errors_ = 0;
};

// The conversion running on this thread; libxml2's handlers report to it.
thread_local Conversion* tCurrent = nullptr;

// Null gives an empty string, and "bad tag \r\n" gives "bad tag", so Deliver's line end is the
// only one.
std::string TrimEnd(const char* text) {
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

#if LIBXML_VERSION >= 21200
using ErrorRecord = const xmlError*;
#else
using ErrorRecord = xmlErrorPtr;
#endif

void OnStructuredError(void*, ErrorRecord error) {
  if (tCurrent == nullptr || error == nullptr) return;
  bool warning = error->level == XML_ERR_WARNING;
  std::string text = warning ? "XML warning" : "XML error";
  if (error->line > 0) text += " at line " + std::to_string(error->line);
  text += ": " + TrimEnd(error->message);
  if (warning) {
    tCurrent->Warning(text);
  } else {
    tCurrent->Error(text);
  }
}

// Older libxml2 paths write printf-style through the generic handler. The parse's outcome
// decides success, so these texts are passed on as warnings.
void OnGenericError(void*, const char* format, ...) {
  if (tCurrent == nullptr) return;
  va_list args;
  va_start(args, format);
  char buffer[512];
  // Longer messages are cut to 511 characters plus the NUL.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::string text = TrimEnd(buffer);
  if (!text.empty()) tCurrent->Warning("XML: " + text);
}

xmlParserInputPtr RefuseEntity(void*, const xmlChar* publicId, const xmlChar* systemId) {
  if (tCurrent != nullptr) {
    // The system identifier is preferred; the public one is used only when there is none, and both
    // may be null.
    const xmlChar* id = systemId != nullptr ? systemId : publicId;
    tCurrent->Error(std::string("external entity \"") +
                    (id != nullptr ? reinterpret_cast<const char*>(id) : "") + "\" refused");
  }
  // Null gives the parser no input to read. The error counted above makes Convert reject the
  // document even if parsing carries on.
  return nullptr;
}

void IgnoreExternalSubset(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}

// Routes this thread's libxml2 messages to `conversion` for its lifetime, then puts back
// whatever handlers the thread had.
class ScopedLibxml2Handlers {
 public:
  // The initialisers save the thread's current state before the body overwrites it. Saving
  // tCurrent too lets a handler start another conversion on the same thread: the inner one
  // restores the outer one when it ends.
  explicit ScopedLibxml2Handlers(Conversion* conversion)
      : structured_(xmlStructuredError),
        structuredContext_(xmlStructuredErrorContext),
        generic_(xmlGenericError),
        genericContext_(xmlGenericErrorContext),
        previous_(tCurrent) {
    tCurrent = conversion;
    xmlSetStructuredErrorFunc(nullptr, OnStructuredError);
    xmlSetGenericErrorFunc(nullptr, OnGenericError);
  }
  ~ScopedLibxml2Handlers() {
    xmlSetStructuredErrorFunc(structuredContext_, structured_);
    xmlSetGenericErrorFunc(genericContext_, generic_);
    tCurrent = previous_;
  }
  ScopedLibxml2Handlers(const ScopedLibxml2Handlers&) = delete;
  ScopedLibxml2Handlers& operator=(const ScopedLibxml2Handlers&) = delete;

 private:
  xmlStructuredErrorFunc structured_;
  void* structuredContext_;
  xmlGenericErrorFunc generic_;
  void* genericContext_;
  Conversion* previous_;
};

struct DocFree {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
struct ContextFree {
  void operator()(xmlParserCtxtPtr c) const { xmlFreeParserCtxt(c); }
};

// Network off; no DTD loading, attribute defaulting or entity substitution (so external
// entities stay unread); CDATA merged into text; line numbers past 65535 kept.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_BIG_LINES;

TGrammarBuffer* Convert(const char* xml, int length, const char* baseUri, Conversion& conversion) {
  if (xml == nullptr || length <= 0) {
    conversion.Error("empty GrXML document");
    return nullptr;
  }
  std::string abnf;
  {
    // Declared before the context and the document, so it is destroyed after them and also covers
    // messages raised while they are freed. Early returns restore the handlers as well.
    ScopedLibxml2Handlers scope(&conversion);
    std::unique_ptr<xmlParserCtxt, ContextFree> ctxt(xmlNewParserCtxt());
    if (!ctxt) {
      conversion.Error("out of memory");
      return nullptr;
    }
    // Set on this context's own SAX table before reading starts, so other libxml2 users in the
    // process keep their callbacks.
    ctxt->sax->resolveEntity = RefuseEntity;
    ctxt->sax->externalSubset = IgnoreExternalSubset;
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlCtxtReadMemory(ctxt.get(), xml, length, baseUri, nullptr, kParseOptions));
    // A tree alone is not enough: libxml2 can report namespace errors, for example, while leaving
    // wellFormed set, and the error count catches those.
    bool parsed = doc && ctxt->wellFormed && conversion.errors() == 0;
    if (!parsed) {
      // Keeps the promise that a null result comes with at least one error, without adding a
      // second message when one was already reported.
      if (conversion.errors() == 0) conversion.Error("XML error: the document is not well-formed");
      return nullptr;
    }
    if (!tq_gram_adapter::ConvertGrxmlDocument(doc.get(), conversion, abnf)) return nullptr;
  }
  // The length is an int. With a 32-bit int the longest accepted text is 2147483646 bytes, so even
  // the size with its NUL still fits.
  if (abnf.size() >= static_cast<size_t>(INT_MAX)) {
    conversion.Error("ABNF text too long");
    return nullptr;
  }
  // Owns the struct until release, so it is freed if allocating the text throws.
  std::unique_ptr<TGrammarBuffer> buffer(new TGrammarBuffer);
  buffer->text = new char[abnf.size() + 1];
  // The extra byte copies the NUL that c_str() supplies; length leaves it out.
  std::memcpy(buffer->text, abnf.c_str(), abnf.size() + 1);
  buffer->length = static_cast<int>(abnf.size());
  return buffer.release();
}

}  // namespace

extern "C" {

int IsGrxmlStylesheetReady(void) {
  InitLibxml2();
  return 1;
}

TGrammarBuffer* GRXML2ABNF(const char* xml, int length, const char* baseUri) {
  InitLibxml2();
  // Two nested blocks keep exceptions from reaching C callers. The inner handlers need the
  // Conversion alive to report through it; the outer one catches a failure to create it or to
  // deliver that report, and null is returned.
  try {
    Conversion conversion;
    try {
      return Convert(xml, length, baseUri, conversion);
    } catch (const std::bad_alloc&) {
      conversion.Error("out of memory");
    } catch (...) {
      conversion.Error("internal error in the GrXML converter");
    }
  } catch (...) {
  }
  return nullptr;
}

void FreeGrammarBuffer(TGrammarBuffer* buffer) {
  if (buffer == nullptr) return;
  // The text came from new[] and the struct from new, so each needs its matching delete; the text
  // goes first because its pointer lives in the struct.
  delete[] buffer->text;
  delete buffer;
}

void SetLibxml2ErrorFunc(void* context, TGrammarMessageFunc handler) {
  // Context and function change under one lock, so a starting conversion cannot copy a new context
  // with an old function.
  std::lock_guard<std::mutex> guard(gHandlersLock);
  gHandlers.errorContext = context;
  gHandlers.error = handler;
}

void SetLibxml2WarningFunc(void* context, TGrammarMessageFunc handler) {
  std::lock_guard<std::mutex> guard(gHandlersLock);
  gHandlers.warningContext = context;
  gHandlers.warning = handler;
}

}  // extern "C"
