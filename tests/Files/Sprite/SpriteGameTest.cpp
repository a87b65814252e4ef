// A writer-made game run by the executable headless: two disc sprites drawn
// into the frame, read back by the game's own code, and their precise
// collision reported only once the discs themselves touch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackageWriter.h"
#include "support/GameExecutable.h"

namespace {

using testsupport::OnEvent;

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
    packwriter::Project p = testsupport::SmallGame("Discs", 64, {}, {});
    p.sprites = {Disc("spr_red", 0xFFFF0000u), Disc("spr_green", 0xFF00FF00u)};
    const std::string probe =
        "show_debug_message(\"= pixels \" + string(global.step) + \" \" + string(draw_getpixel(8, 8)) + \" \" + "
        "string(draw_getpixel(21, 21)) + \" \" + string(draw_getpixel(14, 14)) + \" \" + "
        "string(draw_getpixel(20, 8)));";
    p.objects = {
        testsupport::GameObject("obj_probe", {OnEvent(0, 0, "global.step = 0;"),
             OnEvent(3, 0, "global.step += 1; if (global.step == 3) game_end();"),
             OnEvent(8, 73, probe)}, -1),
        testsupport::GameObject("obj_red", {OnEvent(4, 2, "show_debug_message(\"= collide \" + string(global.step));")}, 0),
        testsupport::GameObject("obj_green", {OnEvent(3, 0, "if (global.step == 2) { x = 8; y = 0; }")}, 1),
    };
    p.rooms = {testsupport::BlackRoom("rm_discs", 64,
                                     {{"obj_probe", 40, 40}, {"obj_red", 0, 0}, {"obj_green", 13, 13}})};
    return p;
}

TEST(SpriteGame, TwoDiscsAreDrawnAndCollideOnlyWhereTheirPixelsMeet) {
    // Colours as the game reads them: red 255, green 65280, the room's black 0.
    // Step 1: each disc at its place, the shared box corner empty, no collision.
    // Step 2: green moved under red (red drawn last at equal depth) and now
    // over the old corner, with the collision.
    const std::vector<std::string> expected = {
        "pixels 1 255 65280 0 0",
        "collide 2",
        "pixels 2 255 0 65280 65280",
    };
    testsupport::RunExpectingLines(TwoDiscs(), 0, expected);
}

// Package sprites deleted, one after a copy was made of it: the copy and the
// other package sprite draw on, and deleting those leaves nothing behind.
TEST(SpriteGame, DeletedPackageSpritesLeaveTheirCopiesAndTheOthersDrawing) {
    packwriter::Project p = testsupport::SmallGame("Deletes", 64, {}, {});
    p.sprites = {Disc("spr_red", 0xFFFF0000u), Disc("spr_green", 0xFF00FF00u)};
    const std::string draw =
        "if (global.step == 1) { draw_sprite(global.copy, 0, 0, 0); draw_sprite(spr_green, 0, 20, 0); }";
    const std::string probe =
        "show_debug_message(\"= step \" + string(global.step) + \" \" + string(draw_getpixel(8, 8)) + \" \" + "
        "string(draw_getpixel(28, 8)) + \" \" + string(sprite_exists(spr_red)) + string(sprite_exists(spr_green)) + "
        "string(sprite_exists(global.copy)));";
    p.objects = {testsupport::GameObject(
        "obj_probe",
        {OnEvent(0, 0, "global.step = 0; global.copy = sprite_duplicate(spr_red); sprite_delete(spr_red);"),
         OnEvent(3, 0,
                 "global.step += 1; if (global.step == 2) { sprite_delete(global.copy); sprite_delete(spr_green); }"
                 "if (global.step == 3) game_end();"),
         OnEvent(8, 0, draw), OnEvent(8, 73, probe)},
        -1)};
    p.rooms = {testsupport::BlackRoom("rm_deletes", 64, {{"obj_probe", 40, 40}})};
    testsupport::RunExpectingLines(p, 0, {"step 1 255 65280 011", "step 2 0 0 000"});
}

}  // namespace
