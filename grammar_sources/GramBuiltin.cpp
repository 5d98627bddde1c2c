// Built-in grammars ("builtin:" URIs). Not built yet: every built-in URI is
// refused as invalid (message 315, with the URI as its extra text).
#include "grammar_sources/GramParseTree.h"

int clsGramParseTree::LoadBuiltinGrammar(const char* uri) {
    ReportError(GP_FLAG_ERROR, GPE_INVALID_BUILTIN_URI, -1, -1, nullptr, nullptr, uri);
    return status & 3;
}
