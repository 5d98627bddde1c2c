// Reading configuration files: syntax, first key wins, defaults, Update, failures.
#include "config_file/ConfigFile.h"

#include "ConfigTestFiles.h"

namespace {

struct Lookup {
    const char* section;
    const char* name;
    const char* value;  // null: the key must be missing
};

// One file's whole text and the lookups made on it; a case may also list keys that must be
// missing.
struct ParseCase {
    const char* name;
    const char* text;
    std::vector<Lookup> lookups;
};

// A comment sign counts only as the first character of a line, so "  # text" is a key named "#
// text". A section name ends at its first closing bracket: "[A]B]" opens A. Section and name are
// joined with "/" into one key, so c in [a/b] and b/c in [a] are both "a/b/c"; the first one read
// wins and both lookups give 1.
const ParseCase kParseCases[] = {
    {"section and number", "[Server]\nport = 80\n", {{"Server", "port", "80"}, {"", "port", nullptr}}},
    {"comments by first character",
     "# hash\n; semicolon\n  # text\n\t;x\n",
     {{"", "# hash", nullptr}, {"", "; semicolon", nullptr}, {"", "# text", "# text"}, {"", ";x", ";x"}}},
    {"lines before any section", "a=1\n[S]\na=2\n", {{"", "a", "1"}, {"S", "a", "2"}}},
    {"section names trimmed and unclosed", "[ Main ]\nx=1\n[Other\ny=2\n[]\nz=3\n[A]B]\nw=4\n",
     {{"Main", "x", "1"}, {"Other", "y", "2"}, {"", "z", "3"}, {"A", "w", "4"}}},
    {"first equals splits", "a = b = c\n", {{"", "a", "b = c"}}},
    {"line without equals", "[S]\nflag\n  spaced flag \t\n", {{"S", "flag", "flag"}, {"S", "spaced flag", "spaced flag"}}},
    {"empty name and value", "[S]\n = \n", {{"S", "", ""}}},
    {"blank lines ignored", "\n\n[S]\n\nk = v\n\n", {{"S", "k", "v"}, {"S", "", nullptr}}},
    {"blank-only line is an entry", "[S]\n  \t\n", {{"S", "", ""}}},
    {"carriage-return line ends", "[S]\r\nk = v\r\n\r\n", {{"S", "k", "v"}, {"S", "", ""}}},
    {"first key wins", "[S]\nx = 1\nx = 2\n", {{"S", "x", "1"}}},
    {"section reopened keeps first", "[S]\nx=1\n[T]\nx=5\n[S]\nx=2\ny=3\n",
     {{"S", "x", "1"}, {"T", "x", "5"}, {"S", "y", "3"}}},
    {"last line without line feed", "[S]\nlast = 9", {{"S", "last", "9"}}},
    {"keys joined plainly", "[a/b]\nc = 1\n[a]\nb/c = 2\n", {{"a/b", "c", "1"}, {"a", "b/c", "1"}}},
    {"missing name", "[S]\nk = v\n", {{"S", "other", nullptr}, {"s", "k", nullptr}, {"S", "K", nullptr}}},
    {"empty file", "", {{"", "", nullptr}}},
};

class ConfigFileTest : public ConfigFileDir {};

TEST_F(ConfigFileTest, ParseTable) {
    for (const auto& c : kParseCases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the same parse.conf and reads it into a new object, so no key carries
        // over from the case before.
        ConfigFile file(Write("parse.conf", c.text));
        for (const auto& l : c.lookups) {
            SCOPED_TRACE(std::string(l.section) + "/" + l.name);
            if (l.value == nullptr) {
                // Value without a default reports a missing key by throwing a C string, which
                // ThrownText catches and returns as text.
                EXPECT_EQ(ThrownText([&] { file.Value(l.section, l.name); }), "does not exist");
            } else {
                EXPECT_EQ(static_cast<std::string>(file.Value(l.section, l.name)), l.value);
            }
        }
    }
}

// The conversion happens when the entry is read as a number, so a text such as "host" is no lookup
// failure: it gives 0, and "0.25x" gives 0.25.
TEST_F(ConfigFileTest, NumberLookup) {
    ConfigFile file(Write("num.conf", "[Server]\nport = 80\nratio=0.25x\nname = host\n"));
    EXPECT_EQ(static_cast<double>(file.Value("Server", "port")), 80);
    EXPECT_EQ(static_cast<double>(file.Value("Server", "ratio")), 0.25);
    EXPECT_EQ(static_cast<double>(file.Value("Server", "name")), 0);
}

TEST_F(ConfigFileTest, DefaultsAreStoredForGood) {
    const std::string path = Write("defaults.conf", "[S]\nhere = 1\n");
    ConfigFile file(path);

    // A present key ignores the default and stores nothing.
    EXPECT_EQ(static_cast<std::string>(file.Value("S", "here", 5.0)), "1");

    // Value hands out a reference to the stored entry. The address check below proves that a later
    // lookup without a default finds this very entry and not a copy.
    ConfigEntry& stored = file.Value("S", "missing", 7.5);
    EXPECT_EQ(static_cast<std::string>(stored), "7.5");
    EXPECT_EQ(&file.Value("S", "missing"), &stored);

    EXPECT_EQ(static_cast<std::string>(file.Value("T", "word", std::string("dflt"))), "dflt");
    EXPECT_EQ(static_cast<std::string>(file.Value("T", "word")), "dflt");

    // The file gaining the key later does not replace the stored default.
    Write("defaults.conf", "[S]\nhere = 1\nmissing = 99\n[T]\nword = file\n");
    // Update reads missing = 99, but the key already exists through its default, so 7.5 stays. A
    // stored default thus ranks like a key read from the file.
    file.Update();
    EXPECT_EQ(static_cast<std::string>(file.Value("S", "missing")), "7.5");
    // The new default "x" is ignored too, because the first one is already stored.
    EXPECT_EQ(static_cast<std::string>(file.Value("T", "word", std::string("x"))), "dflt");
}

TEST_F(ConfigFileTest, UpdateOnlyAddsKeys) {
    const std::string path = Write("update.conf", "[S]\nx = 1\n");
    ConfigFile file(path);
    // Callers may keep this reference across Update, so the entry must neither move nor be
    // rebuilt; its address is compared again after the reload.
    ConfigEntry& x = file.Value("S", "x");

    Write("update.conf", "[S]\nx = 3\ny = 4\n");
    file.Update();
    EXPECT_EQ(static_cast<std::string>(file.Value("S", "x")), "1");
    // Same value is not enough here: an entry replaced by an equal one would leave the reference
    // above dangling.
    EXPECT_EQ(&file.Value("S", "x"), &x);
    EXPECT_EQ(static_cast<std::string>(file.Value("S", "y")), "4");

    // Keys that vanish from the file stay.
    Write("update.conf", "");
    file.Update();
    EXPECT_EQ(static_cast<std::string>(file.Value("S", "y")), "4");
}

// At construction a missing file is reported twice, by a line on standard output and by the thrown
// text. Output is captured so that both can be compared.
TEST_F(ConfigFileTest, MissingFileAtConstruction) {
    const std::string path = Path("absent.conf");
    ::testing::internal::CaptureStdout();
    const std::string thrown = ThrownText([&] { ConfigFile file(path); });
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(thrown, "config file not found");
    EXPECT_EQ(printed, "FATAL : ConfigFile " + path + " not found\n");
}

// A failed Update differs from a failed construction: it prints nothing, its text ends with a
// blank, and the keys read earlier remain.
TEST_F(ConfigFileTest, MissingFileOnUpdate) {
    const std::string path = Write("vanish.conf", "[S]\nx = 1\n");
    ConfigFile file(path);
    ASSERT_EQ(std::remove(path.c_str()), 0);

    ::testing::internal::CaptureStdout();
    const std::string thrown = ThrownText([&] { file.Update(); });
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(thrown, "config file not found ");
    EXPECT_EQ(printed, "");
    EXPECT_EQ(static_cast<std::string>(file.Value("S", "x")), "1");

    // The object stays usable: the lock was released on the way out.
    EXPECT_EQ(static_cast<std::string>(file.Value("S", "y", 2.0)), "2");
}

TEST_F(ConfigFileTest, MissingKeyChangesNothing) {
    ConfigFile file(Write("key.conf", "[S]\nx = 1\n"));
    EXPECT_EQ(ThrownText([&] { file.Value("S", "nope"); }), "does not exist");
    // The second lookup must throw as well. If the first had inserted an empty entry while
    // searching, this one would find it and return.
    EXPECT_EQ(ThrownText([&] { file.Value("S", "nope"); }), "does not exist");
}

}  // namespace
