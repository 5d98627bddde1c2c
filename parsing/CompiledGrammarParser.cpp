// Compiled grammar parser: tokenising, parsing every token list, interpreting
// the trees, and the rules printout.
#include "parsing/CompiledGrammarParser.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "parsing/PCFG_StackHistory.h"
#include "parsing/TQTagInterpreter.h"
#include "parsing/TextParser.h"

const char CompiledGrammarParser::kRulesFile[] = "c:\\compiledgrammar.rules";

namespace {

const int kErrorLevel = 1;

const char* LimitName(int code) {
    return code == -6 ? "the time limit" : code == -7 ? "the memory limit" : "a limit";
}

}  // namespace

CompiledGrammarParser::CompiledGrammarParser() : logging_callback(nullptr), user_data(nullptr) {}

CompiledGrammarParser::CompiledGrammarParser(const CompiledGrammarParser& other)
    : CompiledGrammar(other), logging_callback(other.logging_callback), user_data(other.user_data) {}

CompiledGrammarParser& CompiledGrammarParser::operator=(const CompiledGrammarParser& other) {
    if (this == &other)
        return *this;
    CompiledGrammar::operator=(other);
    logging_callback = other.logging_callback;
    user_data = other.user_data;
    return *this;
}

// Interpretations go first, then the trees (the member order), then the grammar.
CompiledGrammarParser::~CompiledGrammarParser() = default;

void CompiledGrammarParser::RegisterLoggingCallback(LoggingCallback callback, void* data) {
    logging_callback = callback;
    user_data = data;
}

void CompiledGrammarParser::Log(const char* message) const {
    if (logging_callback)
        logging_callback(message, kErrorLevel, user_data);
}

void CompiledGrammarParser::LogAdapter(const char* message, void* data) {
    const Logger* logger = static_cast<const Logger*>(data);
    if (logger && logger->callback)
        logger->callback(message, kErrorLevel, logger->user_data);
}

void CompiledGrammarParser::ReportStoppedParse(const char* what, int code) const {
    const std::string message = std::string(what) + " stopped at " + LimitName(code) + " (" + std::to_string(code) + ")";
    Log(message.c_str());
}

void CompiledGrammarParser::LoadGrammar(ABNF_Grammar& grammar) {
    CompiledGrammar::LoadGrammar(grammar);
    interpretations.clear();
    parse_trees.clear();
}

bool CompiledGrammarParser::LoadFromFile(const clsTypedBTS& tree) {
    interpretations.clear();
    parse_trees.clear();
    const bool loaded = CompiledGrammar::LoadFromFile(tree, -1);
    return LoadProductionMap() && loaded;
}

bool CompiledGrammarParser::SaveToFile(clsTypedBTS& tree) {
    return CompiledGrammar::SaveToFile(tree, -1);
}

bool CompiledGrammarParser::ValidateFileFormat(const clsTypedBTS& tree) {
    return CompiledGrammar::ValidateFileFormat(tree, -1);
}

CompiledGrammarParser::TerminalRange CompiledGrammarParser::TerminalsBegin() {
    if (!map_loaded)
        LoadProductionMap();
    return TerminalRange(production_map.terminal_begin, production_map.terminal_end);
}

CompiledGrammarParser::TerminalRange CompiledGrammarParser::TerminalsEnd() {
    if (!map_loaded)
        LoadProductionMap();
    return TerminalRange(production_map.terminal_end, production_map.terminal_end);
}

int CompiledGrammarParser::TokeniseText(const char* text) {
    if (!tokeniser_loaded)
        LoadTextTokeniser();
    const int lists = tokeniser.TokeniseText(text);
    if (tokeniser.LastParseResult() != 0)
        ReportStoppedParse("Tokenising the text", tokeniser.LastParseResult());
    return lists;
}

int CompiledGrammarParser::NumberOfTokenLists() {
    if (!tokeniser_loaded)
        LoadTextTokeniser();
    return static_cast<int>(tokeniser.NumberOfTokenLists());
}

const SpeechTokenList& CompiledGrammarParser::GetTokenList(int i) {
    if (!tokeniser_loaded)
        LoadTextTokeniser();
    return tokeniser.GetTokenList(static_cast<unsigned int>(i));
}

int CompiledGrammarParser::ParseAll(bool* waiting) {
    parse_trees.clear();
    const unsigned int lists = tokeniser.NumberOfTokenLists();
    for (unsigned int i = 0; i < lists; ++i) {
        PCFG_StackHistoryManager manager(1000);
        stacklist result(&manager);
        if (!map_loaded)
            LoadProductionMap();
        ParseOptions options;
        options.keep_waiting = waiting != nullptr;
        const SpeechTokenList& list = tokeniser.GetTokenList(i);
        const int rc = ParseTokenList(production_map, manager, list.Begin(), list.End(), result, options);
        image_current = false;
        if (rc != 0) {
            const std::string what = "Parsing token list " + std::to_string(i + 1) + " of " + std::to_string(lists);
            ReportStoppedParse(what.c_str(), rc);
            continue;
        }
        BuildSpeechParseTrees(list, result, header, parse_trees);
        if (!waiting)
            continue;
        const PCFG_IndexedSymbol* end_of_parse = &production_map.symbol_table[2];
        for (int s = 0; s < result.size(); ++s) {
            const PCFG_StackHistory& stack = result.at(s);
            if (stack.depth > 0 && stack.Top() != end_of_parse)
                *waiting = true;
        }
    }
    return static_cast<int>(parse_trees.size());
}

int CompiledGrammarParser::ParseTokens() {
    if (!tokeniser_loaded)
        LoadTextTokeniser();
    return ParseAll(nullptr);
}

int CompiledGrammarParser::ParseText(const char* text) {
    TokeniseText(text);
    return ParseTokens();
}

int CompiledGrammarParser::ParseSREOutput(const clsTypedBTS& tokens) {
    if (!tokeniser_loaded)
        LoadTextTokeniser();
    // The tokeniser only reads the record (its interface takes it non-const):
    // no copy of every entry is needed.
    tokeniser.TokeniseSREOutput(const_cast<clsTypedBTS&>(tokens));
    return ParseTokens();
}

bool CompiledGrammarParser::HasNextTransition(const char* text) {
    TokeniseText(text);
    bool waiting = false;
    ParseAll(&waiting);
    return waiting;
}

const SpeechParseTree& CompiledGrammarParser::GetParseTree(int i) const {
    return parse_trees.at(static_cast<unsigned int>(i));
}

const SpeechInterpretation& CompiledGrammarParser::GetInterpretation(int i) const {
    return interpretations.at(static_cast<unsigned int>(i));
}

int CompiledGrammarParser::InterpretParses() {
    image_current = false;
    Logger logger{logging_callback, user_data};
    std::unique_ptr<TTagInterpreter> interpreter(
        TagInterpreterFactory::CreateTagInterpreter(header.TagFormat().c_str(), false, &LogAdapter, &logger));
    interpretations.clear();
    if (!interpreter)
        return 0;
    interpretations.reserve(parse_trees.size());
    for (const SpeechParseTree& tree : parse_trees) {
        interpretations.emplace_back(tree, interpreter.get());
        for (size_t kept = 0; kept + 1 < interpretations.size(); ++kept)
            if (interpretations[kept] == interpretations.back()) {
                interpretations.pop_back();
                break;
            }
    }
    return static_cast<int>(interpretations.size());
}

void CompiledGrammarParser::PrintRules() {
    std::ofstream out(kRulesFile, std::ios::out | std::ios::trunc);
    if (!out)
        return;
    if (!tokeniser_loaded)
        LoadTextTokeniser();
    tokeniser.PrintRules(out);
    out << "======================================\n\n";
    if (!map_loaded)
        LoadProductionMap();
    production_map.PrintRules(out);
    out.close();
    if (out)
        std::cout << "grammar written to " << kRulesFile << std::endl;
}
