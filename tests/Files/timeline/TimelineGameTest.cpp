// A writer-made game on both engines: a time line whose package lists two
// moments at one time and its moments out of order, changed by the built-ins
// while an instance runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/GameExecutable.h"

namespace {

const char* kGame = R"(game "Moments"
script scr_three:
    show_debug_message("= three at " + string(timeline_position));
script scr_other:
    show_debug_message("= other");
object obj_runner
    event create:
        show_debug_message("= size " + string(timeline_size(tl)) + " max " + string(timeline_max_moment(tl)));
        timeline_index = tl;
        timeline_position = 0;
        timeline_speed = 1;
        timeline_running = true;
        steps = 0;
    event step:
        steps += 1;
        if (steps == 7) {
            show_debug_message("= again");
            timeline_moment_add_script(tl, 3, scr_three);
            timeline_moment_add_script(tl, 5, scr_other);
            timeline_moment_clear(tl, 5);
            timeline_moment_clear(tl, 4);
            timeline_moment_clear(tl, 99);
            show_debug_message("= size " + string(timeline_size(tl)) + " max " + string(timeline_max_moment(tl)));
            timeline_position = 0;
        }
        if (steps == 14) {
            timeline_clear(tl);
            timeline_moment_clear(tl, 2);
            show_debug_message("= size " + string(timeline_size(tl)) + " max " + string(timeline_max_moment(tl)));
        }
        if (steps == 16) game_end();
timeline tl
    moment 5:
        show_debug_message("= five a");
    moment 2:
        show_debug_message("= two");
    moment 5:
        show_debug_message("= five b");
    moment 0:
        show_debug_message("= zero");
room rm
    speed 240
    instance obj_runner 0 0
)";

TEST(TimelineGame, MomentsAtOneTimeRunInListedOrderAndTheFirstIsCleared) {
    // Steps 1-6 pass positions 0 to 5 (moments run before the step event);
    // in step 7 the time line is changed and goes back to 0.
    testsupport::RunOnBothEngines(kGame, 0,
                                  {"size 4 max 5", "zero", "two", "five a", "five b", "again", "size 4 max 5", "zero",
                                   "two", "three at 4", "five b", "size 0 max 0"});
}

}  // namespace
