/*
 * Tests bitmap, font and built-in image code against data made in memory. The load tests assemble
 * a BMP byte by byte, sometimes spoil one header field, pass it through a stream into a bitmap,
 * and compare the pixels or expect no block at all. The block tests skip the file format and check
 * copying, row access and size limits. The image test sets a table shared by the whole program, so
 * it must set it before reading and clear it at the end.
 */
#include "Files/Platform/TBitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Files/Platform/EmbeddedImages.h"
#include "Files/Platform/TFont.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"

namespace {

// Stores x lowest byte first, as BMP fields are: 0x00302010 becomes 10 20 30 00. A position past
// the end throws from at() instead of writing outside the vector.
void Put32(std::vector<unsigned char>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.at(at + i) = static_cast<unsigned char>(x >> (8 * i));
}
void Put16(std::vector<unsigned char>& v, size_t at, uint16_t x) {
    v[at] = static_cast<unsigned char>(x);
    v[at + 1] = static_cast<unsigned char>(x >> 8);
}

// A standard BMP file: rows padded to four bytes, bottom row first unless
// topDown. pixel(x, y) gives the bytes of one pixel (y = 0 is the top).
std::vector<unsigned char> MakeBmp(int w, int h, int bits, const std::vector<uint32_t>& palette,
                                   const std::function<std::vector<unsigned char>(int, int)>& pixel,
                                   bool topDown = false) {
    // Rounds the row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // words, so 12 bytes, of which 9 are pixels.
    size_t stride = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
    // 54 is the 14-byte file header plus the 40-byte info header; a 256-entry palette moves the
    // pixels to 54 + 1024 = 1078.
    size_t offset = 54 + palette.size() * 4;
    std::vector<unsigned char> f(offset + stride * h);
    f[0] = 'B';
    f[1] = 'M';
    Put32(f, 2, static_cast<uint32_t>(f.size()));
    Put32(f, 10, static_cast<uint32_t>(offset));
    Put32(f, 14, 40);
    Put32(f, 18, static_cast<uint32_t>(w));
    // A negative height is how a BMP says that its top row comes first.
    Put32(f, 22, static_cast<uint32_t>(topDown ? -h : h));
    Put16(f, 26, 1);
    Put16(f, 28, static_cast<uint16_t>(bits));
    for (size_t i = 0; i < palette.size(); ++i) Put32(f, 54 + 4 * i, palette[i]);
    for (int y = 0; y < h; ++y) {
        // In a 3 x 2, 24-bit bottom-up file the top row (y = 0) lands at 54 + 12 * 1 = 66, after
        // the bottom row at 54.
        size_t row = offset + stride * static_cast<size_t>(topDown ? y : h - 1 - y);
        for (int x = 0; x < w; ++x) {
            auto bytes = pixel(x, y);
            // The size of the returned vector is also the step between pixels, so pixel() has to
            // return exactly bits / 8 bytes.
            std::memcpy(&f[row + bytes.size() * static_cast<size_t>(x)], bytes.data(), bytes.size());
        }
        // Non-zero padding makes a loader that takes pad bytes for pixels fail the comparisons.
        for (size_t pad = static_cast<size_t>(w) * bits / 8; pad < stride; ++pad) f[row + pad] = 0xEE;
    }
    return f;
}

void Load(TBitmap& bmp, const std::vector<unsigned char>& file) {
    CStream s(0);
    s.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
    // Writing leaves the position at the end; without the rewind the bitmap would find nothing to
    // read.
    s.SetPosition(0);
    bmp.LoadFromStream(&s);
}

// Each pixel holds its own x and y, so flipped rows or shifted columns show up. The 12-byte file
// rows must come out as 9 bytes, without padding.
TEST(BitmapLoad, TwentyFourBitOddWidthTopRowFirst) {
    auto file = MakeBmp(3, 2, 24, {}, [](int x, int y) {
        return std::vector<unsigned char>{static_cast<unsigned char>(x), static_cast<unsigned char>(y), 0x77};
    });
    TBitmap bmp;
    Load(bmp, file);
    EXPECT_EQ(bmp.GetWidth(), 3);
    EXPECT_EQ(bmp.GetHeight(), 2);
    EXPECT_EQ(bmp.GetPixelFormat(), BITMAP_PF24);
    EXPECT_EQ(bmp.GetBytesPerRow(), 9);
    unsigned char* row = nullptr;
    int bpr = 0;
    for (int y = 0; y < 2; ++y) {
        bmp.ScanLine(y, &row, &bpr);
        ASSERT_NE(row, nullptr);
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(row[3 * x], x);
            EXPECT_EQ(row[3 * x + 1], y);
            EXPECT_EQ(row[3 * x + 2], 0x77);
        }
    }
    EXPECT_EQ(bpr, 9);
}

TEST(BitmapLoad, EightBitExpandsThroughThePalette) {
    std::vector<uint32_t> palette(256, 0);
    palette[200] = 0x00302010;  // blue 0x10, green 0x20, red 0x30
    palette[1] = 0x00FFFFFF;
    auto file = MakeBmp(5, 3, 8, palette, [](int x, int y) {
        return std::vector<unsigned char>{static_cast<unsigned char>((x + y) % 2 ? 200 : 1)};
    });
    TBitmap bmp;
    Load(bmp, file);
    EXPECT_EQ(bmp.GetPixelFormat(), BITMAP_PF32);
    EXPECT_EQ(bmp.GetBytesPerRow(), 20);
    ASSERT_NE(bmp.GetBlock(), nullptr);
    uint32_t offset;
    // The block's fields sit two bytes earlier than in the file: the pixel offset at 8 instead of
    // 10, the bit count at 26 instead of 28. The offset is 52, so no palette lies between header
    // and pixels.
    std::memcpy(&offset, bmp.GetBlock() + 8, 4);
    EXPECT_EQ(offset, 52u);
    EXPECT_EQ(bmp.GetBlock()[26], 32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            uint32_t p;
            std::memcpy(&p, bmp.GetPixels() + 20 * y + 4 * x, 4);
            // The palette's top byte is 0, yet the expanded pixel must be opaque: 0x00302010
            // becomes 0xFF302010.
            EXPECT_EQ(p, (x + y) % 2 ? 0xFF302010u : 0xFFFFFFFFu) << x << "," << y;
        }
}

TEST(BitmapLoad, TopDownFilesAreNotFlipped) {
    auto file = MakeBmp(2, 3, 32, {}, [](int x, int y) {
        return std::vector<unsigned char>{static_cast<unsigned char>(y), static_cast<unsigned char>(x), 0, 0xFF};
    }, true);
    TBitmap bmp;
    Load(bmp, file);
    ASSERT_EQ(bmp.GetHeight(), 3);
    // The first byte of each 8-byte row is its y, so a flipped picture would begin with 2.
    for (int y = 0; y < 3; ++y) EXPECT_EQ(bmp.GetPixels()[8 * y], y);
}

TEST(BitmapLoad, BrokenFilesLeaveTheBitmapEmpty) {
    // The good file is 54 + 4 * 12 = 102 bytes; each case below spoils one thing in it, apart from
    // the first, which is no BMP at all.
    auto good = MakeBmp(4, 4, 24, {}, [](int, int) { return std::vector<unsigned char>{1, 2, 3}; });
    std::vector<std::pair<const char*, std::vector<unsigned char>>> cases;
    cases.push_back({"not a bitmap", {'X', 'Y', 1, 2, 3}});
    cases.push_back({"header only", std::vector<unsigned char>(good.begin(), good.begin() + 30)});
    cases.push_back({"pixels cut short", std::vector<unsigned char>(good.begin(), good.end() - 5)});
    auto huge = good;
    // At 24 bits a pixel this width overflows a row size computed in 32 bits.
    Put32(huge, 18, 0x7FFFFFFF);
    cases.push_back({"giant width", huge});
    auto negative = good;
    Put32(negative, 18, static_cast<uint32_t>(-4));
    cases.push_back({"negative width", negative});
    auto offset = good;
    // In 32 bits, adding the 48 pixel bytes to this offset wraps round to 32, which would pass a
    // plain check against the file size.
    Put32(offset, 10, 0xFFFFFFF0u);
    cases.push_back({"offset past the end", offset});
    auto low = good;
    Put32(low, 10, 3);
    cases.push_back({"offset inside the header", low});
    auto rle = good;
    // Bytes 30 to 33 hold the compression kind; 1 means 8-bit run-length coding, and 0 is plain
    // pixels.
    Put32(rle, 30, 1);
    cases.push_back({"run-length data", rle});
    auto bits = good;
    Put16(bits, 28, 7);
    cases.push_back({"odd bit count", bits});
    for (auto& [what, bytes] : cases) {
        TBitmap bmp;
        Load(bmp, bytes);
        EXPECT_EQ(bmp.GetBlock(), nullptr) << what;
    }
    TBitmap bmp;
    CStream empty(0);
    bmp.LoadFromStream(&empty);
    EXPECT_EQ(bmp.GetBlock(), nullptr);
}

// The loader holds one bitmap, at index 0. The bitmap it hands out is deleted by the caller, apart
// from the loader itself.
TEST(BitmapBlocks, LoaderCopiesAndScanLineBounds) {
    const uint32_t pixels[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80808080};
    BitmapLoader* loader = BitmapLoader_Create(pixels, 2, 2);
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->Count(), 1);
    EXPECT_EQ(loader->GetBitmap(1), nullptr);
    EXPECT_EQ(loader->GetBitmap(-1), nullptr);
    auto* bmp = static_cast<TBitmap*>(loader->GetBitmap(0));
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->GetWidth(), 2);
    EXPECT_EQ(bmp->GetHeight(), 2);
    EXPECT_EQ(bmp->GetPixelFormat(), BITMAP_PF32);
    EXPECT_EQ(bmp->GetBytesPerRow(), 8);
    EXPECT_EQ(std::memcmp(bmp->GetPixels(), pixels, 16), 0);

    TBitmap copy;
    copy.Assign(bmp);
    EXPECT_EQ(copy.GetWidth(), 2);
    // The copy must have pixels of its own, since the source is deleted while the copy is still
    // alive.
    EXPECT_NE(copy.GetPixels(), bmp->GetPixels());
    EXPECT_EQ(std::memcmp(copy.GetPixels(), pixels, 16), 0);
    delete bmp;
    delete loader;

    TBitmap made;
    made.SetPixelFormat(BITMAP_PF24);
    made.SetWidth(3);
    made.SetHeight(2);
    unsigned char* row = nullptr;
    int bpr = 0;
    made.ScanLine(1, &row, &bpr);
    EXPECT_EQ(bpr, 9);
    // Rows in a block are not padded: 3 pixels of 3 bytes make 9, two rows 18, after the 52-byte
    // header.
    EXPECT_EQ(made.GetBlockSize(), 52 + 18);
    EXPECT_EQ(row, made.GetPixels() + 9);
    // row still points at row 1 here, so a refused row must be cleared to null, not just left
    // alone. The bytes-per-row result may be omitted.
    made.ScanLine(2, &row, nullptr);
    EXPECT_EQ(row, nullptr);
    made.SetHeight(50);  // the block does not follow: rows beyond it are refused
    // Row 10 passes a check against the height of 50 but would start 90 bytes into 18 bytes of
    // pixels.
    made.ScanLine(10, &row, nullptr);
    EXPECT_EQ(row, nullptr);
    int changes = made.GetChangeCount();
    made.FreeImage();
    EXPECT_EQ(made.GetChangeCount(), changes + 1);
}

TEST(BitmapBlocks, SetFromMemoryRefusesBlocksThatLie) {
    BitmapLoader* loader = BitmapLoader_Create(nullptr, 4, 4);
    auto* bmp = static_cast<TBitmap*>(loader->GetBitmap(0));
    // Claim a larger image than the block holds.
    auto* block = static_cast<unsigned char*>(MEM_ALLOC(52 + 16));
    // The copied header promises 4 x 4 pixels of 4 bytes, 64 in all, while only 16 bytes follow
    // it.
    std::memcpy(block, bmp->GetBlock(), 52);
    TBitmap other;
    other.SetFromMemory(block, 52 + 16);
    EXPECT_EQ(other.GetBlock(), nullptr);
    EXPECT_EQ(other.GetWidth(), 0);
    delete bmp;
    delete loader;
}

TEST(Fonts, HandleFollowsTheSettings) {
    TFont font;
    font.SetName("Arial");
    font.SetSize(12);
    font.SetStyle(FONT_BOLD | FONT_ITALIC);
    ShimFont* h = font.GetHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->weight, 700);
    EXPECT_TRUE(h->italic);
    EXPECT_FALSE(h->underline);
    EXPECT_EQ(h->height, 12);
    EXPECT_EQ(h->pitchAndFamily, 0x20);
    EXPECT_STREQ(h->faceName, "Arial");
    font.SetStyle(FONT_UNDERLINE | FONT_STRIKEOUT);
    // The handle is fetched again after the style change; without the bold flag the weight falls
    // back from 700 to 400.
    EXPECT_EQ(font.GetHandle()->weight, 400);
    EXPECT_TRUE(font.GetHandle()->strikeOut);

    TFont copy;
    font.SetValue(77);
    copy.Assign(&font);
    // GetName gives out a copy that the caller has to free, or null when no name is set.
    char* name = copy.GetName();
    EXPECT_STREQ(name, "Arial");
    MemoryManager::Free(name);
    EXPECT_EQ(copy.GetValue(), 77);
    EXPECT_EQ(copy.GetStyle(), FONT_UNDERLINE | FONT_STRIKEOUT);
    copy.SetName(nullptr);
    EXPECT_EQ(copy.GetName(), nullptr);
}

TEST(EmbeddedImages, TableLayoutAndShapes) {
    int tableSize = 0;
    const unsigned char* table = EmbeddedImages_BuiltinTable(&tableSize);
    EmbeddedImages_Set(table, tableSize);
    uint32_t count;
    std::memcpy(&count, table, 4);
    EXPECT_EQ(count, 17u);
    int size = 0;
    const unsigned char* first = EmbeddedImages_Get(0, &size);
    // The first image is found inside the caller's table, not in a copy, so the table has to
    // outlive its use.
    EXPECT_EQ(first, table + 256);
    for (int i = 0; i < 17; ++i) {
        const unsigned char* image = EmbeddedImages_Get(i, &size);
        ASSERT_NE(image, nullptr);
        // DXT5 takes one byte a texel after a 128-byte header: 64 * 64 + 128 = 4224. Image 15, the
        // font, has 32768 bytes of texels.
        EXPECT_EQ(size, i == 15 ? 32896 : 4224) << i;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image), 4), "DDS ");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image) + 84, 4), "DXT5");
        if (i > 0) {
            int previous = 0;
            const unsigned char* before = EmbeddedImages_Get(i - 1, &previous);
            EXPECT_EQ(image, before + previous);  // each image follows the one before
        }
    }
    EXPECT_EQ(EmbeddedImages_Get(17, &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(EmbeddedImages_Get(-1, &size), nullptr);
    EXPECT_EQ(EmbeddedImages_CreateTexture(17), nullptr);

    // The disk (index 2): opaque block at the centre, clear block in the corner.
    const unsigned char* disk = EmbeddedImages_Get(2, &size) + 128;
    // The alpha of texel i of a block: code 0 and 1 are the block's two endpoints.
    auto alpha = [](const unsigned char* block, int i) {
        uint64_t bits = 0;
        // Gathers the six bytes after the two endpoints into 48 bits, three for each of the 16
        // texels.
        for (int b = 0; b < 6; ++b) bits |= static_cast<uint64_t>(block[2 + b]) << (8 * b);
        const int code = static_cast<int>((bits >> (3 * i)) & 7);
        // Codes 2 to 7 are not endpoint values; -1 makes the comparison fail for them.
        return code <= 1 ? int(block[code]) : -1;
    };
    // A 64-texel row has 16 blocks of 16 bytes, so this is block (8, 8), whose first texel is (32,
    // 32).
    EXPECT_EQ(alpha(disk + 16 * (8 * 16 + 8), 0), 255);
    EXPECT_EQ(alpha(disk, 0), 0);

    // A table that claims more than it holds gives nothing.
    std::vector<unsigned char> lying(table, table + 300);
    EmbeddedImages_Set(lying.data(), static_cast<int>(lying.size()));
    EXPECT_EQ(EmbeddedImages_Get(0, &size), nullptr);
    // The table is not copied, so it must be dropped before the vector goes away.
    EmbeddedImages_Set(nullptr, 0);
}

}  // namespace
