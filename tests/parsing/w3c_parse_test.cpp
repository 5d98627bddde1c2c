// The W3C SRGS test grammars carry their own cases: each in.N sentence, split
// at blanks (a word that no terminal has is out of vocabulary), parses into the
// tree out.N, or into none for REJECT. Every grammar that loads is run, ABNF and
// GrXML alike; the cases that this system answers otherwise are listed with
// the reason.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/W3cCases.h"
#include "common/W3cGrammarFixture.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "grammar_sources/GrammarParser.h"
#include "parsing/TextParser.h"
#include "parsing/TextTokeniser.h"

namespace {

namespace fs = std::filesystem;

// Extraction with >> skips runs of whitespace, so "  a  b " gives {a, b}, and blank text gives no
// words, which Parse turns into an empty token list.
std::vector<std::string> SplitAtBlanks(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Labels are compared without regard to case, and entries of another type than TER are skipped, so
// a word that equals only such a label still counts as out of vocabulary.
bool IsTerminalWord(const PCFG_ProductionMap& map, const std::string& word) {
    for (const PCFG_IndexedSymbol* s = map.terminal_begin; s != map.terminal_end; ++s)
        if (s->type == PCFG_Symbol::TER && strcasecmp(s->label, word.c_str()) == 0) return true;
    return false;
}

// The outcome of one sentence over its token lists: rc stays 0 unless a list fails, and trees
// collects the trees of the lists that parsed.
struct Parsed {
    int rc;
    std::vector<std::string> trees;  // PrintSubTree of each root
};

// The two roads from a sentence to token lists: split at blanks (a word no
// terminal has is out of vocabulary), or the grammar's text tokeniser.
enum class Road { kBlanks, kTokeniser };

void ParseList(const PCFG_ProductionMap& map, const GrammarHeader& header, const SpeechTokenList& tokens,
               bool filter, Parsed& p) {
    // Declared before the list built on it, so that it is destroyed after that list.
    PCFG_StackHistoryManager manager(1000);
    stacklist result(&manager);
    ParseOptions options;
    options.first_word_filter = filter;
    const int rc = ParseTokenList(map, manager, tokens.Begin(), tokens.End(), result, options);
    // A failed list adds no trees but leaves those of earlier lists in place. A later list that
    // parses does not put rc back to 0, so one failure among several lists still reaches the
    // caller.
    if (rc != 0) {
        p.rc = rc;
        return;
    }
    std::vector<SpeechParseTree> trees;
    BuildSpeechParseTrees(tokens, result, header, trees);
    // A tree without a root becomes an empty string, so it still counts when two runs are
    // compared.
    for (const SpeechParseTree& t : trees) p.trees.push_back(t.Root() ? PrintSubTree(*t.Root()).c_str() : "");
}

Parsed Parse(const PCFG_ProductionMap& map, TextTokeniser& tokeniser, const GrammarHeader& header,
             const std::string& input, Road road, bool filter) {
    Parsed p{0, {}};
    if (road == Road::kBlanks) {
        SpeechTokenList tokens;
        for (const std::string& w : SplitAtBlanks(input))
            tokens.AppendToken(SpeechToken(w.c_str(), !IsTerminalWord(map, w)));
        ParseList(map, header, tokens, filter, p);
    } else {
        // One sentence may give several token lists, whose trees are gathered in list order. With
        // no list at all the result is rc 0 and no trees, the same as for a sentence that the
        // grammar rejects.
        const int lists = tokeniser.TokeniseText(input.c_str());
        for (int i = 0; i < lists; ++i) ParseList(map, header, tokeniser.GetTokenList(i), filter, p);
    }
    return p;
}

std::string Listed(const std::vector<std::string>& trees) {
    std::string out;
    for (const std::string& t : trees) out += "\n    " + t;
    return out.empty() ? "\n    (no tree)" : out;
}

using W3cParses = tq_test::W3cGrammarFixture;

// Runs the cases of each grammar by one road and judges each as informative, a listed deviation or
// an ordinary case, in that order.
void RunCases(const fs::path& dir, const std::vector<fs::path>& files, Road road) {

    int cases = 0, passed = 0, informative = 0;
    std::set<std::string> deviations_met;
    std::ostringstream report;
    for (const fs::path& path : files) {
        const std::string name = fs::relative(path, dir).string();
        ABNF_Grammar g;
        // A result with bit 1 or bit 4 set skips the grammar; 2 & 5 is 0, so a result of 2 alone
        // still runs.
        if (g.LoadGrammarFromFile(path.string().c_str()) & 5) continue;  // its verdict is the load test's
        std::map<std::string, std::string> in, out;
        tq_test::ReadW3cCases(g, in, out);
        if (in.empty()) continue;
        PCFG_ProductionMap map(g);
        TextTokeniser tokeniser(g);
        const GrammarHeader header = g.GetHeader();
        const bool is_informative = tq_test::IsW3cInformative(name);

        for (const auto& [n, input] : in) {
            SCOPED_TRACE(name + " in." + n + " \"" + input + "\"");
            // A failed ASSERT returns from RunCases, so the remaining grammars and the summary are
            // dropped too. It also keeps out[n] below from inserting an empty expectation.
            ASSERT_EQ(1u, out.count(n));
            const std::string& expected = out[n];
            Parsed filtered = Parse(map, tokeniser, header, input, road, true);
            Parsed plain = Parse(map, tokeniser, header, input, road, false);
            // The first-word filter changes nothing but the work done.
            EXPECT_EQ(filtered.rc, plain.rc);
            EXPECT_EQ(filtered.trees, plain.trees);
            EXPECT_EQ(filtered.rc, 0);

            const bool ok = tq_test::W3cTreesAnswer(expected, filtered.trees);
            ++cases;
            // Informative cases are reported but not judged. They leave before the deviation
            // lookup, so they can't satisfy the check of listed deviations at the end.
            if (is_informative) {
                ++informative;
                report << "  informative " << name << " in." << n << ": " << (ok ? "as expected" : "differs")
                       << Listed(filtered.trees) << "\n";
                continue;
            }
            const tq_test::W3cDeviation* deviation = tq_test::FindW3cDeviation(name, input, road == Road::kBlanks);
            if (deviation) {
                deviations_met.insert(name + "|" + input);
                // A listed deviation has to go on differing: once the case gives the expected tree
                // this fails, and the entry has to leave the list.
                EXPECT_FALSE(ok) << "passes now: no longer a deviation (" << deviation->reason << ")";
                report << "  deviation " << name << " in." << n << " \"" << input << "\": " << deviation->reason
                       << Listed(filtered.trees) << "\n";
                continue;
            }
            EXPECT_TRUE(ok) << "expected " << expected << "\n  got" << Listed(filtered.trees);
            if (ok) ++passed;
        }
    }
    // Each entry that applies to this road must have been met under its "file|input" key, so an
    // entry whose file no longer loads or whose sentence is misspelt fails here. Entries for
    // blanks only are passed over on the tokeniser road.
    for (const tq_test::W3cDeviation& d : tq_test::kW3cDeviations)
        if (road == Road::kBlanks || !d.split_at_blanks_only) {
            EXPECT_EQ(1u, deviations_met.count(std::string(d.file) + "|" + d.input)) << d.file;
        }
    std::cout << (road == Road::kBlanks ? "Split at blanks" : "Through the tokeniser") << ", W3C cases: " << cases << " run, " << passed << " as expected, " << deviations_met.size()
              << " listed deviations, " << informative << " informative\n"
              << report.str();
}

TEST_F(W3cParses, EachSentenceSplitAtBlanksGivesItsExpectedTree) { RunCases(dir_, GrammarFiles(), Road::kBlanks); }

TEST_F(W3cParses, EachSentenceThroughTheTokeniserGivesItsExpectedTree) { RunCases(dir_, GrammarFiles(), Road::kTokeniser); }

}  // namespace
