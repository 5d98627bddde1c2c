// Hand-off of GrXML documents to the outside GrXML-to-ABNF converter. Conversions
// of the whole process are serialised; the converter's XML messages of one
// conversion are collected and reported on the document as message 410: as an
// error when the conversion failed, as a warning when it still gave ABNF text.
#ifndef TQ_GRAMMAR_SOURCES_GRAMGRXML_H
#define TQ_GRAMMAR_SOURCES_GRAMGRXML_H

#include "gram_adapter.h"

class clsGramParseTree;

// Converts `length` bytes of GrXML for `tree` (its resolved URI names the
// document); null on failure. The caller copies the text and releases the
// result with ReleaseGrammarBuffer.
TGrammarBuffer* GrxmlToAbnf(clsGramParseTree* tree, const char* xml, int length);
void ReleaseGrammarBuffer(TGrammarBuffer* buffer);

// The handler installed for the converter's messages: appends the formatted
// text to the text collected for the conversion in progress.
void GrxmlErrorCollector(void* context, const char* format, ...);

#endif
