#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Files/Support/Win32/Support_FileM.h"
#include "Shim/Win32/Win32Shim.h"
#include "support/TestSupport.h"

namespace {

TEST(ShellParameters, SplitWithoutAShell) {
    struct Case {
        const char* text;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"a b  c", {"a", "b", "c"}},
        {"\"two words\" x", {"two words", "x"}},
        {"say\\\"hi\\\"", {"say\"hi\""}},
        {"; rm -rf / && $(boom) `x` | y", {";", "rm", "-rf", "/", "&&", "$(boom)", "`x`", "|", "y"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Shell_SplitParameters(c.text), c.args) << c.text;
    EXPECT_TRUE(Shell_SplitParameters(nullptr).empty());
}

int g_dispatched = 0;

TEST(ShellPrograms, WaitingReturnsAfterTheProgramAndPumpsMessages) {
    testsupport::TempDir dir;
    Shim_FlushMessages();
    g_dispatched = 0;
    Shim_SetMessageHandler([](const ShimMessage&) { ++g_dispatched; });
    Shim_PostMessage(0x0400);
    // The parameters reach the program as separate arguments: the shell
    // metacharacters in them are plain text for the script.
    EXPECT_TRUE(Shell_ExecuteProgram("/bin/sh", "-c \"sleep 0.2; printf %s \\\"$0\\\" > out\" \"a;b\"",
                                     dir.path().c_str(), true));
    EXPECT_EQ(testsupport::ReadFile(dir.file("out")), "a;b");
    EXPECT_GE(g_dispatched, 1);
    Shim_SetMessageHandler(nullptr);
}

TEST(ShellPrograms, FailuresAndNoWait) {
    testsupport::TempDir dir;
    EXPECT_FALSE(Shell_ExecuteProgram(nullptr, nullptr, nullptr, false));
    EXPECT_FALSE(Shell_ExecuteProgram("/no/such/program", nullptr, nullptr, true));
    EXPECT_FALSE(Shell_ExecuteProgram("/bin/true", nullptr, (dir.path() + "/missing").c_str(), true));
    // Arguments too long to pass whole run nothing, rather than a cut command.
    const std::string tooLong = "-c \"touch ran\" " + std::string(10 << 20, 'x');
    EXPECT_FALSE(Shell_ExecuteProgram("/bin/sh", tooLong.c_str(), dir.path().c_str(), true));
    EXPECT_FALSE(std::filesystem::exists(dir.file("ran")));
    // At the limit, counted in characters, they run.
    std::string wide;
    for (int i = 0; i < 600; ++i) wide += "\xC3\xA9";  // 600 characters, 1200 bytes
    EXPECT_TRUE(Shell_ExecuteProgram("/bin/sh", ("-c \"touch ran\" " + wide).c_str(), dir.path().c_str(), true));
    EXPECT_TRUE(std::filesystem::exists(dir.file("ran")));
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Shell_ExecuteProgram("/bin/sh", "-c \"sleep 0.3; touch late\"", dir.path().c_str(), false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    for (int i = 0; i < 100 && !std::filesystem::exists(dir.file("late")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(std::filesystem::exists(dir.file("late")));
}

TEST(ShellPrograms, OpeningAProgramRunsItInTheFolder) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("tool.sh"), "#!/bin/sh\necho \"$1\" > opened\n");
    chmod(dir.file("tool.sh").c_str(), 0755);
    EXPECT_TRUE(Shell_Execute("tool.sh", "\"x y\"", dir.path().c_str()));
    for (int i = 0; i < 100 && testsupport::ReadFile(dir.file("opened")).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(testsupport::ReadFile(dir.file("opened")), "x y\n");
    EXPECT_FALSE(Shell_Execute(nullptr, nullptr, nullptr));
}

}  // namespace
