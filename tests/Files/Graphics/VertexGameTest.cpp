// A writer-made game, run in-process on the OpenGL device, that makes a
// vertex format and buffer in its create event and submits it every draw:
// its own reads of the pixels come back as lines.
#include <string>
#include <vector>

#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "support/PackageGame.h"

namespace {

const char* kGame = R"(game "Vertices"
window 64 64
object obj_mesh
    event create:
        vertex_format_begin();
        vertex_format_add_position();
        vertex_format_add_colour();
        fmt = vertex_format_end();
        buf = vertex_create_buffer();
        vertex_begin(buf, fmt);
        vertex_position(buf, 0, 0); vertex_colour(buf, c_red, 1);
        vertex_position(buf, 32, 0); vertex_colour(buf, c_red, 1);
        vertex_position(buf, 0, 32); vertex_colour(buf, c_red, 1);
        vertex_position(buf, 32, 0); vertex_colour(buf, c_lime, 1);
        vertex_position(buf, 32, 32); vertex_colour(buf, c_lime, 1);
        vertex_position(buf, 0, 32); vertex_colour(buf, c_lime, 1);
        vertex_end(buf);
        frame = 0;
        show_debug_message("format " + string(fmt) + " buffer " + string(buf));
    event draw:
        frame += 1;
        if (frame == 2) vertex_freeze(buf);
        vertex_submit(buf, pr_trianglelist, -1);
        show_debug_message("pixels " + string(draw_getpixel(4, 4)) + " " + string(draw_getpixel(28, 28)) + " " +
                           string(draw_getpixel(48, 48)));
room rm_mesh
    size 64 64
    speed 30
    colour 0
    instance obj_mesh 0 0
)";

class VertexGame : public testsupport::DrawnGame {};

TEST_F(VertexGame, ABufferBuiltByTheGameIsDrawnEveryFrameAndWhenFrozen) {
    Start(kGame);
    EXPECT_EQ(m_output.out, "format 16777216 buffer 0\n");
    // Red is 255 and lime 65280 in the game's colour form; the corner below
    // the buffer keeps the room's black.
    EXPECT_EQ(Frame(), (Lines{"pixels 255 65280 0"}));
    EXPECT_EQ(Frame(), (Lines{"pixels 255 65280 0"}));  // frozen in this frame's draw
    EXPECT_EQ(Frame(), (Lines{"pixels 255 65280 0"}));
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

}  // namespace
