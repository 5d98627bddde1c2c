// Hand-off of GrXML documents to the outside GrXML-to-ABNF converter: conversions
// are serialised and the converter's XML error texts reported as message 410.
#ifndef TQ_GRAMMAR_SOURCES_GRAMGRXML_H
#define TQ_GRAMMAR_SOURCES_GRAMGRXML_H

class clsGramParseTree;

// The converter's result: the ABNF text and its byte count (no NUL of its own).
struct TGrammarBuffer {
    char* text;
    int length;
};

// Converts `length` bytes of GrXML for `tree`; null on failure. The caller copies
// the text and releases the result with ReleaseGrammarBuffer.
TGrammarBuffer* GrxmlToAbnf(clsGramParseTree* tree, const char* xml, int length);
void ReleaseGrammarBuffer(TGrammarBuffer* buffer);

// False while no converter is linked.
inline int IsGrxmlStylesheetReady() { return 0; }

#endif
