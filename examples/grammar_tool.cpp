// tq_grammar_tool: loads one grammar (a file path, or a file:, http:, ftp: or
// builtin: URI), writes every diagnostic to standard error as the library
// renders it, then the grammar as ABNF text and the compiled production map's
// rules to standard output. The exit status is the load result: 0 success,
// 2 warnings only, 1 error, 4 fatal.
#include <cstdio>
#include <cstring>
#include <iostream>

#include "grammar_model/PCFG_ProductionMap.h"
#include "grammar_sources/ABNF_Grammar.h"

namespace {

void PrintDiagnostic(const char* text, int /*level*/, void* /*user*/) {
    if (!text) return;
    std::fputs(text, stderr);
    const size_t n = std::strlen(text);
    if (n == 0 || text[n - 1] != '\n') std::fputc('\n', stderr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << (argc > 0 ? argv[0] : "tq_grammar_tool") << " GRAMMAR-PATH-OR-URI\n";
        return 1;
    }
    ABNF_Grammar grammar;
    grammar.RegisterLoggingCallback(PrintDiagnostic, nullptr);
    const int result = grammar.LoadGrammarFromFile(argv[1]);
    if (result & 5) return result;

    TQSTRING::fString text;
    grammar.GetGrammarTextABNF(text);
    std::cout << text.c_str();

    PCFG_ProductionMap map(grammar);
    std::cout << "// Production map\n";
    map.PrintRules(std::cout);
    std::cout.flush();
    return result;
}
