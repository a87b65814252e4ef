// A writer-made game, run in-process on the OpenGL device, whose sprite is a
// vector sprite from the package and which adds another from an ".xjs" file
// beside it: the game's own reads of the pixels come back as lines.
#include <sstream>
#include <string>
#include <vector>

#include "VectorWriter.h"
#include "support/PackageGame.h"

namespace {

const char* kGame = R"(game "Vectors"
window 64 64
sprite spr_shape
    vector 32 32
    shape rect 0 0 32 8 linear 0xFFFF0000 0xFF0000FF
    clip rect 0 8 16 24
    shape rect 0 8 32 24 solid 0xFF00FF00
object obj_shape
    sprite spr_shape
    event create:
        added = sprite_add("star.XJS", 0, false, false, 0, 0);
        show_debug_message("added " + string(added) + " " + string(sprite_get_width(added)) + " " +
                           string(sprite_get_number(spr_shape)) + " " + string(sprite_get_width(spr_shape)));
    event draw:
        draw_sprite(sprite_index, 0, x, y);
        draw_sprite(added, 0, 32, 32);
        show_debug_message(string(draw_getpixel(2, 4)) + " " + string(draw_getpixel(30, 4)) + " " +
                           string(draw_getpixel(8, 16)) + " " + string(draw_getpixel(24, 16)) + " " +
                           string(draw_getpixel(40, 40)));
room rm_shape
    size 64 64
    speed 30
    colour 0
    instance obj_shape 0 0
)";

class VectorGame : public testsupport::DrawnGame {};

// A game colour (red in the low byte) as its red, green and blue.
std::vector<int> Channels(long colour) { return {int(colour & 0xFF), int(colour >> 8 & 0xFF), int(colour >> 16 & 0xFF)}; }

TEST_F(VectorGame, PackageAndFileVectorSpritesDrawWithTheirFillsAndClip) {
    packwriter::VectorSprite star;
    star.bounds[1] = star.bounds[3] = 16;
    packwriter::VectorFillStyle blue;
    blue.colour = 0xFF0000FFu;
    star.items.push_back(packwriter::VectorShapeItem(1, blue, packwriter::VectorRectanglePath(0, 0, 16, 16)));
    star.frames.resize(1);
    star.frames[0].entries.resize(1);
    testsupport::WriteFile(m_dir.file("star.XJS"), packwriter::VectorBytes(star));

    Start(kGame);
    EXPECT_EQ(m_output.out, "added 1 16 1 32\n");
    const Lines lines = Frame();
    ASSERT_EQ(lines.size(), 1u);
    std::istringstream in(lines[0]);
    long left, right, clipped, outside, added;
    ASSERT_TRUE(in >> left >> right >> clipped >> outside >> added) << lines[0];
    // The gradient runs red to blue; the green shows only inside the clip;
    // the added square is blue. Full colour draws each byte as 254 of 255.
    const std::vector<int> l = Channels(left), r = Channels(right);
    EXPECT_GT(l[0], 230);
    EXPECT_LT(l[2], 25);
    EXPECT_GT(r[2], 230);
    EXPECT_LT(r[0], 25);
    EXPECT_GE(Channels(clipped)[1], 250);
    EXPECT_EQ(outside, 0);
    EXPECT_GE(Channels(added)[2], 250);
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

}  // namespace
