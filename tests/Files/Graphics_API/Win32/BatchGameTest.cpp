// A writer-made game run by the executable that draws primitives too short
// to make a whole line or triangle, then whole shapes and sprites, on the
// screen and on a surface, and reads what they left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackageWriter.h"
#include "support/GameExecutable.h"

namespace {

// Each step draws one row on the screen, then on a surface: the row's short
// primitives, then three green sprites; some rows draw a whole lime triangle
// too. A row prints the three sprites' pixels, the black gap between the
// first two and, where it has one, its probe: the triangle's inside (lime)
// and a place beside it, or a line no request drew (black, 0).
const char* kGame = R"(game "ShortPrimitives"
window 64 64
sprite spr_green
    frame fill 4 4 0xFF00FF00
script probe:
    if (global.where == 0) return draw_getpixel(argument0, argument1);
    return surface_getpixel(global.surf, argument0, argument1);
script line_probe:
    return probe(31, 45) + probe(32, 45) + probe(33, 45);
script short_prim:
    draw_primitive_begin(argument0);
    draw_vertex(argument1, argument2);
    if (argument3) draw_vertex(argument1 + 32, argument2);
    draw_primitive_end();
script whole_triangle:
    draw_primitive_begin(pr_trianglelist);
    draw_vertex(16, 24); draw_vertex(48, 24); draw_vertex(16, 56);
    draw_primitive_end();
script draw_row:
    switch (argument0) {
        case 0: short_prim(pr_linestrip, 10, 40, false); break;
        case 1: short_prim(pr_linelist, 10, 40, false); break;
        case 2: short_prim(pr_trianglelist, 10, 40, true); break;
        case 3: short_prim(pr_trianglestrip, 10, 40, true); break;
        case 4: short_prim(pr_trianglefan, 10, 40, true); break;
        case 5: short_prim(pr_linestrip, 32, 30, false); short_prim(pr_linestrip, 32, 60, false); break;
        case 6: short_prim(pr_linelist, 32, 30, false); short_prim(pr_linelist, 32, 60, false); break;
        case 7: short_prim(pr_trianglelist, 0, 40, true); short_prim(pr_trianglelist, 0, 60, true); whole_triangle(); break;
        case 8:
            draw_primitive_begin(pr_linelist);
            draw_vertex(2, 62); draw_vertex(10, 62); draw_vertex(32, 30);
            draw_primitive_end();
            short_prim(pr_linelist, 32, 60, false);
            break;
        case 9: short_prim(pr_pointlist, 60, 60, false); break;
        case 10:
            d3d_primitive_begin(pr_trianglelist);
            d3d_vertex(0, 40, 0); d3d_vertex(32, 40, 0);
            d3d_primitive_end();
            d3d_primitive_begin(pr_trianglelist);
            d3d_vertex_colour(16, 24, 0, c_lime, 1); d3d_vertex_colour(48, 24, 0, c_lime, 1);
            d3d_vertex_colour(16, 56, 0, c_lime, 1);
            d3d_primitive_end();
            break;
        case 11:
            d3d_primitive_begin(pr_linestrip);
            d3d_vertex(32, 30, 0);
            d3d_primitive_end();
            d3d_primitive_begin(pr_linestrip);
            d3d_vertex(32, 60, 0);
            d3d_primitive_end();
            break;
        case 12: vertex_submit(global.part, pr_trianglelist, -1); vertex_submit(global.whole, pr_trianglelist, -1); break;
        case 13: d3d_model_draw(global.model, 0, 0, 0, -1); break;
    }
object obj_rows
    event create:
        global.row = 0; global.surf = -1; global.where = 0;
        vertex_format_begin(); vertex_format_add_position(); vertex_format_add_colour();
        var fmt; fmt = vertex_format_end();
        global.part = vertex_create_buffer();
        vertex_begin(global.part, fmt);
        vertex_position(global.part, 0, 40); vertex_colour(global.part, c_lime, 1);
        vertex_position(global.part, 32, 40); vertex_colour(global.part, c_lime, 1);
        vertex_end(global.part);
        global.whole = vertex_create_buffer();
        vertex_begin(global.whole, fmt);
        vertex_position(global.whole, 16, 24); vertex_colour(global.whole, c_lime, 1);
        vertex_position(global.whole, 48, 24); vertex_colour(global.whole, c_lime, 1);
        vertex_position(global.whole, 16, 56); vertex_colour(global.whole, c_lime, 1);
        vertex_end(global.whole);
        global.model = d3d_model_create();
        d3d_model_primitive_begin(global.model, pr_trianglelist);
        d3d_model_vertex_colour(global.model, 0, 40, 0, c_lime, 1);
        d3d_model_vertex_colour(global.model, 32, 40, 0, c_lime, 1);
        d3d_model_primitive_end(global.model);
        d3d_model_primitive_begin(global.model, pr_trianglelist);
        d3d_model_vertex_colour(global.model, 16, 24, 0, c_lime, 1);
        d3d_model_vertex_colour(global.model, 48, 24, 0, c_lime, 1);
        d3d_model_vertex_colour(global.model, 16, 56, 0, c_lime, 1);
        d3d_model_primitive_end(global.model);
    event step:
        if (global.row >= 14) game_end();
    event draw:
        if (global.row >= 14) exit;
        if (!surface_exists(global.surf)) global.surf = surface_create(64, 64);
        var r; r = global.row;
        for (global.where = 0; global.where < 2; global.where += 1) {
            if (global.where == 1) surface_set_target(global.surf);
            draw_clear(c_black);
            draw_set_colour(c_lime);
            draw_row(r);
            draw_sprite(spr_green, 0, 8, 8); draw_sprite(spr_green, 0, 24, 8); draw_sprite(spr_green, 0, 40, 8);
            if (global.where == 1) surface_reset_target();
            var text; text = "= " + string(r) + " " + string(global.where) + " " + string(probe(9, 9)) + " " +
                string(probe(25, 9)) + " " + string(probe(41, 9)) + " gap " + string(probe(18, 11));
            if (r == 5 || r == 6 || r == 8 || r == 11) text += " line " + string(line_probe());
            if (r == 7 || r == 10 || r == 12 || r == 13)
                text += " inside " + string(probe(20, 28)) + " outside " + string(probe(30, 50));
            show_debug_message(text);
        }
        global.row += 1;
room rm_rows
    size 64 64
    speed 240
    colour 0
    instance obj_rows 0 0
)";

std::vector<std::string> Expected() {
    std::vector<std::string> lines;
    for (int row = 0; row < 14; ++row) {
        for (int where = 0; where < 2; ++where) {
            std::string line = std::to_string(row) + " " + std::to_string(where) + " 65280 65280 65280 gap 0";
            if (row == 5 || row == 6 || row == 11 || row == 8) line += " line 0";
            // The 3D builders' own vertex colours carry red's lowest bit.
            if (row == 7 || row == 12) line += " inside 65280 outside 0";
            if (row == 10 || row == 13) line += " inside 65281 outside 0";
            lines.push_back(line);
        }
    }
    return lines;
}

// A short primitive draws nothing and leaves nothing behind: the sprites and
// whole shapes after it, in the same buffer or the same batch, draw where
// they were asked, and two short ones never make a line between them.
TEST(BatchGame, PrimitivesTooShortToDrawLeaveLaterShapesWhole) {
    for (bool text : {false, true}) {
        packwriter::Project project;
        std::string error;
        ASSERT_TRUE(packwriter::ParseProject(kGame, &project, &error)) << error;
        project.textPackage = text;
        SCOPED_TRACE(text ? "text package" : "bytecode package");
        testsupport::RunExpectingLines(project, 0, Expected());
    }
}

}  // namespace
