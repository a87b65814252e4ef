// A writer-made game on a real X server whose window another client resizes
// again and again, as the player does through a window manager. The game
// answers each new size in the step that first sees it; what it asked for
// must be what the window has once the resize has settled.
#include <SDL.h>

#include <ostream>
#include <string>

#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "Shim/Win32/Win32Input.h"
#include "Win32/LarkspireM.h"
#include "support/PackageGame.h"

bool XResizeFromOutside(void* window, int width, int height);  // XOutsideResize.cpp

namespace {

struct Answer {
    const char* name;
    const char* code;  // run in the step that first sees the size w x h
    int rounds;
    bool gameSize;  // the game sets its own size: w by w * 3 div 4
};
void PrintTo(const Answer& answer, std::ostream* os) { *os << answer.name; }

class WindowResizeGame : public testsupport::DrawnGame, public ::testing::WithParamInterface<Answer> {
protected:
    WindowResizeGame() { m_width = 320, m_height = 240; }
    void TearDown() override {
        // A round cut short leaves no sizing open for the next test.
        Shim_SetSizeMoveQuietTime(0);
        ProcessMessages();
        DrawnGame::TearDown();
        Shim_SetSizeMoveQuietTime(150);
    }

    // Frames, as fast as they come, until the window has settled: the game
    // has seen the size, sizing has ended and no reset waits. False when it
    // does not settle within five seconds.
    bool FramesUntilSettled(const std::string& seen) {
        bool saw = false;
        int quiet = 0;
        const uint64_t end = SDL_GetTicks64() + 5000;
        while (SDL_GetTicks64() < end) {
            for (const std::string& line : Frame()) saw = saw || line == seen;
            quiet = saw && !Window_IsBeingSized() && !g_WindowResetPending ? quiet + 1 : 0;
            if (quiet == 3) return true;
            SDL_Delay(1);
        }
        return false;
    }
};

std::string Game(const char* answer) {
    return std::string("game \"OutsideResize\"\nwindow 320 240\nflags 64\nobject obj_watch\n"
                       "    event create:\n"
                       "        lw = window_get_width(); lh = window_get_height();\n"
                       "    event step:\n"
                       "        w = window_get_width(); h = window_get_height();\n"
                       "        if (w != lw || h != lh) {\n"
                       "            lw = w; lh = h;\n"
                       "            show_debug_message(\"saw \" + string(w) + \"x\" + string(h));\n"
                       "            ") +
           answer +
           "\n        }\n"
           "room rm\n    size 320 240\n    speed 60\n    colour 0\n    instance obj_watch 0 0\n";
}

// Each round the other client gives the window a size it has not had, then
// frames run until it settles. A drag's sizes are taken when they stop
// coming, here after 40 ms; the game's step sees the new size well before.
TEST_P(WindowResizeGame, WhatTheStepThatSeesTheSizeAsksForIsKept) {
    const Answer& answer = GetParam();
    void* window = Window_GetHandle();
    // The window manager, where there is one, resizes only a resizable window.
    SDL_SetWindowResizable(static_cast<SDL_Window*>(window), SDL_TRUE);
    Start(Game(answer.code).c_str());
    Shim_SetSizeMoveQuietTime(40);
    for (int i = 0; i < 20; ++i) Frame();
    if (!XResizeFromOutside(window, 320, 240)) GTEST_SKIP() << "not an X window";
    int kept = 0, lastW = 320, lastH = 240;
    for (int round = 0; round < answer.rounds; ++round) {
        // Sizes that change every round, none the game's own answer.
        int w = 300 + (round * 37) % 160, h = 200 + (round * 53) % 130;
        if (w == lastW && h == lastH) ++w;
        if (h == w * 3 / 4) ++h;
        SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(w) + "x" + std::to_string(h));
        ASSERT_TRUE(XResizeFromOutside(window, w, h));
        ASSERT_TRUE(FramesUntilSettled("saw " + std::to_string(w) + "x" + std::to_string(h)))
            << "the game saw the size and the window settled";
        const int wantW = w, wantH = answer.gameSize ? w * 3 / 4 : h;
        const int gotW = GR_Window_Get_Width(), gotH = GR_Window_Get_Height();
        if (gotW == wantW && gotH == wantH && g_DisplayState.backBufferWidth == wantW &&
            g_DisplayState.backBufferHeight == wantH)
            ++kept;
        else if (round - kept < 5)  // the first few tell the story
            ADD_FAILURE() << "window " << gotW << "x" << gotH << ", back buffer " << g_DisplayState.backBufferWidth
                          << "x" << g_DisplayState.backBufferHeight << ", wanted " << wantW << "x" << wantH;
        lastW = gotW, lastH = gotH;
    }
    EXPECT_EQ(kept, answer.rounds) << "rounds that kept what the game asked for";
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

INSTANTIATE_TEST_SUITE_P(Answers, WindowResizeGame,
                         ::testing::Values(Answer{"DisplayReset", "display_reset(0, false);", 300, false},
                                           Answer{"SetSize", "window_set_size(w, w * 3 div 4);", 60, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
