// Grammar symbols: order and equality, terminal labels, concept-phrase names,
// display and printed forms, and the stored record.
#include <gtest/gtest.h>

#include <sstream>

#include "clsTypedBTS.h"
#include "grammar_model/PCFG_Symbol.h"

namespace {

using S = PCFG_Symbol;

// Checks grammar symbols through tables: each row holds symbols or texts with the expected result,
// and a loop runs the same assertions on it under a trace that names the row. Ordering rows give
// separate answers for less-than in both directions and for equality, because the two relations do
// not always agree. Later tests follow a symbol's identifying text and label through construction,
// edits, copies, moves and printing. The last one writes symbols into a record tree and reads them
// back to show what is kept and what is lost.
struct OrderCase {
    const char* what;
    PCFG_Symbol a, b;
    bool a_less, b_less, equal;
};

TEST(SymbolOrder, TableOfPairs) {
    // Start and garbage symbols compare equal whatever their text or scope. Terminals and named
    // rules compare kind, then scope, then text, and the alias of a named rule does not count.
    // Bytes are compared as unsigned: 0xC3 is 195 and sorts after "z" at 122, while as a signed
    // char it would be negative and sort first. A UR symbol built from texts has number 0, so it
    // sorts before number 4.
    const OrderCase cases[] = {
        {"start symbols with different texts", S("x", "x", S::START_RULE, 0),
         S("y", "z", S::START_RULE, 3), false, false, true},
        {"garbage of two scopes", S("GARBAGE", "GARBAGE", S::GARBAGE_RULE, 0),
         S("GARBAGE", "GARBAGE", S::GARBAGE_RULE, 7), false, false, true},
        {"kind first: wildcard before terminal", CreateWildCardSymbol(),
         CreateTerminalSymbol("a", 0), true, false, false},
        {"kind first: terminal before named rule", CreateTerminalSymbol("z", 5),
         CreateNamedRuleSymbol("a", "a", 0), true, false, false},
        {"kind first: named rule before unnamed", CreateNamedRuleSymbol("z", "z", 9),
         CreateUnnamedRuleSymbol(0, 0), true, false, false},
        {"scope before text", CreateTerminalSymbol("b", 0), CreateTerminalSymbol("a", 1), true,
         false, false},
        {"text order", CreateTerminalSymbol("a", 0), CreateTerminalSymbol("b", 0), true, false,
         false},
        {"prefix first", CreateTerminalSymbol("ab", 0), CreateTerminalSymbol("abc", 0), true,
         false, false},
        {"bytes compare unsigned", CreateTerminalSymbol("z", 0),
         CreateTerminalSymbol("\xC3\xA9", 0), true, false, false},
        {"equal terminals", CreateTerminalSymbol("w", 2), CreateTerminalSymbol("w", 2), false,
         false, true},
        {"named rule alias is not compared", CreateNamedRuleSymbol("r", "one", 0),
         CreateNamedRuleSymbol("r", "two", 0), false, false, true},
        {"named rules of two scopes", CreateNamedRuleSymbol("r", "r", 0),
         CreateNamedRuleSymbol("r", "r", 1), true, false, false},
        {"tags by text", CreateTagSymbol("a", 0), CreateTagSymbol("b", 0), true, false, false},
        {"unnamed rules by number", CreateUnnamedRuleSymbol(2, 0), CreateUnnamedRuleSymbol(10, 0),
         true, false, false},
        {"unnamed rules: == ignores the scope, < does not", CreateUnnamedRuleSymbol(5, 0),
         CreateUnnamedRuleSymbol(5, 1), true, false, true},
        {"unnamed rules ignore their texts", S(4, S::UR, 0), S("a", "b", S::UR, 0), false, true,
         false},
        {"reserved kind orders like an unnamed rule", S(1, S::UR_RESERVED_1024, 0),
         S(2, S::UR_RESERVED_1024, 0), true, false, false},
        {"unnamed before reserved kinds", S(9, S::UR, 0), S(1, S::UR_RESERVED_2056, 0), true,
         false, false},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a < c.b, c.a_less);
        EXPECT_EQ(c.b < c.a, c.b_less);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
        // This operator is the negation of less-than, with no look at equality. For unnamed rule 5
        // in scopes 0 and 1, a < b and a == b both hold, so a >= b is false although the two
        // compare equal. Sorted containers and code that uses == can thus disagree about such a
        // pair.
        EXPECT_EQ(c.a >= c.b, !c.a_less);
        EXPECT_EQ(c.a <= c.b, c.a_less || c.equal);
        EXPECT_EQ(c.a > c.b, !(c.a_less || c.equal));
    }
}

TEST(SymbolLabels, TerminalLabelNormalisation) {
    // Only text with both braces is changed. With a colon, the label is what follows the first
    // one, trimmed: "{a:b:c}" gives "b:c". Without a colon the braces stay and white space inside
    // shrinks to single blanks. If either side of the colon is empty, the text is left as it is,
    // and so are double blanks outside braces.
    const struct {
        const char* word;
        const char* label;
    } cases[] = {
        {"{ New York : NY }", "NY"},
        {"{a:b:c}", "b:c"},
        {"{ x :\t y z \n}", "y z"},
        {"{  a   b  }", "{a b}"},
        {"{ a\t\nb }", "{a b}"},
        {"{}", "{}"},
        {"{x:}", "{x:}"},
        {"{:y}", "{:y}"},
        {"{ unclosed", "{ unclosed"},
        {"unopened }", "unopened }"},
        {"{", "{"},
        {"plain  word", "plain  word"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(NormaliseTerminalLabel(c.word), c.label);
        const PCFG_Symbol t = CreateTerminalSymbol(c.word, 0);
        // Normalising touches the label alone; the identifying text keeps the word exactly as
        // given, which is what comparison uses.
        EXPECT_EQ(t.ID_String(), c.word);
        EXPECT_EQ(t.Label(), c.label);
    }
}

TEST(SymbolLabels, FactoriesAndAccessors) {
    const PCFG_Symbol city = CreateNamedRuleSymbol("city", "city", 0);
    // A label equal to the name is not stored for a named rule. LabelText shows the empty stored
    // value, while Label falls back to the name.
    EXPECT_TRUE(city.LabelText().empty());
    EXPECT_EQ(city.Label(), "city");
    EXPECT_EQ(city.ID_String(), "city");

    const PCFG_Symbol aliased = CreateNamedRuleSymbol("a", "$a", 2);
    EXPECT_EQ(aliased.LabelText(), "a");  // differs from the name before the "$" is cut
    EXPECT_EQ(aliased.Scope_id(), 2);

    // The leading "$" is cut from the label but stays in the identifying text, so "$cash" and
    // "cash" remain different terminals.
    const PCFG_Symbol dollar = CreateTerminalSymbol("$cash", 0);
    EXPECT_EQ(dollar.ID_String(), "$cash");
    EXPECT_EQ(dollar.Label(), "cash");

    const PCFG_Symbol tag = CreateTagSymbol("out = 1;", 1);
    // A tag keeps its text in the label and has no identifying text. Ordering tags by text
    // therefore has to read the label.
    EXPECT_EQ(tag.ID_String(), "");
    EXPECT_EQ(tag.Label(), "out = 1;");

    const PCFG_Symbol eop = CreateEndOfParseSymbol();
    EXPECT_EQ(eop.Label(), "</s>");
    EXPECT_EQ(eop.ID_String(), "<r/>");

    const PCFG_Symbol ur = CreateUnnamedRuleSymbol(7, 0);
    EXPECT_EQ(ur.type, PCFG_Symbol::UR);
    // An unnamed rule is identified by its number and carries no text at all.
    EXPECT_EQ(ur.ID(), 7u);
    EXPECT_TRUE(ur.Label().empty());
}

// A label equal to the identifying text is held once: it must still read as
// its own text after the identifying text changes and through copies and moves.
TEST(SymbolLabels, SharedLabelKeepsItsTextThroughChanges) {
    PCFG_Symbol word = CreateTerminalSymbol("hello", 0);
    ASSERT_EQ(word.LabelText(), "hello");
    PCFG_Symbol copy(word);
    // Changing the identifying text must first give the label a text of its own; otherwise the
    // label would turn into "world" as well.
    word.ID_String("world");
    EXPECT_EQ(word.IdText(), "world");
    EXPECT_EQ(word.Label(), "hello");
    EXPECT_EQ(copy.Label(), "hello");
    EXPECT_EQ(copy.ID_String(), "hello");

    word.Label("world");  // equal again: held once, reads the same
    EXPECT_EQ(word.Label(), "world");
    word.ID_String("again");
    EXPECT_EQ(word.Label(), "world");
    // An explicitly empty label must stay distinct from one shared with the identifying text, or
    // LabelText would return "again" here.
    word.Label("");
    EXPECT_EQ(word.LabelText(), "");

    PCFG_Symbol assigned = CreateNamedRuleSymbol("a", "b", 1);
    // The target starts with a separate label "b" and receives a shared one, so assignment has to
    // carry over the sharing state along with the text. Changing the source afterwards shows that
    // the two objects are independent.
    assigned = copy;
    copy.ID_String("changed");
    EXPECT_EQ(assigned.Label(), "hello");
    EXPECT_EQ(assigned.IdText(), "hello");
    // Assigning a symbol to itself must not clear its texts before they are read.
    const PCFG_Symbol& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.Label(), "hello");

    PCFG_Symbol moved(std::move(assigned));
    EXPECT_EQ(moved.Label(), "hello");
    // This target holds a label "y" that differs from its identifying text. The move must discard
    // it, or the stale "y" would hide the shared "hello".
    PCFG_Symbol target = CreateTerminalSymbol("{ x : y }", 0);
    target = std::move(moved);
    EXPECT_EQ(target.Label(), "hello");
    EXPECT_EQ(target.IdText(), "hello");

    // The label is taken before the concept-phrase name is decoded.
    const PCFG_Symbol phrase("__TQCP__a__CPDOT__", "__TQCP__a__CPDOT__", PCFG_Symbol::NR, 0);
    EXPECT_EQ(phrase.IdText(), "a.");
    EXPECT_EQ(phrase.Label(), "__TQCP__a__CPDOT__");
}

TEST(SymbolLabels, ConceptPhraseNames) {
    // Decoding needs the full prefix at the very start, so "__TQC" and "x__TQCP__..." stay as they
    // are. After the prefix, each marker becomes one character: "a__CPSLASH__b" gives "a/b".
    // Markers may touch, as in the row that yields two blanks, and a bare prefix leaves an empty
    // name.
    const struct {
        const char* id;
        const char* decoded;
    } cases[] = {
        {"__TQCP__new__CPSPACE__york__CPDOT__", "new york."},
        {"__TQCP__a__CPSLASH__b__CPDASH__c__CPCOLON__d", "a/b-c:d"},
        {"__TQCP____CPSPACE____CPSPACE__", "  "},
        {"__TQCP__", ""},
        {"__TQC", "__TQC"},
        {"x__TQCP__a__CPDOT__", "x__TQCP__a__CPDOT__"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const PCFG_Symbol s(c.id, "shown", PCFG_Symbol::NR, 0);
        EXPECT_EQ(s.IdText(), c.decoded);
        EXPECT_EQ(s.LabelText(), "shown");
    }
}

TEST(SymbolText, DisplayNamesAndPrintedForms) {
    // The display name is the bare text, while the printed form adds what tells the kinds apart:
    // quotes, "$" or tag brackets. Where the display name is empty, as for the start rule or the
    // wildcard, the printed form still shows a token. A caller that needs a visible name for such
    // kinds must use the printed form.
    const struct {
        PCFG_Symbol symbol;
        const char* display;
        const char* printed;
    } cases[] = {
        {CreateTerminalSymbol("{ a : b }", 0), "b", "\"b\""},
        {CreateTagSymbol("x=1", 0), "x=1", "{!{x=1}!}"},
        {CreateNamedRuleSymbol("city", "town", 0), "town", "$town"},
        {CreateUnnamedRuleSymbol(12, 0), "#12", "#12"},
        {CreateVoidSymbol(), "$VOID", "$VOID"},
        {CreateNullSymbol(), "$NULL", "$NULL"},
        {CreateGarbageRuleSymbol(), "$GARBAGE", "$GARBAGE"},
        {CreateStartRuleSymbol(), "", "<s>"},
        {CreateEndOfRuleSymbol(), "", "<r/>"},
        {CreateEndOfParseSymbol(), "", "</s>"},
        {CreateWildCardSymbol(), "", "%%%"},
        {PCFG_Symbol(3, PCFG_Symbol::UR_RESERVED_2056, 0), "", "#3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(SymbolLabel(c.symbol), c.display);
        std::ostringstream out;
        out << c.symbol;
        EXPECT_EQ(out.str(), c.printed);
    }
}

TEST(SymbolRecord, StoresTypeAndLabel) {
    // One tree holds all six symbols, each under its own index, and TYPE and LABEL are read back
    // by that index.
    clsTypedBTS tree(4096);
    CreateTerminalSymbol("{ a : b }", 3).ToBTS(tree, 0);
    CreateNamedRuleSymbol("city", "x", 0).ToBTS(tree, 1);
    CreateUnnamedRuleSymbol(4, 0).ToBTS(tree, 2);
    CreateNullSymbol().ToBTS(tree, 3);
    PCFG_Symbol(1, PCFG_Symbol::UR_RESERVED_1024, 0).ToBTS(tree, 4);
    CreateTagSymbol("t", 0).ToBTS(tree, 5);

    // The stored kind and text are not always the symbol's own. A reserved kind is written as UR.
    // A terminal stores its raw text, so that its label can be worked out again, while a named
    // rule stores its label "x" and its name "city" is lost.
    const char* types[] = {"TER", "NR", "UR", "NULL_RULE", "UR", "TAG"};
    const char* labels[] = {"{ a : b }", "x", "", "NULL", "", "t"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(tree.GetString("TYPE", i), types[i]);
        EXPECT_STREQ(tree.GetString("LABEL", i), labels[i]);
    }

    // The object starts with number 99 and scope 6 so that values left alone by the load can be
    // told from values it set.
    PCFG_Symbol ter(99, PCFG_Symbol::UR, 6);
    ter.FromBTS(tree, 0);
    EXPECT_EQ(ter.type, PCFG_Symbol::TER);
    EXPECT_EQ(ter.IdText(), "{ a : b }");
    // The label "b" is derived again from the stored "{ a : b }", by the same normalising that a
    // new terminal gets.
    EXPECT_EQ(ter.LabelText(), "b");
    EXPECT_EQ(ter.ID(), 99u);  // number and scope are not stored
    EXPECT_EQ(ter.Scope_id(), 6);

    PCFG_Symbol nr;
    nr.FromBTS(tree, 1);
    EXPECT_EQ(nr.type, PCFG_Symbol::NR);
    // The stored label serves as both texts, so a named rule whose alias differs from its name
    // comes back under the alias.
    EXPECT_EQ(nr.ID_String(), "x");
    EXPECT_EQ(nr.Label(), "x");

    PCFG_Symbol ur(42, PCFG_Symbol::TER, 0);
    ur.FromBTS(tree, 2);
    EXPECT_EQ(ur.type, PCFG_Symbol::UR);
    // The record holds no number, so a reader must set it separately; here the 42 from
    // construction survives.
    EXPECT_EQ(ur.ID(), 42u);

    PCFG_Symbol null_rule;
    null_rule.FromBTS(tree, 3);
    EXPECT_EQ(null_rule.type, PCFG_Symbol::UR);

    PCFG_Symbol tag;
    tag.FromBTS(tree, 5);
    EXPECT_EQ(tag.type, PCFG_Symbol::TAG);
    EXPECT_EQ(tag.Label(), "t");

    PCFG_Symbol missing(5, PCFG_Symbol::TER, 0);
    // No record stands at index 17. The load then gives an unnamed rule with empty text and does
    // not keep the TER kind the object had before.
    missing.FromBTS(tree, 17);
    EXPECT_EQ(missing.type, PCFG_Symbol::UR);
    EXPECT_EQ(missing.IdText(), "");
}

}  // namespace
