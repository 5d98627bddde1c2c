// Numbered diagnostics: texts of the codes, the rendered layout, the message lists.
#include <gtest/gtest.h>

#include <string>

#include "grammar_sources/GramParserMessage.h"

namespace {

// One row pairs a ready-made message with the complete text that FormatGramParserMessage must give
// for it. Comparing the whole text checks the order of the parts, the separators and the line ends
// together. The other tests skip the table and look at code texts, the two message lists, the cut
// of long source lines and string sharing between copies.
struct RenderCase {
    const char* name;
    GramParserMessage message;
    const char* expected;
};

// Takes the code as a plain number so that a case can use one without a text, such as 113. A line
// or column of -1 means no position, and a null source, token or extra text leaves that part out
// of the output.
GramParserMessage Make(int code, int flags, int line, int column, const char* uri, const char* source,
                       const char* token, const char* extra = nullptr) {
    return GramParserMessage(static_cast<GramParserErrCode>(code), flags, line, column, uri, source, token, extra);
}

TEST(GramParserMessageTest, RendersEveryPartOfTheLayout) {
    // The caret line is an indent of column - 1 characters, then one caret for each token
    // character: column 8 with "^x" gives 7 blanks and 2 carets. Tabs of the source line stay tabs
    // in the indent, other characters become blanks. The indent can't outgrow the source line,
    // whose line end counts: "ab\n" with column 6 gives 3 blanks, not 5. A position of 0 is still
    // printed, a negative one is dropped.
    const RenderCase cases[] = {
        {"position, token, source line and carets",
         Make(109, 1, 3, 8, "Buffer_Grammar", "$a = b ^x;\n", "^x"),
         "<Error> Buffer_Grammar\nline 3,column 8,\"^x\": Illegal token.\n$a = b ^x;\n       ^^\n"},
        {"no position and no token", Make(111, 1, -1, -1, "Buffer_Grammar", nullptr, nullptr),
         "<Error> Buffer_Grammar\nUnexpected EOF.\n"},
        {"fatal is an error", Make(405, 4, -1, -1, "file:///a.gram", nullptr, nullptr),
         "<Error> file:///a.gram\nFailed opening uri.\n"},
        {"warning", Make(207, 2, 2, 1, "u", nullptr, "$a"), "<Warning> u\nline 2,column 1,\"$a\": Rule redefinition skipped.\n"},
        {"flags 0 render as a warning", Make(207, 0, -1, -1, "u", nullptr, nullptr),
         "<Warning> u\nRule redefinition skipped.\n"},
        {"empty uri keeps the blank", Make(301, 1, -1, -1, "", nullptr, nullptr), "<Error> \nEmpty string.\n"},
        {"line without column", Make(109, 1, 5, -1, "u", nullptr, "x"), "<Error> u\nline 5,\"x\": Illegal token.\n"},
        {"token without line", Make(309, 1, -1, -1, "u", nullptr, "x"),
         "<Error> u\n\"x\": Referencing undefined rule.\n"},
        {"column 1 puts the carets first", Make(109, 1, 1, 1, "u", "ab\n", "ab"),
         "<Error> u\nline 1,column 1,\"ab\": Illegal token.\nab\n^^\n"},
        {"column 0 has no indent", Make(109, 1, 0, 0, "u", "ab\n", "a"),
         "<Error> u\nline 0,column 0,\"a\": Illegal token.\nab\n^\n"},
        {"column -1 has no indent", Make(109, 1, 2, -1, "u", "ab\n", "a"),
         "<Error> u\nline 2,\"a\": Illegal token.\nab\n^\n"},
        {"tabs are copied into the indent", Make(109, 1, 1, 5, "u", "\tx\ty z\n", "z"),
         "<Error> u\nline 1,column 5,\"z\": Illegal token.\n\tx\ty z\n\t \t ^\n"},
        {"the indent stops at the end of the source line", Make(109, 1, 1, 6, "u", "ab\n", "q"),
         "<Error> u\nline 1,column 6,\"q\": Illegal token.\nab\n   ^\n"},
        {"empty token leaves only the indent", Make(109, 1, 1, 3, "u", "ab cd\n", nullptr),
         "<Error> u\nline 1,column 3: Illegal token.\nab cd\n  \n"},
        {"a last source line without line end", Make(109, 1, 2, 3, "u", "a #", "#"),
         "<Error> u\nline 2,column 3,\"#\": Illegal token.\na #\n  ^\n"},
        {"extra text", Make(401, 1, -1, -1, "", nullptr, nullptr, "http://[x"),
         "<Error> \nInvalid URI.\nhttp://[x\n"},
        {"undefined code", Make(113, 1, 1, 2, "u", nullptr, "t"), "<Error> u\nline 1,column 2,\"t\": Undefined Error\n"},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with text in it, so a formatter that appended instead of replacing would fail
        // every row.
        TQSTRING::fString out("stale text");
        FormatGramParserMessage(c.message, out);
        EXPECT_STREQ(c.expected, out.c_str());
    }
}

TEST(GramParserMessageTest, EveryCodeOfTheFourGroupsHasItsText) {
    // Group g holds the codes from g * 100 up to g * 100 + size - 1, so 13 in the first group
    // means 100 to 112. A code added to a group needs its size raised here and the first undefined
    // code of the next test moved along.
    const int sizes[4] = {13, 16, 18, 13};
    for (int group = 1; group <= 4; ++group)
        for (int i = 0; i < sizes[group - 1]; ++i)
            EXPECT_STRNE("Undefined Error", GetGramParserErrText(static_cast<GramParserErrCode>(group * 100 + i)))
                << group * 100 + i;
    // The loop would also pass with two texts swapped; these lines tie single enumerators to their
    // exact wording.
    EXPECT_STREQ("Missing '('.", GetGramParserErrText(GPE_MISSING_LEFT_PAREN));
    EXPECT_STREQ("Illegal token. Might be caused by the following tag string literal.",
                 GetGramParserErrText(GPE_ILLEGAL_TOKEN_BEFORE_LITERAL));
    EXPECT_STREQ("Language code was not declared for voice mode. Using system setting",
                 GetGramParserErrText(GPE_NO_LANGUAGE));
    EXPECT_STREQ("To use a header declaration, the grammar must start with \"#ABNF 1.0\".",
                 GetGramParserErrText(GPE_HEADER_WITHOUT_ABNF));
    EXPECT_STREQ("Digits grammar parameter error(s).", GetGramParserErrText(GPE_DIGITS_PARAMETERS));
    EXPECT_STREQ("The GrXML to ABNF stylesheet is not available.", GetGramParserErrText(GPE_NO_GRXML_STYLESHEET));
}

TEST(GramParserMessageTest, CodesOutsideTheTablesAreUndefined) {
    // The first four are the codes just past the end of each group, for example 216 after 200 to
    // 215. The rest lie below, between or beyond the groups, and the negative ones would give a
    // negative table index if used unchecked.
    for (int code : {113, 216, 318, 413, 0, -1, 99, 500, 1000, -101})
        EXPECT_STREQ("Undefined Error", GetGramParserErrText(static_cast<GramParserErrCode>(code))) << code;
}

TEST(GramParserMessageTest, ListsKeepErrorsAndWarningsApartAndNeverFatals) {
    GramParseTreeLog log;
    GramParserEditLog edit;
    const GramParserMessage error = Make(109, 1, 1, 1, "u", nullptr, "a");
    const GramParserMessage warning = Make(207, 2, 2, 1, "u", nullptr, "b");
    const GramParserMessage fatal = Make(405, 4, -1, -1, "u", nullptr, nullptr);
    // Only the exact values 1 and 2 store something. 3 has both of those bits set and still lands
    // in neither list, so the flags can't be tested bit by bit.
    for (int flags : {1, 2, 4, 0, 3}) {
        const GramParserMessage& m = flags == 1 ? error : flags == 2 ? warning : fatal;
        log.AddMessage(flags, m);
        edit.AddMessage(flags, m);
    }
    // One record in each list after five calls shows that 4, 0 and 3 were dropped, although the
    // formatter prints a message with flags 4 as an error.
    ASSERT_EQ(1u, log.errors.size());
    ASSERT_EQ(1u, log.warnings.size());
    EXPECT_EQ(GPE_ILLEGAL_TOKEN, log.GetError(0).code);
    EXPECT_EQ(GPE_RULE_REDEFINED, log.GetWarning(0).code);
    ASSERT_EQ(1u, edit.errors.size());
    ASSERT_EQ(1u, edit.warnings.size());

    // With a second error the last record differs from the first, so the lookup at index 7 below
    // shows which end an index out of range falls back to.
    log.AddMessage(1, Make(102, 1, 4, 2, "u", nullptr, ";"));
    EXPECT_EQ(GPE_MISSING_RIGHT_PAREN, log.GetError(1).code);
    EXPECT_EQ(GPE_MISSING_RIGHT_PAREN, log.GetError(7).code) << "an index past the end gives the last record";
    EXPECT_EQ(GPE_NONE, GramParseTreeLog().GetError(0).code) << "an empty list gives an empty record";
}

TEST(GramParserMessageTest, AMessageKeepsOnlyTheStartOfAHugeSourceLine) {
    const std::string huge(100000, 'x');
    // The joined string is a temporary that is gone after this statement, so the message has to
    // keep its own copy of the text.
    const GramParserMessage m = Make(109, 1, 1, 90000, "u", (huge + "\n").c_str(), "x");
    EXPECT_EQ(GramParserMessage::kMaxSourceLineLength, m.sourceLine.length());
    TQSTRING::fString out;
    FormatGramParserMessage(m, out);
    const std::string text = out.c_str();
    // The cut also removes the line end, so the formatter has to add one. The indent stops at the
    // kept length, while the header still prints the real column, 90000.
    const std::string width(GramParserMessage::kMaxSourceLineLength, 'x');
    EXPECT_EQ("<Error> u\nline 1,column 90000,\"x\": Illegal token.\n" + width + "\n" +
                  std::string(GramParserMessage::kMaxSourceLineLength, ' ') + "^\n",
              text);
}

TEST(GramParserMessageTest, CopiesShareTheirStringsUntilAssigned) {
    const GramParserMessage original = Make(109, 1, 1, 1, "uri", "line\n", "tok", "extra");
    GramParserMessage copy(original);
    // Equal store pointers mean that copying a message duplicated no characters.
    EXPECT_EQ(original.token.Store().get(), copy.token.Store().get());
    EXPECT_EQ(original.uri.Store().get(), copy.uri.Store().get());
    // Assigning gives this one string a new store. The original keeps "tok", and the other strings
    // of the copy stay shared, as the last check shows for the extra text.
    copy.token = "other";
    EXPECT_STREQ("tok", original.token.c_str());
    EXPECT_STREQ("other", copy.token.c_str());
    EXPECT_EQ(original.extraText.Store().get(), copy.extraText.Store().get());
}

}  // namespace
