// A writer-made game run by the executable on both engines: its code calls a
// script by index, builds a path, a time line, an object, a background and
// an extra room, grabs a sprite from the frame and reads it back from a
// saved strip, then walks the new room's instance along the new path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/GameExecutable.h"

namespace {

// Holds a whole small game as text and runs it on both engines, comparing the lines it prints with
// a list. The controller object makes its resources in its create event, grabs the frame in its
// draw event at step 1, and leaves for the room it built at step 3. The path and room indices
// travel in global variables, because the walker in the new room needs the path after the
// controller's room is left. Reaching the end of that path ends the game, so a walker that never
// arrives would not finish it.
const char* kGame = R"(game "Resources"
window 64 64
sprite spr_dot
    frame fill 4 4 0xFFFF0000
path pth_line
    point 0 0
    point 10 0
script scr_sum:
    return argument0 + argument1 + argument_count;
script scr_count:
    return string(argument_count) + " " + string(argument14);
script scr_outer:
    script_execute(scr_sum, 1, 1);
    return argument0 + argument_count * 100;
script scr_moment:
    show_debug_message("= moment " + string(global.step));
object obj_ctl
    event create:
        global.step = 0;
        show_debug_message("= sum " + string(script_execute(scr_sum, 2, 3)));
        show_debug_message("= count " + script_execute(scr_count, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
        show_debug_message("= outer " + string(script_execute(scr_outer, 5)));
        p = path_add();
        path_add_point(p, 0, 0, 100);
        path_add_point(p, 40, 0, 100);
        path_set_closed(p, false);
        global.p = p;
        show_debug_message("= path " + path_get_name(p) + " " + string(path_get_length(p)));
        r = room_add();
        room_set_width(r, 64);
        room_set_height(r, 64);
        room_instance_add(r, 0, 0, obj_walker);
        global.r = r;
        t = timeline_add();
        timeline_moment_add_script(t, 2, scr_moment);
        timeline_index = t;
        timeline_position = 0;
        timeline_running = true;
        o = object_add();
        object_set_parent(o, obj_walker);
        show_debug_message("= object " + object_get_name(o) + " " + string(object_is_ancestor(o, obj_walker)));
        b = background_create_colour(8, 8, c_red);
        show_debug_message("= background " + background_get_name(b) + " " + string(background_get_width(b)));
        show_debug_message("= asset " + string(asset_get_index("obj_walker")) + " " + string(asset_get_type("scr_sum")) + " " + string(asset_get_type("pth_line")));
    event step:
        global.step += 1;
        if (global.step == 3) room_goto(global.r);
    event draw:
        if (global.step == 1) {
            s = sprite_create_from_screen(0, 0, 4, 4, 0, 0, 0, 0);
            sprite_save_strip(s, "grab.png");
            a = sprite_add("grab.png", 2, 0, 0, 0, 0);
            show_debug_message("= sprites " + string(s) + " " + string(sprite_get_number(s)) + " " + string(a) + " " + string(sprite_get_width(a)));
        }
object obj_walker
    event create:
        show_debug_message("= walker " + room_get_name(room) + " " + string(room_width));
        path_start(global.p, 20, 0, true);
    event other 8:
        show_debug_message("= end " + string(round(x)));
        game_end();
room rm_start
    size 64 64
    speed 60
    instance obj_ctl 0 0
)";

TEST(ResourceGame, CodeBuildsResourcesAndRunsThroughThemOnBothEngines) {
    // Lines come in run order, without the "= " that the game prints before them. sum is 2 + 3
    // plus an argument count of 2. outer is 5 + 100, so the script called inside left its caller's
    // single argument and count alone. The new path, object and room are numbered after those the
    // game file declares: one path, two objects and one room give 1, 2 and 1. The strip is 4
    // pixels wide and cut in two, so each frame is 2 wide.
    const std::vector<std::string> expected = {
        "sum 7",
        "count 15 15",
        "outer 105",
        "path __newpath1 40",
        "object __newobject2 1",
        "background __newbackground0 8",
        "asset 1 6 5",
        "sprites 1 1 2 2",
        "moment 2",
        "walker __newroom1 64",
        "end 40",
    };
    testsupport::RunOnBothEngines(kGame, 0, expected);
}

}  // namespace
