// A writer-made game run headless by the executable that draws in 3D from
// game code: a perspective camera over a repeating floor, blocks, a model
// saved and loaded by the game, lighting, fog and culling, read back pixel
// by pixel with draw_getpixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackageWriter.h"
#include "support/GameExecutable.h"

namespace {

using testsupport::OnEvent;

// The camera sits at (0, 0, -10) looking down +z with +y up and a 90 degree
// view, so a point (x, y) at depth d from the eye shows at
// (32 + 32 x / d, 32 - 32 y / d) on the 64 x 64 screen. The floor, a
// vertical plane at z = 100 (depth 110), is textured with a 16 x 16 surface
// whose left half is red and right half blue, repeated four times across
// x = -200 .. 200: screen columns 10, 25, 39 and 54 fall in red, blue, red
// and blue stripes (u = 1.24, 1.76, 2.24, 2.76).
const char* kDraw =
    "if (step == 1) {"
    "  s = surface_create(16, 16);"
    "  surface_set_target(s);"
    "  draw_clear(c_red);"
    "  draw_rectangle_colour(8, 0, 16, 16, c_blue, c_blue, c_blue, c_blue, false);"
    "  surface_reset_target();"
    "  tex = surface_get_texture(s);"
    "  var m; m = d3d_model_create();"
    "  d3d_model_block(m, -10, -10, -10, 10, 10, 10, 1, 1);"
    "  show_debug_message(\"= saved \" + string(d3d_model_save(m, \"models/cube.d3d\")));"
    "  d3d_model_destroy(m);"
    "  model = d3d_model_create();"
    "  show_debug_message(\"= loaded \" + string(d3d_model_load(model, \"models/cube.d3d\")) + \" \" + string(model));"
    "}"
    "d3d_start();"
    "d3d_set_projection_ext(0, 0, -10, 0, 0, 0, 0, 1, 0, 90, 1, 1, 1000);"
    "draw_set_colour(c_white);"
    "var row, i; row = \"= frame \" + string(step);"
    "if (step == 1) {"
    "  d3d_draw_floor(-200, -200, 100, 200, 200, 100, tex, 4, 1);"
    "  draw_set_colour(c_lime);"
    "  d3d_draw_block(-10, -10, 50, 10, 10, 70, -1, 1, 1);"
    "  draw_set_colour(c_yellow);"
    "  d3d_model_draw(model, 0, 40, 60, -1);"
    "  row += \" floor\"; for (i = 0; i < 4; i += 1) row += \" \" + string(draw_getpixel(10 + (i * 29 + 1) div 2, 60));"
    "  row += \" block \" + string(draw_getpixel(32, 32)) + \" \" + string(draw_getpixel(36, 32)) + \" \" + string(draw_getpixel(39, 32));"
    "  row += \" model \" + string(draw_getpixel(32, 10)) + \" \" + string(draw_getpixel(38, 3));"
    "} else if (step == 2 || step == 3) {"
    "  d3d_set_lighting(true);"
    "  d3d_light_define_ambient(c_black);"
    "  d3d_light_define_direction(0, 0, 0, 5 - step * 2, c_white);"
    "  d3d_light_enable(0, true);"
    "  d3d_draw_block(-10, -10, 10, 10, 10, 30, tex, 1, 1);"
    "  d3d_set_lighting(false);"
    "  row += \" lit \" + string(draw_getpixel(26, 32)) + \" \" + string(draw_getpixel(38, 32));"
    "} else if (step == 4) {"
    "  d3d_set_fog(true, c_fuchsia, 50, 100);"
    "  d3d_draw_floor(-200, -200, 100, 200, 200, 100, -1, 1, 1);"
    "  draw_set_colour(c_lime);"
    "  d3d_draw_block(-2, -2, 0, 2, 2, 10, -1, 1, 1);"
    "  d3d_set_fog(false, 0, 0, 0);"
    "  row += \" fog \" + string(draw_getpixel(5, 5)) + \" \" + string(draw_getpixel(32, 32));"
    "} else if (step == 5 || step == 6) {"
    "  d3d_set_culling(step == 6);"
    "  d3d_draw_floor(-200, -200, 100, 200, 200, 100, -1, 1, 1);"
    "  draw_set_colour(c_lime);"
    "  d3d_draw_block(-50, -50, -20, 50, 50, 20, -1, 1, 1);"
    "  draw_set_colour(c_yellow);"
    "  d3d_draw_block(20, -5, 40, 30, 5, 50, -1, 1, 1);"
    "  d3d_set_culling(false);"
    "  row += \" cull \" + string(draw_getpixel(32, 32)) + \" \" + string(draw_getpixel(48, 32));"
    "}"
    "show_debug_message(row);"
    "d3d_end();";

}  // namespace

TEST(D3DGame, GameCodeDrawsFloorsBlocksAndLoadedModelsInPerspective) {
    const packwriter::Project p = testsupport::SmallGame(
        "Models3D", 64,
        {testsupport::GameObject("obj_painter", {OnEvent(0, 0, "step = 0; tex = -1; model = -1;"),
                                                 OnEvent(3, 0, "step += 1; if (step == 7) game_end();"),
                                                 OnEvent(8, 0, kDraw)})},
        {testsupport::BlackRoom("rm_3d", 64, {{"obj_painter"}})});
    // Colours as game code reads them: red 255, lime 65280, yellow 65535,
    // fuchsia 16711935. Shapes take the draw colour with bit 0 cleared (so
    // models can re-colour it), which leaves white as 0xFEFFFF (16711679) and
    // the surface's blue modulated by it as 0xFE0000 (16646144).
    const std::vector<std::string> expected = {
        "saved 1",
        "loaded 1 0",
        "frame 1 floor 255 16646144 255 16646144 block 65280 65280 255 model 65535 255",
        "frame 2 lit 255 16646144",
        "frame 3 lit 0 0",
        "frame 4 fog 16711935 65280",
        "frame 5 cull 65280 65280",
        "frame 6 cull 16711679 65535",
    };
    testsupport::RunExpectingLines(p, 0, expected);
}
