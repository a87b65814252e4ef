// The debug windows over a writer-made game run in-process in debug mode:
// what the lists show, watches evaluated each step, the instance-variable
// windows, the run controls and the layout kept in "Debug.ini".
#include "Files/Debug/Win32/Debug_MainM.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Files/Debug/Overlay.h"
#include "Files/Option/CommandLine.h"
#include "Files/Run/Run_Main.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Shim/D3D9/D3D9Shim.h"
#include "Shim/Win32/Shim_DebugUI.h"
#include "Shim/Win32/Shim_Dialog.h"
#include "support/PackageGame.h"
#include "support/NoWindow.h"

namespace {

using Rows = std::vector<std::string>;

const char* kGame = R"(game "Watched"
object obj_ball
    event create:
        speed_note = 3;
    event step:
        global.ticks += 1;
object obj_wall
    event create:
        global.ticks = 0;
room rm_one
    speed 30
    instance obj_wall 10 10
    instance obj_ball 20 20
    instance obj_ball 30 30
    instance obj_ball 40 40
    instance obj_ball 50 50
    instance obj_ball 60 60
    instance obj_ball 70 70
    instance obj_ball 80 80
)";

class DebugForm : public testsupport::PackageGame {
protected:
    void SetUp() override {
        PackageGame::SetUp();
        OwnSaveArea();
        m_debug = g_DebugMode;
        m_flags = g_OverlayFlags;
        g_DebugMode = true;
        g_OverlayFlags = OVERLAY_FPS;
    }
    void TearDown() override {
        PackageGame::TearDown();
        LoadSave_SetSaveDirectory(m_oldSave.c_str());
        Shim_SetDialogHook(nullptr);
        g_DebugMode = m_debug;
        g_OverlayFlags = m_flags;
    }
    // The runner keeps the save area of the process's first game; these
    // tests put theirs in their own folder and give the old one back.
    void OwnSaveArea() {
        const char* old = LoadSave_GetSaveDirectory();
        m_oldSave = old ? old : "";
        const std::string mine = m_dir.path() + "/save/";
        std::filesystem::create_directories(mine);
        LoadSave_SetSaveDirectory(mine.c_str());
    }
    // The "Debug.ini" the last form wrote, or "".
    std::string DebugIni() {
        for (const auto& e : std::filesystem::recursive_directory_iterator(m_dir.path()))
            if (e.path().filename() == "Debug.ini") {
                std::ifstream in(e.path());
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            }
        return "";
    }
    static int IdOf(int n) {
        // Instances get ids in room order from the first id.
        const CDebugInfoWindow& w = g_DebugForm->Info(DEBUG_SLOT_INSTANCES);
        return std::stoi(w.Rows(0)[size_t(n)]);
    }
    bool m_debug = false;
    int m_flags = 0;
    std::string m_oldSave;
};

// A game that draws a sprite and text every frame and reads back what it
// drew: the sprite's middle, and how many pixels the text lit.
const char* kDrawingGame = R"(game "Drawn"
window 64 64
sprite spr_block
    frame fill 16 16 0xFF00FF00
font fnt_text
    truetype /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf 20
object obj_painter
    event draw:
        draw_sprite(spr_block, 0, 40, 40);
        draw_set_font(fnt_text);
        draw_set_colour(c_white);
        draw_text(0, 0, "WW");
        var lit, i, j;
        lit = 0;
        for (j = 0; j < 24; j += 2) for (i = 0; i < 36; i += 2) if (draw_getpixel(i, j) != 0) lit += 1;
        show_debug_message("sprite " + string(draw_getpixel(48, 48)) + " text " + string(lit > 20));
room rm_draw
    size 64 64
    speed 30
    colour 0
    instance obj_painter 0 0
)";

// The debug windows beside a game drawn on the OpenGL device, as "-debug"
// runs it: the windows draw with their own renderers while the game draws.
class DebugFormOverDrawing : public DebugForm {
protected:
    void SetUp() override {
        DebugForm::SetUp();
        OpenGraphics(64, 64);
    }
};

TEST(DebugFormatValue, RealsShowTheFewestDecimalsThatHoldThem) {
    struct Case {
        double real;
        const char* text;
    };
    const Case cases[] = {{1.0 / 3.0, "0.3333333333"}, {2.5, "2.50"}, {7, "7"}, {-3, "-3"},
                          {0.125, "0.1250"},           {1e-5, "0.000010"}, {3 + 1e-13, "3"},
                          {-0.0, "0"},                 {-1e-13, "0"},      {1e10, "10000000000"},
                          {HUGE_VAL, "       inf"},    {-HUGE_VAL, "      -inf"}};
    for (const Case& c : cases) {
        VMValue v{};
        v.real = c.real;
        EXPECT_EQ(Debug_FormatValue(&v), c.text) << c.real;
    }
    VMValue s{};
    Value_SetString(&s, "hello");
    EXPECT_EQ(Debug_FormatValue(&s), "hello");
    Value_Free(&s);
    VMValue u{};
    u.kind = VALUE_UNDEFINED;
    EXPECT_EQ(Debug_FormatValue(&u), "<undefined>");
}

TEST_F(DebugForm, DebugModeOpensTheFormAndItListsTheRoomsInstances) {
    Start(kGame);
    ASSERT_NE(g_DebugForm, nullptr);
    EXPECT_FALSE(g_DebugForm->Visible()) << "shown by the first step";
    Frame();
    EXPECT_TRUE(g_DebugForm->Visible());
    for (int slot = 0; slot < DEBUG_INFO_SLOTS; ++slot) EXPECT_FALSE(g_DebugForm->Info(slot).m_visible) << slot;

    g_DebugForm->Command(DEBUG_CMD_SHOW_INSTANCES);
    const CDebugInfoWindow& w = g_DebugForm->Info(DEBUG_SLOT_INSTANCES);
    ASSERT_TRUE(w.m_visible);
    ASSERT_EQ(w.Rows(0).size(), 8u);
    EXPECT_EQ(w.Rows(1), (Rows{"obj_wall", "obj_ball", "obj_ball", "obj_ball", "obj_ball", "obj_ball", "obj_ball",
                               "obj_ball"}));
    EXPECT_EQ(w.Rows(2), Rows(8, ""));
}

TEST_F(DebugForm, WatchesAreCompiledAndRunEachStep) {
    Start(kGame);
    Frame();
    for (const char* e : {"1/3", "2.5", "global.ticks", "1 +", "no_such_script_xyz()", "\"a\" + \"b\""})
        g_DebugForm->AddWatch(e);
    Frame();
    const std::vector<DebugWatch>& w = g_DebugForm->Watches();
    ASSERT_EQ(w.size(), 6u);
    EXPECT_EQ(w[0].value, "0.3333333333");
    EXPECT_EQ(w[1].value, "2.50");
    EXPECT_EQ(w[2].value, "14");  // seven balls, two steps
    EXPECT_EQ(w[3].value, "Unable to evaluate");
    EXPECT_EQ(w[4].value, "Unable to evaluate");
    EXPECT_EQ(w[5].value, "ab");
    EXPECT_TRUE(g_Run_Running) << "a failing watch leaves the game alone";
    EXPECT_EQ(*ShimUI_GetRows(g_DebugForm->Window(), DEBUG_LIST_WATCH_VALUE)->begin(), "0.3333333333");

    // Add, change and delete through the string dialog.
    std::string answer = "global.ticks * 2";
    Shim_SetDialogHook([&](const ShimDialogRequest& r) {
        EXPECT_EQ(r.prompt, "Please type in the expression");
        return ShimDialogAnswer{true, answer, ""};
    });
    g_DebugForm->Command(DEBUG_CMD_ADD_WATCH);
    ASSERT_EQ(w.size(), 7u);
    EXPECT_EQ(w[6].value, "28");
    g_DebugForm->SelectWatch(0);
    answer = "7";
    g_DebugForm->Command(DEBUG_CMD_CHANGE_WATCH);
    EXPECT_EQ(w[0].value, "7");
    g_DebugForm->Command(DEBUG_CMD_DELETE_WATCH);
    EXPECT_EQ(w[0].expression, "2.5");
    g_DebugForm->Command(DEBUG_CMD_CLEAR_WATCHES);
    EXPECT_TRUE(w.empty());
}

TEST_F(DebugForm, TheGlobalsWindowListsBuiltInsThenTheGamesGlobals) {
    Start(kGame);
    Frame();
    g_DebugForm->Command(DEBUG_CMD_SHOW_GLOBALS);
    const CDebugInfoWindow& w = g_DebugForm->Info(DEBUG_SLOT_GLOBALS);
    const Rows& names = w.Rows(0);
    ASSERT_GE(names.size(), 25u);
    EXPECT_EQ(names[0], "mouse_x");
    EXPECT_EQ(names[23], "error_last");
    EXPECT_EQ(names[9], "score");
    EXPECT_EQ(names[24], "ticks");
    EXPECT_EQ(w.Rows(1)[24], "7");
    EXPECT_EQ(w.Rows(1)[13], "640") << "room_width";
    // A double click on "score" adds it as a watch.
    g_DebugForm->InfoEvent(DEBUG_SLOT_GLOBALS, int(ShimUIEvent::DoubleClick), DEBUG_LIST_WATCH_EXPR, 9);
    ASSERT_EQ(g_DebugForm->Watches().size(), 1u);
    EXPECT_EQ(g_DebugForm->Watches()[0].expression, "score");
}

TEST_F(DebugForm, InstanceVariableWindowsTakeIdsOrObjectNames) {
    Start(kGame);
    Frame();
    g_DebugForm->Command(DEBUG_CMD_SHOW_INSTANCES);
    g_DebugForm->OpenLocalsWindow("0", -1);  // id 0, not a name: no such instance
    EXPECT_FALSE(g_DebugForm->Info(3).m_visible);
    g_DebugForm->OpenLocalsWindow("obj_ball", -1);
    const CDebugInfoWindow& first = g_DebugForm->Info(3);
    ASSERT_TRUE(first.m_visible);
    EXPECT_EQ(first.m_instanceId, IdOf(1));
    EXPECT_EQ(std::string(ShimUI_GetTitle(first.m_window)), "Instance Var: obj_ball (" + std::to_string(IdOf(1)) + ")");
    EXPECT_EQ(first.Rows(0)[0], "x");
    EXPECT_EQ(first.Rows(1)[0], "20");
    EXPECT_EQ(first.Rows(0).back(), "speed_note");
    EXPECT_EQ(first.Rows(1).back(), "3");
    // Opening the same instance again keeps its window.
    g_DebugForm->OpenLocalsWindow(std::to_string(IdOf(1)).c_str(), -1);
    EXPECT_FALSE(g_DebugForm->Info(4).m_visible);
    // Six more: the seventh reuses slot 8.
    for (int n = 2; n <= 7; ++n) g_DebugForm->OpenLocalsWindow(std::to_string(IdOf(n)).c_str(), -1);
    EXPECT_EQ(g_DebugForm->Info(8).m_instanceId, IdOf(7));
    EXPECT_EQ(g_DebugForm->Info(3).m_instanceId, IdOf(1));
    // A double click in a locals window watches that instance's variable.
    g_DebugForm->InfoEvent(3, int(ShimUIEvent::DoubleClick), DEBUG_LIST_LOCAL_NAMES, 0);
    EXPECT_EQ(g_DebugForm->Watches().back().expression, "(" + std::to_string(IdOf(1)) + ").x");
}

TEST_F(DebugForm, TheMessagesWindowTakesConsoleLinesNewestFirst) {
    Start(kGame);
    Frame();
    g_DebugForm->AddMessage("first\n");
    g_DebugForm->AddMessage("second\n");
    const Rows& rows = g_DebugForm->Info(DEBUG_SLOT_MESSAGES).Rows(0);
    ASSERT_GE(rows.size(), 3u) << "the runner's own lines come first";
    EXPECT_EQ(rows[0], "second");
    EXPECT_EQ(rows[1], "first");
}

TEST_F(DebugForm, PauseStepAndRunDriveTheLoop) {
    Start(kGame);
    Frame();
    g_DebugForm->Command(DEBUG_CMD_PAUSE);
    EXPECT_TRUE(g_Run_Paused);
    const int steps = g_Run_StepCount;
    Frame();
    Frame();
    EXPECT_EQ(g_Run_StepCount, steps) << "paused frames run no step";
    g_DebugForm->Command(DEBUG_CMD_STEP);
    EXPECT_EQ(g_Run_StepCount, steps + 1);
    EXPECT_TRUE(g_Run_Paused);
    g_DebugForm->Command(DEBUG_CMD_RUN);
    EXPECT_FALSE(g_Run_Paused);
    g_DebugForm->Command(DEBUG_CMD_STOP);
    EXPECT_FALSE(g_Run_Running);
}

TEST_F(DebugForm, TheDisplayFpsBoxSwitchesTheOverlayBar) {
    Start(kGame);
    Frame();
    EXPECT_TRUE(ShimUI_GetCheck(g_DebugForm->Window(), DEBUG_CHECK_FPS));
    g_OverlayFlags &= ~OVERLAY_FPS;
    Run_EndGame();
    EXPECT_NE(DebugIni().find("FPSVisible=false"), std::string::npos) << DebugIni();
}

TEST_F(DebugForm, WithoutDebugIniClosingWritesTheDefaults) {
    Start(kGame);
    Frame();
    Run_EndGame();
    EXPECT_EQ(g_DebugForm, nullptr);
    const std::string ini = DebugIni();
    EXPECT_NE(ini.find("NumWatches=0"), std::string::npos) << ini;
    size_t visibleFalse = 0;
    for (size_t at = ini.find("Visible=false"); at != std::string::npos; at = ini.find("Visible=false", at + 1))
        ++visibleFalse;
    EXPECT_EQ(visibleFalse, 10u) << ini;
}

TEST_F(DebugForm, TheLayoutAndWatchesComeBackFromDebugIni) {
    // The video driver, once something in the run brings it up, stays loaded
    // as the runner keeps it (a game window pins it), so its own allocations
    // are not reported as ours when it goes.
    void* pin = Shim_CreateGameWindow("pin", 8, 8, false);
    Start(kGame);
    Frame();
    g_DebugForm->AddWatch("global.ticks");
    g_DebugForm->AddWatch("1/3");
    g_DebugForm->Command(DEBUG_CMD_SHOW_GLOBALS);
    g_DebugForm->OpenLocalsWindow("obj_wall", -1);
    const int wall = g_DebugForm->Info(3).m_instanceId;
    DebugForm_GameEnd();
    const std::string ini = DebugIni();
    EXPECT_NE(ini.find("[LocalsWindow3]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("InstanceID=" + std::to_string(wall)), std::string::npos) << ini;

    DebugForm_GameStart();
    ASSERT_NE(g_DebugForm, nullptr);
    Frame();
    ASSERT_EQ(g_DebugForm->Watches().size(), 2u);
    EXPECT_EQ(g_DebugForm->Watches()[0].expression, "global.ticks");
    EXPECT_EQ(g_DebugForm->Watches()[1].value, "0.3333333333");
    EXPECT_TRUE(g_DebugForm->Info(DEBUG_SLOT_GLOBALS).m_visible);
    EXPECT_FALSE(g_DebugForm->Info(DEBUG_SLOT_INSTANCES).m_visible);
    EXPECT_TRUE(g_DebugForm->Info(3).m_visible);
    EXPECT_EQ(g_DebugForm->Info(3).m_instanceId, wall);
    Shim_DestroyGameWindow(pin);
}

// Every watch the layout saves comes back as it was and in its order,
// whatever it holds: both quote kinds, ";", "#", "=", "%", line ends,
// blanks at its ends, the layout's own mark. An empty watch is not saved.
TEST_F(DebugForm, EveryWatchComesBackFromDebugIniAsItWasSaved) {
    void* pin = Shim_CreateGameWindow("pin", 8, 8, false);
    const std::vector<std::string> watches = {
        "global.ticks",
        "\"a\" + 'b'",
        "'c' + \"d\"",
        "\"a;b\" + 'c'",
        "\"#\" + 'x' + \"y\"",
        "1 == 1",
        "7 mod 4; # after",
        "50 % 7",
        "\"%41\" + '%' + \"\"",
        "1 +\n2",
        "1 +\r\n3",
        "  4 + 4  ",
        "'trail' + \"ing\"\t",
        "`5",
        "`%41",
        "\"only double\"",
        "'only single'",
    };
    Start(kGame);
    Frame();
    for (size_t i = 0; i < watches.size(); ++i) {
        g_DebugForm->AddWatch(watches[i].c_str());
        if (i == 2) g_DebugForm->AddWatch("");
    }
    DebugForm_GameEnd();
    const std::string ini = DebugIni();
    EXPECT_NE(ini.find("Watch0=global.ticks\r\n"), std::string::npos) << "an ordinary watch stands as it is: " << ini;
    EXPECT_NE(ini.find("NumWatches=" + std::to_string(watches.size()) + "\r\n"), std::string::npos) << ini;

    DebugForm_GameStart();
    ASSERT_NE(g_DebugForm, nullptr);
    Frame();
    std::vector<std::string> back;
    for (const DebugWatch& w : g_DebugForm->Watches()) back.push_back(w.expression);
    EXPECT_EQ(back, watches);
    ASSERT_GE(g_DebugForm->Watches().size(), 3u);
    EXPECT_EQ(g_DebugForm->Watches()[1].value, "ab");
    EXPECT_EQ(g_DebugForm->Watches()[2].value, "cd");
    Shim_DestroyGameWindow(pin);
}

TEST_F(DebugForm, WithVideoTheWindowsAreRealSdlWindows) {
    // A game window brings up video the way the runner does (and keeps its driver loaded).
    void* game = Shim_CreateGameWindow("game", 64, 64, false);
    if (game == nullptr) LARKSPIRE_NO_WINDOW("no video driver");
    Start(kGame);
    Frame();
    ASSERT_NE(g_DebugForm, nullptr);
    EXPECT_TRUE(ShimUI_HasSystemWindow(g_DebugForm->Window()));
    g_DebugForm->Command(DEBUG_CMD_SHOW_INSTANCES);
    const CDebugInfoWindow& w = g_DebugForm->Info(DEBUG_SLOT_INSTANCES);
    EXPECT_TRUE(ShimUI_HasSystemWindow(w.m_window));
    EXPECT_EQ(w.Rows(0).size(), 8u);
    Frame();
    Run_EndGame();
    Shim_DestroyGameWindow(game);
}

TEST_F(DebugFormOverDrawing, TheGameDrawsTextAndSpritesWithEveryWindowOpen) {
    Start(kDrawingGame);
    ASSERT_NE(g_DebugForm, nullptr);
    EXPECT_EQ(Frame(), (Lines{"sprite 65280 text 1"})) << "the first frame shows the form";
    for (int command : {DEBUG_CMD_SHOW_GLOBALS, DEBUG_CMD_SHOW_INSTANCES, DEBUG_CMD_SHOW_MESSAGES})
        g_DebugForm->Command(command);
    g_DebugForm->OpenLocalsWindow("obj_painter", -1);
    g_DebugForm->AddWatch("1/3");
    for (int slot : {DEBUG_SLOT_GLOBALS, DEBUG_SLOT_INSTANCES, DEBUG_SLOT_MESSAGES, 3})
        ASSERT_TRUE(g_DebugForm->Info(slot).m_visible) << slot;
    for (int frame = 0; frame < 4; ++frame) EXPECT_EQ(Frame(), (Lines{"sprite 65280 text 1"})) << frame;
    EXPECT_EQ(g_DebugForm->Watches()[0].value, "0.3333333333");
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

// The form and its windows driven as a person does: clicks and moves of the
// mouse queued for the system windows, handled by the game's message pump.
class DebugFormByMouse : public DebugForm {
protected:
    void SetUp() override {
        DebugForm::SetUp();
        // Video comes up as the runner brings it up (and keeps its driver loaded).
        m_game = Shim_CreateGameWindow("game", 64, 64, false);
        if (m_game == nullptr) LARKSPIRE_NO_WINDOW("no video driver");
    }
    void TearDown() override {
        DebugForm::TearDown();
        if (m_game != nullptr) Shim_DestroyGameWindow(m_game);
    }
    static void Move(ShimUIWindow* w, int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = ShimUI_GetSystemId(w);
        e.motion.x = x;
        e.motion.y = y;
        SDL_PushEvent(&e);
    }
    static void Button(ShimUIWindow* w, int x, int y, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = ShimUI_GetSystemId(w);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
    // A click in the middle of a rectangle (x, y, width, height), handled by the next frame.
    void Click(ShimUIWindow* w, const int rect[4], int dy = -1) {
        const int x = rect[0] + rect[2] / 2, y = dy < 0 ? rect[1] + rect[3] / 2 : rect[1] + dy;
        Move(w, x, y);
        Button(w, x, y, true);
        Button(w, x, y, false);
        Frame();
    }
    static uint32_t PixelAt(ShimUIWindow* w, int x, int y) {
        std::vector<uint32_t> pixels;
        int width = 0, height = 0;
        if (!ShimUI_ReadPixels(w, &pixels, &width, &height) || x >= width || y >= height) return 0xDEADBEEF;
        return pixels[size_t(y) * size_t(width) + size_t(x)] | 0xFF000000u;
    }
    void* m_game = nullptr;
};

TEST_F(DebugFormByMouse, TheMenuBarAndTheToolbarRunTheFormsCommands) {
    Start(kGame);
    Frame();
    ShimUIWindow* form = g_DebugForm->Window();
    ASSERT_TRUE(ShimUI_HasSystemWindow(form));
    int rect[4];
    // Tools > Show Messages.
    ASSERT_TRUE(ShimUI_GetMenuRect(form, 2, -1, rect));
    EXPECT_FALSE(ShimUI_GetMenuRect(form, 2, 3, rect)) << "items have no place while their menu is shut";
    ASSERT_TRUE(ShimUI_GetMenuRect(form, 2, -1, rect));
    Click(form, rect);
    ASSERT_EQ(ShimUI_GetOpenMenu(form), 2);
    ASSERT_TRUE(ShimUI_GetMenuRect(form, 2, 3, rect));
    EXPECT_EQ(PixelAt(form, rect[0] + 2, rect[1] + 2), 0xFFF8F8F8u) << "the open menu is drawn";
    Click(form, rect);
    EXPECT_EQ(ShimUI_GetOpenMenu(form), -1);
    EXPECT_TRUE(g_DebugForm->Info(DEBUG_SLOT_MESSAGES).m_visible);
    // A click beside an open menu only closes it.
    ASSERT_TRUE(ShimUI_GetMenuRect(form, 0, -1, rect));
    Click(form, rect);
    ASSERT_EQ(ShimUI_GetOpenMenu(form), 0);
    const int beside[4] = {700, 300, 2, 2};
    Click(form, beside);
    EXPECT_EQ(ShimUI_GetOpenMenu(form), -1);
    EXPECT_FALSE(g_Run_Paused);

    // The toolbar: Pause is the second button; its neighbour Run shows its image.
    ASSERT_TRUE(ShimUI_GetToolRect(form, 1, rect));
    Click(form, rect);
    EXPECT_TRUE(g_Run_Paused);
    ASSERT_TRUE(ShimUI_GetToolRect(form, 0, rect));
    EXPECT_EQ(PixelAt(form, rect[0] + 4 + 8, rect[1] + 3 + 8), 0xFF20A020u) << "the run triangle";
    EXPECT_EQ(PixelAt(form, rect[0] + 4 + 1, rect[1] + 3 + 8), 0xFFE0E0E0u) << "beside it, the form";
    // The mouse over a button shows its tooltip under the toolbar.
    ASSERT_TRUE(ShimUI_GetToolRect(form, 8, rect));
    Move(form, rect[0] + 4, rect[1] + 4);
    Frame();
    EXPECT_STREQ(ShimUI_GetTooltip(form), "Clear Watches");
    EXPECT_EQ(PixelAt(form, rect[0] + 6, rect[1] + rect[3] + 4), 0xFFFFFFE1u) << "the tooltip's face";
    Move(form, 700, 300);
    Frame();
    EXPECT_STREQ(ShimUI_GetTooltip(form), "");
    EXPECT_EQ(PixelAt(form, rect[0] + 6, rect[1] + rect[3] + 4), 0xFFE0E0E0u);
}

TEST_F(DebugFormByMouse, AnInfoWindowsScrollBarMovesItsListsTogether) {
    Start(kGame);
    Frame();
    g_DebugForm->Command(DEBUG_CMD_SHOW_GLOBALS);
    Frame();
    const CDebugInfoWindow& info = g_DebugForm->Info(DEBUG_SLOT_GLOBALS);
    ShimUIWindow* w = info.m_window;
    ASSERT_EQ(info.Rows(0).size(), 25u) << "24 built-ins and the game's one global";
    int bar[4];
    ASSERT_TRUE(ShimUI_GetScrollBarRect(w, bar));
    // 21 rows show of a range of 25 + 2: the first row shown goes up to 7.
    const int row = ShimUI_RowHeight();
    struct Step {
        int dy;  // where in the bar the click falls, from its top (-1: the bottom arrow)
        int first;
    };
    const Step steps[] = {{-1, 1}, {-1, 2}, {5, 1}, {bar[3] - 20, 7}, {-1, 7}, {20, 0}};
    for (const Step& s : steps) {
        const int rect[4] = {bar[0], bar[1], bar[2], bar[3]};
        Click(w, rect, s.dy < 0 ? bar[3] - 5 : s.dy);
        EXPECT_EQ(ShimUI_GetScroll(w, DEBUG_LIST_WATCH_EXPR), s.first) << s.dy;
        EXPECT_EQ(ShimUI_GetScroll(w, DEBUG_LIST_GLOBAL_VALUES), s.first) << s.dy;
        EXPECT_EQ(info.m_scroll, s.first * row) << s.dy;
    }
    // The thumb drags: from the top of the track to its foot.
    Button(w, bar[0] + 8, bar[1] + 16 + 2, true);
    Move(w, bar[0] + 8, bar[1] + bar[3]);
    Button(w, bar[0] + 8, bar[1] + bar[3], false);
    Frame();
    EXPECT_EQ(ShimUI_GetScroll(w, DEBUG_LIST_GLOBAL_VALUES), 7);
    EXPECT_EQ(PixelAt(w, bar[0] + 8, bar[1] + bar[3] - 16 - 4), 0xFFB0B0B0u) << "the thumb at the foot";
    EXPECT_EQ(PixelAt(w, bar[0] + 8, bar[1] + 16 + 4), 0xFFF0F0F0u) << "the track at the top";
}

}  // namespace
