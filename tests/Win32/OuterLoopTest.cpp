#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Platform/Timing.h"
#include "PackageCompiler.h"
#include "PackageWriter.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Win32Shim.h"
#include "Win32/LarkspireM.h"
#include "support/TestSupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

std::string g_second;
int g_pumps = 0;
// The games' clock moves only while a frame waits, so every frame waits and
// pumps, however slow the machine is.
int64_t g_clock = 0;
int64_t FakeClock() { return g_clock; }
void FakeSleep(uint32_t milliseconds) { g_clock += int64_t(milliseconds) * 1000; }

// The frame's wait pumps messages through this seam; the first frame of the
// first run asks for another package, as a game's player_run would.
void PumpAndRequestRestart() {
    g_clock += 1000;
    if (g_pumps++ == 0) Runner_SetRestartRequest(g_second.c_str(), nullptr);
}

int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class OuterLoop : public ::testing::Test {
protected:
    void SetUp() override {
        m_old = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.path());
        // Every run writes its achievement cache into the game's save area at
        // its end: the area is the test's own, never the user's home.
        m_data.emplace("XDG_DATA_HOME", m_dir.file("data").c_str());
    }
    void TearDown() override {
        std::filesystem::current_path(m_old);
        Timing_SetPump(nullptr);
        Timing_SetCounter(nullptr);
        Timing_SetSystemSleep(nullptr);
        Shim_SetMessageBoxHook(nullptr);
    }
    int Main(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        return Larkspire_Main(static_cast<int>(argv.size()), argv.data());
    }
    TempDir m_dir;
    std::filesystem::path m_old;
    std::optional<testsupport::ScopedEnv> m_data;
};

TEST_F(OuterLoop, RestartRunsTheWholeSequenceAgainWithTheNewPackage) {
    std::string first = m_dir.file("first.win"), log = m_dir.file("debug.log");
    g_second = m_dir.file("second game.win");
    packwriter::Output package;
    std::string error;
    ASSERT_TRUE(packwriter::Write(packwriter::Project{}, {}, &package, &error)) << error;
    testsupport::WriteFile(first, package.package);
    testsupport::WriteFile(g_second, package.package);
    g_pumps = 0;
    Timing_SetCounter(FakeClock);
    Timing_SetSystemSleep(FakeSleep);
    Timing_SetPump(PumpAndRequestRestart);
    const int64_t blocks = MemoryManager::BlocksInUse();

    EXPECT_EQ(Main({"larkspire", "-game", "first.win", "-debugoutput", log}), 0);

    std::string text = ReadFile(log);
    size_t a = text.find("RunnerLoadGame: " + first + "\n");
    size_t b = text.find("RunnerLoadGame: " + g_second + "\n");
    ASSERT_NE(a, std::string::npos) << text;
    ASSERT_NE(b, std::string::npos) << text;
    EXPECT_LT(a, b);
    EXPECT_EQ(CountOf(text, "Run_Start\n"), 2);
    // Every run and the globals were released again.
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

// The next package's name reaches the next run as one argument: quotes,
// blanks and line breaks in it never end it, and a tail that looks like
// options is part of the name.
TEST_F(OuterLoop, ANameHoldingQuotesOrLineBreaksIsOnePackageNameAtTheRestart) {
    const std::string log = m_dir.file("debug.log");
    packwriter::Output package;
    std::string error;
    ASSERT_TRUE(packwriter::Write(packwriter::Project{}, {}, &package, &error)) << error;
    testsupport::WriteFile(m_dir.file("first.win"), package.package);
    const std::string names[] = {
        "next\" -record \"taken.rec\" -debugoutput \"hijack.log",
        "line\nbreak -output \"hijack.log\".win",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        g_second = m_dir.file(name);
        testsupport::WriteFile(g_second, package.package);
        g_pumps = 0;
        Timing_SetCounter(FakeClock);
        Timing_SetSystemSleep(FakeSleep);
        Timing_SetPump(PumpAndRequestRestart);

        EXPECT_EQ(Main({"larkspire", "-noaudio", "-game", "first.win", "-debugoutput", log}), 0);

        const std::string text = ReadFile(log);
        EXPECT_NE(text.find("RunnerLoadGame: " + g_second + "\n"), std::string::npos) << text;
        EXPECT_EQ(CountOf(text, "Run_Start\n"), 2);
        EXPECT_FALSE(std::filesystem::exists(m_dir.file("taken.rec"))) << "no input recording replaced a file";
        EXPECT_FALSE(std::filesystem::exists(m_dir.file("hijack.log"))) << "no log went to a file the game named";
        std::filesystem::remove(log);
    }
}

// A game switched to in the same process saves into its own save area.
TEST_F(OuterLoop, TheNextPackageSavesIntoItsOwnSaveArea) {
    auto game = [](const char* name) {
        return std::string("game \"") + name + R"("
object obj_saver
    event create:
        var f;
        f = file_text_open_write("who.txt");
        file_text_write_string(f, ")" + std::string(name) + R"(");
        file_text_close(f);
        game_end();
room rm_only
    instance obj_saver 0 0
)";
    };
    const std::string data = m_dir.file("data");
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const std::string keptData = oldData ? oldData : "";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    g_second = m_dir.file("beta.win");
    for (const auto& [file, name] : {std::pair{m_dir.file("alpha.win"), "Alpha"}, std::pair{g_second, "Beta"}}) {
        packwriter::Project project;
        std::string error;
        ASSERT_TRUE(packwriter::ParseProject(game(name), &project, &error)) << error;
        packwriter::Output out;
        ASSERT_TRUE(packwriter::WriteCompiled(project, &out, &error)) << error;
        testsupport::WriteFile(file, out.package);
    }
    g_pumps = 0;
    Timing_SetCounter(FakeClock);
    Timing_SetSystemSleep(FakeSleep);
    Timing_SetPump(PumpAndRequestRestart);

    EXPECT_EQ(Main({"larkspire", "-noaudio", "-game", "alpha.win"}), 0);
    if (oldData) setenv("XDG_DATA_HOME", keptData.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");

    EXPECT_EQ(ReadFile(data + "/Alpha/who.txt"), "Alpha");
    EXPECT_EQ(ReadFile(data + "/Beta/who.txt"), "Beta");
}

TEST_F(OuterLoop, NoPackageReturnsOneWithAMessageNamingTheWays) {
    std::string shown;
    Shim_SetMessageBoxHook([&](const std::string& text, const std::string&, unsigned) {
        shown = text;
        return SHIM_IDOK;
    });
    EXPECT_EQ(Main({"larkspire", "-noaudio"}), 1);
    EXPECT_NE(shown.find("-game"), std::string::npos);
    EXPECT_NE(shown.find("data.win"), std::string::npos);
}

}  // namespace
