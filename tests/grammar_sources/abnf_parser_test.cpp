// ABNF parser: rules, header declarations, warnings, syntax errors, recovery and
// the pool memory of a tree.
#include <gtest/gtest.h>

#include <string>

#include "AbnfTestUtil.h"

namespace {

using abnf_test::Brief;
using abnf_test::Document;
using abnf_test::DumpRules;
using abnf_test::ParseInto;

// Checks the ABNF parser by feeding it short grammar texts and comparing what it leaves in the
// tree. ParseInto runs a text into a new Document; DumpRules and Brief then turn the rules and
// messages into compact strings that are compared whole, so an extra rule or message fails a case
// just as a missing one does. A table covers rule syntax and recovery, and separate tests cover
// the header, external references, limits on nesting and repeats, and the pool memory used per
// word.
struct ParseCase {
    const char* name;
    const char* input;
    // The value is 0 even when faulty statements were skipped; in this table 1 stands for a text
    // that ended before it was read whole.
    int result;
    // Terminals are quoted, repeats print as <min-max> and probabilities between slashes. A repeat
    // written without a probability shows 0.5, so y<2-> prints as 'y'<2->/0.5/.
    const char* rules;
    // Each message prints as code@line:column'token'. One raised at the end of input has no
    // position, hence 111@-1:-1.
    const char* errors;
    const char* warnings;
};

// Recovery works by statement. In "$a = x /2/ y;" the weight at column 8 cannot stand inside a
// sequence, so 205@1:8'/2/' is recorded, the parser skips to the semicolon and $a is lost, while
// $b on the next line is still read and the result stays 0. An illegal token differs: "$a = x #y;"
// gives a 109 and keeps $a with the items read before it.
const ParseCase kParseCases[] = {
    // Items and their forms.
    {"words and references", "$a = hello $b $NULL $VOID;", 0, "$a = 'hello' $b $NULL $VOID;", "", ""},
    {"alternatives with weights", "$a = /2/ x | /0.5/ y z | w;", 0, "$a = /2/ 'x' | /0.5/ 'y' 'z' | 'w';", "", ""},
    {"empty parentheses are NULL", "$a = ( ) x;", 0, "$a = $NULL 'x';", "", ""},
    {"optional group", "$a = [x y];", 0, "$a = ['x' 'y']<0-1>/0.5/;", "", ""},
    {"nested groups", "$a = (x | (y [z]));", 0, "$a = ('x' | ('y' ['z']<0-1>/0.5/));", "", ""},
    {"repeats", "$a = x<2-3 /0.8/> y<2-> (z)<0-1>;", 0, "$a = 'x'<2-3>/0.8/ 'y'<2->/0.5/ ('z')<0-1>/0.5/;", "",
     ""},
    {"zero repeat", "$a = x<0> y;", 0, "$a = $NULL/0.5/ 'y';", "", ""},
    {"quoted terminals are normalised", "$a = \"  hello   world  \" \"\" \" \";", 0, "$a = 'hello world' '' ' ';",
     "", ""},
    {"tags", "$a = {x} word {!{ y }!};", 0, "$a = {x} 'word' { y };", "", ""},
    {"attachments", "$a = x!en :\"v\" y:\"w\"!fr $b!de (z):\"g\" [q]!it;", 0,
     "$a = 'x'!en:\"v\" 'y'!fr:\"w\" $b!de ('z'):\"g\" ['q']<0-1>/0.5/!it;", "", ""},
    {"scopes", "public $a = b;\nprivate $c = d;", 0, "public $a = 'b'; $c = 'd';", "", ""},
    {"$GARBAGE as a rule name", "$GARBAGE = x;", 0, "$GARBAGE = 'x';", "", ""},
    {"empty statements", ";;$a = b;;", 0, "$a = 'b';", "", ""},

    // Warnings of definitions and repeats.
    {"redefinition keeps the first", "$a = x;\n$a = y;", 0, "$a = 'x';", "", "207@2:1'$a'"},
    {"reserved names are refused", "$NULL = x;\n$VOID = y;\n$b = z;", 0, "$b = 'z';", "",
     "206@1:1'$NULL' 206@2:1'$VOID'"},
    {"reversed repeat", "$a = x<3-1>;", 0, "$a = 'x'<1-3>/0.5/;", "", "200@1:8'3-1'"},
    {"repeat probability out of range", "$a = x<1-3 /1.5/>;", 0, "$a = 'x'<1-3>;", "", "201@1:8'1-3'"},
    {"repeated VOID", "$a = $VOID<2>;", 0, "$a = $VOID/0.5/;", "", "202@1:11"},
    {"repeated tag", "$a = {t}<2-3> ({u} {v})<1-2>;", 0, "$a = {t}<2-2>/0.5/ ({u} {v})/0.5/;", "",
     "204@1:9 204@1:24"},

    // Syntax errors: one 205 per skipped statement, at the token in hand.
    {"weight inside a sequence", "$a = x /2/ y;\n$b = c;", 0, "$b = 'c';", "205@1:8'/2/'", ""},
    {"empty alternative", "$a = x | ;\n$b = c;", 0, "$b = 'c';", "205@1:10';'", ""},
    {"weight alone", "$a = /2/;", 0, "", "205@1:9';'", ""},
    {"empty square brackets", "$a = [ ];", 0, "", "205@1:8']'", ""},
    {"two repeats on one item", "$a = x <2> <3> y z;\n$b = c;", 0, "$b = 'c';", "205@1:12'<'", ""},
    {"tags take no attachment", "$a = {t}!en;", 0, "", "205@1:9'!en'", ""},
    {"empty parentheses take no attachment", "$a = ()!en;", 0, "", "205@1:8'!en'", ""},
    {"name without '='", "$a $b = c;\n$d = e;", 0, "$d = 'e';", "205@1:4'$b'", ""},
    {"scope without name", "public = c;\n$d = e;", 0, "$d = 'e';", "205@1:8'='", ""},
    {"unclosed group", "$a = (b;\n$c = d;", 0, "$c = 'd';", "102@1:6';' 205@1:8';'", ""},
    {"an illegal token ends its statement", "$a = x #y;\n$b = c;", 0, "$a = 'x'; $b = 'c';", "109@1:8'#y'", ""},

    // Never a silent success for a text that was not read whole.
    {"end of input after a rule name", "$a = x; $b", 1, "$a = 'x';", "111@-1:-1", ""},
    {"end of input inside a rule", "$a = b c", 1, "", "111@-1:-1", ""},
    {"end of input in recovery", "$a = x;\n$b $c", 1, "$a = 'x';", "111@-1:-1", ""},
    {"empty text", "", 1, "", "111@-1:-1", ""},
    {"header without rules", "#ABNF 1.0;\nlanguage en;\n", 1, "", "111@-1:-1", ""},
    {"only empty declarations", "#ABNF 1.0;\n;;\n", 1, "", "111@-1:-1", ""},
};

TEST(AbnfParserTest, GrammarTextsToRulesAndMessages) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        Document doc;
        EXPECT_EQ(c.result, ParseInto(doc, c.input));
        EXPECT_EQ(c.rules, DumpRules(*doc.tree));
        EXPECT_EQ(c.errors, Brief(doc.tree->errors));
        EXPECT_EQ(c.warnings, Brief(doc.tree->warnings));
        // The lowest status bit must be set exactly when errors were recorded; warnings alone
        // leave it clear.
        EXPECT_EQ(std::string(c.errors).empty(), (doc.tree->status & 1) == 0);
    }
}

TEST(AbnfParserTest, HeaderDeclarationsFillTheHeader) {
    Document doc;
    ASSERT_EQ(0, ParseInto(doc,
                           "#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $main;\nmode dtmf;\nbase <http://h/d/>;\n"
                           "tag-format <  semantics/1.0 >;\nlexicon <a.pls>~<application/pls+xml>;\n"
                           "meta 'author' is \"x y\";\nhttp-equiv \"k\" is 'v';\n{!{ t }!};\n{u};\n"
                           "$main = hello world;"));
    const GrammarHeader& h = doc.tree->header;
    EXPECT_TRUE(h.has_header);
    EXPECT_STREQ("EN-US", h.Language().c_str());
    EXPECT_STREQ("main", h.Root().c_str());
    EXPECT_STREQ("dtmf", h.Mode().c_str());
    EXPECT_STREQ("http://h/d/", h.Base().c_str());
    EXPECT_STREQ("semantics/1.0", h.TagFormat().c_str());
    // These flags are separate from the values because a value can exist without a declaration:
    // the mode reads voice when none was accepted.
    EXPECT_TRUE(h.language_declared && h.root_declared && h.mode_declared && h.base_declared &&
                h.tag_format_declared);
    ASSERT_EQ(1, h.NumberOfLexicons());
    EXPECT_STREQ("<a.pls>~<application/pls+xml>", h.lexicons[0].c_str());
    ASSERT_EQ(2, h.NumberOfMetaProperties());
    EXPECT_STREQ("author", h.meta_properties[0].first.c_str());
    EXPECT_STREQ("x y", h.meta_properties[0].second.c_str());
    EXPECT_STREQ("k", h.meta_properties[1].first.c_str());
    EXPECT_STREQ("v", h.meta_properties[1].second.c_str());
    ASSERT_EQ(2, h.NumberOfTagsInHeader());
    // Header tags keep their inner spaces, whereas the tag format above lost the spaces inside its
    // angle brackets.
    EXPECT_STREQ(" t ", h.header_tags[0].c_str());
    EXPECT_STREQ("u", h.header_tags[1].c_str());
    EXPECT_EQ("$main = 'hello' 'world';", DumpRules(*doc.tree));
    EXPECT_STREQ("hello world", doc.tree->ruleDefinitions.begin()->second->rhs_text);
}

TEST(AbnfParserTest, RepeatedDeclarationsKeepTheFirst) {
    Document doc;
    ASSERT_EQ(0, ParseInto(doc,
                           "#ABNF 1.0;\nroot $a;\nroot $b;\nlanguage en;\nlanguage fr;\nmode voice;\nmode dtmf;\n"
                           "base <x/>;\nbase <y/>;\ntag-format <f>;\ntag-format <g>;\n$a = b;"));
    const GrammarHeader& h = doc.tree->header;
    EXPECT_STREQ("a", h.Root().c_str());
    EXPECT_STREQ("EN", h.Language().c_str());
    EXPECT_STREQ("voice", h.Mode().c_str());
    EXPECT_STREQ("x/", h.Base().c_str());
    EXPECT_STREQ("f", h.TagFormat().c_str());
    EXPECT_EQ("212@3:6'$b' 210@5:10'fr' 211@7:6'dtmf' 209@9:6'<y/>' 213@11:12'<g>'", Brief(doc.tree->warnings));
    EXPECT_STREQ("root $b;\n", doc.tree->warnings[0].sourceLine.c_str());
}

TEST(AbnfParserTest, HeaderRecovery) {
    {
        SCOPED_TRACE("an error inside a declaration abandons the header");
        Document doc;
        EXPECT_EQ(0, ParseInto(doc, "#ABNF 1.0;\nlanguage en;\nroot ;\nmode dtmf;\n$a = b;"));
        EXPECT_FALSE(doc.tree->header.has_header);
        EXPECT_STREQ("EN", doc.tree->header.Language().c_str()) << "declarations already taken stay";
        EXPECT_STREQ("voice", doc.tree->header.Mode().c_str());
        EXPECT_EQ("205@3:6';' 205@4:1'mode'", Brief(doc.tree->errors));
        EXPECT_EQ("$a = 'b';", DumpRules(*doc.tree));
    }
    {
        SCOPED_TRACE("an unexpected token where a declaration may begin closes the header");
        Document doc;
        EXPECT_EQ(0, ParseInto(doc, "#ABNF 1.0;\nlanguage en;\nis;\n$a = b;"));
        EXPECT_TRUE(doc.tree->header.has_header);
        EXPECT_EQ("205@3:1'is'", Brief(doc.tree->errors));
    }
    {
        SCOPED_TRACE("an error in the first rule after a header");
        Document doc;
        EXPECT_EQ(0, ParseInto(doc, "#ABNF 1.0;\n$a = ;\n$b = c;"));
        EXPECT_TRUE(doc.tree->header.has_header);
        EXPECT_EQ("205@2:6';'", Brief(doc.tree->errors));
    }
    {
        SCOPED_TRACE("no header line");
        Document doc;
        EXPECT_EQ(0, ParseInto(doc, "$a = x;"));
        EXPECT_FALSE(doc.tree->header.has_header);
    }
}

TEST(AbnfParserTest, RightHandSideTexts) {
    Document doc;
    ASSERT_EQ(0, ParseInto(doc, "$a = x | y ;\n$b = /2/ (p\n  | q)  <1->\n;\n$c=z;"));
    // The text is kept as written, from the first item up to the semicolon: the space after the
    // equals sign is dropped, while the one before the semicolon, inner line breaks and doubled
    // spaces stay.
    EXPECT_STREQ("x | y ", doc.tree->ruleDefinitions.at("a")->rhs_text);
    EXPECT_STREQ("/2/ (p\n  | q)  <1->\n", doc.tree->ruleDefinitions.at("b")->rhs_text);
    EXPECT_STREQ("z", doc.tree->ruleDefinitions.at("c")->rhs_text);
}

TEST(AbnfParserTest, DtmfWordsOnlyUnderADeclaredDtmfMode) {
    Document dtmf;
    ASSERT_EQ(0, ParseInto(dtmf, "#ABNF 1.0;\nmode dtmf;\n$a = pound star 1 \"pound\";"));
    // Under dtmf mode the bare words pound and star become the keys # and *, but the quoted
    // "pound" stays a word.
    EXPECT_EQ("$a = '#' '*' '1' 'pound';", DumpRules(*dtmf.tree));
    Document voice;
    ASSERT_EQ(0, ParseInto(voice, "#ABNF 1.0;\n$a = pound star 1;"));
    EXPECT_EQ("$a = 'pound' 'star' '1';", DumpRules(*voice.tree));
}

TEST(AbnfParserTest, ExternalReferences) {
    Document plain;
    ASSERT_EQ(0, ParseInto(plain,
                           "$a = $<other.gram#r> $<x.gram>~<application/srgs> $GARBAGE $<GARBAGE.gram> "
                           "$<other.gram#r>;"));
    std::string keys;
    // Two references to other.gram#r share one entry, and the media type after ~ is not part of
    // the key.
    for (const auto& e : plain.tree->externalRefs) keys += std::string(e.first.c_str()) + " ";
    EXPECT_EQ("GARBAGE.gram builtin:grammar/garbage? other.gram#r x.gram ", keys)
        << "only the bare $GARBAGE names the built-in garbage grammar";
    EXPECT_EQ("$a = $<other.gram#r> $<x.gram> $<builtin:grammar/garbage?> $<GARBAGE.gram> $<other.gram#r>;",
              DumpRules(*plain.tree));

    Document based;
    ASSERT_EQ(0, ParseInto(based, "#ABNF 1.0;\nbase <http://h/d/main.gram>;\n$a = $<../other.gram#r> $GARBAGE;"));
    keys.clear();
    for (const auto& e : based.tree->externalRefs) keys += std::string(e.first.c_str()) + " ";
    EXPECT_EQ("builtin:grammar/garbage? http://h/other.gram#r ", keys);

    // A relative base is taken against the document's own URI, never the working directory.
    for (const char* declared : {"sub/", "./sub/", "../dir/sub/"}) {
        SCOPED_TRACE(declared);
        Document relative;
        ASSERT_EQ(0, ::ResolveURI(relative.tree->uriRecord, "file:///g/dir/main.gram", nullptr));
        ASSERT_EQ(0, ParseInto(relative, std::string("#ABNF 1.0;\nbase <") + declared + ">;\n$a = $<x.gram#r>;"));
        ASSERT_EQ(1u, relative.tree->externalRefs.size());
        EXPECT_STREQ("file:///g/dir/sub/x.gram#r", relative.tree->externalRefs.begin()->first.c_str());
    }
}

TEST(AbnfParserTest, NestingIsBounded) {
    const int limit = SRGS_PARSER::kMaxGroupNesting;
    {
        Document doc;
        const std::string text = "$a = " + std::string(limit, '(') + "x" + std::string(limit, ')') + ";";
        EXPECT_EQ(0, ParseInto(doc, text));
        EXPECT_EQ(1u, doc.tree->ruleDefinitions.size());
        EXPECT_EQ(0, doc.tree->status);
    }
    {
        Document doc;
        const std::string text = "$a = " + std::string(limit + 1, '[') + "x" + std::string(limit + 1, ']') + ";";
        EXPECT_EQ(SRGS_PARSER::PARSE_TOO_DEEP, ParseInto(doc, text));
        // The text before the brackets is five characters long, so the first bracket is at column
        // 6 and the one that exceeds the limit at column 6 + limit. The parse stops there with its
        // own result code and stores no rule.
        EXPECT_EQ("205@1:" + std::to_string(6 + limit) + "'['", Brief(doc.tree->errors));
        EXPECT_TRUE(doc.tree->ruleDefinitions.empty());
    }
}

TEST(AbnfParserTest, RepeatCountsAreBounded) {
    Document doc;
    ASSERT_EQ(0, ParseInto(doc,
                           "$a = x<4294967295> y<99999999999999999999-> z<60000>;\n$b = w<40000-50000> v<2>;"));
    // A refused repeat is reported as an illegal token, but its item stays in the rule without a
    // count and the statement goes on, so x<4294967295> becomes 'x'/0.5/. A fixed count of 60000
    // is accepted, while the range 40000-50000 is not.
    EXPECT_EQ("109@1:8'4294967295' 109@1:22'99999999999999999999-' 109@2:8'40000-50000'",
              Brief(doc.tree->errors));
    EXPECT_EQ("$a = 'x'/0.5/ 'y'/0.5/ 'z'<60000-60000>/0.5/; $b = 'w'/0.5/ 'v'<2-2>/0.5/;", DumpRules(*doc.tree));
}

TEST(AbnfParserTest, RecoveryAtTheEndDoesNotRepeatTheScannersMessage) {
    Document doc;
    EXPECT_EQ(1, ParseInto(doc, "$a = x |"));
    // The scanner has already reported the end of input, so recovery must add nothing: one message
    // in the tree and one delivered to the owner.
    EXPECT_EQ("111@-1:-1", Brief(doc.tree->errors));
    EXPECT_EQ(1u, doc.owner.delivered.size());
}

// Bytes the pool has handed out: carving blocks count what they carved, other
// chunks their whole size.
size_t PoolBytesInUse(clsMemoryPool* pool) {
    size_t bytes = 0;
    // A nonzero reserved marks a carving block and stands one above the bytes carved, so 1 is
    // taken off; text carved from the same block is counted in textReserved.
    for (const clsMemoryChunk* c = pool->listOfMemoryChunks; c != nullptr; c = c->next)
        bytes += c->reserved != 0 ? c->reserved - 1 + c->textReserved : c->size;
    return bytes;
}

size_t WordListPoolBytes(int words) {
    std::string text = "$list = word0";
    for (int i = 1; i < words; ++i) text += " | word" + std::to_string(i);
    text += ";";
    Document doc;
    EXPECT_EQ(0, ParseInto(doc, text));
    return PoolBytesInUse(doc.tree->memoryPool);
}

// A word list is the largest tree a grammar usually gives: each one-word
// alternative (its nodes, their list cells and the word) stays small.
TEST(AbnfParserTest, AOneWordAlternativeIsSmall) {
    // Subtracting the two sizes cancels what both lists have in common and leaves the cost of
    // 10000 more alternatives, word10000 to word19999, each a nine-letter word. The division
    // rounds down, so the limit below passes for anything less than 131 bytes on average.
    const size_t perWord = (WordListPoolBytes(20000) - WordListPoolBytes(10000)) / 10000;
    EXPECT_LE(perWord, 130u);
}

}  // namespace
