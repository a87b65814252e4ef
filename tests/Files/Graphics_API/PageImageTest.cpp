// Texture-page images in BMP (run-length ones too), DIB, TGA, PPM, PGM and
// HDR decode to the pixels they hold, top row first; cut, oversized or
// unreadable ones are refused with a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Graphics_API/PageImage_Main.h"
#include "PackageWriter.h"
#include "Platform/MemoryManager.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kClear = 0x00000000u,
                   kHalf = 0x80402010u, kWhite = 0xFFFFFFFFu;

// Three columns, two rows, every pixel different: a flipped or mirrored
// decode shows.
packwriter::Image Sample() { return packwriter::Image{3, 2, {kRed, kGreen, kBlue, kClear, kHalf, kWhite}}; }

struct Decoded {
    std::vector<uint32_t> pixels;
    int width = -1, height = -1;
    bool ok = false;
    std::string why;
};

Decoded Decode(const std::string& bytes) {
    Decoded d;
    uint32_t* p = DecodePageImage(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()), &d.width,
                                  &d.height, &d.why);
    d.ok = p != nullptr;
    if (p) {
        d.pixels.assign(p, p + size_t(d.width) * size_t(d.height));
        MemoryManager::Free(p);
    }
    return d;
}

std::string LE32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A run-length BMP of 8-bit (compression 1) or 4-bit (2) indices into the
// palette (0xAARRGGBB, stored without alpha), rows from the bottom.
std::string RunLengthBMP(int bits, int width, int height, const std::vector<uint32_t>& palette,
                         const std::string& runs) {
    const uint32_t offset = 14 + 40 + 4 * uint32_t(palette.size());
    std::string out = "BM" + LE32(offset + uint32_t(runs.size())) + LE32(0) + LE32(offset);
    out += LE32(40) + LE32(uint32_t(width)) + LE32(uint32_t(height)) + std::string{1, 0, char(bits), 0} +
           LE32(bits == 8 ? 1 : 2) + LE32(uint32_t(runs.size())) + LE32(0) + LE32(0) +
           LE32(uint32_t(palette.size())) + LE32(0);
    for (uint32_t c : palette) out += std::string{char(c), char(c >> 8), char(c >> 16), 0};
    return out + runs;
}

// Radiance RGBE for 1.0 (mantissa 128, exponent 129), 0.5 and 2.0.
std::string Rgbe(uint8_t r, uint8_t g, uint8_t b, uint8_t e) { return std::string{char(r), char(g), char(b), char(e)}; }

TEST(PageImage, EachFormatGivesThePixelsTopRowFirst) {
    const packwriter::Image image = Sample();
    const std::vector<uint32_t> withAlpha = image.pixels;
    // Formats without alpha: the colours, opaque.
    std::vector<uint32_t> opaque;
    for (uint32_t p : withAlpha) opaque.push_back(p | 0xFF000000u);
    std::string ppm = "P6\n# three by two\n3 2\n255\n";
    std::string pgm = "P5 3 2 255\n";
    for (uint32_t p : withAlpha) {
        ppm += std::string{char(p >> 16), char(p >> 8), char(p)};
        pgm += char(p >> 8);  // the green channel as grey
    }
    std::vector<uint32_t> grey;
    for (uint32_t p : withAlpha) grey.push_back(0xFF000000u | (p >> 8 & 0xFF) * 0x010101u);
    const std::string bmp = packwriter::EncodeBMP(image);
    const packwriter::Image runs{3, 2, {kRed, kRed, kRed, kBlue, kBlue, kHalf}};
    // Rows from the top: the image upside down, written bottom row first,
    // with its height negative.
    std::string topDown = packwriter::EncodeBMP(packwriter::Image{3, 2, {kClear, kHalf, kWhite, kRed, kGreen, kBlue}});
    topDown.replace(22, 4, LE32(uint32_t(-2)));
    // Runs, literal stretches (word-aligned), row ends and the image's end.
    const std::vector<uint32_t> palette{kRed, kGreen, kBlue, kWhite};
    const std::string rle8 = RunLengthBMP(8, 3, 2, palette,
                                          std::string("\x02\x02\x01\x03\x00\x00"
                                                      "\x00\x03\x00\x01\x02\x00\x00\x01",
                                                      14));
    const std::string rle4 =
        RunLengthBMP(4, 3, 2, palette, std::string("\x03\x23\x00\x00\x00\x03\x01\x20\x00\x01", 10));

    struct Case {
        const char* name;
        std::string bytes;
        PageImageFormat format;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"BMP", bmp, PageImageFormat::BMP, withAlpha},
        {"DIB (no file header)", bmp.substr(14), PageImageFormat::DIB, withAlpha},
        {"BMP, rows from the top", topDown, PageImageFormat::BMP, withAlpha},
        {"BMP, 8-bit run lengths", rle8, PageImageFormat::BMP, {kRed, kGreen, kBlue, kBlue, kBlue, kWhite}},
        {"BMP, 4-bit run lengths", rle4, PageImageFormat::BMP, {kRed, kGreen, kBlue, kBlue, kWhite, kBlue}},
        {"DIB, 8-bit run lengths", rle8.substr(14), PageImageFormat::DIB, {kRed, kGreen, kBlue, kBlue, kBlue, kWhite}},
        {"TGA", packwriter::EncodeTGA(image, false), PageImageFormat::TGA, withAlpha},
        {"TGA, run lengths", packwriter::EncodeTGA(runs, true), PageImageFormat::TGA, runs.pixels},
        {"PPM", ppm, PageImageFormat::PNM, opaque},
        {"PGM", pgm, PageImageFormat::PNM, grey},
        // Light values above 1 are clamped; 0.5 is half a byte, rounded.
        {"HDR",
         "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 3\n" + Rgbe(128, 0, 0, 129) + Rgbe(128, 128, 128, 128) +
             Rgbe(128, 0, 128, 130),
         PageImageFormat::HDR, {0xFFFF0000u, 0xFF808080u, 0xFFFF00FFu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PageImage_Identify(reinterpret_cast<const unsigned char*>(c.bytes.data()), int(c.bytes.size())),
                  c.format);
        const Decoded d = Decode(c.bytes);
        ASSERT_TRUE(d.ok) << d.why;
        EXPECT_EQ(d.width, 3);
        EXPECT_EQ(d.height, int(c.expected.size() / 3));
        EXPECT_EQ(d.pixels, c.expected);
    }
}

// The reader fills what is missing with zeros; a cut image is refused
// instead of drawing with a black or clear part, and its decode ends.
TEST(PageImage, AnImageCutShortIsRefused) {
    packwriter::Image big{16, 16, std::vector<uint32_t>(256, kRed)};
    for (size_t i = 0; i < big.pixels.size(); i += 3) big.pixels[i] = kBlue;  // no long runs
    std::string ppm = "P6 16 16 255\n" + std::string(16 * 16 * 3, '\x40');
    // Rows of 16 in runs, each channel one run: cut, its reader would be
    // left reading run counts of 0 for ever.
    std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4 +X 16\n";
    for (int row = 0; row < 4; ++row) {
        hdr += std::string("\x02\x02\x00\x10", 4);
        for (char value : {'\x80', '\x40', '\x20', '\x81'}) hdr += std::string{char(0x80 + 16), value};
    }
    std::string rows;
    for (int row = 0; row < 16; ++row) rows += std::string{'\x10', char(row % 2), '\0', char(row == 15)};
    const std::string images[][2] = {{"BMP", packwriter::EncodeBMP(big)},
                                     {"BMP, run lengths", RunLengthBMP(8, 16, 16, {kRed, kBlue}, rows)},
                                     {"TGA", packwriter::EncodeTGA(big, false)},
                                     {"TGA, run lengths", packwriter::EncodeTGA(big, true)},
                                     {"PPM", ppm},
                                     {"HDR, run lengths", hdr}};
    for (const auto& [name, whole] : images) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Decode(whole).ok) << Decode(whole).why;
        const Decoded d = Decode(whole.substr(0, whole.size() - 5));
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.why, "its image data ends before its last pixel");
        EXPECT_EQ(d.width, -1);
    }
}

// Run-length BMPs: a pixel no code reaches keeps colour 0, as before; a
// run or stretch past its row's end is cut there, leaving the row above as
// its own codes make it; the writer's pages read back, and one whose blank
// rows are passed one row end at a time loads, however few bytes that takes
// beside its size.
TEST(PageImage, RunLengthBMPsSkipAndCutAtTheRowsEnd) {
    const std::vector<uint32_t> palette{kRed, kGreen, kBlue, kWhite};
    struct Case {
        const char* name;
        int bits, width, height;
        std::string runs;
        std::vector<uint32_t> expected;  // top row first
    };
    const Case cases[] = {
        // Bottom row: 2 of white; above it a run of 6 over 4 pixels.
        {"8-bit run past the row's end", 8, 4, 2, std::string("\x02\x03\x00\x00\x06\x01\x00\x01", 8),
         {kGreen, kGreen, kGreen, kGreen, kWhite, kWhite, kRed, kRed}},
        // Bottom row: 1 of blue; above it a stretch of 5 over 3 pixels, then
        // a run on the same row: both cut.
        {"8-bit stretch past the row's end", 8, 3, 2,
         std::string("\x01\x02\x00\x00\x00\x05\x01\x02\x03\x03\x01\x00\x02\x01\x00\x01", 16),
         {kGreen, kBlue, kWhite, kBlue, kRed, kRed}},
        {"4-bit run past the row's end", 4, 4, 2, std::string("\x01\x30\x00\x00\x07\x12\x00\x01", 8),
         {kGreen, kBlue, kGreen, kBlue, kWhite, kRed, kRed, kRed}},
        // A move of 2 right and 1 up, then a pixel; the row ends early.
        {"moves and early row ends", 8, 3, 3,
         std::string("\x01\x01\x00\x00\x00\x02\x02\x01\x01\x02\x00\x01", 12),
         {kRed, kRed, kBlue, kRed, kRed, kRed, kGreen, kRed, kRed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(RunLengthBMP(c.bits, c.width, c.height, palette, c.runs));
        ASSERT_TRUE(d.ok) << d.why;
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.pixels, c.expected);
    }
    // The writer's run-length BMP: runs of up to 255, rows ended in full.
    packwriter::Image bands{600, 3, {}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 600; ++x) bands.pixels.push_back(x < 290 + y ? kGreen : x % 7 == 0 ? kWhite : kBlue);
    const Decoded banded = Decode(packwriter::EncodeRunLengthBMP(bands));
    ASSERT_TRUE(banded.ok) << banded.why;
    EXPECT_EQ(banded.pixels, bands.pixels);
    // 4096 x 64 in some 200 bytes: a run of 16 blue on the top row, every
    // other pixel blank and left to row ends. Its size is over 128 pixels a
    // byte of its data; its row ends cover it.
    packwriter::Image top{4096, 64, std::vector<uint32_t>(4096 * 64, kRed)};
    std::fill_n(top.pixels.begin(), 16, kBlue);
    const std::string sparse = packwriter::EncodeRunLengthBMP(top, kRed);
    ASSERT_GT(4096u * 64u, sparse.size() * 128) << "the page must need its row ends counted";
    const Decoded d = Decode(sparse);
    ASSERT_TRUE(d.ok) << d.why;
    EXPECT_EQ(d.pixels, top.pixels);
}

TEST(PageImage, WhatCannotBeReadIsRefusedWithAReason) {
    // A TGA header of 65535 x 65535 and no pixels: refused from the header.
    std::string huge = packwriter::EncodeTGA(packwriter::Image{1, 1, {kRed}}, false).substr(0, 18);
    huge[12] = huge[13] = huge[14] = huge[15] = '\xFF';
    // 4096 x 4096 in 200 bytes of runs: more than any format packs.
    std::string bomb = packwriter::EncodeTGA(packwriter::Image{1, 1, {kRed}}, true).substr(0, 18);
    bomb[12] = bomb[14] = '\0';
    bomb[13] = bomb[15] = '\x10';
    for (int i = 0; i < 182 / 5; ++i) bomb += std::string("\xFF\x10\x20\x30\xFF", 5);
    std::string dib = packwriter::EncodeBMP(Sample()).substr(14);
    dib.resize(30);
    std::string wideRuns = RunLengthBMP(8, 1, 1, {kRed}, std::string("\x01\x00\x00\x01", 4));
    wideRuns[28] = 32;
    // 4096 x 4096 in a run and the image's end: 66 bytes.
    const std::string runBomb = RunLengthBMP(8, 4096, 4096, {kRed, kBlue}, std::string("\xFF\x01\x00\x01", 4));
    // 4096 x 64 whose empty rows are passed by a move of 63 rows: a move
    // counts for two rows at most, so its run, the move, its end and 128
    // pixels a byte fall short of its size.
    const std::string farMoves =
        RunLengthBMP(8, 4096, 64, {kRed, kBlue}, std::string("\xFF\x01\x00\x02\x00\x3F\x00\x01", 8));
    const std::string cases[][2] = {
        {"PF\n3 2\n-1.0\n" + std::string(3 * 2 * 12, '\0'),
         "PFM (floating-point) images have no decoder in this runtime"},
        {"P3\n1 1\n255\n0 0 0\n", "only binary PPM and PGM images (P6, P5) are read, not P3"},
        {"P6\n99999999999 1\n255\n", "a number in its header is longer than any image size"},
        {"P5 2 1 65535\n" + std::string(4, '\x12'), "PPM and PGM images of more than 8 bits a sample are not read"},
        {"not an image at all", "not an image of a format this runtime reads"},
        {huge, "a 65535 x 65535 image is larger than the largest texture (4096 x 4096)"},
        {dib, "its bitmap header is cut short"},
        {wideRuns, "its run lengths are of 32-bit pixels, which no BMP has"},
        {bomb, "its data (198 bytes) is too short for a 4096 x 4096 image"},
        {runBomb, "its data (66 bytes) is too short for a 4096 x 4096 image: its runs and skips account for 4351 "
                  "pixels"},
        {farMoves, "its data (70 bytes) is too short for a 4096 x 64 image: its runs and skips account for 12288 "
                   "pixels"},
        {RunLengthBMP(8, 16, -8, {kRed}, std::string("\x10\x00\x00\x01", 4)),
         "its negative height (16 x -8) makes it top-down, which a run-length BMP cannot be"},
        {"BM" + LE32(0) + LE32(0) + LE32(54) + LE32(40) + std::string(36, '\0'), "bad BMP"},
    };
    for (const auto& [bytes, reason] : cases) {
        SCOPED_TRACE(reason);
        const Decoded d = Decode(bytes);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.why, reason);
        EXPECT_EQ(d.width, -1);
        EXPECT_EQ(d.height, -1);
    }
}

}  // namespace
