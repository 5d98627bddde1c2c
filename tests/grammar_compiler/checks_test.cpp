// Reference, left-recursion and root checks on grammars loaded through the
// buffer road: results, message codes and the exact path texts.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "CompilerTestUtil.h"

using compiler_test::Abnf;
using compiler_test::CodeOf;
using compiler_test::Dump;
using compiler_test::Recorder;

namespace {

// The extra texts (last line before the final line end) of the 300 messages.
std::vector<std::string> RecursionPaths(const Recorder& r) {
    std::vector<std::string> paths;
    for (const auto& d : r.delivered) {
        if (CodeOf(d.text) != 300) continue;
        const size_t start = d.text.find("<s>\n");
        // The cut drops the message wording before the path. A 300 message without "<s>" is kept
        // whole, so that the comparison fails and shows what was delivered instead of losing it.
        paths.push_back(start == std::string::npos ? d.text : d.text.substr(start));
    }
    return paths;
}

// One grammar with its expected recursions. `verify` is the result of Verify(true), 1 when `paths`
// has entries and 0 otherwise; `paths` must be in the order of delivery, because the vectors are
// compared as they stand.
struct RecursionCase {
    const char* name;
    std::string text;
    int verify;
    std::vector<std::string> paths;  // rendered extra texts end with one more "\n"
};

// GoogleTest finds this overload by argument type and prints the case name in failures instead of
// the raw bytes of the struct.
void PrintTo(const RecursionCase& c, std::ostream* os) { *os << c.name; }

class LeftRecursion : public ::testing::TestWithParam<RecursionCase> {};

// The load warns of each recursion (the grammar still loads); Verify reports
// the same paths as errors.
TEST_P(LeftRecursion, LoadWarnsVerifyFails) {
    const RecursionCase& c = GetParam();
    std::vector<std::string> expected;
    // The table leaves out the final line end of the rendered message, so "<s>\n->$a\n->$a\n" is
    // compared as "<s>\n->$a\n->$a\n\n".
    for (const std::string& p : c.paths) expected.push_back(p + "\n");
    Recorder r;
    // A recursion makes the load return 2, the warning result, and a clean grammar returns 0. The
    // assertion stops the case here, as the later checks need a loaded rule map.
    ASSERT_EQ(r.Load(c.text), c.paths.empty() ? 0 : 2) << r.Codes();
    EXPECT_EQ(RecursionPaths(r), expected);
    for (const auto& d : r.delivered) EXPECT_EQ(d.flags, GP_FLAG_WARNING) << d.text;
    EXPECT_FALSE(r.parser.rule_map.HasNoUserRules());

    // The load's warnings must go first, or the second comparison would see each path twice and
    // the flag check would meet warnings among the errors.
    r.delivered.clear();
    EXPECT_EQ(r.parser.Verify(true), c.verify);
    EXPECT_EQ(RecursionPaths(r), expected);
    for (const auto& d : r.delivered) EXPECT_EQ(d.flags, GP_FLAG_ERROR) << d.text;
}

// The scan reads a rule from the left and goes on past whatever can derive the empty text: $NULL,
// a tag, or a rule made of these. A word, $VOID or the wildcard ends it. Symbols passed on the way
// stay in the path, so "$a = $n $m $a" with "$m = $NULL $NULL" lists $n, $NULL, $m, $NULL, $NULL
// and then the $a that closes the loop.
const RecursionCase kRecursionCases[] = {
    {"NoRecursion", Abnf("$a = $b x;\n$b = y;", "a"), 0, {}},
    {"DirectRecursion", Abnf("$a = $a x | y;", "a"), 1, {"<s>\n->$a\n->$a\n"}},
    {"RecursiveAlternativeLast", Abnf("$a = y | $a x;", "a"), 1, {"<s>\n->$a\n->$a\n"}},
    {"ThroughEmptyDerivingRule", Abnf("$a = $n $a;\n$n = $NULL;", "a"), 1,
     {"<s>\n->$a\n->$n\n->$NULL\n->$a\n"}},
    {"ThroughTwoEmptyDerivingRules", Abnf("$a = $n $m $a;\n$n = $NULL;\n$m = $NULL $NULL;", "a"), 1,
     {"<s>\n->$a\n->$n\n->$NULL\n->$m\n->$NULL\n->$NULL\n->$a\n"}},
    {"ThroughNestedEmptyDerivation", Abnf("$a = $n $a;\n$n = $m;\n$m = $NULL;", "a"), 1,
     {"<s>\n->$a\n->$n\n->$m\n->$NULL\n->$a\n"}},
    {"TagIsPassedOver", Abnf("$a = {t} $a | x;", "a"), 1, {"<s>\n->$a\n->$a\n"}},
    {"WordStopsTheScan", Abnf("$a = word $a | x;", "a"), 0, {}},
    {"VoidStopsTheScan", Abnf("$a = $VOID $a | x;", "a"), 0, {}},
    // A $FILLER reference compiles into the wildcard, which takes a word.
    {"WildcardStopsTheScan", Abnf("$FILLER = y;\n$a = $FILLER $a | x;", "a"), 0, {}},
    {"ThroughAGroup", Abnf("$a = ($a | y) x;", "a"), 1, {"<s>\n->$a\n->$#1\n->$a\n"}},
    {"OneMessagePerPlace", Abnf("$a = $b | $c;\n$b = $a;\n$c = $a;", "a"), 1,
     {"<s>\n->$a\n->$b\n->$a\n", "<s>\n->$a\n->$c\n->$a\n"}},
    {"ReachedTwiceOnDifferentPathsIsNoRecursion", Abnf("$a = $b | $b x;\n$b = y;", "a"), 0, {}},
    // A rule that derived the empty text has left the path: meeting it again
    // in a later symbol of the same rule is no recursion.
    {"EmptyPrefixMetAgainIsNoRecursion", Abnf("$a = $h $n;\n$n = $h john;\n$h = [uh];", "a"), 0, {}},
    {"EmptyRuleTwiceInARowIsNoRecursion", Abnf("$a = $n $n x;\n$n = $NULL;", "a"), 0, {}},
    {"NotReachableFromRoot", Abnf("$a = x;\n$b = $b y;", "a"), 0, {}},
    {"DefaultRootReachesAll", Abnf("$a = x;\n$b = $b y;"), 1, {"<s>\n->$b\n->$b\n"}},
};

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Grammars, LeftRecursion, ::testing::ValuesIn(kRecursionCases),
                         [](const ::testing::TestParamInfo<RecursionCase>& info) { return info.param.name; });

TEST(Checks, NoStartRuleGives312) {
    Recorder r;
    ASSERT_EQ(r.Load(Abnf("$a = x;", "a")), 0);
    // Erasing by key removes the whole set of start rules, which leaves a map with user rules but
    // no way in.
    r.parser.rule_map.erase(CreateStartRuleSymbol());
    EXPECT_EQ(r.parser.Verify(true), 1);
    EXPECT_EQ(r.Codes(), "312/1");
    // Without the left-recursion check the missing root is no error.
    r.delivered.clear();
    EXPECT_EQ(r.parser.Verify(false), 0);
    EXPECT_EQ(r.Codes(), "");
}

TEST(Checks, VerifyClearsKeepLog) {
    Recorder r;
    // The second argument of Load switches keep_log on and leaves it on after the load, which
    // gives Verify something to clear.
    ASSERT_EQ(r.Load(Abnf("$a = x;", "a"), true), 0);
    EXPECT_TRUE(r.parser.keep_log);
    r.parser.Verify(false);
    EXPECT_FALSE(r.parser.keep_log);
}

TEST(Checks, MissingReferencedRule309) {
    Recorder r;
    ASSERT_EQ(r.Load(Abnf("$a = $b;\n$b = x;", "a")), 0);
    // The load has already accepted the reference, so taking $b out of the map afterwards is what
    // leaves "$a = $b" pointing at nothing.
    r.parser.rule_map.erase(CreateNamedRuleSymbol("b", "b", 0));
    // References are checked even when the left-recursion check is switched off with false.
    EXPECT_EQ(r.parser.Verify(false), 1);
    ASSERT_EQ(r.Codes(), "309/1");
    // The line ends on both sides make sure that the name stands alone on its line, not as part of
    // a longer text.
    EXPECT_NE(r.delivered[0].text.find("\n$b\n"), std::string::npos) << r.delivered[0].text;
}

TEST(Checks, LongNamesInThe309TextAreKeptWhole) {
    // A name of 5000 characters would show any cut made by a fixed-size message buffer.
    // CheckReference is called directly here, so that no other check adds messages.
    const std::string name(5000, 'n');
    Recorder r;
    ASSERT_EQ(r.Load(Abnf("$a = $" + name + ";\n$" + name + " = x;", "a")), 0);
    r.parser.rule_map.erase(CreateNamedRuleSymbol(name, name, 0));
    EXPECT_EQ(r.parser.CheckReference(true), 1);
    ASSERT_EQ(r.delivered.size(), 1u);
    EXPECT_NE(r.delivered[0].text.find("\n$" + name + "\n"), std::string::npos);
}

TEST(Checks, SetRootBlankGivesDefaultRoot) {
    Recorder r;
    ASSERT_EQ(r.Load(Abnf("$a = x | y;\n$b = z;", "b")), 0);
    // Blanks, tabs and line ends count as no name at all, so the declared root $b is dropped and
    // no 308 is raised.
    EXPECT_EQ(r.parser.SetRootInternal(false, " \t\f\r\n", nullptr), 0);
    EXPECT_EQ(r.Codes(), "");
    auto range = r.parser.rule_map.equal_range(CreateStartRuleSymbol());
    std::vector<std::string> starts;
    for (auto it = range.first; it != range.second; ++it) {
        // The default root has one start rule for each alternative of the user rules. $a has two
        // and $b has one, which gives three start rules of weight 1/3, with $a named twice.
        EXPECT_DOUBLE_EQ(it->weight, 1.0 / 3.0);
        starts.push_back(it->rhs.front().ID_String());
    }
    EXPECT_EQ(starts, (std::vector<std::string>{"a", "a", "b"}));
    EXPECT_FALSE(r.parser.main_tree->header.root_declared);
    EXPECT_STREQ(r.parser.GetHeader().Root().c_str(), "");
}

TEST(Checks, SetRootToAnUnknownRuleIsAWarning308) {
    Recorder r;
    ASSERT_EQ(r.Load(Abnf("$a = x;\n$b = y;", "a")), 0);
    // An unknown name does not leave the old root $a in place: the start rules fall back to the
    // default root, here $a and $b at 0.5 each, and the header no longer counts as having a root.
    EXPECT_EQ(r.parser.SetRootInternal(false, "nosuch", r.parser.main_tree), 2);
    ASSERT_EQ(r.Codes(), "308/2");
    EXPECT_EQ(r.delivered[0].text.rfind("<Warning> ", 0), 0u);
    EXPECT_NE(r.delivered[0].text.find("\"$nosuch\""), std::string::npos);
    EXPECT_EQ(Dump(r.parser),
              "<s> = $a [0.5]\n<s> = $b [0.5]\n$a = \"x\" [1]\n$b = \"y\" [1]\n");
    EXPECT_FALSE(r.parser.main_tree->header.root_declared);

    // As an edit the warning goes to the edit log.
    r.delivered.clear();
    r.parser.keep_log = true;
    EXPECT_EQ(r.parser.SetRootInternal(true, "other", nullptr), 2);
    // The callback still receives the message; the edit log gets it in addition.
    EXPECT_EQ(r.Codes(), "308/2");
    ASSERT_EQ(r.parser.edit_log.warnings.size(), 1u);
    EXPECT_EQ(r.parser.edit_log.warnings[0].code, GPE_ROOT_UNDEFINED);

    // A root without a document to report on is silent.
    r.delivered.clear();
    // The result is still 2 although nothing is delivered, so a caller must look at the result and
    // not wait for a message.
    EXPECT_EQ(r.parser.SetRootInternal(false, "other", nullptr), 2);
    EXPECT_EQ(r.Codes(), "");
}

TEST(Checks, SetRootWithTheHeadersOwnRootText) {
    Recorder r;
    ASSERT_EQ(r.Load(Abnf("$a = x;\n$b = y;", "a")), 0);
    // Without its rules $a is an unknown root, so the call below takes the failing path with a
    // name that lives in the header itself.
    r.parser.rule_map.erase(CreateNamedRuleSymbol("a", "a", 0));
    // The name passed is the very text that the failed root step clears.
    EXPECT_EQ(r.parser.SetRootInternal(false, r.parser.main_tree->header.Root(), r.parser.main_tree), 2);
    ASSERT_EQ(r.Codes(), "308/2");
    // The message must still show $a, which holds only if the name is used or copied before the
    // header's root text is cleared.
    EXPECT_NE(r.delivered[0].text.find("\"$a\""), std::string::npos) << r.delivered[0].text;
}

TEST(Checks, SetRootReplacesStartRules) {
    Recorder r;
    // No root is declared, so the load makes two start rules, one for $a and one for $b. Both must
    // give way to a single one.
    ASSERT_EQ(r.Load(Abnf("$a = x;\n$b = y;")), 0);
    EXPECT_EQ(r.parser.SetRootInternal(false, "b", nullptr), 0);
    auto range = r.parser.rule_map.equal_range(CreateStartRuleSymbol());
    ASSERT_NE(range.first, range.second);
    EXPECT_EQ(range.first->rhs.front(), CreateNamedRuleSymbol("b", "b", 0));
    // Stepping once from the first start rule must reach the end of the range, which proves that
    // there is exactly one.
    EXPECT_EQ(++range.first, range.second);
    EXPECT_TRUE(r.parser.main_tree->header.root_declared);
    EXPECT_STREQ(r.parser.main_tree->header.Root().c_str(), "b");
    EXPECT_STREQ(r.parser.GetHeader().Root().c_str(), "b");
}

// $r0 -> $r1 -> ... -> $r(n-1) -> `last`, with root r0: rules put straight into
// the map, so that the checks, not the parser, meet the long chain.
void BuildChain(clsGrammarParser& p, int n, const std::list<PCFG_Symbol>& last) {
    // Reset clears what an earlier load left, so that the chain is the whole grammar. `n` must be
    // at least 1; with n = 1 the map gets just $r0 -> `last`.
    p.Reset();
    auto name = [](int i) { return "r" + std::to_string(i); };
    for (int i = 0; i < n; ++i) {
        PCFG_Rule rule(CreateNamedRuleSymbol(name(i), name(i), 0), 1.0);
        if (i + 1 < n) {
            rule.rhs.push_back(CreateNamedRuleSymbol(name(i + 1), name(i + 1), 0));
            // The compiler records references while it builds rules. Rules put in by hand need the
            // same entry, or the reference check would not know of them. Symbols in `last` are not
            // recorded.
            p.referenced_rules.insert(rule.rhs.back());
        } else {
            rule.rhs = last;
        }
        p.rule_map.insert(rule);
    }
    // The root comes last because $r0 must already be in the map; an unknown name would give the
    // default root over the whole chain.
    p.SetRootInternal(false, TQSTRING::fString("r0"), nullptr);
}

TEST(Checks, ChainOfReferencesFromText) {
    std::string body;
    const int n = 20000;
    // The loop writes the 19999 linking rules $r0 to $r19998, and the line after it ends the chain
    // with $r19999 = x.
    for (int i = 0; i + 1 < n; ++i) body += "$r" + std::to_string(i) + " = $r" + std::to_string(i + 1) + ";\n";
    body += "$r" + std::to_string(n - 1) + " = x;\n";
    Recorder r;
    ASSERT_EQ(r.Load(Abnf(body, "r0")), 0);
    EXPECT_EQ(r.parser.Verify(true), 0);
    EXPECT_EQ(r.Codes(), "");
}

TEST(Checks, LongReferenceChain) {
    Recorder r;
    // A walk that used one stack frame for each rule could run out of stack at 100000 rules, so
    // this passes only if depth costs no call stack.
    BuildChain(r.parser, 100000, {CreateTerminalSymbol("x", 0)});
    EXPECT_EQ(r.parser.Verify(true), 0);
    EXPECT_EQ(r.Codes(), "");
}

TEST(Checks, LongEmptyDerivingChainWithRecursionAtItsEnd) {
    const int n = 100000;
    Recorder r;
    // The last rule is "$NULL $r0": the scan passes over $NULL and meets $r0, which is still on
    // the path. The recursion therefore closes after the full length of the chain.
    BuildChain(r.parser, n, {CreateNullSymbol(), CreateNamedRuleSymbol("r0", "r0", 0)});
    EXPECT_EQ(r.parser.Verify(true), 1);
    const auto paths = RecursionPaths(r);
    ASSERT_EQ(paths.size(), 1u);
    const std::string& path = paths[0];
    const std::string head = "<s>\n->$r0\n->$r1\n->$r2\n";
    EXPECT_EQ(path.compare(0, head.size(), head), 0);
    const std::string tail = "->$r" + std::to_string(n - 1) + "\n->$NULL\n->$r0\n\n";
    // The size is checked first because the subtraction below is unsigned and would wrap round for
    // a path shorter than the tail.
    ASSERT_GE(path.size(), tail.size());
    EXPECT_EQ(path.compare(path.size() - tail.size(), tail.size(), tail), 0);
}

// Every rule reaches the next one through two alternatives, so 2^60 leftmost
// paths lead to the recursion at the end: each rule is scanned once, and the
// recursion is reported once, from the first path that closes it.
TEST(Checks, ManyLeftmostPathsToOneRecursion) {
    std::string body;
    const int n = 60;
    for (int i = 0; i < n; ++i) {
        const std::string next = "$r" + std::to_string(i + 1);
        // "[x]" can be empty, so "[x] $r1" reaches $r1 at the left edge just as the plain "$r1"
        // does. Each such rule doubles the number of paths.
        body += "$r" + std::to_string(i) + " = " + next + " | [x] " + next + ";\n";
    }
    body += "$r" + std::to_string(n) + " = $r" + std::to_string(n) + " y | z;\n";
    Recorder r;
    ASSERT_EQ(r.Load(Abnf(body, "r0")), 2);
    const auto paths = RecursionPaths(r);
    ASSERT_EQ(paths.size(), 1u);
    const std::string tail = "->$r" + std::to_string(n) + "\n->$r" + std::to_string(n) + "\n\n";
    ASSERT_GE(paths[0].size(), tail.size());
    EXPECT_EQ(paths[0].compare(paths[0].size() - tail.size(), tail.size(), tail), 0) << paths[0];
    r.delivered.clear();
    // The errors of Verify are counted again because it makes its own scan, which must not
    // multiply the report either.
    EXPECT_EQ(r.parser.Verify(true), 1);
    EXPECT_EQ(RecursionPaths(r).size(), 1u);
}

TEST(Checks, LongEmptyRepeatChain) {
    Recorder r;
    // The repeat compiles into a chain of 20000 unnamed rules, each either $NULL or $n followed by
    // the next link. The whole chain can be empty, so the $a behind it is a left recursion,
    // reported once and not once for each link.
    ASSERT_EQ(r.Load(Abnf("$a = $n<0-20000> $a;\n$n = $NULL;", "a")), 2);
    EXPECT_EQ(RecursionPaths(r).size(), 1u);
    r.delivered.clear();
    EXPECT_EQ(r.parser.Verify(true), 1);
    EXPECT_EQ(RecursionPaths(r).size(), 1u);
}

// Documents wired by hand, as in the compiler tests: a main grammar in scope 0
// and one referenced document in scope 1.
class CrossDocument : public ::testing::Test {
protected:
    CrossDocument() : r("file:///grammars/") {}

    // Returns void because the ASSERT macros need it. A failed assertion leaves this helper but
    // not the test that called it.
    void Compile(const std::string& main, const std::string& other) {
        clsGrammarParser& p = r.parser;
        p.Reset();
        p.main_tree = p.CreateParseTree(true, false, -1);
        p.load_trees.insert(std::make_pair(TQSTRING::fString("Buffer_Grammar"), p.main_tree));
        ASSERT_EQ(p.main_tree->LoadFromBuffer(main.c_str(), static_cast<unsigned>(main.size()), "Buffer_Grammar",
                                              true),
                  0);
        // Loading the main grammar queues the documents it refers to. The helper serves a single
        // one, so `main` must name exactly one other document.
        ASSERT_EQ(p.pending_trees.size(), 1u);
        // The entry is copied out before the clear, which would otherwise destroy the pair that
        // `doc` stands for.
        auto doc = *p.pending_trees.begin();
        p.pending_trees.clear();
        // TreeToMap compiles the documents in load_trees, so the second document has to be there
        // before the call.
        p.load_trees.insert(doc);
        ASSERT_EQ(doc.second->LoadFromBuffer(other.c_str(), static_cast<unsigned>(other.size()), doc.first.c_str(),
                                             true),
                  0);
        ASSERT_EQ(p.TreeToMap(), 0);
        p.SetRootInternal(false, TQSTRING::fString("a"), p.main_tree);
    }
    Recorder r;
};

TEST_F(CrossDocument, PathNamesRulesOfOtherDocumentsWithTheirURI) {
    Compile(Abnf("$a = $<other.gram#r> x;"), Abnf("public $r = $r y | z;"));
    EXPECT_EQ(r.parser.Verify(true), 1);
    EXPECT_EQ(RecursionPaths(r), (std::vector<std::string>{
                                     "<s>\n->$a\n->$file:///grammars/other.gram.r\n->$file:///grammars/other.gram.r\n\n"}));

    // A copy has no documents, so no URIs: the rules are shown bare.
    clsGrammarParser copy(r.parser);
    // The copy still reports through the callback of `r`, so its messages are read from the same
    // list, which is emptied first.
    r.delivered.clear();
    EXPECT_EQ(copy.Verify(true), 1);
    EXPECT_EQ(RecursionPaths(r), (std::vector<std::string>{"<s>\n->$a\n->$r\n->$r\n\n"}));
}

TEST_F(CrossDocument, Missing309OfAnotherDocumentNamesItsURI) {
    Compile(Abnf("$a = $<other.gram#r> x;"), Abnf("public $r = z;"));
    // The last argument is the scope. The rule is stored under scope 1, so a key with scope 0
    // would erase nothing and no 309 would follow.
    r.parser.rule_map.erase(CreateNamedRuleSymbol("r", "r", 1));
    EXPECT_EQ(r.parser.Verify(false), 1);
    ASSERT_EQ(r.Codes(), "309/1");
    // This message writes the URI in angle brackets before the name, unlike the recursion path,
    // which joins the two with a dot.
    EXPECT_NE(r.delivered[0].text.find("\n$<file:///grammars/other.gram> r\n"), std::string::npos)
        << r.delivered[0].text;

    clsGrammarParser copy(r.parser);
    r.delivered.clear();
    EXPECT_EQ(copy.Verify(false), 1);
    ASSERT_EQ(r.Codes(), "309/1");
    EXPECT_NE(r.delivered[0].text.find("\n$r\n"), std::string::npos) << r.delivered[0].text;
}

}  // namespace
