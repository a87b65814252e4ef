// The executable as a terminal user meets it: --help and --version, the
// start-up line, the game's messages on stdout and errors on stderr, failed
// saves, and SIGINT/SIGTERM ending a game that loops or shows a dialog.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PackageCompiler.h"
#include "PackageWriter.h"
#include "support/GameExecutable.h"
#include "support/TestSupport.h"

namespace {

using testsupport::OnEvent;
using testsupport::ReadFile;
using testsupport::TempDir;

constexpr int kOther = 7, kGameEnd = 3, kStep = 3, kCreate = 0;

// One object in one room, with the given events.
packwriter::Project OneObjectGame(std::vector<packwriter::Event> events) {
    packwriter::Project p;
    p.name = "Terminal";
    packwriter::Object o;
    o.name = "obj_main";
    o.events = std::move(events);
    p.objects.push_back(o);
    packwriter::Room room;
    room.name = "rm_main";
    packwriter::Instance here;
    here.object = "obj_main";
    room.instances.push_back(here);
    p.rooms.push_back(room);
    return p;
}

void WriteGame(const packwriter::Project& p, const std::string& path) {
    packwriter::Output out;
    std::string error;
    ASSERT_TRUE(packwriter::WriteCompiled(p, &out, &error) && packwriter::WriteFiles(out, path, &error)) << error;
}

// Waits (at most a minute: a sanitized start-up on a busy machine is slow)
// until a file holds a text.
bool WaitForText(const std::string& path, const std::string& text) {
    for (int i = 0; i < 6000; ++i) {
        if (ReadFile(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(TerminalRun, HelpAndVersionAnswerWithoutAGame) {
    struct Case {
        const char* option;
        const char* shows;
    } cases[] = {{"--help", "usage: larkspire"}, {"-h", "Exit codes:"}, {"--version", "larkspire 0."}};
    for (const Case& c : cases) {
        TempDir dir;
        auto r = testsupport::Run({LARKSPIRE_EXE, c.option}, dir.path());
        EXPECT_EQ(r.exitCode, 0) << c.option;
        EXPECT_NE(r.out.find(c.shows), std::string::npos) << c.option << "\n" << r.out;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.option;
    }
}

TEST(TerminalRun, ShowsTheStartUpLineMessagesAndErrors) {
    TempDir dir;
    WriteGame(OneObjectGame({OnEvent(kCreate, 0, "show_debug_message(\"hello from the game\"); show_error(\"it broke\", true);")}),
              dir.file("game.win"));
    auto r = testsupport::Run({LARKSPIRE_EXE, "-game", "game.win"}, dir.path(), {"XDG_DATA_HOME=" + dir.file("data")});
    EXPECT_EQ(r.exitCode, 3) << "a run-time error ended the game\n" << r.err;
    EXPECT_NE(r.out.find("running " + dir.file("game.win") + " (saves in " + dir.file("data/Terminal/") + ")"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("hello from the game\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("it broke"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the game runs off-screen"), std::string::npos) << r.err;
}

size_t Copies(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Which fatal error ends the run with which code: a fatal error that game
// code or a built-in reports ends the game through its normal end (3); an
// execution error of the interpreter (an operation that cannot be done, an
// argument of the wrong type where a built-in reads it strictly) ends the
// process at once after its report (255), without the game's end.
TEST(TerminalRun, EachFatalErrorEndsWithItsExitCode) {
    struct Case {
        const char* code;
        int exitCode;
        const char* says;
        bool gameEndRuns;
    } cases[] = {
        {"game_end();", 0, nullptr, true},
        {"show_error(\"stop\" + \" here\", true);", 3, "stop here", true},
        {"room_goto_next();", 3, "Moving to next room after the last room.", true},
        {"var z; z = 0; x = 1 / z;", 255, "DoDiv :: Divide by zero", false},
        {"buffer_async_group_begin(5);", 255, "argument 1 incorrect type expecting a String", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        TempDir dir;
        WriteGame(OneObjectGame({OnEvent(kCreate, 0, c.code), OnEvent(kStep, 0, "game_end();"),
                                 OnEvent(kOther, kGameEnd, "show_debug_message(\"game end ran\");")}),
                  dir.file("game.win"));
        auto r = testsupport::Run({LARKSPIRE_EXE, "-game", "game.win"}, dir.path(), {"XDG_DATA_HOME=" + dir.file("data")});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.says) {
            EXPECT_EQ(Copies(r.err, c.says), 1u) << r.err;
        }
        EXPECT_EQ(r.out.find("game end ran") != std::string::npos, c.gameEndRuns) << r.out;
    }
}

// Graphics that cannot start: without a display to read the start-up stops
// with 2; a display without an OpenGL 3.3 context ends the process with 255
// after the device's own message.
TEST(TerminalRun, GraphicsThatCannotStartEndWithTheirExitCode) {
    struct Case {
        const char* driver;
        int exitCode;
        const char* says;
    } cases[] = {
        {"nosuchdriver", 2, "no display could be read to start graphics on"},
        {"dummy", 255, "Failed to create Direct3D Screen requirements"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        TempDir dir;
        WriteGame(OneObjectGame({OnEvent(kCreate, 0, "game_end();")}), dir.file("game.win"));
        auto r = testsupport::Run({LARKSPIRE_EXE, "-game", "game.win"}, dir.path(),
                                  {"XDG_DATA_HOME=" + dir.file("data"), std::string("SDL_VIDEODRIVER=") + c.driver});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// A draw event that fails every frame, headless: the terminal has the report
// once and then its count, once it stops and at the end; the output file
// keeps every report.
TEST(TerminalRun, AReportRepeatedEveryFrameIsWrittenOnceWithItsCount) {
    constexpr int kDraw = 8;
    TempDir dir;
    WriteGame(OneObjectGame({OnEvent(kCreate, 0, "frames = 0;"),
                             OnEvent(kStep, 0,
                                     "frames += 1; if (frames == 100) show_error(\"after the\" + \" quiet\", false);"
                                     "if (frames == 130) game_end();"),
                             // Texts joined in code: the report's source line does not hold them.
                             OnEvent(kDraw, 0, "if (frames <= 20) show_error(\"drawn\" + \" wrong\", false);"
                                               "if (frames > 110) show_error(\"to the\" + \" end\", false);")}),
              dir.file("game.win"));
    auto r = testsupport::Run({LARKSPIRE_EXE, "-game", "game.win", "-output", "output.log"}, dir.path(),
                              {"XDG_DATA_HOME=" + dir.file("data")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Copies(r.err, "drawn wrong"), 1u) << r.err;
    const size_t first = r.err.find("drawn wrong"), count = r.err.find("larkspire: repeated 19 more times: ERROR in");
    const std::string output = ReadFile(dir.file("output.log"));
    const size_t atEnd = Copies(output, "to the end");
    EXPECT_GE(atEnd, 19u);
    const size_t quiet = r.err.find("after the quiet");
    const size_t end = r.err.find("larkspire: repeated " + std::to_string(atEnd - 1) + " more times");
    EXPECT_LT(first, count) << r.err;
    EXPECT_LT(count, quiet) << "the count follows when the report stops\n" << r.err;
    EXPECT_LT(quiet, end) << "and the one still repeating at the end\n" << r.err;
    EXPECT_NE(end, std::string::npos) << r.err;
    EXPECT_EQ(Copies(r.err, "to the end"), 1u) << r.err;
    EXPECT_EQ(Copies(output, "drawn wrong"), 20u);
}

// What the runtime tells a game that asks for something it does not get
// reaches the terminal once per text; the debug log keeps every line.
TEST(TerminalRun, NoticesReachTheTerminalOncePerText) {
    TempDir dir;
    WriteGame(OneObjectGame({OnEvent(kCreate, 0, "frames = 0;"),
                             OnEvent(kStep, 0,
                                     "frames += 1; push_local_notification(0, \"title\", \"text\", \"\"); "
                                     "achievement_login(); if (frames == 5) game_end();")}),
              dir.file("game.win"));
    auto r = testsupport::Run({LARKSPIRE_EXE, "-game", "game.win", "-debugoutput", "debug.log"}, dir.path(),
                              {"XDG_DATA_HOME=" + dir.file("data")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Copies(r.err, "Push notification functionality not supported on this platform\n"), 1u) << r.err;
    EXPECT_EQ(Copies(r.err, "Achievements and leaderboards are not available on this platform\n"), 1u) << r.err;
    EXPECT_EQ(Copies(ReadFile(dir.file("debug.log")), "Push notification functionality not supported"), 5u);
}

TEST(TerminalRun, AFailedSaveAnswersZeroAndSaysWhy) {
    TempDir dir;
    testsupport::WriteFile(dir.file("data"), "a file where the save folders should be");
    WriteGame(OneObjectGame({OnEvent(kCreate, 0,
                                     "show_debug_message(\"saved \" + string(game_save(\"slot1.sav\"))); game_end();")}),
              dir.file("game.win"));
    auto r = testsupport::Run({LARKSPIRE_EXE, "-game", "game.win"}, dir.path(), {"XDG_DATA_HOME=" + dir.file("data")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("saved 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("larkspire: could not save " + dir.file("data/Terminal/slot1.sav") + ": "), std::string::npos)
        << r.err;
}

// The step event never returns; the signal stops it, and the game still runs
// its game-end event before the process ends with 128 + the signal.
TEST(TerminalRun, ASignalEndsALoopingGameThroughItsNormalEnd) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        TempDir dir;
        WriteGame(OneObjectGame({OnEvent(kCreate, 0, "show_debug_message(\"looping\");"),
                                 OnEvent(kStep, 0, "var n; n = 0; while (true) { n += 1; }"),
                                 OnEvent(kOther, kGameEnd, "show_debug_message(\"game end ran\");")}),
                  dir.file("game.win"));
        bool seen = false;
        auto r = testsupport::Run({LARKSPIRE_EXE, "-game", "game.win", "-output", "output.log"}, dir.path(),
                                  {"XDG_DATA_HOME=" + dir.file("data")}, [&](int pid) {
                                      seen = WaitForText(dir.file("output.log"), "looping");
                                      std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                      kill(pid, sig);
                                  });
        EXPECT_TRUE(seen);
        EXPECT_EQ(r.exitCode, 128 + sig) << r.err;
        EXPECT_NE(ReadFile(dir.file("output.log")).find("game end ran"), std::string::npos);
    }
}

// A real display (Xvfb) for as long as it lives, so the error dialog truly
// blocks the main thread. The child processes take this process's
// environment: the off-screen driver must not reach them meanwhile.
class XServer {
public:
    XServer() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        display = ":" + std::to_string(150 + getpid() % 400);
        m_server = fork();
        if (m_server == 0) {
            // No reset when the last client leaves: a connection made just
            // then (the game's next after its display check) is refused.
            execl("/usr/bin/Xvfb", "Xvfb", display.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", "800x600x24",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
        testsupport::WaitUntil([&] { return access(socket.c_str(), F_OK) == 0; });
        if (const char* driver = std::getenv("SDL_VIDEODRIVER")) m_driver = driver;
        unsetenv("SDL_VIDEODRIVER");
    }
    ~XServer() {
        if (m_server <= 0) return;
        if (!m_driver.empty()) setenv("SDL_VIDEODRIVER", m_driver.c_str(), 1);
        kill(m_server, SIGTERM);
        waitpid(m_server, nullptr, 0);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    bool Running() const { return m_server > 0; }
    std::string display;

private:
    pid_t m_server = -1;
    std::string m_driver;
};

// What /proc says of a process after its name: " S ppid ...", empty when gone.
std::string StatAfterName(const std::string& pid) {
    const std::string stat = ReadFile("/proc/" + pid + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos ? std::string() : stat.substr(close + 1);
}

// The state letter of a process ('Z' for one that ended unreaped), 0 when gone.
char ProcessState(pid_t pid) {
    const std::string rest = StatAfterName(std::to_string(pid));
    return rest.size() > 1 ? rest[1] : 0;
}

// The processes whose parent is the given one.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string rest = StatAfterName(name);
        if (rest.size() > 3 && std::atoi(rest.c_str() + 3) == parent) children.push_back(std::atoi(name.c_str()));
    }
    return children;
}

packwriter::Project FailingGame() {
    return OneObjectGame({OnEvent(kCreate, 0, "show_debug_message(\"about to fail\"); show_error(\"held\", false);")});
}

// Without a package the run says which file it looked for and why it has no
// game, on stderr with a display as without one (where a box shows too).
TEST(TerminalRun, NoPackageNamesTheFileItLookedForOnStderr) {
    const std::string exe = LARKSPIRE_EXE;
    const std::string expected =
        "larkspire: " + exe.substr(0, exe.rfind('/') + 1) + "data.win: no game package to run: the file does not exist";
    ASSERT_FALSE(std::filesystem::exists(exe.substr(0, exe.rfind('/') + 1) + "data.win"));
    {
        TempDir dir;
        auto r = testsupport::Run({LARKSPIRE_EXE}, dir.path(),
                                  {"XDG_DATA_HOME=" + dir.file("data"), "SDL_VIDEODRIVER=offscreen", "DISPLAY"});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(Copies(r.err, expected), 1u) << r.err;
    }
    XServer x;
    if (!x.Running()) GTEST_SKIP() << "Xvfb is not installed";
    TempDir dir;
    pid_t box = 0;
    auto r = testsupport::Run({LARKSPIRE_EXE}, dir.path(), {"XDG_DATA_HOME=" + dir.file("data"), "DISPLAY=" + x.display},
                              [&](int pid) {
                                  // The box shows in a process of its own; once it is up, the line was written.
                                  for (int i = 0; i < 6000 && box == 0 && ProcessState(pid) != 'Z'; ++i) {
                                      const std::vector<pid_t> children = ChildrenOf(pid);
                                      if (!children.empty()) box = children.front();
                                      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                  }
                                  kill(pid, SIGKILL);
                              });
    if (box != 0) kill(box, SIGKILL);
    EXPECT_NE(box, 0) << "no box was shown\n" << r.err;
    EXPECT_EQ(Copies(r.err, expected), 1u) << r.err;
}

TEST(TerminalRun, SigtermEndsAGameShowingAnErrorDialog) {
    XServer x;
    if (!x.Running()) GTEST_SKIP() << "Xvfb is not installed";
    TempDir dir;
    WriteGame(FailingGame(), dir.file("game.win"));
    bool seen = false, shown = false;
    std::chrono::steady_clock::time_point signalled;
    auto r = testsupport::Run({LARKSPIRE_EXE, "-game", "game.win", "-output", "output.log"}, dir.path(),
                              {"XDG_DATA_HOME=" + dir.file("data"), "DISPLAY=" + x.display},
                              [&](int pid) {
                                  // The signal comes once the box is up (it shows in a process
                                  // of its own), however long a busy machine takes to get there.
                                  seen = WaitForText(dir.file("output.log"), "about to fail");
                                  shown = seen && testsupport::WaitUntil([&] {
                                              return !ChildrenOf(pid).empty() || ProcessState(pid) == 'Z';
                                          }) && !ChildrenOf(pid).empty();
                                  signalled = std::chrono::steady_clock::now();
                                  kill(pid, SIGTERM);
                              });
    EXPECT_TRUE(seen);
    EXPECT_TRUE(shown) << "no box was shown\n" << r.err;
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
    // Counted from the signal: a sanitized start on a busy machine takes its
    // own time before it. The limit only tells an ended dialog from a held one.
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(120));
    // The report reached the terminal when it was made, once, and only there.
    size_t copies = 0;
    for (size_t at = r.err.find("ERROR in"); at != std::string::npos; at = r.err.find("ERROR in", at + 1)) ++copies;
    EXPECT_EQ(copies, 1u) << r.err;
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
}

// The box runs in a process of its own; killing the game takes it along
// rather than leaving a box on screen that answers nobody.
TEST(TerminalRun, AKilledGameTakesItsErrorBoxAlong) {
    XServer x;
    if (!x.Running()) GTEST_SKIP() << "Xvfb is not installed";
    TempDir dir;
    WriteGame(FailingGame(), dir.file("game.win"));
    pid_t box = 0;
    char stateAfter = '?';
    testsupport::Run({LARKSPIRE_EXE, "-game", "game.win", "-output", "output.log"}, dir.path(),
                     {"XDG_DATA_HOME=" + dir.file("data"), "DISPLAY=" + x.display}, [&](int pid) {
                         if (!WaitForText(dir.file("output.log"), "about to fail")) return;
                         for (int i = 0; i < 12000 && box == 0; ++i) {
                             const std::vector<pid_t> children = ChildrenOf(pid);
                             if (!children.empty()) box = children.front();
                             else std::this_thread::sleep_for(std::chrono::milliseconds(10));
                         }
                         kill(pid, SIGKILL);
                         if (box == 0) return;
                         testsupport::WaitUntil([&] {
                             stateAfter = ProcessState(box);
                             return stateAfter == 0 || stateAfter == 'Z';
                         });
                     });
    ASSERT_NE(box, 0) << "the box was never shown in a process of its own";
    if (stateAfter != 0 && stateAfter != 'Z') kill(box, SIGKILL);
    EXPECT_TRUE(stateAfter == 0 || stateAfter == 'Z') << "the box outlived the game: state " << stateAfter;
}

}  // namespace
