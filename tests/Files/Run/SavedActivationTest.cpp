// Writer-made games that save while a deactivation or activation is still
// waiting for the step's commit, load the save later and check that the
// instance is whole again: found by its object, stepped, moved and drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/GameExecutable.h"

namespace {

// The controller's step: a setup step, the saving step, a step that loads,
// the step the load brings back, then three steps watched. The watcher reads
// the mover through its id, which finds it in either room list.
std::string Game(const std::string& setup, const std::string& beforeSave, const std::string& afterSave,
                 const std::string& afterLoad) {
    return R"(game "Keeper"
object obj_x
    event create:
        hspeed = 1;
        stepped = 0;
        drawn = 0;
        global.mover = id;
    event step:
        stepped += 1;
    event draw:
        drawn += 1;
object obj_ctrl
    event create:
        phase = 0;
        t = 0;
    event step:
        var who;
        t += 1;
        who = global.mover;
        if (phase == 0) {
            )" + setup + R"(
            phase = 1;
        } else if (phase == 1) {
            )" + beforeSave + R"(
            phase = 3;
            game_save("s.sav");
            phase = 2;
            )" + afterSave + R"(
        } else if (phase == 2) {
            game_load("s.sav");
            phase = 9;
        } else if (phase == 3) {
            )" + afterLoad + R"(
            phase = 4;
        } else if (phase == 4) {
            x0 = who.x;
            s0 = who.stepped;
            d0 = who.drawn;
            t0 = t;
            phase = 5;
        } else if (phase == 5 && t == t0 + 3) {
            n = 0;
            with (obj_x) other.n += 1;
            show_debug_message("= " + string(instance_number(obj_x)) + " " + string(n) + " " +
                               string(instance_number(all)) + " moved " + string(who.x - x0) + " stepped " +
                               string(who.stepped - s0) + " drawn " + string(who.drawn - d0));
            game_end();
        } else if (phase == 9 || t > 40) {
            show_debug_message("= the load never came");
            game_end();
        }
room rm_keep
    speed 240
    instance obj_ctrl 0 0
    instance obj_x 10 10
)";
}

TEST(SavedActivation, AnInstanceSavedWhileItsActivationWaitsComesBackWhole) {
    const struct {
        const char* name;
        std::string game;
    } rows[] = {
        {"deactivated in the saving event, activated after the load",
         Game("", "instance_deactivate_object(obj_x);", "", "instance_activate_all();")},
        {"activated in the saving event",
         Game("instance_deactivate_object(obj_x);", "instance_activate_object(obj_x);", "", "")},
        {"an autosave that deactivates everything, saves and activates again",
         Game("", "instance_deactivate_all(true);", "instance_activate_all();", "instance_activate_all();")},
    };
    const std::vector<std::string> whole = {"1 1 2 moved 3 stepped 3 drawn 3"};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::RunOnBothEngines(row.game, 0, whole);
    }
}

}  // namespace
