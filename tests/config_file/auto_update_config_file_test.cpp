// Periodic reload on the worker thread, a vanishing file, and prompt destruction.
#include "config_file/AutoUpdateConfigFile.h"

#include "ConfigTestFiles.h"

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

class AutoUpdateTest : public ConfigFileDir {
protected:
    // 20000 ms / 1000: a pass every 20 ms.
    void SetUp() override {
        ConfigFileDir::SetUp();
        TQLib::clsTQThread::SetIntervalDivisor(1000);
    }
    void TearDown() override {
        TQLib::clsTQThread::SetIntervalDivisor(1);
        ConfigFileDir::TearDown();
    }

    // Waits (up to a generous limit) until the key shows up through Value.
    static bool AppearsSoon(AutoUpdateConfigFile& file, const char* section, const char* name) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            try {
                file.Value(section, name);
                return true;
            } catch (const char*) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(AutoUpdateTest, AppendedKeyAppearsChangedValueDoesNot) {
    const std::string path = Write("auto.conf", "[S]\nx = 1\n");
    AutoUpdateConfigFile file(path);
    EXPECT_EQ(static_cast<std::string>(file.Value("S", "x")), "1");

    Write("auto.conf", "[S]\nx = 3\ny = 4\n");
    ASSERT_TRUE(AppearsSoon(file, "S", "y"));
    EXPECT_EQ(static_cast<std::string>(file.Value("S", "y")), "4");
    EXPECT_EQ(static_cast<std::string>(file.Value("S", "x")), "1");
}

TEST_F(AutoUpdateTest, LookupsWithDefaultsWhileReloading) {
    const std::string path = Write("busy.conf", "[S]\nx = 1\n");
    AutoUpdateConfigFile file(path);
    for (int i = 0; i < 200; ++i) {
        const std::string name = "d" + std::to_string(i);
        EXPECT_EQ(static_cast<double>(file.Value("S", name, static_cast<double>(i))), i);
        if (i % 50 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(static_cast<double>(file.Value("S", "d42")), 42);
}

TEST_F(AutoUpdateTest, VanishedFileDoesNotEndTheWorker) {
    const std::string path = Write("gone.conf", "[S]\nx = 1\n");
    AutoUpdateConfigFile file(path);
    ASSERT_EQ(std::remove(path.c_str()), 0);

    // Several passes fail on the worker meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(static_cast<std::string>(file.Value("S", "x")), "1");

    // The worker carries on and picks the file up again.
    Write("gone.conf", "[S]\nx = 2\nback = yes\n");
    ASSERT_TRUE(AppearsSoon(file, "S", "back"));
    EXPECT_EQ(static_cast<std::string>(file.Value("S", "x")), "1");
}

TEST_F(AutoUpdateTest, MissingFileThrowsBeforeAnyWorker) {
    ::testing::internal::CaptureStdout();
    const std::string thrown = ThrownText([&] { AutoUpdateConfigFile file(Path("absent.conf")); });
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(thrown, "config file not found");
}

// With the real 20000 ms interval the worker is asleep between passes; destruction
// must wake and end it rather than wait out the interval or the 30000 ms stop limit.
TEST_F(AutoUpdateTest, DestructionStopsTheWorkerPromptly) {
    TQLib::clsTQThread::SetIntervalDivisor(1);
    const std::string path = Write("stop.conf", "[S]\nx = 1\n");
    Clock::duration took{};
    {
        auto* file = new AutoUpdateConfigFile(path);
        EXPECT_TRUE(file->IsRunning());
        const auto start = Clock::now();
        delete file;
        took = Clock::now() - start;
    }
    EXPECT_LT(took, std::chrono::seconds(10));
}

}  // namespace
