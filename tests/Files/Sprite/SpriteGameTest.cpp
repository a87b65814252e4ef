// A writer-made game run by the executable headless: two disc sprites drawn
// into the frame, read back by the game's own code, and their precise
// collision reported only once the discs themselves touch.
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

packwriter::Event On(int kind, int number, const std::string& text) {
    packwriter::Event e;
    e.kind = kind;
    e.number = number;
    e.code = packwriter::Code{text, std::nullopt};
    return e;
}

packwriter::Object Obj(const std::string& name, int sprite, std::vector<packwriter::Event> events) {
    packwriter::Object o;
    o.name = name;
    o.sprite = sprite;
    o.events = std::move(events);
    return o;
}

packwriter::Sprite Disc(const std::string& name, uint32_t argb) {
    packwriter::Sprite s;
    s.name = name;
    s.frames.push_back(packwriter::DiscImage(16, argb));
    s.precise = true;
    return s;
}

// Two 16-pixel discs: red at (0, 0) and green at (13, 13), where their boxes
// overlap in a 3 x 3 corner that neither disc covers. At the second step the
// green one moves to (8, 0), into the red one.
packwriter::Project TwoDiscs() {
    packwriter::Project p;
    p.name = "Discs";
    p.windowWidth = 64;
    p.windowHeight = 64;
    p.sprites = {Disc("spr_red", 0xFFFF0000u), Disc("spr_green", 0xFF00FF00u)};
    const std::string probe =
        "show_debug_message(\"= pixels \" + string(global.step) + \" \" + string(draw_getpixel(8, 8)) + \" \" + "
        "string(draw_getpixel(21, 21)) + \" \" + string(draw_getpixel(14, 14)) + \" \" + "
        "string(draw_getpixel(20, 8)));";
    p.objects = {
        Obj("obj_probe", -1,
            {On(0, 0, "global.step = 0;"),
             On(3, 0, "global.step += 1; if (global.step == 3) game_end();"),
             On(8, 73, probe)}),
        Obj("obj_red", 0, {On(4, 2, "show_debug_message(\"= collide \" + string(global.step));")}),
        Obj("obj_green", 1, {On(3, 0, "if (global.step == 2) { x = 8; y = 0; }")}),
    };
    packwriter::Room room;
    room.name = "rm_discs";
    room.width = 64;
    room.height = 64;
    room.speed = 240;
    room.colour = 0;
    const int place[3][2] = {{40, 40}, {0, 0}, {13, 13}};
    const char* objects[3] = {"obj_probe", "obj_red", "obj_green"};
    for (int i = 0; i < 3; ++i) {
        packwriter::Instance inst;
        inst.object = objects[i];
        inst.x = place[i][0];
        inst.y = place[i][1];
        room.instances.push_back(inst);
    }
    p.rooms = {room};
    return p;
}

std::vector<std::string> GameLines(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("= ", 0) == 0) out.push_back(line.substr(2));
    return out;
}

TEST(SpriteGame, TwoDiscsAreDrawnAndCollideOnlyWhereTheirPixelsMeet) {
    TempDir dir;
    packwriter::Output out;
    std::string error;
    ASSERT_TRUE(packwriter::WriteCompiled(TwoDiscs(), &out, &error)) << error;
    ASSERT_TRUE(packwriter::WriteFiles(out, dir.file("game.win"), &error)) << error;
    auto result = testsupport::Run(
        {LARKSPIRE_EXE, "-game", "game.win", "-output", "output.log", "-debugoutput", "debug.log"}, dir.path(),
        {"XDG_DATA_HOME=" + dir.file("data")});
    const std::string log = ReadFile(dir.file("output.log"));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Colours as the game reads them: red 255, green 65280, the room's black 0.
    // Step 1: each disc at its place, the shared box corner empty, no collision.
    // Step 2: green moved under red (red drawn last at equal depth) and now
    // over the old corner, with the collision.
    const std::vector<std::string> expected = {
        "pixels 1 255 65280 0 0",
        "collide 2",
        "pixels 2 255 0 65280 65280",
    };
    EXPECT_EQ(GameLines(log), expected) << log << ReadFile(dir.file("debug.log"));
}

}  // namespace
