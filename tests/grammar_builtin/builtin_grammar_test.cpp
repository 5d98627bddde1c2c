// Built-in grammars through the calls their users make: a parse object loading
// "builtin:" URIs, the generators, the key table and the process-wide registry.
// The file-backed grammars come from a language pack; the cases give the loader a
// temporary directory of small files of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "grammar_sources/GramBuiltin.h"
#include "grammar_sources/GramParseTree.h"
#include "grammar_sources/GrammarParser.h"
#include "uritools.h"

namespace {

// One callback call, copied. The cases below see flags 1 with errors and 2 with the warning about
// unusable parameters.
struct Delivered {
    int flags;
    std::string text;
};

// Keeps what the logging callback receives.
struct Recorder {
    // `data` must point to a live Recorder, because it is cast and used without a null check;
    // Register therefore passes this callback only together with a recorder. The text is copied
    // into a std::string, so the entry does not depend on the caller's buffer after the call.
    static void Callback(const char* text, int flags, void* data) {
        static_cast<Recorder*>(data)->delivered.push_back(Delivered{flags, text});
    }
    std::vector<Delivered> delivered;
};

// The code of every message kept by a document, errors first, as "314 317".
std::string Codes(const clsGramParseTree& tree) {
    std::string s;
    // Walking pointers to the two lists avoids copying them and fixes the order, so expected
    // strings can be compared as a whole. The separator goes in front of each code except the
    // first: error 314 and warning 317 give "314 317", and a document without messages gives "".
    for (const auto* list : {&tree.errors, &tree.warnings})
        for (const GramParserMessage& m : *list) s += (s.empty() ? "" : " ") + std::to_string(m.code);
    return s;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    // The size test must come first: with a tail longer than the text the subtraction would wrap
    // around and compare would get a position beyond the end.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// What a URI resolves to, so that expectations do not depend on the canonical form.
std::string Resolved(const std::string& uri) {
    T_URI record;
    // A failure is only recorded here, since an ASSERT cannot return from a function that yields a
    // string. The caller still gets whatever the record holds.
    EXPECT_EQ(0, ResolveURI(record, uri.c_str(), nullptr)) << uri;
    return record.uri;
}

// Expected output for dtmf=1 with both bounds at 4, hence the single count <4> at the end. It is
// compared byte for byte, so the column padding before each bar and the final newline are part of
// the expectation.
const char kDtmfDigits[] =
    "#ABNF 1.0 ISO-8859-1;\n"
    "language en-US;\n"
    "mode dtmf;\n"
    "tag-format <tesqoran/1.0>;\n"
    "root $Digits;\n"
    "$Digit = (1:\"1\"      |\n"
    "          2:\"2\"      |\n"
    "          3:\"3\"      |\n"
    "          4:\"4\"      |\n"
    "          5:\"5\"      |\n"
    "          6:\"6\"      |\n"
    "          7:\"7\"      |\n"
    "          8:\"8\"      |\n"
    "          9:\"9\"      |\n"
    "          0:\"0\");\n"
    "$Digits = {$=''} ($Digit {$+=$$})<4>;\n";

// Expected output for dtmf=0 with bounds 1 and -1: a maximum below 1 leaves the repeat open, which
// is written <1->. The language and mode lines and the word alternatives differ from the DTMF
// text, while the last rule differs only in its count.
const char kVoiceDigits[] =
    "#ABNF 1.0 ISO-8859-1;\n"
    "language en-US-di;\n"
    "mode voice;\n"
    "tag-format <tesqoran/1.0>;\n"
    "root $Digits;\n"
    "$Digit = (ONE:\"1\"        |\n"
    "          TWO:\"2\"        |\n"
    "          THREE:\"3\"      |\n"
    "          FOUR:\"4\"       |\n"
    "          FIVE:\"5\"       |\n"
    "          SIX:\"6\"        |\n"
    "          SEVEN:\"7\"      |\n"
    "          EIGHT:\"8\"      |\n"
    "          NINE:\"9\"       |\n"
    "          (ZERO | O):\"0\" );\n"
    "$Digits = {$=''} ($Digit {$+=$$})<1->;\n";

// Expected output for the keys '7' and '9'. The blank before "language" belongs to the compared
// text, so tidying it here would break the byte comparison.
const char kDtmfBoolean79[] =
    "#ABNF 1.0 ISO-8859-1;\n"
    " language en-US;\n"
    "mode dtmf;\n"
    "tag-format <tesqoran/1.0>;\n"
    "root $Bool;\n"
    "$Bool = $Yes {$=\"true\";}|$No {$=\"false\";};\n"
    "$Yes= 7;\n"
    "$No= 9;\n";

// The small files of a language pack, one rule each, named after the file.
const char* const kPackFiles[] = {
    "ABNFGARBAGE.gram",  "ABNFGARBAGE_dtmf.gram", "ABNFTime.gram",     "ABNFTime_dtmf.gram",
    "ABNFPhone.gram",    "ABNFPhone_dtmf.gram",   "ABNFNumber.gram",   "ABNFNumber_dtmf.gram",
    "ABNFCurrency.gram", "ABNFCurrency_dtmf.gram", "ABNFDate.gram",    "ABNFDate_dtmf.gram",
    "ABNFDigits_span.gram", "ABNFBoolean.gram",   "ABNFBoolean_span.gram",
};

// Gives the rule name written into a pack file and later expected from the parsed document. The
// name is cut at the first dot and loses its underscores: "ABNFTime_dtmf.gram" becomes
// "ABNFTimedtmf". Writer and checker both call this function, so the two cannot drift apart.
std::string PackRuleName(const std::string& file) {
    std::string name;
    for (char c : file.substr(0, file.find('.')))
        if (c != '_') name += c;
    return name;
}

// The pack directory is made once for the suite, while parser, recorder and document are new for
// each case. Two things outlive a case because they belong to the process: the directory setting,
// which SetUp sets again, and the registry, which TearDown empties using the keys collected by
// Register.
class BuiltinGrammarTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The value found at program start is saved before SetUp first replaces it. A string alone
        // cannot tell a null path from an empty one, so a separate flag keeps that difference for
        // the environment case and for the restore at the end.
        loadTimePath_ = clsGrammarParser::BuiltinGrammarPath ? clsGrammarParser::BuiltinGrammarPath : "";
        loadTimeHadPath_ = clsGrammarParser::BuiltinGrammarPath != nullptr;
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/tq_builtin_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        pack_ = pattern;
        // The loader appends this folder name to the configured directory, so the setting is pack_
        // itself and not the folder. PackFileURI and the teardown build the same path.
        const std::string folder = pack_ + "/BuiltinGrammars";
        ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
        for (const char* file : kPackFiles) {
            // The file name alone decides the content. A name with "_dtmf" gets a DTMF header and
            // the sequence "1 2"; the others get a language line and the words "pack word". Each
            // file has one public root rule, which lets a case tell from the rule name which file
            // was read.
            const bool dtmf = std::string(file).find("_dtmf") != std::string::npos;
            std::ofstream out(folder + "/" + file);
            out << "#ABNF 1.0 UTF-8;\n"
                << (dtmf ? "mode dtmf;\n" : "language en-US;\n")
                << "root $" << PackRuleName(file) << ";\n"
                << "public $" << PackRuleName(file) << " = " << (dtmf ? "1 2" : "pack word") << ";\n";
        }
    }

    static void TearDownTestSuite() {
        // Files go first, then the inner folder, then the outer one, because rmdir removes only
        // empty directories. A new entry in kPackFiles is picked up here and in the setup without
        // further change.
        for (const char* file : kPackFiles) unlink((pack_ + "/BuiltinGrammars/" + file).c_str());
        rmdir((pack_ + "/BuiltinGrammars").c_str());
        rmdir(pack_.c_str());
        clsGrammarParser::SetBuiltinGrammarPathForTests(loadTimeHadPath_ ? loadTimePath_.c_str() : nullptr);
    }

    // Set before every case, since some cases switch to a null directory or to another path and do
    // not switch back.
    void SetUp() override { clsGrammarParser::SetBuiltinGrammarPathForTests(pack_.c_str()); }

    void TearDown() override {
        // A null URI removes the entry. Keys that were refused, were already removed or appear
        // twice in the list do no harm here: the result is ignored and the null callback keeps
        // refusals silent.
        for (const auto& r : registered_) clsGrammarParser::SetBuiltinURI(r.first.c_str(), r.second, nullptr, nullptr, nullptr);
    }

    // Registers and remembers the key so that the next case starts with an empty registry.
    int Register(const char* name, bool dtmf, const char* uri, Recorder* told = nullptr) {
        // The key is noted before the call and whatever its result, so cleanup does not depend on
        // a registration having succeeded. A null name is left out because a std::string cannot be
        // built from it.
        if (name) registered_.emplace_back(name, dtmf);
        return clsGrammarParser::SetBuiltinURI(name, dtmf, uri, told ? &Recorder::Callback : nullptr, told);
    }

    // Loads `uri` into a new main document, as the parser object's URI road does.
    int Load(const std::string& uri) {
        // A new document for each load keeps label, messages and raw text of an earlier load out
        // of the checks. The recorder is not cleared here; a case that counts messages clears it
        // before calling. The result is 0 on success, 1 for the refusals tested below and
        // GP_FLAG_FATAL when a file cannot be fetched.
        tree_.reset(new clsGramParseTree(true, &parser_, 0));
        return tree_->LoadFromURI(uri.c_str(), "", true);
    }

    static std::string PackFileURI(const char* file) { return "file:///" + pack_ + "/BuiltinGrammars/" + file; }

    // True when the last load failed only because the file could not be fetched.
    bool FetchFailed() const {
        // Requiring exactly one message makes sure that no other diagnostic hides behind the fetch
        // error.
        if (tree_->status != GP_FLAG_FATAL || recorder_.delivered.size() != 1) return false;
        return recorder_.delivered[0].text.find(GetGramParserErrText(GPE_OPEN_URI_FAILED)) != std::string::npos;
    }

    // Fetching files lands separately; until it does, a file load fails with 405.
    bool FileFetchWorks() {
        // The probe reports through the same parser and so into recorder_. Callers run it once
        // before their loop and clear the recorder before each load, which keeps its message out
        // of their counts.
        clsGramParseTree probe(false, &parser_, 0);
        return probe.LoadFromURI(PackFileURI("ABNFTime.gram").c_str(), "", true) == 0;
    }

    // The order of these members matters. The parser receives the recorder's address and the
    // document receives the parser's, so each is built after what it points to and, as members are
    // destroyed in reverse, is gone before it.
    Recorder recorder_;
    clsGrammarParser parser_{&Recorder::Callback, &recorder_, nullptr};
    std::unique_ptr<clsGramParseTree> tree_;
    // Name and DTMF flag of each key used by a case. The threaded case adds its keys directly
    // because its workers bypass Register.
    std::vector<std::pair<std::string, bool>> registered_;

    static std::string pack_;
    static std::string loadTimePath_;
    static bool loadTimeHadPath_;
};

std::string BuiltinGrammarTest::pack_;
std::string BuiltinGrammarTest::loadTimePath_;
bool BuiltinGrammarTest::loadTimeHadPath_ = false;

// Keys 0 to 20 each belong to one pair of name and type, and -1 means that the pair has no key and
// cannot be registered. The span names have no DTMF key, and date_span and boolean_span have none
// at all although their URIs load. Matching is exact: "Time" and "digits " with a trailing blank
// find nothing.
TEST(BuiltinGrammarKeyTest, EveryPairHasItsFixedKey) {
    const struct {
        const char* name;
        int voice;
        int dtmf;
    } cases[] = {
        {"boolean", 0, 1},      {"date", 2, 3},          {"digits", 4, 5},      {"digits_span", 6, -1},
        {"currency", 7, 8},     {"currency_span", 9, -1}, {"number", 10, 11},   {"number_span", 12, -1},
        {"phone", 13, 14},      {"phone_span", 15, -1},  {"time", 16, 17},      {"time_span", 18, -1},
        {"garbage", 19, -1},    {"garbage_span", 20, -1}, {"date_span", -1, -1}, {"boolean_span", -1, -1},
        {"Time", -1, -1},       {"", -1, -1},            {"digits ", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.voice, BuiltinGrammarKey(c.name, false));
        EXPECT_EQ(c.dtmf, BuiltinGrammarKey(c.name, true));
    }
    EXPECT_EQ(-1, BuiltinGrammarKey(nullptr, false));
}

// Both calls write into the same string, so the second comparison also shows that the generator
// replaces earlier content and does not append to it.
TEST(BuiltinGeneratorTest, DigitsTemplatesByteForByte) {
    TQSTRING::fString text;
    EXPECT_EQ(1, BuildDigitsGrammarText(text, 1, 4, 4));
    EXPECT_STREQ(kDtmfDigits, text.c_str());
    EXPECT_EQ(1, BuildDigitsGrammarText(text, 0, 1, -1));
    EXPECT_STREQ(kVoiceDigits, text.c_str());
}

// The table fixes how bounds become a suffix. Equal bounds give one number, a minimum below 1
// counts as 1 when a maximum is given, and a maximum below 1 leaves the range open: 3 and 0 give
// <3->. With both below 1, or a type other than 0 or 1, nothing is made. Reversed bounds pass
// through unchanged, as in <5-2>.
TEST(BuiltinGeneratorTest, DigitsRepeatSuffixFromTheBounds) {
    const struct {
        int dtmf;
        int min;
        int max;
        int result;
        const char* suffix;  // after "($Digit {$+=$$})"; "" when nothing is made
    } cases[] = {
        {1, 4, 4, 1, "<4>;\n"},    {0, 2, 5, 1, "<2-5>;\n"},  {0, -1, 3, 1, "<1-3>;\n"},
        {0, 0, 3, 1, "<1-3>;\n"},  {0, 3, -1, 1, "<3->;\n"},  {0, 3, 0, 1, "<3->;\n"},
        {1, 5, 2, 1, "<5-2>;\n"},  {0, 1, -1, 1, "<1->;\n"},  {0, 0, 0, 0, ""},
        {1, -1, -1, 0, ""},        {2, 1, 4, 0, ""},          {-1, 1, 4, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dtmf) + " " + std::to_string(c.min) + " " + std::to_string(c.max));
        // Starting with other content shows that a refusal empties the string, so a caller cannot
        // mistake an old grammar for a new one.
        TQSTRING::fString text("left over");
        EXPECT_EQ(c.result, BuildDigitsGrammarText(text, c.dtmf, c.min, c.max));
        if (c.result == 0) {
            EXPECT_STREQ("", text.c_str());
            continue;
        }
        // The repeated group is included in the tail so that the suffix is checked from its
        // opening bracket, with nothing in front of it.
        EXPECT_TRUE(EndsWith(text.c_str(), std::string("($Digit {$+=$$})") + c.suffix)) << text.c_str();
    }
}

TEST(BuiltinGeneratorTest, BooleanTextAndRefusedKeys) {
    TQSTRING::fString text;
    EXPECT_EQ(1, BuildBooleanGrammarText(text, '7', '9'));
    EXPECT_STREQ(kDtmfBoolean79, text.c_str());
    // Refused are equal keys and anything outside '0' to '9'. The characters '/' and ':' stand
    // directly before '0' and after '9' in ASCII, so they catch a range check that is off by one
    // at either end.
    for (const auto& keys : {std::make_pair('5', '5'), std::make_pair('a', '2'), std::make_pair('1', '\0'),
                             std::make_pair('/', '2'), std::make_pair('1', ':')}) {
        text = "left over";
        EXPECT_EQ(0, BuildBooleanGrammarText(text, keys.first, keys.second)) << keys.first << keys.second;
        EXPECT_STREQ("", text.c_str());
    }
}

TEST_F(BuiltinGrammarTest, DirectoryIsReadFromTheEnvironmentAtLoad) {
    const char* env = std::getenv("TQLANG");
    // SetUp has already replaced the current directory, so the comparison uses the values saved at
    // suite start. A set but empty variable still counts as a directory; only an unset one gives
    // null.
    EXPECT_EQ(env != nullptr, loadTimeHadPath_);
    if (env != nullptr) {
        EXPECT_EQ(env, loadTimePath_);
    }
}

TEST_F(BuiltinGrammarTest, DigitsParametersGiveTheRepeatSuffix) {
    // Parameters are accepted or dropped as a whole. One unusable part, such as a repeated name, a
    // sign, a second closing semicolon or `length` next to another bound, costs all of them:
    // "minlength=2;minlength=3" ends as <1-> with warning 317, not as <2->. A single closing
    // semicolon and a bare question mark are accepted silently.
    const struct {
        const char* uri;
        const char* suffix;   // "" when no text is made
        const char* codes;    // messages kept by the document
    } cases[] = {
        {"builtin:dtmf/digits?length=4", "<4>;\n", ""},
        {"builtin:grammar/digits?length=4;", "<4>;\n", ""},
        {"builtin:grammar/digits?minlength=2;maxlength=5", "<2-5>;\n", ""},
        {"builtin:grammar/digits?maxlength=5;minlength=2;", "<2-5>;\n", ""},
        {"builtin:grammar/digits?maxlength=3", "<1-3>;\n", ""},
        {"builtin:grammar/digits?minlength=3", "<3->;\n", ""},
        {"builtin:grammar/digits?minlength=3;", "<3->;\n", ""},
        // No order check here: the ABNF parser switches the bounds with a warning.
        {"builtin:dtmf/digits?minlength=6;maxlength=2", "<6-2>;\n", "200"},
        {"builtin:grammar/digits", "<1->;\n", ""},
        {"builtin:grammar/digits?", "<1->;\n", ""},
        {"builtin:grammar/digits?max=3", "<1->;\n", "317"},
        {"builtin:grammar/digits?Length=3", "<1->;\n", "317"},
        {"builtin:grammar/digits?length=4;maxlength=5", "<1->;\n", "317"},
        {"builtin:grammar/digits?maxlength=5;length=4", "<1->;\n", "317"},
        {"builtin:grammar/digits?minlength=2;minlength=3", "<1->;\n", "317"},
        {"builtin:grammar/digits?minlength=2;;", "<1->;\n", "317"},
        {"builtin:grammar/digits?minlength=", "<1->;\n", "317"},
        {"builtin:grammar/digits?minlength=-2", "<1->;\n", "317"},
        {"builtin:grammar/digits?length=99999999999", "<1->;\n", "317"},
        // Bounds of 0 leave nothing to generate: an empty text is of no known format.
        {"builtin:grammar/digits?length=0", "", "408"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        recorder_.delivered.clear();
        // The result is not compared, because the rows mix clean loads, loads with a warning and
        // one failure. The codes and the raw text tell them apart.
        Load(c.uri);
        EXPECT_EQ(c.codes, Codes(*tree_));
        const std::string raw = tree_->rawText.c_str();
        if (*c.suffix == '\0') {
            EXPECT_EQ("", raw);
        } else {
            EXPECT_TRUE(EndsWith(raw, std::string("($Digit {$+=$$})") + c.suffix)) << raw;
        }
        // The document keeps the built-in URI as its label and for the grammar log.
        EXPECT_STREQ(c.uri, tree_->label.c_str());
        EXPECT_TRUE(tree_->loggedUriSet);
        EXPECT_STREQ(c.uri, tree_->loggedUri.c_str());
        // The warning quotes the whole parameter part with its question mark, for example "?max=3"
        // in double quotes. Each row that expects 317 contains a question mark, so the substr
        // below always has a valid start.
        if (std::string(c.codes) == "317") {
            ASSERT_EQ(1u, recorder_.delivered.size());
            EXPECT_EQ(2, recorder_.delivered[0].flags);
            const std::string params = std::string(c.uri).substr(std::string(c.uri).find('?'));
            EXPECT_NE(std::string::npos, recorder_.delivered[0].text.find("\"" + params + "\"")) << recorder_.delivered[0].text;
        }
    }
}

TEST_F(BuiltinGrammarTest, DtmfBooleanParametersGiveTheKeys) {
    // A key that is not given keeps its default, 1 for yes and 2 for no. That is why "?n=3" gives
    // 1 and 3, and why "?y=2" alone fails: it meets the default for no, and equal keys are
    // refused. With "y=3;y=4" neither value is used and both defaults return.
    const struct {
        const char* uri;
        const char* keys;  // the last two lines; "" when no text is made
        int result;
    } cases[] = {
        {"builtin:dtmf/boolean?y=7;n=9", "$Yes= 7;\n$No= 9;\n", 0},
        {"builtin:dtmf/boolean?n=0;y=5;", "$Yes= 5;\n$No= 0;\n", 0},
        {"builtin:dtmf/boolean?n=3", "$Yes= 1;\n$No= 3;\n", 0},
        {"builtin:dtmf/boolean", "$Yes= 1;\n$No= 2;\n", 0},
        // Parameters that are not understood are dropped without a message.
        {"builtin:dtmf/boolean?y=12", "$Yes= 1;\n$No= 2;\n", 0},
        {"builtin:dtmf/boolean?yes=3", "$Yes= 1;\n$No= 2;\n", 0},
        {"builtin:dtmf/boolean?y=3;y=4", "$Yes= 1;\n$No= 2;\n", 0},
        // Equal keys make no grammar.
        {"builtin:dtmf/boolean?y=5;n=5", "", 1},
        {"builtin:dtmf/boolean?y=2", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        recorder_.delivered.clear();
        EXPECT_EQ(c.result, Load(c.uri));
        const std::string raw = tree_->rawText.c_str();
        if (*c.keys == '\0') {
            EXPECT_EQ("", raw);
            // The refused generator leaves an empty text, and the load then fails on its unknown
            // format, just as digits with length=0 does. No separate message names the equal keys.
            EXPECT_EQ("408", Codes(*tree_));
        } else {
            EXPECT_TRUE(EndsWith(raw, c.keys)) << raw;
            EXPECT_EQ("", Codes(*tree_));
            EXPECT_TRUE(recorder_.delivered.empty());
        }
        EXPECT_STREQ(c.uri, tree_->label.c_str());
    }
}

// The generated texts are grammars the ABNF parser takes without a word.
TEST_F(BuiltinGrammarTest, GeneratedGrammarsParseWithoutDiagnostics) {
    const struct {
        const char* uri;
        const char* rules;
        const char* mode;
    } cases[] = {
        {"builtin:grammar/digits", "Digit Digits", "voice"},
        {"builtin:grammar/digits?minlength=2;maxlength=5", "Digit Digits", "voice"},
        {"builtin:dtmf/digits?length=4", "Digit Digits", "dtmf"},
        {"builtin:dtmf/boolean", "Bool No Yes", "dtmf"},
        {"builtin:dtmf/boolean?y=7;n=9", "Bool No Yes", "dtmf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        recorder_.delivered.clear();
        EXPECT_EQ(0, Load(c.uri));
        // Each message becomes its own failure with its text, which says more than a count when a
        // generated grammar stops parsing cleanly.
        for (const Delivered& d : recorder_.delivered) ADD_FAILURE() << d.text;
        std::string rules;
        // The names are joined in the order in which ruleDefinitions yields them, so "Bool No Yes"
        // follows that order and not the order of definition, where Yes comes before No.
        for (const auto& entry : tree_->ruleDefinitions) rules += (rules.empty() ? "" : " ") + std::string(entry.first.c_str());
        EXPECT_EQ(c.rules, rules);
        EXPECT_STREQ(c.mode, tree_->header.Mode().c_str());
        EXPECT_EQ(1, tree_->GetGrammarFormat());
    }
}

TEST_F(BuiltinGrammarTest, MalformedURIsAndUnknownNames) {
    // Code 315 is for the part before the slash, which must be exactly "grammar" or "dtmf" and be
    // followed by a slash. Code 316 is for the name, which is everything from there to the
    // question mark, so "digits/x?length=2" is looked up as "digits/x". Case counts in both parts.
    const struct {
        const char* uri;
        const char* code;
        const char* sourceLine;  // of the rendered message
    } cases[] = {
        {"builtin:voice/time", "315", "builtin:voice/time"},
        {"builtin:grammar", "315", "builtin:grammar"},
        {"builtin:/time", "315", "builtin:/time"},
        {"builtin:GRAMMAR/time", "315", "builtin:GRAMMAR/time"},
        {"builtin:dtmf/digits_span", "316", "digits_span"},
        {"builtin:dtmf/time_span", "316", "time_span"},
        {"builtin:grammar/Time", "316", "Time"},
        {"builtin:grammar/", "316", ""},
        {"builtin:grammar/_span", "316", "_span"},
        {"builtin:grammar/digits/x?length=2", "316", "digits/x"},
        {"builtin:grammar/time_span_span", "316", "time_span_span"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        recorder_.delivered.clear();
        EXPECT_EQ(1, Load(c.uri));
        EXPECT_EQ(c.code, Codes(*tree_));
        ASSERT_EQ(1u, recorder_.delivered.size());
        const Delivered& d = recorder_.delivered[0];
        EXPECT_EQ(1, d.flags);
        // The message must start with this text, hence the comparison of the find result with 0.
        // The code column is turned back into the enum value so that the wording comes from the
        // same table as the message.
        const std::string text = std::string("<Error> ") + c.uri + "\n" +
                                 GetGramParserErrText(static_cast<GramParserErrCode>(std::atoi(c.code))) + "\n";
        EXPECT_EQ(0u, d.text.find(text)) << d.text;
        // For 315 the message shows the full URI as its source line, for 316 only the name. An
        // empty name has no line to look for.
        if (*c.sourceLine) {
            EXPECT_NE(std::string::npos, d.text.find(std::string("\n") + c.sourceLine)) << d.text;
        }
    }
}

TEST_F(BuiltinGrammarTest, WithoutDirectoryOnlyRegisteredAndDigitsSpanLoad) {
    clsGrammarParser::SetBuiltinGrammarPathForTests(nullptr);
    // Even digits and DTMF boolean, whose text is generated and needs no file, are refused with
    // 314 when no directory is set. The check therefore comes before the choice between generator
    // and file.
    for (const char* uri : {"builtin:grammar/time", "builtin:dtmf/garbage", "builtin:grammar/date_span",
                            "builtin:dtmf/digits?length=3", "builtin:grammar/digits", "builtin:dtmf/boolean",
                            "builtin:grammar/boolean_span"}) {
        SCOPED_TRACE(uri);
        recorder_.delivered.clear();
        EXPECT_EQ(1, Load(uri));
        EXPECT_EQ("314", Codes(*tree_));
        ASSERT_EQ(1u, recorder_.delivered.size());
        EXPECT_NE(std::string::npos, recorder_.delivered[0].text.find(GetGramParserErrText(GPE_NO_BUILTIN_DIRECTORY)));
    }
    // The digits span grammar looks for its file under an empty directory.
    Load("builtin:grammar/digits_span");
    EXPECT_EQ(std::string::npos, Codes(*tree_).find("314"));
    EXPECT_EQ(Resolved("file:////BuiltinGrammars/ABNFDigits_span.gram"), tree_->label.c_str());

    // A registered URI needs no directory.
    const std::string mine = PackFileURI("ABNFTime.gram");
    // The directory is still null at this point, so this shows that the registry is asked before
    // the directory is required.
    ASSERT_EQ(0, Register("time", false, mine.c_str()));
    Load("builtin:grammar/time");
    EXPECT_EQ(std::string::npos, Codes(*tree_).find("314"));
    EXPECT_EQ(Resolved(mine), tree_->label.c_str());
}

TEST_F(BuiltinGrammarTest, FileBackedGrammarsLoadTheirPackFile) {
    // Time, number, date and garbage use one file for the plain and the span name, while boolean
    // has a file for each. Parameters do not affect the choice of file. Only garbage keeps the
    // built-in URI for the grammar log, exactly as requested, so garbage_span is logged under its
    // own name although it shares the file.
    const struct {
        const char* uri;
        const char* file;
        bool logsBuiltinUri;
    } cases[] = {
        {"builtin:grammar/time", "ABNFTime.gram", false},
        {"builtin:dtmf/time", "ABNFTime_dtmf.gram", false},
        {"builtin:grammar/time_span", "ABNFTime.gram", false},
        {"builtin:grammar/phone", "ABNFPhone.gram", false},
        {"builtin:dtmf/phone", "ABNFPhone_dtmf.gram", false},
        {"builtin:grammar/number_span", "ABNFNumber.gram", false},
        {"builtin:dtmf/number", "ABNFNumber_dtmf.gram", false},
        {"builtin:grammar/currency", "ABNFCurrency.gram", false},
        {"builtin:dtmf/currency", "ABNFCurrency_dtmf.gram", false},
        {"builtin:grammar/date", "ABNFDate.gram", false},
        {"builtin:dtmf/date", "ABNFDate_dtmf.gram", false},
        {"builtin:grammar/date_span", "ABNFDate.gram", false},
        {"builtin:grammar/garbage", "ABNFGARBAGE.gram", true},
        {"builtin:grammar/garbage_span", "ABNFGARBAGE.gram", true},
        {"builtin:dtmf/garbage", "ABNFGARBAGE_dtmf.gram", true},
        {"builtin:grammar/digits_span?length=3", "ABNFDigits_span.gram", false},
        {"builtin:grammar/boolean", "ABNFBoolean.gram", false},
        {"builtin:grammar/boolean?y=3", "ABNFBoolean.gram", false},
        {"builtin:grammar/boolean_span", "ABNFBoolean_span.gram", false},
    };
    const bool fetching = FileFetchWorks();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        recorder_.delivered.clear();
        const int result = Load(c.uri);
        // The label is the resolved file URI and is set even when the fetch fails, so the mapping
        // from name to file is checked in both situations.
        EXPECT_EQ(Resolved(PackFileURI(c.file)), tree_->label.c_str());
        EXPECT_EQ(c.logsBuiltinUri, tree_->loggedUriSet);
        EXPECT_STREQ(c.logsBuiltinUri ? c.uri : "", tree_->loggedUri.c_str());
        if (fetching) {
            EXPECT_EQ(0, result);
            EXPECT_EQ("", Codes(*tree_));
            ASSERT_EQ(1u, tree_->ruleDefinitions.size());
            EXPECT_EQ(PackRuleName(c.file), tree_->ruleDefinitions.begin()->first.c_str());
        } else {
            EXPECT_EQ(GP_FLAG_FATAL, result);
            EXPECT_TRUE(FetchFailed());
        }
    }
    // The skip comes after the loop so that the label and log checks above still run and can fail;
    // it only marks that the file contents were not examined.
    if (!fetching) GTEST_SKIP() << "file fetching is not built yet: the pack files were not read";
}

// Valid built-in URIs whose (name, type) cannot be registered still raise no
// message about the name.
TEST_F(BuiltinGrammarTest, UnregistrablePairsLoadWithoutNameError) {
    const bool fetching = FileFetchWorks();
    // Both pairs have key -1 in the table, so a registry lookup on the way to the file could raise
    // the invalid-name message. The load must go past that quietly.
    for (const char* uri : {"builtin:dtmf/garbage", "builtin:grammar/date_span"}) {
        SCOPED_TRACE(uri);
        recorder_.delivered.clear();
        const int result = Load(uri);
        for (const Delivered& d : recorder_.delivered)
            EXPECT_EQ(std::string::npos, d.text.find(GetGramParserErrText(GPE_INVALID_BUILTIN_NAME))) << d.text;
        if (fetching) {
            EXPECT_EQ(0, result);
            EXPECT_TRUE(recorder_.delivered.empty());
        } else {
            EXPECT_EQ(GP_FLAG_FATAL, result);
            EXPECT_TRUE(FetchFailed());
        }
    }
}

TEST_F(BuiltinGrammarTest, FileURIFromTheDirectory) {
    clsGrammarParser::SetBuiltinGrammarPathForTests("/opt/lang");
    Load("builtin:grammar/time");
    EXPECT_EQ(Resolved("file:////opt/lang/BuiltinGrammars/ABNFTime.gram"), tree_->label.c_str());
    // The built-in errors 314 to 317 all contain a 3, while the fetch error 405 does not.
    // Searching for the digit rules out the whole group at once and still allows the load to fail
    // for want of the file.
    EXPECT_EQ(std::string::npos, Codes(*tree_).find('3'));
}

TEST_F(BuiltinGrammarTest, RegistryKeepsTheFirstURIUntilRemoved) {
    Recorder told;
    const std::string first = PackFileURI("ABNFDate.gram");
    const std::string second = PackFileURI("ABNFPhone.gram");
    EXPECT_EQ(0, Register("time", false, first.c_str(), &told));
    // The second registration reports success but changes nothing: the next line still finds the
    // first URI. To replace an entry it must be removed first, as is done further down.
    EXPECT_EQ(0, Register("time", false, second.c_str(), &told));
    EXPECT_STREQ(Resolved(first).c_str(), parser_.GetBuiltinGrammarURI("time", false).c_str());
    // Name and type form the key together, so the voice entry is not found under DTMF.
    EXPECT_STREQ("", parser_.GetBuiltinGrammarURI("time", true).c_str());

    // The registered URI serves the built-in grammar.
    Load("builtin:grammar/time");
    EXPECT_EQ(Resolved(first), tree_->label.c_str());
    // A registered file is logged under its own URI, so no built-in URI is kept for the log here;
    // garbage behaves differently, as a later case shows.
    EXPECT_FALSE(tree_->loggedUriSet);

    // A null URI removes it, and so does an empty one.
    EXPECT_EQ(0, Register("time", false, nullptr, &told));
    EXPECT_STREQ("", parser_.GetBuiltinGrammarURI("time", false).c_str());
    EXPECT_EQ(0, Register("time", false, second.c_str(), &told));
    EXPECT_STREQ(Resolved(second).c_str(), parser_.GetBuiltinGrammarURI("time", false).c_str());
    EXPECT_EQ(0, Register("time", false, "", &told));
    EXPECT_STREQ("", parser_.GetBuiltinGrammarURI("time", false).c_str());
    EXPECT_TRUE(told.delivered.empty());

    // Removing what is not there is no failure.
    EXPECT_EQ(0, Register("garbage_span", false, nullptr, &told));
    EXPECT_TRUE(told.delivered.empty());
}

// Registrations and lookups from several threads meet in one map.
TEST_F(BuiltinGrammarTest, RegistryServesSeveralThreads) {
    const char* const names[] = {"date", "currency", "number", "phone"};
    std::vector<std::thread> threads;
    for (const char* name : names) {
        // Only the main thread touches registered_, so it needs no lock. The lambda captures the
        // name pointer by value because the loop variable changes while earlier threads are
        // running.
        registered_.emplace_back(name, true);
        threads.emplace_back([name] {
            const std::string uri = std::string("file:///pack/") + name + ".gram";
            for (int i = 0; i < 500; ++i) {
                // Each thread works on its own key, so it must read back exactly what it stored,
                // however the others interleave. The removal at the end of each round makes the
                // next registration a real insertion again; otherwise the first URI would simply
                // stay for all 500 rounds.
                clsGrammarParser::SetBuiltinURI(name, true, uri.c_str(), nullptr, nullptr);
                TQSTRING::fString found;
                clsGrammarParser::LookupBuiltinURI(name, true, found);
                if (found != uri.c_str()) ADD_FAILURE() << name << ": " << found.c_str();
                clsGrammarParser::SetBuiltinURI(name, true, nullptr, nullptr, nullptr);
            }
        });
    }
    // All threads must be joined before the vector goes out of scope, since destroying a joinable
    // std::thread ends the program. The final check then reads a map that no worker is changing.
    for (std::thread& t : threads) t.join();
    for (const char* name : names) EXPECT_STREQ("", parser_.GetBuiltinGrammarURI(name, true).c_str());
}

TEST_F(BuiltinGrammarTest, RegisteredURIsAreResolvedAndServeTheirLoaders) {
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    // A relative file name is resolved against the working directory when it is registered, and
    // its blank becomes %20. The lookup therefore returns an absolute file URI and not the string
    // passed in.
    EXPECT_EQ(0, Register("digits", true, "my digits.gram"));
    EXPECT_STREQ(Resolved(std::string("file://") + cwd + "/my%20digits.gram").c_str(),
                 parser_.GetBuiltinGrammarURI("digits", true).c_str());
    Load("builtin:dtmf/digits?length=4");
    EXPECT_EQ(Resolved(std::string("file://") + cwd + "/my%20digits.gram"), tree_->label.c_str());
    // The empty raw text shows that the registered URI took the place of the generator: length=4
    // produced no grammar, although the file itself does not have to exist for this check.
    EXPECT_STREQ("", tree_->rawText.c_str());

    // The boolean registration serves the span variant too; a voice registration
    // does not serve DTMF.
    const std::string mine = PackFileURI("ABNFTime.gram");
    EXPECT_EQ(0, Register("boolean", false, mine.c_str()));
    // boolean_span has no key of its own and is looked up as boolean. The DTMF load after it still
    // uses the generator, so its label is the built-in URI and not a file.
    Load("builtin:grammar/boolean_span");
    EXPECT_EQ(Resolved(mine), tree_->label.c_str());
    Load("builtin:dtmf/boolean");
    EXPECT_EQ("builtin:dtmf/boolean", std::string(tree_->label.c_str()));
    EXPECT_EQ("", Codes(*tree_));

    EXPECT_EQ(0, Register("garbage", false, mine.c_str()));
    Load("builtin:grammar/garbage");
    EXPECT_EQ(Resolved(mine), tree_->label.c_str());
    // Garbage keeps the built-in URI for the log even when a registered file serves it, unlike
    // time in the registry case.
    EXPECT_TRUE(tree_->loggedUriSet);
    EXPECT_STREQ("builtin:grammar/garbage", tree_->loggedUri.c_str());
}

TEST_F(BuiltinGrammarTest, RefusedRegistrationsAreToldToTheCallback) {
    // The name is checked before the URI, so removing an unregistrable pair with a null URI is
    // refused as well. A null name gets a sentence of its own, as there is nothing to quote. The
    // "builtin" scheme is refused without regard to case, and the message repeats the URI as it
    // was passed.
    const struct {
        const char* name;
        bool dtmf;
        const char* uri;
        const char* told;
    } cases[] = {
        {"garbage", true, "file:///g.gram", "garbage is not a valid builtin grammar name."},
        {"time_span", true, "file:///g.gram", "time_span is not a valid builtin grammar name."},
        {"date_span", false, "file:///g.gram", "date_span is not a valid builtin grammar name."},
        {"Time", false, "file:///g.gram", "Time is not a valid builtin grammar name."},
        {"garbage", true, nullptr, "garbage is not a valid builtin grammar name."},
        {nullptr, false, "file:///g.gram", "Not a valid builtin grammar name."},
        {"time", false, "http://[::1/x", "http://[::1/x is not a valid URI."},
        // A built-in URI would have its own grammar served by itself.
        {"time", false, "builtin:grammar/time", "builtin:grammar/time is not a valid URI."},
        {"date", false, "BUILTIN:grammar/time", "BUILTIN:grammar/time is not a valid URI."},
    };
    int user = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        Recorder told;
        EXPECT_EQ(1, Register(c.name, c.dtmf, c.uri, &told));
        ASSERT_EQ(1u, told.delivered.size());
        EXPECT_EQ(1, told.delivered[0].flags);
        EXPECT_EQ(c.told, told.delivered[0].text);
        // After a refusal the registry must hold nothing for the key. The lookup reports unknown
        // names to the parser's recorder, not to `told`, so the count above is not disturbed.
        if (c.name) {
            EXPECT_STREQ("", parser_.GetBuiltinGrammarURI(c.name, c.dtmf).c_str());
        }
    }
    // Without a callback a failure is silent; the user pointer reaches the callback.
    EXPECT_EQ(1, clsGrammarParser::SetBuiltinURI("garbage", true, "file:///g.gram", nullptr, &user));
    struct Check {
        static void Callback(const char*, int, void* data) { ++*static_cast<int*>(data); }
    };
    EXPECT_EQ(1, clsGrammarParser::SetBuiltinURI("garbage", true, "file:///g.gram", &Check::Callback, &user));
    EXPECT_EQ(1, user);
}

TEST_F(BuiltinGrammarTest, LookupOfAnUnknownNameIsReported) {
    // These pairs have no key, which is reported as an error through the callback the parser was
    // built with. The lookup belongs to no document, so the line after "<Error> " that otherwise
    // carries the URI is empty.
    for (const auto& c : {std::make_pair("nonsense", false), std::make_pair("garbage", true),
                          std::make_pair("boolean_span", false)}) {
        SCOPED_TRACE(c.first);
        recorder_.delivered.clear();
        EXPECT_STREQ("", parser_.GetBuiltinGrammarURI(c.first, c.second).c_str());
        ASSERT_EQ(1u, recorder_.delivered.size());
        EXPECT_EQ(1, recorder_.delivered[0].flags);
        EXPECT_EQ(std::string("<Error> \n\"") + c.first + "\": " + GetGramParserErrText(GPE_INVALID_BUILTIN_NAME) + "\n",
                  recorder_.delivered[0].text);
    }
    recorder_.delivered.clear();
    // Neither call is an error: a null name is answered with an empty string, and "time" with DTMF
    // is a valid pair that merely has no registration. Only a name given without a matching key is
    // reported.
    EXPECT_STREQ("", parser_.GetBuiltinGrammarURI(nullptr, false).c_str());
    EXPECT_STREQ("", parser_.GetBuiltinGrammarURI("time", true).c_str());
    EXPECT_TRUE(recorder_.delivered.empty());
}

}  // namespace
