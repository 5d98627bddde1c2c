// The writers under the GrXML regeneration, on hand-built rule maps and headers:
// the forms a compiled log cannot produce (unnamed rules that contain
// themselves, symbols without a GrXML form, lexicon entries without brackets),
// deep repeat chains, the size budget and the escapes of each place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grammar_api/GrxmlWriter.h"

namespace {

// Builds small rule maps by hand, one Add per right-hand side, and checks the text or the refusal
// that comes out. U and T make the symbols, and Body runs a new GrxmlRuleWriter from one left-hand
// side and returns flag and text together. The last tests need no rules: they call AppendXml and
// WriteGrxmlHead directly with a string or a header. The tests share only constants, so they can
// run in any order.
PCFG_Symbol U(unsigned long id) { return CreateUnnamedRuleSymbol(id, 0); }
PCFG_Symbol T(const char* word) { return CreateTerminalSymbol(word, 0); }

void Add(PCFG_RuleMap& map, const PCFG_Symbol& lhs, double weight, std::vector<PCFG_Symbol> rhs) {
    PCFG_Rule rule(lhs, weight);
    rule.rhs.assign(rhs.begin(), rhs.end());
    map.insert(rule);
}

struct Written {
    bool ok;
    std::string text;
};

// The URI list is empty, which is enough while the symbols carry scope 0, the number passed as the
// writer's own document. The budget is a length in bytes, 1048576 by default, so a test with
// longer output has to pass a larger one.
Written Body(PCFG_RuleMap& map, const PCFG_Symbol& lhs, size_t budget = 1u << 20) {
    const std::vector<TQSTRING::fString> uris;
    GrxmlRuleWriter writer(map, uris, 0, budget);
    Written w{false, ""};
    w.ok = writer.Write(lhs, w.text);
    return w;
}

const PCFG_Symbol kMain = CreateNamedRuleSymbol("main", "main", 0);

TEST(GrxmlRuleWriter, OpenEndedRepeatInEitherRuleOrder) {
    for (bool nullFirst : {true, false}) {
        SCOPED_TRACE(nullFirst);
        PCFG_RuleMap map;
        Add(map, kMain, 1.0, {T("go"), U(1)});
        if (nullFirst) Add(map, U(1), 0.5, {CreateNullSymbol()});
        // The self-reference stands last, so what precedes it is the repeated element: the word
        // and its tag go inside the repeat item, and U(1) itself leaves no trace in the output.
        Add(map, U(1), 0.5, {T("go"), CreateTagSymbol("$=1", 0), U(1)});
        if (!nullFirst) Add(map, U(1), 0.5, {CreateNullSymbol()});
        const Written w = Body(map, kMain);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.text, "<item>go</item>\n<item repeat=\"0-\">\n<item>go</item>\n<tag>\n$=1\n</tag>\n</item>\n");
    }
}

TEST(GrxmlRuleWriter, BodiesThatCannotBeWritten) {
    struct Case {
        const char* name;
        std::vector<std::vector<PCFG_Symbol>> unnamed;  // the rules of U(1)
        std::vector<PCFG_Symbol> main;                  // the one rule of main
    };
    // In the first case the recursion ends in "b" and not in the null symbol, so it is not a plain
    // zero-or-more repeat. In the second, taking off the last U(1) still leaves U(1) as the
    // element. The wildcard follows a word that can be written, so the refusal must also come once
    // a right-hand side has started well.
    const Case cases[] = {
        {"an unnamed rule inside itself, not as a repeat", {{T("a"), U(1)}, {T("b")}}, {U(1)}},
        {"a repeat form whose element holds the rule again", {{CreateNullSymbol()}, {U(1), U(1)}}, {U(1)}},
        {"an unnamed rule without rules", {}, {T("a"), U(1)}},
        {"the start symbol", {}, {CreateStartRuleSymbol()}},
        {"the end-of-rule marker", {}, {CreateEndOfRuleSymbol()}},
        {"the end-of-parse marker", {}, {CreateEndOfParseSymbol()}},
        {"the wildcard", {}, {T("a"), CreateWildCardSymbol()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PCFG_RuleMap map;
        Add(map, kMain, 1.0, c.main);
        for (const auto& rhs : c.unnamed) Add(map, U(1), 0.5, rhs);
        EXPECT_FALSE(Body(map, kMain).ok);
    }
    // Met again through another unnamed rule.
    PCFG_RuleMap map;
    Add(map, kMain, 1.0, {U(1)});
    // Neither rule names itself: the way back runs U(1), U(2), U(1). Checking a rule only against
    // its own right-hand sides would miss this and expand without end.
    Add(map, U(1), 1.0, {T("a"), U(2)});
    Add(map, U(2), 1.0, {U(1), T("b")});
    EXPECT_FALSE(Body(map, kMain).ok);
    // A named rule without rules.
    EXPECT_FALSE(Body(map, CreateNamedRuleSymbol("none", "none", 0)).ok);
}

TEST(GrxmlRuleWriter, SharedAndReservedUnnamedRulesAreWrittenInPlace) {
    PCFG_RuleMap map;
    const PCFG_Symbol reserved(7, PCFG_Symbol::UR_RESERVED_1024, 0);
    // The second U(1) is met after the first is finished, so this is shared use and not a cycle;
    // only a rule that is still being written counts as containing itself.
    Add(map, kMain, 1.0, {U(1), U(1), reserved});
    Add(map, U(1), 1.0, {T("a")});
    Add(map, reserved, 1.0, {T("r")});
    const Written w = Body(map, kMain);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.text, "<item>a</item>\n<item>a</item>\n<item>r</item>\n");
}

// A bounded repeat nests one unnamed rule per repetition; the writer keeps its
// own stack, so a long chain needs no deep recursion.
TEST(GrxmlRuleWriter, LongRepeatChain) {
    const unsigned long depth = 100000;
    PCFG_RuleMap map;
    Add(map, kMain, 1.0, {U(depth)});
    for (unsigned long i = 1; i <= depth; ++i) {
        Add(map, U(i), 0.5, {CreateNullSymbol()});
        if (i > 1)
            Add(map, U(i), 0.5, {T("w"), U(i - 1)});
        else
            Add(map, U(i), 0.5, {T("w")});
    }
    // The opening and closing one-of tags alone take 17 bytes a level, 1.7 million for the whole
    // chain, so the default budget of 1048576 would refuse it.
    const Written w = Body(map, kMain, size_t(1) << 30);
    ASSERT_TRUE(w.ok);
    size_t openings = 0;
    for (size_t at = w.text.find("<one-of>"); at != std::string::npos; at = w.text.find("<one-of>", at + 1))
        ++openings;
    EXPECT_EQ(openings, depth);
}

TEST(GrxmlRuleWriter, Budget) {
    PCFG_RuleMap map;
    Add(map, kMain, 0.5, {T("yes")});
    Add(map, kMain, 0.5, {T("no")});
    const Written full = Body(map, kMain);
    ASSERT_TRUE(full.ok);
    // The budget is inclusive: output of exactly that length passes, and one byte less refuses it.
    EXPECT_TRUE(Body(map, kMain, full.text.size()).ok);
    EXPECT_FALSE(Body(map, kMain, full.text.size() - 1).ok);
}

TEST(GrxmlRuleWriter, ReferencesByScope) {
    PCFG_RuleMap map;
    Add(map, kMain, 1.0,
        {CreateNamedRuleSymbol("own", "own", 0), CreateNamedRuleSymbol("far", "far", 1),
         CreateNamedRuleSymbol("farther", "farther", 5)});
    // Scope 0 is the writer's own document, so self.grxml is not printed. Scope 1 picks the second
    // entry, and scope 5 lies past the end of the list, which leaves a bare fragment.
    const std::vector<TQSTRING::fString> uris = {TQSTRING::fString("self.grxml"), TQSTRING::fString("a&b.grxml")};
    GrxmlRuleWriter writer(map, uris, 0, 1u << 20);
    std::string out;
    ASSERT_TRUE(writer.Write(kMain, out));
    EXPECT_EQ(out,
              "<ruleref uri=\"#own\"/>\n<ruleref uri=\"a&amp;b.grxml#far\"/>\n"
              "<ruleref uri=\"#farther\"/>\n");
}

TEST(AppendXml, EachPlace) {
    struct Case {
        const char* text;
        XmlPlace place;
        bool ok;
        const char* written;
    };
    // An XML comment may not hold two dashes in a row or end in one, so a dash after a dash and a
    // final dash become %2D. Tabs and line feeds need references in attributes, where a parser
    // would turn them into blanks. A carriage return needs one in content as well, because parsers
    // read a bare one as a line feed.
    const Case cases[] = {
        {"a&b<c>d\"e'f", XmlPlace::kContent, true, "a&amp;b&lt;c&gt;d\"e'f"},
        {"]]>", XmlPlace::kContent, true, "]]&gt;"},
        {"a\tb\nc\rd", XmlPlace::kContent, true, "a\tb\nc&#13;d"},
        {"a&b<c>d\"e'f", XmlPlace::kAttribute, true, "a&amp;b&lt;c&gt;d&quot;e'f"},
        {"a\tb\nc\rd", XmlPlace::kAttribute, true, "a&#9;b&#10;c&#13;d"},
        {"a&b<c>", XmlPlace::kComment, true, "a&b<c>"},
        {"a--b---c-", XmlPlace::kComment, true, "a-%2Db-%2D%2Dc%2D"},
        {"-", XmlPlace::kComment, true, "%2D"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", XmlPlace::kContent, true,
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\x01", XmlPlace::kContent, false, "a"},
        {"\x7F ok", XmlPlace::kAttribute, true, "\x7F ok"},
        {"\xC3", XmlPlace::kContent, false, ""},              // cut short
        {"\xC0\xAF", XmlPlace::kContent, false, ""},          // overlong
        {"\xED\xA0\x80", XmlPlace::kAttribute, false, ""},    // surrogate
        {"\xEF\xBF\xBF", XmlPlace::kComment, false, ""},      // not a character
        {"\xF4\x90\x80\x80", XmlPlace::kContent, false, ""},  // past U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out;
        EXPECT_EQ(AppendXml(out, c.text, c.place), c.ok);
        // The text is compared on failure too: what came before the bad character stays, as the
        // "a" of "a\x01", so only the return value tells whether the text is complete.
        EXPECT_EQ(out, c.written);
    }
}

TEST(GrxmlHead, LexiconEntries) {
    struct Case {
        const char* entry;
        const char* line;  // "" when skipped
    };
    // An entry is a URI in angle brackets, then optionally a tilde and a bracketed type. An empty
    // or unbracketed URI skips the entry, while a type without its closing bracket is dropped and
    // the URI still written.
    const Case cases[] = {
        {"<a.lex>", "<lexicon uri=\"a.lex\" />\n"},
        {"<a.lex>~<application/pls+xml>", "<lexicon uri=\"a.lex\" type=\"application/pls+xml\"/>\n"},
        {"a.lex", ""},
        {"<>", ""},
        {"<a.lex", ""},
        {"<a.lex>~<pls", "<lexicon uri=\"a.lex\" />\n"},
        {"<a&\"b.lex>", "<lexicon uri=\"a&amp;&quot;b.lex\" />\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        GrammarHeader h;
        h.AddLexicon(TQSTRING::fString(c.entry));
        std::string out;
        ASSERT_TRUE(WriteGrxmlHead(out, h, "", "", nullptr));
        const std::string tail = out.substr(out.find("\n>\n") + 3);
        EXPECT_EQ(tail, c.line);
    }
}

TEST(GrxmlHead, WithoutRootBaseAndHeaderEntries) {
    GrammarHeader h;
    h.Language("en-us");
    std::string out;
    ASSERT_TRUE(WriteGrxmlHead(out, h, "", "", nullptr));
    EXPECT_EQ(out,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n"
              "<!-- This grammar is automatically created from call logs. -->\n"
              "<!-- Rule names might be different from those in original grammars. -->\n\n"
              "<!-- Current URI of this grammar is  -->\n"
              "<!-- The original URI of this grammar is  -->\n"
              "<grammar xmlns=\"http://www.w3.org/2001/06/grammar\"\n"
              "         version=\"1.0\"\n"
              "         xml:lang=\"EN-US\"\n"
              "         mode=\"voice\"\n"
              "         tag-format=\"tesqoran/1.0\"\n"
              ">\n");

    h.Version("1.5");  // the document is always 1.0
    // XML 1.0 has no way to write character 2, not even as a reference, so the head is refused.
    h.AddHeaderTag(TQSTRING::fString("bad\x02"));
    out.clear();
    EXPECT_FALSE(WriteGrxmlHead(out, h, "", "", nullptr));
    EXPECT_EQ(out.find("version=\"1.5\""), std::string::npos);
}

}  // namespace
