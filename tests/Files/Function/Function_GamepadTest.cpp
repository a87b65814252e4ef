// Gamepad built-ins as game code calls them, with an SDL virtual controller
// standing in for a pad in the first slot.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Services.h"
#include "Files/IO/Gamepad.h"
#include "Shim/XInput/XInputShim.h"
#include "support/ScriptHarness.h"

using testsupport::ScriptHarness;

namespace {

// Fixture shared by every test here. Each test gets a fresh harness with the gamepad built-ins
// registered and starts with no controller plugged in. A test that needs one calls Attach itself,
// and TearDown copes with both cases.
class GamepadFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
        h = std::make_unique<ScriptHarness>(std::initializer_list<void (*)()>{InitGamepadFunctions});
    }
    // Order matters: the harness goes first, then the pad layer and the XInput shim, and only then
    // is the joystick closed and its virtual device detached. SDL quits last because the close and
    // detach calls still need the subsystem. The null and -1 checks cover tests that never called
    // Attach, or an Attach that stopped halfway.
    void TearDown() override {
        h.reset();
        Gamepad_Shutdown();
        Shim_XInputUnload();
        if (m_joystick) SDL_JoystickClose(m_joystick);
        if (m_index >= 0) SDL_JoystickDetachVirtual(m_index);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    // Plugs a virtual controller in and lets the pads find it.
    void Attach() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Test Pad";
        // The index is stored before it is checked, so TearDown can tell from -1 whether there is
        // a device to detach.
        m_index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(m_index, 0) << SDL_GetError();
        m_joystick = SDL_JoystickOpen(m_index);
        ASSERT_NE(m_joystick, nullptr);
        Gamepad_Detect();
    }
    // Evaluates the expression once with each value of the harness flag and requires exactly equal
    // numbers. Because it runs twice, pass only expressions without side effects; settings go
    // through Run instead.
    double Eval(const std::string& expression) {
        const double a = h->Eval(expression, true).real();
        EXPECT_EQ(a, h->Eval(expression, false).real()) << expression;
        return a;
    }
    std::unique_ptr<ScriptHarness> h;
    int m_index = -1;
    SDL_Joystick* m_joystick = nullptr;
};

TEST_F(GamepadFunctions, EmptySlotsAndSlotsOutsideTheTableReadTheirPresets) {
    struct Case {
        const char* call;
        double expected;
    } cases[] = {
        {"gamepad_is_supported()", 1},
        {"gamepad_get_device_count()", 4},
        {"gamepad_is_connected(0)", 0},
        {"gamepad_is_connected(-1)", 0},
        {"gamepad_button_count(0)", 0},
        {"gamepad_axis_count(3)", 0},
        {"gamepad_button_check(0, gp_face1)", 0},
        {"gamepad_axis_value(0, gp_axislh)", 0},
        {"gamepad_get_button_threshold(0)", 0.5},
        {"gamepad_get_button_threshold(4)", 0},
        {"gamepad_get_axis_deadzone(3.5)", 0},  // slot 4: outside
        {"gamepad_get_axis_deadzone(2.5)", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.call), c.expected) << c.call;
    // Slot 7 is outside the table and gives an empty text. For empty slot 0 only the kind is
    // checked, so its wording is left open.
    EXPECT_EQ(h->Eval("gamepad_get_description(7)", true).text(), "");
    EXPECT_EQ(h->Eval("gamepad_get_description(0)", true).kind(), uint32_t(VALUE_STRING));
    EXPECT_EQ(h->reports, 0);
}

TEST_F(GamepadFunctions, SettingsAreCheckedAndKeptPerPad) {
    // Run still succeeds when a built-in rejects its argument: the rejection shows up in reports
    // and error, and the old value of 0.5 stays in place.
    ASSERT_TRUE(h->Run("gamepad_set_button_threshold(0, 1.5);", true));
    EXPECT_EQ(h->reports, 1);
    EXPECT_NE(h->error.find("Button threshold is outside the accepted range"), std::string::npos) << h->error;
    EXPECT_EQ(Eval("gamepad_get_button_threshold(0)"), 0.5);

    ASSERT_TRUE(h->Run("gamepad_set_axis_deadzone(1, -0.1);", true));
    EXPECT_NE(h->error.find("Axis dead zone is outside the accepted range"), std::string::npos) << h->error;

    // The accepted limit 1 is inclusive for the threshold. Vibration is clamped rather than
    // reported, so 2 becomes 1 and -1 becomes 0, and slot 9 is ignored silently. The zero reports
    // expected next also show that the count does not carry over from the earlier rejected calls.
    ASSERT_TRUE(h->Run("gamepad_set_button_threshold(1, 1); gamepad_set_axis_deadzone(1, 0.25);"
                       "gamepad_set_vibration(0, 2, -1); gamepad_set_vibration(9, 1, 1);",
                       true));
    EXPECT_EQ(h->reports, 0);
    EXPECT_EQ(Eval("gamepad_get_button_threshold(1)"), 1);
    EXPECT_EQ(Eval("gamepad_get_axis_deadzone(1)"), 0.25);
    EXPECT_EQ(Eval("gamepad_get_axis_deadzone(0)"), 0);
    EXPECT_EQ(Gamepad_Get(0)->m_vibrationLeft, 1.0f);
    EXPECT_EQ(Gamepad_Get(0)->m_vibrationRight, 0.0f);
    // Narrowed to a float: 0.1 reads back as the float nearest to it.
    ASSERT_TRUE(h->Run("gamepad_set_axis_deadzone(2, 0.1);", true));
    EXPECT_EQ(Eval("gamepad_get_axis_deadzone(2)"), double(0.1f));
}

// Calls the routine directly with two of its three arguments. Had it gone on regardless, the left
// motor would read 1 instead of 0.
TEST_F(GamepadFunctions, MissingArgumentsAreReportedAndNothingIsRead) {
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("gamepad_set_vibration", &id));
    VMValue args[2]{};
    Value_SetReal(&args[0], 0);
    Value_SetReal(&args[1], 1);
    VMValue result{};
    Value_SetReal(&result, 0);
    Code_Function_Get(id)->routine(&result, nullptr, nullptr, 2, args);
    EXPECT_EQ(Gamepad_Get(0)->m_vibrationLeft, 0.0f);
    EXPECT_EQ(result.real, 0);
}

TEST_F(GamepadFunctions, ButtonsTriggersAndSticksOfAPluggedPad) {
    Attach();
    EXPECT_EQ(Eval("gamepad_is_connected(0)"), 1);
    EXPECT_EQ(h->Eval("gamepad_get_description(0)", true).text(), "Xbox 360 Controller (XInput STANDARD GAMEPAD)");
    EXPECT_EQ(Eval("gamepad_button_count(0)"), 16);
    EXPECT_EQ(Eval("gamepad_axis_count(0)"), 4);
    EXPECT_EQ(Eval("gamepad_is_connected(1)"), 0);

    // Values set on the virtual joystick reach the built-ins through the next Gamepad_Poll, so all
    // inputs are set first and polled once.
    SDL_JoystickSetVirtualButton(m_joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(m_joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);  // fully pulled
    SDL_JoystickSetVirtualAxis(m_joystick, SDL_CONTROLLER_AXIS_LEFTY, -16384);       // pushed up
    SDL_JoystickSetVirtualAxis(m_joystick, SDL_CONTROLLER_AXIS_LEFTX, 6554);         // about 0.2
    SDL_JoystickSetVirtualAxis(m_joystick, SDL_CONTROLLER_AXIS_RIGHTX, 20480);       // 0.625
    Gamepad_Poll();
    EXPECT_EQ(Eval("gamepad_button_check(0, gp_face1)"), 1);
    EXPECT_EQ(Eval("gamepad_button_check_pressed(0, gp_face1)"), 1);
    EXPECT_EQ(Eval("gamepad_button_check(0, 12)"), 1);  // a plain button number
    EXPECT_EQ(Eval("gamepad_button_check(0, gp_face2)"), 0);
    // The pad has 16 buttons, numbered 0 to 15, so 16 is the first number past the end and reads
    // as not pressed.
    EXPECT_EQ(Eval("gamepad_button_check(0, 16)"), 0);
    // A full pull of 32767 arrives as the trigger byte 255, and dividing by 256 gives 0.99609375,
    // so a trigger never quite reaches 1.
    EXPECT_EQ(Eval("gamepad_button_value(0, gp_shoulderlb)"), 255.0 / 256.0);
    EXPECT_LT(Eval("gamepad_axis_value(0, gp_axislv)"), 0);  // up reads negative
    EXPECT_NEAR(Eval("gamepad_axis_value(0, gp_axislv)"), -0.5, 1e-4);
    EXPECT_NEAR(Eval("gamepad_axis_value(0, gp_axislh)"), 0.2, 1e-4);

    // No poll follows, so the new settings must apply to the input already read.
    ASSERT_TRUE(h->Run("gamepad_set_button_threshold(0, 1); gamepad_set_axis_deadzone(0, 0.25);", true));
    EXPECT_EQ(Eval("gamepad_button_check(0, gp_face1)"), 1);        // fully pressed still counts
    EXPECT_EQ(Eval("gamepad_button_check(0, gp_shoulderlb)"), 0);   // 255/256 is below 1
    EXPECT_EQ(Eval("gamepad_axis_value(0, gp_axislh)"), 0);          // inside the dead zone
    // What lies beyond the dead zone is stretched back over the full range: 20480 / 32768 = 0.625,
    // and (0.625 - 0.25) / (1 - 0.25) = 0.5.
    EXPECT_NEAR(Eval("gamepad_axis_value(0, gp_axisrh)"), 0.5, 1e-4);

    SDL_JoystickSetVirtualButton(m_joystick, SDL_CONTROLLER_BUTTON_A, 0);
    // Pressed and released describe the change between polls, so this second poll is what turns
    // the earlier press into a release.
    Gamepad_Poll();
    EXPECT_EQ(Eval("gamepad_button_check_released(0, gp_face1)"), 1);
    EXPECT_EQ(Eval("gamepad_button_check_pressed(0, gp_face1)"), 0);
    EXPECT_EQ(h->reports, 0);
}

}  // namespace
