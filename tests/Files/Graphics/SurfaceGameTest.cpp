// A writer-made game run headless by the executable that makes, fills,
// draws, reads, resizes and frees surfaces through the surface built-ins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackageWriter.h"
#include "support/GameExecutable.h"

namespace {

using testsupport::OnEvent;

TEST(SurfaceGame, SurfacesAreMadeFilledDrawnReadAndFreedByGameCode) {
    const std::vector<packwriter::Event> events = {
        OnEvent(0, 0, "step = 0; s = -1;"),
        OnEvent(3, 0, "step += 1; if (step == 3) game_end();"),
        OnEvent(8, 0,
           "if (step == 1) {"
           "  s = surface_create(16, 8);"
           "  show_debug_message(\"= made \" + string(s) + \" \" + string(surface_get_width(s)) + \" \" +"
           "    string(surface_get_height(s)) + \" \" + string(surface_exists(s)));"
           "  show_debug_message(\"= target \" + string(surface_set_target(s)));"
           "  draw_clear(255);"
           "  show_debug_message(\"= reset \" + string(surface_reset_target()));"
           "  show_debug_message(\"= read \" + string(surface_getpixel(s, 3, 3)) + \" \" +"
           "    string(surface_getpixel_ext(s, 3, 3)));"
           "  draw_surface(s, 0, 0);"
           "  show_debug_message(\"= drawn \" + string(draw_getpixel(3, 3)) + \" \" + string(draw_getpixel(20, 3)));"
           "  show_debug_message(\"= resize \" + string(surface_resize(application_surface, 32, 32)));"
           "} else if (step == 2) {"
           "  show_debug_message(\"= app \" + string(surface_get_width(application_surface)));"
           "  surface_free(s);"
           "  show_debug_message(\"= freed \" + string(surface_exists(s)) + \" \" + string(surface_get_width(s)));"
           "  show_debug_message(\"= again \" + string(surface_create(4, 4)));"
           "}"),
    };
    // The application surface took id 0; red is 255 and with full alpha
    // 255 + 255 * 16777216.
    const std::vector<std::string> expected = {
        "made 1 16 8 1", "target 1",    "reset 1", "read 255 4278190335", "drawn 255 0",
        "resize 1",      "app 32",      "freed 0 -1", "again 2",
    };
    testsupport::RunExpectingLines(
        testsupport::SmallGame("Surfaces", 64, {testsupport::GameObject("obj_painter", events)},
                               {testsupport::BlackRoom("rm_surfaces", 64, {{"obj_painter"}})}),
        0, expected);
}

// The white texture is made through the texture table when graphics start,
// so every later texture id follows it: in a game without texture pages it
// holds id 0 and the first surfaces' textures take 1 and 2.
TEST(SurfaceGame, TextureIdsFollowTheWhiteTexture) {
    const std::vector<packwriter::Event> events = {
        OnEvent(3, 0,
           "s = surface_create(8, 8); t = surface_create(4, 4);"
           "show_debug_message(\"= first \" + string(s) + \" \" + string(surface_get_texture(s)));"
           "show_debug_message(\"= second \" + string(t) + \" \" + string(surface_get_texture(t)));"
           "game_end();"),
    };
    testsupport::RunExpectingLines(
        testsupport::SmallGame("TextureIds", 32, {testsupport::GameObject("obj_probe", events)},
                               {testsupport::BlackRoom("rm_ids", 32, {{"obj_probe"}})}),
        0, {"first 0 1", "second 1 2"});
}

// Coordinates and sizes near the ends of int clip to the surfaces, and a
// size no image can have is refused, instead of overflowing.
TEST(SurfaceGame, PartsFarOutsideTheSurfacesClipWithoutOverflow) {
    const std::vector<packwriter::Event> events = {
        OnEvent(0, 0, "done = 0;"),
        OnEvent(3, 0, "if (done) game_end();"),
        OnEvent(8, 0,
           "if (done) exit; done = 1;"
           "a = surface_create(16, 8); b = surface_create(16, 8);"
           "surface_set_target(a); draw_clear(255); surface_reset_target();"
           "surface_set_target(b); draw_clear(0); surface_reset_target();"
           "var big; big = 2147483647;"
           "surface_save_part(a, \"p.png\", big - 40, 0, 100, 4);"
           "surface_save_part(a, \"q.png\", 4, 2, big, big);"
           "surface_copy_part(b, big - 40, 0, a, 0, 0, 100, 100);"
           "surface_copy_part(b, 0, 0, a, big - 40, big - 40, 100, 100);"
           "surface_copy_part(b, 4, 4, a, 2, 2, big, big);"
           "show_debug_message(\"= copied \" + string(surface_getpixel(b, 5, 5)) + \" \" +"
           "  string(surface_getpixel(b, 3, 3)));"),
    };
    testsupport::RunExpectingLines(
        testsupport::SmallGame("SurfaceParts", 32, {testsupport::GameObject("obj_painter", events)},
                               {testsupport::BlackRoom("rm_parts", 32, {{"obj_painter"}})}),
        0, {"copied 255 0"});
}

// Surfaces keep their exact size up to 8192 a side; beyond that none is made,
// the game gets -1 and the terminal hears why.
TEST(SurfaceGame, SurfacesUpTo8192ASideAreMadeAndLargerOnesFailLoudly) {
    const std::vector<packwriter::Event> events = {
        OnEvent(3, 0,
           "w = surface_create(5000, 16);"
           "show_debug_message(\"= wide \" + string(w >= 0) + \" \" + string(surface_get_width(w)));"
           "surface_set_target(w); draw_clear(255); surface_reset_target();"
           "show_debug_message(\"= far \" + string(surface_getpixel(w, 4999, 15)));"
           "sprite_create_from_surface(w, 0, 0, 5000, 16, false, false, 0, 0);"
           "show_debug_message(\"= resize \" + string(surface_resize(w, 8192, 100)) + \" \" +"
           "  string(surface_exists(w)) + \" \" + string(surface_get_width(w)) + \" \" + string(surface_get_height(w)));"
           "show_debug_message(\"= tall \" + string(surface_get_height(surface_create(16, 8192))));"
           "show_debug_message(\"= beyond \" + string(surface_create(8193, 16)));"
           "game_end();"),
    };
    const testsupport::GameRun run = testsupport::RunExpectingLines(
        testsupport::SmallGame("BigSurfaces", 32, {testsupport::GameObject("obj_probe", events)},
                               {testsupport::BlackRoom("rm_big", 32, {{"obj_probe"}})}),
        0, {"wide 1 5000", "far 255", "resize 1 1 8192 100", "tall 8192", "beyond -1"});
    EXPECT_NE(run.err.find("CreateTexture failed"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("8193 x 16"), std::string::npos) << run.err;
    // An image from it is wider than any texture: the terminal hears that too.
    EXPECT_NE(run.err.find("A 5000 x 16 image is larger than the largest texture"), std::string::npos) << run.err;
}

// Game code often draws a sprite, background or surface and frees it at
// once: what the open batch holds with its texture must be drawn with it.
// Into a blue surface, a red 32 x 32 square of each kind, each freed right
// after it is drawn, then a red sprite that is kept; the fifth square stays
// blue. Done in a step event and in a draw event.
TEST(SurfaceGame, WhatIsDrawnJustBeforeItsTextureIsFreedStillShows) {
    auto drawAndFree = [](const std::string& target) {
        return target + " = surface_create(160, 32);"
               "var r, spr, bg, keep, i, row;"
               "r = surface_create(32, 32); surface_set_target(r); draw_clear(c_red); surface_reset_target();"
               "spr = sprite_create_from_surface(r, 0, 0, 32, 32, false, false, 0, 0);"
               "bg = background_create_from_surface(r, 0, 0, 32, 32, false, false);"
               "keep = sprite_create_from_surface(r, 0, 0, 32, 32, false, false, 0, 0);"
               "surface_set_target(" + target + "); draw_clear(c_blue);"
               "draw_sprite(spr, 0, 0, 0); sprite_delete(spr);"
               "draw_background(bg, 32, 0); background_delete(bg);"
               "draw_surface(r, 64, 0); surface_free(r);"
               "draw_sprite(keep, 0, 96, 0);"
               "surface_reset_target();"
               "row = \"= " + target + "\";"
               "for (i = 0; i < 5; i += 1) row += \" \" + string(surface_getpixel(" + target + ", 16 + i * 32, 16));"
               "show_debug_message(row);";
    };
    const std::vector<packwriter::Event> events = {
        OnEvent(0, 0, "step = 0;"),
        OnEvent(3, 0, "step += 1; if (step == 1) {" + drawAndFree("stepped") + "} if (step == 3) game_end();"),
        OnEvent(8, 0, "if (step == 1) {" + drawAndFree("drawn") + "}"),
    };
    testsupport::RunExpectingLines(
        testsupport::SmallGame("FreedAfterDrawing", 32, {testsupport::GameObject("obj_painter", events)},
                               {testsupport::BlackRoom("rm_freed", 32, {{"obj_painter"}})}),
        0, {"stepped 255 255 255 255 16711680", "drawn 255 255 255 255 16711680"});
}

}  // namespace
