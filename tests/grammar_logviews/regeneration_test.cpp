// GrXML regeneration from grammar logs: the documents it writes (text for text
// where the form is fixed), what AssignLogBts keeps and drops between logs, and
// documents whose texts hold markup characters, which must load back through
// the GrXML converter with the same texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "LogViewsTestUtil.h"
#include "common/ScratchDir.h"
#include "grammar_api/clsLogBtsToGrammars.h"
#include "grammar_sources/ABNF_Grammar.h"

using logviews_test::Abnf;
using logviews_test::DataDir;
using logviews_test::GrammarLog;

namespace {

// Packs ABNF texts into a grammar log, turns the log into GrXML and compares the result.
// AssignLogBts comes first: it returns the number of documents or -1, and the indices used
// afterwards follow the order of the documents in the log. Local URIs are set next, because
// CreateGrammars writes them into heads and references, and only after it does GetGrammarContent
// return text. The last test goes one step further and loads the output from files to compare its
// texts with those of the original grammar.
const char kHeadStart[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "\n"
    "<!-- This grammar is automatically created from call logs. -->\n"
    "<!-- Rule names might be different from those in original grammars. -->\n"
    "\n";

// The getter returns null for a document that has not been written, and a std::string cannot be
// built from null; the marker makes a comparison fail with a readable value instead.
std::string Content(const clsLogBtsToGrammars& r, unsigned int i) {
    const char* text = r.GetGrammarContent(i);
    return text != nullptr ? text : "<null>";
}

TEST(GrxmlRegeneration, YesNoGrammarTextForText) {
    // The two alternatives carry no weight and come out with 0.5 each. The rule is not declared
    // public in the ABNF, yet its expected scope is public.
    clsTypedBTS log = GrammarLog({{"file:///grammars/yesno.gram", Abnf("$main = yes | no;", "main")}});
    clsLogBtsToGrammars r;
    ASSERT_EQ(r.AssignLogBts(log), 1);
    ASSERT_EQ(r.SetLocalURI("yesno.grxml", 0), 0);
    ASSERT_EQ(r.CreateGrammars(), 0);
    const std::string expected = std::string(kHeadStart) +
                                 "<!-- Current URI of this grammar is yesno.grxml -->\n"
                                 "<!-- The original URI of this grammar is file:///grammars/yesno.gram -->\n"
                                 "<grammar xmlns=\"http://www.w3.org/2001/06/grammar\"\n"
                                 "         version=\"1.0\"\n"
                                 "         xml:lang=\"EN-US\"\n"
                                 "         mode=\"voice\"\n"
                                 "         tag-format=\"tesqoran/1.0\"\n"
                                 "         root=\"main\"\n"
                                 ">\n"
                                 "<rule id= \"main\" scope=\"public\">\n<one-of>\n"
                                 "<item weight=\"0.5\">\n<item>yes</item>\n</item>\n"
                                 "<item weight=\"0.5\">\n<item>no</item>\n</item>\n"
                                 "</one-of>\n</rule>\n\n"
                                 "</grammar>\n";
    EXPECT_EQ(Content(r, 0), expected);

    // The two lower-level calls write the same document and its head.
    TQSTRING::fString text("old");
    ASSERT_EQ(r.CreateSingleGrammar(text, 0), 0);
    EXPECT_EQ(std::string(text.c_str()), expected);
    ASSERT_EQ(r.AssembleHeader(text, 0), 0);
    EXPECT_EQ(std::string(text.c_str()), expected.substr(0, expected.find("<rule ")));
}

struct DocumentCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> documents;
    // One entry per document, in the same order. An empty one counts as no local URI, so a
    // reference to that document is written as a bare fragment.
    std::vector<const char*> localUris;
    unsigned int document;               // the document looked at
    std::vector<std::string> contains;   // each somewhere in it
    std::vector<std::string> lacks;      // none of these
};

TEST(GrxmlRegeneration, DocumentCases) {
    const std::string other = "file:///g/other.gram";
    // Weights are divided by their sum: 1, 2 and 0.0000002 add up to 3.0000002, which gives
    // 0.333333, 0.666667 and 6.66667e-08. The repeat <1-> is written as b once and then b inside a
    // 0- item. A document that declares no root still names one, here main. Where two documents
    // reference each other, #more must stay a bare fragment inside its own document, while top
    // needs a.grxml in front.
    const DocumentCase cases[] = {
        {"one right-hand side: items directly under the rule",
         {{"file:///g/a.gram", Abnf("$main = a b;", "main")}},
         {""},
         0,
         {"<rule id= \"main\" scope=\"public\">\n<item>a</item>\n<item>b</item>\n</rule>\n\n</grammar>\n"},
         {"<one-of>"}},
        {"reference into a document with a local URI",
         {{"file:///g/a.gram", Abnf("$main = $<other.gram#name>;", "main")}, {other, Abnf("public $name = x;")}},
         {"", "g1.grxml"},
         0,
         {"<ruleref uri=\"g1.grxml#name\"/>\n"},
         {}},
        {"reference into a document without a local URI",
         {{"file:///g/a.gram", Abnf("$main = $<other.gram#name>;", "main")}, {other, Abnf("public $name = x;")}},
         {"", ""},
         0,
         {"<ruleref uri=\"#name\"/>\n"},
         {}},
        // References inside groups too: unnamed rules belong to no document.
        {"the referenced document: its own rules by name, its declared root",
         {{"file:///g/a.gram", Abnf("$main = $<other.gram>;\npublic $top = z;", "main")},
          {other, Abnf("public $name = x ($more | $<a.gram#top>);\n$more = y;", "name")}},
         {"a.grxml", "g1.grxml"},
         1,
         {"<!-- Current URI of this grammar is g1.grxml -->\n<!-- The original URI of this grammar is " + other +
              " -->\n",
          "         root=\"name\"\n>\n", "<rule id= \"more\"", "<ruleref uri=\"#more\"/>\n",
          "<ruleref uri=\"a.grxml#top\"/>\n"},
         {"g1.grxml#", "\"#top\""}},
        {"lexicons, meta entries, header tags and a base",
         {{"file:///g/a.gram",
           "#ABNF 1.0 UTF-8;\nlanguage en-US;\nmode voice;\nbase <file:///base/>;\ntag-format <semantics/1.0>;\n"
           "lexicon <a.lex>;\nlexicon <b.lex>~<application/pls+xml>;\nmeta \"author\" is \"me\";\n"
           "http-equiv \"Expires\" is \"0\";\n{var x = 1};\n$main = a;\n"}},
         {""},
         0,
         {"         tag-format=\"semantics/1.0\"\n         xml:base=\"file:///base/\"\n         root=\"main\"\n>\n"
          "<lexicon uri=\"a.lex\" />\n<lexicon uri=\"b.lex\" type=\"application/pls+xml\"/>\n"
          "<meta http-equiv=\"author\" content=\"me\"/>\n<meta http-equiv=\"Expires\" content=\"0\"/>\n"
          "<tag>var x = 1</tag>\n<rule "},
         {}},
        {"no base declared: no xml:base",
         {{"file:///g/a.gram", Abnf("$main = a;")}},
         {""},
         0,
         {"         tag-format=\"tesqoran/1.0\"\n         root=\"main\"\n>\n"},
         {"xml:base"}},
        {"dtmf mode",
         {{"file:///g/a.gram", "#ABNF 1.0 UTF-8;\nmode dtmf;\n$main = 1 | 2;\n"}},
         {""},
         0,
         {"         mode=\"dtmf\"\n", "<item>1</item>\n"},
         {}},
        {"open-ended repeats <0-> and <1->",
         {{"file:///g/a.gram", Abnf("$main = a<0-> b<1->;", "main")}},
         {""},
         0,
         {"<item repeat=\"0-\">\n<item>a</item>\n</item>\n<item>b</item>\n<item repeat=\"0-\">\n<item>b</item>\n"
          "</item>\n</rule>\n"},
         {}},
        {"a repeated element with its tag",
         {{"file:///g/a.gram", Abnf("$main = x:\"v\"<0->;", "main")}},
         {""},
         0,
         {"<item repeat=\"0-\">\n<item>x</item>\n<tag>\n$=\"v\"\n</tag>\n</item>\n"},
         {}},
        {"special rules",
         {{"file:///g/a.gram", Abnf("$main = $NULL $VOID a;", "main")}},
         {""},
         0,
         {"<ruleref special=\"NULL\"/>\n<ruleref special=\"VOID\"/>\n<item>a</item>\n"},
         {}},
        {"weights in six significant digits",
         {{"file:///g/a.gram", Abnf("$main = /1/ a | /2/ b | /0.0000002/ c;", "main")}},
         {""},
         0,
         {"<item weight=\"0.333333\">\n<item>a</item>", "<item weight=\"0.666667\">\n<item>b</item>",
          "<item weight=\"6.66667e-08\">\n<item>c</item>"},
         {}},
    };
    for (const DocumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        clsTypedBTS log = GrammarLog(c.documents);
        clsLogBtsToGrammars r;
        ASSERT_EQ(r.AssignLogBts(log), static_cast<int>(c.documents.size()));
        for (unsigned int i = 0; i < c.localUris.size(); ++i) ASSERT_EQ(r.SetLocalURI(c.localUris[i], i), 0);
        ASSERT_EQ(r.CreateGrammars(), 0);
        const std::string doc = Content(r, c.document);
        // sizeof counts the terminating zero, which the document does not have at that place,
        // hence the minus one.
        EXPECT_EQ(doc.compare(0, sizeof kHeadStart - 1, kHeadStart), 0) << doc;
        for (const std::string& part : c.contains) EXPECT_NE(doc.find(part), std::string::npos) << part << "\nin\n" << doc;
        for (const std::string& part : c.lacks) EXPECT_EQ(doc.find(part), std::string::npos) << part << "\nin\n" << doc;
    }
}

TEST(GrxmlRegeneration, GettersBeforeAndAfterALog) {
    clsLogBtsToGrammars r;
    EXPECT_EQ(r.GetGrammarContent(0), nullptr);
    EXPECT_EQ(r.GetLocalURI(0), nullptr);
    EXPECT_EQ(r.SetLocalURI("a", 0), -1);
    // With no log there is nothing to write, which counts as success, while the calls that name a
    // document fail because index 0 does not exist yet.
    EXPECT_EQ(r.CreateGrammars(), 0);
    TQSTRING::fString text("kept");
    EXPECT_EQ(r.CreateSingleGrammar(text, 0), -1);
    EXPECT_EQ(r.AssembleHeader(text, 0), -1);

    clsTypedBTS log = GrammarLog({{"file:///g/a.gram", Abnf("$main = a;")}});
    ASSERT_EQ(r.AssignLogBts(log), 1);
    EXPECT_EQ(r.GetLocalURI(0), nullptr);
    // Assigning a log writes no documents, so the text stays null until CreateGrammars runs.
    EXPECT_EQ(r.GetGrammarContent(0), nullptr);
    EXPECT_EQ(r.SetLocalURI("a.grxml", 0), 0);
    EXPECT_STREQ(r.GetLocalURI(0), "a.grxml");
    EXPECT_EQ(r.SetLocalURI("b", 1), -1);
    // Null is accepted and clears the local URI; the getter then returns null as if none had been
    // set.
    EXPECT_EQ(r.SetLocalURI(nullptr, 0), 0);
    EXPECT_EQ(r.GetLocalURI(0), nullptr);
    EXPECT_EQ(r.CreateSingleGrammar(text, 1), -1);
}

// Nothing of an earlier log survives a later one: not its local URIs, not its
// documents, and no pointer to a document the compiler's reset freed (the
// failed case reads freed memory under AddressSanitizer when it does).
TEST(GrxmlRegeneration, AssignLogBtsDropsTheEarlierLog) {
    // Two documents, so that index 1 holds a URI and a text that the smaller later log has no
    // document to overwrite with.
    clsTypedBTS two = GrammarLog({{"file:///g/a.gram", Abnf("$main = $<other.gram#name>;", "main")},
                                  {"file:///g/other.gram", Abnf("public $name = x;")}});
    clsTypedBTS one = GrammarLog({{"file:///g/b.gram", Abnf("$main = b;")}});
    struct Later {
        const char* name;
        clsTypedBTS log;
        int result;
    };
    // The first fails because $missing is defined nowhere, the second because an empty store has
    // none of the grammar-log entries. A failed call must clear the old results just as a
    // successful one does.
    const Later cases[] = {
        {"a log that does not compile", GrammarLog({{"file:///g/c.gram", Abnf("$main = $missing;")}}), -1},
        {"no grammar log at all", clsTypedBTS(4096), -1},
        {"a smaller log", one, 1},
    };
    for (const Later& c : cases) {
        SCOPED_TRACE(c.name);
        clsLogBtsToGrammars r;
        ASSERT_EQ(r.AssignLogBts(two), 2);
        ASSERT_EQ(r.SetLocalURI("a.grxml", 0), 0);
        ASSERT_EQ(r.SetLocalURI("g1.grxml", 1), 0);
        ASSERT_EQ(r.CreateGrammars(), 0);
        ASSERT_NE(r.GetGrammarContent(1), nullptr);

        clsTypedBTS later(c.log);
        EXPECT_EQ(r.AssignLogBts(later), c.result);
        for (unsigned int i = 0; i < 2; ++i) {
            EXPECT_EQ(r.GetGrammarContent(i), nullptr) << i;
            EXPECT_EQ(r.GetLocalURI(i), nullptr) << i;
        }
        // The index is the first one past the later log: 1 when it gave one document, 0 when it
        // failed and left none.
        EXPECT_EQ(r.SetLocalURI("x", c.result == 1 ? 1 : 0), -1);
        EXPECT_EQ(r.CreateGrammars(), 0);
        if (c.result == 1) {
            EXPECT_NE(Content(r, 0).find("<item>b</item>"), std::string::npos);
        }
    }
}

// A grammar that names itself by URI and names one other document: the
// rebuilt documents are numbered 0 and 1, each written.
TEST(GrxmlRegeneration, GrammarThatReferencesItselfByURI) {
    if (DataDir().empty()) GTEST_SKIP() << "TQ_TEST_DATA is not set";
    ABNF_Grammar g;
    ASSERT_EQ(g.LoadGrammarFromFile((DataDir() + "/self_other.gram").c_str()), 0);
    clsLogBtsToGrammars r;
    // The count is 2 and not 3: the grammar's reference to its own URI leads back to document 0
    // and adds no further one.
    ASSERT_EQ(r.AssignLogBts(*g.SRGSGrammarLog()), 2);
    ASSERT_EQ(r.SetLocalURI("top.grxml", 0), 0);
    ASSERT_EQ(r.SetLocalURI("other.grxml", 1), 0);
    ASSERT_EQ(r.CreateGrammars(), 0);
    const std::string top = Content(r, 0);
    // The self-reference comes out as a bare fragment although document 0 has the local URI
    // top.grxml.
    EXPECT_NE(top.find("<ruleref uri=\"#place\"/>\n"), std::string::npos) << top;
    EXPECT_NE(top.find("<ruleref uri=\"other.grxml#drink\"/>\n"), std::string::npos) << top;
    EXPECT_NE(Content(r, 1).find("<rule id= \"drink\""), std::string::npos) << Content(r, 1);
}

// The first document that cannot be written stops CreateGrammars; the ones
// before it are set, it and the ones after keep what they held. (Broken UTF-8
// never gets this far: a document declared UTF-8 that is not does not load, so
// no grammar log can carry it.)
TEST(GrxmlRegeneration, DocumentsThatCannotBeWritten) {
    struct Case {
        const char* name;
        std::string text;
    };
    // These texts all compile, and only writing them fails. Control characters such as 1 and 0x1F,
    // and U+FFFE, cannot appear in XML 1.0, not even as references. In the last case a bounded
    // repeat is written out once per repetition, and eight levels of ten multiply: three words
    // times 10 to the power 8 make 300 million items, so the size bound has to stop it.
    const Case cases[] = {
        {"the wildcard of a $FILLER reference", Abnf("$FILLER = x;\npublic $main = a $FILLER;", "main")},
        {"a control character in a tag", Abnf("public $main = a {x\x01y};", "main")},
        {"a control character in a word", Abnf("public $main = a \"x\x1fy\";", "main")},
        {"a non-character in a tag", Abnf("public $main = a {\xEF\xBF\xBE};", "main")},
        {"a nested repeat that outgrows the size bound",
         Abnf("public $main = ((((((((x y z)<0-10>)<0-10>)<0-10>)<0-10>)<0-10>)<0-10>)<0-10>)<0-10>;", "main")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The documents reference each other in a chain, which puts the one that cannot be written
        // last, at index 2, with two good ones before it to show what a stop leaves in place.
        clsTypedBTS log = GrammarLog({{"file:///g/a.gram", Abnf("$a = $<b.gram#b>;", "a")},
                                      {"file:///g/b.gram", Abnf("public $b = $<c.gram#main>;", "b")},
                                      {"file:///g/c.gram", c.text}});
        clsLogBtsToGrammars r;
        ASSERT_EQ(r.AssignLogBts(log), 3);
        TQSTRING::fString text("");
        ASSERT_EQ(r.CreateSingleGrammar(text, 2), -1);
        // The text holds the head, no rule and no closing line.
        EXPECT_EQ(std::string(text.c_str()).find("</grammar>"), std::string::npos);
        EXPECT_EQ(std::string(text.c_str()).compare(0, sizeof kHeadStart - 1, kHeadStart), 0);

        EXPECT_EQ(r.CreateGrammars(), -1);
        EXPECT_NE(r.GetGrammarContent(0), nullptr);
        EXPECT_NE(r.GetGrammarContent(1), nullptr);
        // Nothing had been written for this document before, so what it keeps is null; the partial
        // text is not stored.
        EXPECT_EQ(r.GetGrammarContent(2), nullptr);
    }
}

// ---- texts that hold markup characters, read back through the converter ----

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    // The writer sets tag text on lines of its own, which adds line feeds: in "\n$=1\n" the text
    // runs from index 1 to 3, so 3 characters are kept, "$=1".
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Words (split at blanks) and tag texts (trimmed) of every rule.
void Texts(ABNF_Grammar& g, std::set<std::string>& words, std::set<std::string>& tags) {
    // Sets ignore order, counts and grouping, so only the texts have to agree: one terminal "a b"
    // and two terminals "a" and "b" give the same words.
    for (ABNF_Grammar::RuleIterator it = g.RulesBegin(); it != g.RulesEnd(); ++it) {
        for (const PCFG_Symbol& s : it->rhs) {
            if (s.type == PCFG_Symbol::TAG) tags.insert(Trim(s.Label()));
            if (s.type != PCFG_Symbol::TER) continue;
            std::istringstream in(s.ID_String());
            std::string word;
            while (in >> word) words.insert(word);
        }
    }
}

std::vector<std::string> HeaderTexts(GrammarHeader& h) {
    std::vector<std::string> out;
    for (const auto& meta : h.meta_properties) out.push_back(std::string(meta.first.c_str()) + "=" + meta.second.c_str());
    for (const auto& tag : h.header_tags) out.push_back(tag.c_str());
    return out;
}

TEST(GrxmlRegeneration, MarkupCharactersLoadBackWithTheSameTexts) {
    const std::string top =
        "#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $main;\nmeta \"k&<>\" is 'v\"&]]>';\n{head<tag>&\"x\"--};\n"
        "$main = \"a&b\" \"x<y\" \"]]>\" it's \"a--b\" \"--\" {!{ s = \"&<]]>\" + '--' }!} $<other.gram#sub>;\n";
    // The tag holds the literal characters &amp; and must come back that way. The writer has to
    // escape the ampersand once more, or the reader would turn the five characters into a single
    // &.
    const std::string other = Abnf("public $sub = \"c&d\" {'q' \"&amp;\"};");
    clsTypedBTS log = GrammarLog({{"file:///g/top.gram", top}, {"file:///g/other.gram", other}});

    tq_test::ScratchDir folder("tq_logviews");
    ASSERT_FALSE(folder.Path().empty());
    // This name is both the local URI in the reference and the file name on disk, so the load
    // finds the second document only when the escaped attribute decodes to exactly this string.
    const std::string otherName = "o&t--h'er-.grxml";
    clsLogBtsToGrammars r;
    ASSERT_EQ(r.AssignLogBts(log), 2);
    ASSERT_EQ(r.SetLocalURI("file:///--top-", 0), 0);
    ASSERT_EQ(r.SetLocalURI(otherName.c_str(), 1), 0);
    ASSERT_EQ(r.CreateGrammars(), 0);
    const std::string doc = Content(r, 0);
    // Entities mean nothing inside a comment, so & stays as it is and only dashes change: the
    // second of a pair, and the one that ends the URI. The single dash before .grxml stays.
    EXPECT_NE(doc.find("<!-- Current URI of this grammar is file:///-%2Dtop%2D -->\n"), std::string::npos) << doc;
    EXPECT_NE(Content(r, 1).find("<!-- Current URI of this grammar is o&t-%2Dh'er-.grxml -->\n"),
              std::string::npos);
    folder.Write("top.grxml", doc);
    folder.Write(otherName, Content(r, 1));

    ABNF_Grammar original;
    ASSERT_EQ(original.LoadGrammarFromBTS(log), 0);
    ABNF_Grammar back;
    std::string messages;
    back.RegisterLoggingCallback([](const char* text, int, void* user) { *static_cast<std::string*>(user) += text; },
                                 &messages);
    ASSERT_EQ(back.LoadGrammarFromFile((folder.Path() + "/top.grxml").c_str()), 0) << messages << doc;

    std::set<std::string> words, tags, backWords, backTags;
    Texts(original, words, tags);
    Texts(back, backWords, backTags);
    EXPECT_EQ(backWords, words);
    EXPECT_EQ(backTags, tags);
    // The sets could also agree by both being empty or both losing the same text; these counts pin
    // one word and one tag to their source spelling.
    EXPECT_EQ(words.count("a--b"), 1u);
    EXPECT_EQ(tags.count("'q' \"&amp;\""), 1u);
    EXPECT_EQ(HeaderTexts(back.GetHeader()), HeaderTexts(original.GetHeader()));
    // One meta entry and one header tag; two empty lists would pass the comparison above.
    EXPECT_EQ(HeaderTexts(back.GetHeader()).size(), 2u);
}

}  // namespace
