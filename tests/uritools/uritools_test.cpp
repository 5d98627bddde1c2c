// URI resolution, decoding and the working directory, through the calls the
// grammar loader makes.
#include "uritools.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// One row of the table. The uri and base go to ResolveURI as they stand, null included. In these
// rows result 1 means the reference could not be used and 2 means the base could not.
struct ResolveCase {
    const char* uri;
    const char* base;
    int result;
    const char* resolved;  // checked when result is 0
    // An empty string is not the same as null here: "a.gram#" has a fragment that is present but
    // empty.
    const char* fragment;  // null: no fragment
    // Checked on failing rows too, which expect 4. The rows that succeed use 1 for file, 2 for
    // http and https, 3 for ftp and 4 for other schemes.
    int kind;
};

// googletest prints the parameter of a failing row through this operator. Streaming a null char
// pointer is undefined, and one row has a null uri, hence the "(null)" text.
std::ostream& operator<<(std::ostream& os, const ResolveCase& c)
{
    return os << "'" << (c.uri ? c.uri : "(null)") << "' against '" << (c.base ? c.base : "(null)")
              << "'";
}

// Surplus ".." segments stop at the root: "../../../../z.gram" in /g/dir/ gives /z.gram. A percent
// sign without two hex digits after it becomes %25, as in "100%.gram". Only the first "#" starts
// the fragment, so "a.gram#r#s" yields "r%23s".
const ResolveCase kResolveCases[] = {
    // Relative references against a file document take its directory.
    {"a.gram", "file:///g/dir/main.gram", 0, "file:///g/dir/a.gram", nullptr, 1},
    {"sub/b.gram#rule", "file:///g/dir/main.gram", 0, "file:///g/dir/sub/b.gram", "rule", 1},
    {"../up.gram", "file:///g/dir/main.gram", 0, "file:///g/up.gram", nullptr, 1},
    {"./x/../y.gram", "file:///g/dir/main.gram", 0, "file:///g/dir/y.gram", nullptr, 1},
    {"../../../../z.gram", "file:///g/dir/main.gram", 0, "file:///z.gram", nullptr, 1},
    {"/abs/c.gram", "file:///g/dir/main.gram", 0, "file:///abs/c.gram", nullptr, 1},
    {"#root", "file:///g/dir/main.gram", 0, "file:///g/dir/main.gram", "root", 1},
    {"a.gram#", "file:///g/dir/main.gram", 0, "file:///g/dir/a.gram", "", 1},
    {"file:g.gram", "file:///g/dir/main.gram", 0, "file:g.gram", nullptr, 1},
    {"FILE:///Tmp/A.gram", "file:///g/", 0, "file:///Tmp/A.gram", nullptr, 1},
    // Characters a path may hold but a URI may not are escaped.
    {"my grammar.gram", "file:///g/dir/main.gram", 0, "file:///g/dir/my%20grammar.gram", nullptr, 1},
    {"/t/caf\xC3\xA9.gram", "file:///g/", 0, "file:///t/caf%C3%A9.gram", nullptr, 1},
    {"/t/100%.gram", "file:///g/", 0, "file:///t/100%25.gram", nullptr, 1},
    {"/t/a[1].gram", "file:///g/", 0, "file:///t/a%5B1%5D.gram", nullptr, 1},
    {"a.gram#r#s", "file:///g/", 0, "file:///g/a.gram", "r%23s", 1},
    // Plain path bases are file URIs.
    {"a.gram", "/g/dir/main.gram", 0, "file:///g/dir/a.gram", nullptr, 1},
    {"a.gram", "/g/dir/", 0, "file:///g/dir/a.gram", nullptr, 1},
    // Against an HTTP document.
    {"a.gram", "http://host/dir/main.gram", 0, "http://host/dir/a.gram", nullptr, 2},
    {"/root.gram", "http://host/dir/main.gram", 0, "http://host/root.gram", nullptr, 2},
    {"//other/x.gram", "http://host/dir/main.gram", 0, "http://other/x.gram", nullptr, 2},
    {"?q=1", "http://host/dir/main.gram", 0, "http://host/dir/main.gram?q=1", nullptr, 2},
    {"b.gram?x=1#r", "http://host/dir/main.gram", 0, "http://host/dir/b.gram?x=1", "r", 2},
    {"%7Euser/a%2fb", "http://host/dir/", 0, "http://host/dir/~user/a%2Fb", nullptr, 2},
    {"../../x.gram", "http://host/a/b/c.gram", 0, "http://host/x.gram", nullptr, 2},
    {"http://Example.COM/a/./b/../c.gram", "file:///g/", 0, "http://example.com/a/c.gram", nullptr, 2},
    {"HTTPS://h:8443/x", "file:///g/", 0, "https://h:8443/x", nullptr, 2},
    {"http://[::1]:8080/g.gram", "file:///g/", 0,
     "http://[0000:0000:0000:0000:0000:0000:0000:0001]:8080/g.gram", nullptr, 2},
    // Scheme kinds.
    {"ftp://h/p/g.gram", "file:///g/", 0, "ftp://h/p/g.gram", nullptr, 3},
    {"builtin:grammar/digits?minlength=2;maxlength=5", "builtin:grammar/digits?minlength=2;maxlength=5",
     0, "builtin:grammar/digits?minlength=2;maxlength=5", nullptr, 4},
    {"builtin:grammar/garbage?", "file:///g/", 0, "builtin:grammar/garbage?", nullptr, 4},
    {"mailto:a@b.c", "file:///g/", 0, "mailto:a@b.c", nullptr, 4},
    // A path left beginning with "//" by its dot segments stays a path, not a host.
    {"x:/.//g/h", "file:///g/", 0, "x:/.//g/h", nullptr, 4},
    {"file:/a/..//etc/passwd", "file:///g/", 0, "file:/.//etc/passwd", nullptr, 1},
    // Failures.
    {nullptr, "file:///g/", 1, nullptr, nullptr, 4},
    {"http://[::1/g.gram", "file:///g/", 1, nullptr, nullptr, 4},
    {":nope", "file:///g/", 1, nullptr, nullptr, 4},
    {"a.gram", "http://[bad/", 2, nullptr, nullptr, 4},
    {"a.gram", ":bad", 2, nullptr, nullptr, 4},
};

class ResolveTable : public ::testing::TestWithParam<ResolveCase> {};

// Failing rows leave early because their resolved field is null, and comparing a std::string with
// a null pointer is undefined.
TEST_P(ResolveTable, Resolves)
{
    const ResolveCase& c = GetParam();
    T_URI record;
    // Junk is put in first so that failing rows prove the call clears uri instead of leaving the
    // earlier value.
    record.uri = "left over";
    ASSERT_EQ(ResolveURI(record, c.uri, c.base), c.result);
    EXPECT_EQ(record.version, 3);
    EXPECT_EQ(record.schemeKind, c.kind);
    if (c.result != 0) {
        EXPECT_EQ(record.uri, "");
        return;
    }
    EXPECT_EQ(record.uri, c.resolved);
    // The flag is checked apart from the text, since a missing fragment and an empty one both read
    // as "".
    EXPECT_EQ(record.hasFragment, c.fragment != nullptr);
    EXPECT_EQ(record.fragment, c.fragment ? c.fragment : "");
    EXPECT_TRUE(record.hasScheme);
    // The extra character is the colon: for "http" the first five characters must be "http:".
    EXPECT_EQ(record.uri.compare(0, record.scheme.size() + 1, record.scheme + ":"), 0);
    // Resolving the result again changes nothing: it is canonical.
    T_URI again;
    // The base differs from the first one on purpose. A resolved URI has its own scheme, so
    // nothing of this base may show up in the result.
    ASSERT_EQ(ResolveURI(again, record.uri.c_str(), "file:///elsewhere/"), 0);
    EXPECT_EQ(again.uri, record.uri);
}

// Each row becomes its own test, numbered by its position, so a row inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Uri, ResolveTable, ::testing::ValuesIn(kResolveCases));

TEST(ResolveURI, RecordKeepsComponentsAndBase)
{
    T_URI r;
    // The base gives up its last segment and its fragment: /d/x.gram#frag leaves /d/, and
    // "sub/g.gram" is added to that. Scheme and host become lower case, but "User" keeps its
    // capital.
    ASSERT_EQ(ResolveURI(r, "sub/g.gram?a=1#main", "HTTP://User@Host:81/d/x.gram#frag"), 0);
    EXPECT_EQ(r.uri, "http://User@host:81/d/sub/g.gram?a=1");
    EXPECT_EQ(r.scheme, "http");
    EXPECT_EQ(r.authority, "User@host:81");
    EXPECT_EQ(r.path, "/d/sub/g.gram");
    EXPECT_TRUE(r.hasQuery);
    EXPECT_EQ(r.query, "a=1");
    EXPECT_EQ(r.fragment, "main");
    // Relative references of the document resolve against its own URI.
    EXPECT_EQ(r.base, r.uri);
}

// After result 1 the path holds the rejected reference, and after result 2 base holds the rejected
// base, so a caller can report the right text.
TEST(ResolveURI, FailuresNameTheTextThatFailed)
{
    T_URI r;
    ASSERT_EQ(ResolveURI(r, "http://[::1/g.gram", "file:///g/"), 1);
    EXPECT_EQ(r.path, "http://[::1/g.gram");
    ASSERT_EQ(ResolveURI(r, "a.gram", "http://[bad/"), 2);
    EXPECT_EQ(r.base, "http://[bad/");
}

TEST(ResolveURI, TwoSpellingsOfOneDocumentGiveOneText)
{
    T_URI a;
    T_URI b;
    // The merged path /dir/../dir/./x%2egram loses its dot segments, and %2e becomes a plain dot,
    // giving /dir/x.gram.
    ASSERT_EQ(ResolveURI(a, "../dir/./x%2egram", "http://h/dir/main.gram"), 0);
    ASSERT_EQ(ResolveURI(b, "HTTP://H/dir/x.gram", "file:///"), 0);
    EXPECT_EQ(a.uri, b.uri);
}

TEST(ResolveURIInPlace, KeepsFragmentAndLeavesEmptyAndFailedTextsAlone)
{
    std::string s = "a.gram#r";
    // Unlike the record form, which keeps the fragment in a separate field, this overload puts it
    // back on the text.
    EXPECT_EQ(ResolveURI(s, "http://h/d/"), 0);
    EXPECT_EQ(s, "http://h/d/a.gram#r");

    std::string empty;
    // An empty text succeeds and stays empty; it does not turn into the URI of the working
    // directory.
    EXPECT_EQ(ResolveURI(empty, ""), 0);
    EXPECT_EQ(empty, "");

    std::string bad = "http://[::1/x";
    EXPECT_NE(ResolveURI(bad, ""), 0);
    EXPECT_EQ(bad, "http://[::1/x");
}

struct DecodeCase {
    const char* in;
    const char* out;
};

// Decoding works in place and leaves malformed escapes as they are. In "%2541" the %25 becomes a
// percent sign, and the "41" after it is not read again. %00 stays escaped because a NUL would end
// the text early for anyone using c_str().
TEST(DecodeURI, DecodesEscapesButNeverToNul)
{
    const DecodeCase cases[] = {
        {"file:///tmp/my%20grammar.gram", "file:///tmp/my grammar.gram"},
        {"file:///t/caf%C3%A9.gram", "file:///t/caf\xC3\xA9.gram"},
        {"%41%62", "Ab"},
        {"%2541", "%41"},  // one pass only
        {"file:///etc/passwd%00.gram", "file:///etc/passwd%00.gram"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz", "%zz"},
        {"a+b", "a+b"},
        {"", ""},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.in);
        std::string s = c.in;
        DecodeURI(s);
        EXPECT_EQ(s, c.out);
    }
}

// The target holds the base on entry and the joined URI on return. If either side cannot be
// parsed, the target becomes the relative text unchanged. Without a trailing slash "base-file"
// counts as a document name, so x.gram replaces it.
TEST(ConcatenateCanonicalize, JoinsBaseAndReference)
{
    const struct {
        const char* base;
        const char* relative;
        const char* out;
    } cases[] = {
        {"http://h/base/dir/", "x.gram#r", "http://h/base/dir/x.gram#r"},
        {"http://h/base-file", "x.gram", "http://h/x.gram"},
        {"file:///a/b/", "../c.gram", "file:///a/c.gram"},
        {"http://h/a/", "http://Other/./y.gram", "http://other/y.gram"},
        {"http://[bad/", "x.gram", "x.gram"},
        {"http://h/", "http://[::1/x", "http://[::1/x"},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since all rows share the same EXPECT line.
        SCOPED_TRACE(std::string(c.base) + " + " + c.relative);
        std::string target = c.base;
        ConcatenateCanonicalize(target, c.relative);
        EXPECT_EQ(target, c.out);
    }
}

// Runs inside a fresh directory whose name needs escaping.
class WorkingDirectory : public ::testing::Test {
protected:
    // The working directory belongs to the whole process, so the old one is saved before anything
    // changes.
    void SetUp() override
    {
        ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
        // mkdtemp writes the chosen name over the six X characters, so this must be a writable
        // array. The spaces and the "%d" in the name both need escaping in a URI.
        char pattern[] = "/tmp/tq uri %dir XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override
    {
        // Goes back first, so that later tests do not run in a deleted directory. rmdir only
        // removes an empty directory, so g.gram must go before it; tests that never made that file
        // simply have nothing to remove.
        ASSERT_EQ(chdir(saved_), 0);
        std::remove((dir_ + "/g.gram").c_str());
        rmdir(dir_.c_str());
    }

    char saved_[PATH_MAX];
    std::string dir_;
};

TEST_F(WorkingDirectory, IsAFileUriEndingInSlash)
{
    std::string cwd;
    GetWorkingDirectory(cwd);
    // This must be an ASSERT: it stops the test on an empty string, for which back() below would
    // be undefined.
    ASSERT_EQ(cwd.compare(0, 8, "file:///"), 0) << cwd;
    ASSERT_EQ(cwd.back(), '/');
    EXPECT_EQ(cwd.find(' '), std::string::npos) << cwd;
    std::string decoded = cwd;
    DecodeURI(decoded);
    EXPECT_EQ(decoded, "file://" + dir_ + "/");
}

TEST_F(WorkingDirectory, IsTheBaseWhenNoneIsGiven)
{
    std::string cwd;
    GetWorkingDirectory(cwd);
    // The cast gives both list elements the type const char*, which the braced list needs to
    // deduce its type.
    for (const char* base : {static_cast<const char*>(nullptr), ""}) {
        T_URI r;
        ASSERT_EQ(ResolveURI(r, "g.gram", base), 0);
        EXPECT_EQ(r.uri, cwd + "g.gram");
        EXPECT_EQ(r.base, r.uri);
        EXPECT_EQ(r.schemeKind, 1);
    }
    // A relative base is taken inside the working directory too.
    T_URI r;
    // "sub/" is never created on disk, yet the call must succeed. Its trailing slash keeps "sub"
    // in the result.
    ASSERT_EQ(ResolveURI(r, "g.gram", "sub/"), 0);
    EXPECT_EQ(r.uri, cwd + "sub/g.gram");
}

TEST_F(WorkingDirectory, ResolvedFileUriDecodesToThePathOnDisk)
{
    // The relative name puts the file in the fixture's directory, where TearDown removes it.
    FILE* f = std::fopen("g.gram", "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    T_URI r;
    ASSERT_EQ(ResolveURI(r, "g.gram", nullptr), 0);
    std::string text = r.uri;
    DecodeURI(text);
    // What the file fetcher opens: the text after "file:".
    const std::string path = text.substr(5);
    // "file:" is five characters, so the path keeps three leading slashes, which POSIX treats as
    // one. Without the decoding step it would still hold %20 and match no file.
    EXPECT_EQ(access(path.c_str(), R_OK), 0) << path;
}

}  // namespace
