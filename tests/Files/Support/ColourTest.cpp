/*
 * Checks the colour helpers against worked values: conversion to and from hue, saturation and
 * value, blending of two colours, and the red-blue swap on raw pixels. A colour is a word with red
 * in the low byte and blue in the third, whereas RGBTriple holds blue first in memory. Hue,
 * saturation and value each run from 0 to 255. The tests share no state and can run in any order.
 */
#include "Files/Support/Support_Colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Colour, ToHsvTable) {
    struct Case {
        uint32_t colour;
        int h, s, v;
    };
    // A hue is degrees times 255 / 360, so 240 degrees gives 170. In the last row red is 128 and
    // blue 64, so the hue is 60 * -64 / 128 = -30, which wraps to 330 and gives 233.75, hence 234.
    const Case cases[] = {
        {0x0000FF, 0, 255, 255},    // red
        {0xFF0000, 170, 255, 255},  // blue
        {0x00FF00, 85, 255, 255},   // green
        {0x00FFFF, 43, 255, 255},   // yellow: 60 degrees
        {0xFF00FF, 213, 255, 255},  // magenta: 300 degrees
        {0x000000, 0, 0, 0},
        {0xFFFFFF, 0, 0, 255},
        {0x808080, 0, 0, 128},
        {0x400080, 234, 255, 128},  // red max, negative hue wraps: 330 degrees
    };
    for (const Case& c : cases) {
        HSVTriple hsv = Colour_GetHSV(c.colour);
        EXPECT_EQ(hsv.hue, c.h) << std::hex << c.colour;
        EXPECT_EQ(hsv.saturation, c.s) << std::hex << c.colour;
        EXPECT_EQ(hsv.value, c.v) << std::hex << c.colour;
    }
}

TEST(Colour, FromHsvTable) {
    struct Case {
        int h, s, v;
        uint32_t colour;
    };
    const Case cases[] = {
        {0, 0, 128, 0x808080},   {0, 255, 255, 0x0000FF}, {255, 255, 255, 0x0000FF},  // hue 255 is hue 0
        {85, 255, 255, 0x00FF00}, {170, 255, 255, 0xFF0000},
        {43, 255, 255, 0x00FFFC},  // 60.7 degrees: red just below full
        {0, 255, 0, 0x000000},
        {128, 128, 200, 0xC8C764},  // sector 3, computed in single precision
    };
    for (const Case& c : cases) {
        HSVTriple hsv;
        HSVTriple_Set(&hsv, c.h, c.s, c.v);
        EXPECT_EQ(HSVTriple_ToColour(&hsv), c.colour) << c.h << "," << c.s << "," << c.v;
    }
}

TEST(Colour, TriplesKeepByteOrderAndLowBytes) {
    RGBTriple rgb;
    RGBTriple_Set(&rgb, 0x12, 0x34, 0x156);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&rgb);
    EXPECT_EQ(bytes[0], 0x56);  // blue first in memory
    EXPECT_EQ(bytes[2], 0x12);
    EXPECT_EQ(RGBTriple_ToColour(&rgb), 0x563412u);
}

TEST(Colour, MergeTable) {
    struct Case {
        uint32_t a, b;
        double t;
        uint32_t out;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The factor is not clamped to 0..1, and each channel is rounded and cut to a byte on its own,
    // without a carry into its neighbour.
    const Case cases[] = {
        {0x000000, 0xFFFFFF, 0.5, 0x808080},   // 127.5 rounds to 128
        {0x000000, 0x0000C8, 2.0, 0x000090},   // 400 keeps its low byte: 144
        {0x000000, 0x0000C8, -1.0, 0x000038},  // -200 keeps its low byte: 56
        {0x000000, 0x000005, 0.5, 0x000002},   // 2.5: halves go to even
        {0x102030, 0x405060, 0.0, 0x102030},
        {0x102030, 0x405060, 1.0, 0x405060},
        {0x102030, 0x405060, nan, 0x000000},
    };
    for (const Case& c : cases) EXPECT_EQ(Colour_Merge(c.a, c.b, c.t), c.out) << std::hex << c.a << " " << c.b << " " << c.t;
}

TEST(Colour, SwapRedBlueSwapsBytesZeroAndTwoOfEveryPixel) {
    uint8_t px[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 99};
    // Three pixels of four bytes: the fourth byte of each stays put, and the 99 behind them would
    // reveal a write past the last pixel.
    SwapRedBlue(px, 3, 1);
    const uint8_t expected[] = {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 99};
    for (int i = 0; i < 13; ++i) EXPECT_EQ(px[i], expected[i]) << i;
    SwapRedBlue(px, -1, 5);  // nothing to do
    EXPECT_EQ(px[0], 3);
}

}  // namespace
