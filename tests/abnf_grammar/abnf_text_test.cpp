// ABNF text output of a grammar and the MD5 grammar identifier.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "GrammarTestUtil.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "grammar_sources/GrammarParser.h"

namespace {

using grammar_test::CanonicalRules;
using grammar_test::Messages;

// Expected start of each written text, compared character by character. Its first line is a
// complete ABNF header and the rest are comments, so the output can be loaded again as it stands.
const char kBanner[] =
    "#ABNF 1.0 UTF-8;\n\n"
    "/////////////////////////////////////////////////////////////\n"
    "//This is the text representation of current grammar object.\n"
    "/////////////////////////////////////////////////////////////\n\n\n";

// Copies the text into a std::string before the local buffer object is destroyed on return.
std::string TextOf(ABNF_Grammar& g) {
    TQSTRING::fString text;
    g.GetGrammarTextABNF(text);
    return text.c_str();
}

TEST(AbnfText, SmallGrammarIsWrittenLineByLine) {
    ABNF_Grammar g;
    ASSERT_EQ(0, g.LoadGrammarFromBuffer("#ABNF 1.0;\nlanguage en-US;\nroot $a;\n$a = x | y;\n"));
    // The source declares neither mode nor tag format, yet both lines are written with their
    // defaults. The language comes out in upper case.
    EXPECT_EQ(std::string(kBanner) +
                  "language EN-US;\nmode voice;\ntag-format <tesqoran/1.0>;\nroot $a;\n\n"
                  "$a = x | y;\n\n",
              TextOf(g));
}

TEST(AbnfText, RulesComeInNameOrderWithTheirTextAsWritten) {
    ABNF_Grammar g;
    // $zeta is declared first, so finding $alpha ahead of it proves sorting by name. The comment
    // and the line break inside the rules must survive, while the scope words must not.
    ASSERT_EQ(0, g.LoadGrammarFromBuffer("#ABNF 1.0;\nlanguage en;\nroot $zeta;\n"
                                         "public $zeta = $alpha  /* kept */ two;\nprivate $alpha = one\n  | uno;\n"));
    const std::string text = TextOf(g);
    const size_t alpha = text.find("$alpha = one\n  | uno;\n\n");
    const size_t zeta = text.find("$zeta = $alpha  /* kept */ two;\n\n");
    ASSERT_NE(std::string::npos, alpha) << text;
    ASSERT_NE(std::string::npos, zeta) << text;
    // Both positions were checked against npos above; without that, a missing $zeta would compare
    // as greater and pass.
    EXPECT_LT(alpha, zeta);
    EXPECT_EQ(std::string::npos, text.find("public")) << "no scope markers";
}

TEST(AbnfText, HeaderDeclarationsEachGetTheirLine) {
    ABNF_Grammar g;
    // The second meta entry holds double quotes in its value. The writer keeps single quotes
    // around that value but puts the key in double quotes.
    ASSERT_EQ(0, g.LoadGrammarFromBuffer("#ABNF 1.0;\nlanguage en;\nmode dtmf;\ntag-format <semantics/1.0>;\n"
                                         "base <http://example.com/g/>;\nroot $a;\nlexicon <http://example.com/l.pls>;\n"
                                         "meta \"author\" is \"me\";\nmeta 'quote' is 'say \"hi\"';\n"
                                         "{!{ var x = 1; }!};\n$a = 1 | 2;\n"));
    const std::string text = TextOf(g);
    for (const char* line : {"language EN;\n", "mode dtmf;\n", "tag-format <semantics/1.0>;\n",
                             "base <http://example.com/g/>;\n", "root $a;\n", "\nlexicon <http://example.com/l.pls>;\n",
                             "\nmeta \"author\" is \"me\";\n", "meta \"quote\" is 'say \"hi\"';\n",
                             "\n{!{  var x = 1; }!};\n", "$a = 1 | 2;\n"})
        EXPECT_NE(std::string::npos, text.find(line)) << line << "\n---\n" << text;

    // What is written reads back without a message, to the same grammar.
    ABNF_Grammar again;
    Messages messages;
    messages.Attach(again);
    ASSERT_EQ(0, again.LoadGrammarFromBuffer(text.c_str())) << messages.Joined();
    // Result 0 alone would let remarks that do not change the result pass, so the collector must
    // be empty as well.
    EXPECT_TRUE(messages.all.empty()) << messages.Joined();
    EXPECT_EQ(CanonicalRules(g), CanonicalRules(again));
    EXPECT_STREQ("http://example.com/g/", again.GetHeader().Base().c_str());
    EXPECT_EQ(2u, again.NumberOfMetaProperties());
    // Index 1 is the second meta entry. Its inner double quotes must come back unchanged after
    // writing and reading.
    EXPECT_STREQ("say \"hi\"", again.MetaPropertyValue(1));
}

TEST(AbnfText, AGrammarWithoutLanguageWritesNoLanguageLineAndReloads) {
    ABNF_Grammar g;
    ASSERT_EQ(2, g.LoadGrammarFromBuffer("#ABNF 1.0;\nroot $a;\n$a = x;\n"));  // 214: no language
    const std::string text = TextOf(g);
    EXPECT_EQ(std::string::npos, text.find("language")) << text;
    ABNF_Grammar again;
    // The warning about the missing language must recur. A result of 0 would mean that the writer
    // had made up a language line.
    EXPECT_EQ(2, again.LoadGrammarFromBuffer(text.c_str()));
    EXPECT_EQ(CanonicalRules(g), CanonicalRules(again));
}

TEST(AbnfText, LongRulesAreWrittenWhole) {
    std::string rhs;
    // Builds word0 to word599. The first word has no bar before it, so the right-hand side is 5 +
    // 599 * 7 + 1689 digits = 5887 characters, long enough to expose a fixed-size buffer.
    for (int i = 0; i < 600; ++i) rhs += (i ? " | word" : "word") + std::to_string(i);
    std::string tag(3000, 'x');
    const std::string grammar =
        "#ABNF 1.0;\nlanguage en;\nroot $long;\n{!{ var t = \"" + tag + "\"; }!};\n$long = " + rhs + ";\n";
    ABNF_Grammar g;
    ASSERT_EQ(0, g.LoadGrammarFromBuffer(grammar.c_str()));
    const std::string text = TextOf(g);
    // The search text includes the closing semicolon and newline, so output that stops partway
    // cannot match.
    EXPECT_NE(std::string::npos, text.find("$long = " + rhs + ";\n")) << "rule text cut";
    EXPECT_NE(std::string::npos, text.find(tag + "\"; }!};\n")) << "header tag cut";
    ABNF_Grammar again;
    ASSERT_EQ(0, again.LoadGrammarFromBuffer(text.c_str()));
    EXPECT_EQ(CanonicalRules(g), CanonicalRules(again));
}

// Written text, loaded again, gives the rules it was written from.
TEST(AbnfText, WrittenGrammarsReloadToTheSameRules) {
    // Between them the grammars use optional parts, groups, repeat ranges, weights, tags, special
    // rules, quoted words and a grammar with no declared root.
    const char* const grammars[] = {
        "#ABNF 1.0;\nlanguage en-US;\nroot $r;\n$r = [$p] (fly | travel) <1-3> to $c {out = 1;};\n"
        "$p = please | I want to;\n$c = /3/ Boston | /1/ New York;\n",
        "#ABNF 1.0;\nlanguage en;\nmode voice;\n$a = x $b;\n$b = y | z <0-> w;\n",  // default root
        "#ABNF 1.0;\nlanguage en;\nroot $x;\n$x = $NULL | $VOID | \"quoted word\" | {tag} word;\n",
        "#ABNF 1.0;\nlanguage en;\nroot $d;\n$d = (one | two) [three] <2-2> four | /0.5/ five;\n",
    };
    for (const char* grammar : grammars) {
        SCOPED_TRACE(grammar);
        ABNF_Grammar g;
        const int loaded = g.LoadGrammarFromBuffer(grammar);
        // Masks bits 1 and 4, the failure results, so 0 and the warning result 2 both pass.
        ASSERT_EQ(0, loaded & 5);
        const std::string text = TextOf(g);
        ABNF_Grammar again;
        Messages messages;
        messages.Attach(again);
        // The reload must give the same result code as the first load, so a warning may neither
        // appear nor vanish in the written text.
        EXPECT_EQ(loaded, again.LoadGrammarFromBuffer(text.c_str())) << messages.Joined() << text;
        EXPECT_EQ(CanonicalRules(g), CanonicalRules(again)) << text;
    }
}

TEST(AbnfText, ARootSetByAnEditIsWritten) {
    ABNF_Grammar g;
    ASSERT_EQ(0, g.LoadGrammarFromBuffer("#ABNF 1.0;\nlanguage en;\n$a = x;\n$b = y;\n"));
    // With no root declared, no root line may be written, even though the grammar loads without a
    // warning.
    EXPECT_EQ(std::string::npos, TextOf(g).find("root"));
    g.SetRoot("$b");
    // Applies the pending root before the text is produced; the returned header is not needed.
    g.GetHeader();
    const std::string text = TextOf(g);
    EXPECT_NE(std::string::npos, text.find("root $b;\n")) << text;
    ABNF_Grammar again;
    ASSERT_EQ(0, again.LoadGrammarFromBuffer(text.c_str()));
    EXPECT_EQ(CanonicalRules(g), CanonicalRules(again));
}

TEST(AbnfText, PrintOfANewParserShowsTheTwoGarbageRules) {
    // The parser is built with three null arguments and without an ABNF_Grammar around it. Its two
    // rules weigh 0.1 and 0.9 here, whereas a new ABNF_Grammar lists them with 0.01 and 1.
    clsGrammarParser parser(nullptr, nullptr, nullptr);
    // Print writes to standard output, so the capture has to start before the call and be fetched
    // after it.
    testing::internal::CaptureStdout();
    parser.Print();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("$GARBAGE = %%% $GARBAGE [0.1]\n\n$GARBAGE = $NULL [0.9]\n\n", out);
}

TEST(GrammarDigest, SameTextSameIdentifierOtherTextOtherIdentifier) {
    const char* text = "#ABNF 1.0;\nlanguage en;\nroot $a;\n$a = x;\n";
    ABNF_Grammar a, b, c;
    ASSERT_EQ(0, a.LoadGrammarFromBuffer(text));
    ASSERT_EQ(0, b.LoadGrammarFromBuffer(text));
    // Differs from the first text in a single letter of the rule, which must be enough for another
    // identifier.
    ASSERT_EQ(0, c.LoadGrammarFromBuffer("#ABNF 1.0;\nlanguage en;\nroot $a;\n$a = y;\n"));
    EXPECT_TRUE(a.GetGrammarId() == b.GetGrammarId());
    EXPECT_FALSE(a.GetGrammarId() == c.GetGrammarId());

    // The identifier is the digest of the text as loaded, in the braced form.
    GrammarId expected(GrammarId::STANDARD_ID);
    // Computes the expected value from the same characters that were loaded, without the
    // terminating NUL.
    ASSERT_EQ(0, make_md5_grammar_id(text, std::strlen(text), expected));
    EXPECT_STREQ(expected.value, a.GetGrammarId().value);
    EXPECT_EQ(38u, std::strlen(a.GetGrammarId().value));
}

}  // namespace
