// Gamepad readings: thresholds, dead zones, axes read as buttons, the codes of
// the named constants, and a virtual SDL controller read through the pads.
#include <SDL.h>
#include <gtest/gtest.h>

#include "Files/IO/Gamepad.h"
#include "Shim/XInput/XInputShim.h"

namespace {

// Checks how raw controller readings turn into button and axis values. The first tests feed
// Gamepad objects by hand through Read, and the later ones go through Gamepad_Init and
// Gamepad_Poll with a virtual SDL controller. A call to Read counts as one poll, and pressed and
// released compare it with the poll before. Values not given are 0, and the lists must fit the 16
// buttons and 4 axes of the local arrays.
void Read(Gamepad& pad, std::initializer_list<float> buttons, std::initializer_list<float> axes) {
    float b[16] = {}, a[4] = {};
    int i = 0;
    for (float v : buttons) b[i++] = v;
    i = 0;
    for (float v : axes) a[i++] = v;
    pad.Update(b, a);
}

TEST(Gamepad, DeadZoneRescalesAxesAndVerticalConstantsNegate) {
    Gamepad pad(16, 4);
    pad.SetConnected(true);
    pad.m_deadzone = 0.2f;
    // What lies beyond the dead zone is stretched back over the full range, with the sign kept:
    // (0.6 - 0.2) / (1 - 0.2) = 0.5. A value exactly on the edge, 0.2, still reads 0.
    struct Case {
        float value;
        float expected;
    } cases[] = {{0.1f, 0.0f}, {-0.1f, 0.0f}, {0.6f, 0.5f}, {-0.6f, -0.5f}, {1.0f, 1.0f}, {0.2f, 0.0f}};
    for (const Case& c : cases) {
        // The same value goes into axes 0 and 1, so the horizontal and the negated vertical
        // constant can be checked together.
        Read(pad, {}, {c.value, c.value});
        EXPECT_NEAR(pad.AxisValue(Gamepad_AxisIndex(32785)), c.expected, 1e-6) << c.value;
        EXPECT_NEAR(pad.AxisValue(Gamepad_AxisIndex(32786)), -c.expected, 1e-6) << c.value;
    }
    // The pad has axes 0 to 3; an index on either side of them reads 0.
    EXPECT_EQ(pad.AxisValue(-1), 0.0f);
    EXPECT_EQ(pad.AxisValue(4), 0.0f);
}

TEST(Gamepad, ButtonsCountFromTheThresholdWithEdgesBetweenPolls) {
    Gamepad pad(16, 4);
    pad.SetConnected(true);
    // Gives the next reading a button that was up, so that 0.5 counts as a press.
    Read(pad, {0.0f}, {});
    Read(pad, {0.5f}, {});  // a trigger half pulled is down at the default threshold
    EXPECT_TRUE(pad.ButtonCheck(0));
    EXPECT_TRUE(pad.ButtonPressed(0));
    EXPECT_FALSE(pad.ButtonReleased(0));
    Read(pad, {0.7f}, {});
    EXPECT_FALSE(pad.ButtonPressed(0));
    pad.m_threshold = 0.8f;
    // The threshold is applied when the button is asked for, so the stored 0.7 stops counting as
    // down without a new poll.
    EXPECT_FALSE(pad.ButtonCheck(0));
    Read(pad, {0.1f}, {});
    // Lowered again before the query, because the previous 0.7 must count as down for this to be a
    // release; at 0.8 it would not.
    pad.m_threshold = 0.5f;
    EXPECT_TRUE(pad.ButtonReleased(0));
    // The value is the raw reading, whatever the threshold.
    EXPECT_FLOAT_EQ(pad.ButtonValue(0), 0.1f);
    EXPECT_EQ(pad.ButtonValue(16), 0.0f);
    EXPECT_EQ(pad.ButtonValue(-3), 0.0f);
}

TEST(Gamepad, AxesReadAsButtonsInEitherDirection) {
    Gamepad pad(16, 4);
    pad.SetConnected(true);
    pad.m_deadzone = 0.2f;
    // The low bits hold the axis index, here 1, and the flags choose the axis and its negative
    // half.
    const int positive = GAMEPAD_AXIS_AS_BUTTON | 1, negative = positive | GAMEPAD_NEGATIVE;
    // Inside the dead zone both directions read 0. Outside it the size comes through unscaled: 0.7
    // stays 0.7, where the axis query would give (0.7 - 0.2) / 0.8 = 0.625.
    struct Case {
        float axis, positive, negative;
    } cases[] = {{0.1f, 0.0f, 0.0f}, {-0.5f, 0.0f, 0.5f}, {0.7f, 0.7f, 0.0f}, {-0.1f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        Read(pad, {}, {0.0f, c.axis});
        EXPECT_FLOAT_EQ(pad.ButtonValue(positive), c.positive) << c.axis;
        EXPECT_FLOAT_EQ(pad.ButtonValue(negative), c.negative) << c.axis;
    }
    // A button read through the axis query.
    Read(pad, {0.0f, 0.0f, 1.0f}, {});
    EXPECT_EQ(pad.AxisValue(GAMEPAD_AXIS_AS_BUTTON | 2), 1.0f);
}

// A small number such as 7 is taken as the index itself. A code of the wrong kind or an unknown
// one gives 0, which is also a real index, so the result alone does not show that a code was
// unknown.
TEST(Gamepad, ConstantsNameTheirButtonsAndAxes) {
    struct Case {
        int code, index;
    } buttons[] = {{32769, 12}, {32772, 15}, {32773, 8}, {32776, 11}, {32777, 5}, {32778, 4},
                   {32780, 7},  {32781, 0},  {32784, 3}, {32785, 0},  {7, 7},     {40000, 0}};
    for (const Case& c : buttons) EXPECT_EQ(Gamepad_ButtonIndex(c.code), c.index) << c.code;
    EXPECT_EQ(Gamepad_AxisIndex(32787), 2);
    EXPECT_EQ(Gamepad_AxisIndex(32788), 3 | GAMEPAD_NEGATE);
    EXPECT_EQ(Gamepad_AxisIndex(32769), 0);
}

TEST(Gamepad, DisconnectingZeroesEverythingAndKeepsTheSettings) {
    Gamepad pad(16, 4);
    pad.SetConnected(true);
    pad.m_threshold = 0.3f;
    pad.SetVibration(2.0f, -1.0f);
    // Vibration strengths are clamped to the range 0 to 1.
    EXPECT_EQ(pad.m_vibrationLeft, 1.0f);
    EXPECT_EQ(pad.m_vibrationRight, 0.0f);
    Read(pad, {1.0f}, {0.5f});
    pad.SetConnected(false);
    EXPECT_EQ(pad.ButtonCount(), 0);
    EXPECT_EQ(pad.AxisCount(), 0);
    EXPECT_EQ(pad.ButtonValue(0), 0.0f);
    // The stored readings can still be looked at although the count is 0; they are zeroed, so no
    // old press is left over.
    EXPECT_EQ(pad.m_previousButtons[0], 0.0f);
    EXPECT_EQ(pad.m_threshold, 0.3f);
}

// A hidden window of the game, which never takes the focus.
struct UnfocusedWindow {
    UnfocusedWindow() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            video = true;
            window = SDL_CreateWindow("unfocused", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        }
    }
    // Undoes just the steps that succeeded, the window before the video subsystem it belongs to.
    ~UnfocusedWindow() {
        if (window) SDL_DestroyWindow(window);
        if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    bool video = false;
    SDL_Window* window = nullptr;
};

// A virtual controller stands in for a real pad.
class VirtualPad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Test Pad";
        m_index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(m_index, 0) << SDL_GetError();
        // The opened handle is what the tests use to move the virtual buttons and axes.
        m_joystick = SDL_JoystickOpen(m_index);
        ASSERT_NE(m_joystick, nullptr);
        // Comes after the controller is attached: the tests expect it connected in slot 0 before
        // they have polled once.
        Gamepad_Init();
    }
    void TearDown() override {
        Gamepad_Shutdown();
        Shim_XInputUnload();
        // Null when a test has already unplugged the pad or SetUp stopped early, since TearDown
        // runs after a failed SetUp too.
        if (m_joystick) SDL_JoystickClose(m_joystick);
        SDL_JoystickDetachVirtual(m_index);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    int m_index = -1;
    SDL_Joystick* m_joystick = nullptr;
};

TEST_F(VirtualPad, ControllerMapsToTheXInputLayout) {
    ASSERT_TRUE(Gamepad_IsSupported());
    Gamepad* pad = Gamepad_Get(0);
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(pad->m_connected);
    EXPECT_STREQ(pad->m_description, "Xbox 360 Controller (XInput STANDARD GAMEPAD)");
    EXPECT_FALSE(Gamepad_Get(1)->m_connected);
    EXPECT_EQ(pad->ButtonCount(), 16);

    // Setting a virtual input does not change the pad yet; the new values arrive with
    // Gamepad_Poll.
    SDL_JoystickSetVirtualButton(m_joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(m_joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    // The controller reads a trigger from the raw range -32768..32767: raw 300 reads about 16534, byte 128.
    SDL_JoystickSetVirtualAxis(m_joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 300);
    SDL_JoystickSetVirtualAxis(m_joystick, SDL_CONTROLLER_AXIS_LEFTY, 16384);       // stick pushed down
    SDL_JoystickSetVirtualAxis(m_joystick, SDL_CONTROLLER_AXIS_RIGHTX, -32768);
    Gamepad_Poll();
    EXPECT_TRUE(pad->ButtonPressed(Gamepad_ButtonIndex(32769)));  // gp_face1
    EXPECT_TRUE(pad->ButtonCheck(Gamepad_ButtonIndex(32783)));    // gp_padl
    EXPECT_FALSE(pad->ButtonCheck(Gamepad_ButtonIndex(32770)));   // gp_face2
    // Byte 128 is scaled as 128 / 256, exactly 0.5; dividing by 255 would give about 0.502. That
    // is just enough to count as down in the next check.
    EXPECT_FLOAT_EQ(pad->ButtonValue(Gamepad_ButtonIndex(32775)), 0.5f);
    EXPECT_TRUE(pad->ButtonCheck(Gamepad_ButtonIndex(32775)));
    // The pad itself holds -0.5 here, up being positive in the XInput layout, and the vertical
    // constant negates it.
    EXPECT_NEAR(pad->AxisValue(Gamepad_AxisIndex(32786)), 0.5f, 1e-4);  // gp_axislv: down is positive
    EXPECT_NEAR(pad->AxisValue(Gamepad_AxisIndex(32787)), -1.0f, 1e-4);

    SDL_JoystickSetVirtualButton(m_joystick, SDL_CONTROLLER_BUTTON_A, 0);
    Gamepad_Poll();
    EXPECT_TRUE(pad->ButtonReleased(Gamepad_ButtonIndex(32769)));

    // Unplugged between steps: not connected, counts and values 0 at the next poll.
    SDL_JoystickClose(m_joystick);
    // Keeps TearDown from closing the same joystick again.
    m_joystick = nullptr;
    SDL_JoystickDetachVirtual(m_index);
    Gamepad_Poll();
    EXPECT_FALSE(pad->m_connected);
    EXPECT_EQ(pad->ButtonCount(), 0);
    // This button was still held when the pad was unplugged, yet it must not stay down.
    EXPECT_EQ(pad->ButtonValue(Gamepad_ButtonIndex(32783)), 0.0f);
    EXPECT_STREQ(pad->m_description, "");
}

// A game whose window is behind another still reads its pads: sticks,
// triggers and buttons move while no window of the game has the focus.
TEST_F(VirtualPad, ThePadIsReadWhileTheWindowHasNoFocus) {
    // By default SDL ignores joystick input when the program has a window but no keyboard focus.
    // Without a window that rule would not apply, and the test would prove nothing.
    UnfocusedWindow window;
    ASSERT_NE(window.window, nullptr) << SDL_GetError();
    ASSERT_EQ(SDL_GetKeyboardFocus(), nullptr) << "the window must be without focus for this test";
    Gamepad* pad = Gamepad_Get(0);
    ASSERT_TRUE(pad != nullptr && pad->m_connected);
    SDL_JoystickSetVirtualButton(m_joystick, SDL_CONTROLLER_BUTTON_B, 1);
    SDL_JoystickSetVirtualAxis(m_joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualAxis(m_joystick, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    Gamepad_Poll();
    EXPECT_TRUE(pad->ButtonCheck(Gamepad_ButtonIndex(32770)));   // gp_face2
    EXPECT_TRUE(pad->ButtonCheck(Gamepad_ButtonIndex(32776)));   // gp_shoulderrb
    EXPECT_NEAR(pad->AxisValue(Gamepad_AxisIndex(32785)), 1.0f, 1e-4);  // gp_axislh
}

}  // namespace
