// Compressed DDS images decode to the same pixels as the library's own
// whole-image decoder, partial edge blocks included.
#include <gtest/gtest.h>

#include <squish.h>

#include <cstring>
#include <vector>

#include "Files/Graphics_API/DDS_Main.h"
#include "Platform/MemoryManager.h"

namespace {

// Builds a DDS file in memory: a 128-byte header, zero except for the fields written here, then
// the compressed blocks. `flags` picks squish's format and `code` must name the same one, since
// the decoder gets only the file's bytes to go by.
std::vector<unsigned char> MakeDDS(const std::vector<unsigned char>& rgba, int w, int h, int flags, const char* code) {
    std::vector<unsigned char> file(128 + size_t(squish::GetStorageRequirements(w, h, flags)));
    std::memcpy(file.data(), "DDS ", 4);
    const auto put = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    put(4, 124);
    put(12, uint32_t(h));
    put(16, uint32_t(w));
    put(80, 0x4);
    std::memcpy(&file[84], code, 4);
    squish::CompressImage(rgba.data(), w, h, &file[128], flags);
    return file;
}

TEST(DDSDecode, MatchesTheWholeImageDecoderAtOddSizes) {
    struct Row {
        int w, h, flags;
        const char* code;
    };
    // 6 x 5 in DXT1 needs 2 x 2 blocks of 8 bytes, 32 in all, with the right and bottom blocks
    // only partly inside the image. 9 x 3 leaves a single column in its third block, and 8 x 8 has
    // no partial block.
    const Row rows[] = {{6, 5, squish::kDxt1, "DXT1"}, {9, 3, squish::kDxt5, "DXT5"}, {8, 8, squish::kDxt3, "DXT3"}};
    for (const Row& r : rows) {
        std::vector<unsigned char> rgba(size_t(r.w) * r.h * 4);
        for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = (unsigned char)(i * 37 + i / 7);
        const std::vector<unsigned char> file = MakeDDS(rgba, r.w, r.h, r.flags, r.code);
        std::vector<unsigned char> expected(rgba.size());
        // The reference comes from the same compressed bytes, not from `rgba`, so the loss from
        // compression is in both sides and the pixels can be compared exactly.
        squish::DecompressImage(expected.data(), r.w, r.h, &file[128], r.flags);
        int w = 0, h = 0;
        uint32_t* got = DecodeDDS(file.data(), int(file.size()), &w, &h);
        ASSERT_NE(got, nullptr) << r.code;
        ASSERT_EQ(w, r.w);
        ASSERT_EQ(h, r.h);
        for (int i = 0; i < r.w * r.h; ++i) {
            const unsigned char* p = &expected[size_t(i) * 4];
            // squish writes the bytes R, G, B, A, while the decoder returns 0xAARRGGBB words.
            EXPECT_EQ(got[i], uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2])
                << r.code << " pixel " << i;
        }
        MemoryManager::Free(got);
    }
}

}  // namespace
