// room_assign in a writer-made game: the assigned room's instances come to
// life when that room is entered, with their create events, and nowhere
// else; the room it replaces keeps its name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/PackageGame.h"

namespace {

using Lines = std::vector<std::string>;

class RoomAssignPackage : public testsupport::PackageGame {};

// obj_ctl goes along through every room and, at each room start, counts the
// instances of obj_a two ways (instance_number and a with walk). rm_src
// places two of them; rm_dst and rm_other place none.
const char* kGame = R"(game "Assign"
object obj_a
    event create:
        show_debug_message("create " + string(id) + " in " + room_get_name(room));
object obj_ctl
    persistent
    event create:
        global.stage = 0;
        room_assign(rm_dst, rm_src);
        room_assign(rm_dst, rm_src);
        show_debug_message("named " + room_get_name(rm_dst) + " " + string(room_exists(rm_dst)));
    event other 4:
        global.n = 0;
        with (obj_a) global.n += 1;
        show_debug_message(room_get_name(room) + " " + string(instance_number(obj_a)) + " " + string(global.n));
    event step:
        global.stage += 1;
        if (global.stage == 1) room_goto(rm_dst);
        if (global.stage == 2) room_goto(rm_other);
        if (global.stage == 3) room_goto(rm_dst);
        if (global.stage == 4) game_end();
room rm_start
    instance obj_ctl 0 0
room rm_src
    instance obj_a 10 10 id 100050
    instance obj_a 20 20 id 100051
room rm_dst
room rm_other
)";

TEST_F(RoomAssignPackage, AnAssignedRoomMakesItsInstancesWhenEnteredAndNowhereElse) {
    Start(kGame);
    // The start room, entered by the start: two assigns in a row made nothing live.
    EXPECT_EQ(m_output.out, "named rm_dst 1\nrm_start 0 0\n");
    EXPECT_EQ(Frame(), (Lines{"create 100050 in rm_dst", "create 100051 in rm_dst", "rm_dst 2 2"}));
    EXPECT_EQ(Frame(), (Lines{"rm_other 0 0"}));
    EXPECT_EQ(Frame(), (Lines{"create 100050 in rm_dst", "create 100051 in rm_dst", "rm_dst 2 2"}));
}

}  // namespace
