// The program's own bitmap font: the glyphs of the overlay's picture
// (built-in image 15) and the metrics table the default text font reads.
#pragma once

#include <cstdint>

constexpr int EMBEDDED_FONT_FIRST = 32;
constexpr int EMBEDDED_FONT_LAST = 136;
constexpr int EMBEDDED_FONT_WIDTH = 256;
constexpr int EMBEDDED_FONT_HEIGHT = 128;

// For characters 32 to 136, four bytes each: x, y, width and height of the
// glyph on the 256 × 128 picture.
const uint8_t* EmbeddedFont_Metrics();
// Coverage of the picture, one byte per pixel (0 or 255), rows from the top.
const uint8_t* EmbeddedFont_Coverage();
