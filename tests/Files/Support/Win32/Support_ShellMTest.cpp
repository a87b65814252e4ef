#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Files/Support/Win32/Support_FileM.h"
#include "Shim/Win32/Win32Shim.h"
#include "support/FakeOpener.h"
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
    // Without waiting: the call is back while the program still waits for
    // the test's word (or, were the call to wait, until a minute passed).
    EXPECT_TRUE(Shell_ExecuteProgram(
        "/bin/sh", "-c \"for i in $(seq 600); do [ -e go ] && break; sleep 0.1; done; touch late\"",
        dir.path().c_str(), false));
    EXPECT_FALSE(std::filesystem::exists(dir.file("late"))) << "the call waited for the program";
    testsupport::WriteFile(dir.file("go"), "");
    EXPECT_TRUE(testsupport::WaitUntil([&] { return std::filesystem::exists(dir.file("late")); }));
}

TEST(ShellPrograms, OpeningAProgramRunsItInTheFolder) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("tool.sh"), "#!/bin/sh\necho \"$1\" > opened\n");
    chmod(dir.file("tool.sh").c_str(), 0755);
    EXPECT_TRUE(Shell_Execute("tool.sh", "\"x y\"", dir.path().c_str()));
    testsupport::WaitUntil([&] { return !testsupport::ReadFile(dir.file("opened")).empty(); });
    EXPECT_EQ(testsupport::ReadFile(dir.file("opened")), "x y\n");
    EXPECT_FALSE(Shell_Execute(nullptr, nullptr, nullptr));
    // Parameters past the limit are refused whole, never cut into others.
    EXPECT_FALSE(Shell_Execute("tool.sh", std::string(1025, 'x').c_str(), dir.path().c_str()));
}

// The program started is the file whose existence was checked: a program of
// the same name on the search path never runs in its place, and a folder
// given relative to the working folder still finds it.
TEST(ShellPrograms, OpeningAProgramStartsTheFileChecked) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.file("work"));
    std::filesystem::create_directories(dir.file("bin"));
    testsupport::WriteFile(dir.file("work/tool"), "#!/bin/sh\necho checked >> ran\n");
    testsupport::WriteFile(dir.file("bin/tool"), "#!/bin/sh\necho elsewhere >> ran\n");
    chmod(dir.file("work/tool").c_str(), 0755);
    chmod(dir.file("bin/tool").c_str(), 0755);
    const char* oldPath = std::getenv("PATH");
    testsupport::ScopedEnv path("PATH", (dir.file("bin") + ":" + (oldPath ? oldPath : "/usr/bin:/bin")).c_str());
    const std::string oldCwd = std::filesystem::current_path().string();
    struct Case {
        const char* cwd;     // below the temporary folder
        const char* folder;  // the folder given, or none
    };
    const Case cases[] = {{"work", nullptr}, {"work", ""}, {"", "work"}};
    for (const Case& c : cases) {
        std::filesystem::remove(dir.file("work/ran"));
        std::filesystem::current_path(dir.file(c.cwd));
        const bool started = Shell_Execute("tool", "", c.folder);
        std::filesystem::current_path(oldCwd);
        EXPECT_TRUE(started) << c.cwd << " " << (c.folder ? c.folder : "(none)");
        if (started) testsupport::WaitUntil([&] { return !testsupport::ReadFile(dir.file("work/ran")).empty(); });
        EXPECT_EQ(testsupport::ReadFile(dir.file("work/ran")), started ? "checked\n" : "")
            << c.cwd << " " << (c.folder ? c.folder : "(none)");
    }
}

// Only what can be opened is handed to the desktop's opener: a document
// that exists (from the folder given, or by its full path) or an address; a
// name that exists nowhere is a failure the caller hears of.
TEST(ShellDocuments, OnlyWhatExistsOrAnAddressIsHandedOn) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("doc.txt"), "d");
    testsupport::WriteFile(dir.file("-dash.txt"), "d");
    testsupport::WriteFile(dir.file("my doc.txt"), "d");
    std::filesystem::create_directory(dir.file("sub"));
    testsupport::FakeOpener opener;
    struct Case {
        std::string file;
        std::string handedOn;  // empty: refused
    };
    const std::string doc = dir.file("doc.txt");
    const Case cases[] = {
        {"nosuch.txt", ""},
        {"C:\\nosuch.txt", ""},  // a drive letter is no address
        {dir.file("nosuch.txt"), ""},
        {"file://" + dir.file("nosuch.txt"), ""},
        {"doc.txt", "doc.txt"},
        {"sub\\..\\doc.txt", "sub/../doc.txt"},
        {"-dash.txt", "./-dash.txt"},  // never taken for an option
        {"sub", "sub"},
        {doc, doc},
        {"file://" + doc, "file://" + doc},
        {"file://localhost" + dir.file("my%20doc.txt"), "file://localhost" + dir.file("my%20doc.txt")},
        {"file://elsewhere" + doc, ""},
        {"https://example.com/a?b=1", "https://example.com/a?b=1"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(Shell_Execute(c.file.c_str(), "", dir.path().c_str()), !c.handedOn.empty()) << c.file;
        if (!c.handedOn.empty()) expected.push_back(c.handedOn);
    }
    // Each opener runs on its own, so the log's order is theirs.
    std::vector<std::string> opened = opener.Opened(expected.size());
    std::sort(opened.begin(), opened.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(opened, expected);
}

}  // namespace
