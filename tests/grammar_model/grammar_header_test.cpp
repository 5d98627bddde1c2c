// Grammar header: defaults, setters, range-checked lists, reset and the stored
// record with its refusal of bad lists.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "clsTypedBTS.h"
#include "grammar_model/GrammarHeader.h"

namespace {

using TQSTRING::fString;

// Copies the text into a std::string, so that the expectations compare contents and print both
// sides when they fail.
std::string S(const fString& s) { return s.c_str(); }

// Every field, as text, for before-and-after comparisons.
std::string Describe(const GrammarHeader& h) {
    // The reset, round-trip and refusal tests compare headers only through this text, so a field
    // added to GrammarHeader has to be added here too, or a change to it goes unnoticed. The value
    // and the type of the identifier are both included.
    std::string out = std::to_string(h.use_oov) + "|" + S(h.language) + "|" + S(h.mode) + "|" +
                      S(h.tag_format) + "|" + S(h.label) + "|" + S(h.base) + "|" + S(h.version) +
                      "|" + S(h.root) + "|" + S(h.encoding) + "|" +
                      std::to_string(h.concept_phrase_only) + "|" + h.grammar_id.value + "|" +
                      std::to_string(h.grammar_id.type) + "|" + std::to_string(h.grammar_format);
    // Each list element carries its own prefix, so an element that moved from one list to another
    // changes the text even if its content is the same.
    for (const fString& t : h.header_tags) out += "|tag:" + S(t);
    for (const auto& m : h.meta_properties) out += "|meta:" + S(m.first) + "=" + S(m.second);
    for (const fString& l : h.lexicons) out += "|lex:" + S(l);
    for (bool f : {h.has_header, h.root_declared, h.base_declared, h.language_declared,
                   h.tag_format_declared, h.mode_declared})
        out += f ? "|1" : "|0";
    return out;
}

GrammarHeader Filled() {
    GrammarHeader h;
    h.UseOOV(true);
    h.Language("en-us");
    h.Mode(fString("dtmf"));
    h.TagFormat("semantics/1.0");
    h.Label("flights");
    h.Base("http://example.test/g/");
    h.Version("1.1");
    h.Root("main");
    h.Encoding("ISO-8859-1");
    h.ConceptPhraseOnly(false);
    h.AddHeaderTag(fString("out.a = 1;"));
    h.AddHeaderTag(fString("out.b = 2;"));
    h.AddMetaProperty(fString("author"), fString("me"));
    h.AddMetaProperty(fString("Content-Type"), fString("text/plain"));
    h.AddLexicon(fString("<http://example.test/lex>"));
    h.grammar_format = 1;
    h.has_header = h.root_declared = true;
    // The identifier comes from the three bytes of "abc", so it is the same in each run and can be
    // checked against a literal.
    make_md5_grammar_id("abc", 3, h.grammar_id);
    return h;
}

TEST(GrammarHeaderFields, DefaultsAndSetters) {
    GrammarHeader h;
    EXPECT_FALSE(h.UseOOV());
    EXPECT_TRUE(h.ConceptPhraseOnly());
    EXPECT_EQ(S(h.Mode()), "voice");
    EXPECT_EQ(S(h.TagFormat()), "tesqoran/1.0");
    EXPECT_EQ(S(h.Version()), "1.0");
    EXPECT_EQ(S(h.Encoding()), "UTF-8");
    EXPECT_EQ(S(h.Language()), "");
    EXPECT_EQ(h.grammar_format, 0);

    // The setters return the value as stored, which lets one expression set and check it. Language
    // is upper-cased on the way in.
    EXPECT_EQ(S(h.Language("en-us")), "EN-US");
    // The match is case-sensitive: "DTMF" is not taken as dtmf. The order below matters as well,
    // since "anything" follows an accepted dtmf and so shows that an unknown mode goes back to
    // voice and does not keep the previous one.
    EXPECT_EQ(S(h.Mode(fString("DTMF"))), "voice");
    EXPECT_EQ(S(h.Mode(fString("dtmf"))), "dtmf");
    EXPECT_EQ(S(h.Mode(fString("anything"))), "voice");
    EXPECT_TRUE(h.UseOOV(true));
}

TEST(GrammarHeaderFields, ListsThrowOutOfRange) {
    GrammarHeader h = Filled();
    EXPECT_EQ(h.NumberOfTagsInHeader(), 2);
    EXPECT_EQ(S(h.HeaderTag(1)), "out.b = 2;");
    EXPECT_EQ(S(h.MetaPropertyKey(1)), "Content-Type");
    EXPECT_EQ(S(h.MetaPropertyValue(0)), "me");
    EXPECT_EQ(S(h.Lexicon(0)), "<http://example.test/lex>");

    // Filled has two tags, one lexicon and two meta properties, so the first three calls ask for
    // the index just past the end. The last shows that a negative index is refused in the same
    // way.
    const std::function<void()> beyond[] = {
        [&] { h.HeaderTag(h.NumberOfTagsInHeader()); },
        [&] { h.Lexicon(1); },
        [&] { h.MetaPropertyKey(2); },
        [&] { h.MetaPropertyValue(-1); },
    };
    for (const auto& call : beyond) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            // The whole text is compared, not just the exception type, so a change to the wording
            // breaks this test.
            EXPECT_STREQ(e.what(), "vector::_M_range_check");
        }
    }
    h.ClearHeaderTags();
    h.ClearLexicons();
    h.ClearMetaProperties();
    // Counts are not negative, so a sum of zero means that each list is empty.
    EXPECT_EQ(h.NumberOfTagsInHeader() + h.NumberOfLexicons() + h.NumberOfMetaProperties(), 0);
}

TEST(GrammarHeaderFields, ResetKeepsLabelAndIdentifier) {
    GrammarHeader h = Filled();
    h.Reset();
    GrammarHeader expected;
    expected.Label("flights");
    // The identifier is taken from the header under test, so the comparison below cannot notice a
    // change to it. The literal at the end does: it is the MD5 digest of "abc" in upper case,
    // grouped as a GUID.
    expected.grammar_id = h.grammar_id;
    EXPECT_EQ(Describe(h), Describe(expected));
    EXPECT_STREQ(h.grammar_id.value, "{90015098-3CD2-4FB0-D696-3F7D28E17F72}");
}

TEST(GrammarHeaderRecord, RoundTripAtAnIndex) {
    const GrammarHeader saved = Filled();
    clsTypedBTS tree(4096);
    // An unrelated key put in first shows that saving adds to the tree and does not replace it.
    tree.AddString("kept", "OTHER", -1);
    EXPECT_EQ(saved.SaveToBTS(tree, 2), 1);
    EXPECT_TRUE(tree.KeyExists("OTHER", -1));
    EXPECT_TRUE(GrammarHeader::ValidateBTSFormat(tree, 2));
    // The record sits at index 2, so none is found at -1.
    EXPECT_FALSE(GrammarHeader::ValidateBTSFormat(tree, -1));

    // Lexicons, declaration flags and the format are not stored: the loading
    // header keeps its own.
    GrammarHeader loaded;
    loaded.AddLexicon(fString("<mine>"));
    loaded.grammar_format = 2;
    loaded.mode_declared = true;
    ASSERT_EQ(loaded.LoadFromBTS(tree, 2), 1);

    GrammarHeader expected = saved;
    expected.lexicons = loaded.lexicons;
    expected.grammar_format = 2;
    // Both flags were true in the saved header, but the loading header never set them.
    expected.has_header = expected.root_declared = false;
    expected.mode_declared = true;
    EXPECT_EQ(Describe(loaded), Describe(expected));
}

TEST(GrammarHeaderRecord, OptionalKeysAndStoredTexts) {
    clsTypedBTS tree(4096);
    tree.AddString("en-us", "LANG", -1);
    tree.AddString("DTMF", "MODE", -1);
    tree.AddString("semantics/1.0", "TAG_FMT", -1);
    tree.AddInt(0, "OOV", -1);
    tree.AddString("g", "LABEL", -1);
    clsTypedBTS tags(4096);
    tags.AddInt(0, "N", -1);
    tree.AddBTS(tags, "HEADER_TAGS", -1, 0);

    // Loading into a filled header shows that absent keys overwrite old values: version 1.1
    // becomes 1.0, root "main" becomes empty and both meta properties go.
    GrammarHeader h = Filled();
    ASSERT_EQ(h.LoadFromBTS(tree, -1), 1);
    EXPECT_EQ(S(h.Language()), "en-us");  // stored text, not upper-cased
    EXPECT_EQ(S(h.Mode()), "voice");
    EXPECT_FALSE(h.ConceptPhraseOnly());  // absent reads as false, unlike a new header
    EXPECT_EQ(S(h.Version()), "1.0");
    EXPECT_EQ(S(h.Encoding()), "UTF-8");
    EXPECT_EQ(S(h.Root()), "");
    EXPECT_EQ(S(h.Base()), "");
    EXPECT_EQ(h.NumberOfMetaProperties(), 0);
    EXPECT_EQ(h.NumberOfTagsInHeader(), 0);

    // Without GRAMMAR_ID every load makes a new GUID.
    const std::string first = h.grammar_id.value;
    ASSERT_EQ(h.LoadFromBTS(tree, -1), 1);
    // 32 hexadecimal digits, four hyphens and two braces make 38 characters.
    EXPECT_EQ(first.size(), 38u);
    EXPECT_NE(first, h.grammar_id.value);
}

// Edits of a good record, each of which makes it a bad one.
using Edit = std::function<void(clsTypedBTS&)>;

// Takes the nested list out of the record at index 0, changes it and stores it back under the same
// key. The change is captured by value because the returned edit outlives this call. A failed
// ASSERT_TRUE leaves only the lambda, so the test then goes on with an unedited record.
Edit EditList(const char* key, std::function<void(clsTypedBTS&)> change) {
    return [key, change](clsTypedBTS& tree) {
        clsTypedBTS list(4096);
        ASSERT_TRUE(tree.GetBTS(list, key, true, 0));
        change(list);
        tree.AddBTS(list, key, 0, 0);
    };
}

TEST(GrammarHeaderRecord, BadRecordsAreRefused) {
    // Filled stores two tags and two meta properties, at indices 0 and 1. A tag count of 3
    // therefore claims an element 2 that does not exist, and an integer at index 1 follows a good
    // tag at index 0. The edits count on a second add under the same key and index taking the
    // place of the first.
    const struct {
        const char* what;
        Edit edit;
    } cases[] = {
        {"LANG as an integer", [](clsTypedBTS& t) { t.AddInt(1, "LANG", 0); }},
        {"OOV as text", [](clsTypedBTS& t) { t.AddString("1", "OOV", 0); }},
        {"HEADER_TAGS as text", [](clsTypedBTS& t) { t.AddString("x", "HEADER_TAGS", 0); }},
        {"tag count missing", EditList("HEADER_TAGS", [](clsTypedBTS& l) { l.NewBTS(4096); })},
        {"tag count negative",
         EditList("HEADER_TAGS", [](clsTypedBTS& l) { l.AddInt(-3, "N", -1); })},
        {"tag count past the elements",
         EditList("HEADER_TAGS", [](clsTypedBTS& l) { l.AddInt(3, "N", -1); })},
        {"huge tag count",
         EditList("HEADER_TAGS", [](clsTypedBTS& l) { l.AddInt(0x7fffffff, "N", -1); })},
        {"tag of the wrong type",
         EditList("HEADER_TAGS", [](clsTypedBTS& l) { l.AddInt(7, "T", 1); })},
        {"tag count as text",
         EditList("HEADER_TAGS", [](clsTypedBTS& l) { l.AddString("2", "N", -1); })},
        {"META as text", [](clsTypedBTS& t) { t.AddString("x", "META", 0); }},
        {"meta count missing", EditList("META", [](clsTypedBTS& l) { l.NewBTS(4096); })},
        {"meta count past the elements",
         EditList("META", [](clsTypedBTS& l) { l.AddInt(5, "N", -1); })},
        {"meta value missing", EditList("META", [](clsTypedBTS& l) {
             // The list is rebuilt with a complete first pair and only a key for the second, so
             // the gap appears after one good pair has been read.
             clsTypedBTS fresh(4096);
             fresh.AddInt(2, "N", -1);
             fresh.AddString("k", "KEY", 0);
             fresh.AddString("v", "VAL", 0);
             fresh.AddString("k", "KEY", 1);
             l = fresh;
         })},
        {"meta key of the wrong type",
         EditList("META", [](clsTypedBTS& l) { l.AddInt(1, "KEY", 0); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clsTypedBTS tree(4096);
        Filled().SaveToBTS(tree, 0);
        c.edit(tree);
        // The header holds content of its own, so a load that cleared or filled part of it before
        // finding the bad entry would change the description.
        GrammarHeader h;
        h.Label("untouched");
        h.AddHeaderTag(fString("mine"));
        h.AddMetaProperty(fString("k"), fString("v"));
        const std::string before = Describe(h);
        EXPECT_EQ(h.LoadFromBTS(tree, 0), 0);
        EXPECT_EQ(Describe(h), before);
    }
}

}  // namespace
