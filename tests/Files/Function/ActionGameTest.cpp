// A writer-made game whose own events call only action routines (movement,
// score, lives with their event, an alarm, a message, drawing, room changes
// and the end), run headless by the executable through two rooms; a probe
// object prints what the game's state and pixels became.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackageWriter.h"
#include "support/GameExecutable.h"

namespace {

using testsupport::OnEvent;

packwriter::Instance At(const char* object) {
    packwriter::Instance inst;
    inst.object = object;
    return inst;
}

TEST(ActionGame, RunsThroughTwoRoomsOnActionsAlone) {
    packwriter::Project p = testsupport::SmallGame("Actions", 64, {}, {});

    packwriter::Object player = testsupport::GameObject("obj_player", {
        OnEvent(0, 0,
                "action_set_score(10); action_set_life(2);"
                "action_set_relative(1); action_move_to(10, 20); action_set_relative(0);"
                "action_set_alarm(3, 0);"),
        OnEvent(2, 0,
                "action_set_relative(1); action_set_score(5); action_set_relative(0);"
                "action_message(\"Going#on\"); action_next_room(0);"),
        OnEvent(8, 0,
                "action_color(255); action_set_relative(1); action_draw_rectangle(0, 0, 3, 3, 0);"
                "action_set_relative(0); action_draw_health(0, 50, 63, 60, 1, 12);"),
    });
    packwriter::Object finish = testsupport::GameObject("obj_finish", {
        OnEvent(0, 0,
                "action_set_relative(1); action_set_life(-1); action_set_life(-1); action_set_life(-1);"
                "action_set_relative(0); action_set_alarm(2, 0);"),
        OnEvent(7, 6, "action_set_relative(1); action_set_score(100); action_set_relative(0);"),
        OnEvent(2, 0, "if (action_if_previous_room() && !action_if_next_room()) action_end_game();"),
    });
    packwriter::Object probe = testsupport::GameObject("obj_probe", {
        OnEvent(0, 0, "global.last = \"\";"),
        OnEvent(8, 0,
                "var line; line = \"= room \" + string(room) + \" score \" + string(score) + \" lives \" +"
                "  string(lives) + \" player \" + string(draw_getpixel(11, 21)) + \" bar \" +"
                "  string(draw_getpixel(30, 55)) + \" empty \" + string(draw_getpixel(40, 5));"
                "if (global.last != line) { show_debug_message(line);"
                "  global.last = line; }"),
    });
    probe.depth = -100;
    p.objects = {player, finish, probe};

    packwriter::Room one;
    one.name = "rm_one";
    one.width = one.height = 64;
    one.speed = 240;
    one.instances = {At("obj_player"), At("obj_probe")};
    packwriter::Room two = one;
    two.name = "rm_two";
    two.instances = {At("obj_finish"), At("obj_probe")};
    p.rooms = {one, two};

    const std::vector<std::string> expected = {
        "room 0 score 10 lives 2 player 255 bar 255 empty 12632256",
        // Lives ran out once (2, 1, 0, -1): one no-more-lives event, 100 points.
        "room 1 score 115 lives -1 player 12632256 bar 12632256 empty 12632256",
    };
    const testsupport::GameRun run = testsupport::RunExpectingLines(p, 0, expected);
    // Headless, the message box's text goes to the error stream, its hash
    // sign a line break there too.
    EXPECT_NE(run.err.find("Going\non"), std::string::npos) << run.err;
}

}  // namespace
