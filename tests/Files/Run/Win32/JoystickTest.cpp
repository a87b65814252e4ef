// The legacy joysticks: a virtual SDL joystick polled in the joystick phase
// raises the events of its held directions and buttons.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "Files/Run/Win32/Run_JoystickM.h"
#include "Shim/WinMM/JoystickShim.h"

namespace {

// Attaches a virtual SDL joystick and checks what the runtime makes of its state, both as numbered
// events and through the WinMM-style queries. The fixture installs a sink that appends each raised
// event to g_events. A test sets axes, buttons or the hat, then calls Run_PollJoysticks and
// compares the whole list, so order counts as well as content. The list lives at namespace scope
// because the sink lambda captures nothing.
std::vector<int> g_events;

class Joystick : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
        // Two axes, ten buttons and one hat; the capability test below expects these same counts
        // back.
        m_index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 10, 1);
        ASSERT_GE(m_index, 0) << SDL_GetError();
        m_joystick = SDL_JoystickOpen(m_index);
        ASSERT_NE(m_joystick, nullptr);
        g_events.clear();
        Run_SetJoystickEventSink([](int n) { g_events.push_back(n); });
        // Asked for only after the device is attached and opened, so that detection has a stick to
        // find.
        Run_RequestJoystickDetect();
    }
    void TearDown() override {
        // The sink goes first, so nothing is recorded during teardown; the shim then shuts down
        // before the SDL device is closed and detached.
        Run_SetJoystickEventSink(nullptr);
        Shim_JoystickShutdown();
        SDL_JoystickClose(m_joystick);
        SDL_JoystickDetachVirtual(m_index);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        Run_RequestJoystickDetect();
    }
    int m_index = -1;
    SDL_Joystick* m_joystick = nullptr;
};

TEST_F(Joystick, HeldDirectionsAndButtonsRaiseTheirEvents) {
    // x 10000 on the 0..65535 scale, y centred; buttons 1 and 3 held.
    SDL_JoystickSetVirtualAxis(m_joystick, 0, 10000 - 32768);
    SDL_JoystickSetVirtualAxis(m_joystick, 1, 0);
    SDL_JoystickSetVirtualButton(m_joystick, 0, 1);
    SDL_JoystickSetVirtualButton(m_joystick, 2, 1);
    Run_PollJoysticks();
    // Low x gives 16, and button n gives 20 + n: SDL indices 0 and 2 are buttons 1 and 3, hence 21
    // and 23. The centred y adds nothing.
    EXPECT_EQ(g_events, (std::vector<int>{16, 21, 23}));
    EXPECT_TRUE(Run_JoystickPresent(0));
    EXPECT_FALSE(Run_JoystickPresent(1));

    g_events.clear();
    SDL_JoystickSetVirtualAxis(m_joystick, 0, 50000 - 32768);
    SDL_JoystickSetVirtualAxis(m_joystick, 1, 19999 - 32768);
    SDL_JoystickSetVirtualButton(m_joystick, 0, 0);
    SDL_JoystickSetVirtualButton(m_joystick, 2, 0);
    SDL_JoystickSetVirtualButton(m_joystick, 8, 1);  // beyond the eight that raise events
    Run_PollJoysticks();
    // High x gives 17 and low y gives 18; 19999 is still far enough from the centre to count as
    // held.
    EXPECT_EQ(g_events, (std::vector<int>{17, 18}));
}

// A game whose window is behind another still hears its joysticks.
TEST_F(Joystick, HeldInputRaisesItsEventsWhileTheWindowHasNoFocus) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("unfocused", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    const bool unfocused = window != nullptr && SDL_GetKeyboardFocus() == nullptr;
    if (unfocused) {
        SDL_JoystickSetVirtualAxis(m_joystick, 0, 10000 - 32768);
        SDL_JoystickSetVirtualAxis(m_joystick, 1, 0);
        SDL_JoystickSetVirtualButton(m_joystick, 1, 1);
        Run_PollJoysticks();
    }
    // Cleaned up before the assertions, since a failing ASSERT returns at once and would leave the
    // window and video subsystem behind.
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    ASSERT_TRUE(unfocused) << "a window without focus is needed: " << SDL_GetError();
    EXPECT_EQ(g_events, (std::vector<int>{16, 22}));
}

TEST_F(Joystick, WinMMQueriesReportTheStick) {
    ShimJoyCaps caps{};
    ASSERT_EQ(Shim_joyGetDevCaps(0, &caps), SHIM_JOYERR_NOERROR);
    EXPECT_EQ(caps.wNumAxes, 2u);
    EXPECT_EQ(caps.wNumButtons, 10u);
    EXPECT_NE(caps.wCaps & SHIM_JOYCAPS_HASPOV, 0u);
    EXPECT_EQ(Shim_joyGetDevCaps(1, &caps), SHIM_JOYERR_UNPLUGGED);
    ShimJoyInfoEx info{};
    info.dwFlags = SHIM_JOY_RETURNPOV;
    ASSERT_EQ(Shim_joyGetPosEx(0, &info), SHIM_JOYERR_NOERROR);
    EXPECT_EQ(info.dwPOV, SHIM_JOY_POVCENTERED);
    SDL_JoystickSetVirtualHat(m_joystick, 0, SDL_HAT_LEFT);
    ASSERT_EQ(Shim_joyGetPosEx(0, &info), SHIM_JOYERR_NOERROR);
    // WinMM gives the hat's angle in hundredths of a degree clockwise from up, so left is 270 x
    // 100.
    EXPECT_EQ(info.dwPOV, 27000u);
}

}  // namespace
