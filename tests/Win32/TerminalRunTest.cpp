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
            execl("/usr/bin/Xvfb", "Xvfb", display.c_str(), "-nolisten", "tcp", "-screen", "0", "800x600x24",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
        for (int i = 0; i < 500 && access(socket.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

TEST(TerminalRun, SigtermEndsAGameShowingAnErrorDialog) {
    XServer x;
    if (!x.Running()) GTEST_SKIP() << "Xvfb is not installed";
    TempDir dir;
    WriteGame(FailingGame(), dir.file("game.win"));
    bool seen = false;
    std::string errWhileOpen;
    const auto started = std::chrono::steady_clock::now();
    auto r = testsupport::Run({LARKSPIRE_EXE, "-game", "game.win", "-output", "output.log"}, dir.path(),
                              {"XDG_DATA_HOME=" + dir.file("data"), "DISPLAY=" + x.display},
                              [&](int pid) {
                                  seen = WaitForText(dir.file("output.log"), "about to fail");
                                  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                                  kill(pid, SIGTERM);
                              });
    EXPECT_TRUE(seen);
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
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
                         for (int i = 0; i < 3000 && box == 0; ++i) {
                             const std::vector<pid_t> children = ChildrenOf(pid);
                             if (!children.empty()) box = children.front();
                             else std::this_thread::sleep_for(std::chrono::milliseconds(10));
                         }
                         kill(pid, SIGKILL);
                         if (box == 0) return;
                         for (int i = 0; i < 500; ++i) {
                             stateAfter = ProcessState(box);
                             if (stateAfter == 0 || stateAfter == 'Z') break;
                             std::this_thread::sleep_for(std::chrono::milliseconds(10));
                         }
                     });
    ASSERT_NE(box, 0) << "the box was never shown in a process of its own";
    if (stateAfter != 0 && stateAfter != 'Z') kill(box, SIGKILL);
    EXPECT_TRUE(stateAfter == 0 || stateAfter == 'Z') << "the box outlived the game: state " << stateAfter;
}

}  // namespace
