// The game window made headless: its size against the screen, caption,
// cursor constants, the size and full-screen requests it hands to the device
// layer, and which resizes the window system reports count as the player's.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "Shim/D3D9/D3D9Shim.h"
#include "Shim/Win32/Win32Input.h"
#include "Shim/Win32/Win32Shim.h"
#include "Win32/LarkspireM.h"
#include "support/SdlEvents.h"
#include "support/NoWindow.h"

bool XResizeFromOutside(void* window, int width, int height);  // XOutsideResize.cpp

namespace {

class Window : public ::testing::Test {
protected:
    void TearDown() override {
        Window_Destroy();
        Window_ResetState();
        Shim_FlushMessages();
        Shim_SetSizeMoveQuietTime(150);
        g_DisplayState = DisplayState{};
        g_WindowResetPending = false;
    }
    // Takes in what the window system reports for a while (it may report
    // late); sizing ends as soon as nothing is waiting.
    static void TakeReports() {
        Shim_SetSizeMoveQuietTime(0);
        for (int i = 0; i < 30; ++i) {
            ProcessMessages();
            SDL_Delay(10);
        }
        ProcessMessages();
    }
    // Takes in reports until the window has a size and its sizing is over,
    // then what comes late; false when that does not come within 20 s, far
    // past a window manager's slowest answer.
    static bool TakeReportsUntilSized(int width, int height) {
        Shim_SetSizeMoveQuietTime(0);
        const uint64_t end = SDL_GetTicks64() + 20000;
        for (;;) {
            ProcessMessages();
            int w = 0, h = 0;
            Shim_GetWindowClientSize(Window_GetHandle(), &w, &h);
            if (w == width && h == height && !Window_IsBeingSized()) break;
            if (SDL_GetTicks64() > end) return false;
            SDL_Delay(5);
        }
        TakeReports();
        return true;
    }
    static uint32_t GameWindowId() { return SDL_GetWindowID(static_cast<SDL_Window*>(Window_GetHandle())); }
    // What a reset would take from the window procedure.
    static void ExpectNoUserResize() {
        EXPECT_FALSE(g_WindowResetPending);
        EXPECT_FALSE(g_DisplayState.keepPosition);
        EXPECT_EQ(g_DisplayState.requestedWidth, -1);
        EXPECT_FALSE(Window_IsBeingSized());
    }
};

TEST_F(Window, AHeaderSizeLargerThanTheScreenIsLimitedToIt) {
    int sw = 0, sh = 0;
    Shim_GetScreenSize(&sw, &sh);
    Window_Create(sw + 500, 100);
    ASSERT_NE(Window_GetHandle(), nullptr);
    EXPECT_EQ(GR_Window_Get_Width(), sw);
    EXPECT_EQ(GR_Window_Get_Height(), 100);
    // No package: no display name, so the caption is empty, and no cursor.
    EXPECT_STREQ(GR_Window_Get_Caption(), "");
    EXPECT_EQ(GR_Window_Get_Cursor(), -1);
}

TEST_F(Window, CaptionIsKeptAndGivenToMessageBoxes) {
    Window_Create(320, 240);
    GR_Window_Set_Caption("Caf\xC3\xA9", false);
    EXPECT_STREQ(GR_Window_Get_Caption(), "Caf\xC3\xA9");
    EXPECT_STREQ(Shim_GetWindowCaption(), "Caf\xC3\xA9");
    GR_Window_Set_Caption(nullptr, true);
    EXPECT_STREQ(GR_Window_Get_Caption(), "");
}

TEST_F(Window, CursorConstantsAreRememberedWhateverTheyAre) {
    Window_Create(320, 240);
    for (int constant : {0, -1, -13, -22, -23, 5}) {
        GR_Window_Set_Cursor(constant);
        EXPECT_EQ(GR_Window_Get_Cursor(), constant);
    }
}

TEST_F(Window, SizeRequestsMarkAResetOnlyForANewWindowedSize) {
    Window_Create(320, 240);
    GR_Window_Set_Size(320, 240);
    EXPECT_FALSE(g_WindowResetPending);
    GR_Window_Set_Size(400, 300);
    EXPECT_TRUE(g_WindowResetPending);
    EXPECT_EQ(g_DisplayState.requestedWidth, 400);
    EXPECT_EQ(g_DisplayState.requestedHeight, 300);

    g_WindowResetPending = false;
    g_DisplayState.requestedWidth = g_DisplayState.requestedHeight = -1;
    g_DisplayState.fullScreen = true;
    GR_Window_Set_Size(800, 600);
    EXPECT_FALSE(g_WindowResetPending);
    EXPECT_EQ(g_DisplayState.requestedWidth, -1);
}

TEST_F(Window, GoingFullScreenRemembersTheWindowedSize) {
    g_DisplayState.backBufferWidth = 640;
    g_DisplayState.backBufferHeight = 480;
    GR_Window_Set_Fullscreen(true);
    EXPECT_TRUE(GR_Window_Get_Fullscreen());
    EXPECT_TRUE(g_WindowResetPending);
    EXPECT_EQ(g_DisplayState.restoreWidth, 640);
    EXPECT_EQ(g_DisplayState.restoreHeight, 480);
    g_DisplayState.backBufferWidth = 1920;
    GR_Window_Set_Fullscreen(false);
    EXPECT_FALSE(GR_Window_Get_Fullscreen());
    EXPECT_EQ(g_DisplayState.restoreWidth, 640);
}

TEST_F(Window, TheRuntimesOwnFullScreenSwitchesAreNotThePlayersResize) {
    Window_Create(320, 240);
    void* window = Window_GetHandle();
    ASSERT_NE(window, nullptr);
    Shim_ShowGameWindow(window);
    TakeReports();
    ASSERT_FALSE(g_WindowResetPending);
    // In and out again, as a reset does it: the windowed size is set after.
    Shim_SetWindowFullscreen(window, true);
    TakeReports();
    int w = 0, h = 0;
    Shim_GetWindowClientSize(window, &w, &h);
    int sw = 0, sh = 0;
    Shim_GetScreenSize(&sw, &sh);
    EXPECT_EQ(w, sw);  // the switch took
    ExpectNoUserResize();
    Shim_SetWindowFullscreen(window, false);
    Shim_SetWindowClientSize(window, 320, 240);
    TakeReports();
    ExpectNoUserResize();
}

TEST_F(Window, APlayersResizeAfterTheRuntimesOwnIsKept) {
    Window_Create(320, 240);
    void* window = Window_GetHandle();
    ASSERT_NE(window, nullptr);
    Shim_SetWindowClientSize(window, 400, 300);
    // The window system's report of that change, late: not a drag.
    testsupport::PushWindowEvent(SDL_WINDOWEVENT_RESIZED, 400, 300, GameWindowId());
    TakeReports();
    ExpectNoUserResize();
    // The player drags the window larger; its reports pass through the
    // runtime's size on the way.
    SDL_SetWindowSize(static_cast<SDL_Window*>(window), 500, 350);
    for (auto [w, h] : {std::pair{420, 310}, std::pair{400, 300}, std::pair{500, 350}})
        testsupport::PushWindowEvent(SDL_WINDOWEVENT_RESIZED, w, h, GameWindowId());
    TakeReports();
    EXPECT_TRUE(g_WindowResetPending);
    EXPECT_TRUE(g_DisplayState.keepPosition);
    EXPECT_EQ(g_DisplayState.requestedWidth, 500);
    EXPECT_EQ(g_DisplayState.requestedHeight, 350);
}

// Several switches and sizes in a row: the window system may report the
// runtime's latest size back, late, twice and as a restore; that is not the
// player's. Every earlier size of the runtime's is one the player may choose
// again, and a restore to it is the player's.
TEST_F(Window, OnlyTheRuntimesLatestSizeIsItsOwn) {
    Window_Create(320, 240);
    void* window = Window_GetHandle();
    ASSERT_NE(window, nullptr);
    Shim_ShowGameWindow(window);
    TakeReports();
    int sw = 0, sh = 0;
    Shim_GetScreenSize(&sw, &sh);
    for (int round = 0; round < 3; ++round) {
        Shim_SetWindowFullscreen(window, true);
        Shim_SetWindowFullscreen(window, false);
        Shim_SetWindowClientSize(window, 280 + 20 * round, 220);
    }
    Shim_SetWindowClientSize(window, 200, 150);
    TakeReports();
    ExpectNoUserResize();
    for (int twice = 0; twice < 2; ++twice) {
        testsupport::PushWindowEvent(SDL_WINDOWEVENT_RESTORED, 0, 0, GameWindowId());
        testsupport::PushWindowEvent(SDL_WINDOWEVENT_RESIZED, 200, 150, GameWindowId());
    }
    TakeReports();
    ExpectNoUserResize();
    for (auto [w, h] : {std::pair{sw, sh}, std::pair{280, 220}, std::pair{320, 220}, std::pair{320, 240}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        testsupport::PushWindowEvent(SDL_WINDOWEVENT_RESTORED, 0, 0, GameWindowId());
        testsupport::PushWindowEvent(SDL_WINDOWEVENT_RESIZED, w, h, GameWindowId());
        TakeReports();
        EXPECT_TRUE(g_WindowResetPending);
        EXPECT_TRUE(g_DisplayState.keepPosition);
        EXPECT_EQ(g_DisplayState.requestedWidth, w);
        EXPECT_EQ(g_DisplayState.requestedHeight, h);
        g_WindowResetPending = g_DisplayState.keepPosition = false;
        g_DisplayState.requestedWidth = g_DisplayState.requestedHeight = -1;
    }
}

// On a real X server: the game starts at its header's 320 x 240, goes full
// screen and back, sets a size, then three sizes at once, and sets 200 x 150
// (as a reset after window_set_rectangle does). None of that is the player's.
// Then the player resizes the window from outside, to a size the runtime
// gave it earlier or to one it never had: the next reset keeps that size.
// A window manager, where there is one, answers each change in its own time
// and lets the player resize only a resizable window.
TEST_F(Window, APlayersResizeToAnySizeIsThePlayers) {
    int sw = 0, sh = 0;
    Shim_GetScreenSize(&sw, &sh);
    const struct Row {
        const char* what;
        int width, height;
    } rows[] = {
        {"the header's", 320, 240},
        {"an earlier window_set_size", 280, 220},
        {"one of three set at once", 330, 250},
        {"the full screen's", sw, sh},
        {"never asked for", 333, 222},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Window_Create(320, 240);
        void* window = Window_GetHandle();
        ASSERT_NE(window, nullptr);
        SDL_SetWindowResizable(static_cast<SDL_Window*>(window), SDL_TRUE);
        Shim_ShowGameWindow(window);
        ASSERT_TRUE(TakeReportsUntilSized(320, 240));
        Shim_SetWindowFullscreen(window, true);
        ASSERT_TRUE(TakeReportsUntilSized(sw, sh));
        Shim_SetWindowFullscreen(window, false);
        Shim_SetWindowClientSize(window, 280, 220);
        ASSERT_TRUE(TakeReportsUntilSized(280, 220));
        for (int w : {320, 330, 340}) Shim_SetWindowClientSize(window, w, w - 80);
        Shim_SetWindowClientSize(window, 200, 150);
        ASSERT_TRUE(TakeReportsUntilSized(200, 150));
        ExpectNoUserResize();
        if (!XResizeFromOutside(window, r.width, r.height)) LARKSPIRE_NO_WINDOW("not an X window");
        ASSERT_TRUE(TakeReportsUntilSized(r.width, r.height)) << "the resize took";
        EXPECT_TRUE(g_WindowResetPending);
        EXPECT_TRUE(g_DisplayState.keepPosition);
        EXPECT_EQ(g_DisplayState.requestedWidth, r.width);
        EXPECT_EQ(g_DisplayState.requestedHeight, r.height);
        TearDown();
    }
}

// The game's steps run while the player sizes the window. A game that sees
// the player's size answers it in that step: with display_reset, which must
// keep the player's size, or with a size of its own, which must win. The
// sizing ends before the next frame's reset or after it.
TEST_F(Window, AStepsAnswerToThePlayersSizeWhileSizingIsKept) {
    const struct Row {
        const char* what;
        bool ownSize;        // window_set_size(w, w * 3 div 4); else display_reset
        bool endsBeforeReset;
        int wantW, wantH;
    } rows[] = {
        {"display_reset, reset while sizing", false, false, 500, 350},
        {"display_reset, sizing ends first", false, true, 500, 350},
        {"own size, reset while sizing", true, false, 500, 375},
        {"own size, sizing ends first", true, true, 500, 375},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Window_Create(320, 240);
        void* window = Window_GetHandle();
        ASSERT_NE(window, nullptr);
        Shim_SetSizeMoveQuietTime(60000);
        SDL_SetWindowSize(static_cast<SDL_Window*>(window), 500, 350);  // the player's drag
        testsupport::PushWindowEvent(SDL_WINDOWEVENT_RESIZED, 500, 350, GameWindowId());
        ProcessMessages();
        ASSERT_TRUE(Window_IsBeingSized());
        // The step that first sees the size.
        ASSERT_EQ(GR_Window_Get_Width(), 500);
        if (r.ownSize) GR_Window_Set_Size(GR_Window_Get_Width(), GR_Window_Get_Width() * 3 / 4);
        else g_WindowResetPending = true;  // as display_reset marks it
        if (r.endsBeforeReset) {
            Shim_SetSizeMoveQuietTime(0);
            ProcessMessages();
            EXPECT_FALSE(Window_IsBeingSized());
        }
        // The next frame's reset takes this.
        EXPECT_TRUE(Window_TakeResetRequest());
        EXPECT_EQ(g_DisplayState.requestedWidth, r.wantW);
        EXPECT_EQ(g_DisplayState.requestedHeight, r.wantH);
        EXPECT_TRUE(g_DisplayState.keepPosition || r.ownSize) << "the player's window stays where it is";
        TakeReports();  // the sizing ends before the next row
        TearDown();
    }
}

// A maximise or restore is taken at once, not at the end of a drag; the
// window's first one is its own and only clears the start mark.
TEST_F(Window, AMaximiseOrRestoreToTheRuntimesOwnSizeMarksNothing) {
    Window_Create(320, 240);
    ASSERT_NE(Window_GetHandle(), nullptr);
    testsupport::PushWindowEvent(SDL_WINDOWEVENT_RESTORED, 0, 0, GameWindowId());
    testsupport::PushWindowEvent(SDL_WINDOWEVENT_RESIZED, 320, 240, GameWindowId());
    testsupport::PushWindowEvent(SDL_WINDOWEVENT_RESTORED, 0, 0, GameWindowId());
    testsupport::PushWindowEvent(SDL_WINDOWEVENT_RESIZED, 320, 240, GameWindowId());
    TakeReports();
    ExpectNoUserResize();
    testsupport::PushWindowEvent(SDL_WINDOWEVENT_MAXIMIZED, 0, 0, GameWindowId());
    testsupport::PushWindowEvent(SDL_WINDOWEVENT_RESIZED, 900, 700, GameWindowId());
    TakeReports();
    EXPECT_TRUE(g_WindowResetPending);
    EXPECT_EQ(g_DisplayState.requestedWidth, 900);
    EXPECT_EQ(g_DisplayState.requestedHeight, 700);
}

}  // namespace
