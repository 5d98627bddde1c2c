// tq_grammar_tool: loads one grammar (a file path, or a file:, http:, ftp: or
// builtin: URI), writes every diagnostic to standard error as the library
// renders it, then the grammar as ABNF text and the compiled production map's
// rules to standard output. Every further argument is a sentence: its parse
// trees are printed with their scores, and the interpretation of each as
// ECMAScript object text and as XML. -q leaves out the grammar text, the map
// and the sentence headings. The exit status is the load result: 0 success,
// 2 warnings only, 1 error, 4 fatal; 64 for a usage error.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "grammar_api/LibraryVersion.h"
#include "grammar_api/SpeechGrammar.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "parsing/CompiledGrammarParser.h"
#include "parsing/SpeechInterpretation.h"
#include "parsing/SpeechParseTree.h"

namespace {

// The usage error status of the BSD sysexits convention.
const int kUsageError = 64;

const char kUsage[] =
    "usage: tq_grammar_tool [-q | --quiet] GRAMMAR [SENTENCE...]\n"
    "       tq_grammar_tool --help | --version\n"
    "\n"
    "Loads GRAMMAR (a file path, or a file:, http:, https:, ftp: or builtin: URI),\n"
    "prints its diagnostics to standard error, then the grammar as ABNF text and\n"
    "its production map. Each SENTENCE is parsed: its trees are printed with\n"
    "their scores, and each interpretation as ECMAScript object text and as XML.\n"
    "\n"
    "  -q, --quiet   print only the diagnostics and the sentences' trees and\n"
    "                interpretations\n"
    "  --help        print this text\n"
    "  --version     print the library's version\n"
    "\n"
    "Exit status: the load result (0 success, 2 warnings only, 1 error, 4 fatal),\n"
    "64 for a usage error. Built-in grammars come from $TQLANG/BuiltinGrammars/,\n"
    "or from the pack installed beside the library when TQLANG is not set.\n";

void PrintDiagnostic(const char* text, int /*level*/, void* /*user*/) {
    if (!text) return;
    std::fputs(text, stderr);
    const size_t n = std::strlen(text);
    if (n == 0 || text[n - 1] != '\n') std::fputc('\n', stderr);
}

void PrintSentence(SpeechGrammar& grammar, const char* sentence, bool quiet) {
    if (!quiet) std::cout << "\n// Sentence: " << sentence << "\n";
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
    bool quiet = false;
    int first = 1;
    for (; first < argc && argv[first][0] == '-' && argv[first][1] != '\0'; ++first) {
        const std::string option = argv[first];
        if (option == "--") {
            ++first;
            break;
        }
        if (option == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (option == "--version") {
            std::cout << "tq_grammar_tool " << TqSpeechLibraryVersion() << "\n";
            return 0;
        }
        if (option == "-q" || option == "--quiet") {
            quiet = true;
            continue;
        }
        std::cerr << "tq_grammar_tool: unknown option " << option << "\n" << kUsage;
        return kUsageError;
    }
    if (first >= argc) {
        std::cerr << "tq_grammar_tool: no grammar given\n" << kUsage;
        return kUsageError;
    }

    SpeechGrammar grammar;
    grammar.RegisterLoggingCallback(PrintDiagnostic, nullptr);
    const int result = grammar.LoadGrammarFromFile(argv[first]);
    if (result & 5) return result;

    if (!quiet) {
        TQSTRING::fString text;
        grammar.GetGrammarTextABNF(text);
        std::cout << text.c_str();

        PCFG_ProductionMap map(*grammar.grammar);
        std::cout << "// Production map\n";
        map.PrintRules(std::cout);
    }

    for (int i = first + 1; i < argc; ++i) PrintSentence(grammar, argv[i], quiet);
    std::cout.flush();
    return result;
}
