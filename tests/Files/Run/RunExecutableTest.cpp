// The executable runs a writer-made game through two rooms until the game
// ends itself, with every room event in its order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackageWriter.h"
#include "support/GameExecutable.h"

namespace {

using testsupport::CodeText;
using testsupport::OnEvent;

// Each room places its own walker, so create runs again in the second room and sets steps back to
// 0. That gives two steps per room: the second step moves on while global.leg is 1 and ends the
// game when it is 2.
packwriter::Project TwoRooms() {
    packwriter::Project p;
    p.name = "Walk";
    packwriter::Object walker;
    walker.name = "obj_walker";
    walker.events = {
        OnEvent(0, 0, "steps = 0; show_debug_message(\"= create\");"),
        OnEvent(7, 2, "show_debug_message(\"= game start\");"),
        OnEvent(7, 4, "show_debug_message(\"= room start\");"),
        OnEvent(3, 0,
           "show_debug_message(\"= step\"); steps += 1;"
           "if (steps == 2) { if (global.leg == 2) game_end(); else room_goto_next(); }"),
        OnEvent(7, 5, "show_debug_message(\"= room end\");"),
        OnEvent(7, 3, "show_debug_message(\"= game end\");"),
    };
    p.objects.push_back(walker);
    for (int leg = 1; leg <= 2; ++leg) {
        packwriter::Room room;
        room.name = "rm_leg" + std::to_string(leg);
        room.speed = 120;
        // The expected order has this code run after the walker's create event and before room
        // start, so global.leg is set before the first step reads it.
        room.creation = CodeText("global.leg = " + std::to_string(leg) + "; show_debug_message(\"= room code\");");
        packwriter::Instance walkerHere;
        walkerHere.object = "obj_walker";
        room.instances.push_back(walkerHere);
        p.rooms.push_back(room);
    }
    return p;
}

TEST(RunExecutable, AGameWalksThroughTwoRoomsAndEndsItself) {
    const testsupport::GameRun run = testsupport::RunGame(TwoRooms());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Game start appears once, between the first create and the first room code; game end comes
    // last, after the second room's own room end.
    const std::vector<std::string> expected = {
        "create", "game start", "room code", "room start", "step", "step", "room end",
        "create", "room code",  "room start", "step",      "step", "room end", "game end",
    };
    EXPECT_EQ(testsupport::MarkedLines(run.output), expected) << run.output << run.debug;
}

}  // namespace
