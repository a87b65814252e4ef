// Keyboard, mouse and joystick built-ins as game code calls them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "Files/Function/Function_Services.h"
#include "Files/Function/Win32/Function_InteractionM.h"
#include "Files/IO/IO_Main.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "Shim/WinMM/JoystickShim.h"
#include "Shim/Win32/Win32Input.h"
#include "support/ScriptHarness.h"

using testsupport::ScriptHarness;

namespace {

// Fixture for the input built-ins. Events go in through the IO_On functions or as shim messages
// that Window_HandleMessage handles, IO_StartStep makes them visible to the step's key and button
// tests, and Eval then asks the script functions. The IO state and the message handler are global,
// so SetUp empties and rebuilds them before each test and TearDown removes them again.
class Interaction : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        Shim_FlushMessages();
        Shim_ResetKeyState();
        IO_Init();
        IO_StartStep();
        Shim_SetMessageHandler(Window_HandleMessage);
        g_Run_Running = true;
    }
    void TearDown() override {
        Interaction_SetWaitSleep(nullptr);
        Shim_SetMessageHandler(nullptr);
        IO_Shutdown();
        Shim_FlushMessages();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    // Runs the expression twice, first on the bytecode engine and then on the tree engine, so it
    // must not change state that its own second run reads.
    double Eval(const std::string& expression) {
        double a = h.Eval(expression, true).real();
        double b = h.Eval(expression, false).real();
        EXPECT_EQ(a, b) << expression << ": the two engines differ";
        return a;
    }
    ScriptHarness h{{InitInteractionFunctions}};
};

// Each row holds the answer before a press and the answer while key 65 is held. Codes outside the
// key range, such as 256 and -5, answer 0 in both states, and 65.4 is taken as 65.
TEST_F(Interaction, KeyTestsKnowNoKeyAnyKeyAndTheRange) {
    struct Case {
        const char* expression;
        double idle, held;
    } cases[] = {
        {"keyboard_check(vk_nokey)", 1, 0},        {"keyboard_check(vk_anykey)", 0, 1},
        {"keyboard_check(65)", 0, 1},              {"keyboard_check(65.4)", 0, 1},
        {"keyboard_check(256)", 0, 0},             {"keyboard_check(-5)", 0, 0},
        {"keyboard_check_pressed(vk_anykey)", 0, 1}, {"keyboard_check_pressed(vk_nokey)", 1, 0},
        {"keyboard_check_released(vk_anykey)", 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.idle) << c.expression;
    IO_OnKeyDown(65, false);
    // A press or release shows in these tests once the next step has started, so each event is
    // followed by this call.
    IO_StartStep();
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.held) << c.expression;
    IO_OnKeyUp(65);
    IO_StartStep();
    EXPECT_EQ(Eval("keyboard_check_released(65)"), 1);
    EXPECT_EQ(Eval("keyboard_check(vk_nokey)"), 1);
}

TEST_F(Interaction, KeyMapRoutesOneKeyToAnother) {
    // Code 37 is vk_left, so a press of it counts as 65 and no longer as itself. The entry for 300
    // is out of range and is ignored: reading it back gives 300, not 1.
    ASSERT_TRUE(h.Run("keyboard_set_map(vk_left, 65); keyboard_set_map(300, 1);", true));
    EXPECT_EQ(Eval("keyboard_get_map(vk_left)"), 65);
    EXPECT_EQ(Eval("keyboard_get_map(300)"), 300);
    IO_OnKeyDown(37, false);
    IO_StartStep();
    EXPECT_EQ(Eval("keyboard_check(65)"), 1);
    EXPECT_EQ(Eval("keyboard_check(vk_left)"), 0);
    ASSERT_TRUE(h.Run("keyboard_unset_map();", true));
    EXPECT_EQ(Eval("keyboard_get_map(vk_left)"), 37);
}

// The key state and the typed text are fed separately. keyboard_clear(83) wipes the held and
// pressed state of S but leaves the text "s", which io_clear then empties.
TEST_F(Interaction, ClearingAKeyOrAllInputLastsForTheStep) {
    IO_OnKeyDown('S', false);
    IO_OnChar('s');
    IO_StartStep();
    ASSERT_EQ(Eval("keyboard_check_pressed(83)"), 1);
    ASSERT_TRUE(h.Run("keyboard_clear(83);", true));
    EXPECT_EQ(Eval("keyboard_check_pressed(83)"), 0);
    EXPECT_EQ(Eval("keyboard_check(83)"), 0);
    EXPECT_STREQ(IO_GetKeyboardString(), "s");
    ASSERT_TRUE(h.Run("io_clear();", true));
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(Interaction, MouseTestsAndClears) {
    EXPECT_EQ(Eval("mouse_check_button(mb_none)"), 1);
    EXPECT_EQ(Eval("mouse_check_button(mb_any)"), 0);
    // Buttons 1, 2 and 3 are left, right and middle. Number 4 names no button and answers 0 even
    // while all three are down.
    for (int b = 1; b <= 3; ++b) IO_OnMouseDown(b);
    IO_OnWheelUp();
    IO_StartStep();
    EXPECT_EQ(Eval("mouse_check_button(mb_none)"), 0);
    EXPECT_EQ(Eval("mouse_check_button(mb_any)"), 1);
    EXPECT_EQ(Eval("mouse_check_button(mb_middle)"), 1);
    EXPECT_EQ(Eval("mouse_check_button(4)"), 0);
    EXPECT_EQ(Eval("mouse_check_button_pressed(mb_right)"), 1);
    EXPECT_EQ(Eval("mouse_wheel_up()"), 1);
    EXPECT_EQ(Eval("mouse_wheel_down()"), 0);
    ASSERT_TRUE(h.Run("mouse_clear(-0.4);", true));  // rounds to 0: nothing
    EXPECT_EQ(Eval("mouse_check_button(mb_any)"), 1);
    ASSERT_TRUE(h.Run("mouse_clear(mb_left);", true));
    EXPECT_EQ(Eval("mouse_check_button(mb_left)"), 0);
    EXPECT_EQ(Eval("mouse_check_button(mb_right)"), 1);
    ASSERT_TRUE(h.Run("mouse_clear(-1.7);", true));  // its integer part is -1: all three
    EXPECT_EQ(Eval("mouse_check_button(mb_none)"), 1);
    ASSERT_TRUE(h.Run("device_mouse_dbclick_enable();", true));
}

TEST_F(Interaction, SimulatedKeysArriveWithTheNextMessages) {
    // The press is posted as a message. io_handle delivers it, which is enough for
    // keyboard_check_direct, while keyboard_check_pressed also needs a new step.
    ASSERT_TRUE(h.Run("keyboard_key_press(vk_space);", true));
    EXPECT_EQ(Eval("keyboard_check_direct(vk_space)"), 0);  // not handled yet
    ASSERT_TRUE(h.Run("io_handle();", true));
    EXPECT_EQ(Eval("keyboard_check_direct(vk_space)"), 1);
    IO_StartStep();
    EXPECT_EQ(Eval("keyboard_check_pressed(vk_space)"), 1);
    ASSERT_TRUE(h.Run("keyboard_key_release(vk_space); io_handle();", true));
    IO_StartStep();
    EXPECT_EQ(Eval("keyboard_check_released(vk_space)"), 1);
}

// The sleep hooks are lambdas without captures, so they count in this global. It is set to 0
// before each wait.
int g_sleeps = 0;

// B is already down when the wait begins and must not end it. The wait sleeps 50 ms at a time, and
// N, sent during the third sleep, ends it before a fourth.
TEST_F(Interaction, WaitsReturnOnTheNextPressNotAnEarlierOne) {
    IO_OnKeyDown('B', false);  // pressed earlier in the game
    IO_StartStep();
    g_sleeps = 0;
    Interaction_SetWaitSleep([](int ms) {
        EXPECT_EQ(ms, 50);
        if (++g_sleeps == 3) Shim_KeybdEvent('N', 0);
    });
    ASSERT_TRUE(h.Run("keyboard_wait();", true));
    EXPECT_EQ(g_sleeps, 3);
    EXPECT_EQ(g_IOMessage.lastKey, 'N');

    IO_OnMouseDown(1);
    IO_StartStep();
    g_sleeps = 0;
    Interaction_SetWaitSleep([](int) {
        if (++g_sleeps == 2) {
            // The click is pushed as an SDL event so that it takes the message path the wait
            // polls. SDL numbers the middle button 2, and it arrives as button 3.
            SDL_Event e{};
            e.type = SDL_MOUSEBUTTONDOWN;
            e.button.button = SDL_BUTTON_MIDDLE;
            SDL_PushEvent(&e);
        }
    });
    ASSERT_TRUE(h.Run("mouse_wait();", true));
    EXPECT_EQ(g_sleeps, 2);
    EXPECT_EQ(g_IOMessage.lastButton, 3);
}

TEST_F(Interaction, AWaitEndsWhenTheGameIsClosed) {
    g_sleeps = 0;
    Interaction_SetWaitSleep([](int) {
        // No key ever comes here. The quit message alone must end the wait and clear
        // g_Run_Running, which SetUp had set.
        if (++g_sleeps == 2) Shim_PostQuitMessage();
    });
    ASSERT_TRUE(h.Run("keyboard_wait();", true));
    EXPECT_EQ(g_sleeps, 2);
    EXPECT_FALSE(g_Run_Running);
}

// Adds one virtual SDL stick with 3 axes, 4 buttons and a hat. TearDown lets the shim drop its
// joystick state first, then closes and detaches the stick, and leaves the base fixture for last.
class InteractionJoystick : public Interaction {
protected:
    void SetUp() override {
        Interaction::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 3;
        desc.nbuttons = 4;
        desc.nhats = 1;
        desc.name = "Test Stick";
        m_index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(m_index, 0) << SDL_GetError();
        m_joystick = SDL_JoystickOpen(m_index);
    }
    void TearDown() override {
        Shim_JoystickShutdown();
        SDL_JoystickClose(m_joystick);
        SDL_JoystickDetachVirtual(m_index);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        Interaction::TearDown();
    }
    int m_index = -1;
    SDL_Joystick* m_joystick = nullptr;
};

// The id is compared with 2 before any rounding: 0, 7, 2.1 and 2.9 all reach the first stick. The
// second is absent, so it has no axes, an empty name and a hat value of -1.
TEST_F(InteractionJoystick, OnlyExactlyTwoNamesTheSecondJoystick) {
    struct Case {
        const char* expression;
        double value;
    } cases[] = {
        {"joystick_exists(1)", 1}, {"joystick_exists(0)", 1},      {"joystick_exists(7)", 1},
        {"joystick_exists(2)", 0}, {"joystick_exists(2.1)", 1},    {"joystick_direction(2.9)", 101},
        {"joystick_axes(1)", 3},   {"joystick_buttons(1)", 4},     {"joystick_has_pov(1)", 1},
        {"joystick_pov(1)", -1},   {"joystick_pov(2)", -1},        {"joystick_axes(2)", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
    EXPECT_EQ(h.Eval("joystick_name(1)", true).text(), "Test Stick");
    EXPECT_EQ(h.Eval("joystick_name(2)", true).text(), "");
}

TEST_F(InteractionJoystick, PositionsDirectionsButtonsAndHat) {
    // SDL's axis range starts at -32768 and is shifted up by 32768, then divided by 32767 and
    // lowered by 1. The right end thus gives slightly more than 1, and -1 gives exactly 0.
    SDL_JoystickSetVirtualAxis(m_joystick, 0, 32767);             // right end: 65535
    SDL_JoystickSetVirtualAxis(m_joystick, 1, 10000 - 32768);     // up
    SDL_JoystickSetVirtualAxis(m_joystick, 2, -1);                // middle: 32767
    SDL_JoystickSetVirtualButton(m_joystick, 2, 1);
    SDL_JoystickSetVirtualHat(m_joystick, 0, SDL_HAT_RIGHT);
    EXPECT_NEAR(Eval("joystick_xpos(1)"), 65535.0 / 32767.0 - 1.0, 1e-9);
    EXPECT_EQ(Eval("joystick_zpos(1)"), 0);
    EXPECT_EQ(Eval("joystick_direction(1)"), 105);  // up-right
    // Script buttons count from 1, so button 3 is SDL's button 2. Number 33 is beyond the range
    // and answers 0.
    EXPECT_EQ(Eval("joystick_check_button(1, 3)"), 1);
    EXPECT_EQ(Eval("joystick_check_button(1, 1)"), 0);
    EXPECT_EQ(Eval("joystick_check_button(1, 33)"), 0);
    EXPECT_EQ(Eval("joystick_pov(1)"), 90);
    // An SDL value of 0 becomes 32768, a hair off the middle, and must still count as centred,
    // direction 101.
    SDL_JoystickSetVirtualAxis(m_joystick, 0, 0);
    SDL_JoystickSetVirtualAxis(m_joystick, 1, 0);
    EXPECT_EQ(Eval("joystick_direction(1)"), 101);
}

}  // namespace
