// The executable runs a writer-made game through two rooms until the game
// ends itself, with every room event in its order.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "PackageCompiler.h"
#include "PackageWriter.h"
#include "support/TestSupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

packwriter::Code Text(const std::string& text) { return packwriter::Code{text, std::nullopt}; }

packwriter::Event On(int kind, int number, const std::string& text) {
    packwriter::Event e;
    e.kind = kind;
    e.number = number;
    e.code = Text(text);
    return e;
}

packwriter::Project TwoRooms() {
    packwriter::Project p;
    p.name = "Walk";
    packwriter::Object walker;
    walker.name = "obj_walker";
    walker.events = {
        On(0, 0, "steps = 0; show_debug_message(\"= create\");"),
        On(7, 2, "show_debug_message(\"= game start\");"),
        On(7, 4, "show_debug_message(\"= room start\");"),
        On(3, 0,
           "show_debug_message(\"= step\"); steps += 1;"
           "if (steps == 2) { if (global.leg == 2) game_end(); else room_goto_next(); }"),
        On(7, 5, "show_debug_message(\"= room end\");"),
        On(7, 3, "show_debug_message(\"= game end\");"),
    };
    p.objects.push_back(walker);
    for (int leg = 1; leg <= 2; ++leg) {
        packwriter::Room room;
        room.name = "rm_leg" + std::to_string(leg);
        room.speed = 120;
        room.creation = Text("global.leg = " + std::to_string(leg) + "; show_debug_message(\"= room code\");");
        packwriter::Instance walkerHere;
        walkerHere.object = "obj_walker";
        room.instances.push_back(walkerHere);
        p.rooms.push_back(room);
    }
    return p;
}

// The lines the game wrote, in order.
std::vector<std::string> GameLines(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("= ", 0) == 0) out.push_back(line.substr(2));
    return out;
}

TEST(RunExecutable, AGameWalksThroughTwoRoomsAndEndsItself) {
    TempDir dir;
    packwriter::Output out;
    std::string error;
    ASSERT_TRUE(packwriter::WriteCompiled(TwoRooms(), &out, &error)) << error;
    ASSERT_TRUE(packwriter::WriteFiles(out, dir.file("game.win"), &error)) << error;
    auto result = testsupport::Run(
        {LARKSPIRE_EXE, "-game", "game.win", "-output", "output.log", "-debugoutput", "debug.log"}, dir.path(),
        {"XDG_DATA_HOME=" + dir.file("data")});
    const std::string log = ReadFile(dir.file("output.log"));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> expected = {
        "create", "game start", "room code", "room start", "step", "step", "room end",
        "create", "room code",  "room start", "step",      "step", "room end", "game end",
    };
    EXPECT_EQ(GameLines(log), expected) << log << ReadFile(dir.file("debug.log"));
}

}  // namespace
