// Text tokeniser: the token grammar, brace groups, fillers, tokenisation of
// texts and of recogniser output, and the TEXT_TOKENISER record.
#include "parsing/TextTokeniser.h"

#include <strings.h>

#include <boost/regex.hpp>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <set>
#include <string_view>

#include "grammar_model/PCFG_Rule.h"
#include "grammar_model/PCFG_Symbol.h"
#include "grammar_sources/GramCharset.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "parsing/ParseTreeScores.h"
#include "parsing/TextParser.h"
#include "platform/tqcore/clsTypedBTS.h"

namespace {

// Cuts texts into tokens by parsing them with a small grammar made from the terminals of another
// one. BuildTokenGrammar turns each distinct word sequence into an alternative of the Token rule
// and collects the words in `word_set`. TokeniseText prepares the words of a text, marks those
// outside the set as out of vocabulary, parses them, and makes one token list from each distinct
// complete path. `token_grammar` and `word_set` belong together, so they are built, copied, saved
// and loaded as a pair, and one of these must fill them before texts are tokenised.
const char kTokenRule[] = "Token";
const char kTokensRule[] = "Tokens";

// Shorter sequences first; equal lengths by the first pair of words that differ
// under strcasecmp.
struct SequenceLess {
    // Case does not count: "Yes" and "yes" are the same sequence, and a set keeps the spelling
    // inserted first.
    bool operator()(const std::vector<std::string>& a, const std::vector<std::string>& b) const {
        if (a.size() != b.size()) return a.size() < b.size();
        for (size_t i = 0; i < a.size(); ++i) {
            const int c = strcasecmp(a[i].c_str(), b[i].c_str());
            if (c != 0) return c < 0;
        }
        return false;
    }
};

bool BeginsWith(const std::string& w, char c) { return !w.empty() && w.front() == c; }
bool EndsWith(const std::string& w, char c) { return !w.empty() && w.back() == c; }

// The length test keeps a lone "+" as a word, since its one character would count as both ends;
// "++" and "[]" are fillers.
bool IsTokeniserFiller(const std::string& w) {
    if (w == "SIL" || w == "<s>" || w == "</s>") return true;
    if (w.size() < 2) return false;
    return (BeginsWith(w, '+') && EndsWith(w, '+')) || (BeginsWith(w, '[') && EndsWith(w, ']'));
}

using Words = std::vector<std::string>;
// Word sequences in the token grammar's order.
using Sequences = std::vector<const Words*>;

// A sequence as the sort sees it first: its length and the first eight bytes
// of its first word, folded as strcasecmp folds them, as a number in their
// order. Most comparisons end there, without reading the sequences, which lie
// scattered over the heap.
struct SequenceKey {
    uint64_t first_bytes;
    uint32_t length;
    uint32_t index;
};

SequenceKey KeyOfSequence(const Words& words, size_t index) {
    uint64_t bytes = 0;
    const std::string_view first = words.empty() ? std::string_view() : std::string_view(words.front());
    for (size_t i = 0; i < 8; ++i) {
        const unsigned char c = i < first.size() ? static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(first[i]))) : 0;
        bytes = bytes << 8 | c;
    }
    return SequenceKey{bytes, static_cast<uint32_t>(words.size()), static_cast<uint32_t>(index)};
}

// The distinct sequences in SequenceLess order, the first met of each group of
// equal ones.
Sequences SortedDistinct(const std::vector<Words>& sequences) {
    std::vector<SequenceKey> keys;
    keys.reserve(sequences.size());
    for (size_t i = 0; i < sequences.size(); ++i) keys.push_back(KeyOfSequence(sequences[i], i));
    const SequenceLess less;
    auto key_less = [&](const SequenceKey& a, const SequenceKey& b) {
        if (a.length != b.length) return a.length < b.length;
        if (a.first_bytes != b.first_bytes) return a.first_bytes < b.first_bytes;
        return less(sequences[a.index], sequences[b.index]);
    };
    std::stable_sort(keys.begin(), keys.end(), key_less);
    Sequences sorted;
    sorted.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        if (i == 0 || key_less(keys[i - 1], keys[i])) sorted.push_back(&sequences[keys[i].index]);
    return sorted;
}

// True when the word, written between double quotes into rule text, reads
// back as the terminal text it is: no quote, no control byte, single blanks
// inside only (a joined brace group), valid UTF-8.
bool QuotesAsItIs(const std::string& w) {
    if (w.empty() || w.front() == ' ' || w.back() == ' ') return false;
    for (size_t i = 0; i < w.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(w[i]);
        if (c == '"' || c < 0x20 || c == 0x7f) return false;
        if (c == ' ' && w[i + 1] == ' ') return false;
    }
    return IsValidUtf8(w.data(), w.size());
}

// The token grammar's rules as a grammar source holding only "Token", "Tokens"
// (root) and the rules every grammar source has would give them through its
// rule iterator: the start rule, the two garbage rules, the empty root rule of
// a new grammar, the alternatives of Token (equally weighted, in the order of
// the sequences), Tokens and the unnamed rule of its repeat.
PCFG_ProductionMap::PageRules TokenRules(const Sequences& sequences) {
    size_t alternatives = 0;
    for (const Words* words : sequences) alternatives += words->empty() ? 0 : 1;
    PCFG_ProductionMap::PageRules rules;
    rules.reserve(alternatives + 7);
    const PCFG_Symbol token = CreateNamedRuleSymbol(kTokenRule, kTokenRule, 0);
    const PCFG_Symbol tokens = CreateNamedRuleSymbol(kTokensRule, kTokensRule, 0);
    const PCFG_Symbol repeat = CreateUnnamedRuleSymbol(1, 0);

    rules.emplace_back(CreateStartRuleSymbol(), 1.0);
    rules.back().rhs.push_back(tokens);
    rules.emplace_back(CreateGarbageRuleSymbol(), 0.01);
    rules.back().rhs.push_back(CreateWildCardSymbol());
    rules.back().rhs.push_back(CreateGarbageRuleSymbol());
    rules.emplace_back(CreateGarbageRuleSymbol(), 1.0);
    rules.back().rhs.push_back(CreateNullSymbol());
    rules.emplace_back(CreateNamedRuleSymbol(ABNF_Grammar::kConceptRootRule, ABNF_Grammar::kConceptRootRule, 0), 1.0);
    rules.back().rhs.push_back(CreateNullSymbol());
    const double weight = 1.0 / static_cast<double>(alternatives);
    for (const Words* words : sequences) {
        if (words->empty()) continue;
        rules.emplace_back(token, weight);
        for (const std::string& w : *words) rules.back().rhs.push_back(CreateTerminalSymbol(w, 0));
    }
    rules.emplace_back(tokens, 1.0);
    rules.back().rhs.push_back(repeat);
    // "<0->": even odds of one more token.
    rules.emplace_back(repeat, 1.0 - 0.5);
    rules.back().rhs.push_back(CreateNullSymbol());
    rules.emplace_back(repeat, 0.5);
    rules.back().rhs.push_back(token);
    rules.back().rhs.push_back(repeat);
    return rules;
}

// With the language's pronunciations when a language is given.
void CompileTokenGrammar(PCFG_ProductionMap& token_grammar, ABNF_Grammar& tokens, const char* language) {
    if (language)
        token_grammar.LoadGrammar(tokens, language);
    else
        token_grammar.LoadGrammar(tokens);
}

// The token grammar through rule text: each sequence an alternative of quoted
// words. Taken for words that would not read back as they are.
void CompileTokenRuleText(PCFG_ProductionMap& token_grammar, const Sequences& sequences, const char* language) {
    std::string rhs;
    for (const Words* words : sequences) {
        if (words->empty()) continue;
        for (const std::string& w : *words) rhs += " \"" + w + "\"";
        rhs += " |";
    }
    if (rhs.size() > 2) rhs = rhs.substr(1, rhs.size() - 2);
    ABNF_Grammar tokens;
    tokens.AddRule(kTokenRule, rhs.c_str());
    tokens.AddRule(kTokensRule, "$Token<0->");
    tokens.SetRoot(kTokensRule);
    CompileTokenGrammar(token_grammar, tokens, language);
}

// Compares the stacks pointed at, not the addresses, so a set of pointers holds one stack per
// distinct path.
struct PathLess {
    bool operator()(const PCFG_StackHistory* a, const PCFG_StackHistory* b) const {
        return ParsePathLess(*a, *b);
    }
};

}  // namespace

std::vector<std::string> TextTokeniser::SplitWords(const char* text) {
    std::vector<std::string> words;
    if (!text) return words;
    const char* end = text + std::strlen(text);
    // Plain ASCII (most terminals, most sentences) is split without the
    // expression: its white space is the same in every locale.
    const bool ascii = std::all_of(text, end, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        for (const char* p = text; p != end;) {
            while (p != end && std::isspace(static_cast<unsigned char>(*p))) ++p;
            const char* word = p;
            while (p != end && !std::isspace(static_cast<unsigned char>(*p))) ++p;
            if (p != word) words.emplace_back(word, p);
        }
        return words;
    }
    boost::cregex_token_iterator it(text, end, WhitespaceRegex(), -1), stop;
    for (; it != stop; ++it)
        if (it->length() > 0) words.push_back(it->str());
    return words;
}

void TextTokeniser::JoinBraceGroups(std::vector<std::string>& words) {
    if (std::none_of(words.begin(), words.end(), [](const std::string& w) { return BeginsWith(w, '{'); })) return;
    std::vector<std::string> out;
    out.reserve(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& opening = words[i];
        if (!BeginsWith(opening, '{') || (EndsWith(opening, '}') && opening.size() > 1)) {
            out.push_back(opening);
            continue;
        }
        const bool lone_opening = opening == "{";
        std::string joined = opening;
        size_t j = i + 1;
        for (; j < words.size(); ++j) {
            const std::string& w = words[j];
            const bool closing = EndsWith(w, '}');
            if (closing) {
                const bool tight = w == "}" && lone_opening && j == i + 1;
                if (!tight) joined += ' ';
                joined += w;
                break;
            }
            if (!(lone_opening && j == i + 1)) joined += ' ';
            joined += w;
        }
        out.push_back(joined);
        i = j < words.size() ? j : words.size();
    }
    words.swap(out);
}

void TextTokeniser::RemoveFillerWords(std::vector<std::string>& words) {
    std::vector<std::string> kept;
    kept.reserve(words.size());
    for (std::string& w : words)
        if (!IsTokeniserFiller(w)) kept.push_back(std::move(w));
    words.swap(kept);
}

TextTokeniser::TextTokeniser() = default;

TextTokeniser::TextTokeniser(ABNF_Grammar& source) { BuildTokenGrammar(source, nullptr); }

// The token lists are not copied, as they are the outcome of one text and not part of the grammar.
TextTokeniser::TextTokeniser(const TextTokeniser& other)
    : token_grammar(other.token_grammar), word_set(other.word_set) {}

// The lists held so far came from the grammar being replaced, so they are dropped; self-assignment
// leaves first and keeps them.
TextTokeniser& TextTokeniser::operator=(const TextTokeniser& other) {
    if (this == &other) return *this;
    token_lists.clear();
    token_grammar = other.token_grammar;
    word_set = other.word_set;
    return *this;
}

TextTokeniser::~TextTokeniser() = default;

void TextTokeniser::LoadGrammar(ABNF_Grammar& source) {
    // The local copy keeps the pointer valid until the build returns.
    const std::string language = source.GetHeader().Language().c_str();
    BuildTokenGrammar(source, language.c_str());
}

void TextTokeniser::BuildTokenGrammar(ABNF_Grammar& source, const char* language) {
    word_set.clear();
    if (source.RulesBegin() == source.RulesEnd()) {
        // No rule at all: the token grammar of an empty grammar source.
        ABNF_Grammar tokens;
        CompileTokenGrammar(token_grammar, tokens, language);
        return;
    }
    // Every word sequence of a terminal, in the order met; sorted once, the
    // first of each group of equal sequences kept.
    std::vector<std::vector<std::string>> sequences;
    for (ABNF_Grammar::RuleIterator r = source.RulesBegin(); r != source.RulesEnd(); ++r) {
        for (const PCFG_Symbol& s : r->rhs) {
            if (s.type != PCFG_Symbol::TER && s.type != PCFG_Symbol::WILDCARD) continue;
            std::vector<std::string> words = SplitWords(s.Label().c_str());
            JoinBraceGroups(words);
            sequences.push_back(std::move(words));
        }
    }
    // The sequences are not moved: the sorted ones are pointers to them.
    const Sequences sorted = SortedDistinct(sequences);

    // Straight from the words when there is one and every word reads back from
    // between quotes as it is.
    bool any_word = false, quotable = true;
    for (const Words* words : sorted) {
        any_word = any_word || !words->empty();
        for (const std::string& w : *words) {
            // Words in set order: most go at the end, where a hint places them at once.
            word_set.insert(word_set.end(), w);
            quotable = quotable && QuotesAsItIs(w);
        }
    }
    if (!any_word || !quotable) {
        CompileTokenRuleText(token_grammar, sorted, language);
        return;
    }
    const PCFG_ProductionMap::PageRules rules = TokenRules(sorted);
    if (language)
        token_grammar.LoadRules(rules, language);
    else
        token_grammar.LoadRules(rules);
}

int TextTokeniser::TokeniseText(const char* text) {
    token_lists.clear();
    last_parse_result = 0;
    std::vector<std::string> words = SplitWords(text);
    JoinBraceGroups(words);
    RemoveFillerWords(words);

    SpeechTokenList tokens;
    for (const std::string& w : words) tokens.AppendToken(SpeechToken(w.c_str(), word_set.count(w) == 0));
    const SpeechTokenList& input = tokens;

    PCFG_StackHistoryManager manager(1000);
    stacklist result(&manager);
    ParseOptions options;
    options.wildcard_label_takes_oov = true;
    last_parse_result = ParseTokenList(token_grammar, manager, input.Begin(), input.End(), result, options);
    if (last_parse_result != 0) return 0;

    // One path of each group of equal complete paths, in path order.
    std::set<const PCFG_StackHistory*, PathLess> paths;
    for (int i = 0; i < result.size(); ++i) {
        const PCFG_StackHistory& s = result.at(i);
        if (s.depth > 0) continue;
        bool passes_void = false;
        for (const PCFG_IndexedSymbol* p : s.Path()) passes_void = passes_void || p->type == PCFG_Symbol::VOID_RULE;
        if (!passes_void) paths.insert(&s);
    }

    for (const PCFG_StackHistory* path : paths) {
        SpeechTokenList list;
        SpeechTokenList::ConstIterator next = input.Begin();
        // Open named rules; words go into the token of an innermost Token rule,
        // and nothing under a garbage rule yields a token.
        std::vector<const PCFG_IndexedSymbol*> open;
        open.reserve(16);
        int garbage_depth = 0;
        SpeechToken current;
        for (const PCFG_IndexedSymbol* s : path->Path()) {
            if (s->type == PCFG_Symbol::END_OF_RULE) {
                if (open.empty()) continue;
                const PCFG_IndexedSymbol* closed = open.back();
                open.pop_back();
                if (closed->type == PCFG_Symbol::GARBAGE_RULE || std::strcmp(closed->label, "GARBAGE") == 0)
                    --garbage_depth;
                else if (garbage_depth == 0 && std::strcmp(closed->label, kTokenRule) == 0)
                    list.AppendToken(current);
                continue;
            }
            if (IsNamedKind(s->type)) {
                open.push_back(s);
                if (s->type == PCFG_Symbol::GARBAGE_RULE || std::strcmp(s->label, "GARBAGE") == 0)
                    ++garbage_depth;
                else if (std::strcmp(s->label, kTokenRule) == 0)
                    current = SpeechToken();
                continue;
            }
            if (!IsWordKind(s->type) || next == input.End()) continue;
            const SpeechToken& word = *next;
            ++next;
            if (garbage_depth == 0 && !open.empty() && std::strcmp(open.back()->label, kTokenRule) == 0)
                current += word;
        }
        token_lists.push_back(std::move(list));
    }
    return static_cast<int>(token_lists.size());
}

int TextTokeniser::TokeniseSREOutput(clsTypedBTS& tokens) {
    token_lists.clear();
    SpeechTokenList list;
    if (list.LoadFromBTS(tokens, true)) token_lists.push_back(std::move(list));
    return static_cast<int>(token_lists.size());
}

void TextTokeniser::PrintRules(std::ostream& out) const { token_grammar.PrintRules(out); }

void TextTokeniser::SaveToBTS(clsTypedBTS& record) const {
    clsTypedBTS map(4096);
    token_grammar.SaveToFile(map);
    record.AddBTS(map, "PRODUCTION_MAP", -1, 0);
    // Each word is followed by a NUL: "a" and "bc" make a block of five bytes, the form that
    // LoadFromBTS takes apart.
    std::string block;
    for (const std::string& w : word_set) {
        block += w;
        block += '\0';
    }
    record.AddVoid(block.data(), block.size(), "TOKEN_SET", -1);
}

// Replaces both grammar and word set; on failure both are left empty. A record with a map but no
// word block still loads, and every text word is then out of vocabulary.
bool TextTokeniser::LoadFromBTS(clsTypedBTS& record) {
    clsTypedBTS map(4096);
    const bool have_map = record.GetBTS(map, "PRODUCTION_MAP", true, -1);
    word_set.clear();
    if (!have_map || !token_grammar.LoadFromFile(map)) {
        // Never the tables of a grammar held before.
        token_grammar = PCFG_ProductionMap();
        return false;
    }
    const char* words = static_cast<const char*>(record.GetVoid("TOKEN_SET", -1));
    const size_t size = words ? record.GetDataSize("TOKEN_SET", -1) : 0;
    // Within the block; a last word without its NUL is dropped.
    for (size_t at = 0; at < size;) {
        const void* nul = std::memchr(words + at, '\0', size - at);
        if (!nul) break;
        // In a block holding "a" and "bc", the first word has length 1 and the next starts at 2;
        // its length 2 moves `at` to 5, the end.
        const size_t length = static_cast<const char*>(nul) - (words + at);
        word_set.insert(std::string(words + at, length));
        at += length + 1;
    }
    return true;
}
