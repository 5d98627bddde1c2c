// Every W3C SRGS test grammar loads through the grammar source object with the
// verdict this system's own rules give; the grammars W3C rejects but this
// system accepts are listed with the rule that accepts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "GrammarTestUtil.h"
#include "common/W3cGrammarFixture.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "grammar_sources/GrammarParser.h"

namespace {

namespace fs = std::filesystem;

// Loads each grammar of the W3C set and compares the result with a table of exceptions; a file
// without a row must give 0. Results are bit flags: 1 or 4 means refused, 2 alone means loaded
// with warnings. What loads is compiled, and a single-document grammar is also written as ABNF and
// read back. The results are kept by file name, and after the loop they are checked against the
// list of W3C-invalid grammars and the accepted deviations. Table names must therefore equal the
// file's path relative to the fixture folder.
struct Verdict {
    const char* file;
    int result;
    const char* reason;
};

// Load results other than 0, with the rule of this system that gives them.
const Verdict kNotPlainSuccess[] = {
    {"byte-order-mark-unicode.gram", 1, "UTF-16 text: a fetched grammar must be ASCII, UTF-8 or ISO-8859 (411)"},
    {"korean-yesno-utf16-be.gram", 1, "UTF-16 text (411)"},
    {"korean-yesno-utf16-be.grxml", 1, "UTF-16 text (411)"},
    {"korean-yesno-utf16-le.gram", 1, "UTF-16 text (411)"},
    {"korean-yesno-utf16-le.grxml", 1, "UTF-16 text (411)"},
    {"conformance-3.gram", 4, "refers to token-basic.gram, which the test set does not hold (405)"},
    {"conformance-3.grxml", 4, "refers to token-basic.grxml, which the test set does not hold (405)"},
    {"conformance-4.gram", 4, "refers to token-basic.gram, which the test set does not hold (405)"},
    {"conformance-4.grxml", 4, "refers to token-basic.grxml, which the test set does not hold (405)"},
    {"metabase-declaration.gram", 4, "a base given by a meta declaration is only a meta pair here, so test.gram is "
                                     "looked for beside the grammar (405)"},
    {"metabase-declaration.grxml", 4, "as metabase-declaration.gram (405)"},
    {"conformance-5.gram", 1, "$<builtin:doesnotexist> is no built-in grammar (315)"},
    {"conformance-5.grxml", 2, "the converter drops the foreign grex elements and reports them (410 as warning)"},
    {"dtmf-star-no-quotes.gram", 1, "an unquoted * is an illegal token (109)"},
    {"duplicated-rulenames.gram", 2, "the second definition of $fruit is skipped (207)"},
    {"duplicated-rulenames.grxml", 2, "the second definition of $fruit is skipped (207)"},
    {"language-missing.gram", 2, "no language for voice mode: the system setting is used (214)"},
    {"language-missing.grxml", 2, "no language for voice mode: the system setting is used (214)"},
    {"multiple-header.gram", 2, "the second root declaration is skipped (212)"},
    {"no-abnf-sih-header.gram", 1, "no #ABNF header: unsupported format (408)"},
    {"no-abnf-sih-version.gram", 1, "#ABNF without a version is no header (109)"},
    {"no-version.gram", 1, "#ABNF without a version is no header (109)"},
    {"no-version.grxml", 1, "the converter refuses a grammar without version (410)"},
    {"wrong-abnf-sih-version.gram", 1, "#ABNF 2002 is no header (109)"},
    {"repeat-optional-void.grxml", 2, "a repeated $VOID becomes one (202)"},
    {"rule-no-empty.gram", 1, "an empty rule body is no rule definition (205)"},
    {"rule-no-empty.grxml", 1, "the converter refuses an empty rule (410)"},
    {"ruleref-nonexistent-local.gram", 1, "$fruit is referenced but not defined (309)"},
    {"ruleref-nonexistent-local.grxml", 1, "$fruit is referenced but not defined (309)"},
    {"tag-repetition.gram", 2, "a repeated tag is repeated at its minimum only (204)"},
    {"tag-repetition.grxml", 2, "a repeated tag is repeated at its minimum only (204)"},
    {"wrong-tag-delimit-1.gram", 1, "a } inside a {...} tag ends it early: illegal tokens (109)"},
    {"wrong-tag-delimit-2.gram", 1, "a }!} inside a {!{...}!} tag ends it early: illegal tokens (109)"},
};

// The grammars W3C holds invalid as a whole (every case REJECT because of the
// grammar, not of the input).
const char* const kW3cInvalid[] = {
    "conformance-5.gram",           "dtmf-star-no-quotes.gram",        "duplicated-rulenames.gram",
    "duplicated-rulenames.grxml",   "language-missing.gram",           "language-missing.grxml",
    "multiple-header.gram",         "no-abnf-sih-header.gram",         "no-abnf-sih-version.gram",
    "no-version.gram",              "no-version.grxml",                "rule-no-empty.gram",
    "rule-no-empty.grxml",          "ruleref-mismatch-mediatype.gram", "ruleref-mismatch-mediatype.grxml",
    "ruleref-mismatch-modes.gram",  "ruleref-mismatch-modes.grxml",    "ruleref-nonexistent-local.gram",
    "ruleref-nonexistent-local.grxml", "wrong-abnf-sih-version.gram",  "wrong-tag-delimit-1.gram",
    "wrong-tag-delimit-2.gram",
};

// Expected deviations: W3C-invalid grammars that this system loads, and why.
const Verdict kAcceptedInvalid[] = {
    {"duplicated-rulenames.gram", 2, "a redefined rule is a warning (207); the first definition stays"},
    {"duplicated-rulenames.grxml", 2, "a redefined rule is a warning (207); the first definition stays"},
    {"language-missing.gram", 2, "a missing language is a warning (214); the system setting is used"},
    {"language-missing.grxml", 2, "a missing language is a warning (214); the system setting is used"},
    {"multiple-header.gram", 2, "a second root declaration is a warning (212); the first one stays"},
    {"ruleref-mismatch-mediatype.gram", 0, "the media type after ~ of a rule reference is not checked"},
    {"ruleref-mismatch-mediatype.grxml", 0, "the media type of a rule reference is not checked"},
    {"ruleref-mismatch-modes.gram", 0, "the mode of a referenced grammar is not compared (310 is never raised)"},
    {"ruleref-mismatch-modes.grxml", 0, "the mode of a referenced grammar is not compared (310 is never raised)"},
};

// Searches the half-open range from `begin` to `end` and returns a pointer to the first row for
// the file, or null when it has none. `file` is a std::string, so the comparison is by content,
// not by address.
const Verdict* Find(const Verdict* begin, const Verdict* end, const std::string& file) {
    const Verdict* v = std::find_if(begin, end, [&](const Verdict& x) { return file == x.file; });
    return v == end ? nullptr : v;
}

using W3cGrammars = tq_test::W3cGrammarFixture;

TEST_F(W3cGrammars, EveryGrammarLoadsWithThisSystemsVerdict) {
    const std::vector<fs::path> files = GrammarFiles();
    // Guards against a missing or partly copied test set, with which the loop would check little
    // or nothing and still pass.
    ASSERT_GT(files.size(), 150u);

    const Verdict* const table_end = std::end(kNotPlainSuccess);
    std::map<std::string, int> results;
    for (const fs::path& path : files) {
        // This relative name is the key for both the verdict table and `results`, so a grammar in
        // a subfolder would need its folder in the row.
        const std::string name = fs::relative(path, dir_).string();
        SCOPED_TRACE(name);
        ABNF_Grammar g;
        grammar_test::Messages messages;
        // Attached before the load, so that the messages of the load can be shown when the verdict
        // differs.
        messages.Attach(g);
        const int result = g.LoadGrammarFromFile(path.string().c_str());
        // Kept before any check or `continue`, since the closing checks also need the results of
        // refused grammars.
        results[name] = result;
        const Verdict* expected = Find(std::begin(kNotPlainSuccess), table_end, name);
        EXPECT_EQ(expected ? expected->result : 0, result)
            << (expected ? expected->reason : "expected to load") << "\n" << messages.Joined();
        // 5 masks the bits 1 and 4. A result of 2 gives 2 & 5 = 0 and goes on to the compile,
        // while 1, 3 and 4 stop here.
        if (result & 5) continue;

        // What loads, compiles; a grammar of one document also survives being
        // written as ABNF text and read back.
        PCFG_ProductionMap map(g);
        EXPECT_EQ(g.NumberOfRules(), map.rule_count);
        // A grammar that refers to other documents has more than one tree and ends its checks with
        // the compile.
        if (g.parser->GetTreeMap().size() != 1) continue;
        TQSTRING::fString text;
        g.GetGrammarTextABNF(text);
        ABNF_Grammar again;
        grammar_test::Messages reload;
        reload.Attach(again);
        // Only the refusal bits count here: reloading the written text may still give warnings.
        EXPECT_EQ(0, again.LoadGrammarFromBuffer(text.c_str()) & 5) << reload.Joined() << text.c_str();
        // Loading again is not enough, as the text could have lost or changed rules; the canonical
        // forms of both rule sets must be equal.
        EXPECT_EQ(grammar_test::CanonicalRules(g), grammar_test::CanonicalRules(again)) << text.c_str();
    }

    // The table names only grammars of the set.
    for (const Verdict& v : kNotPlainSuccess) EXPECT_EQ(1u, results.count(v.file)) << v.file;

    // W3C-invalid grammars: either refused here too, or an expected deviation.
    std::cout << "W3C-invalid grammars that this system loads:\n";
    std::set<std::string> accepted;
    for (const char* file : kW3cInvalid) {
        SCOPED_TRACE(file);
        // Must come before the lookup below: operator[] on a map inserts 0 for an absent name, and
        // a misspelt file would then look like a grammar that loaded.
        ASSERT_EQ(1u, results.count(file));
        const int result = results[file];
        const Verdict* deviation = Find(std::begin(kAcceptedInvalid), std::end(kAcceptedInvalid), file);
        // A refused grammar agrees with W3C, so a row in the deviation table is out of date and
        // fails the test.
        if (result & 5) {
            EXPECT_EQ(nullptr, deviation) << "refused now: no longer a deviation";
            continue;
        }
        accepted.insert(file);
        // Fatal because the next lines read through the pointer. A newly accepted invalid grammar
        // needs a row with its result and reason.
        ASSERT_NE(nullptr, deviation) << "loads with " << result << " but is not listed as a deviation";
        EXPECT_EQ(deviation->result, result);
        std::cout << "  " << file << " (" << result << "): " << deviation->reason << "\n";
    }
    // Every accepted file was found in the deviation table, so equal counts mean that no row is
    // left over. A row whose file is absent from the invalid list, and so never visited above,
    // shows up here as a difference.
    EXPECT_EQ(sizeof kAcceptedInvalid / sizeof kAcceptedInvalid[0], accepted.size());
}

}  // namespace
