// Virtual keys and the mouse devices as game code reaches them.
#include <gtest/gtest.h>

#include "Files/Function/Function_Services.h"
#include "Files/IO/IO_Main.h"
#include "support/ScriptHarness.h"

using testsupport::ScriptHarness;

namespace {

class DeviceInput : public ::testing::Test {
protected:
    void SetUp() override {
        IO_Init();
        IO_StartStep();
    }
    void TearDown() override { IO_Shutdown(); }
    ScriptHarness h{{InitUloxFunctions}};
};

TEST_F(DeviceInput, VirtualKeysTakeTheFirstFreeEntryAndCheckTheirHandles) {
    EXPECT_EQ(h.Eval("virtual_key_add(10.9, 20, 30, 40, vk_space)", true).real(), 1);
    const VirtualKey* k = VirtualKey_Get(0);
    EXPECT_EQ(k->left, 10);
    EXPECT_EQ(k->right, 40);
    EXPECT_EQ(k->bottom, 60);
    EXPECT_EQ(k->key, 32);
    EXPECT_EQ(k->flags, VIRTUALKEY_IN_USE);
    for (int i = 2; i <= 128; ++i) ASSERT_EQ(h.Eval("virtual_key_add(0, 0, 1, 1, 65)", true).real(), i);
    EXPECT_EQ(h.Eval("virtual_key_add(0, 0, 1, 1, 65)", true).real(), 0);  // full: handle 0, no report
    EXPECT_EQ(h.error, "");
    ASSERT_TRUE(h.Run("virtual_key_delete(5);", true));
    EXPECT_EQ(h.Eval("Ulox_AddVirtualKey(0, 0, 1, 1, 66)", true).real(), 5);

    ASSERT_TRUE(h.Run("virtual_key_show(1);", true));
    EXPECT_EQ(VirtualKey_Get(0)->flags, VIRTUALKEY_IN_USE | VIRTUALKEY_VISIBLE);
    ASSERT_TRUE(h.Run("virtual_key_hide(1);", true));
    EXPECT_EQ(VirtualKey_Get(0)->flags, VIRTUALKEY_IN_USE);
    h.Run("virtual_key_show(0);", true);
    EXPECT_EQ(h.error, "Illegal virtual key handle");
    h.error.clear();
    h.Run("virtual_key_add(0, 0, \"1\", 1, 66);", true);
    EXPECT_EQ(h.error, "Illegal argument type");
}

TEST_F(DeviceInput, DeviceButtonTestsReadTheirOwnDevice) {
    IO_OnMouseDown(1);
    IO_OnMouseMove(101, -7);
    IO_StartStep();
    struct Case {
        const char* expression;
        double value;
    } cases[] = {
        {"device_mouse_check_button(0, mb_left)", 1},   {"device_mouse_check_button(0, mb_any)", 1},
        {"device_mouse_check_button(1, mb_any)", 0},    {"device_mouse_check_button(12, mb_none)", 1},
        {"device_mouse_check_button(12, mb_any)", 0},   {"Ulox_MouseCheckButtonPressed(0, mb_left)", 1},
        {"device_mouse_check_button_released(0, mb_left)", 0},
        {"device_mouse_raw_x(0)", 101},                 {"device_mouse_raw_y(0.9)", -7},
        {"device_mouse_raw_x(10)", 0},                  {"device_mouse_raw_x(-1)", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(h.Eval(c.expression, true).real(), c.value) << c.expression;
        EXPECT_EQ(h.Eval(c.expression, false).real(), c.value) << c.expression;
    }
}

}  // namespace
