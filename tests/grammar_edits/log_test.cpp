// The grammar log tree: what loads and edits write, GetBTS, validation of stored
// logs (good and damaged), and rebuilding parsers from stored logs, with their
// external documents and built-in grammars.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "EditsTestUtil.h"

using edits_test::Abnf;
using edits_test::DataDir;
using edits_test::Dump;
using edits_test::Record;
using edits_test::Recorder;
using edits_test::Text;
using edits_test::ThroughImage;

namespace {

// Writes grammar logs, sends them through their stored image and rebuilds parsers from them,
// comparing rules, texts, documents and computed identifiers with those of the parser that wrote
// the log. A log is a tree with a document count, one record per document and, where present, a
// root index, a label and numbered operation records. An edited log has to be fetched with GetBTS,
// which adds the label and the modified text. The validation tests damage one detail of a
// well-formed log at a time. The tests on grammar files need TQ_TEST_DATA and are skipped without
// it.
std::string IdText(clsGrammarParser& p) {
    GrammarId id(GrammarId::STANDARD_ID);
    EXPECT_EQ(p.compute_md5(id), 0);
    return id.value;
}

bool HasRule(clsGrammarParser& p, const char* name) { return p.rule_map.find(name, 0) != p.rule_map.end(); }

// Gives the URI of each document by its number, 0 being the main grammar. The values are plain
// strings, so comparing two results checks both the URIs and the numbering, which the rule scopes
// follow.
std::map<int, std::string> Documents(clsGrammarParser& p) {
    std::map<int, TQSTRING::fString> uris;
    p.GetIdxToURIMap(uris);
    std::map<int, std::string> out;
    for (const auto& u : uris) out[u.first] = u.second.c_str();
    return out;
}

TEST(GrammarLog, BufferLoadWritesOneDocumentRecord) {
    Recorder r;
    const std::string text = Abnf("$a = b;");
    ASSERT_EQ(r.Load(text), 0) << r.Codes();
    const clsTypedBTS& log = r.parser.log_tree;
    EXPECT_EQ(log.GetInt(GP_NUM_OF_GRAM, -1), 1);
    EXPECT_EQ(log.GetInt(GP_ROOT_IDX, -1), 0);
    // The operation count is absent, not zero, until an edit is logged, so readers must test for
    // the key first.
    EXPECT_FALSE(log.KeyExists(GP_NUM_OF_OP, -1));
    const clsTypedBTS record = Record(log, GP_GRAM_BTS, 0);
    EXPECT_EQ(record.GetInt(GP_GRAM_FORMAT, -1), 1);
    // A grammar loaded from memory has no address, so its record carries this fixed marker in
    // place of a URI.
    EXPECT_EQ(Text(record, GP_URI), GP_BUFFER_GRAMMAR);
    EXPECT_EQ(Text(record, GP_RAW_TEXT), text);
    // A translation is stored for a grammar that was not written in ABNF; this one can be compiled
    // from its raw text.
    EXPECT_FALSE(record.KeyExists(GP_TANS, -1));
    EXPECT_EQ(record.GetInt(GP_NUM_OF_ERR, -1), 0);
    EXPECT_EQ(record.GetInt(GP_NUM_OF_WNG, -1), 0);

    // Without edits GetBTS adds the label only.
    r.parser.header.Label("orders");
    clsTypedBTS& out = r.parser.GetBTS();
    // GetBTS hands out the parser's own tree, not a copy. Whoever needs a snapshot that later
    // edits and loads leave alone must copy it, as the other tests do by way of ThroughImage.
    EXPECT_EQ(&out, &r.parser.log_tree);
    EXPECT_EQ(Text(out, GP_LABEL), "orders");
    EXPECT_FALSE(Record(out, GP_GRAM_BTS, 0).KeyExists(GP_MODIFIED, -1));
    EXPECT_TRUE(ValidGramParserBTS(out));
}

TEST(GrammarLog, MessagesOfTheLoadAreKept) {
    Recorder r;
    ASSERT_EQ(r.Load("#ABNF 1.0 UTF-8;\n$a = b;\n"), 2);  // no language: 214
    const clsTypedBTS record = Record(r.parser.log_tree, GP_GRAM_BTS, 0);
    EXPECT_EQ(record.GetInt(GP_NUM_OF_ERR, -1), 0);
    ASSERT_EQ(record.GetInt(GP_NUM_OF_WNG, -1), 1);
    // The record keeps the rendered text exactly as the callback received it, not just the code.
    // With at(0), a missing message ends the test with an exception instead of reading past the
    // vector.
    EXPECT_EQ(Text(record, GP_WNG, 0), r.delivered.at(0).text);
}

TEST(GrammarLog, LoadWithoutLogWritesNone) {
    Recorder r;
    ASSERT_EQ(r.Load(Abnf("$a = b;"), false), 0);
    // Without logging the tree has no entries at all, not even a document count of zero.
    EXPECT_EQ(r.parser.log_tree.EntryCount(), 0u);
}

// Rules added in name order after the loaded ones and a declared root give the
// same rule numbering when the stored text is compiled again.
const char kOrderBase[] = "$a = x (y | z);\n$b = $a w;";

// Leaves three operation records. An ASSERT that fails in here ends this helper and not the
// calling test, so the caller would go on with a half-edited parser and fail again further down.
void EditOrder(clsGrammarParser& p) {
    ASSERT_EQ(p.AddRule("$c = (p | q) $b", true, 1, nullptr, nullptr), 0);
    ASSERT_EQ(p.AddRule("$d = $c<0-2> {tag};", true, 1, nullptr, nullptr), 0);
    ASSERT_EQ(p.SetRoot("d", true), 0);
}

TEST(GrammarLog, EditedLogReloadsToTheSameRulesAndIdentifier) {
    Recorder edited;
    ASSERT_EQ(edited.Load(Abnf(kOrderBase, "b")), 0) << edited.Codes();
    edited.parser.header.Label("orders");
    EditOrder(edited.parser);
    // GetBTS comes after the edits because it writes the modified text into the main record. Going
    // through the image proves that what is checked below survives storage.
    const clsTypedBTS stored = ThroughImage(edited.parser.GetBTS());
    // The check takes a non-const tree, while this one stays const as the reference for the byte
    // comparison at the end.
    ASSERT_TRUE(ValidGramParserBTS(const_cast<clsTypedBTS&>(stored)));

    const clsTypedBTS main = Record(stored, GP_GRAM_BTS, 0);
    TQSTRING::fString abnf;
    edited.parser.GetGrammarText_ABNF_UTF8(abnf);
    // An edited log can be read in two ways: the main record holds the whole edited grammar as
    // ABNF under GP_MODIFIED, and it keeps the text from before the edits under GP_RAW_TEXT, to
    // which the operation records apply.
    EXPECT_EQ(Text(main, GP_MODIFIED), abnf.c_str());
    EXPECT_EQ(Text(stored, GP_LABEL), "orders");
    EXPECT_EQ(stored.GetInt(GP_NUM_OF_OP, -1), 3);

    Recorder reloaded;
    // The load gets a copy of its own, so that stored is sure to be unchanged when its image is
    // compared below.
    clsTypedBTS input(stored);
    EXPECT_EQ(reloaded.parser.LoadGrammarFromBTS(input), 0) << reloaded.Codes();
    EXPECT_EQ(Dump(reloaded.parser), Dump(edited.parser));
    EXPECT_EQ(reloaded.parser.rule_texts, edited.parser.rule_texts);
    EXPECT_EQ(reloaded.parser.header.Root(), "d");
    EXPECT_EQ(reloaded.parser.header.Label(), "orders");
    EXPECT_EQ(IdText(reloaded.parser), IdText(edited.parser));
    EXPECT_EQ(reloaded.parser.GetTreeMap().size(), 1u);

    // The stored log comes back whole, and a second trip changes nothing.
    clsTypedBTS again = ThroughImage(reloaded.parser.GetBTS());
    // Comparing images covers the whole tree, including the operation records and messages that
    // the separate checks above do not look at.
    std::vector<unsigned char> a, b;
    stored.WriteBTSImage(a);
    again.WriteBTSImage(b);
    EXPECT_EQ(a, b);
}

TEST(GrammarLog, ReplayOfTheStoredRecordsMatchesTheEditedParser) {
    Recorder edited;
    ASSERT_EQ(edited.Load(Abnf(kOrderBase, "b")), 0);
    EditOrder(edited.parser);
    ASSERT_EQ(edited.parser.AddRule("$a = n;", true, 1, nullptr, nullptr), 0);  // a replacement
    // $d still refers to $c, and the removal succeeds all the same: RemoveRule does not protect a
    // rule that others use.
    ASSERT_EQ(edited.parser.RemoveRule("c", true), 0);
    const clsTypedBTS stored = ThroughImage(edited.parser.GetBTS());

    Recorder replayed;
    // Replay has to start from the raw text, which is the grammar before any edit. Starting from
    // the modified text would apply the edits a second time.
    ASSERT_EQ(replayed.Load(Text(Record(stored, GP_GRAM_BTS, 0), GP_RAW_TEXT)), 0);
    const int count = stored.GetInt(GP_NUM_OF_OP, -1);
    ASSERT_EQ(count, 5);
    for (int j = 0; j < count; ++j) {
        clsTypedBTS op = Record(stored, GP_OP_BTS, j);
        EXPECT_EQ(replayed.parser.ReplayOperationBTS(op), 0) << j;
    }
    EXPECT_EQ(Dump(replayed.parser), Dump(edited.parser));
    // Equal identifiers show that the two parsers agree in what compute_md5 covers, in addition to
    // having the same printed rules.
    EXPECT_EQ(IdText(replayed.parser), IdText(edited.parser));
}

TEST(GrammarLog, ReloadOfItsOwnLogInPlace) {
    Recorder r;
    ASSERT_EQ(r.Load(Abnf(kOrderBase, "b")), 0);
    EditOrder(r.parser);
    const std::string before = Dump(r.parser);
    // The argument is a reference to this parser's own log_tree, the tree that a load clears and
    // fills again. The load must secure the stored contents before clearing it, or it would wipe
    // out its own input.
    EXPECT_EQ(r.parser.LoadGrammarFromBTS(r.parser.GetBTS()), 0) << r.Codes();
    EXPECT_EQ(Dump(r.parser), before);
}

// After a rebuild the next logged edit goes after the stored operations.
TEST(GrammarLog, EditsAfterAReloadAppendToTheStoredOperations) {
    Recorder edited;
    ASSERT_EQ(edited.Load(Abnf(kOrderBase, "b")), 0);
    EditOrder(edited.parser);
    const clsTypedBTS stored = ThroughImage(edited.parser.GetBTS());

    Recorder reloaded;
    clsTypedBTS input(stored);
    ASSERT_EQ(reloaded.parser.LoadGrammarFromBTS(input), 0);
    // The count continues from the stored log, so the next edit becomes record 3. Starting again
    // at 0 would overwrite the first stored operation.
    EXPECT_EQ(reloaded.parser.edit_op_count, 3);
    ASSERT_EQ(reloaded.parser.AddRule("$e = more $d;", true, 1, nullptr, nullptr), 0);
    ASSERT_EQ(reloaded.parser.SetRoot("e", true), 0);

    clsTypedBTS log = ThroughImage(reloaded.parser.GetBTS());
    ASSERT_TRUE(ValidGramParserBTS(log));
    ASSERT_EQ(log.GetInt(GP_NUM_OF_OP, -1), 5);
    // The three stored records must come through the rebuild and the two new edits byte for byte.
    for (int j = 0; j < 3; ++j) {
        std::vector<unsigned char> a, b;
        Record(stored, GP_OP_BTS, j).WriteBTSImage(a);
        Record(log, GP_OP_BTS, j).WriteBTSImage(b);
        EXPECT_EQ(a, b) << j;
    }
    EXPECT_EQ(Text(Record(log, GP_OP_BTS, 3), GP_ADD_RULE_RAW_TEXT), "$e = more $d;");
    EXPECT_EQ(Text(Record(log, GP_OP_BTS, 4), GP_SET_ROOT_RULENAME), "e");

    // Loading the longer log once more shows that the edits made after the first rebuild also
    // reached the modified text, from which $e and the new root are taken.
    Recorder third;
    ASSERT_EQ(third.parser.LoadGrammarFromBTS(log), 0) << third.Codes();
    EXPECT_TRUE(HasRule(third.parser, "e"));
    EXPECT_EQ(third.parser.header.Root(), "e");
    EXPECT_EQ(Dump(third.parser), Dump(reloaded.parser));
}

TEST(GrammarLog, ParserMadeByEditsAloneWritesAnEditGrammarRecord) {
    Recorder r;
    // No grammar is loaded first, so no load has written a document record that could hold the
    // modified text.
    ASSERT_EQ(r.parser.AddRule("$a = x | y", true, 1, nullptr, nullptr), 0);
    clsTypedBTS log = ThroughImage(r.parser.GetBTS());
    EXPECT_EQ(log.GetInt(GP_NUM_OF_GRAM, -1), 1);
    EXPECT_EQ(log.GetInt(GP_ROOT_IDX, -1), 0);
    const clsTypedBTS record = Record(log, GP_GRAM_BTS, 0);
    // The record made for such a parser bears its own marker, distinct from that of a grammar
    // loaded from memory. Without a document record the log would fail validation.
    EXPECT_EQ(Text(record, GP_URI), GP_EDIT_GRAMMAR);
    EXPECT_EQ(record.GetInt(GP_GRAM_FORMAT, -1), 1);
    EXPECT_TRUE(record.KeyExists(GP_MODIFIED, -1));
    ASSERT_TRUE(ValidGramParserBTS(log));

    Recorder reloaded;
    // Bit 1 of the result means an error. Testing that bit alone lets the load give warnings.
    EXPECT_EQ(reloaded.parser.LoadGrammarFromBTS(log) & 1, 0) << reloaded.Codes();
    EXPECT_TRUE(HasRule(reloaded.parser, "a"));
    EXPECT_EQ(reloaded.parser.edit_op_count, 1);
}

TEST(GrammarLog, GrxmlDocumentIsRebuiltFromItsTranslation) {
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<grammar xmlns=\"http://www.w3.org/2001/06/grammar\" version=\"1.0\" "
        "mode=\"dtmf\" root=\"pin\"><rule id=\"pin\">1 <ruleref uri=\"#two\"/></rule>"
        "<rule id=\"two\"><one-of><item>2</item><item>3</item></one-of></rule></grammar>";
    Recorder loaded;
    ASSERT_EQ(loaded.Load(xml) & 1, 0) << loaded.Codes();
    clsTypedBTS log = ThroughImage(loaded.parser.GetBTS());
    clsTypedBTS record = Record(log, GP_GRAM_BTS, 0);
    // Format 2 is the XML form. The record keeps the original XML as raw text and adds the ABNF
    // translation beside it.
    EXPECT_EQ(record.GetInt(GP_GRAM_FORMAT, -1), 2);
    EXPECT_EQ(Text(record, GP_RAW_TEXT), xml);
    ASSERT_EQ(Text(record, GP_TANS).compare(0, 5, "#ABNF"), 0) << Text(record, GP_TANS);
    // The translation is what is read back, not the XML.
    record.AddString("not a grammar", GP_RAW_TEXT, -1);
    // Adding under a key and index that are already in use replaces the entry, so the log still
    // has one document. The rebuild succeeds with the spoiled raw text, which leaves the
    // translation as its source.
    log.AddBTS(record, GP_GRAM_BTS, 0, 0);

    Recorder reloaded;
    EXPECT_EQ(reloaded.parser.LoadGrammarFromBTS(log) & 1, 0) << reloaded.Codes();
    EXPECT_EQ(Dump(reloaded.parser), Dump(loaded.parser));
}

// ---- built-in grammars ----

// The digits grammar is generated, but only where a built-in directory is set.
class BuiltinLog : public ::testing::Test {
protected:
    // The built-in path is static and shared by the parsers of the whole process, so it is saved
    // here and put back in TearDown. Otherwise the directory set here would stay in force for
    // later tests.
    void SetUp() override {
        hadPath_ = clsGrammarParser::BuiltinGrammarPath != nullptr;
        if (hadPath_) path_ = clsGrammarParser::BuiltinGrammarPath;
        clsGrammarParser::SetBuiltinGrammarPathForTests("/nonexistent-pack");
    }
    void TearDown() override { clsGrammarParser::SetBuiltinGrammarPathForTests(hadPath_ ? path_.c_str() : nullptr); }

private:
    // Kept apart from the text, so that a path that was null is restored as null and not as an
    // empty string.
    bool hadPath_ = false;
    std::string path_;
};

TEST_F(BuiltinLog, UneditedGrammarIsBuiltAgainFromItsURI) {
    Recorder loaded;
    ASSERT_EQ(loaded.parser.LoadGrammarFromURI("builtin:dtmf/digits?length=3", true) & 1, 0) << loaded.Codes();
    clsTypedBTS log = ThroughImage(loaded.parser.GetBTS());
    EXPECT_EQ(Text(Record(log, GP_GRAM_BTS, 0), GP_URI), "builtin:dtmf/digits?length=3");
    // The stored text is not what is read back: the URI is.
    clsTypedBTS record = Record(log, GP_GRAM_BTS, 0);
    // The planted text defines $other, a rule the digits grammar does not have. Its absence after
    // the reload tells which source was used.
    record.AddString("#ABNF 1.0 UTF-8;\nmode dtmf;\n$other = 1;\n", GP_RAW_TEXT, -1);
    log.AddBTS(record, GP_GRAM_BTS, 0, 0);

    Recorder reloaded;
    EXPECT_EQ(reloaded.parser.LoadGrammarFromBTS(log) & 1, 0) << reloaded.Codes();
    EXPECT_EQ(Dump(reloaded.parser), Dump(loaded.parser));
    EXPECT_FALSE(HasRule(reloaded.parser, "other"));
}

TEST_F(BuiltinLog, EditedGrammarIsRebuiltFromItsModifiedText) {
    Recorder edited;
    ASSERT_EQ(edited.parser.LoadGrammarFromURI("builtin:dtmf/digits?length=3", true) & 1, 0) << edited.Codes();
    ASSERT_EQ(edited.parser.AddRule("$zz_extra = 1 2 3;", true, 1, nullptr, nullptr), 0) << edited.Codes();
    clsTypedBTS log = ThroughImage(edited.parser.GetBTS());
    // The URI could not bring back $zz_extra, so an edited built-in grammar must carry its
    // modified text, and that text goes before the URI in the rebuild.
    ASSERT_TRUE(Record(log, GP_GRAM_BTS, 0).KeyExists(GP_MODIFIED, -1));

    Recorder reloaded;
    EXPECT_EQ(reloaded.parser.LoadGrammarFromBTS(log) & 1, 0) << reloaded.Codes();
    EXPECT_TRUE(HasRule(reloaded.parser, "zz_extra"));
    EXPECT_EQ(Dump(reloaded.parser), Dump(edited.parser));
    // The rules come from the stored text, yet the grammar keeps the URI it was first loaded from.
    EXPECT_EQ(std::string(reloaded.parser.GetURI()), "builtin:dtmf/digits?length=3");
}

// ---- validation ----

// A log with everything a check looks at: two documents, errors and warnings,
// and operations of all three kinds.
clsTypedBTS GoodLog(bool withOperations = true, bool withRoot = true) {
    clsTypedBTS log(4096);
    log.AddInt(2, GP_NUM_OF_GRAM, -1);
    if (withRoot) log.AddInt(0, GP_ROOT_IDX, -1);
    // Both documents declare one error and two warnings, and store exactly that many texts at
    // indexes from 0. The damaged rows rely on these numbers to put a count one step too far.
    for (int i = 0; i < 2; ++i) {
        clsTypedBTS doc(4096);
        doc.AddInt(1, GP_GRAM_FORMAT, -1);
        doc.AddString(i == 0 ? GP_BUFFER_GRAMMAR : "file:///x/other.abnf", GP_URI, -1);
        doc.AddString("#ABNF 1.0 UTF-8;\nlanguage en-US;\n$a = b;\n", GP_RAW_TEXT, -1);
        doc.AddInt(1, GP_NUM_OF_ERR, -1);
        doc.AddString("<Error> x", GP_ERR, 0);
        doc.AddInt(2, GP_NUM_OF_WNG, -1);
        doc.AddString("<Warning> y", GP_WNG, 0);
        doc.AddString("<Warning> z", GP_WNG, 1);
        log.AddBTS(doc, GP_GRAM_BTS, i, 0);
    }
    log.AddString("label", GP_LABEL, -1);
    // Leaves the operation count out altogether, which is a different case from a count of zero.
    if (!withOperations) return log;
    log.AddInt(3, GP_NUM_OF_OP, -1);
    for (int j = 0; j < 3; ++j) {
        clsTypedBTS op(4096);
        // The loop index doubles as the operation kind, so records 0, 1 and 2 are an addition, a
        // removal and a root change, each with its text under the key of its kind.
        op.AddInt(static_cast<unsigned long>(j), GP_OP_ID, -1);
        op.AddString(j == 0 ? "$c = d;" : "a", GramParserOpTextKey(j), -1);
        op.AddInt(1, GP_OP_NUM_OF_WNG, -1);
        op.AddString("<Warning> w", GP_OP_WNG, 0);
        op.AddInt(0, GP_OP_NUM_OF_ERR, -1);
        log.AddBTS(op, GP_OP_BTS, j, 0);
    }
    return log;
}

using Damage = std::function<void(clsTypedBTS&)>;

// Record returns a copy, so changing it does not reach the log. The changed copy has to be written
// back under the same index, where it replaces the old record.
void InDocument(clsTypedBTS& log, int i, const Damage& change) {
    clsTypedBTS doc = Record(log, GP_GRAM_BTS, i);
    change(doc);
    log.AddBTS(doc, GP_GRAM_BTS, i, 0);
}

void InOperation(clsTypedBTS& log, int j, const Damage& change) {
    clsTypedBTS op = Record(log, GP_OP_BTS, j);
    change(op);
    log.AddBTS(op, GP_OP_BTS, j, 0);
}

// One change to a well-formed log and the verdict expected from the check. The change is applied
// to a new GoodLog for each row, so rows do not affect one another.
struct Validity {
    const char* name;
    Damage damage;
    bool valid;
};

// The valid rows show where the check is lenient: operations and the root index may be left out,
// and an operation count of zero or less is accepted even though records are present. The rows
// after the gap must be refused.
const Validity kValidity[] = {
    {"Good", [](clsTypedBTS&) {}, true},
    {"WithoutOperations", [](clsTypedBTS& t) { t = GoodLog(false); }, true},
    {"WithoutRootIndex", [](clsTypedBTS& t) { t = GoodLog(true, false); }, true},
    {"OperationCountZero", [](clsTypedBTS& t) { t.AddInt(0, GP_NUM_OF_OP, -1); }, true},
    {"OperationCountNegative", [](clsTypedBTS& t) { t.AddInt(static_cast<unsigned long>(-5), GP_NUM_OF_OP, -1); }, true},
    {"MessageCountOfAnotherType", [](clsTypedBTS& t) { InDocument(t, 1, [](clsTypedBTS& d) {
         // Document 1 has one error text. Read as 7, this count would run past it and be refused,
         // so the verdict shows that a count that is no integer is ignored in a document record.
         d.AddString("7", GP_NUM_OF_ERR, -1); }); }, true},
    {"RawTextAbsent", [](clsTypedBTS& t) { InDocument(t, 0, [](clsTypedBTS& d) {
         // The text is replaced by an integer. The check lets this through, and the fault surfaces
         // when the main document is compiled, with message 408.
         d.AddInt(3, GP_RAW_TEXT, -1); }); }, true},

    {"NoDocumentCount", [](clsTypedBTS& t) {
         // A key is left out by building a new tree without it. This one has a document record but
         // no count to announce it.
         clsTypedBTS copy(4096); copy.AddBTS(Record(t, GP_GRAM_BTS, 0), GP_GRAM_BTS, 0, 0); t = copy; }, false},
    {"DocumentCountAsString", [](clsTypedBTS& t) { t.AddString("2", GP_NUM_OF_GRAM, -1); }, false},
    {"DocumentCountPastTheRecords", [](clsTypedBTS& t) { t.AddInt(0x7fffffff, GP_NUM_OF_GRAM, -1); }, false},
    {"RootIndexEqualToCount", [](clsTypedBTS& t) { t.AddInt(2, GP_ROOT_IDX, -1); }, false},
    {"RootIndexNegative", [](clsTypedBTS& t) { t.AddInt(static_cast<unsigned long>(-1), GP_ROOT_IDX, -1); }, false},
    {"RootIndexAsString", [](clsTypedBTS& t) { t.AddString("0", GP_ROOT_IDX, -1); }, false},
    {"DocumentRecordNotATree", [](clsTypedBTS& t) { t.AddString("doc", GP_GRAM_BTS, 1); }, false},
    {"DocumentWithoutURI", [](clsTypedBTS& t) { InDocument(t, 1, [](clsTypedBTS& d) {
         clsTypedBTS copy(4096); copy.AddInt(1, GP_GRAM_FORMAT, -1); d = copy; }); }, false},
    {"URIAsInteger", [](clsTypedBTS& t) { InDocument(t, 0, [](clsTypedBTS& d) { d.AddInt(1, GP_URI, -1); }); }, false},
    {"FormatAsString", [](clsTypedBTS& t) { InDocument(t, 0, [](clsTypedBTS& d) {
         d.AddString("1", GP_GRAM_FORMAT, -1); }); }, false},
    {"ErrorCountPastTheTexts", [](clsTypedBTS& t) { InDocument(t, 1, [](clsTypedBTS& d) {
         // One error text is stored, at index 0, so a count of 2 also asks for index 1, which does
         // not exist.
         d.AddInt(2, GP_NUM_OF_ERR, -1); }); }, false},
    {"WarningTextAsInteger", [](clsTypedBTS& t) { InDocument(t, 0, [](clsTypedBTS& d) {
         // Index 1 is the second of two warnings, so this row proves that the check goes on past
         // the first text.
         d.AddInt(4, GP_WNG, 1); }); }, false},
    {"OperationCountAsString", [](clsTypedBTS& t) { t.AddString("3", GP_NUM_OF_OP, -1); }, false},
    {"OperationCountPastTheRecords", [](clsTypedBTS& t) { t.AddInt(4, GP_NUM_OF_OP, -1); }, false},
    {"OperationRecordNotATree", [](clsTypedBTS& t) { t.AddInt(1, GP_OP_BTS, 2); }, false},
    {"OperationKindThree", [](clsTypedBTS& t) { InOperation(t, 1, [](clsTypedBTS& o) {
         // Kinds run from 0 to 2, which makes 3 the first unknown one.
         o.AddInt(3, GP_OP_ID, -1); }); }, false},
    {"OperationKindAsString", [](clsTypedBTS& t) { InOperation(t, 1, [](clsTypedBTS& o) {
         o.AddString("1", GP_OP_ID, -1); }); }, false},
    {"OperationWithoutWarningCount", [](clsTypedBTS& t) { InOperation(t, 2, [](clsTypedBTS& o) {
         // The record is otherwise complete for a root change. Operation records must carry both
         // message counts, whereas document records may lack theirs, as in the test with two
         // records for one document.
         clsTypedBTS copy(4096); copy.AddInt(2, GP_OP_ID, -1); copy.AddString("a", GP_SET_ROOT_RULENAME, -1);
         copy.AddInt(0, GP_OP_NUM_OF_ERR, -1); o = copy; }); }, false},
    {"OperationWithoutErrorCount", [](clsTypedBTS& t) { InOperation(t, 0, [](clsTypedBTS& o) {
         clsTypedBTS copy(4096); copy.AddInt(0, GP_OP_ID, -1); copy.AddString("$c = d;", GP_ADD_RULE_RAW_TEXT, -1);
         copy.AddInt(0, GP_OP_NUM_OF_WNG, -1); o = copy; }); }, false},
    {"OperationTextUnderAnotherKindsKey", [](clsTypedBTS& t) { InOperation(t, 1, [](clsTypedBTS& o) {
         // The record becomes a root change while its text stays under the key of a removal, so
         // the key that belongs to kind 2 is missing.
         o.AddInt(2, GP_OP_ID, -1); }); }, false},
    {"OperationTextAsInteger", [](clsTypedBTS& t) { InOperation(t, 0, [](clsTypedBTS& o) {
         o.AddInt(9, GP_ADD_RULE_RAW_TEXT, -1); }); }, false},
    {"OperationWarningCountPastTheTexts", [](clsTypedBTS& t) { InOperation(t, 0, [](clsTypedBTS& o) {
         // One warning text is stored, so index 1 is already missing for a count of a million.
         o.AddInt(1000000, GP_OP_NUM_OF_WNG, -1); }); }, false},
};

class LogValidity : public ::testing::TestWithParam<Validity> {};

TEST_P(LogValidity, CheckAndLoad) {
    const Validity& c = GetParam();
    clsTypedBTS log = GoodLog();
    c.damage(log);
    EXPECT_EQ(ValidGramParserBTS(log), c.valid);
    // The same through a stored image.
    clsTypedBTS stored = ThroughImage(log);
    EXPECT_EQ(ValidGramParserBTS(stored), c.valid);

    Recorder r;
    // The parser holds a grammar beforehand, so the checks at the end can tell a reset parser from
    // one that was merely left untouched.
    ASSERT_EQ(r.Load(Abnf("$keep = me;")), 0);
    const int result = r.parser.LoadGrammarFromBTS(stored);
    if (c.valid) {
        // A log that passes the check may still fail to compile, as the row with an integer for
        // its raw text does. So the result is not tested, just that the log itself was not
        // refused.
        EXPECT_EQ(r.Codes().find("313"), std::string::npos) << r.Codes();
        return;
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(r.Codes(), "313");
    // The parser stays reset.
    EXPECT_EQ(r.parser.rule_map.size(), 2u);
    EXPECT_TRUE(r.parser.GetTreeMap().empty());
    EXPECT_EQ(r.parser.log_tree.EntryCount(), 0u);
    // The flag has to be cleared on the refusal path too, not just after a finished rebuild.
    EXPECT_FALSE(r.parser.loading_from_log);
}

INSTANTIATE_TEST_SUITE_P(Logs, LogValidity, ::testing::ValuesIn(kValidity),
                         [](const ::testing::TestParamInfo<Validity>& i) { return std::string(i.param.name); });

// Valid logs whose contents are odd still load without harm.
// A stored chain of documents, each referring to the next: the rebuild finds
// each document's record once, so a long chain rebuilds in about linear time.
TEST(GrammarLog, LongDocumentChainRebuilds) {
    const int n = 5000;
    clsTypedBTS log(4096);
    log.AddInt(n, GP_NUM_OF_GRAM, -1);
    log.AddInt(0, GP_ROOT_IDX, -1);
    for (int i = 0; i < n; ++i) {
        clsTypedBTS doc(4096);
        doc.AddInt(1, GP_GRAM_FORMAT, -1);
        doc.AddString(("file:///chain/d" + std::to_string(i) + ".gram").c_str(), GP_URI, -1);
        // Document 0 gets "$r = $<d1.gram> | w;" and document 4999 just "$r = w;", which ends the
        // chain. The names are relative and must resolve against the URI of the document they
        // stand in to match a stored record. They name no rule, so each referenced document has to
        // declare a root, and $r is public because a private rule cannot be used from outside.
        const std::string next = i + 1 < n ? "$<d" + std::to_string(i + 1) + ".gram> | " : "";
        doc.AddString(("#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $r;\npublic $r = " + next + "w;\n").c_str(),
                      GP_RAW_TEXT, -1);
        log.AddBTS(doc, GP_GRAM_BTS, i, 0);
    }
    Recorder r;
    EXPECT_EQ(r.parser.LoadGrammarFromBTS(log), 0) << r.Codes();
    // One entry per record shows that the rebuild followed the chain to its end and made no
    // document twice.
    EXPECT_EQ(r.parser.GetTreeMap().size(), static_cast<size_t>(n));
}

TEST(GrammarLog, StoredTextOfAnotherTypeIsRefusedAsNoGrammar) {
    clsTypedBTS log = GoodLog();
    InDocument(log, 0, [](clsTypedBTS& d) { d.AddInt(3, GP_RAW_TEXT, -1); });
    // The label has the wrong type as well, so the load meets two odd values in one log.
    log.AddInt(7, GP_LABEL, -1);
    Recorder r;
    EXPECT_EQ(r.parser.LoadGrammarFromBTS(log) & 1, 1);
    EXPECT_NE(r.Codes().find("408"), std::string::npos) << r.Codes();
}

TEST(GrammarLog, TwoRecordsForOneExternalDocumentLoadWithoutHarm) {
    clsTypedBTS log(4096);
    const std::string main = Abnf("$a = $<file:///x/other.abnf#r>;", "a");
    const std::string other = Abnf("public $r = s;");
    log.AddInt(3, GP_NUM_OF_GRAM, -1);
    log.AddInt(0, GP_ROOT_IDX, -1);
    // The last two records share one URI, so the reference in the main grammar matches both.
    const char* uris[] = {GP_BUFFER_GRAMMAR, "file:///x/other.abnf", "file:///x/other.abnf"};
    for (int i = 0; i < 3; ++i) {
        clsTypedBTS doc(4096);
        doc.AddInt(1, GP_GRAM_FORMAT, -1);
        doc.AddString(uris[i], GP_URI, -1);
        doc.AddString(i == 0 ? main.c_str() : other.c_str(), GP_RAW_TEXT, -1);
        log.AddBTS(doc, GP_GRAM_BTS, i, 0);
    }
    ASSERT_TRUE(ValidGramParserBTS(log));
    Recorder r;
    // The result is left unchecked on purpose: what counts is that $a is there and that the
    // repeated record does not become a third document.
    r.parser.LoadGrammarFromBTS(log);
    EXPECT_TRUE(HasRule(r.parser, "a"));
    EXPECT_EQ(r.parser.GetTreeMap().size(), 2u);
}

// ---- external documents ----

class ExternalLog : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = DataDir();
        // A skip in SetUp also keeps the test body from running, so Path is not used with an empty
        // folder.
        if (dir_.empty()) GTEST_SKIP() << "TQ_TEST_DATA is not set";
    }
    std::string Path(const char* name) const { return dir_ + "/" + name; }
    std::string dir_;
};

TEST_F(ExternalLog, LoadWritesOneRecordPerDocumentInScopeOrder) {
    Recorder r;
    ASSERT_EQ(r.parser.LoadGrammarFromURI(Path("main.abnf").c_str(), true), 0) << r.Codes();
    const clsTypedBTS& log = r.parser.log_tree;
    ASSERT_EQ(log.GetInt(GP_NUM_OF_GRAM, -1), 3);
    EXPECT_EQ(log.GetInt(GP_ROOT_IDX, -1), 0);
    const std::map<int, std::string> docs = Documents(r.parser);
    ASSERT_EQ(docs.size(), 3u);
    const char* names[] = {"/main.abnf", "/ext.abnf", "/sub/root_ext.abnf"};
    // The record index and the document number must agree: main.abnf is 0, ext.abnf 1 and the
    // document in the subfolder 2.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const clsTypedBTS record = Record(log, GP_GRAM_BTS, i);
        const std::string uri = Text(record, GP_URI);
        EXPECT_EQ(uri, docs.at(i));
        // The load was given a plain path, but the record holds a full file URI. That makes the
        // stored log independent of the base a later parser is given.
        EXPECT_EQ(uri.compare(0, 8, "file:///"), 0) << uri;
        EXPECT_NE(uri.find(std::string("edits") + names[i]), std::string::npos) << uri;
        EXPECT_EQ(record.GetInt(GP_GRAM_FORMAT, -1), 1);
        EXPECT_EQ(record.GetInt(GP_NUM_OF_ERR, -1), 0);
    }
}

TEST_F(ExternalLog, StoredLogRebuildsEveryDocumentAndTheSameRules) {
    Recorder loaded;
    ASSERT_EQ(loaded.parser.LoadGrammarFromURI(Path("main.abnf").c_str(), true), 0) << loaded.Codes();
    clsTypedBTS stored = ThroughImage(loaded.parser.GetBTS());

    // Another base: a stored log names its documents by their own URIs.
    Recorder reloaded("file:///nowhere/");
    EXPECT_EQ(reloaded.parser.LoadGrammarFromBTS(stored), 0) << reloaded.Codes();
    EXPECT_EQ(Dump(reloaded.parser), Dump(loaded.parser));
    // The numbers are compared along with the URIs, since a document with another number would put
    // its rules in another scope.
    EXPECT_EQ(Documents(reloaded.parser), Documents(loaded.parser));
    EXPECT_EQ(IdText(reloaded.parser), IdText(loaded.parser));
    EXPECT_EQ(std::string(reloaded.parser.GetURI()), std::string(loaded.parser.GetURI()));
}

// The document is made for the reference with a rule name; its root is still
// the one it declares.
TEST_F(ExternalLog, DocumentReachedByRuleAndByRootKeepsItsRoot) {
    Recorder loaded;
    ASSERT_EQ(loaded.parser.LoadGrammarFromURI(Path("both_refs.abnf").c_str(), true), 0) << loaded.Codes();
    clsTypedBTS stored = ThroughImage(loaded.parser.GetBTS());
    Recorder reloaded;
    EXPECT_EQ(reloaded.parser.LoadGrammarFromBTS(stored), 0) << reloaded.Codes();
    EXPECT_EQ(Dump(reloaded.parser), Dump(loaded.parser));
}

TEST_F(ExternalLog, EditedGrammarWithExternalReferencesReloads) {
    Recorder edited;
    ASSERT_EQ(edited.parser.LoadGrammarFromURI(Path("main.abnf").c_str(), true), 0) << edited.Codes();
    // After this edit the main document is rebuilt from its modified text, so its external
    // references must survive being written out as ABNF and still match the stored records.
    ASSERT_EQ(edited.parser.AddRule("$size = tiny | huge;", true, 1, nullptr, nullptr), 0) << edited.Codes();
    clsTypedBTS stored = ThroughImage(edited.parser.GetBTS());

    Recorder reloaded;
    EXPECT_EQ(reloaded.parser.LoadGrammarFromBTS(stored), 0) << reloaded.Codes();
    EXPECT_EQ(Dump(reloaded.parser), Dump(edited.parser));
    EXPECT_EQ(IdText(reloaded.parser), IdText(edited.parser));
}

TEST_F(ExternalLog, GrammarThatReferencesItselfReloadsWithOneDocument) {
    Recorder loaded;
    ASSERT_EQ(loaded.parser.LoadGrammarFromURI(Path("self.abnf").c_str(), true), 0) << loaded.Codes();
    // The reference leads back to the document being loaded, so no second one is made. The rebuild
    // must come to the same count.
    ASSERT_EQ(loaded.parser.GetTreeMap().size(), 1u);
    clsTypedBTS stored = ThroughImage(loaded.parser.GetBTS());

    Recorder reloaded;
    EXPECT_EQ(reloaded.parser.LoadGrammarFromBTS(stored), 0) << reloaded.Codes();
    EXPECT_EQ(Dump(reloaded.parser), Dump(loaded.parser));
    EXPECT_EQ(reloaded.parser.GetTreeMap().size(), 1u);
}

// The rebuild first makes a document for the reference to itself, then drops
// it: the other document still gets number 1, and its rules scope 1.
TEST_F(ExternalLog, GrammarThatReferencesItselfAndAnotherReloadsNumberedDensely) {
    Recorder loaded;
    ASSERT_EQ(loaded.parser.LoadGrammarFromURI(Path("self_other.abnf").c_str(), true), 0) << loaded.Codes();
    ASSERT_EQ(Documents(loaded.parser).size(), 2u);
    clsTypedBTS stored = ThroughImage(loaded.parser.GetBTS());

    Recorder reloaded;
    EXPECT_EQ(reloaded.parser.LoadGrammarFromBTS(stored), 0) << reloaded.Codes();
    EXPECT_EQ(Documents(reloaded.parser), Documents(loaded.parser));
    // The scope in the lookup is the document number, so finding the rule under 1 shows that the
    // dropped document left no gap.
    EXPECT_NE(reloaded.parser.rule_map.find("extra", 1), reloaded.parser.rule_map.end());
    EXPECT_EQ(Dump(reloaded.parser), Dump(loaded.parser));

    // A document that a later edit brings in takes the next number.
    const std::string more = "$more = $<" + Path("ext.abnf") + "#other>;";
    // Bits 1 and 4 of the result must be clear, while a warning, bit 2, is let through.
    ASSERT_EQ(reloaded.parser.AddRule(more.c_str(), true, 1, nullptr, nullptr) & 5, 0) << reloaded.Codes();
    const std::map<int, std::string> after = Documents(reloaded.parser);
    ASSERT_EQ(after.size(), 3u);  // the sub-document ext.abnf names is there already
    // Checking for number 2 first avoids an exception from at. If the dropped document had left a
    // gap, the new one would have another number and the empty string would fail the search below.
    const std::string ext = after.count(2) ? after.at(2) : "";
    EXPECT_NE(ext.find("/edits/ext.abnf"), std::string::npos) << ext;
}

// Off: compiling such an edit reads the rule definitions of a document whose
// syntax memory was freed at the end of its load (use after free under ASan).
TEST_F(ExternalLog, EditThatReferencesALoadedDocument) {
    Recorder r;
    ASSERT_EQ(r.parser.LoadGrammarFromURI(Path("main.abnf").c_str(), true), 0) << r.Codes();
    // Document 1 is ext.abnf, and its full URI is used so that the references lead to the document
    // already loaded.
    const std::string ext = Documents(r.parser).at(1);
    const std::string rule = "$more = $<" + ext + "#drink> $<" + ext + "#hidden>;";
    // $hidden is private: 307 for it, the public $drink compiles.
    EXPECT_EQ(r.parser.AddRule(rule.c_str(), true, 1, nullptr, nullptr) & 1, 1) << r.Codes();
    EXPECT_NE(r.Codes().find("307"), std::string::npos) << r.Codes();
    // The error for $hidden does not undo the edit: $more is in the map although the call returned
    // the error bit. An addition refused for its format or blank text leaves the map as it was.
    EXPECT_TRUE(HasRule(r.parser, "more"));
}

}  // namespace
