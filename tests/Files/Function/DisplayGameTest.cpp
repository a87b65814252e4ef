// A writer-made game run headless by the executable that calls the display,
// window, texture, tile and window/system built-ins and reads pixels back
// through a view, printing what they answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackageWriter.h"
#include "support/GameExecutable.h"

namespace {

using testsupport::OnEvent;

packwriter::Image Fill(int w, int h, uint32_t argb) {
    packwriter::Image image;
    image.width = w;
    image.height = h;
    image.pixels.assign(size_t(w) * h, argb);
    return image;
}

TEST(DisplayGame, EachFamilyAnswersFromGameCode) {
    packwriter::Sprite dot;
    dot.name = "spr_dot";
    dot.frames = {Fill(8, 8, 0xFF00FF00)};
    packwriter::Background tiles;
    tiles.name = "bg_tiles";
    tiles.image = Fill(16, 16, 0xFF0000FF);

    const std::vector<packwriter::Event> events = {
        OnEvent(0, 0, "step = 0;"),
        OnEvent(3, 0,
                "step += 1;"
                "if (step == 1) {"
                "  show_debug_message(\"= display \" + string(display_get_width() > 0) + \" \" +"
                "    string(display_get_orientation()) + \" \" + string(display_aa >= 0) + \" \" +"
                "    string(display_reset(0, false)));"
                "  window_set_caption(\"Tiles and views\"); window_set_colour(c_red); window_set_cursor(cr_none);"
                "  show_debug_message(\"= window \" + window_get_caption() + \" \" + string(window_get_width()) +"
                "    \"x\" + string(window_get_height()) + \" \" + string(window_get_colour()) + \" \" +"
                "    string(window_get_cursor()) + \" \" + string(window_get_fullscreen()) + \" \" +"
                "    string(window_get_visible()));"
                "  t = tile_add(bg_tiles, 0, 0, 4, 4, 10, 10, 10);"
                "  show_debug_message(\"= tiles \" + string(tile_get_count()) + \" \" + string(tile_exists(t)) +"
                "    \" \" + string(tile_get_x(t)) + \" \" + string(tile_get_blend(t)) + \" \" +"
                "    string(tile_find(5, 5, false) != -1) + \" \" + string(array_length_1d(tile_get_ids_at_depth(10))));"
                "  tile_layer_shift(10, 100, 0);"
                "  show_debug_message(\"= layer \" + string(tile_get_x(t)) + \" \" + string(tile_layer_find(10, 113, 13) == t));"
                "  t2 = tile_add(bg_tiles, 0, 0, 4, 4, 0, 0, 20);"
                "  uv = sprite_get_uvs(spr_dot, 0); tex = sprite_get_texture(spr_dot, 0);"
                "  show_debug_message(\"= texture \" + string(array_length_1d(uv)) + \" \" + string(uv[2] > uv[0]) +"
                "    \" \" + string(texture_exists(tex)) + \" \" + string(texture_get_width(tex)));"
                "  texture_preload(tex); texture_set_priority(tex, 1); texture_set_interpolation(true);"
                "  texture_set_repeat(false); texture_set_blending(true);"
                "  clipboard_set_text(\"copied\");"
                "  show_debug_message(\"= system \" + clipboard_get_text() + \" \" + string(clipboard_has_text()) +"
                "    \" \" + string(set_program_priority(0)));"
                "} else if (step == 2) {"
                "  show_debug_message(\"= order \" + string(tile_get_id(0) == t2) + \" \" + string(tile_get_count()));"
                "  draw_enable_drawevent(false);"
                "} else if (step == 3) {"
                "  draw_enable_drawevent(true);"
                "} else game_end();"),
        OnEvent(8, 0,
                "if (step <= 3) {"
                "  draw_clear(0);"
                "  draw_set_colour(c_white); draw_rectangle(8, 8, 14, 14, false);"
                "  draw_set_colour(c_red); draw_rectangle(0, 10, 3, 13, false);"
                "  show_debug_message(\"= draw \" + string(step) + \" \" + string(draw_getpixel(11, 11)) + \" \" +"
                "    string(draw_getpixel(-5, 11)) + \" \" + string(view_current));"
                "}"),
    };

    packwriter::Room room;
    room.name = "rm_display";
    room.width = 64;
    room.height = 64;
    room.speed = 240;
    room.views = true;
    packwriter::RoomView view;
    view.wview = view.hview = 32;  // room (0, 0, 32, 32) on the whole window: twice the size
    view.wport = view.hport = 64;
    room.viewList = {view};
    packwriter::Tile tile;
    tile.width = tile.height = 16;
    tile.depth = 10;
    room.tiles = {tile};
    packwriter::Instance inst;
    inst.object = "obj_probe";
    room.instances.push_back(inst);
    packwriter::Project p = testsupport::SmallGame("Display", 64, {testsupport::GameObject("obj_probe", events)}, {room});
    p.sprites = {dot};
    p.backgrounds = {tiles};
    // Room point (11, 11) is window point (22, 22), inside the white square
    // drawn at twice the size; (-5, 11) falls left of the window and reads
    // the edge pixel, which is red. The draw of step 2 is switched off.
    const std::vector<std::string> expected = {
        "display 1 0 1 0",
        "window Tiles and views 64x64 255 -1 0 1",
        "tiles 2 1 10 16777215 1 2",
        "layer 110 1",
        "texture 4 1 0 1",
        "system copied 1 0",
        "draw 1 16777215 255 0",
        "order 1 3",
        "draw 3 16777215 255 0",
    };
    testsupport::RunExpectingLines(p, 0, expected);
}

// A game whose header asks for full screen leaves it for the window size
// its header asked for.
TEST(DisplayGame, LeavingAFullScreenStartGivesTheHeadersWindowSize) {
    const std::vector<packwriter::Event> events = {
        OnEvent(0, 0, "step = 0;"),
        OnEvent(3, 0,
                "step += 1;"
                "if (step == 1) {"
                "  show_debug_message(\"= start \" + string(window_get_fullscreen()));"
                "  window_set_fullscreen(false);"
                "} else if (step == 3) {"
                "  show_debug_message(\"= window \" + string(window_get_width()) + \"x\" +"
                "    string(window_get_height()) + \" \" + string(window_get_fullscreen()));"
                "  game_end();"
                "}"),
    };
    packwriter::Project p = testsupport::SmallGame("Full", 64, {testsupport::GameObject("obj_probe", events)},
                                                   {testsupport::BlackRoom("rm_full", 64, {{"obj_probe", 0, 0}})});
    p.windowWidth = 200;
    p.windowHeight = 150;
    p.optionFlags |= 1;
    testsupport::RunExpectingLines(p, 0, {"start 1", "window 200x150 0"});
}

}  // namespace
