// Writer-made games whose code creates, finds, changes and destroys
// instances, performs events, reaches variables by name, changes rooms,
// saves and loads, each run headless through the executable and checked by
// the lines it writes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "PackageWriter.h"
#include "support/GameExecutable.h"

namespace {

using testsupport::CodeText;
using testsupport::GameRun;
using testsupport::OnEvent;

packwriter::Room RoomOf(const std::string& name, const std::vector<std::string>& objects,
                        const std::string& creation = "") {
    packwriter::Room room;
    room.name = name;
    room.speed = 120;
    if (!creation.empty()) room.creation = CodeText(creation);
    for (const std::string& object : objects) {
        packwriter::Instance here;
        here.object = object;
        room.instances.push_back(here);
    }
    return room;
}

// The lines between "begin" and "end" that the game's code wrote, run-time
// error reports left out.
std::vector<std::string> GameLines(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    bool on = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "begin") on = true;
        else if (line == "end") on = false;
        else if (on && line.rfind("ERROR", 0) != 0) out.push_back(line);
    }
    return out;
}

// A ball keeps hit points; a big ball is a ball with ten more. The
// controller works through the instance, event and variable routines in its
// create event, saves at its second step and moves on; the second room loads
// the save, and the restored controller reports and ends the game.
packwriter::Project SaveAndComeBack() {
    packwriter::Project p;
    p.name = "Marbles";
    packwriter::Sprite disc;
    disc.name = "spr_disc";
    disc.frames.push_back(packwriter::Image{16, 16, std::vector<uint32_t>(16 * 16, 0xFF00FF00u)});
    p.sprites.push_back(disc);
    packwriter::Object ball;
    ball.name = "obj_ball";
    ball.sprite = 0;
    ball.events = {
        OnEvent(0, 0, "hp = 3;"),
        OnEvent(1, 0, "show_debug_message(\"destroyed with \" + string(hp));"),
        OnEvent(7, 10, "show_debug_message(\"user 0 at \" + string(x));"),
    };
    packwriter::Object big;
    big.name = "obj_big";
    big.parent = "obj_ball";
    big.sprite = 0;
    big.events = {OnEvent(0, 0, "event_inherited(); hp += 10; show_debug_message(\"big has \" + string(hp));")};
    packwriter::Object ctrl;
    ctrl.name = "obj_ctrl";
    ctrl.events = {
        OnEvent(0, 0,
           "show_debug_message(\"begin\");"
           "global.phase = 0; steps = 0;"
           "a = instance_create(10.9, 10, obj_ball);"
           "b = instance_create(200, 10, obj_big);"
           "show_debug_message(instance_number(obj_ball));"
           "show_debug_message(instance_number(obj_big));"
           "show_debug_message(instance_find(obj_ball, 1) == b);"
           "show_debug_message(instance_nearest(190, 10, obj_ball) == b);"
           "show_debug_message(instance_furthest(190, 10, obj_ball) == a);"
           "with (a) event_user(0);"
           "event_perform_object(obj_ball, 7, 10);"
           "variable_global_set(\"answer\", 2.5);"
           "show_debug_message(variable_global_get(\"answer\"));"
           "show_debug_message(variable_global_exists(\"answer\"));"
           "variable_local_set(\"mine\", \"kept\");"
           "show_debug_message(variable_local_get(\"mine\"));"
           "with (a) instance_destroy();"
           "with (a) instance_destroy();"
           "show_debug_message(instance_exists(a));"
           "instance_deactivate_object(obj_big);"
           "show_debug_message(instance_number(obj_ball));"
           "instance_activate_object(obj_big);"
           "show_debug_message(instance_exists(obj_big));"
           "show_debug_message(position_meeting(205, 15, obj_ball));"
           "show_debug_message(position_empty(500, 400));"
           "with (b) instance_change(obj_ball, true);"
           "show_debug_message(instance_number(obj_ball));"
           "show_debug_message(\"end\");"),
        OnEvent(3, 0,
           "steps += 1;"
           "if (global.phase == 0 && steps == 2) {"
           "  global.phase = 1; game_save(\"save.dat\"); global.phase = 2;"
           "  show_debug_message(\"begin\"); show_debug_message(\"saved\"); show_debug_message(\"end\");"
           "  room_goto_next();"
           "} else if (global.phase == 1) {"
           "  show_debug_message(\"begin\");"
           "  show_debug_message(room);"
           "  show_debug_message(steps);"
           "  show_debug_message(instance_number(obj_ball));"
           "  show_debug_message(variable_local_get(\"mine\"));"
           "  show_debug_message(global.answer);"
           "  show_debug_message(\"end\");"
           "  game_end();"
           "}"),
    };
    // Ends the game should the load not bring it back.
    packwriter::Object watchdog;
    watchdog.name = "obj_watchdog";
    watchdog.events = {
        OnEvent(0, 0, "t = 0;"),
        OnEvent(3, 0, "t += 1; if (t == 30) { show_debug_message(\"still in the second room\"); game_end(); }"),
    };
    p.objects = {ball, big, ctrl, watchdog};
    p.rooms.push_back(RoomOf("rm_first", {"obj_ctrl"}));
    p.rooms.push_back(RoomOf("rm_second", {"obj_watchdog"},
                             "show_debug_message(\"begin\");"
                             "show_debug_message(room);"
                             "show_debug_message(instance_number(obj_ball));"
                             "show_debug_message(\"end\");"
                             "game_load(\"save.dat\");"));
    return p;
}

TEST(GameCodeExecutable, InstancesRoomsAndASavedGameComeBackAsWritten) {
    const GameRun run = testsupport::RunGame(SaveAndComeBack(), {"-noerrors"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> expected = {
        // the controller's create event
        "big has 13",     // the inherited create ran first
        "2",              // balls, counting the big one
        "1",              // big ones
        "1",              // the second ball is the big one
        "1",              // nearest to 190
        "1",              // furthest from 190
        "user 0 at 10.90",
        "user 0 at 0",    // the controller runs the ball's handler on itself
        "2.50",
        "1",
        "kept",
        "destroyed with 3",  // once, however often it is asked
        "0",              // the destroyed ball is gone at once
        "0",              // the big one deactivated
        "1",              // and back at once
        "1",              // it covers the point
        "1",              // nothing covers this one
        "destroyed with 13",  // the big one turns into a plain ball
        "1",
        // its second step
        "saved",
        // the second room
        "1",
        "0",
        // back in the first room from the save
        "0",
        "3",
        "1",
        "kept",
        "2.50",
    };
    EXPECT_EQ(GameLines(run.output), expected) << run.output << run.debug;
}

// A fatal error ends the game after its report; without a display a
// non-fatal one is only logged and the game goes on (here to its own end).
TEST(GameCodeExecutable, ErrorsEndTheGameCleanlyAfterTheirReport) {
    struct Case {
        const char* code;
        const char* message;
        bool fatal;
    } const cases[] = {
        {"room_goto(42);", "Unexisting room number: 42", true},
        {"instance_create(0, 0, 99);", "Creating instance for non-existing object: 99", false},
        {"instance_create(0, \"0\", 0);", "instance_create( ) error: Illegal type", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        packwriter::Project p;
        p.name = "Lost";
        packwriter::Object walker;
        walker.name = "obj_walker";
        walker.events = {
            OnEvent(0, 0, c.code),
            OnEvent(3, 0, "show_debug_message(\"stepped\"); game_end();"),
        };
        p.objects = {walker};
        p.rooms.push_back(RoomOf("rm_only", {"obj_walker"}));
        const GameRun run = testsupport::RunGame(p, {"-noerrors"});
        EXPECT_EQ(run.exitCode, c.fatal ? 3 : 0) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << "the output console keeps its copy\n" << run.output;
        EXPECT_EQ(run.output.find("stepped") != std::string::npos, !c.fatal) << run.output;
    }
}

// A game that asks for every error to be fatal ends at its first one, with
// the report it would have shown anyway and the exit code of a fatal error.
TEST(GameCodeExecutable, AGameThatMakesEveryErrorFatalEndsAtAnOrdinaryOne) {
    packwriter::Project p;
    p.name = "Strict";
    p.options.abortOnAllErrors = true;
    packwriter::Object walker;
    walker.name = "obj_walker";
    walker.events = {
        OnEvent(0, 0, "instance_create(0, 0, 99); show_debug_message(\"went on\");"),
        OnEvent(3, 0, "show_debug_message(\"stepped\"); game_end();"),
    };
    p.objects = {walker};
    p.rooms.push_back(RoomOf("rm_only", {"obj_walker"}));
    const GameRun run = testsupport::RunGame(p, {"-noerrors"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("ERROR in\naction number 1\nof Create Event\nfor object obj_walker:\n\n\n"
                           "Creating instance for non-existing object: 99"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.output.find("stepped"), std::string::npos) << run.output;
}

}  // namespace
