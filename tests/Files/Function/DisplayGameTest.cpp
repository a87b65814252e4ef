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

// A game whose header asks for full screen and a 200 x 150 window, with one
// probe that counts its steps in `step`, says at its first step whether it
// started full screen, and runs the given code at every step.
packwriter::Project FullScreenStart(const std::string& stepCode) {
    const std::vector<packwriter::Event> events = {
        OnEvent(0, 0, "step = 0; t = 0; s = 0; w = 0; h = 0; checked = 0;"),
        OnEvent(3, 0,
                "step += 1;"
                "if (step == 1) show_debug_message(\"= start \" + string(window_get_fullscreen()));" +
                    stepCode),
    };
    packwriter::Project p = testsupport::SmallGame("Full", 64, {testsupport::GameObject("obj_probe", events)},
                                                   {testsupport::BlackRoom("rm_full", 64, {{"obj_probe", 0, 0}})});
    p.windowWidth = 200;
    p.windowHeight = 150;
    p.optionFlags |= 1;
    return p;
}

// Prints the window's size and full-screen flag under the given mark.
std::string ShowWindow(const std::string& mark) {
    return "show_debug_message(\"= " + mark + " \" + string(window_get_width()) + \"x\" +"
           "  string(window_get_height()) + \" \" + string(window_get_fullscreen()));";
}

TEST(DisplayGame, LeavingAFullScreenStartGivesTheHeadersWindowSize) {
    const packwriter::Project p = FullScreenStart(
        "if (step == 1) window_set_fullscreen(false);"
        "if (step == 3) {" + ShowWindow("window") + " game_end(); }");
    testsupport::RunExpectingLines(p, 0, {"start 1", "window 200x150 0"});
}

// The window system reports the runtime's own full-screen switch back as a
// resize, late; taken for the player's, it would give the header's window
// the desktop's size once the game leaves full screen.
TEST(DisplayGame, LeavingFullScreenAfterAWhileGivesTheHeadersWindowSize) {
    const packwriter::Project p = FullScreenStart(
        "if (step == 1) t = current_time;"
        "if (s == 0 && current_time - t > 600) { window_set_fullscreen(false); s = step; }"
        "if (s > 0 && step == s + 2) {" + ShowWindow("window") + " game_end(); }");
    testsupport::RunExpectingLines(p, 0, {"start 1", "window 200x150 0"});
}

// After leaving full screen the game sets a new size at every step for
// 600 ms and at least a dozen steps, however slow the machine, whenever the
// late report of the switch comes in: each step finds the size the step
// before set. A lost size is printed.
TEST(DisplayGame, SizesSetJustAfterLeavingFullScreenAreKept) {
    const packwriter::Project p = FullScreenStart(
        "if (step == 1) window_set_fullscreen(false);"
        "if (step == 3) t = current_time;"
        "if (step >= 3) {"
        "  if (w > 0) {"
        "    checked += 1;"
        "    if (window_get_width() != w || window_get_height() != h)"
        "      show_debug_message(\"= lost \" + string(w) + \"x\" + string(h) + \" at step \" + string(step) + \": \" +"
        "        string(window_get_width()) + \"x\" + string(window_get_height()));"
        "  }"
        "  if (current_time - t > 600 && checked > 10) {"
        "    show_debug_message(\"= end \" + string(checked > 10)); game_end();"
        "  } else {"
        "    if (w == 300) { w = 320; h = 240; } else { w = 300; h = 200; }"
        "    window_set_size(w, h);"
        "  }"
        "}");
    testsupport::RunExpectingLines(p, 0, {"start 1", "end 1"});
}

// After leaving full screen the game alternates, one step each, for 600 ms
// and at least a dozen steps:
// set a rectangle at (10, 20) of a new size, which the next reset keeps in
// place, then display_reset, whose reset centres the window again. The step
// after each checks it; a misplaced window is printed with its offset.
TEST(DisplayGame, RectanglesAndDisplayResetsJustAfterLeavingFullScreenPlaceTheWindow) {
    const packwriter::Project p = FullScreenStart(
        "if (step == 1) window_set_fullscreen(false);"
        "if (step == 3) t = current_time;"
        "if (step >= 4) {"
        "  checked += 1;"
        "  if ((step - 3) mod 2 == 1) { ex = 10; ey = 20; what = \"rectangle\"; }"
        "  else { ex = (display_get_width() - w) div 2; ey = (display_get_height() - h) div 2; what = \"reset\"; }"
        "  if (window_get_x() != ex || window_get_y() != ey || window_get_width() != w || window_get_height() != h)"
        "    show_debug_message(\"= wrong after \" + what + \" at step \" + string(step) + \": \" +"
        "      string(window_get_x() - ex) + \" \" + string(window_get_y() - ey) + \" \" +"
        "      string(window_get_width()) + \"x\" + string(window_get_height()) + \" for \" + string(w) + \"x\" + string(h));"
        "}"
        "if (step >= 3) {"
        "  if ((step - 3) mod 2 == 1) {"
        "    display_reset(0, false);"
        "  } else if (current_time - t > 600 && checked > 10) {"
        "    show_debug_message(\"= end \" + string(checked > 10)); game_end();"
        "  } else {"
        "    if (w == 300) { w = 320; h = 240; } else { w = 300; h = 200; }"
        "    window_set_rectangle(10, 20, w, h);"
        "  }"
        "}");
    testsupport::RunExpectingLines(p, 0, {"start 1", "end 1"});
}

// A windowed game (the header's 320 x 240) goes full screen and back
// `roundTrips` times, a size set while windowed each time, then goes full
// screen once more; two steps later it leaves full screen and sets a
// rectangle in that same step. For 600 ms and at least a dozen steps after,
// the window must be that rectangle, whatever the window system reports
// late of the earlier switches; a wrong one is printed.
packwriter::Project LeaveAndPlace(int roundTrips) {
    const std::vector<packwriter::Event> events = {
        OnEvent(0, 0, "step = 0; n = 0; s = 0; t = 0; checked = 0;"),
        OnEvent(3, 0,
                "step += 1;"
                "if (s == 0) {"
                "  if (step mod 4 == 1) window_set_fullscreen(true);"
                "  else if (step mod 4 == 3 && n == " + std::to_string(roundTrips) + ") {"
                "    window_set_fullscreen(false); window_set_rectangle(30, 40, 200, 150);"
                "    s = step; t = current_time;"
                "  } else if (step mod 4 == 3) { window_set_fullscreen(false); n += 1; }"
                "  else if (step mod 4 == 0) window_set_size(280 + 40 * (n mod 2), 220);"
                "} else {"
                "  checked += 1;"
                "  if (window_get_x() != 30 || window_get_y() != 40 || window_get_width() != 200 ||"
                "      window_get_height() != 150 || window_get_fullscreen())"
                "    show_debug_message(\"= wrong at step \" + string(step - s) + \": \" + string(window_get_x()) +"
                "      \",\" + string(window_get_y()) + \" \" + string(window_get_width()) + \"x\" +"
                "      string(window_get_height()) + \" \" + string(window_get_fullscreen()));"
                "  if (current_time - t > 600 && checked > 12) {"
                "    show_debug_message(\"= end \" + string(n)); game_end();"
                "  }"
                "}"),
    };
    packwriter::Project p = testsupport::SmallGame("Place", 64, {testsupport::GameObject("obj_probe", events)},
                                                   {testsupport::BlackRoom("rm_place", 64, {{"obj_probe", 0, 0}})});
    p.windowWidth = 320;
    p.windowHeight = 240;
    return p;
}

TEST(DisplayGame, LeavingFullScreenAndSettingARectangleInOneStepGivesThatRectangle) {
    for (int roundTrips : {0, 12}) {
        SCOPED_TRACE(roundTrips == 0 ? "after one switch" : "after a dozen");
        testsupport::RunExpectingLines(LeaveAndPlace(roundTrips), 0, {"end " + std::to_string(roundTrips)});
    }
}

// A windowed game with a frame moves its window, then resets the display,
// which centres it. Each step after, the window's corner reads back as
// placed: the moved corner, then the centred one, frame or no frame.
TEST(DisplayGame, AMovedWindowAndAResetOneReadBackWhereTheyWerePut) {
    const std::vector<packwriter::Event> events = {
        OnEvent(0, 0, "step = 0; ex = 50; ey = 60;"),
        OnEvent(3, 0,
                "step += 1;"
                "if (step == 1) window_set_position(50, 60);"
                "if (step >= 2 && (window_get_x() != ex || window_get_y() != ey))"
                "  show_debug_message(\"= wrong at step \" + string(step) + \": \" + string(window_get_x()) + \",\" +"
                "    string(window_get_y()) + \" for \" + string(ex) + \",\" + string(ey));"
                "if (step == 4) {"
                "  display_reset(0, false);"
                "  ex = (display_get_width() - window_get_width()) div 2;"
                "  ey = (display_get_height() - window_get_height()) div 2;"
                "}"
                "if (step == 8) { show_debug_message(\"= end\"); game_end(); }"),
    };
    packwriter::Project p = testsupport::SmallGame("Moved", 64, {testsupport::GameObject("obj_probe", events)},
                                                   {testsupport::BlackRoom("rm_moved", 64, {{"obj_probe", 0, 0}})});
    p.windowWidth = 320;
    p.windowHeight = 240;
    testsupport::RunExpectingLines(p, 0, {"end"});
}

}  // namespace
