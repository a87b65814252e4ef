// Writer-made games whose step mixes pending changes: an instance re-activated
// and given a new object in one phase, and room creation code whose bare
// instance asks for changes the step's commit must never read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/GameExecutable.h"

namespace {

// Two obj_a; the begin step deactivates them, the step re-activates them and
// changes the first into obj_b, beside one obj_b of the room. Two steps later
// the controller counts, then ends as the row says.
std::string Refiled(const std::string& ending) {
    return R"(game "Refile"
object obj_b
    event step:
        global.bsteps += 1;
object obj_a
object obj_ctrl
    event create:
        t = 0;
        global.bsteps = 0;
        target = noone;
    event step begin:
        t += 1;
        if (room == rm_two) {
            show_debug_message("= next room " + string(instance_number(obj_b)) + " " + string(instance_number(obj_a)));
            game_end();
            exit;
        }
        if (t == 2) {
            show_debug_message("= before " + string(instance_number(obj_a)) + " " + string(instance_number(obj_b)));
            target = instance_find(obj_a, 0);
            instance_deactivate_object(obj_a);
        }
    event step:
        if (t == 2) {
            instance_activate_object(obj_a);
            with (target) instance_change(obj_b, false);
        }
        if (t == 4) {
            n = 0;
            with (obj_b) other.n += 1;
            global.bsteps = 0;
        }
        if (t == 5) {
            show_debug_message("= number " + string(instance_number(obj_b)) + " with " + string(n) + " a " +
                               string(instance_number(obj_a)) + " steps " + string(global.bsteps));
            )" + ending + R"(
        }
        if (t == 7) {
            show_debug_message("= after " + string(instance_number(obj_b)) + " " + string(instance_number(all)));
            game_end();
        }
room rm_one
    speed 240
    instance obj_ctrl 0 0
    instance obj_a 10 10
    instance obj_a 20 10
    instance obj_b 30 10
room rm_two
    speed 240
    instance obj_ctrl 0 0
)";
}

// Before the mend the changed instance stood twice in obj_b's lists: counted
// 3 times, met twice by with and stepped twice, and the node left behind
// after it was destroyed or its room left was read after the free.
TEST(PendingFilingGame, AnInstanceReactivatedAndChangedInOnePhaseIsFiledOnce) {
    const std::string counted = "number 2 with 2 a 1 steps 2";
    const struct {
        const char* name;
        std::string ending;
        std::vector<std::string> lines;
    } rows[] = {
        {"destroyed", "with (obj_b) instance_destroy();", {"before 2 1", counted, "after 0 2"}},
        {"its room left", "room_goto_next();", {"before 2 1", counted, "next room 0 0"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::RunOnBothEngines(Refiled(row.ending), 0, row.lines);
    }
}

// Room creation code runs on a bare instance that no room holds and that is
// gone when the code ends: whatever it asks of itself must leave no trace in
// the lists the step commits. The room's own instance keeps its depth and
// object, and the game runs on.
TEST(PendingFilingGame, RoomCodeAskingChangesOfItsBareInstanceLeavesNothingPending) {
    const struct {
        const char* code;
        const char* printed;
    } rows[] = {
        {"depth = -7;", "code -7 0"},
        {"action_change_object(obj_a, 0);", "code 0 1"},
        {"action_change_object(obj_a, 1);", "code 0 1"},
        {"instance_change(obj_a, false);", "code 0 0"},
        {"instance_deactivate_object(self); instance_activate_object(self);", "code 0 0"},
        {"instance_deactivate_all(true); instance_activate_all();", "code 0 0"},
        {"instance_destroy(); action_kill_object();", "code 0 0"},
        {"instance_copy(false); depth = 3; instance_change(obj_a, false);", "code 3 0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        const std::string game = std::string(R"(game "RoomCode"
object obj_b
object obj_a
    event step:
        show_debug_message("= step " + string(instance_number(obj_a)) + " " + string(instance_number(obj_b)) +
                           " " + string(instance_number(all)) + " " + string(depth) + " " + string(object_index));
        game_end();
room rm_one
    speed 240
    creation:
        )") + row.code + R"(
        show_debug_message("= " + "code " + string(depth) + " " + string(object_index));
    instance obj_a 10 10
)";
        testsupport::RunOnBothEngines(game, 0, {row.printed, "step 1 0 1 0 1"});
    }
}

}  // namespace
