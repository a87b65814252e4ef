// Decoding PNG, JPEG and GIF images that the tests encode themselves, and
// writing PNG files.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include "Files/Graphics_API/GIF_Main.h"
#include "Files/Graphics_API/JPEG_Main.h"
#include "Files/Graphics_API/PNG_Main.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Platform/MemoryManager.h"
#include "support/ConsoleCapture.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<unsigned char>;

// --- encoders for the fixtures --------------------------------------------

void PngAppend(png_structp png, png_bytep data, size_t n) {
    // libpng's write callback. It is called many times for one image, so each piece is appended to
    // the Bytes given to png_set_write_fn.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Describes a PNG to encode. The tests fill it by position, so the order of the fields matters. An
// empty `palette` or `trns` leaves that chunk out of the file.
struct PngSpec {
    int colourType = 0;
    int bitDepth = 8;
    Bytes raw = {};  // packed rows as libpng expects them
    std::vector<png_color> palette = {};
    Bytes trns = {};
    bool interlace = false;
};

// Encodes `spec` as a w x h PNG in memory. The row length is taken as raw.size() / h, so `h` must
// not be 0 and `raw` must hold whole rows, packed for the bit depth.
Bytes EncodePNG(const PngSpec& spec, int w, int h) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, where the structures are freed and an empty
    // image is returned.
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "fixture encode failed";
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PngAppend, nullptr);
    png_set_IHDR(png, info, w, h, spec.bitDepth, spec.colourType,
                 spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    if (!spec.trns.empty())
        png_set_tRNS(png, info, spec.trns.data(), static_cast<int>(spec.trns.size()), nullptr);
    // Writes the header chunks, so the palette and its transparency must be set before it.
    png_write_info(png, info);
    const size_t pitch = spec.raw.size() / h;
    std::vector<png_bytep> rows(h);
    for (int y = 0; y < h; ++y) rows[y] = const_cast<png_bytep>(spec.raw.data() + y * pitch);
    // Takes the whole image at once and makes the passes of an interlaced file itself; writing row
    // by row would need a loop over the passes.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes EncodeJPEG(const Bytes& raw, int w, int h, int components) {
    const std::string jpeg = testsupport::EncodeJPEG(raw.data(), w, h, components, 100);
    return Bytes(jpeg.begin(), jpeg.end());
}

// giflib's write callback; UserData is the first argument of EGifOpen. Returning fewer bytes than
// `n` would count as a failed write.
int GifAppend(GifFileType* file, const GifByteType* data, int n) {
    auto* out = static_cast<Bytes*>(file->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// A 3 x 2 GIF over a 4-colour map; index 0 transparent when asked.
Bytes EncodeGIF(const Bytes& indices, bool transparentZero) {
    Bytes out;
    int error = 0;
    GifFileType* file = EGifOpen(&out, GifAppend, &error);
    GifColorType colours[4] = {{10, 20, 30}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // giflib makes a colour map only for a power of two, hence 4 entries.
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(file, 3, 2, 2, 0, map);
    // The control extension applies to the image that follows it, so it has to be written before
    // the image descriptor.
    if (transparentZero) {
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = 0;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    EGifPutImageDesc(file, 0, 0, 3, 2, false, nullptr);
    Bytes line = indices;
    // All six indices go in one call: giflib counts pixels, not rows. `line` is a copy because the
    // call takes a buffer that it may change.
    EGifPutLine(file, line.data(), static_cast<int>(line.size()));
    // Closing writes the trailer byte, so `out` is a complete file only after it.
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return out;
}

// Decodes and returns a copy of the pixels, empty on failure. The decoder keeps its image until
// FreeDecodedPNG, so the copy is made first and the cache is then emptied; without that the next
// decode would return the old image.
std::vector<uint32_t> TakePNG(const Bytes& data, int* w, int* h) {
    uint32_t* pixels = DecodePNG(data.data(), static_cast<int>(data.size()), w, h, false);
    std::vector<uint32_t> out;
    // Checked before the sizes are used: after a failure both are -1, and their product would be
    // 1.
    if (pixels != nullptr) out.assign(pixels, pixels + static_cast<size_t>(*w) * *h);
    FreeDecodedPNG();
    return out;
}

// --- PNG -------------------------------------------------------------------

struct PngCase {
    const char* name;
    PngSpec spec;
    std::vector<uint32_t> expected;  // 2 x 1 pixels, 0xAARRGGBB
};

// Samples of 16 bits keep their high byte, so 1, 0 becomes 0x01. The one-bit row 0x40 starts with
// the bits 0 and 1, which widen to black and white. In the palette with transparency, index 1
// takes alpha 99 (0x63) and index 0 takes 0. Formats without alpha come out opaque.
TEST(PNGDecode, EveryColourTypeComesOutAsBGRA) {
    const std::vector<PngCase> cases = {
        {"rgb", {PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 200, 100, 50}}, {0xFF010203u, 0xFFC86432u}},
        {"rgba", {PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 4, 5, 6, 7, 8}}, {0x04010203u, 0x08050607u}},
        {"grey", {PNG_COLOR_TYPE_GRAY, 8, {0, 77}}, {0xFF000000u, 0xFF4D4D4Du}},
        {"grey alpha", {PNG_COLOR_TYPE_GRAY_ALPHA, 8, {9, 128, 250, 0}}, {0x80090909u, 0x00FAFAFAu}},
        {"grey 1 bit", {PNG_COLOR_TYPE_GRAY, 1, {0x40}}, {0xFF000000u, 0xFFFFFFFFu}},
        {"palette", {PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{9, 8, 7}, {1, 2, 3}}}, {0xFF010203u, 0xFF090807u}},
        {"palette with transparency",
         {PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{9, 8, 7}, {1, 2, 3}}, {0, 99}},
         {0x63010203u, 0x00090807u}},
        {"16-bit rgba", {PNG_COLOR_TYPE_RGBA, 16, {1, 0, 2, 0, 3, 0, 4, 0, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0}},
         {0x04010203u, 0xFFFF0000u}},
        {"interlaced", {PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 200, 100, 50}, {}, {}, true}, {0xFF010203u, 0xFFC86432u}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int w = 0, h = 0;
        auto pixels = TakePNG(EncodePNG(c.spec, 2, 1), &w, &h);
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 1);
        EXPECT_EQ(pixels, c.expected);
    }
}

TEST(PNGDecode, BadDataFailsWithMinusOneSizes) {
    // A 4 x 4 RGB image of 48 equal bytes, from which the broken files below are cut or changed.
    Bytes good = EncodePNG({PNG_COLOR_TYPE_RGB, 8, Bytes(3 * 4 * 4, 7)}, 4, 4);
    Bytes truncated(good.begin(), good.begin() + good.size() / 2);
    Bytes corrupt = good;
    corrupt[good.size() / 2] ^= 0xFF;  // breaks the image data's checksum
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"not a png", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}},
        {"signature only", Bytes(good.begin(), good.begin() + 8)},
        {"truncated", truncated},
        {"corrupt", corrupt},
        {"empty", Bytes{}},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        int w = 0, h = 0;
        EXPECT_EQ(DecodePNG(data.data(), static_cast<int>(data.size()), &w, &h, false), nullptr);
        EXPECT_EQ(w, -1);
        EXPECT_EQ(h, -1);
    }
    // A failure leaves nothing cached: the next good image decodes.
    int w = 0, h = 0;
    // All 4 x 4 = 16 pixels.
    EXPECT_EQ(TakePNG(good, &w, &h).size(), 16u);

    // What fails and why goes to the debug console.
    testsupport::CaptureConsole console;
    // Nothing between the swap and the restore can leave the test early: the checks there are
    // EXPECT, not ASSERT.
    tagIConsole* old = DebugConsole;
    DebugConsole = &console;
    EXPECT_EQ(DecodePNG(cases[0].second.data(), static_cast<int>(cases[0].second.size()), &w, &h, false), nullptr);
    EXPECT_EQ(DecodePNG(corrupt.data(), static_cast<int>(corrupt.size()), &w, &h, false), nullptr);
    DebugConsole = old;
    // A wrong signature is told apart from an error inside libpng, and each failure writes one
    // line.
    EXPECT_EQ(console.out, "Not a PNG\nReadPNG :: a PNG error occured\n");
}

// While an image is cached, DecodePNG returns it whatever data is passed, and sets the cached
// sizes. Each decode therefore needs a FreeDecodedPNG before the next image, after which the old
// pointer must not be used.
TEST(PNGDecode, SecondCallReturnsTheCachedImageUntilFreed) {
    Bytes red = EncodePNG({PNG_COLOR_TYPE_RGB, 8, {255, 0, 0}}, 1, 1);
    Bytes blue = EncodePNG({PNG_COLOR_TYPE_RGB, 8, {0, 0, 255, 0, 0, 255}}, 2, 1);
    int w = 0, h = 0;
    uint32_t* first = DecodePNG(red.data(), static_cast<int>(red.size()), &w, &h, false);
    ASSERT_NE(first, nullptr);
    uint32_t* second = DecodePNG(blue.data(), static_cast<int>(blue.size()), &w, &h, false);
    // The blue data is ignored: same pointer, and a width of 1 rather than 2.
    EXPECT_EQ(second, first);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(*second, 0xFFFF0000u);
    FreeDecodedPNG();
    EXPECT_EQ(TakePNG(blue, &w, &h), (std::vector<uint32_t>{0xFF0000FFu, 0xFF0000FFu}));
}

TEST(PNGDecode, RefusesImagesTooLargeToHold) {
    // Header claims 40000 x 40000; refused before any pixel block is made.
    Bytes data = EncodePNG({PNG_COLOR_TYPE_GRAY, 8, {0}}, 1, 1);
    // 0x9C40 is 40000, stored with the high byte first as PNG requires. At 4 bytes a pixel the
    // image would take 6.4 GB.
    const unsigned char big[4] = {0, 0, 0x9C, 0x40};
    // The width starts at byte 16, after the 8-byte signature and the chunk's 4-byte length and
    // 4-byte type; the height follows at 20.
    std::memcpy(&data[16], big, 4);
    std::memcpy(&data[20], big, 4);
    // A valid header checksum, so only the size can be the reason.
    uint32_t crc = static_cast<uint32_t>(crc32(0, &data[12], 17));
    const unsigned char sum[4] = {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                                  static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
    std::memcpy(&data[29], sum, 4);
    int w = 0, h = 0;
    EXPECT_EQ(DecodePNG(data.data(), static_cast<int>(data.size()), &w, &h, false), nullptr);
    EXPECT_EQ(w, -1);
}

TEST(PNGDecode, AChunkClaimingMoreThanTheDataIsRefusedBeforeAnyAllocation) {
    // An 8 x 8 image whose text chunk, right after the header, claims
    // 1,358,954,533 bytes: 134 bytes in all.
    Bytes data = EncodePNG({PNG_COLOR_TYPE_RGB_ALPHA, 8, Bytes(8 * 8 * 4, 9)}, 8, 8);
    // The length 0x51000025, the type tEXt, then the key "Comment" with its closing zero: 16 bytes
    // in all.
    const unsigned char text[] = {0x51, 0x00, 0x00, 0x25, 't', 'E', 'X', 't', 'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
    // Byte 33 is where the header chunk ends: 8 bytes of signature and 25 of chunk.
    data.insert(data.begin() + 33, text, text + sizeof text);
    data.resize(134, 0);
    testsupport::CaptureConsole console;
    tagIConsole* old = DebugConsole;
    DebugConsole = &console;
    int w = 0, h = 0;
    EXPECT_EQ(DecodePNG(data.data(), static_cast<int>(data.size()), &w, &h, false), nullptr);
    DebugConsole = old;
    EXPECT_EQ(w, -1);
    // The message names the chunk and its claimed size, which shows that the length was the reason
    // for refusing.
    EXPECT_NE(console.out.find("chunk tEXt claims 1358954533 bytes"), std::string::npos) << console.out;
}

TEST(PNGWrite, WrittenFileDecodesToTheSamePixels) {
    testsupport::TempDir dir;
    // The third pixel has alpha 0 and must still come back blue, so colours are not multiplied by
    // alpha on the way.
    const unsigned char rgba[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4};
    ASSERT_TRUE(PNG_WriteFile(dir.file("a.png").c_str(), rgba, 2, 2, false));
    std::string file = testsupport::ReadFile(dir.file("a.png"));
    Bytes data(file.begin(), file.end());
    int w = 0, h = 0;
    EXPECT_EQ(TakePNG(data, &w, &h),
              (std::vector<uint32_t>{0xFFFF0000u, 0x8000FF00u, 0x000000FFu, 0x04010203u}));

    // 0xAARRGGBB words keep their colours too.
    const uint32_t words[2] = {0xFF112233u, 0x80445566u};
    // The last argument tells the byte order: false for R, G, B, A bytes, true for 0xAARRGGBB
    // words. With false here, red and blue would change places on a little-endian machine.
    ASSERT_TRUE(PNG_WriteFile(dir.file("b.png").c_str(), reinterpret_cast<const unsigned char*>(words), 2, 1, true));
    file = testsupport::ReadFile(dir.file("b.png"));
    data.assign(file.begin(), file.end());
    EXPECT_EQ(TakePNG(data, &w, &h), (std::vector<uint32_t>{0xFF112233u, 0x80445566u}));
}

TEST(PNGWrite, FailsCleanlyWhereNothingCanBeWritten) {
    testsupport::TempDir dir;
    const unsigned char rgba[4] = {1, 2, 3, 4};
    // The folder does not exist, and the writer does not create it.
    EXPECT_FALSE(PNG_WriteFile(dir.file("missing/a.png").c_str(), rgba, 1, 1, false));
    // A zero width and null pixels are refused although the path could be written.
    EXPECT_FALSE(PNG_WriteFile(dir.file("z.png").c_str(), rgba, 0, 1, false));
    EXPECT_FALSE(PNG_WriteFile(dir.file("z.png").c_str(), nullptr, 1, 1, false));
    EXPECT_FALSE(write_png_file(nullptr, rgba, 1, 1));
}

// --- JPEG ------------------------------------------------------------------

bool Near(uint32_t a, uint32_t b) {
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)) > 3) return false;
    return true;
}

TEST(JPEGDecode, ColourAndGreyscaleDecodeOpaque) {
    Bytes rgb;
    // One flat colour, (200, 40, 90) or 0xC8285A, leaves no edges for the compression to blur.
    for (int i = 0; i < 16 * 16; ++i) rgb.insert(rgb.end(), {200, 40, 90});
    int w = 0, h = 0;
    Bytes data = EncodeJPEG(rgb, 16, 16, 3);
    uint32_t* pixels = DecodeJPEG(data.data(), static_cast<int>(data.size()), &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
    EXPECT_TRUE(Near(pixels[0], 0xFFC8285Au)) << std::hex << pixels[0];
    // The last pixel of 16 x 16, so the final row is decoded as well.
    EXPECT_TRUE(Near(pixels[255], 0xFFC8285Au));
    MemoryManager::Free(pixels);

    // Greyscale gives grey pixels, not an empty image.
    Bytes grey(8 * 4, 120);
    data = EncodeJPEG(grey, 8, 4, 1);
    pixels = DecodeJPEG(data.data(), static_cast<int>(data.size()), &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 4);
    EXPECT_TRUE(Near(pixels[31], 0xFF787878u)) << std::hex << pixels[31];
    MemoryManager::Free(pixels);
}

// libjpeg's default error handler exits the program, so the decoder has to bring its own and
// return null instead. The sizes after a failure are not checked here.
TEST(JPEGDecode, BrokenDataReturnsNullWithoutEndingTheProcess) {
    Bytes good = EncodeJPEG(Bytes(8 * 8 * 3, 50), 8, 8, 3);
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"header cut", Bytes(good.begin(), good.begin() + 20)},
        {"not a jpeg", Bytes{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'}},
        {"one byte", Bytes{0xFF}},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        int w = 7, h = 7;
        EXPECT_EQ(DecodeJPEG(data.data(), static_cast<int>(data.size()), &w, &h), nullptr);
    }
    // A small file declaring a huge image is refused before any decoding.
    Bytes huge = good;
    // Looks for the frame header, marker FF C0. Behind the marker come two bytes of length and one
    // of precision, so the height is at +5 and the width at +7, high byte first: 0x3E80 is 16000.
    for (size_t i = 0; i + 9 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = huge[i + 7] = 0x3E;  // 16000 x 16000
            huge[i + 6] = huge[i + 8] = 0x80;
        }
    // Fails if no frame header was found, when the next decode would only see the good image.
    ASSERT_NE(huge, good);
    int hw = 0, hh = 0;
    EXPECT_EQ(DecodeJPEG(huge.data(), static_cast<int>(huge.size()), &hw, &hh), nullptr);
    // Image data cut short still ends: the missing rows decode as whatever the
    // codec fills in, and nothing reads past the buffer.
    Bytes cut(good.begin(), good.end() - 40);
    int w = 0, h = 0;
    // Either result is accepted, null or pixels; only coming back from the call matters.
    uint32_t* pixels = DecodeJPEG(cut.data(), static_cast<int>(cut.size()), &w, &h);
    if (pixels != nullptr) MemoryManager::Free(pixels);
}

// --- GIF -------------------------------------------------------------------

TEST(GIFDecode, ColoursComeFromTheMapAndTheTransparentIndexClearsAlpha) {
    // Six indices for 3 x 2 pixels: the second row starts at the fourth, so 0 and 1 occur in both
    // rows.
    const Bytes indices = {0, 1, 2, 3, 0, 1};
    for (bool transparent : {false, true}) {
        SCOPED_TRACE(transparent);
        Bytes data = EncodeGIF(indices, transparent);
        int w = 0, h = 0;
        uint32_t* pixels = DecodeGIF(data.data(), static_cast<int>(data.size()), &w, &h);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(w, 3);
        EXPECT_EQ(h, 2);
        // Transparency clears only the alpha: (10, 20, 30) stays in the pixel as 0x0A141E.
        const uint32_t zero = transparent ? 0x000A141Eu : 0xFF0A141Eu;
        std::vector<uint32_t> got(pixels, pixels + 6);
        EXPECT_EQ(got, (std::vector<uint32_t>{zero, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, zero, 0xFFFF0000u}));
        // Unlike a PNG from DecodePNG, the pixels belong to the caller, who frees them.
        MemoryManager::Free(pixels);
    }
}

TEST(GIFDecode, OnlyTheFirstImageIsReadAndItsSizeMustFitItsData) {
    // An image descriptor claiming 30000 x 30000 over one byte of data.
    const Bytes huge = {0x2C, 0, 0, 0, 0, 0x30, 0x75, 0x30, 0x75, 0, 2, 1, 0x44, 0};
    Bytes good = EncodeGIF({0, 1, 2, 3, 0, 1}, false);
    // Makes sure that the last byte is the trailer, which is taken off below to put another image
    // before it.
    ASSERT_EQ(good.back(), 0x3B);
    // As a later frame it is never read: the first image decodes.
    Bytes later(good.begin(), good.end() - 1);
    later.insert(later.end(), huge.begin(), huge.end());
    later.push_back(0x3B);
    int w = 0, h = 0;
    uint32_t* pixels = DecodeGIF(later.data(), static_cast<int>(later.size()), &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(pixels[1], 0xFFFF0000u);
    MemoryManager::Free(pixels);
    // As the first image it is refused before anything is allocated for it.
    Bytes first(good.begin(), good.begin() + 13 + 3 * 4);
    first.insert(first.end(), huge.begin(), huge.end());
    first.push_back(0x3B);
    EXPECT_EQ(DecodeGIF(first.data(), static_cast<int>(first.size()), &w, &h), nullptr);
    // A 14000 x 14000 screen around the 3 x 2 image: a block of 784 MB for
    // six pixels is refused.
    Bytes screen = good;
    // The screen's width is at bytes 6 and 7 and its height at 8 and 9, low byte first: 0x36B0 is
    // 14000. The image inside stays 3 x 2, so the screen's size has to be checked on its own.
    screen[6] = screen[8] = 0xB0;
    screen[7] = screen[9] = 0x36;
    EXPECT_EQ(DecodeGIF(screen.data(), static_cast<int>(screen.size()), &w, &h), nullptr);
}

TEST(GIFDecode, BrokenDataReturnsNull) {
    Bytes good = EncodeGIF({0, 1, 2, 3, 0, 1}, false);
    // Eight bytes end inside the screen descriptor. Taking six off the end removes the trailer and
    // part of the image data, and no partly decoded image is returned.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"cut in the header", Bytes(good.begin(), good.begin() + 8)},
        {"cut in the image", Bytes(good.begin(), good.end() - 6)},
        {"not a gif", Bytes{'P', 'N', 'G', 0, 0, 0}},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        int w = 0, h = 0;
        EXPECT_EQ(DecodeGIF(data.data(), static_cast<int>(data.size()), &w, &h), nullptr);
    }
}

// --- the largest texture bounds every decode ---------------------------------

Bytes EncodeGIFSized(int w, int h) {
    const std::string gif = testsupport::EncodeOneColourGIF(w, h);
    return Bytes(gif.begin(), gif.end());
}

// A w x h one-bit palette PNG: a large image in a small file.
Bytes EncodePNGSized(int w, int h) {
    const std::string png = testsupport::EncodeOneBitPNG(w, h);
    return Bytes(png.begin(), png.end());
}

// An image that no texture could hold (taller than the largest texture, or
// more pixels than it has) is refused from its header, before any decoding,
// and says so; a strip wider than a texture whose frames can be textures
// still decodes. The header readers give the size either way.
enum Kind { PNG, JPEG, GIF };

// Sends the data to the header reader of its kind. The sizes are set by the reader, and the result
// tells whether it could read the header.
bool HeaderSize(Kind kind, const Bytes& data, int* w, int* h) {
    const int size = int(data.size());
    return kind == PNG    ? PNG_ReadHeaderSize(data.data(), size, w, h)
           : kind == JPEG ? JPEG_ReadHeaderSize(data.data(), size, w, h)
                          : GIF_ReadHeaderSize(data.data(), size, w, h);
}

TEST(ImageBound, AnImageNoTextureCouldHoldIsRefusedBeforeDecoding) {
    const int side = Texture_GetMaxSize();
    // The expected message below spells out 4096, so another limit has to stop the test here.
    ASSERT_EQ(side, 4096);
    // 4097 x 4096 is low enough but has 16,781,312 pixels, more than the 16,777,216 of the largest
    // texture. 16384 x 8 is four times too wide, yet has only 131,072 pixels and decodes.
    const struct {
        Kind kind;
        int w, h;
        bool decodes;
    } rows[] = {
        {PNG, 1, side + 1, false},     {PNG, side + 1, side, false}, {PNG, 4 * side, 8, true},
        {PNG, side, 16, true},         {JPEG, 8, side + 1, false},  {JPEG, 2 * side, 8, true},
        {GIF, 1, side + 1, false},     {GIF, 2 * side, 2, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.kind) + ": " + std::to_string(r.w) + " x " + std::to_string(r.h));
        const Bytes data = r.kind == PNG    ? EncodePNGSized(r.w, r.h)
                           : r.kind == JPEG ? EncodeJPEG(Bytes(size_t(r.w) * size_t(r.h), 7), r.w, r.h, 1)
                                            : EncodeGIFSized(r.w, r.h);
        std::string out;
        int w = 0, h = 0;
        uint32_t* pixels;
        {
            // Captures the console for the decode alone; the text is copied out before the capture
            // ends with the block.
            testsupport::DebugConsoleCapture console;
            pixels = r.kind == PNG    ? DecodePNG(data.data(), int(data.size()), &w, &h, false)
                     : r.kind == JPEG ? DecodeJPEG(data.data(), int(data.size()), &w, &h)
                                      : DecodeGIF(data.data(), int(data.size()), &w, &h);
            out = console.out;
        }
        EXPECT_EQ(pixels != nullptr, r.decodes);
        if (pixels != nullptr) {
            EXPECT_EQ(w, r.w);
            EXPECT_EQ(h, r.h);
        }
        int hw = 0, hh = 0;
        // Holds for the refused rows as well: a caller can still learn the size of an image that
        // will not decode.
        EXPECT_TRUE(HeaderSize(r.kind, data, &hw, &hh));
        EXPECT_EQ(hw, r.w);
        EXPECT_EQ(hh, r.h);
        if (r.kind == PNG) {
            // Empties the cache before the next row, which would otherwise get this row's image.
            FreeDecodedPNG();
            // Keeps the same bound as DecodePNG but hands over a block of its own, which the
            // caller frees.
            uint32_t* quiet = PNG_DecodeQuietly(data.data(), int(data.size()), &w, &h);
            EXPECT_EQ(quiet != nullptr, r.decodes);
            if (quiet != nullptr) MemoryManager::Free(quiet);
        } else if (pixels != nullptr) {
            MemoryManager::Free(pixels);
        }
        if (!r.decodes) {
            const std::string line = "A " + std::to_string(r.w) + " x " + std::to_string(r.h) +
                                     " image is larger than the largest texture (4096 x 4096)";
            EXPECT_NE(out.find(line), std::string::npos) << out;
        }
    }
}

// Each header reader answers only for a readable header of its own kind.
TEST(ImageBound, HeaderReadersRefuseWhatIsNotTheirKind) {
    const Bytes png = EncodePNGSized(4, 4), jpeg = EncodeJPEG(Bytes(16, 7), 4, 4, 1), gif = EncodeGIFSized(4, 4);
    const Bytes junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    const struct {
        Kind kind;
        Bytes own;
    } readers[] = {{PNG, png}, {JPEG, jpeg}, {GIF, gif}};
    for (const auto& r : readers) {
        SCOPED_TRACE(std::to_string(r.kind));
        int w = -7, h = -7;
        ASSERT_TRUE(HeaderSize(r.kind, r.own, &w, &h));
        // Checks both sizes at once: 4 and 4 give 44, and an untouched -7 and -7 give -77.
        EXPECT_EQ(w * 10 + h, 44);
        // Eleven bytes end inside the header of each kind, so even its own reader has to refuse
        // them.
        const Bytes cut(r.own.begin(), r.own.begin() + 11);
        for (const Bytes* other : {&png, &jpeg, &gif, &junk, &cut}) {
            // `own` is a copy, so comparing the bytes is what recognises the reader's own image in
            // the list.
            if (other == &r.own || *other == r.own) continue;
            w = h = -7;
            EXPECT_FALSE(HeaderSize(r.kind, *other, &w, &h));
            EXPECT_EQ(w * 10 + h, -77) << "nothing written";
        }
        // No data at all is refused as well.
        EXPECT_FALSE(HeaderSize(r.kind, Bytes{}, &w, &h));
    }
}

}  // namespace
