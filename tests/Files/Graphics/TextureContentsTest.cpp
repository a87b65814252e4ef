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

// A page's texture is made with its pixels: the device keeps the block it
// is given as its copy and samples those pixels; a later partial write
// changes only its texels; a block of the wrong size makes nothing.
TEST_F(TextureContentsTest, TexturesMadeWithTheirPixelsHoldThemOnTheDeviceAndInTheirCopy) {
    const uint32_t blue = 0xFF0000FFu, green = 0xFF00FF00u;
    Texture* t = Texture_CreatePending(4, 4);
    ASSERT_NE(t, nullptr);
    TexturePendingPixels px;
    Texture_AllocPendingPixels(t, &px);
    for (int i = 0; i < 16; ++i) std::memcpy(px.start + i * 4, i % 4 < 2 ? &blue : &green, 4);
    Texture_CopyPendingForDevice(t, &px);
    ASSERT_NE(px.deviceCopy, nullptr);
    const uint8_t* block = static_cast<ShimPixels*>(px.deviceCopy)->data();
    ASSERT_TRUE(Texture_FinishPending(t, &px));
    ShimSurface* level = static_cast<ShimTexture*>(t->texture)->level0;
    EXPECT_EQ(level->sysmem.data(), block) << "the block itself, not a copy of it";
    DrawWhole(t);
    EXPECT_EQ(Pixel(2, 2), blue);
    EXPECT_EQ(Pixel(17, 17), green);

    D3DLOCKED_RECT lr{};
    RECT one{0, 0, 1, 1};
    ASSERT_EQ(g_D3D.device->LockRect(level, &lr, &one, 0), D3D_OK);
    std::memcpy(lr.pBits, &green, 4);
    g_D3D.device->UnlockRect(level);
    DrawWhole(t);
    EXPECT_EQ(Pixel(2, 2), green);
    EXPECT_EQ(Pixel(7, 2), blue);
    ASSERT_EQ(g_D3D.device->LockRect(level, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t copy[16];
    for (int row = 0; row < 4; ++row) std::memcpy(copy + row * 4, static_cast<uint8_t*>(lr.pBits) + row * lr.Pitch, 16);
    g_D3D.device->UnlockRect(level);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(copy[i], i == 0 || i % 4 >= 2 ? green : blue) << i;
    Texture_Free(t);

    ShimTexture* refused = nullptr;
    EXPECT_EQ(g_D3D.device->CreateTextureWithPixels(4, 4, D3DFMT_A8R8G8B8, ShimPixels(15 * 4), &refused),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(refused, nullptr);
}
