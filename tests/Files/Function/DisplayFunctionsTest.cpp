// The display, window, screen-capture, texture and window/system built-ins
// as game code calls them: on the recording device for what reaches the
// device, on the game window and the OpenGL device (headless) for what the
// window and the screen give back.
#include <SDL.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Files/Background/Background_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Font/Font_Main.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Function/Function_Math.h"
#include "Files/Function/Function_Misc.h"
#include "Files/Function/Function_Texture.h"
#include "Files/Function/Win32/Function_MiscM.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_Views.h"
#include "Files/Option/Option_Main.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "../Graphics/PixelFixture.h"
#include "../Graphics_API/Win32/RecordingFixture.h"
#include "support/ConsoleCapture.h"
#include "support/FileAreas.h"
#include "support/ScriptHarness.h"
#include "support/TestSupport.h"
#include "support/NoWindow.h"

namespace {

using testsupport::ScriptHarness;

// ---------------------------------------------------------------------------
// What reaches the device
// ---------------------------------------------------------------------------

class DisplayOnDevice : public RecordingTest {
protected:
    void TearDown() override {
        g_WindowResetPending = false;
        D3D_SetVSync(false);
        GR_Texture_Free_All();
        RecordingTest::TearDown();
    }
    double Eval(const std::string& expression) {
        auto v = h.Eval(expression, true);
        EXPECT_EQ(v.kind(), uint32_t(VALUE_REAL)) << expression << ": " << h.error << h.compileError;
        return v.real();
    }
    ScriptHarness h{{InitGraphicsFunctions, InitMiscFunctions}};
};

TEST_F(DisplayOnDevice, DisplayResetAppliesAntiAliasingAndVSyncAtTheNextReset) {
    RecordingDevice* dev = Start();
    struct Case {
        const char* call;
        uint32_t samples, swapEffect, interval;
    } cases[] = {
        {"display_reset(4, true)", 4, D3DSWAPEFFECT_DISCARD, D3DPRESENT_INTERVAL_DEFAULT},
        {"display_reset(4.9, 0.9)", 4, D3DSWAPEFFECT_DISCARD, D3DPRESENT_INTERVAL_IMMEDIATE},  // both truncated
        {"display_reset(3, 1)", 0, D3DSWAPEFFECT_COPY, D3DPRESENT_INTERVAL_DEFAULT},
        {"display_reset(258, 0)", 2, D3DSWAPEFFECT_DISCARD, D3DPRESENT_INTERVAL_IMMEDIATE},  // the low byte
        {"display_reset(16, 0)", 0, D3DSWAPEFFECT_COPY, D3DPRESENT_INTERVAL_IMMEDIATE},  // not on this desktop
    };
    for (const Case& c : cases) {
        g_WindowResetPending = false;
        dev->ClearCalls();
        EXPECT_EQ(Eval(c.call), 0) << c.call;
        EXPECT_TRUE(g_WindowResetPending) << c.call;
        EXPECT_EQ(dev->Count("Reset"), 0u) << c.call;  // only marked
        ASSERT_TRUE(GR_D3D_Reset());
        EXPECT_EQ(dev->lastReset.MultiSampleType, c.samples) << c.call;
        EXPECT_EQ(dev->lastReset.SwapEffect, c.swapEffect) << c.call;
        EXPECT_EQ(dev->lastReset.PresentationInterval, c.interval) << c.call;
    }
}

TEST_F(DisplayOnDevice, ModeChangesResetTheDeviceAtOnceWhateverTheyGive) {
    RecordingDevice* dev = Start();
    for (const char* call : {"display_set_size(0, 600)", "display_set_colordepth(24)", "display_set_frequency(61)",
                             "display_set_all(-1, -1, -1, -1)"}) {
        dev->ClearCalls();
        Eval(call);
        EXPECT_EQ(dev->Count("Reset"), 1u) << call;
    }
    dev->ClearCalls();
    Eval("display_test_all(-1, -1, -1, 24)");
    EXPECT_EQ(dev->Count("Reset"), 0u);
}

TEST_F(DisplayOnDevice, DisplayAaIsTheDevicesMultisampleMask) {
    RecordingD3D::supportedSamples = (1u << 2) | (1u << 8);
    Start();
    EXPECT_EQ(GR_MultisampleSupport(), (1 << 2) | (1 << 8));
}

TEST_F(DisplayOnDevice, PreloadAndPriorityReachManagedTextures) {
    RecordingDevice* dev = Start();
    const int id = GR_Texture_Create(8, 8, false);
    ASSERT_GE(id, 0);
    dev->ClearCalls();
    const std::string t = std::to_string(id);
    EXPECT_EQ(Eval("texture_preload(" + t + ")"), 0);
    EXPECT_EQ(Eval("texture_set_priority(" + t + ", 2.6)"), 0);
    ASSERT_EQ(dev->Count("PreLoad"), 1u);
    ASSERT_EQ(dev->Count("SetPriority"), 1u);
    EXPECT_EQ(dev->Named("SetPriority")[0].args[1], 3u);
    EXPECT_EQ(Texture_GetPriority(GR_Texture_Get_Record(id)), 3u);
    // Ids that name no texture reach nothing.
    Eval("texture_preload(" + std::to_string(id + 7) + "); texture_preload(-1);");
    EXPECT_EQ(dev->Count("PreLoad"), 1u);
}

TEST_F(DisplayOnDevice, WindowDeviceIsThePointerToTheDevice) {
    auto before = h.Eval("window_device()", true);
    ASSERT_EQ(before.kind(), uint32_t(VALUE_PTR));
    EXPECT_EQ(before.v.ptr, nullptr);
    Start();
    auto after = h.Eval("window_device()", true);
    ASSERT_EQ(after.kind(), uint32_t(VALUE_PTR));
    EXPECT_EQ(after.v.ptr, static_cast<void*>(RecordingD3D::lastDevice));
}

// ---------------------------------------------------------------------------
// Window and display values (headless game window)
// ---------------------------------------------------------------------------

class WindowFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        m_options = g_Options;
        Window_Create(320, 240);
        if (Window_GetHandle() == nullptr) LARKSPIRE_NO_WINDOW("no video driver");
    }
    void TearDown() override {
        Window_Destroy();
        Window_ResetState();
        g_DisplayState = DisplayState{};
        g_WindowResetPending = false;
        g_Run_DrawEventEnabled = true;
        g_Options = m_options;
        GR_Window_Set_Colour(0);
        ErrorQuitting = 0;
    }
    double Eval(const std::string& expression) {
        auto v = h.Eval(expression, true);
        EXPECT_EQ(v.kind(), uint32_t(VALUE_REAL)) << expression << ": " << h.error << h.compileError;
        return v.real();
    }
    GameOptions m_options;
    ScriptHarness h{{InitMathFunctions, InitGraphicsFunctions, InitMiscFunctions}};
};

TEST_F(WindowFunctions, FixedAnswersAndPlainSettings) {
    struct Case {
        const char* expression;
        double value;
    } cases[] = {
        {"window_get_width()", 320},
        {"window_get_height()", 240},
        {"window_get_fullscreen()", 0},
        {"display_get_orientation()", 0},
        {"window_set_visible(false) + window_get_visible()", 1},
        {"window_set_showborder(1) + window_get_showborder()", 0},
        {"window_set_showicons(1) + window_get_showicons()", 0},
        {"window_set_stayontop(1) + window_get_stayontop()", 0},
        {"window_set_sizeable(1) + window_get_sizeable()", 0},
        {"window_default() + window_view_mouse_set(0, 1, 1) + window_views_mouse_set(1, 1)", 0},
        {"display_get_width() > 0 && display_get_height() > 0", 1},
        {"display_get_colordepth() != 0 && display_get_frequency() != 0", 1},
        {"display_test_all(display_get_width(), display_get_height(), -1, -1)", 1},
        {"display_test_all(display_get_width() + 7, display_get_height(), -1, -1)", 0},
        {"display_test_all(0, 0, 0, 24)", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.value) << c.expression;

    Eval("window_set_colour(255 + 16777216)");
    EXPECT_EQ(Eval("window_get_color()"), 255);
    Eval("window_set_cursor(cr_none)");
    EXPECT_EQ(Eval("window_get_cursor()"), -1);
    EXPECT_FALSE(g_Options.showCursor);
    Eval("window_set_cursor(cr_handpoint)");
    EXPECT_TRUE(g_Options.showCursor);
}

TEST_F(WindowFunctions, CaptionsAndTitles) {
    h.Run("window_set_caption(\"Caf\xC3\xA9\");", true);
    EXPECT_EQ(h.Eval("window_get_caption()", true).text(), "Caf\xC3\xA9");
    h.Run("window_set_caption(12);", true);  // not a text: ignored
    EXPECT_EQ(h.Eval("window_get_caption()", true).text(), "Caf\xC3\xA9");
    // The title changes; the kept caption does not.
    h.Run("set_application_title(\"Other\"); set_application_title(5);", true);
    EXPECT_EQ(h.Eval("window_get_caption()", true).text(), "Caf\xC3\xA9");
    auto handle = h.Eval("window_handle()", true);
    ASSERT_EQ(handle.kind(), uint32_t(VALUE_PTR));
    EXPECT_EQ(handle.v.ptr, Window_GetHandle());
}

TEST_F(WindowFunctions, SizeFullScreenAndRectangleRequestAReset) {
    Eval("window_set_size(320, 240)");
    EXPECT_FALSE(g_WindowResetPending);
    Eval("window_set_size(400.4, 300)");
    EXPECT_TRUE(g_WindowResetPending);
    EXPECT_EQ(g_DisplayState.requestedWidth, 400);
    EXPECT_FALSE(g_DisplayState.keepPosition);
    Eval("window_set_rectangle(10, 20, 200, 100)");
    EXPECT_TRUE(g_DisplayState.keepPosition);
    EXPECT_EQ(g_DisplayState.requestedHeight, 100);
    g_WindowResetPending = false;
    Eval("window_set_fullscreen(0.5)");
    EXPECT_TRUE(g_WindowResetPending);
    EXPECT_EQ(Eval("window_get_fullscreen()"), 1);
}

TEST_F(WindowFunctions, TheDrawEventSwitchChecksItsArgument) {
    Eval("draw_enable_drawevent(0.4)");
    EXPECT_FALSE(g_Run_DrawEventEnabled);
    h.Run("draw_enable_drawevent(\"yes\");", true);
    EXPECT_NE(h.error.find("Illegal argument type"), std::string::npos) << h.error;
    EXPECT_FALSE(g_Run_DrawEventEnabled);
    ErrorQuitting = 0;
    Eval("draw_enable_drawevent(0.5)");
    EXPECT_TRUE(g_Run_DrawEventEnabled);
}

// An empty text set by the game is still a text on the clipboard.
TEST_F(WindowFunctions, ClipboardTextRoundTrips) {
    const struct {
        const char* set;
        const char* text;
        double has;
    } rows[] = {
        {"\"copied text\"", "copied text", 1},
        {"\"\"", "", 1},
        {"\"again\"", "again", 1},
        {"4", "", 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.set);
        ASSERT_TRUE(h.Run(std::string("clipboard_set_text(") + r.set + ");", true)) << h.error;
        EXPECT_EQ(Eval("clipboard_has_text()"), r.has);
        EXPECT_EQ(h.Eval("clipboard_get_text()", true).text(), r.text);
    }
}

// Another program takes the clipboard over on a real X server (run there by
// the windowed pass; elsewhere no other program can).
class ClipboardOnX : public WindowFunctions {
protected:
    // Puts a small image on the clipboard as another program; its exit code.
    static int OtherProgramPutsAnImage(const std::string& file) {
        std::ofstream(file, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8);
        const char* const argv[] = {"xclip", "-selection", "clipboard", "-t", "image/png", "-i", file.c_str(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "xclip", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
    // clipboard_has_text() once it answers `wanted`, or at the limit, which
    // only ends a broken run.
    double WaitForHasText(double wanted) {
        double has = Eval("clipboard_has_text()");
        for (int i = 0; i < 12000 && has != wanted; ++i) {
            SDL_Delay(10);
            has = Eval("clipboard_has_text()");
        }
        return has;
    }
};

TEST_F(ClipboardOnX, AnEmptyTextCountsOnlyUntilAnotherProgramPutsAnImage) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::string(driver) != "x11") LARKSPIRE_NO_WINDOW("needs a real X server");
    ASSERT_TRUE(h.Run("clipboard_set_text(\"\");", true)) << h.error;
    EXPECT_EQ(Eval("clipboard_has_text()"), 1);
    testsupport::TempDir dir;
    ASSERT_EQ(OtherProgramPutsAnImage(dir.file("image.png")), 0) << "xclip puts the image";
    // The other program's claim reaches the game a moment later (on a loaded
    // machine, many moments: the limit only ends a broken run).
    EXPECT_EQ(WaitForHasText(0), 0) << "an image is no text";
    EXPECT_EQ(h.Eval("clipboard_get_text()", true).text(), "");
    // The game's own empty text counts again; taking the clipboard back also
    // ends the other program, which kept it until then.
    ASSERT_TRUE(h.Run("clipboard_set_text(\"\");", true)) << h.error;
    EXPECT_EQ(WaitForHasText(1), 1);
}

TEST(WindowSystem, ProgramPriorityLevelsMapToNiceValues) {
    const int cases[][2] = {{-3, 19}, {-2, 10}, {-1, 5}, {0, 0}, {1, -5}, {2, -10}, {3, -20}, {4, 0}, {-4, 0}};
    for (const auto& c : cases) EXPECT_EQ(MiscM_PriorityNice(c[0]), c[1]) << c[0];
}

// set_program_priority as the function table holds it (null when absent).
BuiltinRoutine PriorityRoutine() {
    int32_t id = -1;
    return Code_Function_Find("set_program_priority", &id) ? Code_Function_Get(id)->routine : nullptr;
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

pid_t ThreadId() { return pid_t(syscall(SYS_gettid)); }

// The priority tests move every thread of the program; this puts each thread
// alive when it was made back at the nice value it had then, so a run
// started at another nice value keeps it.
class ThreadNicesKept {
public:
    ThreadNicesKept() {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            const pid_t tid = pid_t(std::stol(task.path().filename().string()));
            errno = 0;
            const int nice = getpriority(PRIO_PROCESS, id_t(tid));
            if (errno == 0) m_nice[tid] = nice;
        }
    }
    ~ThreadNicesKept() {
        // A thread that has ended since is refused, and has nothing to keep.
        for (const auto& [tid, nice] : m_nice) setpriority(PRIO_PROCESS, id_t(tid), nice);
    }
    ThreadNicesKept(const ThreadNicesKept&) = delete;
    ThreadNicesKept& operator=(const ThreadNicesKept&) = delete;

private:
    std::map<pid_t, int> m_nice;
};

// Level 0 is below a run started at a negative nice value, so an ordinary
// user's last level 0 leaves the program in the background class; the
// highest level takes it out and, refused, keeps the nice value it has.
void LeaveBackgroundWhereItStarted(BuiltinRoutine routine) {
    VMValue arg{}, result{};
    arg.real = 3;
    routine(&result, nullptr, nullptr, 1, &arg);
    MiscM_ForgetPriorityRefusals();
}

// For the calling thread alone: drops the right to raise priorities when
// mayRaise is false. False when a row that needs the right cannot have it (an
// ordinary user's run) or the rights could not be read or set.
bool TakeRightToRaise(bool mayRaise) {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, caps) != 0) {
        ADD_FAILURE() << "capget failed";
        return false;
    }
    if (mayRaise) return (caps[CAP_TO_INDEX(CAP_SYS_NICE)].effective & CAP_TO_MASK(CAP_SYS_NICE)) != 0;
    caps[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
    if (syscall(SYS_capset, &header, caps) != 0) {
        ADD_FAILURE() << "capset failed";
        return false;
    }
    return true;
}

// One step of an ordinary user's run: the level asked for, then the nice
// value and scheduling class the game's thread has after it.
struct PriorityStep {
    int level, nice, policy;
};

// Runs the steps on a thread of its own, whose nice value, class and rights
// end with it: the thread first stands at nice 0, where the steps count from,
// then drops the right to raise priorities. Empty, or why the steps could
// not run.
std::string RunAsAnOrdinaryUser(BuiltinRoutine routine, const std::vector<PriorityStep>& steps) {
    std::string skipped;
    std::thread([&] {
        // Coming back to 0 from a lower priority needs the right this thread is about to drop.
        if (setpriority(PRIO_PROCESS, 0, 0) != 0) {
            skipped = "an ordinary user started at nice " + std::to_string(getpriority(PRIO_PROCESS, 0)) +
                      " may not come back to nice 0, where the levels count from";
            return;
        }
        if (!TakeRightToRaise(false)) return;
        for (const PriorityStep& step : steps) {
            VMValue arg{}, result{};
            arg.real = step.level;
            routine(&result, nullptr, nullptr, 1, &arg);
            EXPECT_EQ(getpriority(PRIO_PROCESS, 0), step.nice) << "level " << step.level;
            EXPECT_EQ(sched_getscheduler(0), step.policy) << "level " << step.level;
        }
    }).join();
    return skipped;
}

// As an ordinary user (no right to raise priorities, no nice limit) every
// level can be left again: a lower priority the user could not undo is taken
// as the background class, a higher one is refused and the nice value stays;
// each refusal is said once.
TEST(WindowSystem, AnOrdinaryUserCanLeaveEveryPriorityLevel) {
    if (sched_getscheduler(0) != SCHED_OTHER) GTEST_SKIP() << "the tests run in another scheduling class";
    ScriptHarness h{{InitMiscFunctions}};
    const BuiltinRoutine routine = PriorityRoutine();
    ASSERT_NE(routine, nullptr);
    testsupport::ConsoleCapture console;
    const ThreadNicesKept kept;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NICE, &before), 0);
    // The default limit: no nice value below the present one. Lowering a limit needs no right.
    const rlimit none{0, before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NICE, &none), 0);
    MiscM_ForgetPriorityRefusals();
    const std::string skipped = RunAsAnOrdinaryUser(
        routine, {{-3, 0, SCHED_BATCH}, {0, 0, SCHED_OTHER}, {-1, 0, SCHED_BATCH}, {-2, 0, SCHED_BATCH},
                  {2, 0, SCHED_OTHER}, {3, 0, SCHED_OTHER}, {0, 0, SCHED_OTHER}});
    MiscM_ForgetPriorityRefusals();
    ASSERT_EQ(setrlimit(RLIMIT_NICE, &before), 0);
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    EXPECT_EQ(Occurrences(console.text(), "could not undo a lower priority"), 1u) << console.text();
    EXPECT_EQ(Occurrences(console.text(), "does not let this user raise"), 1u) << console.text();
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER) << "the test's own thread left the background class";
}

// An ordinary user whose nice limit allows some higher priorities takes
// lower ones as nice values it can undo, and higher ones as far as the limit
// allows, said once.
TEST(WindowSystem, AnOrdinaryUserWithANiceLimitGoesAsHighAsItAllows) {
    if (sched_getscheduler(0) != SCHED_OTHER) GTEST_SKIP() << "the tests run in another scheduling class";
    ScriptHarness h{{InitMiscFunctions}};
    const BuiltinRoutine routine = PriorityRoutine();
    ASSERT_NE(routine, nullptr);
    testsupport::ConsoleCapture console;
    const ThreadNicesKept kept;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NICE, &before), 0);
    // A limit of 30 allows nice values down to -10.
    const rlimit limit{30, std::max<rlim_t>(before.rlim_max, 30)};
    if (setrlimit(RLIMIT_NICE, &limit) != 0) {
        // An ordinary user lowers a nice value only as far as the limit
        // allows, and only a process with CAP_SYS_RESOURCE may raise its hard
        // limit: a root without it (a container's, a CI runner's) has no
        // process that could ever stand where this test needs it.
        EXPECT_LT(before.rlim_max, limit.rlim_max);
        GTEST_SKIP() << "a nice limit of 30 needs the hard nice limit raised above this process's "
                     << before.rlim_max << ", and raising a hard limit needs CAP_SYS_RESOURCE, which it lacks";
    }
    MiscM_ForgetPriorityRefusals();
    const std::string skipped = RunAsAnOrdinaryUser(
        routine, {{-3, 19, SCHED_OTHER}, {0, 0, SCHED_OTHER}, {-1, 5, SCHED_OTHER}, {3, -10, SCHED_OTHER},
                  {1, -5, SCHED_OTHER}, {0, 0, SCHED_OTHER}});
    MiscM_ForgetPriorityRefusals();
    ASSERT_EQ(setrlimit(RLIMIT_NICE, &before), 0);
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    EXPECT_EQ(Occurrences(console.text(), "could not undo a lower priority"), 0u) << console.text();
    EXPECT_EQ(Occurrences(console.text(), "does not let this user raise"), 1u) << console.text();
}


// The priority is the program's: threads started before the change, threads
// started after it, and threads started by other threads after it (a song's
// stream started by the audio thread) all stand where the game thread
// stands, at every level and back at normal: as nice values with the right
// to raise priorities, as the background class without it (the game thread
// drops that right for itself alone).
TEST(WindowSystem, EveryThreadOfTheProgramTakesThePriority) {
    if (sched_getscheduler(0) != SCHED_OTHER) GTEST_SKIP() << "the tests run in another scheduling class";
    const int start = getpriority(PRIO_PROCESS, 0);
    ScriptHarness h{{InitMiscFunctions}};
    const BuiltinRoutine routine = PriorityRoutine();
    ASSERT_NE(routine, nullptr);
    const auto setLevel = [routine](int level) {
        VMValue arg{}, result{};
        arg.real = level;
        routine(&result, nullptr, nullptr, 1, &arg);
    };
    const auto waitFor = [](const std::atomic<pid_t>& tid) {
        // Threads start at once; the limit only ends a broken run.
        for (int i = 0; i < 120000 && tid == 0; ++i) usleep(1000);
        return tid != 0;
    };
    testsupport::ConsoleCapture console;
    for (bool mayRaise : {true, false}) {
        SCOPED_TRACE(mayRaise ? "with the right to raise priorities" : "as an ordinary user");
        const ThreadNicesKept kept;
        MiscM_ForgetPriorityRefusals();
        std::atomic<bool> stop{false}, makeChild{false};
        std::atomic<pid_t> early{0}, late{0}, child{0};
        const auto park = [&stop](std::atomic<pid_t>* tid) {
            *tid = ThreadId();
            while (!stop) usleep(1000);
        };
        // Started before any change; starts a thread of its own when asked.
        std::thread starter([&] {
            early = ThreadId();
            while (!makeChild && !stop) usleep(1000);
            if (!stop) std::thread(park, &child).join();
        });
        ASSERT_TRUE(waitFor(early));
        bool ran = false;
        std::thread([&] {
            if (!TakeRightToRaise(mayRaise)) return;  // an ordinary user's run has only the other row
            ran = true;
            const auto allStandWithTheGame = [&](const std::string& when) {
                const int nice = getpriority(PRIO_PROCESS, 0);
                const int policy = sched_getscheduler(0);
                for (auto [name, tid] : {std::pair{"started before", &early}, std::pair{"started after", &late},
                                         std::pair{"started by another thread", &child}}) {
                    EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(tid->load())), nice) << name << ", " << when;
                    EXPECT_EQ(sched_getscheduler(*tid), policy) << name << ", " << when;
                }
            };
            setLevel(-3);
            // An ordinary user goes to the background class only when the level is below where it started.
            EXPECT_EQ(getpriority(PRIO_PROCESS, 0), mayRaise ? 19 : start);
            EXPECT_EQ(sched_getscheduler(0), !mayRaise && 19 > start ? SCHED_BATCH : SCHED_OTHER);
            std::thread later(park, &late);
            makeChild = true;
            if (waitFor(late) && waitFor(child)) {
                allStandWithTheGame("lowered");
                for (int level : {0, -1, -2, -3, 1, 2, 3, 0}) {
                    setLevel(level);
                    allStandWithTheGame("level " + std::to_string(level));
                }
            } else {
                ADD_FAILURE() << "the threads did not start";
            }
            setLevel(0);
            if (!mayRaise) LeaveBackgroundWhereItStarted(routine);
            stop = true;
            later.join();
        }).join();
        stop = true;
        starter.join();
        // A row that did not run moved nothing.
        EXPECT_EQ(getpriority(PRIO_PROCESS, 0), ran && mayRaise ? 0 : start) << "the test's own thread is back at normal";
        EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
    }
    MiscM_ForgetPriorityRefusals();
}

// A thread its library put lower than the program before any call (nice
// 19 in the background class, as a driver's cache writer) keeps its offset
// from the program's level and its class at every level, as does one put 5
// lower in the ordinary class (5 higher in a run started at nice 19, where
// none can be lower): offsets the nice range cuts come back at the next
// level. As an ordinary user the levels below normal are the background
// class, which the library's thread keeps when the game leaves it. Offsets
// count from the nice value the run started at.
TEST(WindowSystem, AThreadKeepsItsOffsetFromTheProgramsLevel) {
    if (sched_getscheduler(0) != SCHED_OTHER) GTEST_SKIP() << "the tests run in another scheduling class";
    const int start = getpriority(PRIO_PROCESS, 0);
    const int offsetNice = start < 19 ? std::min(start + 5, 19) : start - 5;
    {
        // Only the right to raise priorities, or a nice limit, puts a thread above the program.
        std::atomic<bool> placed{false};
        std::thread([&] { placed = setpriority(PRIO_PROCESS, 0, offsetNice) == 0; }).join();
        if (!placed)
            GTEST_SKIP() << "at nice 19 no thread can stand lower than the program, and this user may not put "
                            "one higher: no offset would remain";
    }
    ScriptHarness h{{InitMiscFunctions}};
    const BuiltinRoutine routine = PriorityRoutine();
    ASSERT_NE(routine, nullptr);
    testsupport::ConsoleCapture console;
    for (bool mayRaise : {true, false}) {
        SCOPED_TRACE(mayRaise ? "with the right to raise priorities" : "as an ordinary user");
        const ThreadNicesKept kept;
        MiscM_ForgetPriorityRefusals();
        std::atomic<bool> stop{false};
        std::atomic<pid_t> library{0}, offset{0};
        std::thread libraryThread([&] {
            sched_param none{};
            if (setpriority(PRIO_PROCESS, 0, 19) == 0 && sched_setscheduler(0, SCHED_BATCH, &none) == 0)
                library = ThreadId();
            while (!stop) usleep(1000);
        });
        std::thread offsetThread([&] {
            if (setpriority(PRIO_PROCESS, 0, offsetNice) == 0) offset = ThreadId();
            while (!stop) usleep(1000);
        });
        // Threads start at once; the limit only ends a broken run.
        for (int i = 0; i < 120000 && (library == 0 || offset == 0); ++i) usleep(1000);
        ASSERT_NE(library.load(), 0);
        ASSERT_NE(offset.load(), 0);
        // The game's thread only takes each level: it sleeps until the next
        // one is asked for. Where every thread stands is read on a thread of
        // its own, put as high as this user may (a fourth offset). At the
        // lowest level a busy machine gives the program's threads next to no
        // time: the game's thread then needs no more than the call itself,
        // and the reads wait on none of them.
        std::mutex handOver;
        std::condition_variable turn;
        std::optional<int> asked;
        bool ran = false, ready = false, taken = false, over = false;
        pid_t gameThread = 0;
        std::thread game([&] {
            const bool may = TakeRightToRaise(mayRaise);  // an ordinary user's run has only the other row
            std::unique_lock<std::mutex> hold(handOver);
            ran = may;
            gameThread = ThreadId();
            ready = true;
            turn.notify_all();
            while (may) {
                turn.wait(hold, [&] { return asked.has_value() || over; });
                if (over) break;
                VMValue arg{}, result{};
                arg.real = *asked;
                routine(&result, nullptr, nullptr, 1, &arg);
                asked.reset();
                taken = true;
                turn.notify_all();
            }
            if (may && !mayRaise) LeaveBackgroundWhereItStarted(routine);
        });
        std::thread reader([&] {
            if (mayRaise) setpriority(PRIO_PROCESS, 0, -20);
            const int readerNice = getpriority(PRIO_PROCESS, 0);
            const pid_t self = ThreadId();
            std::unique_lock<std::mutex> hold(handOver);
            turn.wait(hold, [&] { return ready; });
            for (int level : {3, -3, 0, 2, -1, 1, -2, 0}) {
                if (!ran) break;
                taken = false;
                asked = level;
                turn.notify_all();
                turn.wait(hold, [&] { return taken; });
                const int nice = getpriority(PRIO_PROCESS, id_t(gameThread));
                EXPECT_EQ(nice, mayRaise ? MiscM_PriorityNice(level) : start) << "level " << level;
                EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(library.load())), std::min(nice + 19 - start, 19))
                    << "level " << level;
                EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(offset.load())),
                          std::clamp(nice + offsetNice - start, -20, 19))
                    << "level " << level;
                EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(self)), std::clamp(nice + readerNice - start, -20, 19))
                    << "level " << level;
                EXPECT_EQ(sched_getscheduler(library), SCHED_BATCH) << "level " << level;
                EXPECT_EQ(sched_getscheduler(offset), sched_getscheduler(gameThread)) << "level " << level;
                EXPECT_EQ(sched_getscheduler(self), sched_getscheduler(gameThread)) << "level " << level;
            }
            over = true;
            turn.notify_all();
        });
        reader.join();
        game.join();
        // A thread's end costs time of its own (the sanitizer's teardown):
        // at nice 19 on a busy machine it waited minutes for it. Put back
        // where this user may put them, they end at once.
        for (pid_t tid : {library.load(), offset.load()}) {
            sched_param none{};
            setpriority(PRIO_PROCESS, id_t(tid), start);
            sched_setscheduler(tid, SCHED_OTHER, &none);
        }
        stop = true;
        libraryThread.join();
        offsetThread.join();
        // A row that did not run moved nothing.
        EXPECT_EQ(getpriority(PRIO_PROCESS, 0), ran && mayRaise ? 0 : start)
            << "the test's own thread stands with the game";
        EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
    }
    MiscM_ForgetPriorityRefusals();
}

// ---------------------------------------------------------------------------
// Screen captures, pixel reads through views, texture handles (OpenGL)
// ---------------------------------------------------------------------------

class ScreenFunctions : public PixelTest {
protected:
    void SetUp() override {
        PixelTest::SetUp();
        if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
        GR_Primitives_Reset();
    }
    void TearDown() override {
        Sprite_Clear();
        Background_Clear();
        GR_View_Clear_All();
        ErrorQuitting = 0;
        if (m_window) GR_Texture_Free_All();
        PixelTest::TearDown();
    }
    // Width and height of a PNG file; 0 x 0 when there is none.
    static std::pair<int, int> PngSize(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        unsigned char b[24] = {};
        if (!in.read(reinterpret_cast<char*>(b), 24)) return {0, 0};
        auto be = [&](int at) { return int(b[at]) << 24 | int(b[at + 1]) << 16 | int(b[at + 2]) << 8 | int(b[at + 3]); };
        return {be(16), be(20)};
    }
    std::string Uvs(const std::string& call) {
        EXPECT_TRUE(h.Run("a = " + call + "; s = string(array_length_1d(a)); for (i = 0; i < array_length_1d(a); i += 1)"
                                          " s += \" \" + string_format(a[i], 1, 5);",
                          true))
            << call << ": " << h.error << h.compileError;
        return h.Var("s").text();
    }
    ScriptHarness h{{InitMathFunctions, InitGraphicsFunctions}};
};

TEST_F(ScreenFunctions, CapturesAreClippedToTheBackBuffer) {
    testsupport::FileAreas areas;
    h.Run("draw_clear(255);", true);
    struct Case {
        const char* call;
        const char* file;
        int width, height;
    } cases[] = {
        {"screen_save(\"whole.png\")", "whole.png", W, H},
        {"screen_save_part(\"left.png\", -10, 0, 50, 8)", "left.png", 40, 8},
        {"screen_save_part(\"right.png\", 60, 60, 50, 50)", "right.png", 4, 4},
        {"screen_save_part(\"none.png\", 100, 0, 8, 8)", "none.png", 0, 0},
        {"screen_save_part(\"zero.png\", 0, 0, 0, 8)", "zero.png", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(h.Run(std::string(c.call) + ";", true)) << c.call << h.error;
        EXPECT_EQ(PngSize(areas.save + c.file), std::make_pair(c.width, c.height)) << c.call;
    }
    h.Run("screen_save(\"\");", true);
    EXPECT_NE(h.error.find("Trying to save screen to empty image file name."), std::string::npos) << h.error;
}

TEST_F(ScreenFunctions, PixelReadsGoThroughTheViewBeingDrawnAndClampNegativeCoordinates) {
    // View 0 shows room (0, 0, 32, 32) on a 64 x 64 port: twice the size.
    GR_View_Register(0, 0, 0, 64, 64, 0, 0, 32, 32, 0, 0);
    h.Run("draw_clear(0); draw_set_colour(16777215); draw_rectangle(16, 16, 28, 28, false);"
          "draw_set_colour(255); draw_rectangle(0, 20, 6, 26, false);",
          true);
    EXPECT_EQ(h.Eval("draw_getpixel(11, 11)", true).real(), 16777215.0);  // window 22, 22
    EXPECT_EQ(h.Eval("draw_getpixel(-5, 11)", true).real(), 255.0);       // window -10, 22: the edge
    EXPECT_EQ(h.Eval("draw_getpixel(40, 11)", true).real(), 0.0);         // window 80: beyond the edge
    GR_View_Unregister(0);
    EXPECT_EQ(h.Eval("draw_getpixel(22, 22)", true).real(), 16777215.0);  // no view: only rounded
    EXPECT_EQ(h.Eval("draw_getpixel_ext(-3, 22.4)", true).real(), 4278190335.0);
}

TEST_F(ScreenFunctions, TextureHandlesAndCoordinates) {
    // A 1024 x 1024 page with one entry at (512, 256), 64 x 32 on it.
    const int page = GR_Texture_Create(1024, 1024, false);
    ASSERT_GE(page, 0);
    TPageEntry entry{512, 256, 64, 32, 0, 0, 64, 32, 64, 32, int16_t(page)};
    CBackground* onPage = Background_Get(Background_AddNew());
    onPage->m_tpe = &entry;
    CBackground* own = Background_Get(Background_AddNew());
    own->CreateColour(3, 3, 0x0000FF, true);
    // Sprite 0: two frames with their own textures; sprite 1: a skeleton.
    CSprite* s = Sprite_Get(Sprite_AddNew());
    s->m_width = s->m_height = 2;
    s->m_numFrames = s->m_numBitmaps = 2;
    s->m_bitmaps = new CBitmap32*[2]{CBitmap32::CBitmap32_Fill(2, 2, 0), CBitmap32::CBitmap32_Fill(2, 2, 0)};
    s->InitTexture();
    s->InitLocalTPE();
    Sprite_Get(Sprite_AddNew())->m_kind = SPRITE_KIND_SKELETON;

    EXPECT_EQ(Uvs("background_get_uvs(0, 0)"), "4 0.50000 0.25000 0.56250 0.28125");
    EXPECT_EQ(Uvs("background_get_uvs(1, 0)"), "4 0.00000 0.00000 1.00000 1.00000");
    EXPECT_EQ(Uvs("sprite_get_uvs(0, 1)"), "4 0.00000 0.00000 1.00000 1.00000");

    const int64_t handle = GR_TPage_Handle(&entry);
    auto t = h.Eval("background_get_texture(0)", true);
    ASSERT_EQ(t.kind(), uint32_t(VALUE_PTR));
    EXPECT_EQ(reinterpret_cast<intptr_t>(t.v.ptr), intptr_t(handle));
    // A page entry is never a texture id.
    EXPECT_EQ(h.Eval("texture_exists(background_get_texture(0))", true).real(), 0);
    EXPECT_EQ(h.Eval("texture_get_width(background_get_texture(0))", true).real(), 1);
    // A texture of its own: 3 of 4 texels used.
    EXPECT_EQ(h.Eval("texture_exists(background_get_texture(1))", true).real(), 1);
    EXPECT_EQ(h.Eval("texture_get_width(background_get_texture(1))", true).real(), 0.75);
    EXPECT_EQ(h.Eval("texture_get_height(background_get_texture(1))", true).real(), 0.75);

    // A negative subimage takes the instance's frame.
    h.self.i_imageindex = 1.6f;
    auto frame = h.Eval("sprite_get_texture(0, -1)", true);
    ASSERT_EQ(frame.kind(), uint32_t(VALUE_PTR));
    EXPECT_EQ(reinterpret_cast<intptr_t>(frame.v.ptr), s->m_textures[1]);

    EXPECT_EQ(h.Eval("sprite_get_texture(1, 0)", true).real(), -1);
    EXPECT_NE(h.error.find("sprite_get_texture: not supported for skeleton based sprites"), std::string::npos);
    ErrorQuitting = 0;
    EXPECT_EQ(h.Eval("sprite_get_uvs(1, 0)", true).real(), 0);
    EXPECT_NE(h.error.find("sprite_get_uvs: not supported for vector sprites"), std::string::npos);
    ErrorQuitting = 0;
    EXPECT_EQ(h.Eval("sprite_get_texture(5, 0)", true).real(), 0);
    EXPECT_NE(h.error.find("Trying to get texture from non-existing sprite."), std::string::npos);
    ErrorQuitting = 0;
    EXPECT_EQ(h.Eval("background_get_uvs(9, 0)", true).real(), 0);
    EXPECT_NE(h.error.find("Trying to get texture from non-existing background."), std::string::npos);
    ErrorQuitting = 0;
    EXPECT_EQ(h.Eval("font_get_texture(7)", true).real(), 0);
    EXPECT_NE(h.error.find("trying to get texture from non-existing font"), std::string::npos);
    ErrorQuitting = 0;
    EXPECT_EQ(h.Eval("font_get_uvs(7, 0)", true).real(), 0);
    EXPECT_NE(h.error.find("trying to get texture from non-existing font"), std::string::npos);
    ErrorQuitting = 0;
    // A sprite font draws the sprite's frames: no page of its own.
    const int font = Font_AddSprite(0, 32, false, 0);
    ASSERT_GE(font, 0);
    EXPECT_EQ(Uvs("font_get_uvs(" + std::to_string(font) + ", 0)"), "4 0.00000 0.00000 1.00000 1.00000");
    Font_Delete(font);
    onPage->m_tpe = nullptr;
    GR_TPage_Forget(&entry);
}

// The texture queries read their argument whole, whatever its kind: an id
// past 2^24 is itself, not the neighbour single precision would round it to,
// and a value past the int range names no texture.
TEST(TextureArguments, QueriesReadTheWholeValuePastTwoToTheTwentyFour) {
    const struct {
        uint32_t kind;
        double value;  // for the integer kinds, a whole number
        int id;
    } rows[] = {
        {VALUE_REAL, 16777217, 16777217},
        {VALUE_REAL, 16777219, 16777219},
        {VALUE_REAL, 33554435.9, 33554435},
        {VALUE_INT32, 16777217, 16777217},
        {VALUE_INT64, 16777221, 16777221},
        {VALUE_INT64, 2147483647, 2147483647},
        {VALUE_PTR, 16777217, 16777217},
        {VALUE_PTR, 1048576, 1048576},
        {VALUE_INT64, 4294967301.0, INT32_MAX},
        {VALUE_REAL, -1, -1},
        {VALUE_REAL, 5.7, 5},
    };
    for (const auto& r : rows) {
        VMValue arg{};
        arg.kind = r.kind;
        if (r.kind == VALUE_REAL) arg.real = r.value;
        else if (r.kind == VALUE_INT32) arg.v32 = int32_t(r.value);
        else if (r.kind == VALUE_INT64) arg.v64 = int64_t(r.value);
        else arg.ptr = reinterpret_cast<void*>(intptr_t(r.value));
        EXPECT_EQ(Texture_ArgId(&arg, 0), r.id) << r.kind << " " << r.value;
    }
}

}  // namespace
