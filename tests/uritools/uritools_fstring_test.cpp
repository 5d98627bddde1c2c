// The URI calls on TQSTRING::fString, as the grammar loader makes them.
#include "uritools.h"

#include <gtest/gtest.h>

#include "core/fString.h"

namespace {

TEST(UriToolsOnProjectString, ResolveDecodeAndWorkingDirectory)
{
    // The space is escaped to %20 while the fragment stays in the text, because the in-place call
    // writes the whole reference back.
    TQSTRING::fString uri("my grammar.gram#main");
    EXPECT_EQ(ResolveURI(uri, "http://h/d/x.gram"), 0);
    EXPECT_STREQ(uri.c_str(), "http://h/d/my%20grammar.gram#main");

    DecodeURI(uri);
    EXPECT_STREQ(uri.c_str(), "http://h/d/my grammar.gram#main");

    // The bracket is never closed, so resolution fails and the string must keep its text.
    TQSTRING::fString bad("http://[::1/x");
    EXPECT_NE(ResolveURI(bad, ""), 0);
    EXPECT_STREQ(bad.c_str(), "http://[::1/x");

    TQSTRING::fString empty("");
    EXPECT_EQ(ResolveURI(empty, ""), 0);
    EXPECT_STREQ(empty.c_str(), "");

    TQSTRING::fString cwd;
    GetWorkingDirectory(cwd);
    std::string expected;
    // The std::string overload supplies the expected value, since the directory differs between
    // runs.
    GetWorkingDirectory(expected);
    EXPECT_STREQ(cwd.c_str(), expected.c_str());
    EXPECT_EQ(std::string(cwd.c_str()).compare(0, 8, "file:///"), 0);
}

}  // namespace
