// The program's bitmap font: the glyph places and sizes games measure text
// by, and a picture whose glyphs a drawn quad's half-pixel margin can sample
// around without picking up a neighbour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files/Platform/EmbeddedFont.h"

namespace {

struct Glyph {
    int x, y, width, height;
};

Glyph At(int code) {
    const uint8_t* m = EmbeddedFont_Metrics() + (code - EMBEDDED_FONT_FIRST) * 4;
    return {m[0], m[1], m[2], m[3]};
}

bool Inked(int x, int y) { return EmbeddedFont_Coverage()[y * EMBEDDED_FONT_WIDTH + x] != 0; }

TEST(EmbeddedFont, GlyphsStandWhereTextIsMeasuredBy) {
    const struct {
        int code;
        Glyph glyph;
    } rows[] = {
        {' ', {0, 0, 7, 13}},    // only its width counts
        {'0', {0, 17, 11, 13}},
        {'@', {0, 32, 13, 13}},
        {'A', {14, 32, 11, 13}},
        {'a', {11, 65, 9, 14}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(1, char(r.code)));
        const Glyph g = At(r.code);
        if (r.code != ' ') {
            EXPECT_EQ(g.x, r.glyph.x);
            EXPECT_EQ(g.y, r.glyph.y);
            EXPECT_EQ(g.height, r.glyph.height);
        }
        EXPECT_EQ(g.width, r.glyph.width);
    }
}

TEST(EmbeddedFont, EveryGlyphLiesApartOnThePictureWithItsInkInside) {
    // Which glyph's box (widened by a pixel each way) covers each pixel.
    std::vector<int> owner(size_t(EMBEDDED_FONT_WIDTH) * EMBEDDED_FONT_HEIGHT, -1);
    for (int code = EMBEDDED_FONT_FIRST; code <= EMBEDDED_FONT_LAST; ++code) {
        SCOPED_TRACE(code);
        const Glyph g = At(code);
        ASSERT_GT(g.width, 0);
        ASSERT_GT(g.height, 0);
        ASSERT_LE(g.x + g.width, EMBEDDED_FONT_WIDTH);
        ASSERT_LE(g.y + g.height, EMBEDDED_FONT_HEIGHT);
        int ink = 0;
        for (int y = g.y; y < g.y + g.height; ++y) {
            EXPECT_FALSE(Inked(g.x, y)) << "a column of air leads each glyph";
            for (int x = g.x; x < g.x + g.width; ++x) {
                ink += Inked(x, y);
                int& o = owner[size_t(y) * EMBEDDED_FONT_WIDTH + size_t(x)];
                EXPECT_EQ(o, -1) << "overlaps glyph " << o;
                o = code;
            }
        }
        EXPECT_EQ(ink > 0, code != ' ');
        // No ink on the ring of pixels just outside the box.
        for (int y = g.y - 1; y <= g.y + g.height; ++y)
            for (int x = g.x - 1; x <= g.x + g.width; ++x) {
                const bool ring = y < g.y || y == g.y + g.height || x < g.x || x == g.x + g.width;
                if (ring && x >= 0 && y >= 0 && x < EMBEDDED_FONT_WIDTH && y < EMBEDDED_FONT_HEIGHT) {
                    EXPECT_FALSE(Inked(x, y)) << x << "," << y;
                }
            }
    }
    // Ink belongs to some glyph.
    for (int y = 0; y < EMBEDDED_FONT_HEIGHT; ++y)
        for (int x = 0; x < EMBEDDED_FONT_WIDTH; ++x)
            if (Inked(x, y)) {
                EXPECT_NE(owner[size_t(y) * EMBEDDED_FONT_WIDTH + size_t(x)], -1) << x << "," << y;
            }
}

}  // namespace
