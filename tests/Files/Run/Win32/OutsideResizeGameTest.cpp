// A writer-made game on a real X server whose window another client resizes
// again and again, as the player does through a window manager. The game
// answers each new size in the step that first sees it; what it asked for
// must be what the window has once the resize has settled.
#include <SDL.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "Shim/Win32/Win32Input.h"
#include "Win32/LarkspireM.h"
#include "support/PackageGame.h"
#include "support/NoWindow.h"

bool XResizeFromOutside(void* window, int width, int height);      // XOutsideResize.cpp
bool XServerWindowSize(void* window, int* width, int* height);   // XOutsideResize.cpp

namespace {

// A game of 320 x 240 that a window manager may resize; a round cut short
// leaves no sizing open for the next test.
class OutsideResizedGame : public testsupport::DrawnGame {
protected:
    OutsideResizedGame() { m_width = 320, m_height = 240; }
    void TearDown() override {
        Shim_SetSizeMoveQuietTime(0);
        ProcessMessages();
        DrawnGame::TearDown();
        Shim_SetSizeMoveQuietTime(150);
    }

    // Starts the game and runs it a while. A drag's sizes are taken when
    // they stop coming, here after 40 ms; the game's step sees a new size
    // well before. False where the window is not an X window.
    bool StartOnX(const std::string& game) {
        void* window = Window_GetHandle();
        // The window manager, where there is one, resizes only a resizable window.
        SDL_SetWindowResizable(static_cast<SDL_Window*>(window), SDL_TRUE);
        Start(game.c_str());
        Shim_SetSizeMoveQuietTime(40);
        for (int i = 0; i < 20; ++i) Frame();
        return XResizeFromOutside(window, 320, 240);
    }

    // The game's step runs `onNewSize` when it first sees a size w x h, and
    // `everyStep` in every step.
    static std::string Game(const char* onNewSize, const char* everyStep = "") {
        return std::string("game \"OutsideResize\"\nwindow 320 240\nflags 64\nobject obj_watch\n"
                           "    event create:\n"
                           "        lw = window_get_width(); lh = window_get_height();\n"
                           "    event step:\n"
                           "        w = window_get_width(); h = window_get_height();\n"
                           "        if (w != lw || h != lh) {\n"
                           "            lw = w; lh = h;\n"
                           "            show_debug_message(\"saw \" + string(w) + \"x\" + string(h));\n"
                           "            ") +
               onNewSize + "\n        }\n        " + everyStep +
               "\nroom rm\n    size 320 240\n    speed 60\n    colour 0\n    instance obj_watch 0 0\n";
    }
};

struct Answer {
    const char* name;
    const char* code;  // run in the step that first sees the size w x h
    int rounds;
    bool gameSize;  // the game sets its own size: w by w * 3 div 4
};
void PrintTo(const Answer& answer, std::ostream* os) { *os << answer.name; }

class WindowResizeGame : public OutsideResizedGame, public ::testing::WithParamInterface<Answer> {
protected:
    // Frames, as fast as they come, until the window has settled: the game
    // has seen the size, sizing has ended and no reset waits. False when it
    // has not settled after two minutes: that long only a broken run takes,
    // however slow the machine or the sanitizer.
    bool FramesUntilSettled(const std::string& seen) {
        bool saw = false;
        int quiet = 0;
        const uint64_t end = SDL_GetTicks64() + 120000;
        while (SDL_GetTicks64() < end) {
            for (const std::string& line : Frame()) saw = saw || line == seen;
            quiet = saw && !Window_IsBeingSized() && !g_WindowResetPending ? quiet + 1 : 0;
            if (quiet == 3) return true;
            SDL_Delay(1);
        }
        return false;
    }
};

// Each round the other client gives the window a size it has not had, then
// frames run until it settles. A drag's sizes are taken when they stop
// coming, here after 40 ms; the game's step sees the new size well before.
TEST_P(WindowResizeGame, WhatTheStepThatSeesTheSizeAsksForIsKept) {
    const Answer& answer = GetParam();
    void* window = Window_GetHandle();
    if (!StartOnX(Game(answer.code))) LARKSPIRE_NO_WINDOW("not an X window");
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

// Sizes from outside that reach the X server after a frame has taken in the
// window system's reports and before that frame's reset. A game's frame
// waits for its time between the two, so a player's next size, 20 to 80 ms
// after the one the game's step saw, often lands there; so does the end of a
// fast drag. The reset comes from the game's answer to the first size in its
// step, or from the end of the sizing; it must not undo the sizes that came
// after, and a size the game set stays the game's.
struct Race {
    const char* name;
    const char* onNewSize;  // run in the step that first sees w x h
    const char* everyStep;
    enum Want { kPlayersLast, kGamesAnswerToFirst, kGamesOwn } want;
};
void PrintTo(const Race& race, std::ostream* os) { *os << race.name; }

class OutsideResizeRace : public OutsideResizedGame, public ::testing::WithParamInterface<Race> {
protected:
    // One frame whose reset comes after `between`: the frame has taken in
    // the window system's reports by then.
    void FrameWithBeforeReset(const std::function<void()>& between) {
        ProcessMessages();
        between();
        Run_Frame();
    }

    // Frames until the game prints `line`; false when it does not within
    // 20 s, far past the slowest run.
    bool FramesUntilPrinted(const std::string& line) {
        const uint64_t end = SDL_GetTicks64() + 20000;
        while (SDL_GetTicks64() < end) {
            for (const std::string& printed : Frame())
                if (printed == line) return true;
            SDL_Delay(1);
        }
        return false;
    }

    // Frames until the X server, the window and the back buffer have held
    // w x h for 300 ms with no sizing and no reset waiting: a reset that puts
    // an older size back reaches the server well within that. False when
    // that does not come about within 20 s; `state` tells what there was.
    bool FramesUntilHeld(int w, int h, std::string* state) {
        const uint64_t end = SDL_GetTicks64() + 20000;
        uint64_t heldSince = 0;
        while (SDL_GetTicks64() < end) {
            Frame();
            int sw = 0, sh = 0;
            XServerWindowSize(Window_GetHandle(), &sw, &sh);
            std::ostringstream now;
            now << "server " << sw << "x" << sh << ", window " << GR_Window_Get_Width() << "x"
                << GR_Window_Get_Height() << ", back buffer " << g_DisplayState.backBufferWidth << "x"
                << g_DisplayState.backBufferHeight << (Window_IsBeingSized() ? ", sizing" : "")
                << (g_WindowResetPending ? ", reset waiting" : "");
            *state = now.str();
            const bool held = sw == w && sh == h && GR_Window_Get_Width() == w && GR_Window_Get_Height() == h &&
                              g_DisplayState.backBufferWidth == w && g_DisplayState.backBufferHeight == h &&
                              !Window_IsBeingSized() && !g_WindowResetPending;
            if (!held) heldSince = 0;
            else if (heldSince == 0) heldSince = SDL_GetTicks64();
            else if (SDL_GetTicks64() - heldSince >= 300) return true;
            SDL_Delay(1);
        }
        return false;
    }
};

TEST_P(OutsideResizeRace, SizesThatReachTheServerBeforeTheResetAreNotUndone) {
    const Race& race = GetParam();
    void* window = Window_GetHandle();
    if (!StartOnX(Game(race.onNewSize, race.everyStep))) LARKSPIRE_NO_WINDOW("not an X window");
    std::string state;
    const int ownW = 400, ownH = 300;  // what the game that sets its size every step sets
    if (race.want == Race::kGamesOwn) {
        ASSERT_TRUE(FramesUntilHeld(ownW, ownH, &state)) << state;
    }
    const struct Shape {
        const char* what;
        int sizes;
        int spanMs;  // from the first size to the last
    } shapes[] = {
        {"a pair 20 ms apart", 2, 20},
        {"a pair 50 ms apart", 2, 50},
        {"a pair 80 ms apart", 2, 80},
        {"a burst of 50 in 130 ms", 50, 130},
    };
    for (int s = 0; s < int(std::size(shapes)); ++s) {
        const Shape& shape = shapes[s];
        SCOPED_TRACE(shape.what);
        // Sizes none of which the window has had, nor the game answers with.
        auto sizeAt = [&](int i) { return std::pair{281 + 60 * s + i, 203 + 40 * s + i}; };
        const auto [firstW, firstH] = sizeAt(0);
        const auto [lastW, lastH] = sizeAt(shape.sizes - 1);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(XResizeFromOutside(window, firstW, firstH));
        ASSERT_TRUE(FramesUntilPrinted("saw " + std::to_string(firstW) + "x" + std::to_string(firstH)))
            << "the game's step sees the first size";
        // The rest come, at their times or later, in the first frame that has
        // a reset waiting once it has taken in its reports.
        bool sent = false;
        const uint64_t end = SDL_GetTicks64() + 20000;
        while (!sent && SDL_GetTicks64() < end) {
            FrameWithBeforeReset([&] {
                if (!g_WindowResetPending) return;
                for (int i = 1; i < shape.sizes; ++i) {
                    std::this_thread::sleep_until(start + std::chrono::microseconds(1000LL * shape.spanMs * i /
                                                                                    (shape.sizes - 1)));
                    const auto [w, h] = sizeAt(i);
                    ASSERT_TRUE(XResizeFromOutside(window, w, h));
                }
                sent = true;
            });
            SDL_Delay(1);
        }
        ASSERT_TRUE(sent) << "a reset followed the first size";
        int wantW = lastW, wantH = lastH;
        if (race.want == Race::kGamesAnswerToFirst) wantW = firstW, wantH = firstW * 3 / 4;
        if (race.want == Race::kGamesOwn) wantW = ownW, wantH = ownH;
        EXPECT_TRUE(FramesUntilHeld(wantW, wantH, &state))
            << state << "; wanted " << wantW << "x" << wantH << ", the first size was " << firstW << "x" << firstH;
    }
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OutsideResizeRace,
    ::testing::Values(Race{"NoAnswer", "", "", Race::kPlayersLast},
                      Race{"DisplayReset", "display_reset(0, false);", "", Race::kPlayersLast},
                      Race{"SetSizeOnce", "window_set_size(w, w * 3 div 4);", "", Race::kGamesAnswerToFirst},
                      Race{"SetSizeEveryStep", "", "window_set_size(400, 300);", Race::kGamesOwn}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
