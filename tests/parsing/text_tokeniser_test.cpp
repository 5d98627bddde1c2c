// The text tokeniser: its token grammar, word groupings of multi-word
// terminals, brace groups, fillers, out-of-vocabulary words, recogniser
// output, copies and the TEXT_TOKENISER record.
#include <gtest/gtest.h>

#include <strings.h>

#include <boost/regex.hpp>
#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "clsTypedBTS.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "parsing/ParseTreeScores.h"
#include "parsing/TextTokeniser.h"

namespace {

// Puts the header before the rules and loads them. A grammar that fails to load is reported
// together with its rules, but the test goes on with the object returned.
std::unique_ptr<ABNF_Grammar> Grammar(const std::string& body) {
    auto g = std::make_unique<ABNF_Grammar>();
    const std::string text = "#ABNF 1.0 UTF-8;\nlanguage en-US;\n" + body;
    EXPECT_EQ(g->LoadGrammarFromBuffer(text.c_str()) & 5, 0) << body;
    return g;
}

// Each token list as "A|B C|..." (token words joined by "|"), lists by " ; ".
std::string Lists(TextTokeniser& t) {
    // Two groupings of the same text read "NEW|YORK ; NEW YORK". No list at all and one list
    // without tokens both give "", so callers check the number of lists as well.
    std::string out;
    for (unsigned i = 0; i < t.NumberOfTokenLists(); ++i) {
        if (i) out += " ; ";
        const SpeechTokenList& list = t.GetTokenList(i);
        for (int k = 0; k < list.NumberOfTokens(); ++k) {
            if (k) out += "|";
            out += list.GetToken(k).Word();
            if (list.GetToken(k).IsOOV()) out += "(oov)";
        }
    }
    return out;
}

TEST(TextTokeniser, WordGroupings) {
    struct Case {
        const char* name;
        const char* body;
        const char* text;
        // The number of token lists, which is also what TokeniseText returns. It tells the empty
        // text, with one empty list, from "%%%", with none.
        int count;
        const char* lists;
    };
    const Case cases[] = {
        {"one terminal of two words, and each word alone", "root $r;\n$r = new | york | \"new york\";\n",
         "New York", 2, "NEW|YORK ; NEW YORK"},
        {"only the two-word terminal", "root $r;\n$r = \"new york\" | boston;\n", "new york boston", 1,
         "NEW YORK|BOSTON"},
        {"one word of a two-word terminal is no token", "root $r;\n$r = \"new york\";\n", "new", 0, ""},
        {"an unknown word stands alone through the wildcard", "root $r;\n$r = a;\n", "a zzz", 1, "A|ZZZ(oov)"},
        {"the wildcard's own spelling is a word of the set and matches nothing", "root $r;\n$r = a;\n", "%%%", 0,
         ""},
        {"fillers of the text are dropped", "root $r;\n$r = hello;\n", "SIL hello </s> <s> +um+ [noise]", 1,
         "HELLO"},
        {"words the tokeniser does not take for fillers", "root $r;\n$r = hello;\n", "sil <sil> + [ hello", 1,
         "SIL(oov)|<SIL>(oov)|+(oov)|[(oov)|HELLO"},
        {"a brace group is one word", "root $r;\n$r = z;\n", "{x y} z", 1, "{X Y}(oov)|Z"},
        {"the empty text", "root $r;\n$r = a;\n", "", 1, ""},
        {"a word with a backslash", "root $r;\n$r = \"a\\b\";\n", "a\\b", 1, "A\\B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.text);
        auto g = Grammar(c.body);
        // The token grammar is built from this case's terminals alone, so the same word may be
        // known in one case and unknown in the next.
        TextTokeniser t(*g);
        EXPECT_EQ(t.TokeniseText(c.text), c.count);
        EXPECT_EQ(Lists(t), c.lists);
        // Stays 0 for the cases with no list too: a text that cannot be split into tokens is a
        // result, not an error.
        EXPECT_EQ(t.LastParseResult(), 0);
        for (unsigned i = 0; i < t.NumberOfTokenLists(); ++i)
            for (int k = 0; k < t.GetTokenList(i).NumberOfTokens(); ++k) EXPECT_EQ(t.GetTokenList(i).GetToken(k).Score(), 0);
    }
}

TEST(TextTokeniser, TheTokenGrammarHasOneAlternativePerWordSequence) {
    auto g = Grammar("root $r;\n$r = York | \"new york\" | \"New York\" | yes;\n");
    TextTokeniser t(*g);
    std::ostringstream rules;
    // The token grammar is checked through its printed rules, one "$Token = ..." line for each
    // alternative.
    t.PrintRules(rules);
    // Shorter sequences first, case ignored, the first spelling kept; the
    // default garbage rule brings the wildcard.
    const std::string text = rules.str();
    EXPECT_NE(text.find("$Token = %%%"), std::string::npos) << text;
    EXPECT_NE(text.find("$Token = York"), std::string::npos) << text;
    EXPECT_NE(text.find("$Token = new york"), std::string::npos) << text;
    // The search respects case, so it would find the second spelling if it had been kept beside
    // "new york".
    EXPECT_EQ(text.find("New York"), std::string::npos) << text;
    // %%%, new, York and yes: york is York.
    EXPECT_EQ(t.word_set.size(), 4u);
}

// Words that share their first eight bytes or differ only in case, in many
// spellings: the token rules come in strcasecmp order, the first spelling of
// each word kept.
TEST(TextTokeniser, ManyWordsAreOrderedIgnoringCaseAndKeepTheirFirstSpelling) {
    // The fixed seed gives the same 600 words on every run, so a failure can be repeated.
    std::mt19937 random(3);
    // "alphabet" is exactly eight letters and "AlphaBetical" begins with the same eight in another
    // case, so many words can only be told apart after the eighth byte. The empty stem adds very
    // short words and many repeats.
    const char* const stems[] = {"", "al", "alphabet", "AlphaBetical"};
    std::vector<std::string> words;
    std::string body = "root $r;\n$r = ";
    for (int i = 0; i < 600; ++i) {
        std::string w = stems[random() % 4];
        // Adds one to four letters, since the loop also runs for k = 0. No word is therefore
        // empty, even with the empty stem.
        for (int k = random() % 4; k >= 0; --k) w += "aAbB1"[random() % 5];
        words.push_back(w);
        body += (i ? " | " : "") + w;
    }
    body += ";\n";
    auto g = Grammar(body);
    TextTokeniser t(*g);
    std::ostringstream rules;
    t.PrintRules(rules);
    std::vector<std::string> printed;
    std::istringstream lines(rules.str());
    for (std::string line; std::getline(lines, line);) {
        const std::string head = "$Token = ";
        // Keeps only the token alternatives and passes over the wildcard, which is not one of the
        // generated words.
        if (line.compare(0, head.size(), head) != 0 || line.compare(head.size(), 3, "%%%") == 0) continue;
        // The word runs from the end of the head to the next space. The head is 9 characters long,
        // so a space at 12 gives a word of 3.
        printed.push_back(line.substr(head.size(), line.find(' ', head.size()) - head.size()));
    }
    auto less = [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; };
    // The sort must be stable: words that differ only in case stay in grammar order, and unique
    // then keeps the first of each run. With "aB" before "Ab" in the grammar, "aB" remains.
    std::stable_sort(words.begin(), words.end(), less);
    words.erase(std::unique(words.begin(), words.end(),
                            [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }),
                words.end());
    // Compared exactly, so both the order and the spelling kept must agree.
    EXPECT_EQ(printed, words);
}

TEST(TextTokeniser, BraceGroupsAndFillers) {
    struct Case {
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    // A group left open runs to the last word, as in "{b c d", while "{}" is closed within one
    // word and takes nothing after it. The spaces inside a joined word are part of the expected
    // result.
    const Case joins[] = {
        {{"{", "a", "b", "}"}, {"{a b }"}},
        {{"{a", "b}"}, {"{a b}"}},
        {{"{", "}"}, {"{}"}},
        {{"{", "b}"}, {"{ b}"}},
        {{"{x", "y}", "z"}, {"{x y}", "z"}},
        {{"a", "{b", "c", "d"}, {"a", "{b c d"}},
        {{"{}", "x"}, {"{}", "x"}},
    };
    for (const Case& c : joins) {
        // The join works in place, so it gets a copy of the constant case.
        std::vector<std::string> words = c.in;
        TextTokeniser::JoinBraceGroups(words);
        EXPECT_EQ(words, c.out);
    }
    // The test for fillers respects case: SIL goes and sil stays. A word in plus signs or square
    // brackets needs both its marks, so "++" and "[]" go while a single "+" or "[" stays.
    std::vector<std::string> words = {"SIL", "sil", "<s>", "</s>", "<sil>", "+", "++", "+laugh+", "[", "[]", "[noise]", "x"};
    TextTokeniser::RemoveFillerWords(words);
    EXPECT_EQ(words, (std::vector<std::string>{"sil", "<sil>", "+", "[", "x"}));
}

TEST(TextTokeniser, WordsSplitAsTheWhiteSpaceExpressionSplits) {
    // The reference result: index -1 makes the iterator return the text between matches. Empty
    // pieces, which come from leading or doubled white space, are left out.
    auto split = [](const std::string& text) {
        std::vector<std::string> words;
        for (boost::sregex_token_iterator f(text.begin(), text.end(), WhitespaceRegex(), -1), end; f != end; ++f)
            if (f->length() > 0) words.push_back(f->str());
        return words;
    };
    // Every byte between words, alone and doubled, and beside a UTF-8 letter.
    for (int byte = 1; byte < 256; ++byte) {
        const std::string b(1, static_cast<char>(byte));
        // The shapes put the byte in the middle, at both ends, doubled and alone. Bytes from 128
        // up are included, so one that is part of a UTF-8 letter must be treated just as the
        // expression treats it.
        for (const std::string& text : {"a" + b + "b", b + "x" + b + b + "y z" + b, b, "\xc3\xa9" + b + "x  y"}) {
            SCOPED_TRACE(byte);
            EXPECT_EQ(TextTokeniser::SplitWords(text.c_str()), split(text));
        }
    }
    // A null text counts as one without words.
    EXPECT_TRUE(TextTokeniser::SplitWords(nullptr).empty());
}

TEST(TextTokeniser, RecogniserOutputIsTakenAsStored) {
    auto g = Grammar("root $r;\n$r = a;\n");
    TextTokeniser t(*g);
    clsTypedBTS none(4096);
    // A record with no stored tokens gives no list, unlike the empty text, which gives one empty
    // list.
    EXPECT_EQ(t.TokeniseSREOutput(none), 0);

    SpeechTokenList stored;
    stored.AppendToken(SpeechToken("hello", "h e l o", 1, 5, 700, false));
    // Has frames and a high confidence, yet is dropped below: fillers are removed by their word
    // alone.
    stored.AppendToken(SpeechToken("SIL", "", 6, 9, 900, false));
    stored.AppendToken(SpeechToken("unknownword", "", 10, 12, 300, true));
    clsTypedBTS tree(4096);
    stored.SaveToBTS(tree);
    ASSERT_EQ(t.TokeniseSREOutput(tree), 1);
    // "hello" is not in this grammar and still comes back unmarked, because the out-of-vocabulary
    // flag is taken from the record and not worked out again. Its small letters are kept too.
    EXPECT_EQ(Lists(t), "hello|unknownword(oov)");
    EXPECT_EQ(t.GetTokenList(0).GetToken(0).Score(), 700);
    EXPECT_THROW(t.GetTokenList(1), std::out_of_range);
}

TEST(TextTokeniser, CopiesHoldNoTokenLists) {
    auto g = Grammar("root $r;\n$r = a;\n");
    TextTokeniser t(*g);
    ASSERT_EQ(t.TokeniseText("a"), 1);
    // The copy is made while the original holds a list, so the zero below shows that results are
    // left behind. The token grammar does come along, as the copy can tokenise at once.
    TextTokeniser copy(t);
    EXPECT_EQ(copy.NumberOfTokenLists(), 0u);
    EXPECT_EQ(copy.TokeniseText("a"), 1);
    TextTokeniser assigned;
    // A tokeniser made without a grammar finds no list even for a plain word, so the result after
    // the assignment must come from the grammar taken over from t.
    ASSERT_EQ(assigned.TokeniseText("a"), 0);
    assigned = t;
    EXPECT_EQ(assigned.NumberOfTokenLists(), 0u);
    EXPECT_EQ(assigned.TokeniseText("a"), 1);
}

TEST(TextTokeniser, TheRecordRoundTripsAndItsWordsStayWithinTheBlock) {
    auto g = Grammar("root $r;\n$r = Yes | no;\n");
    TextTokeniser t(*g);
    clsTypedBTS record(4096);
    t.SaveToBTS(record);
    ASSERT_EQ(record.GetDataType("TOKEN_SET", -1), clsTypedBTS::BTS_VOID);
    const std::string block(static_cast<const char*>(record.GetVoid("TOKEN_SET", -1)),
                            record.GetDataSize("TOKEN_SET", -1));
    // The length is given because the text has NULs inside: 4 bytes for "%%%", 3 for "no" and 4
    // for "Yes", each with its NUL, make 11. "no" comes before "Yes" since case is ignored; plain
    // byte order would put the capital first.
    EXPECT_EQ(block, std::string("%%%\0no\0Yes\0", 11));

    TextTokeniser back;
    ASSERT_TRUE(back.LoadFromBTS(record));
    EXPECT_EQ(back.word_set, t.word_set);
    EXPECT_EQ(back.TokeniseText("YES no"), 1);
    EXPECT_EQ(Lists(back), "YES|NO");

    // A last word without its NUL is dropped.
    clsTypedBTS cut(record);
    // Six bytes are "no", its NUL and "Yes" without one. They take the place of the block copied
    // from the full record.
    cut.AddVoid("no\0Yes", 6, "TOKEN_SET", -1);
    TextTokeniser partial;
    ASSERT_TRUE(partial.LoadFromBTS(cut));
    EXPECT_EQ(partial.word_set.size(), 1u);
    EXPECT_EQ(partial.word_set.count("no"), 1u);

    // A record without a sound token grammar leaves the empty tokeniser.
    clsTypedBTS broken(4096);
    broken.AddString("x", "PRODUCTION_MAP", -1);
    // Starts as a copy that already has words, so the empty set below shows that a failed load
    // clears the old contents instead of keeping them.
    TextTokeniser loaded(t);
    EXPECT_FALSE(loaded.LoadFromBTS(broken));
    EXPECT_TRUE(loaded.word_set.empty());
    EXPECT_EQ(loaded.TokeniseText("yes"), 0);
}

}  // namespace
