// What a new texture holds on the OpenGL device: nothing but the pixels it
// was given, and cleared texels everywhere else, however it was filled.
#include <vector>

#include "PixelFixture.h"
#include "Shim/D3D9/D3DDeviceState.h"

using TextureContentsTest = PixelTest;

namespace {

// Draws the whole texture over (0, 0)-(20, 20) with its texels as they are.
void DrawWhole(Texture* t) {
    D3D_Clear(0xFFFF0000u, 1.0f, 0, 1);
    GR_Set_Blend_Mode_Ext(2, 1);
    auto* v = static_cast<VertexXYZCUV*>(Batch_Alloc(D3DPT_TRIANGLESTRIP, t, 24, 4));
    v[0] = {0, 0, 0, 0xFFFFFFFF, 0, 0};
    v[1] = {20, 0, 0, 0xFFFFFFFF, 1, 0};
    v[2] = {0, 20, 0, 0xFFFFFFFF, 0, 1};
    v[3] = {20, 20, 0, 0xFFFFFFFF, 1, 1};
}

}  // namespace

TEST_F(TextureContentsTest, UnwrittenTexelsSampleAsClearedAfterNoneOrAPartialWrite) {
    Texture* t = Texture_Create(4, 4, 1, 0, 6);
    ASSERT_NE(t, nullptr);
    DrawWhole(t);
    EXPECT_EQ(Pixel(2, 2), 0u) << "never written";
    EXPECT_EQ(Pixel(17, 17), 0u);

    // One texel written through a lock of its own: the rest stays cleared,
    // on the device and in its copy.
    Texture* fresh = Texture_Create(4, 4, 1, 0, 6);
    ASSERT_NE(fresh, nullptr);
    ShimSurface* level = static_cast<ShimTexture*>(fresh->texture)->level0;
    D3DLOCKED_RECT lr{};
    RECT one{1, 1, 2, 2};
    ASSERT_EQ(g_D3D.device->LockRect(level, &lr, &one, 0), D3D_OK);
    const uint32_t green = 0xFF00FF00u;
    std::memcpy(lr.pBits, &green, 4);
    g_D3D.device->UnlockRect(level);
    DrawWhole(fresh);
    EXPECT_EQ(Pixel(7, 7), green);
    EXPECT_EQ(Pixel(2, 2), 0u);
    EXPECT_EQ(Pixel(17, 12), 0u);
    ASSERT_EQ(g_D3D.device->LockRect(level, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t copy[16];
    for (int row = 0; row < 4; ++row) std::memcpy(copy + row * 4, static_cast<uint8_t*>(lr.pBits) + row * lr.Pitch, 16);
    g_D3D.device->UnlockRect(level);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(copy[i], i == 5 ? green : 0u) << i;
    Texture_Free(fresh);
    Texture_Free(t);
}

TEST_F(TextureContentsTest, ImagesSmallerThanTheirTextureHaveClearedPadding) {
    // A full white texture first, so the memory the next one gets is not clean.
    const std::vector<uint32_t> white(16, 0xFFFFFFFFu);
    Texture_Free(Texture_CreateFromPixels(white.data(), 4, 4, nullptr));
    Texture* t = Texture_CreateFromPixels(white.data(), 3, 3, nullptr);  // 3x3 on a 4x4 texture
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(Texture_Width(t), 4);
    DrawWhole(t);
    EXPECT_EQ(Pixel(2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(12, 12), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(17, 2), 0u) << "the column past the image";
    EXPECT_EQ(Pixel(2, 17), 0u) << "the row past the image";
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint32_t p;
            std::memcpy(&p, t->systemCopyStart + (y * 4 + x) * 4, 4);
            EXPECT_EQ(p, x < 3 && y < 3 ? 0xFFFFFFFFu : 0u) << x << "," << y;
        }
    Texture_Free(t);
}

namespace {

// The texels of a rectangle read back as Texture_ReadPixels gives them.
std::vector<uint32_t> ReadBack(Texture* t, int x, int y, int w, int h) {
    std::vector<uint32_t> out(size_t(w) * size_t(h), 0xDEADBEEFu);
    if (uint8_t* block = Texture_ReadPixels(t, x, y, w, h)) {
        std::memcpy(out.data(), block, out.size() * 4);
        MemoryManager::Free(block);
    }
    return out;
}

}  // namespace

// A page's texture holds its pixels once, on the device: no system copy and
// no lockable copy, whether it is made at once or from a block decoded
// apart (which is freed). A read gives the texels of its rectangle, a write
// lock changes only its own texels, and neither leaves a copy behind; the
// padding past a smaller image is cleared.
TEST_F(TextureContentsTest, FixedTexturesHoldTheirPixelsOnTheDeviceAlone) {
    const uint32_t blue = 0xFF0000FFu, green = 0xFF00FF00u;
    // A full white texture first, so the memory the next one gets is not clean.
    const std::vector<uint32_t> white(16, 0xFFFFFFFFu);
    Texture_Free(Texture_CreateFixed(white.data(), 4, 4, 6));
    std::vector<uint32_t> image(9);
    for (int i = 0; i < 9; ++i) image[size_t(i)] = 0xFF000000u | uint32_t(i + 1) * 0x102030u;
    Texture* fixed = Texture_CreateFixed(image.data(), 3, 3, 6);  // 3x3 on a 4x4 texture

    Texture* pending = Texture_CreatePending(4, 4);
    ASSERT_NE(pending, nullptr);
    TexturePendingPixels px;
    Texture_AllocPendingPixels(pending, &px);
    for (int i = 0; i < 16; ++i) std::memcpy(px.start + i * 4, i % 4 < 2 ? &blue : &green, 4);
    ASSERT_TRUE(Texture_FinishPending(pending, &px));
    EXPECT_EQ(px.start, nullptr) << "the decoded block is freed";
    EXPECT_FALSE(Texture_FinishPending(pending, &px)) << "nothing left to take";

    for (Texture* t : {fixed, pending}) {
        ASSERT_NE(t, nullptr);
        SCOPED_TRACE(t == fixed ? "made at once" : "made from a decoded block");
        ShimSurface* level = static_cast<ShimTexture*>(t->texture)->level0;
        EXPECT_EQ(t->systemCopy, nullptr);
        EXPECT_EQ(t->systemCopyStart, nullptr);
        EXPECT_TRUE(level->sysmem.empty());
        EXPECT_EQ(t->flags, uint32_t(TEXTURE_FLAG_MANAGED));
        EXPECT_FALSE(Texture_Upload(t, 0, 4, 4, white.data())) << "nothing writes a fixed texture's pixels";
    }
    DrawWhole(fixed);
    EXPECT_EQ(Pixel(2, 2), image[0]);
    EXPECT_EQ(Pixel(12, 7), image[5]);
    EXPECT_EQ(Pixel(17, 2), 0u) << "the column past the image";
    EXPECT_EQ(Pixel(2, 17), 0u) << "the row past the image";
    EXPECT_EQ(ReadBack(fixed, 1, 1, 3, 3),
              (std::vector<uint32_t>{image[4], image[5], 0, image[7], image[8], 0, 0, 0, 0}));
    EXPECT_EQ(ReadBack(fixed, 2, 0, 1, 2), (std::vector<uint32_t>{image[2], image[5]}));
    EXPECT_TRUE(static_cast<ShimTexture*>(fixed->texture)->level0->sysmem.empty()) << "the read keeps nothing";
    DrawWhole(pending);
    EXPECT_EQ(Pixel(2, 2), blue);
    EXPECT_EQ(Pixel(17, 17), green);

    ShimSurface* level = static_cast<ShimTexture*>(pending->texture)->level0;
    D3DLOCKED_RECT lr{};
    RECT one{2, 1, 3, 2};
    ASSERT_EQ(g_D3D.device->LockRect(level, &lr, &one, 0), D3D_OK);
    uint32_t was;
    std::memcpy(&was, lr.pBits, 4);
    EXPECT_EQ(was, green) << "a write lock starts from the texels there";
    std::memcpy(lr.pBits, &blue, 4);
    ASSERT_EQ(g_D3D.device->UnlockRect(level), D3D_OK);
    EXPECT_TRUE(level->sysmem.empty());
    std::vector<uint32_t> expected(16);
    for (int i = 0; i < 16; ++i) expected[size_t(i)] = i % 4 < 2 || i == 6 ? blue : green;
    EXPECT_EQ(ReadBack(pending, 0, 0, 4, 4), expected);
    DrawWhole(pending);
    EXPECT_EQ(Pixel(12, 7), blue);
    EXPECT_EQ(Pixel(17, 7), green);

    // A device reset (display_reset, a new window size) keeps them.
    GR_D3D_Finish_Frame(false);
    ASSERT_TRUE(GR_D3D_Reset());
    ASSERT_TRUE(GR_D3D_Start_Frame());
    EXPECT_EQ(ReadBack(fixed, 2, 1, 2, 1), (std::vector<uint32_t>{image[5], 0}));
    EXPECT_EQ(ReadBack(pending, 2, 1, 2, 1), (std::vector<uint32_t>{blue, green}));
    Texture_Free(pending);
    Texture_Free(fixed);

    ShimTexture* refused = nullptr;
    EXPECT_EQ(g_D3D.device->CreateTextureFromPixels(4, 4, D3DFMT_A8R8G8B8, image.data(), 5, 3, &refused),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(refused, nullptr);
}
