// The grammar source object: a new object, loads, lazy edits, the identifier
// policy, header setters and the stored grammar file tree.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "GrammarTestUtil.h"
#include "clsTypedBTS.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "grammar_sources/GrammarParser.h"

namespace {

using grammar_test::CanonicalRules;
using grammar_test::Messages;

// Shared input of the tests below. It has an optional word, a reference, a group, a weighted
// alternative and one meta entry, which the tests read or compare. $old is referenced by no other
// rule, so removing it leaves no dangling reference.
const char kGrammar[] =
    "#ABNF 1.0;\nlanguage en-US;\ntag-format <semantics/1.0>;\nroot $main;\n"
    "meta \"author\" is \"tests\";\n"
    "$main = [please] $item (now | later);\n$item = apples | pears | /2/ plums;\n$old = gone;\n";

// Returns a copy as std::string, so an identifier taken before an edit can be compared by content
// with one read afterwards.
std::string Id(const GrammarId& id) { return id.value; }

// Computes the identifier expected for a text. The length excludes the terminating NUL, so the
// digest covers just the characters of the text.
std::string Md5Of(const char* text) {
    GrammarId id(GrammarId::STANDARD_ID);
    make_md5_grammar_id(text, std::strlen(text), id);
    return id.value;
}

TEST(AbnfGrammar, ANewObjectHoldsTheEmptyConceptRoot) {
    ABNF_Grammar g;
    EXPECT_FALSE(g.IsConceptPhraseGrammar());
    EXPECT_TRUE(g.m_current);
    EXPECT_EQ(4u, g.NumberOfRules());
    // The four lines match the rule count above. No line starts with "#", since the default rules
    // contain no unnamed ones for the dump to number.
    EXPECT_EQ("<s> = $TQ_CONCEPT_AND_PHRASE_GRAMMAR_ROOT_RULE [1]\n"
              "$GARBAGE = %%% $GARBAGE [0.01]\n"
              "$GARBAGE = $NULL [1]\n"
              "$TQ_CONCEPT_AND_PHRASE_GRAMMAR_ROOT_RULE = $NULL [1]\n",
              CanonicalRules(g));
    EXPECT_STREQ("", g.GetHeader().grammar_id.value) << "current, so no identifier was made";
}

// Result 0 is a load without complaint, 1 a failure and 2 a load that succeeded with a warning.
TEST(AbnfGrammar, LoadResultsAreThoseOfTheCompiler) {
    const struct {
        const char* text;
        int result;
    } cases[] = {
        {kGrammar, 0},
        {"#ABNF 1.0;\nroot $a;\n$a = x;\n", 2},          // no language: warning 214
        {"#ABNF 1.0;\nlanguage en;\n$a = (x;\n", 1},      // syntax error
        {"no header at all", 1},                          // 408
        {"", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ABNF_Grammar g;
        EXPECT_EQ(c.result, g.LoadGrammarFromBuffer(c.text));
        // A warning must still leave a usable object, so result 2 gets the same state checks as 0.
        // Nothing is asserted about the state after a failed load.
        if (c.result == 0 || c.result == 2) {
            EXPECT_TRUE(g.m_current);
            EXPECT_FALSE(g.GetHeader().ConceptPhraseOnly());
        }
    }
}

// The name may come with or without its "$"; both forms must give the same rule text, with one "$"
// in front and a semicolon at the end.
TEST(AbnfGrammar, AddRuleHandsTheParserOneRuleText) {
    for (const char* name : {"greeting", "$greeting"}) {
        SCOPED_TRACE(name);
        ABNF_Grammar g;
        ASSERT_EQ(0, g.LoadGrammarFromBuffer(kGrammar));
        ASSERT_EQ(0, g.AddRule(name, "hello | hi"));
        // The edit is accepted but not yet applied. This must be checked before CanonicalRules
        // runs, because reading the rules brings the object up to date.
        EXPECT_FALSE(g.m_current);
        clsTypedBTS log = *g.SRGSGrammarLog();
        clsTypedBTS op;
        ASSERT_TRUE(log.GetBTS(op, "GP_OP_BTS", true, 0));
        EXPECT_STREQ("$greeting = hello | hi;", op.GetString("GP_ADD_RULE_RAW_TEXT", -1));
        // Two alternatives without weights share the probability equally, 1/2 each, hence 0.5 for
        // "hello".
        EXPECT_NE(std::string::npos, CanonicalRules(g).find("$greeting = \"hello\" [0.5]\n"));
    }
}

TEST(AbnfGrammar, FailedEditsLeaveTheObjectCurrent) {
    ABNF_Grammar g;
    Messages messages;
    messages.Attach(g);
    ASSERT_EQ(0, g.LoadGrammarFromBuffer(kGrammar));
    // Snapshot taken before the refused edits, so that a partly applied one would show up as a
    // difference at the end.
    const std::string before = CanonicalRules(g);
    // The unclosed group is caught when the rule is added, not at the next read. The object
    // therefore stays current and no rebuild is pending.
    EXPECT_EQ(1, g.AddRule("broken", "(x"));
    EXPECT_TRUE(g.m_current);
    EXPECT_EQ(1, g.RemoveRule("$nosuch"));
    EXPECT_TRUE(g.m_current);
    EXPECT_TRUE(messages.Has("nosuch")) << messages.Joined();
    EXPECT_EQ(before, CanonicalRules(g));
}

TEST(AbnfGrammar, SetRootTakesEffectAtTheNextRead) {
    ABNF_Grammar g;
    ASSERT_EQ(0, g.LoadGrammarFromBuffer(kGrammar));
    EXPECT_EQ(0, g.SetRoot("$item"));
    // root_name takes the new value at once and without the "$", while the parsed header waits for
    // the next read.
    EXPECT_STREQ("item", g.root_name.c_str());
    EXPECT_FALSE(g.m_current);
    // Goes to the parser directly, because GetHeader on the grammar object would apply the pending
    // edit and hide the delay being tested.
    EXPECT_STREQ("main", g.parser->GetHeader().Root().c_str()) << "not applied yet";
    // Called for its side effect: counting the rules is a read, and a read applies the pending
    // root.
    g.NumberOfRules();
    EXPECT_STREQ("item", g.parser->GetHeader().Root().c_str());
    EXPECT_NE(std::string::npos, CanonicalRules(g).find("<s> = $item [1]\n"));
}

TEST(AbnfGrammar, LabelOnAStaleObjectFinishesThePendingEdits) {
    ABNF_Grammar g;
    ASSERT_EQ(0, g.LoadGrammarFromBuffer(kGrammar));
    const std::string loaded = Id(g.GetGrammarId());
    // Leaves the object stale, which sets up the case under test: a label set while another edit
    // is still pending.
    g.SetRoot("item");
    // Setting the label first completes the root edit, so the object is current afterwards and the
    // header shows both changes.
    g.Label("shopping");
    EXPECT_TRUE(g.m_current);
    EXPECT_STREQ("shopping", g.GetHeader().Label().c_str());
    EXPECT_STREQ("item", g.GetHeader().Root().c_str());
    EXPECT_NE(loaded, Id(g.GetGrammarId())) << "the root edit renewed the identifier";

    // Now the object is current and the label is the only change, which separates its effect on
    // the identifier from that of the root edit.
    const std::string edited = Id(g.GetGrammarId());
    g.Label("other");
    EXPECT_EQ(edited, Id(g.GetGrammarId())) << "a label alone keeps it";
}

TEST(AbnfGrammar, IdentifierFollowsLoadsAndEdits) {
    ABNF_Grammar g;
    ASSERT_EQ(0, g.LoadGrammarFromBuffer(kGrammar));
    const std::string digest = Id(g.GetHeader().grammar_id);
    // After a plain load the identifier depends on the text alone, so it can be computed
    // independently and compared.
    EXPECT_EQ(Md5Of(kGrammar), digest);

    ASSERT_EQ(0, g.AddRule("extra", "more"));
    const std::string edited = Id(g.GetHeader().grammar_id);
    EXPECT_NE(digest, edited);
    // An identifier made for an edit has the same length as one made from a digest, so the length
    // does not tell them apart.
    EXPECT_EQ(38u, edited.size());

    // Starts over, so that the next identifier belongs to a grammar built from phrases instead of
    // rules.
    g.ResetGrammar();
    ASSERT_EQ(0, g.AddPhrase("fruit", "apples"));
    const std::string concept = Id(g.GetHeader().grammar_id);
    EXPECT_NE(edited, concept);
    EXPECT_EQ(38u, concept.size());
}

// Tag format, mode and language are part of the grammar: changing one leaves the
// grammar stale and renews its identifier at the next read.
TEST(AbnfGrammar, HeaderChangesRenewTheIdentifier) {
    // Each row pairs a setter with the matching header getter. The language row also shows
    // normalisation: "fr-ca" goes in and "FR-CA" comes back.
    const struct {
        const char* name;
        std::function<void(ABNF_Grammar&)> change;
        std::function<std::string(GrammarHeader&)> field;
        const char* expected;
    } cases[] = {
        {"tag format", [](ABNF_Grammar& g) { g.TagFormat("semantics/1.0-literals"); },
         [](GrammarHeader& h) { return std::string(h.TagFormat().c_str()); }, "semantics/1.0-literals"},
        {"mode", [](ABNF_Grammar& g) { g.Mode("dtmf"); }, [](GrammarHeader& h) { return std::string(h.Mode().c_str()); },
         "dtmf"},
        {"language", [](ABNF_Grammar& g) { g.Language("fr-ca"); },
         [](GrammarHeader& h) { return std::string(h.Language().c_str()); }, "FR-CA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ABNF_Grammar g;
        ASSERT_EQ(0, g.LoadGrammarFromBuffer(kGrammar));
        const std::string before = Id(g.GetGrammarId());
        // The rules are recorded too, since a header change must renew the identifier without
        // altering any rule.
        const std::string rules = CanonicalRules(g);
        c.change(g);
        // Has to come before GetHeader, which applies the change and makes the object current
        // again.
        EXPECT_FALSE(g.m_current);
        GrammarHeader& h = g.GetHeader();
        EXPECT_EQ(c.expected, c.field(h));
        EXPECT_NE(before, Id(h.grammar_id));
        EXPECT_EQ(rules, CanonicalRules(g));
    }
}

TEST(AbnfGrammar, MetaPropertiesAreReadFromTheHeader) {
    ABNF_Grammar g;
    ASSERT_EQ(0, g.LoadGrammarFromBuffer(kGrammar));
    ASSERT_EQ(1u, g.NumberOfMetaProperties());
    EXPECT_STREQ("author", g.MetaPropertyKey(0));
    EXPECT_STREQ("tests", g.MetaPropertyValue(0));
    // kGrammar has one meta entry, so index 1 is the first one past the end; the answer there is a
    // null pointer, not an empty string.
    EXPECT_EQ(nullptr, g.MetaPropertyKey(1));
}

TEST(AbnfGrammar, ValidateGrammarReportsMissingReferences) {
    ABNF_Grammar g;
    Messages messages;
    messages.Attach(g);
    ASSERT_EQ(0, g.LoadGrammarFromBuffer(kGrammar));
    EXPECT_EQ(0, g.ValidateGrammar());
    // $main was written with a reference to $item, yet validation still passes after this removal.
    // A reference to a rule that was never defined is what makes it fail below.
    ASSERT_EQ(0, g.RemoveRule("item"));
    EXPECT_EQ(0, g.ValidateGrammar()) << "the removed rule is no longer a reference to check";
    ASSERT_EQ(0, g.AddRule("main", "$missing"));
    EXPECT_EQ(1, g.ValidateGrammar());
    EXPECT_TRUE(messages.Has("$missing")) << messages.Joined();
}

TEST(AbnfGrammar, RuleIteratorWalksTheRuleMapInOrder) {
    ABNF_Grammar g;
    ASSERT_EQ(0, g.LoadGrammarFromBuffer(kGrammar));
    unsigned n = 0;
    ABNF_Grammar::RuleIterator it = g.RulesBegin();
    EXPECT_EQ(PCFG_Symbol::START_RULE, it->lhs.type);
    // Postfix increment hands back the position before the step, so old must still equal the
    // beginning while it has moved on.
    ABNF_Grammar::RuleIterator old = it++;
    EXPECT_TRUE(old == g.RulesBegin());
    EXPECT_TRUE(old != it);
    for (it = g.RulesBegin(); it != g.RulesEnd(); ++it) ++n;
    EXPECT_EQ(g.NumberOfRules(), n);
}

// ---- the stored grammar file tree ----

TEST(GrammarFileTree, AnEditedGrammarStoresAndReloadsAsItWas) {
    // Mixes a new rule, a second definition of "main", a removal, a root, a label and a tag
    // format, so the stored tree has to carry every kind of edit made here.
    ABNF_Grammar g;
    ASSERT_EQ(0, g.LoadGrammarFromBuffer(kGrammar));
    ASSERT_EQ(0, g.AddRule("extra", "one (two | three) [four]"));
    ASSERT_EQ(0, g.AddRule("main", "[please] $item $extra"));
    ASSERT_EQ(0, g.RemoveRule("$old"));
    ASSERT_EQ(0, g.SetRoot("main"));
    g.Label("groceries");
    g.TagFormat("semantics/1.0.2006");

    clsTypedBTS stored;
    ASSERT_EQ(0, g.SaveGrammarToBTS(stored));
    EXPECT_TRUE(ABNF_Grammar::IsParserLogGrammarBTS(stored));
    EXPECT_TRUE(ABNF_Grammar::ValidateBTSFormat(stored));
    EXPECT_FALSE(ABNF_Grammar::IsConceptGrammarBTS(stored));

    ABNF_Grammar back;
    Messages messages;
    messages.Attach(back);
    ASSERT_EQ(0, back.LoadGrammarFromBTS(stored)) << messages.Joined();
    // Unnamed rules may get other numbers after a reload. The canonical dump renumbers them by
    // first use, so a plain string comparison works.
    EXPECT_EQ(CanonicalRules(g), CanonicalRules(back));
    // The reloaded object keeps the identifier of the edited grammar instead of making a new one;
    // stored concept grammars behave differently.
    EXPECT_EQ(Id(g.GetGrammarId()), Id(back.GetGrammarId()));
    EXPECT_STREQ("groceries", back.GetHeader().Label().c_str());
    EXPECT_STREQ("semantics/1.0.2006", back.GetHeader().TagFormat().c_str());
    EXPECT_FALSE(back.IsConceptPhraseGrammar());

    // A second generation is the same again.
    clsTypedBTS stored2;
    // Saves the reloaded object and compares with the first one, which would reveal anything lost
    // or added per round trip.
    ASSERT_EQ(0, back.SaveGrammarToBTS(stored2));
    ABNF_Grammar again;
    ASSERT_EQ(0, again.LoadGrammarFromBTS(stored2));
    EXPECT_EQ(CanonicalRules(g), CanonicalRules(again));
    EXPECT_EQ(Id(g.GetGrammarId()), Id(again.GetGrammarId()));
}

TEST(GrammarFileTree, AnUneditedGrammarKeepsItsDigest) {
    ABNF_Grammar g;
    ASSERT_EQ(0, g.LoadGrammarFromBuffer(kGrammar));
    clsTypedBTS stored;
    ASSERT_EQ(0, g.SaveGrammarToBTS(stored));
    ABNF_Grammar back;
    ASSERT_EQ(0, back.LoadGrammarFromBTS(stored));
    // Compares with the digest of the source text, so storing and loading must not count as an
    // edit.
    EXPECT_EQ(Md5Of(kGrammar), Id(back.GetGrammarId()));
    EXPECT_EQ(CanonicalRules(g), CanonicalRules(back));
}

TEST(GrammarFileTree, ABareGrammarLogLoadsToTheSameRules) {
    ABNF_Grammar g;
    ASSERT_EQ(0, g.LoadGrammarFromBuffer(kGrammar));
    ASSERT_EQ(0, g.AddRule("extra", "one | two"));
    ASSERT_EQ(0, g.SetRoot("extra"));
    // Called for its effect: it applies the pending rule and root edits before the log is copied
    // in the next statement.
    g.GetHeader();
    clsTypedBTS log = *g.SRGSGrammarLog();
    EXPECT_TRUE(ABNF_Grammar::ValidateBTSFormat(log));
    // Loads the log itself, without the tree that SaveGrammarToBTS builds around it. Rules are
    // compared here, identifiers are not.
    ABNF_Grammar back;
    ASSERT_EQ(0, back.LoadGrammarFromBTS(log));
    EXPECT_EQ(CanonicalRules(g), CanonicalRules(back));
}

TEST(GrammarFileTree, ATreeOfNoKnownFormIsRefused) {
    clsTypedBTS empty;
    EXPECT_FALSE(ABNF_Grammar::ValidateBTSFormat(empty));
    ABNF_Grammar g;
    // Result 4 marks a tree whose form is not recognised, as opposed to 1 for a grammar that does
    // not compile.
    EXPECT_EQ(4, g.LoadGrammarFromBTS(empty));

    clsTypedBTS wrongHeader;
    clsTypedBTS nested;
    // Both entries exist by name but hold an empty tree, so the presence of the names alone must
    // not pass the form check.
    wrongHeader.AddBTS(nested, "GRAM_PARSER_LOG", -1, 0);
    wrongHeader.AddBTS(nested, "HEADER_BTS", -1, 0);
    EXPECT_FALSE(ABNF_Grammar::IsParserLogGrammarBTS(wrongHeader));
    EXPECT_EQ(4, g.LoadGrammarFromBTS(wrongHeader));
}

TEST(GrammarFileTree, ALogWithABrokenGrammarFailsToLoad) {
    ABNF_Grammar g;
    ASSERT_EQ(1, g.LoadGrammarFromBuffer("#ABNF 1.0;\nlanguage en;\n$a = (x;\n"));
    clsTypedBTS stored;
    // A grammar that failed to compile can still be saved with result 0. The syntax error comes
    // back when the tree is loaded, as result 1.
    ASSERT_EQ(0, g.SaveGrammarToBTS(stored));
    ABNF_Grammar back;
    EXPECT_EQ(1, back.LoadGrammarFromBTS(stored));
}

}  // namespace
