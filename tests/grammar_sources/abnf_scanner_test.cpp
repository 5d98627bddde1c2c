// ABNF scanner: token streams, token texts and positions, lexical diagnostics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AbnfTestUtil.h"

namespace {

using abnf_test::Brief;
using abnf_test::Describe;
using abnf_test::Document;
using abnf_test::Scan;

// Runs ABNF text through the scanner and compares the outcome as text: Scan feeds one input to a
// Document and returns the tokens, Describe turns them into one string, and Brief does the same
// for the messages left in doc.tree. The table cases compare both strings. Separate tests look at
// what those strings leave out: token positions, the source line and delivered text of a message,
// and arbitrary bytes. Messages gather in the Document during the scan, so a test builds a new
// Document per input and reads the errors only after Scan.
struct ScanCase {
    const char* name;
    // Zero-terminated, so a case can hold line ends and UTF-8 but no zero byte.
    const char* input;
    // Expected tokens in scan order, split by single blanks, with the token text in parentheses
    // where it matters. Line ends inside a text are spelled as escapes, so a header that took its
    // CRLF with it shows both characters.
    const char* tokens;
    const char* errors;
};

// Both strings are compared whole, so the order of tokens and messages counts as well as their
// content. An unclosed bracket is placed at its opening but names the token that revealed it: for
// "(a |" over two lines, 102 points to the '(' at 1:6 and carries ';'. In "$a = x<1,2>;" the comma
// raises 110 and then 109, both at 1:9, and the next token is the semicolon. A line end inside a
// quoted string turns into one blank, CRLF included, while a tag keeps its line ends unchanged.
const ScanCase kScanCases[] = {
    // Header line variants.
    {"header line", "#ABNF 1.0;\n$a = b;", "ABNF_HEADER(#ABNF 1.0;\\n) RULE_NAME(a) EQUALS WORD(b) SEMICOLON", ""},
    {"header with charset and CRLF", "#ABNF 1.0 UTF-8;\r\n$a = b;",
     "ABNF_HEADER(#ABNF 1.0 UTF-8;\\r\\n) RULE_NAME(a) EQUALS WORD(b) SEMICOLON", ""},
    {"header ended by a lone CR", "#ABNF 1.0;\r$a = b;\r",
     "ABNF_HEADER(#ABNF 1.0;\\r) RULE_NAME(a) EQUALS WORD(b) SEMICOLON", ""},
    {"two blanks before the charset", "#ABNF 1.0  UTF-8;\n$a = b;", "RULE_NAME(a) EQUALS WORD(b) SEMICOLON",
     "109@1:1'#ABNF'"},
    {"a blank after the header's semicolon", "#ABNF 1.0; \n$a = b;", "RULE_NAME(a) EQUALS WORD(b) SEMICOLON",
     "109@1:1'#ABNF'"},
    {"a comment after the header's semicolon", "#ABNF 1.0;/* c */\n$a = b;",
     "RULE_NAME(a) EQUALS WORD(b) SEMICOLON", "109@1:1'#ABNF'"},
    {"header declaration before any header line", "root $a;\n$a = b;", "RULE_NAME(a) EQUALS WORD(b) SEMICOLON",
     "215@1:1'root' 109@1:5"},
    {"all header declarations",
     "#ABNF 1.0;\nlanguage en-US;\nmode voice;\nroot $main;\nbase <http://x/y>;\ntag-format <semantics/1.0>;\n"
     "lexicon <a.pls>~<application/pls+xml>;\nmeta 'author' is \"me\";\nhttp-equiv \"k\" is 'v';\n{tag};\n"
     "{!{ t }!};\n$main = a;",
     "ABNF_HEADER(#ABNF 1.0;\\n) LANGUAGE LANGUAGE_CODE(en-US) SEMICOLON MODE MODE_NAME(voice) SEMICOLON ROOT "
     "ROOT_RULE_NAME(main) SEMICOLON BASE BASE_URI(<http://x/y>) SEMICOLON TAG_FORMAT "
     "TAG_FORMAT_URI(<semantics/1.0>) SEMICOLON LEXICON LEXICON_URI(<a.pls>~<application/pls+xml>) SEMICOLON "
     "META SINGLE_QUOTED('author') IS DOUBLE_QUOTED(\"me\") SEMICOLON META DOUBLE_QUOTED(\"k\") IS "
     "SINGLE_QUOTED('v') SEMICOLON HEADER_TAG({tag}) SEMICOLON HEADER_TAG({!{ t }!}) SEMICOLON RULE_NAME(main) "
     "EQUALS WORD(a) SEMICOLON",
     ""},
    {"strings and tags over lines in the header", "#ABNF 1.0;\nmeta 'a\nb' is \"c\r\nd\";\n{x\ny};\n$r = s;",
     "ABNF_HEADER(#ABNF 1.0;\\n) META SINGLE_QUOTED('a b') IS DOUBLE_QUOTED(\"c d\") SEMICOLON "
     "HEADER_TAG({x\\ny}) SEMICOLON RULE_NAME(r) EQUALS WORD(s) SEMICOLON",
     ""},
    {"a keyword is matched without a boundary", "#ABNF 1.0;\nrootx $a;\n",
     "ABNF_HEADER(#ABNF 1.0;\\n) ROOT", "109@2:5'x' 111@-1:-1"},
    {"comments in the header", "#ABNF 1.0;\n// line\n/* block\n */ mode /* x */ dtmf; // y\n$a = b;",
     "ABNF_HEADER(#ABNF 1.0;\\n) MODE MODE_NAME(dtmf) SEMICOLON RULE_NAME(a) EQUALS WORD(b) SEMICOLON", ""},
    {"a semicolon before the header", "; $a = b;", "SEMICOLON RULE_NAME(a) EQUALS WORD(b) SEMICOLON", ""},

    // Rule bodies.
    {"scope", "public $a = b;\nprivate $c = d;",
     "SCOPE(public) RULE_NAME(a) EQUALS WORD(b) SEMICOLON SCOPE(private) RULE_NAME(c) EQUALS WORD(d) SEMICOLON", ""},
    {"references and words",
     "$a = $GARBAGE $GARBAGE2 $NULL $VOID $NULLx don't a:b 3.5 new-york;",
     "RULE_NAME(a) EQUALS EXTERNAL_REFERENCE(GARBAGE) RULE_REFERENCE(GARBAGE2) SPECIAL_RULE(NULL) "
     "SPECIAL_RULE(VOID) RULE_REFERENCE(NULLx) WORD(don't) WORD(a:b) WORD(3.5) WORD(new-york) SEMICOLON",
     ""},
    {"external references", "$a = $<http://x/g.gram#r> $<a.gram>~<application/srgs> $<a%20b.gram>;",
     "RULE_NAME(a) EQUALS EXTERNAL_REFERENCE(<http://x/g.gram#r>) EXTERNAL_REFERENCE(<a.gram>~<application/srgs>) "
     "EXTERNAL_REFERENCE(<a%20b.gram>) SEMICOLON",
     ""},
    {"attachments", "$a = x!en-US yes:\"oui\"!fr \"q\":\"v\";",
     "RULE_NAME(a) EQUALS WORD(x) LANGUAGE_ATTACHMENT(!en-US) WORD(yes) QUOTED_ATTACHMENT(\"oui\") "
     "LANGUAGE_ATTACHMENT(!fr) DOUBLE_QUOTED(\"q\") QUOTED_ATTACHMENT(\"v\") SEMICOLON",
     ""},
    {"a lone colon before an empty string", "$a = x :\"\" y;\n", "RULE_NAME(a) EQUALS WORD(x)",
     "112@1:8':' 109@1:8':\"\"' 111@-1:-1"},
    {"weights", "$a = /0.5/ a | /.5/ b | /5/ c | /5./ d;",
     "RULE_NAME(a) EQUALS WEIGHT(/0.5/) WORD(a) ALTERNATIVE WEIGHT(/.5/) WORD(b) ALTERNATIVE WEIGHT(/5/) WORD(c) "
     "ALTERNATIVE WEIGHT(/5./) WORD(d) SEMICOLON",
     ""},
    {"'/./' is an illegal token", "$a = /./ x;", "RULE_NAME(a) EQUALS", "109@1:6'/./' 111@-1:-1"},
    {"repeat with probability", "$a = x<0-1 /0.5/> y <2->;",
     "RULE_NAME(a) EQUALS WORD(x) REPEAT_OPEN REPEAT_COUNT(0-1) WEIGHT(/0.5/) REPEAT_CLOSE WORD(y) REPEAT_OPEN "
     "REPEAT_COUNT(2-) REPEAT_CLOSE SEMICOLON",
     ""},
    {"a foreign byte in a repeat", "$a = x<1,2>;", "RULE_NAME(a) EQUALS WORD(x) REPEAT_OPEN REPEAT_COUNT(1) SEMICOLON",
     "110@1:9',' 109@1:9',2>'"},
    {"double-quoted string over CRLF", "$a = \"hello\r\nworld\";",
     "RULE_NAME(a) EQUALS DOUBLE_QUOTED(\"hello world\") SEMICOLON", ""},
    {"brace tag keeps its line ends", "$a = {x\r\ny} {!{ a}b\n}!};",
     "RULE_NAME(a) EQUALS TAG({x\\r\\ny}) TAG({!{ a}b\\n}!}) SEMICOLON", ""},
    {"tags do not nest", "$a = {a}b};", "RULE_NAME(a) EQUALS TAG({a}) WORD(b) SEMICOLON", "109@1:10'}'"},
    {"comments do not nest", "$a = /* a /* b */ c */;", "RULE_NAME(a) EQUALS WORD(c) SEMICOLON", "109@1:21'*/'"},
    {"stars in a comment", "/* x */\n$a = /**\n * b **\n**/ c;", "RULE_NAME(a) EQUALS WORD(c) SEMICOLON", "109@1:1'/*'"},

    // Brackets, recovery and suppression.
    {"a bracket closed by the wrong kind", "$a = (a | b];\n$c = d;",
     "RULE_NAME(a) EQUALS LEFT_PAREN WORD(a) ALTERNATIVE WORD(b) SEMICOLON RULE_NAME(c) EQUALS WORD(d) SEMICOLON",
     "101@1:12']'"},
    {"a closing bracket without its opening", "$a = b);\n$c = d;",
     "RULE_NAME(a) EQUALS WORD(b) SEMICOLON RULE_NAME(c) EQUALS WORD(d) SEMICOLON", "100@1:7')'"},
    {"an unclosed bracket at the semicolon", "$a = (a |\n b;\n$c = [d;",
     "RULE_NAME(a) EQUALS LEFT_PAREN WORD(a) ALTERNATIVE WORD(b) SEMICOLON RULE_NAME(c) EQUALS LEFT_BRACKET "
     "WORD(d) SEMICOLON",
     "102@1:6';' 103@3:6';'"},
    {"'=' in a rule body", "$a = b\n$c = d;", "RULE_NAME(a) EQUALS WORD(b) RULE_REFERENCE(c)",
     "104@2:4'=' 109@2:5 111@-1:-1"},
    {"an illegal token directly before the semicolon", "$a = x #y;\n$b = c;",
     "RULE_NAME(a) EQUALS WORD(x) SEMICOLON RULE_NAME(b) EQUALS WORD(c) SEMICOLON", "109@1:8'#y'"},
    {"an illegal token before a line end", "$a = x #y\n$b = c;",
     "RULE_NAME(a) EQUALS WORD(x) RULE_NAME(b) EQUALS WORD(c) SEMICOLON", "109@1:8'#y'"},
    {"an illegal token after another message", "$a = b) #x;\n",
     "RULE_NAME(a) EQUALS WORD(b)", "100@1:7')' 109@1:8"},

    // UTF-8 text in names and words.
    {"words in several scripts", "$a = привет שלום źdźbło 東京;\n$ключ = $ключ;",
     "RULE_NAME(a) EQUALS WORD(привет) WORD(שלום) WORD(źdźbło) WORD(東京) SEMICOLON RULE_NAME(ключ) EQUALS "
     "RULE_REFERENCE(ключ) SEMICOLON",
     ""},

    // End of input in each condition.
    {"empty text", "", "", "111@-1:-1"},
    {"end between rules", "$a = b;\n", "RULE_NAME(a) EQUALS WORD(b) SEMICOLON", ""},
    {"end in a rule body", "$a = b", "RULE_NAME(a) EQUALS WORD(b)", "111@-1:-1"},
    {"end in a rule head", "$a = b; $c", "RULE_NAME(a) EQUALS WORD(b) SEMICOLON RULE_NAME(c)", ""},
    {"end in the header", "#ABNF 1.0;\n", "ABNF_HEADER(#ABNF 1.0;\\n)", "111@-1:-1"},
    {"end in a header value", "#ABNF 1.0;\nlanguage ", "ABNF_HEADER(#ABNF 1.0;\\n) LANGUAGE", "111@-1:-1"},
    {"end in a repeat", "$a = b<2", "RULE_NAME(a) EQUALS WORD(b) REPEAT_OPEN REPEAT_COUNT(2)", "111@-1:-1"},
    {"end in single quotes", "#ABNF 1.0;\nmeta 'x", "ABNF_HEADER(#ABNF 1.0;\\n) META", "105@2:6'''"},
    {"end in double quotes", "$a = \"x\ny", "RULE_NAME(a) EQUALS", "106@1:6'\"'"},
    {"end in a brace tag", "$a = {x", "RULE_NAME(a) EQUALS", "107@1:6'{'"},
    {"end in a bang tag", "$a = {!{x }", "RULE_NAME(a) EQUALS", "107@1:6'{!{'"},
    {"end in a comment", "$a = b /* x *", "RULE_NAME(a) EQUALS WORD(b)", "108@1:8'/*'"},
    {"end in an illegal token", "$a = x #y", "RULE_NAME(a) EQUALS WORD(x)", "109@1:8'#y' 111@-1:-1"},
    {"end while skipping a line", "$a = x # y", "RULE_NAME(a) EQUALS WORD(x)", "109@1:8'#' 111@-1:-1"},
};

// Checks the whole table in one test. The EXPECT macros do not stop at a failure, so one run shows
// each row that differs.
TEST(AbnfScannerTest, TokenStreamsAndMessages) {
    for (const ScanCase& c : kScanCases) {
        // Adds the case name to a failure, which otherwise would show only the two strings and not
        // the row they came from.
        SCOPED_TRACE(c.name);
        // Built inside the loop so that messages and scanner state of one case cannot reach the
        // next.
        Document doc;
        // The scan has to finish before the errors are compared below, because it is what fills
        // doc.tree.
        const std::string tokens = Describe(Scan(doc, c.input));
        EXPECT_EQ(c.tokens, tokens);
        EXPECT_EQ(c.errors, Brief(doc.tree->errors));
        // The inputs with errors are held to this too: a scan of these texts yields errors or
        // nothing, but no warnings.
        EXPECT_TRUE(doc.tree->warnings.empty());
    }
}

// The input mixes a two-byte letter, a string over CRLF and a tab, since each of these could shift
// the columns or lines counted after it.
TEST(AbnfScannerTest, PositionsAreLinesAndByteColumns) {
    Document doc;
    const std::vector<abnf_test::ScannedToken> t =
        Scan(doc, "#ABNF 1.0;\n$ñ = \"a\r\nbc\"\t x;\r\n{\n}");
    // An assertion rather than an expectation, because at() indexes the vector without a bounds
    // check. The six tokens are the header, rule name, equals sign, string, word and semicolon;
    // the braces at the end yield none.
    ASSERT_EQ(6u, t.size());
    // Formats a location as first line:column-last line:column, counted from 1 with both ends
    // included, so the one-byte '=' is 2:5-2:5.
    auto at = [&](size_t i) {
        const SrgsLocation& l = t[i].location;
        return std::to_string(l.first_line) + ":" + std::to_string(l.first_column) + "-" +
               std::to_string(l.last_line) + ":" + std::to_string(l.last_column);
    };
    EXPECT_EQ("2:1-2:3", at(1)) << "a two-byte letter takes two columns";
    EXPECT_EQ("2:5-2:5", at(2));
    EXPECT_EQ("2:7-3:3", at(3)) << "a string keeps the position of its opening quote";
    EXPECT_EQ("3:6-3:6", at(4)) << "a tab is one column";
    EXPECT_EQ("3:7-3:7", at(5));
    EXPECT_EQ("109@4:1'{' 109@5:1'}' 111@-1:-1", Brief(doc.tree->errors)) << "no tags between rules";
}

// Uses one message whose position lies on an earlier line than its token, and one where both are
// on the same line, to show that the position decides which source line is kept.
TEST(AbnfScannerTest, MessagesCarryTheSourceLineOfTheirPosition) {
    Document doc;
    // The returned tokens are dropped, since only the messages matter here.
    Scan(doc, "$a = (b\n| c;\n$d = e];\n");
    // Stops the test before errors[0] and errors[1] are read if the count is wrong.
    ASSERT_EQ(2u, doc.tree->errors.size());
    EXPECT_STREQ("$a = (b\n", doc.tree->errors[0].sourceLine.c_str()) << "102 shows the line of its '('";
    EXPECT_STREQ(";", doc.tree->errors[0].token.c_str());
    EXPECT_STREQ("$d = e];\n", doc.tree->errors[1].sourceLine.c_str());
    EXPECT_STREQ("Buffer_Grammar", doc.tree->errors[1].uri.c_str());
    // The owner receives one delivery per stored error, so the index matches that of tree->errors.
    ASSERT_EQ(2u, doc.owner.delivered.size());
    // The caret line has six blanks, which puts the mark under column 7, the ']' of "$d = e];".
    EXPECT_EQ("<Error> Buffer_Grammar\nline 3,column 7,\"]\": Missing '['.\n$d = e];\n      ^\n",
              doc.owner.delivered[1].second);
}

// Checks that Scan returns for bytes it has no use for, not which tokens or messages come out.
TEST(AbnfScannerTest, EveryByteValueScansWithoutStopping) {
    std::string all;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end. Zero is left out, which leaves 255 bytes.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    // Each prefix puts the scanner in a different place before the bytes arrive: the start of the
    // text, after a header, a rule body, a repeat or reference opening, a tag, a string, a comment
    // and a quoted header value.
    for (const char* prefix : {"", "#ABNF 1.0;\n", "$a = ", "$a = <", "$a = {", "$a = \"", "/*", "#ABNF 1.0;\nmeta '"}) {
        SCOPED_TRACE(prefix);
        Document doc;
        // The bytes go in twice, so the second run starts from whatever condition the first one
        // ended in, for example after a quote or brace has closed the opening prefix.
        Scan(doc, std::string(prefix) + all + all);
        EXPECT_FALSE(doc.tree->errors.empty());
    }
}

}  // namespace
