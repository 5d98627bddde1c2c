// Rule edits (AddRule, RemoveRule, SetRoot), the operation records logged edits
// append to the grammar log, and the replay of those records.
#include <gtest/gtest.h>

#include <string>

#include "EditsTestUtil.h"

using edits_test::Abnf;
using edits_test::CodeOf;
using edits_test::Dump;
using edits_test::Record;
using edits_test::Recorder;
using edits_test::Text;

namespace {

// Edits a small loaded grammar and checks the return value, the delivered message codes, the
// printed rule map and the operation records in log_tree. The usual path is to load a base text
// through Recorder, edit it, ask OpCount how many records there are, and then take one out by
// index. OpCount tests for the key first, because a log has no operation count until an edit is
// logged. Refused edits are compared with a dump taken before the call, accepted ones often with a
// second parser built straight to the expected state. Replay feeds the records, in index order, to
// a fresh parser holding the same base text.
int OpCount(clsGrammarParser& p) {
    return p.log_tree.KeyExists(GP_NUM_OF_OP, -1) ? p.log_tree.GetInt(GP_NUM_OF_OP, -1) : 0;
}

// The lookup uses scope 0, so it sees rules of the main grammar and not those of an external
// document, which are filed under another scope.
bool HasRule(clsGrammarParser& p, const char* name) { return p.rule_map.find(name, 0) != p.rule_map.end(); }

// The map holds one entry per alternative, all under the same left side, so the length of the
// equal range is the number of alternatives: 1 for "$a = x y", 2 for the group (u | t), and 0 for
// an unknown symbol.
size_t RuleCount(clsGrammarParser& p, const PCFG_Symbol& lhs) {
    auto range = p.rule_map.equal_range(lhs);
    size_t n = 0;
    for (auto it = range.first; it != range.second; ++it) ++n;
    return n;
}

TEST(AddRule, TextWithoutClosingSemicolonIsAddedAndLoggedAsGiven) {
    Recorder r;
    ASSERT_EQ(r.Load(Abnf("$b = w;", "b")), 0) << r.Codes();
    // The arguments used here are the text, whether to log, and the format, where 1 stands for
    // ABNF. The compiler accepts the missing semicolon, and the record must keep the text without
    // one.
    EXPECT_EQ(r.parser.AddRule("$a = x y", true, 1, nullptr, nullptr), 0) << r.Codes();

    const PCFG_Symbol a = CreateNamedRuleSymbol("a", "a", 0);
    ASSERT_EQ(RuleCount(r.parser, a), 1u);
    std::ostringstream rule;
    rule << *r.parser.rule_map.find("a", 0);
    EXPECT_EQ(rule.str(), "$a = \"x\" \"y\" [1]");

    ASSERT_EQ(OpCount(r.parser), 1);
    const clsTypedBTS op = Record(r.parser.log_tree, GP_OP_BTS, 0);
    // The -1 is the index passed for a key that stands alone, not a fallback value; keys that
    // repeat, such as GP_OP_BTS, are indexed from 0. Kind 0 is an added rule, 1 a removed rule and
    // 2 a root change.
    EXPECT_EQ(op.GetInt(GP_OP_ID, -1), 0);
    EXPECT_EQ(Text(op, GP_ADD_RULE_RAW_TEXT), "$a = x y");
    EXPECT_EQ(op.GetInt(GP_OP_NUM_OF_ERR, -1), 0);
    EXPECT_EQ(op.GetInt(GP_OP_NUM_OF_WNG, -1), 0);
}

// One AddRule call that must be refused, with the single message code it has to deliver. Format
// and text vary separately, so a wrong format is tried with good text and blank text with the
// right format.
struct RefusedAdd {
    const char* name;
    const char* text;
    int format;
    int code;
};

class AddRuleRefused : public ::testing::TestWithParam<RefusedAdd> {};

TEST_P(AddRuleRefused, ReturnsErrorAppendsNoRecordAndLeavesTheMap) {
    const RefusedAdd& c = GetParam();
    Recorder r;
    ASSERT_EQ(r.Load(Abnf("$b = w;", "b")), 0);
    const std::string before = Dump(r.parser);
    // Logging is requested, yet no record may follow: a wrong format or a blank text is turned
    // down before it counts as an operation. A logged RemoveRule of an unknown name behaves
    // differently and does leave a record.
    EXPECT_EQ(r.parser.AddRule(c.text, true, c.format, nullptr, nullptr), 1);
    EXPECT_EQ(r.Codes(), std::to_string(c.code));
    EXPECT_EQ(OpCount(r.parser), 0);
    // Looking for record 0 itself catches a record that was written without raising the count,
    // which the line above would miss.
    EXPECT_FALSE(r.parser.log_tree.KeyExists(GP_OP_BTS, 0));
    EXPECT_EQ(Dump(r.parser), before);
}

INSTANTIATE_TEST_SUITE_P(Edits, AddRuleRefused,
                         ::testing::Values(RefusedAdd{"FormatTwo", "$a = x;", 2, 311},
                                           RefusedAdd{"BlanksOnly", " \t\f\r\n ", 1, 301},
                                           RefusedAdd{"EmptyText", "", 1, 301}),
                         [](const ::testing::TestParamInfo<RefusedAdd>& i) { return std::string(i.param.name); });

TEST(AddRule, SecondDefinitionReplacesTheFirstWithItsGroupsAndText) {
    Recorder r;
    ASSERT_EQ(r.Load(Abnf("$b = w;", "b")), 0);
    ASSERT_EQ(r.parser.AddRule("$a = (x | y) z;", false, 1, nullptr, nullptr), 0) << r.Codes();
    ASSERT_EQ(r.parser.AddRule("$a = q;", false, 1, nullptr, nullptr), 0) << r.Codes();

    // This parser never sees the first definition, so its dump is the wanted result. An
    // alternative or group rule left over from "(x | y) z" would show up as an additional line in
    // the edited dump.
    Recorder fresh;
    ASSERT_EQ(fresh.Load(Abnf("$b = w;", "b")), 0);
    ASSERT_EQ(fresh.parser.AddRule("$a = q;", false, 1, nullptr, nullptr), 0);
    // The group rule of the first definition goes with it.
    EXPECT_EQ(Dump(r.parser), Dump(fresh.parser));
    const PCFG_Symbol a = CreateNamedRuleSymbol("a", "a", 0);
    // The stored text is the body alone, without the name, the equals sign and the semicolon. If
    // the entry were missing, operator[] would insert an empty string and the comparison would
    // fail.
    EXPECT_EQ(r.parser.rule_texts[a], "q");
}

TEST(RemoveRule, TakesNestedGroupsButNotReferencedNamedRules) {
    Recorder r;
    // Groups are numbered through the whole grammar: the two nested ones in $a take 1 and 2, and
    // (u | t) in $b takes 3. $a also refers to $b, which tempts a removal that follows references
    // to go too far.
    ASSERT_EQ(r.Load(Abnf("$a = ((x | y) z | $b) w;\n$b = v (u | t);\n$c = s;", "c")), 0) << r.Codes();
    EXPECT_EQ(r.parser.RemoveRule("a", true), 0);

    Recorder expected;
    ASSERT_EQ(expected.Load(Abnf("$b = v (u | t);\n$c = s;", "c")), 0);
    // The groups of $b keep their numbers (3) in the edited map; everything of $a
    // (groups 1 and 2) is gone.
    std::string dump = Dump(r.parser);
    EXPECT_EQ(dump.find("#1"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("#2"), std::string::npos) << dump;
    EXPECT_FALSE(HasRule(r.parser, "a"));
    EXPECT_TRUE(HasRule(r.parser, "b"));
    EXPECT_EQ(RuleCount(r.parser, CreateUnnamedRuleSymbol(3, 0)), 2u);
    EXPECT_EQ(r.parser.rule_texts.count(CreateNamedRuleSymbol("a", "a", 0)), 0u);
    EXPECT_EQ(r.parser.referenced_rules.count(CreateNamedRuleSymbol("a", "a", 0)), 0u);
    // Without $a, the group in $b is numbered 1 instead of 3, so the two dumps differ in that
    // number and just the map sizes can be compared.
    EXPECT_EQ(r.parser.rule_map.size(), expected.parser.rule_map.size());

    ASSERT_EQ(OpCount(r.parser), 1);
    const clsTypedBTS op = Record(r.parser.log_tree, GP_OP_BTS, 0);
    EXPECT_EQ(op.GetInt(GP_OP_ID, -1), 1);
    EXPECT_EQ(Text(op, GP_DEL_RULE_RULENAME), "a");
}

TEST(RemoveRule, LongRepeatChainIsRemovedWhole) {
    Recorder r;
    // The repeat expands into a long chain of generated rules. A removal that stopped partway
    // would leave some behind, and as $b has no groups, whole dumps can be compared without
    // numbering differences.
    ASSERT_EQ(r.Load(Abnf("$a = x<0-5000>;\n$b = y;", "b")), 0) << r.Codes();
    EXPECT_EQ(r.parser.RemoveRule("a", false), 0);
    Recorder expected;
    ASSERT_EQ(expected.Load(Abnf("$b = y;", "b")), 0);
    EXPECT_EQ(Dump(r.parser), Dump(expected.parser));
}

TEST(RemoveRule, UnknownNameUnloggedReports309AndAppendsNothing) {
    Recorder r;
    ASSERT_EQ(r.Load(Abnf("$b = w;", "b")), 0);
    const std::string before = Dump(r.parser);
    EXPECT_EQ(r.parser.RemoveRule("nope", false), 1);
    EXPECT_EQ(r.Codes(), "309");
    // The line breaks around the name make sure the message gives it whole, on a line of its own.
    EXPECT_NE(r.delivered[0].text.find("\nnope\n"), std::string::npos) << r.delivered[0].text;
    EXPECT_EQ(OpCount(r.parser), 0);
    EXPECT_EQ(Dump(r.parser), before);
}

TEST(RemoveRule, UnknownNameLoggedKeepsItsErrorInTheRecord) {
    Recorder r;
    ASSERT_EQ(r.Load(Abnf("$b = w;", "b")), 0);
    EXPECT_EQ(r.parser.RemoveRule("nope", true), 1);
    // The failed removal is still an operation and gets its record. The error is stored as
    // rendered text, and CodeOf reads the number back from it.
    ASSERT_EQ(OpCount(r.parser), 1);
    const clsTypedBTS op = Record(r.parser.log_tree, GP_OP_BTS, 0);
    ASSERT_EQ(op.GetInt(GP_OP_NUM_OF_ERR, -1), 1);
    EXPECT_EQ(CodeOf(Text(op, GP_OP_ERR, 0)), 309);
    EXPECT_EQ(op.GetInt(GP_OP_NUM_OF_WNG, -1), 0);
}

TEST(SetRoot, UnknownNameWarns308AndKeepsTheDefaultRoot) {
    Recorder r;
    ASSERT_EQ(r.Load(Abnf("$a = x | y;\n$b = z;")), 0) << r.Codes();
    // Taken before any SetRoot call. The later comparison shows that neither the accepted nor the
    // refused call touches the rule map; the chosen root is read from the header.
    const std::string defaultRoot = Dump(r.parser);
    EXPECT_EQ(r.parser.SetRoot("b", true), 0);
    EXPECT_EQ(r.parser.header.Root(), "b");
    // A result of 2 means warnings without an error, where a failed edit gives 1. The call is
    // still logged, as record 1, after the accepted SetRoot in record 0.
    EXPECT_EQ(r.parser.SetRoot("nope", true), 2);
    EXPECT_EQ(r.Codes(), "308");
    EXPECT_EQ(r.delivered[0].flags, 2);
    EXPECT_EQ(Dump(r.parser), defaultRoot);

    ASSERT_EQ(OpCount(r.parser), 2);
    const clsTypedBTS op = Record(r.parser.log_tree, GP_OP_BTS, 1);
    EXPECT_EQ(op.GetInt(GP_OP_ID, -1), 2);
    EXPECT_EQ(Text(op, GP_SET_ROOT_RULENAME), "nope");
    ASSERT_EQ(op.GetInt(GP_OP_NUM_OF_WNG, -1), 1);
    EXPECT_EQ(CodeOf(Text(op, GP_OP_WNG, 0)), 308);
}

// Each operation record holds the messages of its own operation only, also after
// an operation that kept messages but appended no record.
TEST(EditLog, EveryRecordHoldsOnlyItsOwnMessages) {
    Recorder r;
    ASSERT_EQ(r.Load(Abnf("$a = x;\n$b = y;", "a")), 0);
    EXPECT_EQ(r.parser.RemoveRule("nope", true), 1);                         // record 0: 309
    EXPECT_EQ(r.parser.AddRule("$c = z;", true, 2, nullptr, nullptr), 1);    // no record: 311
    EXPECT_EQ(r.parser.SetRoot("missing", true), 2);                         // record 1: 308
    EXPECT_EQ(r.parser.AddRule("$d = w;", true, 1, nullptr, nullptr), 0);    // record 2: none
    EXPECT_EQ(r.parser.RemoveRule("nope", false), 1);                        // unlogged
    EXPECT_EQ(r.parser.RemoveRule("b", true), 0);                            // record 3: none
    ASSERT_EQ(OpCount(r.parser), 4);

    struct Expected {
        int errors, warnings, firstCode;
    };
    // Row j belongs to record j, not to call j, since six calls leave four records. Row 1 expects
    // no error although the call just before it raised 311: a message kept from that call would
    // show up here.
    const Expected expected[] = {{1, 0, 309}, {0, 1, 308}, {0, 0, 0}, {0, 0, 0}};
    for (int j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        const clsTypedBTS op = Record(r.parser.log_tree, GP_OP_BTS, j);
        EXPECT_EQ(op.GetInt(GP_OP_NUM_OF_ERR, -1), expected[j].errors);
        EXPECT_EQ(op.GetInt(GP_OP_NUM_OF_WNG, -1), expected[j].warnings);
        if (expected[j].errors) {
            EXPECT_EQ(CodeOf(Text(op, GP_OP_ERR, 0)), expected[j].firstCode);
        }
        if (expected[j].warnings) {
            EXPECT_EQ(CodeOf(Text(op, GP_OP_WNG, 0)), expected[j].firstCode);
        }
    }
}

// The edits that the replay tests make on kBase, each logged.
const char kBase[] = "$a = x (y | z);\n$b = $a w;\n$c = v<1-3>;";

void EditAll(clsGrammarParser& p) {
    EXPECT_EQ(p.AddRule("$d = (p | q) $b", true, 1, nullptr, nullptr), 0);
    // One text may define several rules and still makes one record. It replaces $a of the base and
    // adds $e, which needs $d from the call before, so the records have to be replayed in order.
    EXPECT_EQ(p.AddRule("$a = (n | m) o;\n$e = $d<0->;", true, 1, nullptr, nullptr), 0);
    EXPECT_EQ(p.RemoveRule("c", true), 0);
    EXPECT_EQ(p.SetRoot("e", true), 0);
    // This edit fails on purpose, so that the log also holds a failed operation for the replay to
    // repeat.
    EXPECT_EQ(p.RemoveRule("gone", true), 1);
}

TEST(Replay, RecordsOnTheSameGrammarGiveTheEditedRuleMap) {
    Recorder edited;
    ASSERT_EQ(edited.Load(Abnf(kBase, "b")), 0) << edited.Codes();
    EditAll(edited.parser);
    ASSERT_EQ(OpCount(edited.parser), 5);

    Recorder replayed;
    ASSERT_EQ(replayed.Load(Abnf(kBase, "b")), 0);
    // A replay returns what the original call returned, so the fifth record, the removal of an
    // unknown rule, must give 1 again and leave the earlier edits in place.
    const int expected[] = {0, 0, 0, 0, 1};
    for (int j = 0; j < 5; ++j) {
        clsTypedBTS op = Record(edited.parser.log_tree, GP_OP_BTS, j);
        EXPECT_EQ(replayed.parser.ReplayOperationBTS(op), expected[j]) << j;
    }
    EXPECT_EQ(Dump(replayed.parser), Dump(edited.parser));
    EXPECT_EQ(replayed.parser.rule_texts, edited.parser.rule_texts);
    EXPECT_EQ(replayed.parser.header.Root(), "e");
    // Replays keep no log.
    EXPECT_EQ(OpCount(replayed.parser), 0);
    EXPECT_FALSE(replayed.parser.keep_log);
}

// Recipe for a hand-made operation record, with the result and the first message code its replay
// must give. Result 2 belongs to the row that merely warns.
struct BadRecord {
    const char* name;
    int opId;            // -1: no GP_OP_ID
    const char* textKey;  // null: no text
    bool idAsString;
    int result;
    const char* codes;
};

class ReplayFailure : public ::testing::TestWithParam<BadRecord> {};

TEST_P(ReplayFailure, ReturnsTheFailure) {
    const BadRecord& c = GetParam();
    Recorder r;
    ASSERT_EQ(r.Load(Abnf("$a = x;", "a")), 0);
    const std::string before = Dump(r.parser);
    clsTypedBTS op(4096);
    // The string form takes precedence over opId. In its row opId is 0 and still selects the key
    // and text of an addition, so the type of the kind is the one thing wrong with the record.
    if (c.idAsString)
        op.AddString("0", GP_OP_ID, -1);
    else if (c.opId >= 0)
        op.AddInt(static_cast<unsigned long>(c.opId), GP_OP_ID, -1);
    // An addition gets a text with an unclosed group, which cannot compile; the other kinds get a
    // name that no rule has.
    if (c.textKey != nullptr) op.AddString(c.opId == 0 ? "$b = (y;" : "nope", c.textKey, -1);
    EXPECT_EQ(r.parser.ReplayOperationBTS(op), c.result);
    // The first message is the one that refuses the record.
    EXPECT_EQ(r.Codes().substr(0, 3), c.codes) << r.Codes();
    EXPECT_EQ(Dump(r.parser), before);
}

// The rows with 102, 309 and 308 are well-formed records whose edit fails, and they report what
// the direct call would. The 313 rows are refused for the record itself: its kind is absent,
// unknown or no integer, or its text is absent or stored under the key of another kind.
INSTANTIATE_TEST_SUITE_P(
    Edits, ReplayFailure,
    ::testing::Values(BadRecord{"AddThatDoesNotParse", 0, GP_ADD_RULE_RAW_TEXT, false, 1, "102"},
                      BadRecord{"RemoveOfUnknownRule", 1, GP_DEL_RULE_RULENAME, false, 1, "309"},
                      BadRecord{"RootThatIsNoRule", 2, GP_SET_ROOT_RULENAME, false, 2, "308"},
                      BadRecord{"UnknownKind", 3, GP_ADD_RULE_RAW_TEXT, false, 1, "313"},
                      BadRecord{"NoKind", -1, GP_ADD_RULE_RAW_TEXT, false, 1, "313"},
                      BadRecord{"KindOfAnotherType", 0, GP_ADD_RULE_RAW_TEXT, true, 1, "313"},
                      BadRecord{"AddWithoutText", 0, nullptr, false, 1, "313"},
                      BadRecord{"RemoveWithTheAddKey", 1, GP_ADD_RULE_RAW_TEXT, false, 1, "313"}),
    [](const ::testing::TestParamInfo<BadRecord>& i) { return std::string(i.param.name); });

}  // namespace
