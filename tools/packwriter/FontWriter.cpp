/*
 * Turns a font description into one sheet image and a record for each character. BuildFontSheet
 * picks the source: FromTrueType renders glyphs with FreeType and packs them into a new sheet,
 * while FromStrip keeps the strip's pixels as the sheet and only works out where each character
 * sits. Both report failure through the error string, and the records are sorted by character code
 * once either succeeds.
 */
#include "FontWriter.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

#include "PackageWriter.h"

namespace packwriter {

namespace {

constexpr int kSheetWidth = 512;
constexpr int kGap = 2;

// FreeType measures in 64ths of a pixel; rounding up means a part pixel gets a whole one, so 65
// gives 2.
int Ceil26(long v) { return int(std::ceil(double(v) / 64.0)); }

// Code points of UTF-8 text (16-bit, as the runtime keeps them).
std::vector<uint16_t> Decode(const std::string& s) {
    std::vector<uint16_t> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length. For the bytes C3 A9, n is 2 and the
        // result is 0x03 << 6 | 0x29, which is 0xE9.
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        // The bound on s.size() stops a sequence cut off at the end of the text from reading past
        // it.
        for (int k = 1; k < n && i + size_t(k) < s.size(); ++k) cp = cp << 6 | (uint8_t(s[i + size_t(k)]) & 0x3F);
        out.push_back(uint16_t(cp));
        i += size_t(n);
    }
    return out;
}

// Glyphs are whole cells of the line height, packed in rows with a gap, so
// the runtime's half-pixel quad margin samples air.
bool FromTrueType(const Font& font, Image* sheet, std::vector<FontGlyphRecord>* glyphs, std::string* error) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library)) {
        *error = "FreeType does not start";
        return false;
    }
    FT_Face face = nullptr;
    // From here failures only clear ok, so that every path reaches the clean-up of the face and
    // the library below.
    bool ok = FT_New_Face(library, font.trueTypeFile.c_str(), 0, &face) == 0;
    if (!ok) *error = "font \"" + font.name + "\": cannot open " + font.trueTypeFile;
    // The size goes to FreeType in 64ths of a point. With both resolutions 0 it assumes 72 dpi,
    // where a point equals a pixel.
    if (ok && (font.size <= 0 || font.size > 250 || FT_Set_Char_Size(face, 0, font.size * 64, 0, 0) != 0)) {
        *error = "font \"" + font.name + "\": size " + std::to_string(font.size) + " is not usable";
        ok = false;
    }
    struct Rendered {
        FontGlyphRecord record;
        std::vector<uint8_t> coverage;  // width x height
    };
    std::vector<Rendered> rendered;
    int lineHeight = 0;
    if (ok) {
        const long ascender = face->size->metrics.ascender;
        lineHeight = Ceil26(face->size->metrics.height);
        for (int code = std::max(font.first, 0); code <= std::min(font.last, 0xFFFF); ++code) {
            const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
            // Index 0 means the face has no glyph for the code, so gaps in the range are left out
            // without an error.
            if (index == 0 && code != 32) continue;
            if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
                continue;
            const FT_Bitmap& bm = face->glyph->bitmap;
            Rendered r{};
            r.record.code = uint16_t(code);
            r.record.width = int16_t(bm.width);
            r.record.height = int16_t(lineHeight);
            r.record.shift = int16_t(Ceil26(face->glyph->advance.x));
            r.record.offset = int16_t(face->glyph->bitmap_left);
            r.coverage.assign(size_t(bm.width) * size_t(lineHeight), 0);
            // bitmap_top counts up from the baseline, while cell rows count down from the top.
            // With an ascender of 14 pixels and a bitmap_top of 10, the bitmap starts at row 4.
            const int top = Ceil26(ascender) - face->glyph->bitmap_top;
            for (int row = 0; row < int(bm.rows); ++row) {
                const int y = top + row;
                // Parts of a glyph above or below the line height are cut off, which keeps the
                // write inside the coverage buffer.
                if (y < 0 || y >= lineHeight) continue;
                for (int col = 0; col < int(bm.width); ++col)
                    r.coverage[size_t(y) * bm.width + size_t(col)] = bm.buffer[ptrdiff_t(row) * bm.pitch + col];
            }
            rendered.push_back(std::move(r));
        }
    }
    // The face belongs to the library, so it goes first; the glyph data needed later has already
    // been copied into rendered.
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!ok) return false;
    if (rendered.empty()) {
        *error = "font \"" + font.name + "\" has no characters in its range";
        return false;
    }
    // Place the cells row by row.
    int x = kGap, y = kGap, rowHeight = lineHeight;
    for (Rendered& r : rendered) {
        // The right-hand gap counts too: at x 500 a glyph 11 wide needs 513 columns, so it moves
        // to the start of the next row.
        if (x + r.record.width + kGap > kSheetWidth) {
            x = kGap;
            y += rowHeight + kGap;
        }
        r.record.x = int16_t(x);
        r.record.y = int16_t(y);
        x += r.record.width + kGap;
    }
    sheet->width = kSheetWidth;
    sheet->height = y + rowHeight + kGap;
    if (sheet->height > 4096) {
        *error = "font \"" + font.name + "\" does not fit a 512 x 4096 sheet";
        return false;
    }
    // Empty areas are white with zero alpha, so filtering at a glyph's edge blends only alpha and
    // brings in no dark fringe.
    sheet->pixels.assign(size_t(sheet->width) * size_t(sheet->height), 0x00FFFFFFu);
    // Coverage becomes the alpha byte over white: 0x80 gives 0x80FFFFFF.
    for (const Rendered& r : rendered) {
        for (int row = 0; row < r.record.height; ++row)
            for (int col = 0; col < r.record.width; ++col)
                sheet->pixels[size_t(r.record.y + row) * size_t(sheet->width) + size_t(r.record.x + col)] =
                    uint32_t(r.coverage[size_t(row) * size_t(r.record.width) + size_t(col)]) << 24 | 0x00FFFFFFu;
        glyphs->push_back(r.record);
    }
    return true;
}

// Frame i of the strip is character i; proportional glyphs are cut to the
// frame's visible columns.
bool FromStrip(const Font& font, Image* sheet, std::vector<FontGlyphRecord>* glyphs, std::string* error) {
    const std::vector<uint16_t> codes = Decode(font.stripCharacters);
    // The zero test must come before the remainder, which would otherwise divide by zero. Fewer
    // characters than frames is allowed, and the spare frames get no record.
    if (font.stripFrames <= 0 || font.stripWidth % font.stripFrames != 0 || codes.size() > size_t(font.stripFrames)) {
        *error = "font \"" + font.name + "\": the strip does not split into one frame per character";
        return false;
    }
    sheet->width = font.stripWidth;
    sheet->height = font.stripHeight;
    sheet->pixels = *font.stripPixels;
    const int fw = font.stripWidth / font.stripFrames;
    for (size_t i = 0; i < codes.size(); ++i) {
        int left = 0, right = fw;
        if (font.proportional) {
            // Starts inverted so that the first visible pixel sets both edges; right is one past
            // the last visible column.
            left = fw, right = 0;
            for (int c = 0; c < fw; ++c)
                for (int r = 0; r < font.stripHeight; ++r)
                    if (sheet->pixels[size_t(r) * size_t(sheet->width) + size_t(int(i) * fw + c)] >> 24) {
                        left = std::min(left, c);
                        right = std::max(right, c + 1);
                    }
            if (right <= left) left = 0, right = fw / 2;  // an empty frame: a space
        }
        FontGlyphRecord g{};
        g.code = codes[i];
        g.x = int16_t(int(i) * fw + left);
        g.y = 0;
        g.width = int16_t(right - left);
        g.height = int16_t(font.stripHeight);
        // The advance follows the cut width: visible columns 2 to 5 give left 2, right 6 and width
        // 4, so a separation of 1 makes it 5.
        g.shift = int16_t(right - left + font.separation);
        g.offset = 0;
        glyphs->push_back(g);
    }
    return true;
}

}  // namespace

bool BuildFontSheet(const Font& font, Image* sheet, std::vector<FontGlyphRecord>* glyphs, std::string* error) {
    glyphs->clear();
    bool ok = false;
    // A TrueType file takes precedence when a font has both sources.
    if (!font.trueTypeFile.empty()) ok = FromTrueType(font, sheet, glyphs, error);
    else if (font.stripPixels) ok = FromStrip(font, sheet, glyphs, error);
    else *error = "font \"" + font.name + "\" names neither a TrueType file nor a strip";
    if (!ok) return false;
    // Strip characters can come in any order. The stable sort keeps a repeated character's records
    // in strip order.
    std::stable_sort(glyphs->begin(), glyphs->end(),
                     [](const FontGlyphRecord& a, const FontGlyphRecord& b) { return a.code < b.code; });
    return true;
}

}  // namespace packwriter
