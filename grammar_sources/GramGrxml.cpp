// GrXML hand-off. The converter library is not linked yet: every conversion
// fails with message 412 (no stylesheet), and the caller adds its 410.
#include "grammar_sources/GramGrxml.h"

#include "grammar_sources/GramParseTree.h"

TGrammarBuffer* GrxmlToAbnf(clsGramParseTree* tree, const char* /*xml*/, int /*length*/) {
    tree->ReportError(GP_FLAG_ERROR, GPE_NO_GRXML_STYLESHEET, -1, -1, nullptr, nullptr, nullptr);
    return nullptr;
}

void ReleaseGrammarBuffer(TGrammarBuffer* buffer) { delete buffer; }
