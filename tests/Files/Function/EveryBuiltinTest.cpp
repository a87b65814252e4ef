// Every registered built-in called with values it may not expect: a string
// with no text (what a room without a caption, game_guid or error_last
// before any error give), an array and a pointer, in each argument place,
// inside a running game. Read from the runtime's own table, so a built-in
// added later is called too. None may crash or touch memory it does not own.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_FunctionCounts.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"
#include "Shim/WinMM/CdDevice.h"
#include "Shim/Win32/Shim_Dialog.h"
#include "Shim/Win32/Win32System.h"
#include "support/PackageGame.h"
#include "support/TestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#define LARKSPIRE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LARKSPIRE_TEST_ASAN 1
#endif
#endif
#ifdef LARKSPIRE_TEST_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// Built-ins the sweep leaves out, each with why.
const struct {
    const char* name;
    const char* why;
} kNotCalled[] = {
    {"game_end", "ends the game"},
    {"action_end_game", "ends the game"},
    {"game_restart", "restarts the game"},
    {"action_restart_game", "restarts the game"},
    {"player_run", "switches to another game"},
    {"sleep", "sleeps"},
    {"action_sleep", "sleeps"},
    {"keyboard_wait", "waits for a key"},
    {"mouse_wait", "waits for a mouse button"},
    {"show_message", "modal dialog"},
    {"show_message_ext", "modal dialog"},
    {"show_question", "modal dialog"},
    {"show_error", "modal error dialog"},
    {"show_info", "modal dialog"},
    {"show_menu", "modal menu"},
    {"show_menu_pos", "modal menu"},
    {"get_color", "modal dialog"},
    {"get_string", "modal dialog"},
    {"get_integer", "modal dialog"},
    {"get_open_filename", "modal dialog"},
    {"get_save_filename", "modal dialog"},
    {"get_open_filename_ext", "modal dialog"},
    {"get_save_filename_ext", "modal dialog"},
    {"get_directory", "modal dialog"},
    {"get_directory_alt", "modal dialog"},
    {"highscore_show", "modal dialog"},
    {"highscore_show_ext", "modal dialog"},
    {"action_highscore_show", "modal dialog"},
    {"action_message", "modal dialog"},
    {"action_show_info", "modal dialog"},
    {"action_if_question", "modal dialog"},
    {"action_show_video", "splash screen: blocks until it ends"},
    {"show_video", "splash screen: blocks until it ends"},
    {"show_image", "splash screen: blocks until it ends"},
    {"show_text", "splash screen: blocks until it ends"},
    {"splash_show_video", "splash screen: blocks until it ends"},
    {"splash_show_image", "splash screen: blocks until it ends"},
    {"splash_show_text", "splash screen: blocks until it ends"},
    {"set_program_priority",
     "moves the whole process's scheduling level, which a user may not be allowed to move back"},
};

const char* WhyNotCalled(const char* name) {
    for (const auto& n : kNotCalled)
        if (std::strcmp(n.name, name) == 0) return n.why;
    return nullptr;
}

// What is being called, for the report of a crash or a memory error (the
// sanitizer's own stack names the routine; this names the values).
char g_calling[256] = "";

#ifdef LARKSPIRE_TEST_ASAN
void SayWhatWasCalled() {
    const char* prefix = "\nEveryBuiltin: the process died while calling ";
    ssize_t ignored = write(STDERR_FILENO, prefix, std::strlen(prefix));
    ignored = write(STDERR_FILENO, g_calling, std::strlen(g_calling));
    ignored = write(STDERR_FILENO, "\n", 1);
    (void)ignored;
}
#else
struct sigaction g_oldSegv, g_oldBus;
void SayWhatWasCalled(int sig) {
    const char* prefix = "\nEveryBuiltin: the process died while calling ";
    ssize_t ignored = write(STDERR_FILENO, prefix, std::strlen(prefix));
    ignored = write(STDERR_FILENO, g_calling, std::strlen(g_calling));
    ignored = write(STDERR_FILENO, "\n", 1);
    (void)ignored;
    signal(sig, SIG_DFL);
    raise(sig);
}
#endif

// The three kinds of value; every other place holds the real 0.
enum class Odd { NoText, Array, Pointer };
const Odd kOdd[] = {Odd::NoText, Odd::Array, Odd::Pointer};
const char* OddName(Odd o) { return o == Odd::NoText ? "no-text" : o == Odd::Array ? "array" : "ptr"; }

// The counts a built-in is called with: its own, or for one that takes any
// number, 0 to 4 and the least and most its rule names (16 for no bound).
std::vector<int32_t> CountsFor(int32_t id) {
    const BuiltinFunction& fn = BuiltinFunctionTable[id];
    if (fn.argCount >= 0) return {fn.argCount};
    std::set<int32_t> counts = {0, 1, 2, 3, 4};
    const BuiltinCounts* rule = Code_Function_GetCounts(id);
    const int32_t least = rule != nullptr ? rule->least : 0;
    const int32_t most = rule != nullptr ? rule->most : INT32_MAX;
    counts.insert(std::min(least, FUNCTION_MAX_ARGUMENTS));
    counts.insert(std::min(most, FUNCTION_MAX_ARGUMENTS));
    if (rule != nullptr && rule->countArgument >= 0) counts.insert(std::min(rule->beyond, FUNCTION_MAX_ARGUMENTS));
    return {counts.begin(), counts.end()};
}

std::vector<std::string> FolderNames(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Environment() {
    std::vector<std::string> all;
    for (char** e = environ; *e != nullptr; ++e) all.push_back(*e);
    std::sort(all.begin(), all.end());
    return all;
}

std::string WorkingFolder() {
    char here[4096];
    return getcwd(here, sizeof here) != nullptr ? here : "";
}

// A game with one resource of each common kind, so index 0 names something
// real in every place the sweep leaves at 0. The room has no caption.
const char* kGame = R"(game "Sweep"
window 64 64
sprite spr_a
    frame fill 8 8 0xFFFF0000
background bg_a
    image fill 8 8 0xFF00FF00
path pth_a
    point 0 0
    point 16 16
sound snd_a
    tone 440 0.05
timeline tl_a
    moment 0:
        x = 1;
script scr_a:
    return argument_count;
object obj_a
    sprite spr_a
    event create:
        v = 0;
room rm_a
    size 64 64
    instance obj_a 8 8
    instance obj_a 24 24
)";

// Takes the runtime's own lines and keeps none.
struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

class EveryBuiltin : public testsupport::DrawnGame {
protected:
    void SetUp() override {
        m_environment = Environment();
        m_fds = FolderNames("/proc/self/fd");
        errno = 0;
        m_nice = getpriority(PRIO_PROCESS, 0);
        m_oldCwd = WorkingFolder();
        ASSERT_EQ(chdir(m_work.path().c_str()), 0);
        DrawnGame::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_oldDebug = DebugConsole;
        DebugConsole = &m_debug;
        m_oldSuppress = SuppressErrorOutput;
        SuppressErrorOutput = 1;
        // A machine without a CD drive, whatever this one has.
        Mci_SetCdDeviceOpener([] { return std::shared_ptr<CdDevice>(); });
        Shim_SetDialogHook([](const ShimDialogRequest&) { return ShimDialogAnswer{}; });
        // Thousands of reports: none waits for the window to settle.
        ErrorForm_SetSleep([](uint32_t) {});
        m_hadClipboard = Shim_ClipboardHasText();
        if (m_hadClipboard) m_clipboard = Shim_GetClipboardText();
    }
    void TearDown() override {
        if (m_oldDebug != nullptr) {
            DebugConsole = m_oldDebug;
            SuppressErrorOutput = m_oldSuppress;
        }
        if (m_hadClipboard) Shim_SetClipboardText(m_clipboard.c_str());
        Shim_SetDialogHook(nullptr);
        ErrorForm_SetSleep(nullptr);
        Mci_SetCdDeviceOpener(nullptr);
        DrawnGame::TearDown();
        DS_FreeAllTables();
        CompareEpsilon = m_oldEpsilon;
        // The process is as the test found it: nothing was written in the
        // working folder, which stayed where it was; the environment, the
        // scheduling level and the open files are as they were.
        EXPECT_EQ(WorkingFolder(), m_work.path());
        EXPECT_EQ(FolderNames(m_work.path()), std::vector<std::string>{});
        if (!m_oldCwd.empty()) {
            EXPECT_EQ(chdir(m_oldCwd.c_str()), 0);
        }
        EXPECT_EQ(Environment(), m_environment);
        EXPECT_EQ(getpriority(PRIO_PROCESS, 0), m_nice);
        // Files the game's start opened for the process's life (the
        // graphics driver's) may stay; none the sweep opened.
        if (!m_fdsInGame.empty()) {
            std::vector<std::string> left;
            for (const std::string& fd : FolderNames("/proc/self/fd"))
                if (!std::binary_search(m_fdsInGame.begin(), m_fdsInGame.end(), fd) &&
                    !std::binary_search(m_fds.begin(), m_fds.end(), fd))
                    left.push_back(fd);
            EXPECT_EQ(left, std::vector<std::string>{}) << "files the sweep left open";
        }
    }

    // Calls every built-in the table holds, but those left out above.
    void Sweep() {
        const std::string game = kGame;
        Start(game.c_str());
        ASSERT_TRUE(g_Run_Running);
        CInstance* self = Instance_SelectFirst(SELECTOR_ALL, nullptr, nullptr);
        ASSERT_NE(self, nullptr) << "the room holds the game's instances";
        // The game reads what the test means: its room has no caption.
        ASSERT_NE(g_Run_Room, nullptr);
        ASSERT_EQ(g_Run_Room->m_pCaption, nullptr);
        m_fdsInGame = FolderNames("/proc/self/fd");

        // A pointer into a page no one may read or write: a built-in that
        // follows it stops the process here rather than reading something.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(page, MAP_FAILED);

#ifdef LARKSPIRE_TEST_ASAN
        __sanitizer_set_death_callback(SayWhatWasCalled);
#else
        struct sigaction say = {};
        say.sa_handler = SayWhatWasCalled;
        sigaction(SIGSEGV, &say, &g_oldSegv);
        sigaction(SIGBUS, &say, &g_oldBus);
#endif
        std::vector<std::string> ended;
        std::vector<VMValue> args(FUNCTION_MAX_ARGUMENTS);
        auto fill = [&](int32_t count, int32_t place, Odd odd) {
            for (int32_t i = 0; i < count; ++i) {
                VMValue& v = args[static_cast<size_t>(i)];
                v = VMValue{};
                if (place >= 0 && i != place) continue;
                switch (odd) {
                    case Odd::NoText: v.kind = VALUE_STRING; break;  // no text: a null block
                    case Odd::Array: {
                        VMValue one{};
                        Value_SetReal(&one, 1);
                        Array_SetElement(&v, &one, 0);
                        break;
                    }
                    case Odd::Pointer:
                        v.ptr = page;
                        v.kind = VALUE_PTR;
                        break;
                }
            }
        };
        const int32_t tableSize = BuiltinFunctionCount;
        std::set<std::pair<std::string, BuiltinRoutine>> seen;  // a name registered twice is called once
        for (int32_t id = 0; id < tableSize; ++id) {
            const BuiltinFunction fn = BuiltinFunctionTable[id];
            if (WhyNotCalled(fn.name) != nullptr || !seen.insert({fn.name, fn.routine}).second) continue;
            ++m_called;
            for (int32_t count : CountsFor(id)) {
                // Each odd kind in each place alone, then in every place.
                for (Odd odd : kOdd) {
                    for (int32_t place = count > 1 ? -1 : 0; place < count || (count == 0 && place == 0);
                         ++place) {
                        fill(count, place, odd);
                        std::snprintf(g_calling, sizeof g_calling, "%s with %d values, %s in place %d (0: every place)",
                                      fn.name, count, OddName(odd), place + 1);
                        VMValue result{};
                        ErrorQuitting = 0;
                        CurrentBuiltin = &BuiltinFunctionTable[id];
                        try {
                            fn.routine(&result, self, self, count, args.data());
                        } catch (const testsupport::ProcessExit&) {
                            ended.push_back(g_calling);
                        }
                        ++m_calls;
                        Value_Free(&result);
                        for (int32_t i = 0; i < count; ++i) Value_Free(&args[static_cast<size_t>(i)]);
                        if (count == 0) break;
                    }
                    if (count == 0) break;
                }
            }
            // A built-in may have destroyed the instance: take a live one.
            if (CInstance* live = Instance_SelectFirst(SELECTOR_ALL, nullptr, nullptr)) self = live;
        }
        ErrorQuitting = 0;
        g_calling[0] = '\0';
#ifdef LARKSPIRE_TEST_ASAN
        __sanitizer_set_death_callback(nullptr);
#else
        sigaction(SIGSEGV, &g_oldSegv, nullptr);
        sigaction(SIGBUS, &g_oldBus, nullptr);
#endif
        munmap(page, 4096);
        for (const std::string& e : ended) std::printf("ended the game: %s\n", e.c_str());
    }

    testsupport::TempDir m_work;  // the working folder while the game runs
    testsupport::TempDir m_home;
    testsupport::ScopedEnv m_homeEnv{"HOME", m_home.path().c_str()};
    testsupport::ScopedEnv m_configEnv{"XDG_CONFIG_HOME", m_home.file(".config").c_str()};
    // The graphics driver may keep its shader cache here: not the game's doing.
    testsupport::TempDir m_cache;
    testsupport::ScopedEnv m_cacheEnv{"XDG_CACHE_HOME", m_cache.path().c_str()};
    std::vector<std::string> m_environment, m_fds, m_fdsInGame;
    int m_nice = 0;
    std::string m_oldCwd;
    double m_oldEpsilon = CompareEpsilon;
    bool m_hadClipboard = false;
    std::string m_clipboard;
    tagIConsole* m_oldDebug = nullptr;
    uint8_t m_oldSuppress = 0;
    QuietConsole m_debug;
    int m_called = 0;
    long m_calls = 0;
};

TEST_F(EveryBuiltin, NoneCrashesOnAStringWithoutTextAnArrayOrAPointer) {
    Sweep();
    if (IsSkipped() || HasFatalFailure()) return;
    // The list of names left out names only what is registered.
    std::set<std::string> registered;
    for (int32_t id = 0; id < BuiltinFunctionCount; ++id) registered.insert(BuiltinFunctionTable[id].name);
    for (const auto& n : kNotCalled) EXPECT_TRUE(registered.count(n.name)) << n.name << " is no built-in";
    EXPECT_GT(m_called, 1000);
    std::printf("%d built-ins, %ld calls\n", m_called, m_calls);
    // What the game wrote went to its save area, none of it to HOME.
    EXPECT_EQ(FolderNames(m_home.path()), std::vector<std::string>{});
}

}  // namespace
