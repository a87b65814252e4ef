// The built-in image table is drawn by the build; the program must carry
// exactly what the drawing gives, laid out as the reader expects.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Files/Platform/EmbeddedImages.h"
#include "Files/Platform/EmbeddedImages_Make.h"

namespace {

TEST(EmbeddedImages, CompiledTableIsTheDrawnOne) {
    const std::vector<unsigned char> drawn = EmbeddedImages_MakeTable();
    int size = 0;
    const unsigned char* table = EmbeddedImages_BuiltinTable(&size);
    ASSERT_EQ(size_t(size), drawn.size());
    EXPECT_EQ(std::memcmp(table, drawn.data(), drawn.size()), 0);
}

TEST(EmbeddedImages, EveryImageIsADxt5Texture) {
    int size = 0;
    const unsigned char* table = EmbeddedImages_BuiltinTable(&size);
    EmbeddedImages_Set(table, size);
    int count = 0;
    for (int i = 0;; ++i) {
        int bytes = 0;
        const unsigned char* image = EmbeddedImages_Get(i, &bytes);
        if (image == nullptr) break;
        ++count;
        ASSERT_GT(bytes, 128) << i;
        EXPECT_EQ(std::memcmp(image, "DDS ", 4), 0) << i;
        EXPECT_EQ(std::memcmp(image + 84, "DXT5", 4), 0) << i;
    }
    EXPECT_EQ(count, 17);  // a blank, fourteen particle shapes, the font, a blank
    EmbeddedImages_Set(nullptr, 0);
}

}  // namespace
