// Environment defaults: the built-in table per component, the settings-file reader
// and the flag that makes later loads skip the work.
#include "core/EnvironmentDefaults.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

// The loading program names its component; the library sees it through a weak reference.
extern "C" const char g_TESQORAN_PACKAGE_NAME[] = "TQ_TESTS";

namespace {

using Table = std::map<std::string, std::string>;

// Every variable the defaults can export, plus names that must never be exported.
const char* const kWatched[] = {
    "TQBIN",       "TQLOGS",           "TQLANG",      "TQCACHE",    "TQRESPONSE",
    "SRE_SERVER_CONFIG", "SERVER_CACHE_CONFIG", "CLIENT_PROP_CONFIG", "MRCP_CONFIG",
    "TQMRCPLOGS",  "MSVR_CONFIG",      "TQMSVRLOGS",  "LANGDIR",    "LOGSDIR",
    "FOO",         TQ_ENV_FLAG_NAME,
};

// What the environment must hold after defaults for SRE with no overrides. These are the exported
// names, which differ from the names used in a settings file: LOGSDIR comes out as TQLOGS, LANGDIR
// as TQLANG and CACHEDIR as TQCACHE.
const Table kSre = {
    {"TQBIN", "/usr/bin"},
    {"TQLOGS", "/var/log/tesqoran/engine"},
    {"TQLANG", "/etc/tesqoran/Lang"},
    {"TQCACHE", "/var/tesqoran/grammar_cache"},
    {"SRE_SERVER_CONFIG", "/etc/tesqoran/sre_server.conf"},
    {"SERVER_CACHE_CONFIG", "/etc/tesqoran/server_cache.conf"},
    {TQ_ENV_FLAG_NAME, "DEFINED"},
};

// The same for MRCP. Its log directory goes by TQMRCPLOGS, so TQLOGS must stay unset, and
// RESPONSEDIR comes out as TQRESPONSE.
const Table kMrcp = {
    {"TQBIN", "/usr/bin"},
    {"MRCP_CONFIG", "/etc/tesqoran/mrcp.conf"},
    {"TQMRCPLOGS", "/var/log/tesqoran/mrcp"},
    {"TQLANG", "/etc/tesqoran/Lang"},
    {"TQRESPONSE", "/var/tesqoran/responses"},
    {TQ_ENV_FLAG_NAME, "DEFINED"},
};

// The table is taken by value, so the shared expectations stay as they are; an entry in changes
// replaces or adds one.
Table With(Table t, const Table& changes) {
    for (const auto& c : changes) t[c.first] = c.second;
    return t;
}

void ClearWatched() {
    for (const char* name : kWatched) unsetenv(name);
}

// Unset variables are left out, while one set to an empty text would appear, so the two cases
// compare as different.
Table WatchedEnvironment() {
    Table t;
    for (const char* name : kWatched)
        if (const char* v = std::getenv(name)) t[name] = v;
    return t;
}

// Gives each test a directory of its own and an environment without the watched variables. They
// are cleared afterwards as well, because the environment belongs to the whole process and would
// carry over into later tests.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearWatched();
        // mkdtemp replaces the X's in place, so it needs a writable string, which then holds the
        // real directory name.
        std::string templ = ::testing::TempDir() + "tq_settings_XXXXXX";
        ASSERT_NE(mkdtemp(&templ[0]), nullptr);
        dir_ = templ;
        // Only the name is set here; the file does not exist until WriteSettings is called.
        path_ = dir_ + "/tesqoran_settings.conf";
    }
    void TearDown() override {
        // The file goes first because rmdir removes only an empty directory. If no file was
        // written, remove just fails and the result is ignored.
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
        ClearWatched();
    }
    void WriteSettings(const std::string& text) {
        // Binary mode writes the line ends as given, which the CRLF case relies on, and truncation
        // drops the text of the case before.
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::string dir_;
    std::string path_;
};

// One call with its surroundings. A null settings differs from an empty one: null leaves the file
// missing, so nothing is applied, while an empty file is enough for the defaults.
struct ApplyCase {
    const char* name;
    Table preset;          // environment before the call
    const char* component;
    const char* settings;  // null: no settings file
    int expectedResult;
    Table expected;        // watched variables afterwards; all others unset
};

// With the flag defined the work is skipped, except for the exact name MRCP, which is applied
// again: its TQLANG of /old gives way to the default. Lower-case mrcp is skipped, yet sre without
// the flag gets the SRE table. Keys count only under their settings names, so in the sre case
// langdir changes TQLANG while the keys TQLANG and FOO have no effect. The initialisers copy kSre
// and kMrcp, so those must be defined above.
const ApplyCase kApplyCases[] = {
    {"FlagDefinedSkipsSre", {{TQ_ENV_FLAG_NAME, "DEFINED"}}, "SRE", "[SRE]\nLOGSDIR=/x\n", 1,
     {{TQ_ENV_FLAG_NAME, "DEFINED"}}},
    {"FlagDefinedReappliesMrcp", {{TQ_ENV_FLAG_NAME, "DEFINED"}, {"TQLANG", "/old"}}, "MRCP",
     "[MRCP]\nRESPONSEDIR=/r\n", 1, With(kMrcp, {{"TQRESPONSE", "/r"}})},
    {"FlagDefinedLowerCaseMrcpSkips", {{TQ_ENV_FLAG_NAME, "DEFINED"}}, "mrcp", "", 1,
     {{TQ_ENV_FLAG_NAME, "DEFINED"}}},
    {"FlagOtherValueApplies", {{TQ_ENV_FLAG_NAME, "defined"}}, "SRE", "", 1, kSre},
    {"LowerCaseComponentAndSection", {}, "sre",
     "[ sre ]\nlangdir = /opt/lang\nTQLANG=/opt/other\nFOO=1\n", 1,
     With(kSre, {{"TQLANG", "/opt/lang"}})},
    {"SecondSectionOfComponentNotRead", {}, "SRE",
     "[SRE]\nLOGSDIR=/first\n[CLIENT]\nLOGSDIR=/client\n[SRE]\nCACHEDIR=/second\n", 1,
     With(kSre, {{"TQLOGS", "/first"}})},
    {"ComponentSectionAfterAnother", {}, "SRE",
     "[CLIENT]\nLOGSDIR=/client\n[SRE]\nLOGSDIR=/sre\n", 1, With(kSre, {{"TQLOGS", "/sre"}})},
    {"SettingsOutsideSectionIgnored", {}, "SRE", "LOGSDIR=/top\n[OTHER]\nLANGDIR=/other\n", 1,
     kSre},
    {"CommentsOnlyInFirstColumn", {}, "SRE",
     "[SRE]\n#LOGSDIR=/hash\n;LANGDIR=/semi\n  # note\n", 1, kSre},
    {"IndentedBracketIsNoSection", {}, "SRE", "[SRE]\n  [OTHER]\nLOGSDIR=/still\n", 1,
     With(kSre, {{"TQLOGS", "/still"}})},
    {"TrimsBlanksTabsAndCrLf", {}, "SRE", "[SRE]\r\n\tLOGSDIR \t= /crlf \r\n", 1,
     With(kSre, {{"TQLOGS", "/crlf"}})},
    {"KeyUpperCasedValueKeepsCase", {}, "SRE", "[SRE]\nLogsDir=/Var/MiXed\n", 1,
     With(kSre, {{"TQLOGS", "/Var/MiXed"}})},
    {"LineWithoutEqualsIsKeyAndValue", {}, "SRE", "[SRE]\nLOGSDIR\n", 1,
     With(kSre, {{"TQLOGS", "LOGSDIR"}})},
    {"SectionWithoutCloseAndLastLineWithoutNewline", {}, "SRE", "[SRE\nLOGSDIR=/last", 1,
     With(kSre, {{"TQLOGS", "/last"}})},
    {"UnknownComponentGetsTqbinOnly", {}, "OTHER",
     "[OTHER]\nTQBIN=/opt/bin\nLANGDIR=/opt/lang\n", 1,
     {{"TQBIN", "/opt/bin"}, {TQ_ENV_FLAG_NAME, "DEFINED"}}},
    {"NoSettingsFileSetsNothing", {}, "SRE", nullptr, 0, {}},
    {"NullComponent", {}, nullptr, "", 0, {}},
    {"EmptyComponent", {}, "", "", 0, {}},
    {"EmptyComponentWithFlag", {{TQ_ENV_FLAG_NAME, "DEFINED"}}, "", "", 1,
     {{TQ_ENV_FLAG_NAME, "DEFINED"}}},
};

TEST_F(SettingsFileTest, ApplyCases) {
    for (const ApplyCase& c : kApplyCases) {
        SCOPED_TRACE(c.name);
        // The cases share one environment and one path. Without this clean-up the flag set by one
        // case would make the next skip its work, and an old file would stand in for a missing
        // one.
        ClearWatched();
        std::remove(path_.c_str());
        for (const auto& p : c.preset) setenv(p.first.c_str(), p.second.c_str(), 1);
        if (c.settings) WriteSettings(c.settings);
        EXPECT_EQ(ApplyEnvironmentDefaults(c.component, path_.c_str()), c.expectedResult);
        // Comparing the whole table also catches a variable that was exported but should not be.
        EXPECT_EQ(WatchedEnvironment(), c.expected);
    }
}

TEST_F(SettingsFileTest, MissingFileLeavesNextLoadToTryAgain) {
    // A missing file must not set the flag; with the flag set, the second call would skip its work
    // and the defaults would never be applied.
    EXPECT_EQ(ApplyEnvironmentDefaults("SRE", path_.c_str()), 0);
    EXPECT_EQ(std::getenv(TQ_ENV_FLAG_NAME), nullptr);
    WriteSettings("");
    EXPECT_EQ(ApplyEnvironmentDefaults("SRE", path_.c_str()), 1);
    EXPECT_EQ(WatchedEnvironment(), kSre);
}

// Expected rows use the settings names, such as LOGSDIR, because this table is the stage before
// the values are exported.
struct TableCase {
    const char* component;
    Table expected;
};

TEST(BuildEnvironmentDefaults, RowsPerComponent) {
    const TableCase cases[] = {
        {"SRE",
         {{"TQBIN", "/usr/bin"},
          {"LOGSDIR", "/var/log/tesqoran/engine"},
          {"LANGDIR", "/etc/tesqoran/Lang"},
          {"CACHEDIR", "/var/tesqoran/grammar_cache"},
          {"SRE_SERVER_CONFIG", "/etc/tesqoran/sre_server.conf"},
          {"SERVER_CACHE_CONFIG", "/etc/tesqoran/server_cache.conf"}}},
        {"CLIENT",
         {{"TQBIN", "/usr/bin"},
          {"LOGSDIR", "/var/log/tesqoran/client"},
          {"LANGDIR", "/etc/tesqoran/Lang"},
          {"RESPONSEDIR", "/var/tesqoran/responses"},
          {"CLIENT_PROP_CONFIG", "/etc/tesqoran/client_property.conf"}}},
        {"MRCP",
         {{"TQBIN", "/usr/bin"},
          {"MRCP_CONFIG", "/etc/tesqoran/mrcp.conf"},
          {"TQMRCPLOGS", "/var/log/tesqoran/mrcp"},
          {"LANGDIR", "/etc/tesqoran/Lang"},
          {"RESPONSEDIR", "/var/tesqoran/responses"}}},
        {"MSVR",
         {{"TQBIN", "/usr/bin"},
          {"MSVR_CONFIG", "/etc/tesqoran/mediaserver.conf"},
          {"TQMSVRLOGS", "/var/log/tesqoran/mediaserver"},
          {"LANGDIR", "/etc/tesqoran/Lang"},
          {"RESPONSEDIR", "/var/tesqoran/responses"}}},
        // Names are compared exactly: the caller upper-cases first.
        {"sre", {{"TQBIN", "/usr/bin"}}},
        {"SRE2", {{"TQBIN", "/usr/bin"}}},
        {"", {{"TQBIN", "/usr/bin"}}},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.component);
        // The table starts with old entries to show that it is emptied first: for an unknown
        // component only TQBIN may remain, so both STALE and the old LOGSDIR have to go.
        Table table = {{"STALE", "x"}, {"LOGSDIR", "/stale"}};
        BuildEnvironmentDefaults(c.component, table);
        EXPECT_EQ(table, c.expected);
    }
}

TEST(LoadingComponentName, ReturnsTheProgramsDefinition) {
    // A weak reference is null when no program defines the name, so this is checked before the
    // text.
    ASSERT_NE(LoadingComponentName(), nullptr);
    EXPECT_STREQ(LoadingComponentName(), "TQ_TESTS");
}

}  // namespace
