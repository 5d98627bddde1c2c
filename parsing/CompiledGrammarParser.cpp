// Compiled grammar parser: tokenising, parsing every token list, interpreting
// the trees, and the rules printout.
#include "parsing/CompiledGrammarParser.h"

#include <atomic>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "core/IndexCheck.h"
#include "ecma_engine/EngineErrors.h"
#include "parsing/PCFG_StackHistory.h"
#include "parsing/TQTagInterpreter.h"
#include "parsing/TextParser.h"

// Takes text or recogniser tokens through three stages: the tokeniser yields token lists, each
// list is parsed into trees, and the trees are interpreted. Each stage reads what the one before
// left in the object, so the calls have to come in that order. The tokeniser and the production
// map are read from the image just before their first use. A new parse replaces the trees but
// leaves the interpretations of the earlier one until InterpretParses runs again.
const char CompiledGrammarParser::kRulesFile[] = "c:\\compiledgrammar.rules";
const size_t CompiledGrammarParser::kDefaultMaxParseTrees = 64;
const size_t CompiledGrammarParser::kMaxLogText = 4096;
const char CompiledGrammarParser::kCutMarker[] = "\n[... cut: the text was longer]";

namespace {

const int kErrorLevel = 1;

// Shared by all parsers of the process, so it is atomic: one thread may set it while others parse.
// No other data is published through it, which is why MaxParseTrees can load it relaxed.
std::atomic<size_t> g_maxTrees{CompiledGrammarParser::kDefaultMaxParseTrees};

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

size_t CompiledGrammarParser::MaxParseTrees() {
    return g_maxTrees.load(std::memory_order_relaxed);
}

void CompiledGrammarParser::SetMaxParseTrees(size_t trees) {
    g_maxTrees.store(trees);
}

std::string CompiledGrammarParser::CutForLog(const char* text) {
    std::string out(text ? text : "");
    if (out.size() <= kMaxLogText)
        return out;
    // The marker counts towards the limit: it has 31 bytes without its terminating zero, so at
    // most 4096 - 31 = 4065 bytes of text stay, or slightly fewer where a UTF-8 character would be
    // split.
    out.resize(TQECMA::Utf8PrefixLength(out.data(), out.size(), kMaxLogText - (sizeof kCutMarker - 1)));
    out += kCutMarker;
    return out;
}

void CompiledGrammarParser::Log(const char* message) const {
    // The text passed on is a temporary that ends with this statement; a client that wants to keep
    // it has to copy it within the callback.
    if (logging_callback)
        logging_callback(CutForLog(message).c_str(), kErrorLevel, user_data);
}

void CompiledGrammarParser::LogAdapter(const char* message, void* data) {
    const Logger* logger = static_cast<const Logger*>(data);
    if (logger && logger->callback)
        logger->callback(CutForLog(message).c_str(), kErrorLevel, logger->user_data);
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

// Trees and interpretations go even when the record is then refused. The production map is asked
// for in either case, because it stands on the left of the &&; the tokeniser stays unread until a
// call needs it.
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
    // A negative index turns into a very large unsigned one, -1 into 4294967295, and so fails the
    // range check like an index past the end.
    return tokeniser.GetTokenList(static_cast<unsigned int>(i));
}

// The caller must have loaded the tokeniser, since ParseLists asks it for its lists without a
// check.
int CompiledGrammarParser::ParseAll(bool* waiting) {
    parse_trees.clear();
    trees_dropped = false;
    size_t dropped = 0;
    try {
        ParseLists(waiting, dropped);
    } catch (const std::bad_alloc&) {
        // Never a part of the trees as if it were all of them.
        std::vector<SpeechParseTree>().swap(parse_trees);
        // Logged after the swap, which gives the vector's storage back where clear() would keep
        // it, so there is memory to build the message.
        Log("Building the parse trees ran out of memory: the parse gives no trees");
        return 0;
    }
    if (dropped > 0) {
        trees_dropped = true;
        const std::string message = "The parse kept its first " + std::to_string(parse_trees.size()) +
                                    " trees (the limit): " + std::to_string(dropped) + " further trees were dropped";
        Log(message.c_str());
    }
    return static_cast<int>(parse_trees.size());
}

void CompiledGrammarParser::ParseLists(bool* waiting, size_t& dropped) {
    const size_t max_trees = MaxParseTrees();
    const unsigned int lists = tokeniser.NumberOfTokenLists();
    for (unsigned int i = 0; i < lists; ++i) {
        // One store per token list: the stacks of a list are released before the next list is
        // parsed. It is declared ahead of result, which uses it and is therefore destroyed first.
        PCFG_StackHistoryManager manager(1000);
        stacklist result(&manager);
        if (!map_loaded)
            LoadProductionMap();
        ParseOptions options;
        options.keep_waiting = waiting != nullptr;
        const SpeechTokenList& list = tokeniser.GetTokenList(i);
        const int rc = ParseTokenList(production_map, manager, list.Begin(), list.End(), result, options);
        image_current = false;
        // A stopped list costs its own trees only; the loop goes on, so the parse can still return
        // trees of the other lists.
        if (rc != 0) {
            const std::string what = "Parsing token list " + std::to_string(i + 1) + " of " + std::to_string(lists);
            ReportStoppedParse(what.c_str(), rc);
            continue;
        }
        size_t left_out = 0;
        // The sizes are unsigned, so the comparison guards the subtraction: with a limit of 64 and
        // 60 trees held there is room for 4, and with 64 held for 0, when further trees are just
        // counted in left_out.
        const size_t room = parse_trees.size() < max_trees ? max_trees - parse_trees.size() : 0;
        BuildSpeechParseTrees(list, result, header, parse_trees, room, &left_out);
        dropped += left_out;
        if (!waiting)
            continue;
        // Symbol 2 is the end-of-parse record, compared by address. A stack that is empty or has
        // it on top is complete; anything else on top still needs input, and one such stack in any
        // list makes the answer true.
        const PCFG_IndexedSymbol* end_of_parse = &production_map.symbol_table[2];
        for (int s = 0; s < result.size(); ++s) {
            const PCFG_StackHistory& stack = result.at(s);
            if (stack.depth > 0 && stack.Top() != end_of_parse)
                *waiting = true;
        }
    }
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
    return CheckedAt(parse_trees, i);
}

const SpeechInterpretation& CompiledGrammarParser::GetInterpretation(int i) const {
    return CheckedAt(interpretations, i);
}

int CompiledGrammarParser::InterpretParses() {
    image_current = false;
    // Has to outlive the interpreter, which is given its address; declared first, it is destroyed
    // last.
    Logger logger{logging_callback, user_data};
    std::unique_ptr<TTagInterpreter> interpreter(
        TagInterpreterFactory::CreateTagInterpreter(header.TagFormat().c_str(), false, &LogAdapter, &logger));
    interpretations.clear();
    if (!interpreter)
        return 0;
    interpretations.reserve(parse_trees.size());
    // The kept interpretations by hash: each new one is compared with those of its hash only.
    std::unordered_multimap<size_t, size_t> kept;
    kept.reserve(parse_trees.size());
    interpreter->StartRequest();
    for (size_t t = 0; t < parse_trees.size(); ++t) {
        // Checked between trees. The tree at t has not been interpreted yet and counts as left
        // over: stopping at t = 3 of 10 reports 7 of 10 trees.
        if (!interpreter->TimeLeft()) {
            const std::string message = "Interpreting the parse trees stopped at the time limit of " +
                                        std::to_string(TTagInterpreter::TimeLimit()) + " ms: " +
                                        std::to_string(parse_trees.size() - t) + " of " +
                                        std::to_string(parse_trees.size()) + " trees got no interpretation";
            Log(message.c_str());
            break;
        }
        // Built in place at the end, then taken off again if a kept one is equal. It enters the
        // hash index only after that check, or it would match itself. Of three trees whose first
        // and third mean the same, the third is built at index 2, found equal to index 0 and
        // popped, which leaves 2.
        interpretations.emplace_back(parse_trees[t], interpreter.get());
        const size_t hash = interpretations.back().Hash();
        bool duplicate = false;
        for (auto range = kept.equal_range(hash); range.first != range.second && !duplicate; ++range.first)
            duplicate = interpretations[range.first->second] == interpretations.back();
        if (duplicate)
            interpretations.pop_back();
        else
            kept.emplace(hash, interpretations.size() - 1);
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
    // Closed before the test so that a failed final flush also suppresses the success message.
    out.close();
    if (out)
        std::cout << "grammar written to " << kRulesFile << std::endl;
}
