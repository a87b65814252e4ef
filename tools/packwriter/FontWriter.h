// Package fonts for the writer: a glyph sheet and glyph records made from a
// TrueType file rasterised at write time, or cut from a sprite strip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace packwriter {

struct Image;

struct FontGlyphRecord {
    uint16_t code;
    int16_t x, y, width, height, shift, offset;  // x, y on the sheet
};

struct Font {
    std::string name;
    std::string faceName;  // empty: written as none
    int size = 12;
    bool bold = false, italic = false;
    int first = 32, last = 127;
    int charset = 0;
    int antialias = 3;
    float scaleX = 1, scaleY = 1;
    // One of the two sources: a TrueType file (rasterised at `size` pixels,
    // characters first to last) or a strip of equal frames, one per character.
    std::string trueTypeFile;
    std::optional<std::vector<uint32_t>> stripPixels;
    int stripWidth = 0, stripHeight = 0, stripFrames = 0;
    std::string stripCharacters;  // UTF-8, frame order
    bool proportional = true;
    int separation = 1;
};

// The sheet (0xAARRGGBB, rows from the top) and the glyphs sorted by code;
// false with *error when the font cannot be made.
bool BuildFontSheet(const Font& font, Image* sheet, std::vector<FontGlyphRecord>* glyphs, std::string* error);

}  // namespace packwriter
