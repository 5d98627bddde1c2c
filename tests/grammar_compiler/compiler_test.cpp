// Grammar compiler: ABNF texts loaded through the buffer road, compared as rule
// map dumps, with the messages they raise and the load result.
#include <gtest/gtest.h>

#include <string>

#include "CompilerTestUtil.h"
#include "grammar_sources/AbnfSyntaxTree.h"

using compiler_test::Abnf;
using compiler_test::Dump;
using compiler_test::Recorder;

namespace {

// One grammar and what its load must give. `result` is 0, 1 for errors or 2 for warnings; `codes`
// lists "code/flags" pairs parted by blanks in order of delivery; `dump` is the rule map in map
// order, with weights printed to six digits. `text` is a std::string because the cases build it at
// run time.
struct CompileCase {
    const char* name;
    std::string text;
    int result;
    const char* codes;
    const char* dump;
};

// Makes GoogleTest print the case name when a case fails, not the bytes of the struct.
void PrintTo(const CompileCase& c, std::ostream* os) { *os << c.name; }

class CompileTable : public ::testing::TestWithParam<CompileCase> {};

TEST_P(CompileTable, RuleMapAndMessages) {
    const CompileCase& c = GetParam();
    Recorder r;
    // EXPECT is used throughout, so that one run shows the result, the messages and the dump of a
    // failing case together.
    EXPECT_EQ(r.Load(c.text), c.result);
    EXPECT_EQ(r.Codes(), c.codes);
    EXPECT_EQ(Dump(r.parser), c.dump);
}

// Weights are divided by their sum: 1, 2 and 1 give 0.25, 0.5 and 0.25. Optional copies form a
// chain built from its far end, so "x<1-3>" is one "x" followed by #2, where #2 may add an "x" and
// go on to #1, which may add the last. A repeat probability of 0.25 gives 0.25 to going on and
// 0.75 to $NULL. Weights that add up to zero, or whose 400 digits are beyond the range of a
// double, raise 201 and are shared out equally.
const CompileCase kCompileCases[] = {
    {"WeightsNormalised", Abnf("$a = /1/ x | /2/ y | /1/ z;", "a"), 0, "",
     "<s> = $a [1]\n"
     "$a = \"x\" [0.25]\n"
     "$a = \"y\" [0.5]\n"
     "$a = \"z\" [0.25]\n"},
    {"GroupIsUnnamedRule", Abnf("$a = (b c) d;", "a"), 0, "",
     "<s> = $a [1]\n"
     "$a = #1 \"d\" [1]\n"
     "#1 = \"b\" \"c\" [1]\n"},
    {"NestedGroupsNumberedOutsideIn", Abnf("$a = (x (y | z)) w;", "a"), 0, "",
     "<s> = $a [1]\n"
     "$a = #1 \"w\" [1]\n"
     "#1 = \"x\" #2 [1]\n"
     "#2 = \"y\" [0.5]\n"
     "#2 = \"z\" [0.5]\n"},
    {"FixedRepeat", Abnf("$a = x<2>;", "a"), 0, "", "<s> = $a [1]\n$a = \"x\" \"x\" [1]\n"},
    {"OptionalRepeat", Abnf("$a = x<0-1>;", "a"), 0, "",
     "<s> = $a [1]\n"
     "$a = #1 [1]\n"
     "#1 = $NULL [0.5]\n"
     "#1 = \"x\" [0.5]\n"},
    {"SquareBrackets", Abnf("$a = [x];", "a"), 0, "",
     "<s> = $a [1]\n"
     "$a = #2 [1]\n"
     "#1 = \"x\" [1]\n"
     "#2 = $NULL [0.5]\n"
     "#2 = #1 [0.5]\n"},
    {"BoundedRepeatChain", Abnf("$a = x<1-3>;", "a"), 0, "",
     "<s> = $a [1]\n"
     "$a = \"x\" #2 [1]\n"
     "#1 = $NULL [0.5]\n"
     "#1 = \"x\" [0.5]\n"
     "#2 = $NULL [0.5]\n"
     "#2 = \"x\" #1 [0.5]\n"},
    {"UnboundedRepeat", Abnf("$a = x<2->;", "a"), 0, "",
     "<s> = $a [1]\n"
     "$a = \"x\" \"x\" #1 [1]\n"
     "#1 = $NULL [0.5]\n"
     "#1 = \"x\" #1 [0.5]\n"},
    {"RepeatProbabilityOneGivesNullWeightZero", Abnf("$a = x<0- /1.0/>;", "a"), 0, "",
     "<s> = $a [1]\n"
     "$a = #1 [1]\n"
     "#1 = $NULL [0]\n"
     "#1 = \"x\" #1 [1]\n"},
    {"RepeatProbabilityGiven", Abnf("$a = x<0-2 /0.25/>;", "a"), 0, "",
     "<s> = $a [1]\n"
     "$a = #2 [1]\n"
     "#1 = $NULL [0.75]\n"
     "#1 = \"x\" [0.25]\n"
     "#2 = $NULL [0.75]\n"
     "#2 = \"x\" #1 [0.25]\n"},
    {"RepeatedGroupNumberedBeforeItsChain", Abnf("$a = (x)<0-2>;", "a"), 0, "",
     "<s> = $a [1]\n"
     "$a = #3 [1]\n"
     "#1 = \"x\" [1]\n"
     "#2 = $NULL [0.5]\n"
     "#2 = #1 [0.5]\n"
     "#3 = $NULL [0.5]\n"
     "#3 = #1 #2 [0.5]\n"},
    {"ValueAttachmentBecomesTagAfterEachCopy", Abnf("$a = x:\"v\"<2>;", "a"), 0, "",
     "<s> = $a [1]\n"
     "$a = \"x\" {!{$=\"v\"}!} \"x\" {!{$=\"v\"}!} [1]\n"},
    {"ValueAttachmentInRepeatChain", Abnf("$a = x:\"v\"<0-1>;", "a"), 0, "",
     "<s> = $a [1]\n"
     "$a = #1 [1]\n"
     "#1 = $NULL [0.5]\n"
     "#1 = \"x\" {!{$=\"v\"}!} [0.5]\n"},
    {"TagsAndSpecialRules", Abnf("$a = x {t} | $NULL | $VOID y;", "a"), 0, "",
     "<s> = $a [1]\n"
     "$a = \"x\" {!{t}!} [0.333333]\n"
     "$a = $NULL [0.333333]\n"
     "$a = $VOID \"y\" [0.333333]\n"},
    {"LocalReference", Abnf("$a = $b x;\n$b = y;", "a"), 0, "",
     "<s> = $a [1]\n"
     "$a = $b \"x\" [1]\n"
     "$b = \"y\" [1]\n"},
    {"UndefinedLocalReference309", Abnf("$a = $b;", "a"), 1, "309/1", "<s> = $a [1]\n$a = $NULL [1]\n"},
    {"UndefinedReferenceInGroupSuppressesRepeat", Abnf("$a = ($b)<2>;", "a"), 1, "309/1",
     "<s> = $a [1]\n"
     "$a = #1 [1]\n"
     "#1 = $NULL [1]\n"},
    {"FillerIsWildcard", Abnf("$a = $FILLER x;\n$FILLER = y;", "a"), 0, "",
     "<s> = $a [1]\n"
     "$FILLER = \"y\" [1]\n"
     "$a = %%% \"x\" [1]\n"},
    {"ZeroWeightsWeightedEqually", Abnf("$a = /0/ x | /0/ y;", "a"), 2, "201/2",
     "<s> = $a [1]\n"
     "$a = \"x\" [0.5]\n"
     "$a = \"y\" [0.5]\n"},
    {"OverflowingWeightsWeightedEqually",
     Abnf("$a = /" + std::string(400, '9') + "/ x | /" + std::string(400, '9') + "/ y;", "a"), 2, "201/2",
     "<s> = $a [1]\n"
     "$a = \"x\" [0.5]\n"
     "$a = \"y\" [0.5]\n"},
    {"ZeroWeightsInGroup", Abnf("$a = (/0/ x | /0/ y | /0/ z);", "a"), 2, "201/2",
     "<s> = $a [1]\n"
     "$a = #1 [1]\n"
     "#1 = \"x\" [0.333333]\n"
     "#1 = \"y\" [0.333333]\n"
     "#1 = \"z\" [0.333333]\n"},
    {"DefaultRootOverAllRulesOfMainGrammar", Abnf("$a = x | y;\n$b = z;"), 0, "",
     "<s> = $a [0.333333]\n"
     "<s> = $a [0.333333]\n"
     "<s> = $b [0.333333]\n"
     "$a = \"x\" [0.5]\n"
     "$a = \"y\" [0.5]\n"
     "$b = \"z\" [1]\n"},
    {"SyntaxErrorIsNotCompiled", Abnf("$a = (x;", "a"), 1, "102/1 205/1", ""},
};

// The name generator turns `name` into part of the test name, which must be unique and hold
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Grammars, CompileTable, ::testing::ValuesIn(kCompileCases),
                         [](const ::testing::TestParamInfo<CompileCase>& info) { return info.param.name; });

TEST(Compiler, ZeroWeightMessageNamesTheRule) {
    Recorder r;
    EXPECT_EQ(r.Load(Abnf("$city = /0/ x | /0/ y;", "city")), 2);
    ASSERT_EQ(r.delivered.size(), 1u);
    // The rule is named in quotes and with its "$", as it would be written in the grammar.
    EXPECT_NE(r.delivered[0].text.find("\"$city\""), std::string::npos) << r.delivered[0].text;
}

TEST(Compiler, RuleTextsAndReferencedRules) {
    Recorder r;
    ASSERT_EQ(r.Load(Abnf("$a = $b x | (y);\n$b = y;", "a")), 0);
    const auto& texts = r.parser.rule_texts;
    // Texts are kept for the two named rules alone: the group "(y)" gets a rule in the map but no
    // text of its own.
    ASSERT_EQ(texts.size(), 2u);
    // The stored text is the right-hand side as written, without the rule name and the closing
    // semicolon.
    EXPECT_STREQ(texts.at(CreateNamedRuleSymbol("a", "a", 0)).c_str(), "$b x | (y)");
    EXPECT_STREQ(texts.at(CreateNamedRuleSymbol("b", "b", 0)).c_str(), "y");
    // The start rule also points at $a, yet that is not recorded as a reference; $b is the one
    // entry.
    ASSERT_EQ(r.parser.referenced_rules.size(), 1u);
    EXPECT_EQ(*r.parser.referenced_rules.begin(), CreateNamedRuleSymbol("b", "b", 0));
}

TEST(Compiler, UnnamedNumbersRestartAfterReset) {
    Recorder r;
    ASSERT_EQ(r.Load(Abnf("$a = (x) (y);", "a")), 0);
    EXPECT_EQ(r.parser.unnamed_rule_counter, 2u);
    // A second Load on the same parser starts afresh: its group is #1 again, although the first
    // load had reached 2, and the earlier rules are gone.
    ASSERT_EQ(r.Load(Abnf("$a = (z);", "a")), 0);
    EXPECT_EQ(Dump(r.parser), "<s> = $a [1]\n$a = #1 [1]\n#1 = \"z\" [1]\n");
}

TEST(Compiler, OneRuleWithManyAlternatives) {
    std::string body = "$a = w0";
    for (int i = 1; i < 20000; ++i) body += " | w" + std::to_string(i);
    body += ";";
    Recorder r;
    ASSERT_EQ(r.Load(Abnf(body, "a")), 0);
    // The sum is the two garbage seed rules, the one start rule and the 20000 alternatives, each
    // of which is an entry of its own in the map.
    EXPECT_EQ(r.parser.rule_map.size(), 2u + 1u + 20000u);
    auto range = r.parser.rule_map.equal_range(CreateNamedRuleSymbol("a", "a", 0));
    // Equal shares of 20000 alternatives are 1/20000 = 0.00005.
    EXPECT_DOUBLE_EQ(range.first->weight, 5e-5);
    // Alternatives of one rule keep the order of the text, so the first entry is "w0".
    EXPECT_EQ(range.first->rhs.front().Label(), "w0");
}

TEST(Compiler, LongRepeatChain) {
    Recorder r;
    ASSERT_EQ(r.Load(Abnf("$a = x<0-50000>;", "a")), 0);
    EXPECT_EQ(r.parser.unnamed_rule_counter, 50000u);
    // The sum is two garbage seed rules, one start rule, one rule for $a, and for each of the
    // 50000 links a $NULL alternative and one with "x": 100004 in total.
    EXPECT_EQ(r.parser.rule_map.size(), 2u + 1u + 1u + 2u * 50000u);
}

TEST(Compiler, DeepNestingIsRefusedByTheParserNotTheStack) {
    const int depth = 100000;
    std::string body = "$a = " + std::string(depth, '(') + "x" + std::string(depth, ')') + ";";
    Recorder r;
    // A nesting this deep must come back as an ordinary error, with nothing compiled, and not end
    // the process by using up the stack.
    EXPECT_EQ(r.Load(Abnf(body, "a")), 1);
    EXPECT_TRUE(r.parser.rule_map.HasNoUserRules());
}

// Edit texts compile into scope 0 and replace earlier definitions; these drive
// the compiler the way the rule edits do.
class EditCompile : public ::testing::Test {
protected:
    // Compiles one rule text into the loaded grammar and returns the combined result bits. The
    // semicolon is added here, so callers leave it out. With `name` and `alias` the rule called
    // `name` is stored as `alias`; without them it keeps its own name.
    int Edit(const std::string& text, const char* name = nullptr, const char* alias = nullptr) {
        clsGramParseTree* doc = r.parser.CreateParseTree(false, true, -1);
        int bits = doc->LoadEditText((text + ";").c_str());
        // A text with errors is not compiled, so the rule map stays as it was. Warnings do not
        // stop the edit.
        if ((bits & GP_FLAG_ERROR) == 0) bits |= r.parser.TreeToMapAddRule(doc, name, alias);
        // The helper frees the document it created. The tests read the rule map and the rule texts
        // after this point, so neither may depend on it.
        delete doc;
        return bits;
    }
    std::string Text(const char* rule) {
        auto found = r.parser.rule_texts.find(CreateNamedRuleSymbol(rule, rule, 0));
        return found == r.parser.rule_texts.end() ? "<none>" : found->second.c_str();
    }
    Recorder r;
};

TEST_F(EditCompile, RedefinitionReplacesRulesAuxiliaryRulesAndText) {
    ASSERT_EQ(r.Load(Abnf("$a = (x | y) z;\n$b = $a;", "b")), 0);
    // The load used #1 for "(x | y)". The edit removes it together with the old $a and numbers on:
    // #2 for the bracketed content and #3 for the choice between it and $NULL. The reference from
    // $b stays valid because it goes by name.
    EXPECT_EQ(Edit("$a = [w]"), 0);
    EXPECT_EQ(Dump(r.parser),
              "<s> = $b [1]\n"
              "$a = #3 [1]\n"
              "$b = $a [1]\n"
              "#2 = \"w\" [1]\n"
              "#3 = $NULL [0.5]\n"
              "#3 = #2 [0.5]\n");
    EXPECT_EQ(Text("a"), "[w]");
}

TEST_F(EditCompile, ReferencesInEditsAreNotCheckedHere) {
    ASSERT_EQ(r.Load(Abnf("$a = x;", "a")), 0);
    // The same text in a load would raise 309 and turn into $NULL. As an edit it returns 0 and
    // keeps the reference to $c, which is recorded so that a later check can find it.
    EXPECT_EQ(Edit("$b = $c"), 0);
    EXPECT_EQ(r.Codes(), "");
    EXPECT_EQ(r.parser.referenced_rules.count(CreateNamedRuleSymbol("c", "c", 0)), 1u);
}

TEST_F(EditCompile, RenameStoresUnderAliasAndRemovesTheOriginal) {
    ASSERT_EQ(r.Load(Abnf("$a = x;\n$c = y;", "c")), 0);
    // The text still defines $a; the alias decides that it is stored as $b. Both the rules and the
    // text of $a are gone afterwards.
    EXPECT_EQ(Edit("$a = z", "a", "b"), 0);
    EXPECT_EQ(Dump(r.parser),
              "<s> = $c [1]\n"
              "$b = \"z\" [1]\n"
              "$c = \"y\" [1]\n");
    EXPECT_EQ(Text("a"), "<none>");
    EXPECT_EQ(Text("b"), "z");
}

TEST_F(EditCompile, RenameOntoExistingRuleKeepsTextInStep) {
    ASSERT_EQ(r.Load(Abnf("$b = x | y;\n$c = $b;", "c")), 0);
    // The target $b already exists, so the new alternative joins the two that are there. Weights
    // stay as compiled, 0.5, 0.5 and 1, and the text gains " | z" to match.
    EXPECT_EQ(Edit("$a = z", "a", "b"), 0);
    EXPECT_EQ(Dump(r.parser),
              "<s> = $c [1]\n"
              "$b = \"x\" [0.5]\n"
              "$b = \"y\" [0.5]\n"
              "$b = \"z\" [1]\n"
              "$c = $b [1]\n");
    EXPECT_EQ(Text("b"), "x | y | z");
}

TEST_F(EditCompile, RemovingALongRepeatChain) {
    ASSERT_EQ(r.Load(Abnf("$a = x<0-50000>;", "a")), 0);
    // Removing $a has to follow its 50000 linked unnamed rules to the end. The dump shows that
    // none is left behind, and the depth of the chain must not use up the stack.
    EXPECT_EQ(Edit("$a = y"), 0);
    EXPECT_EQ(Dump(r.parser), "<s> = $a [1]\n$a = \"y\" [1]\n");
}

TEST_F(EditCompile, UnnamedNumbersContinueAcrossEdits) {
    ASSERT_EQ(r.Load(Abnf("$a = (x);", "a")), 0);
    EXPECT_EQ(Edit("$b = (y)"), 0);
    auto range = r.parser.rule_map.equal_range(CreateNamedRuleSymbol("b", "b", 0));
    ASSERT_NE(range.first, range.second);
    // The load took number 1 for "(x)". An edit goes on from there, because starting at 1 again
    // would mix its group with the one that $a still uses.
    EXPECT_EQ(range.first->rhs.front(), CreateUnnamedRuleSymbol(2, 0));
}

// Documents of one load wired by hand (as LoadExtRef would after fetching
// them), so that references between documents compile without any fetching.
class ExternalCompile : public ::testing::Test {
protected:
    ExternalCompile() : r("file:///grammars/") {}
    void SetUp() override { r.parser.keep_log = true; }

    // Loads `main` and serves every document it asks for from `others`, keyed
    // by resolved URI; then compiles them all.
    int Compile(const std::string& main, const std::map<std::string, std::string>& others) {
        clsGrammarParser& p = r.parser;
        p.Reset();
        // Set once more after Reset, so that the value holds for this load whatever the reset does
        // to it.
        p.keep_log = true;
        p.main_tree = p.CreateParseTree(true, false, -1);
        p.load_trees.insert(std::make_pair(TQSTRING::fString("Buffer_Grammar"), p.main_tree));
        int bits = p.main_tree->LoadFromBuffer(main.c_str(), static_cast<unsigned>(main.size()), "Buffer_Grammar",
                                               true);
        while (!p.pending_trees.empty()) {
            clsGrammarParser::TreeMap batch;
            // The swap empties pending_trees before the documents load. Those that they ask for in
            // turn collect in the emptied map and form the next round, while the loop below runs
            // over a map that does not change.
            batch.swap(p.pending_trees);
            for (auto& e : batch) {
                p.load_trees.insert(e);
                auto text = others.find(e.first.c_str());
                if (text == others.end()) {
                    // ADD_FAILURE marks the test as failed but does not leave the function, which
                    // an ASSERT macro could not do here because of the int result.
                    ADD_FAILURE() << "unexpected document " << e.first.c_str();
                    continue;
                }
                bits |= e.second->LoadFromBuffer(text->second.c_str(), static_cast<unsigned>(text->second.size()),
                                                 e.first.c_str(), true);
            }
        }
        // The compile runs even after a failed load, because some tests look at what becomes of
        // references to a broken document.
        bits |= p.TreeToMap();
        return bits;
    }
    // Prints the rules of one name in one scope, one line each. The printed form shows the bare
    // name, so the scope can be checked only through the lookup key; an unknown rule gives an
    // empty string.
    static std::string Scoped(clsGrammarParser& p, const char* name, int scope) {
        auto range = p.rule_map.equal_range(CreateNamedRuleSymbol(name, name, scope));
        std::ostringstream out;
        for (auto it = range.first; it != range.second; ++it) out << *it << "\n";
        return out.str();
    }
    Recorder r;
};

TEST_F(ExternalCompile, RulesOfOtherDocumentsCarryTheirScope) {
    // A reference with "#pub" names a public rule. The one without a fragment means the root of
    // the other document, $top, which need not be public.
    const int bits = Compile(Abnf("$a = $<other.gram#pub> $<other.gram>;"),
                             {{"file:///grammars/other.gram", Abnf("public $pub = p;\n$top = t;", "top")}});
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(r.Codes(), "");
    EXPECT_EQ(Scoped(r.parser, "a", 0), "$a = $pub $top [1]\n");
    EXPECT_EQ(Scoped(r.parser, "pub", 1), "$pub = \"p\" [1]\n");
    EXPECT_EQ(Scoped(r.parser, "top", 1), "$top = \"t\" [1]\n");
    EXPECT_EQ(r.parser.referenced_rules.count(CreateNamedRuleSymbol("pub", "pub", 1)), 1u);
    EXPECT_EQ(r.parser.referenced_rules.count(CreateNamedRuleSymbol("top", "top", 1)), 1u);
    // Compiling moves the documents from load_trees to tree_map, which then holds the main grammar
    // and the other one.
    EXPECT_TRUE(r.parser.load_trees.empty());
    EXPECT_EQ(r.parser.tree_map.size(), 2u);
}

// A reference, the document it points into, and the expected error as code and token: "306'$nope'"
// is code 306 with the token $nope, and "305''" has an empty token.
struct ExternalCase {
    const char* name;
    const char* reference;
    const char* other;
    const char* message;  // code and token
};

void PrintTo(const ExternalCase& c, std::ostream* os) { *os << c.name; }

// Takes the helpers from ExternalCompile, which is a plain fixture, and adds the parameter through
// WithParamInterface.
class ExternalErrors : public ExternalCompile, public ::testing::WithParamInterface<ExternalCase> {};

TEST_P(ExternalErrors, FailedReferenceGivesNullAndItsMessage) {
    const ExternalCase& c = GetParam();
    const int bits = Compile(Abnf(std::string("$a = ") + c.reference + " x;"),
                             {{"file:///grammars/other.gram", Abnf(c.other)}});
    // The mask picks the error bit alone, so a warning raised in the same run would not disturb
    // the check.
    EXPECT_EQ(bits & GP_FLAG_ERROR, GP_FLAG_ERROR);
    // The failed reference becomes $NULL in its place, and the word after it is still compiled.
    EXPECT_EQ(Scoped(r.parser, "a", 0), "$a = $NULL \"x\" [1]\n");
    const auto& errors = r.parser.main_tree->errors;
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(std::to_string(errors[0].code) + "'" + errors[0].token.c_str() + "'", c.message);
    // The error belongs to the document that makes the reference, not to the one it points into.
    EXPECT_STREQ(errors[0].uri.c_str(), "Buffer_Grammar");
    // A failed reference is still recorded, as the $NULL it became.
    EXPECT_EQ(r.parser.referenced_rules.count(CreateNullSymbol()), 1u);
}

// The three cases differ in what is wrong with the target: no root is declared, no rule has the
// name, or the rule exists but is not public.
const ExternalCase kExternalCases[] = {
    {"RootNotDeclared305", "$<other.gram>", "$r = y;", "305''"},
    {"UndefinedRule306", "$<other.gram#nope>", "public $r = y;", "306'$nope'"},
    {"PrivateRule307", "$<other.gram#r>", "$r = y;", "307'$r'"},
};

INSTANTIATE_TEST_SUITE_P(References, ExternalErrors, ::testing::ValuesIn(kExternalCases),
                         [](const ::testing::TestParamInfo<ExternalCase>& info) { return info.param.name; });

TEST_F(ExternalCompile, ReferenceToAFailedDocumentIsSilentNull) {
    // The unclosed group makes the other document fail on its own, and that failure supplies the
    // error bit. The reference adds no second error to the main grammar.
    const int bits = Compile(Abnf("$a = $<other.gram#r>;"), {{"file:///grammars/other.gram", Abnf("$r = (y;")}});
    EXPECT_EQ(bits & GP_FLAG_ERROR, GP_FLAG_ERROR);
    EXPECT_EQ(Scoped(r.parser, "a", 0), "$a = $NULL [1]\n");
    EXPECT_TRUE(r.parser.main_tree->errors.empty());
}

TEST_F(ExternalCompile, UnnamedNumbersRunAcrossDocuments) {
    ASSERT_EQ(Compile(Abnf("$a = (x) $<other.gram#r>;"),
                      {{"file:///grammars/other.gram", Abnf("public $r = (y) (z);")}}),
              0);
    // Documents compile in key order: "Buffer_Grammar" before the file URI.
    EXPECT_EQ(Scoped(r.parser, "a", 0), "$a = #1 $r [1]\n");
    // One counter serves the whole load: the main grammar takes #1, and the two groups of the
    // other document go on with #2 and #3.
    EXPECT_EQ(Scoped(r.parser, "r", 1), "$r = #2 #3 [1]\n");
}

}  // namespace
