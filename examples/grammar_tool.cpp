// tq_grammar_tool: loads one grammar (a file path, or a file:, http:, ftp: or
// builtin: URI), writes every diagnostic to standard error as the library
// renders it, then the grammar as ABNF text and the compiled production map's
// rules to standard output. Every further argument is a sentence: its parse
// trees are printed with their scores, and the interpretation of each as
// ECMAScript object text and as XML. The exit status is the load result:
// 0 success, 2 warnings only, 1 error, 4 fatal.
#include <cstdio>
#include <cstring>
#include <iostream>

#include "grammar_api/SpeechGrammar.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "parsing/CompiledGrammarParser.h"
#include "parsing/SpeechInterpretation.h"
#include "parsing/SpeechParseTree.h"

namespace {

void PrintDiagnostic(const char* text, int /*level*/, void* /*user*/) {
    if (!text) return;
    std::fputs(text, stderr);
    const size_t n = std::strlen(text);
    if (n == 0 || text[n - 1] != '\n') std::fputc('\n', stderr);
}

void PrintSentence(SpeechGrammar& grammar, const char* sentence) {
    std::cout << "\n// Sentence: " << sentence << "\n";
    const int parses = grammar.ParseText(sentence);
    if (parses == 0) {
        std::cout << "no parse\n";
        return;
    }
    for (int i = 0; i < parses; ++i) {
        const SpeechParseTree& tree = grammar.GetParseTree(i);
        std::cout << "parse " << i + 1 << " (score " << tree.Score() << "): "
                  << (tree.Root() ? PrintSubTree(*tree.Root()).c_str() : "") << "\n";
    }
    if (grammar.parser->TreesDropped())
        std::cout << "(trees past the first " << CompiledGrammarParser::MaxParseTrees() << " were dropped)\n";
    const int interpretations = grammar.InterpretParses();
    for (int i = 0; i < interpretations; ++i) {
        const SpeechInterpretation& meaning = grammar.GetInterpretation(i);
        std::cout << "interpretation " << i + 1 << " (" << meaning.ResultName() << "):\n"
                  << meaning.InterpretationString(0) << "\n"
                  << meaning.InterpretationString(1) << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " << (argc > 0 ? argv[0] : "tq_grammar_tool") << " GRAMMAR-PATH-OR-URI [SENTENCE...]\n";
        return 1;
    }
    SpeechGrammar grammar;
    grammar.RegisterLoggingCallback(PrintDiagnostic, nullptr);
    const int result = grammar.LoadGrammarFromFile(argv[1]);
    if (result & 5) return result;

    TQSTRING::fString text;
    grammar.GetGrammarTextABNF(text);
    std::cout << text.c_str();

    PCFG_ProductionMap map(*grammar.grammar);
    std::cout << "// Production map\n";
    map.PrintRules(std::cout);

    for (int i = 2; i < argc; ++i) PrintSentence(grammar, argv[i]);
    std::cout.flush();
    return result;
}
