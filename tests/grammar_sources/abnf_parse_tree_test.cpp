// Per-document parse object: source lines, the buffer, edit-text and URI roads,
// root and language checks, external references and message delivery.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AbnfTestUtil.h"
#include "uritools.h"

namespace {

using abnf_test::Brief;
using abnf_test::DumpRules;
using abnf_test::RecordingOwner;

std::vector<std::string> SplitLines(const char* text) {
    GramSourceLines lines;
    lines.Split(text);
    // Holds for each text tried, empty and null ones included: a split leaves the reading position
    // at the first line.
    EXPECT_EQ(0, lines.currentLine);
    return std::vector<std::string>(lines.lines.begin(), lines.lines.end());
}

TEST(GramSourceLinesTest, EachLineKeepsItsOwnLineEnd) {
    EXPECT_EQ((std::vector<std::string>{"a\r\n", "b\r", "c\n", "d"}), SplitLines("a\r\nb\rc\nd"));
    EXPECT_EQ((std::vector<std::string>{"x\r"}), SplitLines("x\r"));
    // A line feed followed by a carriage return is no pair. Of these five bytes the second and
    // third form the one two-byte end, which gives four lines.
    EXPECT_EQ((std::vector<std::string>{"\n", "\r\n", "\r", "\r"}), SplitLines("\n\r\n\r\r"));
    EXPECT_TRUE(SplitLines("").empty());
    EXPECT_TRUE(SplitLines(nullptr).empty());
    // The last byte a carriage return, in a buffer with nothing after it.
    std::vector<char> exact{'a', '\r', '\0'};
    // The splitter may look at the terminator for a line feed but no further, as the vector ends
    // there.
    EXPECT_EQ((std::vector<std::string>{"a\r"}), SplitLines(exact.data()));
}

// A document loaded from memory through the owner's road.
struct BufferLoad {
    explicit BufferLoad(const std::string& text, bool keepLog = true)
        : tree(keepLog, &owner.parser, 0) {
        result = tree.LoadFromBuffer(text.data(), static_cast<unsigned>(text.size()), "Buffer_Grammar", true);
    }
    RecordingOwner owner;
    clsGramParseTree tree;
    int result;
};

TEST(GramParseTreeTest, BufferRoadParsesAndChecksTheHeader) {
    struct Case {
        const char* name;
        const char* text;
        // Status bits: 1 for an error, 2 for a warning, 0 for neither. A missing language is a
        // warning, hence 2.
        int result;
        const char* errors;
        const char* warnings;
        // The root name left after the checks. A refused one is cleared: $other is not defined, so
        // 308 is reported and the root is "". With a syntax error the checks do not run, so the
        // undefined x stays.
        const char* root;
    } cases[] = {
        {"complete", "#ABNF 1.0;\nlanguage en-US;\nroot $main;\npublic $main = hi;", 0, "", "", "main"},
        {"no language in voice mode", "#ABNF 1.0;\n$main = hi;", 2, "", "214@-1:-1", ""},
        {"no language in dtmf mode", "#ABNF 1.0;\nmode dtmf;\n$main = 1;", 0, "", "", ""},
        {"reserved root", "#ABNF 1.0;\nlanguage en;\nroot $NULL;\n$main = hi;", 1, "208@-1:-1'$NULL'", "", ""},
        {"undefined root", "#ABNF 1.0;\nlanguage en;\nroot $other;\n$main = hi;", 1, "308@-1:-1'$other'", "",
         ""},
        {"syntax error skips the checks", "#ABNF 1.0;\nroot $x;\n$main = hi |;", 1, "205@3:13';'", "", "x"},
        {"no self-identifying header", "$main = hi; $b = c;", 1, "408@-1:-1", "", ""},
        {"too short for the format test", "#ABNF 1.0;", 1, "408@-1:-1", "", ""},
        {"malformed header line", "#ABNF 1.0; \n$a = b;", 1, "109@1:1'#ABNF'", "", ""},
        {"GrXML the converter refuses", "<?xml version=\"1.0\"?><grammar/>", 1, "410@-1:-1 410@-1:-1", "", ""},
        {"text after the last rule", "#ABNF 1.0;\nmode dtmf;\n$a = 1; $b", 1, "111@-1:-1", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BufferLoad load(c.text);
        EXPECT_EQ(c.result, load.result);
        EXPECT_EQ(c.errors, Brief(load.tree.errors));
        EXPECT_EQ(c.warnings, Brief(load.tree.warnings));
        EXPECT_STREQ(c.root, load.tree.header.Root().c_str());
        // With the log on, the number of kept messages must equal the number delivered, so none is
        // lost or sent twice.
        EXPECT_EQ(load.tree.errors.size() + load.tree.warnings.size(), load.owner.delivered.size());
        for (const auto& d : load.owner.delivered) EXPECT_NE(std::string::npos, d.second.find("Buffer_Grammar"));
    }
}

TEST(GramParseTreeTest, BufferRoadKeepsTheTextAndItsEncoding) {
    BufferLoad utf8("\xEF\xBB\xBF#ABNF 1.0;\nmode dtmf;\n$a = 1;");
    EXPECT_EQ(0, utf8.result) << Brief(utf8.tree.errors);
    EXPECT_STREQ("UTF-8", utf8.tree.header.Encoding().c_str()) << "a UTF-8 mark without declaration is UTF-8";
    // Eight bytes are the three of the mark and the five of "#ABNF".
    EXPECT_EQ(0, std::strncmp(utf8.tree.rawText.c_str(), "\xEF\xBB\xBF#ABNF", 8)) << "the text is kept as received";
    EXPECT_EQ(1, utf8.tree.GetGrammarFormat());
    EXPECT_EQ(1, utf8.tree.header.grammar_format);
    EXPECT_TRUE(utf8.tree.header.has_header);

    BufferLoad latin("#ABNF 1.0 ISO-8859-1;\nmode dtmf;\n$a = caf\xE9;");
    EXPECT_EQ(0, latin.result);
    EXPECT_STREQ("ISO-8859-1", latin.tree.header.Encoding().c_str());
    // The byte E9 comes back as one byte; a conversion to UTF-8 would have made it two.
    EXPECT_EQ("$a = 'caf\xE9';", DumpRules(latin.tree)) << "a buffer is parsed as given";
}

TEST(GramParseTreeTest, MessagesAreKeptOnlyWithALogButAlwaysDelivered) {
    // Without a log the lists stay empty, yet the result still tells of the error. The two
    // deliveries are the missing parenthesis and the skipped statement.
    BufferLoad quiet("#ABNF 1.0;\n$a = (b;", false);
    EXPECT_EQ(1, quiet.result);
    EXPECT_TRUE(quiet.tree.errors.empty());
    ASSERT_EQ(2u, quiet.owner.delivered.size());
    EXPECT_EQ(1, quiet.owner.delivered[0].first);
    // The position is that of the open parenthesis, while the quoted token is the semicolon at
    // which the closing one was missed. Five blanks put the caret under column 6.
    EXPECT_EQ("<Error> Buffer_Grammar\nline 2,column 6,\";\": Missing ')'.\n$a = (b;\n     ^\n",
              quiet.owner.delivered[0].second);

    RecordingOwner owner;
    clsGramParseTree tree(true, &owner.parser, 0);
    tree.label = "L";
    // This message is delivered and sets its status bit, but neither list keeps it although the
    // log is on. Positions of -1 leave line and column out of the text.
    tree.ReportError(4, GPE_OPEN_URI_FAILED, -1, -1, nullptr, nullptr, "file:///x");
    EXPECT_EQ(4, tree.status);
    EXPECT_TRUE(tree.errors.empty() && tree.warnings.empty());
    ASSERT_EQ(1u, owner.delivered.size());
    EXPECT_EQ("<Error> L\nFailed opening uri.\nfile:///x\n", owner.delivered[0].second);
}

TEST(GramParseTreeTest, EditTextsReportThroughTheEditLog) {
    RecordingOwner owner;
    owner.parser.keep_log = true;
    clsGramParseTree edit(true, &owner.parser, 0);
    // The redefinition is a warning and the result stays 0, whereas the buffer road returns 2 for
    // the same kind of text.
    EXPECT_EQ(0, edit.LoadEditText("$a = x;\n$a = y;"));
    EXPECT_STREQ("Edit_Grammar", edit.label.c_str());
    EXPECT_TRUE(edit.warnings.empty()) << "edit messages go to the parser object";
    EXPECT_EQ("207@2:1'$a'", Brief(owner.parser.edit_log.warnings));
    ASSERT_EQ(1u, owner.delivered.size());
    // Comparing the found position with 0 asks for a prefix. Nothing follows "<Warning> " on the
    // first line: the edit message is rendered without the label, though the tree has one.
    EXPECT_EQ(0u, owner.delivered[0].second.find("<Warning> \nline 2,column 1,\"$a\": Rule redefinition skipped."));

    clsGramParseTree broken(true, &owner.parser, 0);
    EXPECT_EQ(1, broken.LoadEditText("$a = ;"));
    EXPECT_EQ("205@1:6';'", Brief(owner.parser.edit_log.errors));
}

TEST(GramParseTreeTest, ExternalReferencesGetOneDocumentPerResolvedURI) {
    RecordingOwner owner;
    // The trailing slash makes grammars a directory, so sub/b.gram lands below it instead of
    // replacing it.
    owner.parser.SetBaseURI("file:///grammars/");
    clsGramParseTree tree(true, &owner.parser, 0);
    const std::string text =
        "#ABNF 1.0;\nmode dtmf;\n$a = $<sub/b.gram#r> $<sub/b.gram#r> $<./sub/b.gram#s> $<c.gram> $GARBAGE;";
    EXPECT_EQ(0, tree.LoadFromBuffer(text.data(), static_cast<unsigned>(text.size()), "Buffer_Grammar", true))
        << Brief(tree.errors);
    // Five references hold four texts, as sub/b.gram#r comes twice. Resolved and without their
    // fragments they name three documents, the pending ones below.
    ASSERT_EQ(4u, tree.externalRefs.size()) << "one entry per distinct reference text";
    const ExternalRef& r = tree.externalRefs.at(TQSTRING::fString("sub/b.gram#r"));
    const ExternalRef& s = tree.externalRefs.at(TQSTRING::fString("./sub/b.gram#s"));
    EXPECT_STREQ("r", r.rootName.c_str());
    EXPECT_STREQ("s", s.rootName.c_str());
    ASSERT_NE(nullptr, r.tree);
    EXPECT_EQ(r.tree, s.tree) << "two texts of one URI share a document";
    std::string pending;
    for (const auto& p : owner.parser.pending_trees) pending += std::string(p.first.c_str()) + " ";
    EXPECT_EQ("builtin:grammar/garbage? file:///grammars/c.gram file:///grammars/sub/b.gram ", pending);
    // A dot sorts before a letter, so ./sub/b.gram#s is handled ahead of sub/b.gram#r although it
    // comes later in the text. It is the first of all four keys, so its document also gets the
    // first index, 1.
    EXPECT_STREQ("s", r.tree->header.Root().c_str()) << "the first reference in key order names the root";
    EXPECT_EQ(1, r.tree->index);
}

TEST(GramParseTreeTest, UriRoadHandsBuiltinsOverAndResolvesTheRest) {
    RecordingOwner owner;
    {
        clsGramParseTree tree(true, &owner.parser, 0);
        EXPECT_EQ(1, tree.LoadFromURI("builtin:grammar/nosuch", "", true));
        EXPECT_EQ("316@-1:-1", Brief(tree.errors)) << "built-in grammars come from their own loader";
        EXPECT_STREQ("builtin:grammar/nosuch", tree.label.c_str());
    }
    {
        clsGramParseTree tree(true, &owner.parser, 0);
        // The scheme has to match as a whole: xbuiltin is not taken for builtin and is refused
        // with 404.
        EXPECT_EQ(4, tree.LoadFromURI("xbuiltin:grammar/digits", "", true));
        EXPECT_EQ("404@-1:-1'xbuiltin'", Brief(tree.errors));
    }
    {
        clsGramParseTree tree(true, &owner.parser, 0);
        // Here "builtin:" stands inside the path, so it must not send the URI to the built-in
        // loader.
        EXPECT_EQ(4, tree.LoadFromURI("file:///builtin:x", "", true)) << "fetched, and the fetch fails";
        EXPECT_EQ(4, tree.status & 4);
        EXPECT_STREQ("file:///builtin:x", tree.label.c_str());
    }
    {
        clsGramParseTree tree(true, &owner.parser, 0);
        // The bracket in the host is not closed. The message has no token and carries the whole
        // URI in extraText instead.
        EXPECT_EQ(4, tree.LoadFromURI("http://[bad", "", true));
        EXPECT_EQ("401@-1:-1", Brief(tree.errors));
        EXPECT_STREQ("http://[bad", tree.errors[0].extraText.c_str());
    }
}

TEST(GramParseTreeTest, ADocumentDeliversABoundedNumberOfMessages) {
    // All that is appended stays on the third line. Each 16-byte piece redefines $a and holds a
    // stray #, so some 25000 pieces raise far more messages than are kept.
    std::string text = "#ABNF 1.0;\nmode dtmf;\n$a = b;";
    while (text.size() < 400000) text += " $a=b; $c = d #;";
    BufferLoad load(text);
    // 3 is the error bit 1 plus the warning bit 2.
    EXPECT_EQ(3, load.result) << "the buffer road returns the status bits";
    const size_t kept = load.tree.errors.size() + load.tree.warnings.size();
    EXPECT_EQ(static_cast<size_t>(clsGramParseTree::kMaxMessages), kept);
    EXPECT_EQ(kept, load.owner.delivered.size());
    // The third line is nearly 400000 bytes long and has to be cut, or each message would carry a
    // copy of it all.
    EXPECT_EQ(GramParserMessage::kMaxSourceLineLength, load.tree.warnings[0].sourceLine.length());
}

TEST(GramParseTreeTest, OutOfVocabularyReachesBothHeaders) {
    RecordingOwner owner;
    clsGramParseTree tree(false, &owner.parser, 0);
    tree.SetOOV(true);
    EXPECT_TRUE(tree.header.UseOOV());
    EXPECT_TRUE(owner.parser.GetHeader().UseOOV());
}

TEST(GramParseTreeTest, ReleasingParseMemoryKeepsTextsAndMessages) {
    BufferLoad load("#ABNF 1.0;\nmode dtmf;\n$a = 1;\n$a = 2;");
    ASSERT_EQ(2, load.result);
    EXPECT_FALSE(load.tree.sourceLines.lines.empty());
    // The nodes of the syntax tree live in the pool, so rules have to be read before this call;
    // the raw text and the messages are held outside it.
    load.tree.ReleaseParseMemory();
    EXPECT_EQ(nullptr, load.tree.memoryPool);
    EXPECT_TRUE(load.tree.sourceLines.lines.empty());
    EXPECT_EQ(1u, load.tree.warnings.size());
    EXPECT_NE(nullptr, std::strstr(load.tree.rawText.c_str(), "$a = 2;"));
}

TEST(GrammarParserDocumentsTest, ScopeIndexesAndLookups) {
    RecordingOwner owner;
    clsGrammarParser& p = owner.parser;
    // An index of -1 asks for numbering: the main and the edit tree get 0, the others count up
    // from 1. A given index such as 7 is taken as it is.
    clsGramParseTree* main = p.CreateParseTree(true, false, -1);
    clsGramParseTree* edit = p.CreateParseTree(false, true, -1);
    clsGramParseTree* first = p.CreateParseTree(false, false, -1);
    clsGramParseTree* second = p.CreateParseTree(false, false, -1);
    clsGramParseTree* stored = p.CreateParseTree(false, false, 7);
    EXPECT_EQ(0, main->index);
    EXPECT_EQ(0, edit->index);
    EXPECT_EQ(1, first->index);
    EXPECT_EQ(2, second->index);
    EXPECT_EQ(7, stored->index);
    p.tree_map[TQSTRING::fString("a")] = main;
    p.load_trees[TQSTRING::fString("b")] = first;
    EXPECT_EQ(main, p.GetTreePtr("a"));
    EXPECT_EQ(first, p.GetTreePtr("b"));
    EXPECT_EQ(nullptr, p.GetTreePtr("c"));
    // Releases the trees held by both maps, so main and first must not be used after it. The three
    // trees that were put in no map are deleted by hand.
    p.ReleaseTreeMap();
    EXPECT_TRUE(p.tree_map.empty() && p.load_trees.empty());
    delete edit;
    delete second;
    delete stored;
}

TEST(GrammarParserDocumentsTest, BaseURIDefaultsToTheWorkingDirectory) {
    RecordingOwner owner;
    std::string cwd;
    GetWorkingDirectory(cwd);
    EXPECT_STREQ(cwd.c_str(), owner.parser.base_uri.c_str());
    // The fragment #x is cut off while the file name stays; null below brings the default back.
    owner.parser.SetBaseURI("http://h/d/g.gram#x");
    EXPECT_STREQ("http://h/d/g.gram", owner.parser.base_uri.c_str());
    owner.parser.SetBaseURI(nullptr);
    EXPECT_STREQ(cwd.c_str(), owner.parser.base_uri.c_str());
}

}  // namespace
