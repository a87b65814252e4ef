// Room, background and view variables on the current room: the 8-element
// index rule, rounding and flags, the room speed check, and clean failure
// when no room is current.
#include <gtest/gtest.h>

#include <string>

#include "Files/Background/Background_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"
#include "support/ConsoleCapture.h"
#include "support/ScriptFixture.h"

namespace {

// The tests rely on R giving the final value of r as text, and on Run giving a non-empty text when
// a program fails.
class RoomVariables : public testsupport::ScriptFixture {};

// Whole-number fields round a tie to the even side: 10.5 gives 10, 11.5 gives 12 and 2.5 gives 2.
// Real fields such as background_x and view_angle keep their fraction.
TEST_F(RoomVariables, LayersAndViewsTakeElementZeroForAnyOutsideIndex) {
    const struct {
        const char* program;
        const char* expected;
    } rows[] = {
        {"background_visible[9] = 1; r = background_visible[0];", "1"},
        {"background_visible[-3] = 0.6; r = background_visible;", "1"},
        {"background_x[8] = 12.5; r = background_x;", "12.5"},
        {"view_xview[2] = 10.5; r = view_xview[2];", "10"},
        {"view_xview[2] = 11.5; r = view_xview[2];", "12"},
        {"view_wview[-1] = -30; r = view_wview[0];", "-30"},
        {"view_angle[7] = 45.5; r = view_angle[7];", "45.5"},
        {"view_object[1] = 100004.4; r = view_object[1];", "100004"},
        {"background_index[1] = 2.5; r = background_index[1];", "2"},
        {"background_htiled[2] = 0.5; r = background_htiled[2];", "0"},
        // Only the room colour reads unsigned; a layer's blend reads as stored.
        {"background_blend = -1; r = background_blend;", "-1"},
        {"background_alpha[4] = 0.25; r = background_alpha[4];", "0.25"},
    };
    for (const auto& row : rows) EXPECT_EQ(R(row.program), row.expected) << row.program;
}

// A flag turns on only above 0.5, so 0.5 and -1 read 0 while 0.6 and 2 read 1. A colour of -1 has
// the same 32 bits as 4294967295 read unsigned.
TEST_F(RoomVariables, RoomFlagsAndColourFollowTheirRules) {
    const struct {
        const char* program;
        const char* expected;
    } rows[] = {
        {"room_persistent = 0.5; r = room_persistent;", "0"},
        {"room_persistent = 0.6; r = room_persistent;", "1"},
        {"view_enabled = 2; r = view_enabled;", "1"},
        {"background_showcolour = -1; r = background_showcolor;", "0"},
        {"background_color = -1; r = background_colour;", "4294967295"},
        {"background_colour = 255.5; r = background_color;", "256"},
        {"r = background_width + background_height[3];", "0"},
        {"room_caption = \"Level 1\"; r = room_caption;", "'Level 1'"},
        {"r = room_width * 1000 + room_height;", "640480"},
        {"r = view_current;", "0"},
    };
    for (const auto& row : rows) EXPECT_EQ(R(row.program), row.expected) << row.program;
    // The caption row leaves "Level 1" on the room, so it is reset before the fixture finishes.
    g_Run_Room->SetCaption(nullptr);
}

// 0.4 is above zero yet refused, which shows that the check looks at the rounded value, 0.
TEST_F(RoomVariables, RoomSpeedRefusesZeroAndBelow) {
    EXPECT_EQ(R("room_speed = 59.5; r = room_speed;"), "60");
    EXPECT_EQ(R("room_speed = 60.5; r = room_speed;"), "60");
    for (const char* bad : {"room_speed = 0.4;", "room_speed = -5;"}) {
        testsupport::CaptureConsole console;
        tagIConsole* saved = OutputConsole;
        // The capture object lives for one pass of the loop, so the saved console must go back
        // before the pass ends, or OutputConsole would point at a dead object.
        OutputConsole = &console;
        EXPECT_NE(Run(bad), "") << "the assignment fails";
        OutputConsole = saved;
        EXPECT_NE(console.out.find("Trying to set the room speed to a value <= 0."), std::string::npos) << bad;
        // 60 is left from the accepted writes above: a refused write must not change the speed.
        EXPECT_EQ(g_Run_Room->m_speed, 60) << bad;
    }
}

TEST_F(RoomVariables, LayerSizeComesFromTheBackgroundTable) {
    // Entries are added until index 2 exists, since the lines below write through
    // Background_Get(2).
    int index = -1;
    while (index < 2) index = Background_AddNew();
    Background_Get(2)->m_width = 64;
    Background_Get(2)->m_height = 48;
    EXPECT_EQ(R("background_index[1] = 2; r = background_width[1] * 100 + background_height[1];"), "6448");
    // With no table entry behind the layer's index, as for -1 and 7, the size reads 0 and the
    // script still succeeds.
    EXPECT_EQ(R("background_index[1] = -1; r = background_width[1];"), "0");
    EXPECT_EQ(R("background_index[1] = 7; r = background_height[1];"), "0");
    Background_Clear();
}

TEST_F(RoomVariables, EveryRoomAccessFailsCleanlyWithoutARoom) {
    CRoom* room = g_Run_Room;
    // The room is only set aside; the pointer goes back after the loop.
    g_Run_Room = nullptr;
    for (const char* program : {"r = room_width;", "r = background_x[2];", "view_xview = 3;", "room_speed = 30;",
                                "r = instance_count;", "room_caption = \"x\";"}) {
        EXPECT_NE(Run(program), "") << program;
    }
    g_Run_Room = room;
}

}  // namespace
