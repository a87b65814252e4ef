// System events pushed into the SDL queue, pumped through the game window's
// procedure and latched by the step's input phase.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/IO/IO_Main.h"
#include "Files/Option/Option_Main.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "Shim/Win32/Win32Input.h"
#include "Win32/LarkspireM.h"
#include "support/SdlEvents.h"

namespace {

using testsupport::PushKey;
using testsupport::PushText;

// Feeds made-up SDL events to the game's input code and checks what a game step would then read.
// The Push helpers queue events, ProcessMessages pumps them through Window_HandleMessage, and
// IO_StartStep latches the result that the IO_ queries return. Tests of input use Step, which does
// both in that order; tests of sizing, focus and closing mostly pump alone and read the window and
// display globals. Those globals outlive a test, so the fixture or the test itself puts them back.
void PushButton(uint8_t button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
}

// A positive y turns the wheel up and a negative one down, as SDL has it.
void PushWheel(int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    SDL_PushEvent(&e);
}

void PushMotion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

// For a resize, a and b are the new width and height; the other events here leave them at 0.
void PushWindow(uint8_t event, int a = 0, int b = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    e.window.data1 = a;
    e.window.data2 = b;
    SDL_PushEvent(&e);
}

// Runs without creating a window: the handler set in SetUp receives the pumped messages directly.
// SetUp clears queued messages, key state and window state first, so a key left held by one test
// is not held in the next.
class WindowInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        Shim_FlushMessages();
        Shim_ResetKeyState();
        Window_ResetState();
        g_DisplayState.fullScreen = false;
        g_WindowResetPending = false;
        IO_Init();
        Shim_SetMessageHandler(Window_HandleMessage);
        // Put back for each test because the drag test changes it to 60000 and then 0.
        Shim_SetSizeMoveQuietTime(150);
        IO_StartStep();  // the first latch after start only brings the message copy in line
    }
    void TearDown() override {
        // The handler is removed before the input state is shut down, so no message can be
        // delivered to it afterwards.
        Shim_SetMessageHandler(nullptr);
        IO_Shutdown();
        Shim_FlushMessages();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    // Everything pushed so far reaches the message state; then one step's latch.
    static void Step() {
        // Pumping must come first: the latch takes only what has already reached the message
        // state, so the other order would show each event a step late.
        ProcessMessages();
        IO_StartStep();
    }
    // Pressed, held and released of a key in the step state, as "PDR" letters.
    static std::string Flags(int key) {
        // The three are independent: "PD-" is a fresh press, "-D-" a key still held, "--R" a
        // release, and "P-R" a press and release within one step.
        std::string s;
        s += IO_KeyPressed(key) ? 'P' : '-';
        s += IO_KeyDown(key) ? 'D' : '-';
        s += IO_KeyReleased(key) ? 'R' : '-';
        return s;
    }
};

// Each modifier sets two codes at once. Right Shift, for example, sets 16 and 161 while 160, the
// left one, stays untouched.
TEST_F(WindowInput, ModifierKeysGiveTheGenericAndTheSideCode) {
    struct Case {
        SDL_Scancode scancode;
        int generic, side, otherSide;
    } cases[] = {
        {SDL_SCANCODE_RSHIFT, 16, 161, 160}, {SDL_SCANCODE_LSHIFT, 16, 160, 161},
        {SDL_SCANCODE_RCTRL, 17, 163, 162},  {SDL_SCANCODE_LCTRL, 17, 162, 163},
        {SDL_SCANCODE_RALT, 18, 165, 164},   {SDL_SCANCODE_LALT, 18, 164, 165},
    };
    for (const Case& c : cases) {
        PushKey(c.scancode, true);
        Step();
        EXPECT_EQ(Flags(c.generic), "PD-") << c.scancode;
        EXPECT_EQ(Flags(c.side), "PD-") << c.scancode;
        EXPECT_EQ(Flags(c.otherSide), "---") << c.scancode;
        // Released before the next row because both sides share the generic code: with right Shift
        // still held, left Shift could not show a fresh press of 16.
        PushKey(c.scancode, false);
        Step();
        EXPECT_EQ(Flags(c.generic), "--R") << c.scancode;
        EXPECT_EQ(Flags(c.side), "--R") << c.scancode;
        EXPECT_EQ(Flags(c.otherSide), "---") << c.scancode;
    }
}

TEST_F(WindowInput, PressedOncePerPressAndRepeatsOnlyHold) {
    PushKey(SDL_SCANCODE_A, true);
    Step();
    EXPECT_EQ(Flags('A'), "PD-");
    EXPECT_EQ(IO_GetLastKey(), 'A');
    EXPECT_EQ(IO_GetKey(), 'A');
    // The third argument marks an auto-repeat: the key stays down, but no new press may show.
    PushKey(SDL_SCANCODE_A, true, true);
    PushKey(SDL_SCANCODE_A, true, true);
    Step();
    EXPECT_EQ(Flags('A'), "-D-");
    Step();
    EXPECT_EQ(Flags('A'), "-D-");
    PushKey(SDL_SCANCODE_A, false);
    Step();
    EXPECT_EQ(Flags('A'), "--R");
    // The current key falls back to 0 on release, while the last key is remembered.
    EXPECT_EQ(IO_GetKey(), 0);
    EXPECT_EQ(IO_GetLastKey(), 'A');
    Step();
    EXPECT_EQ(Flags('A'), "---");
}

TEST_F(WindowInput, PressAndReleaseBetweenStepsShowBothEdges) {
    PushKey(SDL_SCANCODE_SPACE, true);
    PushKey(SDL_SCANCODE_SPACE, false);
    PushButton(SDL_BUTTON_LEFT, true);
    PushButton(SDL_BUTTON_LEFT, false);
    Step();
    // Neither edge is lost although the key is already up at the latch; only the held flag is
    // missing. Both edges last a single step.
    EXPECT_EQ(Flags(' '), "P-R");
    EXPECT_TRUE(IO_MouseButtonPressed(1, 0));
    EXPECT_TRUE(IO_MouseButtonReleased(1, 0));
    EXPECT_FALSE(IO_MouseButtonDown(1, 0));
    Step();
    EXPECT_EQ(Flags(' '), "---");
    EXPECT_FALSE(IO_MouseButtonPressed(1, 0));
}

// Letters and digits use their ASCII codes, and the rest use Windows virtual-key codes. Keypad 7
// depends on Num Lock: 103 with it, 36 (Home) without.
TEST_F(WindowInput, KeysArriveWithTheirWindowsCodes) {
    struct Case {
        SDL_Scancode scancode;
        uint16_t mod;
        int vk;
    } cases[] = {
        {SDL_SCANCODE_Z, 0, 'Z'},         {SDL_SCANCODE_0, 0, '0'},          {SDL_SCANCODE_F1, 0, 112},
        {SDL_SCANCODE_F12, 0, 123},       {SDL_SCANCODE_LEFT, 0, 37},        {SDL_SCANCODE_DOWN, 0, 40},
        {SDL_SCANCODE_RETURN, 0, 13},     {SDL_SCANCODE_ESCAPE, 0, 27},      {SDL_SCANCODE_BACKSPACE, 0, 8},
        {SDL_SCANCODE_DELETE, 0, 46},     {SDL_SCANCODE_SEMICOLON, 0, 186},  {SDL_SCANCODE_GRAVE, 0, 192},
        {SDL_SCANCODE_KP_7, KMOD_NUM, 103}, {SDL_SCANCODE_KP_7, 0, 36},      {SDL_SCANCODE_KP_PLUS, 0, 107},
        {SDL_SCANCODE_KP_ENTER, 0, 13},   {SDL_SCANCODE_LGUI, 0, 91},        {SDL_SCANCODE_PAUSE, 0, 19},
    };
    for (const Case& c : cases) {
        PushKey(c.scancode, true, false, c.mod);
        Step();
        EXPECT_EQ(IO_GetLastKey(), c.vk) << SDL_GetScancodeName(c.scancode);
        EXPECT_EQ(Flags(c.vk), "PD-") << SDL_GetScancodeName(c.scancode);
        // The release carries the same modifier as the press, so that keypad 7 pressed as 103 is
        // also released as 103 and not as 36.
        PushKey(c.scancode, false, false, c.mod);
        Step();
        EXPECT_EQ(Flags(c.vk), "--R") << SDL_GetScancodeName(c.scancode);
    }
}

// With 37 mapped to 65, the Left key shows up only as 65, in the flags and as the last key alike.
// A code without a mapping, such as 300, maps to itself.
TEST_F(WindowInput, KeyMapMovesAKeysStateToItsTarget) {
    IO_SetKeyMap(37, 65);
    PushKey(SDL_SCANCODE_LEFT, true);
    Step();
    EXPECT_EQ(Flags(65), "PD-");
    EXPECT_EQ(Flags(37), "---");
    EXPECT_EQ(IO_GetLastKey(), 65);
    EXPECT_EQ(IO_GetKeyMap(300), 300);
    IO_ResetKeyMap();
    EXPECT_EQ(IO_GetKeyMap(37), 37);
}

TEST_F(WindowInput, TypedTextAndBackspaceEditTheKeyboardString) {
    PushKey(SDL_SCANCODE_BACKSPACE, true);  // on the empty string: nothing to remove
    PushKey(SDL_SCANCODE_BACKSPACE, false);
    PushText("h\xC3\xA9y");                    // "héy"
    PushText("\xC4\x90");                    // U+0110: its low byte is below 32 but it is typed
    PushKey(SDL_SCANCODE_BACKSPACE, true);
    Step();
    EXPECT_STREQ(IO_GetKeyboardString(), "h\xC3\xA9y");
    // Backspace removes the last character from the string, yet it is itself the last character
    // received, code 8.
    EXPECT_EQ(IO_GetLastChar(), 8);
    PushText("\xF0\x9F\x98\x80");  // outside the basic plane: two UTF-16 units
    Step();
    // Units 0 to 2 hold "héy", so the pair starts at 3. U+1F600 less 0x10000 is 0xF600; its upper
    // ten bits, 0x3D, are added to 0xD800 and its lower ten, 0x200, to 0xDC00.
    EXPECT_EQ(g_IOStep.keyboardString[3], 0xD83D);
    EXPECT_EQ(g_IOStep.keyboardString[4], 0xDE00);
    EXPECT_EQ(IO_GetLastChar(), 0xDE00);
}

TEST_F(WindowInput, AFullKeyboardStringStartsOver) {
    // Characters go straight to the input code, so there is nothing to pump and the latch alone is
    // enough. At 1023 characters the string is full, and the next one replaces it all instead of
    // being dropped.
    for (int i = 0; i < 1023; ++i) IO_OnChar('a');
    IO_StartStep();
    EXPECT_EQ(std::string(IO_GetKeyboardString()).size(), 1023u);
    IO_OnChar('b');
    IO_StartStep();
    EXPECT_STREQ(IO_GetKeyboardString(), "b");
}

TEST_F(WindowInput, MouseButtonsWheelAndSignedPosition) {
    PushMotion(-5, 700);
    PushButton(SDL_BUTTON_RIGHT, true);
    PushWheel(1);
    Step();
    EXPECT_EQ(IO_GetWindowMouseX(0), -5);
    EXPECT_EQ(IO_GetWindowMouseY(0), 700);
    // The game numbers the right button 2, whereas SDL's own constant for it is 3.
    EXPECT_EQ(IO_MouseButton(0), 2);
    EXPECT_EQ(IO_MouseLastButton(0), 2);
    EXPECT_TRUE(IO_MouseButtonPressed(2, 0));
    EXPECT_TRUE(IO_MouseButtonDown(2, 0));
    EXPECT_TRUE(IO_WheelUp(0));
    EXPECT_FALSE(IO_WheelDown(0));
    PushButton(SDL_BUTTON_RIGHT, false);
    PushWheel(-2);
    // A turn of -2 sets only the down flag. Like a button's release, the flag is gone one step
    // later.
    Step();
    EXPECT_EQ(IO_MouseButton(0), 0);
    EXPECT_EQ(IO_MouseLastButton(0), 2);
    EXPECT_FALSE(IO_MouseButtonDown(2, 0));
    EXPECT_TRUE(IO_MouseButtonReleased(2, 0));
    EXPECT_FALSE(IO_WheelUp(0));
    EXPECT_TRUE(IO_WheelDown(0));
    Step();
    EXPECT_FALSE(IO_MouseButtonReleased(2, 0));
    EXPECT_FALSE(IO_WheelDown(0));
    // Only device 0 is fed.
    EXPECT_EQ(IO_GetWindowMouseX(1), 0);
}

TEST_F(WindowInput, AltEnterTogglesFullScreenOnlyWhenTheGameAllowsIt) {
    for (bool allowed : {true, false}) {
        g_Options.altEnterToggles = allowed;
        g_DisplayState.fullScreen = false;
        g_WindowResetPending = false;
        PushKey(SDL_SCANCODE_LALT, true);
        // Alt goes down first and comes up last, so that Enter arrives while it is held.
        // Everything is pumped in one step, which is why Enter reads "P-R" below.
        PushKey(SDL_SCANCODE_RETURN, true);
        PushKey(SDL_SCANCODE_RETURN, false);
        PushKey(SDL_SCANCODE_LALT, false);
        Step();
        EXPECT_EQ(GR_Window_Get_Fullscreen(), allowed);
        EXPECT_EQ(g_WindowResetPending, allowed);
        // The key itself still reaches the game.
        EXPECT_EQ(Flags(13), "P-R");
    }
    // The option is a global that the last round left false, and SetUp does not set it.
    g_Options.altEnterToggles = true;
    g_DisplayState.fullScreen = false;
}

TEST_F(WindowInput, ADragResizeMarksOneResetWhenItEnds) {
    // So long a quiet time keeps the sizing open however slow the run. Setting it to 0 later lets
    // the very next pump end the drag, without a wait.
    Shim_SetSizeMoveQuietTime(60000);
    PushWindow(SDL_WINDOWEVENT_RESIZED, 700, 500);
    PushWindow(SDL_WINDOWEVENT_RESIZED, 710, 510);
    PushWindow(SDL_WINDOWEVENT_RESIZED, 720, 520);
    ProcessMessages();
    EXPECT_TRUE(Window_IsBeingSized());
    EXPECT_FALSE(g_WindowResetPending);
    Shim_SetSizeMoveQuietTime(0);
    ProcessMessages();
    EXPECT_FALSE(Window_IsBeingSized());
    EXPECT_TRUE(g_WindowResetPending);
    EXPECT_TRUE(g_DisplayState.keepPosition);
    // Cleared by hand, with -1 meaning no size requested, so that this drag's outcome is not
    // carried into another test.
    g_DisplayState.keepPosition = false;
    g_DisplayState.requestedWidth = g_DisplayState.requestedHeight = -1;
}

TEST_F(WindowInput, MaximiseResizesAtOnceAfterTheFirstSize) {
    // The first qualifying size message of a process is the window's own.
    PushWindow(SDL_WINDOWEVENT_MAXIMIZED);
    PushWindow(SDL_WINDOWEVENT_RESIZED, 1000, 700);
    ProcessMessages();
    EXPECT_FALSE(g_WindowResetPending);
    PushWindow(SDL_WINDOWEVENT_RESTORED);
    PushWindow(SDL_WINDOWEVENT_RESIZED, 640, 480);
    ProcessMessages();
    // One pump is enough here, although the quiet time is still 150 ms: unlike a drag, a restore
    // does not wait for the sizes to stop.
    EXPECT_TRUE(g_WindowResetPending);
    EXPECT_EQ(g_DisplayState.requestedWidth, 640);
    EXPECT_EQ(g_DisplayState.requestedHeight, 480);
    g_DisplayState.keepPosition = false;
    g_DisplayState.requestedWidth = g_DisplayState.requestedHeight = -1;
}

TEST_F(WindowInput, FocusFollowsTheWindowAndCloseEndsTheRun) {
    PushWindow(SDL_WINDOWEVENT_FOCUS_LOST);
    ProcessMessages();
    EXPECT_FALSE(Window_HasFocus());
    PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
    ProcessMessages();
    EXPECT_TRUE(Window_HasFocus());
    // Set first, so that the false at the end can only come from the close.
    g_Run_Running = true;
    PushWindow(SDL_WINDOWEVENT_CLOSE);
    ProcessMessages();  // the close posts the quit message
    ProcessMessages();
    EXPECT_FALSE(g_Run_Running);
}

TEST_F(WindowInput, SimulatedKeysComeBackThroughTheQueue) {
    Shim_KeybdEvent('Q', 0);
    Step();
    EXPECT_EQ(Flags('Q'), "PD-");
    // The high bit of a key state means the key is down, as in Windows.
    EXPECT_NE(Shim_GetKeyState('Q') & 0x8000, 0);
    Shim_KeybdEvent('Q', SHIM_KEYEVENTF_KEYUP);
    Step();
    EXPECT_EQ(Flags('Q'), "--R");
    // Pressed since the last query, then only what is held.
    EXPECT_EQ(Shim_GetAsyncKeyState('Q'), 1);
    EXPECT_EQ(Shim_GetAsyncKeyState('Q'), 0);
}

}  // namespace
