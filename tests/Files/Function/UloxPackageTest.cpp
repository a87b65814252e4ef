// A writer-made game run frame by frame that asks the platform services what
// it runs on, sees the pause event after the window loses the focus, gets
// queued script calls and switches to another game.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Files/Code/Value.h"
#include "Files/Function/Ulox_Functions.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/Run/Run_Main.h"
#include "Files/Script/Script_Main.h"
#include "Win32/LarkspireM.h"
#include "PackageWriter.h"
#include "support/ExtTestLib.h"
#include "support/FakeOpener.h"
#include "support/GameExecutable.h"
#include "support/PackageGame.h"
#include "support/SdlEvents.h"

namespace {

using Lines = std::vector<std::string>;

// The step event prints eleven platform lines on frame 1 and a "paused" line on every frame, so
// the first frame yields twelve lines and a later one yields one. A test can therefore run frame
// 1, drop its output and compare the rest exactly. scr_report puts each argument in brackets,
// which keeps an empty string visible as [].
const char* kProbe = R"(game "Probe"
config "Release"
script scr_report:
    var s, i;
    s = "callback " + string(argument_count);
    for (i = 0; i < argument_count; i += 1) s += " [" + string(argument[i]) + "]";
    show_debug_message(s);
object obj_probe
    event create:
        frame = 0;
    event step:
        frame += 1;
        if (frame == 1) {
            show_debug_message("os_type " + string(os_type));
            show_debug_message("os_device " + string(os_device));
            show_debug_message("os_browser " + string(os_browser));
            show_debug_message("os_version " + string(os_version));
            show_debug_message("browser " + string(browser_width) + "x" + string(browser_height));
            show_debug_message("ds_type_map " + string(ds_type_map));
            show_debug_message("gui " + string(display_get_gui_width()) + "x" + string(display_get_gui_height()));
            show_debug_message("achievement_post " + string(achievement_post("first_win", 100)));
            show_debug_message("achievement_available " + string(achievement_available()));
            show_debug_message("config " + os_get_config());
            show_debug_message("windows " + string(os_type == os_windows) + " iphone " + string(os_device == device_ios_iphone));
        }
        show_debug_message("paused " + string(os_is_paused()));
room rm_probe
    speed 30
    instance obj_probe 0 0
)";

// Fixes the back buffer at 640x480 around each game, so the browser and GUI sizes the probe prints
// do not depend on the machine running the test.
class UloxPackage : public testsupport::PackageGame {
protected:
    void SetUp() override {
        PackageGame::SetUp();
        // Copied after the base set-up has run, so the tear-down puts back the state that set-up
        // left behind. The size must be in place before a test calls Start, since the game reads
        // it in its first step.
        m_display = g_DisplayState;
        g_DisplayState.backBufferWidth = 640;
        g_DisplayState.backBufferHeight = 480;
    }
    void TearDown() override {
        g_DisplayState = m_display;
        // The restart request is process-wide and the player_run test leaves one pending. Without
        // this reset, the next test would begin with a game switch already asked for.
        Runner_SetRestartRequest(nullptr, nullptr);
        PackageGame::TearDown();
    }
    // Whole display state as it stood before the test, not just the two sizes that are changed.
    DisplayState m_display;
};

TEST_F(UloxPackage, TheGameSeesThisPlatformAndItsPauseEvent) {
    Start(kProbe);
    // The expected os_version is worked out from the running kernel, so the test holds on any
    // release. The major number goes above the low 16 bits: a release starting with 5.15 gives 5 *
    // 65536 + 15 = 327695. Both numbers must parse, or the expected value would mean nothing.
    utsname info{};
    ASSERT_EQ(uname(&info), 0);
    unsigned major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(info.release, "%u.%u", &major, &minor), 2);
    const Lines first = {
        "os_type 0",
        "os_device -1",
        "os_browser -1",
        "os_version " + std::to_string(major * 65536 + minor),
        "browser 640x480",
        "ds_type_map 1",
        "gui 640x480",
        "achievement_post 0",
        "achievement_available 0",
        "config Release",
        "windows 1 iphone 0",
        "paused 0",
    };
    EXPECT_EQ(Frame(), first);

    // The event waits in the SDL queue until the next Frame, whose step then sees the pause. The
    // flag lasts for that step, although the window has not regained the focus by the following
    // one.
    testsupport::PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(Frame(), Lines{"paused 1"}) << "the step after the window lost the focus";
    EXPECT_EQ(Frame(), Lines{"paused 0"}) << "one step only";
    // The window is still without focus from the first part, so a gain comes before each loss to
    // make both losses real changes. Both arrive before one step. A counter would report a pause
    // on two frames, while the flag reports it on one.
    testsupport::PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    testsupport::PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    testsupport::PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    testsupport::PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(Frame(), Lines{"paused 1"}) << "two deactivations before one step count once";
    EXPECT_EQ(Frame(), Lines{"paused 0"});
    // The streamed message is evaluated only when the check fails, which is when the vector has an
    // element, so front() is not called on an empty one.
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

TEST_F(UloxPackage, QueuedScriptCallsRunInTheAsynchronousPhase) {
    Start(kProbe);
    // Uses up the first frame and its platform lines, which leaves a single "paused 0" from the
    // step event in the frame checked below.
    Frame();
    const int report = Script_Find("scr_report");
    ASSERT_GE(report, 0);
    // Zeroed first, so that setting and freeing the values starts from a defined state.
    VMValue args[2] = {};
    Value_SetReal(&args[0], 2.5);
    Value_SetString(&args[1], "");
    ScriptCallbacks_Post(report, 2, args);
    ScriptCallbacks_Post(-1, 2, args);  // dropped whole, with its arguments
    ScriptCallbacks_Post(99, 0, nullptr);  // no such script: nothing runs
    ScriptCallbacks_Post(report, 0, nullptr);
    // Overwrites the first argument while the earlier call is still queued. That call must still
    // print 2.50, so the queue cannot be reading this array when it runs.
    Value_SetString(&args[0], "text");
    ScriptCallbacks_Post(report, 1, args);
    // The caller releases its own values before any queued call has run. The expected lines show
    // that the queued arguments outlive them.
    for (VMValue& v : args) Value_Free(&v);

    const Lines lines = Frame();
    // The step event's line comes first, because queued calls run after it in the frame, in the
    // order they were posted. The calls for scripts -1 and 99 leave no line and no report, and do
    // not hold up the ones behind them.
    EXPECT_EQ(lines, (Lines{"paused 0", "callback 2 [2.50] []", "callback 0", "callback 1 [text]"}));
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
    EXPECT_EQ(Frame(), Lines{"paused 0"}) << "each call runs once";
}

// The package's compiled code may pass the shorter argument list a routine
// accepts, which script text cannot: the call reaches the routine.
TEST_F(UloxPackage, CompiledCodeMapsALeaderboardWithTwoArguments) {
    // The parsed step event is a placeholder that gives the package an object, a room and an event
    // slot. Its code is replaced below, so "step" must not appear in the output.
    packwriter::Project p;
    std::string error;
    ASSERT_TRUE(packwriter::ParseProject(R"(game "Boards"
object obj_boards
    event step:
        show_debug_message("step");
room rm_boards
    speed 30
    instance obj_boards 0 0
)",
                                         &p, &error))
        << error;
    ASSERT_EQ(p.objects.size(), 1u);
    ASSERT_EQ(p.objects[0].events.size(), 1u);
    // achievement_map_leaderboard("board", 7); show_debug_message("mapped"): the first argument on top.
    packwriter::CodeBuilder code;
    // Arguments go on the stack last first: 7 is pushed before "board", which leaves the first
    // argument on top. The count of 2 must match the number of values pushed.
    code.PushDouble(7).Convert(0, 5).PushString("board").Convert(6, 5).Call("achievement_map_leaderboard", 2);
    // Drops the call's unused result, so the stack is level again before the next call pushes its
    // own argument.
    code.PopDiscard(5);
    code.PushString("mapped").Convert(6, 5).Call("show_debug_message", 1).PopDiscard(5).Exit();
    p.objects[0].events[0].code = {"", code.Blob()};
    Start(p);
    // "mapped" shows that execution went on past the two-argument call. The second frame shows
    // that the event can run again after it.
    EXPECT_EQ(Frame(), Lines{"mapped"});
    EXPECT_EQ(Frame(), Lines{"mapped"});
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

TEST_F(UloxPackage, PlayerRunEndsTheGameForTheNextOne) {
    Start(R"(game "Switch"
object obj_switch
    event step:
        show_debug_message("step");
        player_run("next.win", "");
room rm_switch
    speed 30
    instance obj_switch 0 0
)");
    // player_run does not cut the frame short: the step's line still comes out, then the request
    // is recorded and the run flag drops.
    EXPECT_EQ(Frame(), Lines{"step"});
    EXPECT_TRUE(Runner_RestartRequested());
    EXPECT_FALSE(g_Run_Running) << "the game ends at the end of that frame";
}

TEST(UloxExecutable, AHeadlessGameReadsThePlatformAnswers) {
    // This game goes through RunGame, which hands back an exit code and its output. The "= "
    // prefix marks the lines to compare and is absent from the expected ones. game_end in the
    // first step makes each line appear once.
    packwriter::Project project;
    std::string error;
    ASSERT_TRUE(packwriter::ParseProject(R"(game "Answers"
object obj_answers
    event step:
        show_debug_message("= os_type " + string(os_type));
        show_debug_message("= os_device " + string(os_device));
        show_debug_message("= ds_type_map " + string(ds_type_map));
        show_debug_message("= gui " + string(display_get_gui_width() == browser_width && browser_width > 0));
        show_debug_message("= achievement_post " + string(achievement_post("first_win", 100)));
        game_end();
room rm_answers
    speed 30
    instance obj_answers 0 0
)",
                                         &project, &error))
        << error;
    const testsupport::GameRun run = testsupport::RunGame(project);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The window size is not fixed here, so the script compares the GUI width with the browser
    // width itself and prints 1 when they agree and are above zero.
    const std::vector<std::string> expected = {"os_type 0", "os_device -1", "ds_type_map 1", "gui 1",
                                               "achievement_post 0"};
    EXPECT_EQ(testsupport::MarkedLines(run.output), expected) << run.output << run.debug;
    EXPECT_NE(run.debug.find("Achievements and leaderboards are not available"), std::string::npos) << run.debug;
}

// A string without text reaches a game as the caption of a room that has
// none, game_guid, error_last before any error and a text result a library
// left empty. The URL built-ins take it as the empty text: they open
// nothing and answer 0; the digests digest the empty text.
TEST(UloxExecutable, TheUrlBuiltinsTakeAStringWithoutTextAsTheEmptyText) {
    // Each pass peels one word off names to label its line. The space added to names lets the last
    // word end like the others: in "external " the space is at position 9, so 8 characters are
    // copied.
    const std::string calls =
        "f = external_define(\"exttest.dll\", \"s_null\", dll_cdecl, ty_string, 0);\n"
        "names = \"room_caption game_guid error_last external\";\n"
        "values[0] = room_caption; values[1] = game_guid; values[2] = error_last; values[3] = external_call(f);\n"
        "for (i = 0; i < 4; i += 1) {\n"
        "    v = values[i];\n"
        "    s = \"= \" + string_copy(names, 1, string_pos(\" \", names + \" \") - 1);\n"
        "    names = string_delete(names, 1, string_pos(\" \", names + \" \"));\n"
        "    s += \" \" + string(is_string(v)) + \" \" + string(string_length(v));\n"
        "    s += \" \" + string(url_open(v)) + string(url_open_ext(v, \"_blank\"));\n"
        "    s += string(url_open_full(v, \"_blank\", \"\")) + string(Ulox_OpenURL(v));\n"
        "    s += string(Ulox_OpenURL_ext(v, \"_blank\")) + string(Ulox_OpenURL_full(v, \"_blank\", \"\"));\n"
        "    s += \" \" + md5_string_utf8(v) + \" [\" + base64_encode(v) + \"]\";\n"
        "    show_debug_message(s);\n"
        "}";
    // Read in the order the script builds it: 1 for is_string, length 0, six zeros for the six URL
    // calls, the MD5 of the empty text, then base64 of nothing between brackets.
    const std::string empty = " 1 0 000000 d41d8cd98f00b204e9800998ecf8427e []";
    const std::vector<std::string> expected = {"room_caption" + empty, "game_guid" + empty, "error_last" + empty,
                                               "external" + empty};
    // Lives across both runs, so one check at the end covers the URL calls of both interpreters.
    testsupport::FakeOpener opener;
    for (bool tree : {false, true}) {
        SCOPED_TRACE(tree ? "text package on the tree interpreter" : "bytecode");
        packwriter::Project project = testsupport::GameWithTestLibrary("NoText", calls);
        ASSERT_EQ(project.rooms.size(), 1u);
        // A caption on the room would make room_caption an ordinary string, and its line would no
        // longer test a string without text.
        ASSERT_FALSE(project.rooms[0].caption.has_value()) << "the room has no caption";
        // The package form and the -oldexec argument go together: the text package is run on the
        // tree interpreter, the other one as bytecode. Both must print the same four lines.
        project.textPackage = tree;
        testsupport::RunExpectingLines(project, 0, expected,
                                       tree ? std::vector<std::string>{"-oldexec"} : std::vector<std::string>{});
    }
    EXPECT_EQ(opener.Lines(), std::vector<std::string>{}) << "nothing was handed to the opener";
}

}  // namespace
