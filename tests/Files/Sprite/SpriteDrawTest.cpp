// Sprite and background frames drawn headless and read back.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Files/Background/Background_Class.h"
#include "Files/Graphics/Graphics_3D.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/PixelFixture.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "support/ConsoleCapture.h"
#include "support/NoWindow.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;
constexpr int32_t kWide[4] = {-100000, -100000, 100000, 100000};

class SpriteDraw : public PixelTest {
protected:
    void SetUp() override {
        PixelTest::SetUp();
        if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
        DrawEverywhere(1);
    }
    void TearDown() override {
        std::copy(std::begin(kWide), std::end(kWide), DrawRegion);
        for (CSprite* s : m_sprites) delete s;
        if (m_window) GR_Texture_Free_All();
        PixelTest::TearDown();
    }
    // A run-time sprite of w x h frames; frame f's pixel (u, v) is paint(f, u, v).
    template <typename Paint>
    CSprite* Make(int w, int h, int frames, int xo, int yo, Paint paint) {
        auto* s = new CSprite;
        m_sprites.push_back(s);
        s->m_width = w;
        s->m_height = h;
        s->m_xOrigin = xo;
        s->m_yOrigin = yo;
        s->m_numFrames = s->m_numBitmaps = frames;
        s->m_bitmaps = new CBitmap32*[size_t(frames)];
        for (int f = 0; f < frames; ++f) {
            s->m_bitmaps[f] = CBitmap32::CBitmap32_Fill(w, h, 0);
            uint32_t* px = s->m_bitmaps[f]->GetData().pixels;
            for (int v = 0; v < h; ++v)
                for (int u = 0; u < w; ++u) px[v * w + u] = paint(f, u, v);
        }
        s->m_name = "spr_test";
        s->ComputeCollisionRadius();
        s->InitTexture();
        s->InitLocalTPE();
        return s;
    }
    static uint32_t At(const std::vector<uint32_t>& s, int x, int y) { return s[size_t(y) * W + size_t(x)]; }

    std::vector<CSprite*> m_sprites;
};

TEST_F(SpriteDraw, RotatedAndScaledFrameLandsWhereTheAngleTurnsIt) {
    // 8 x 4, red on the left half, green on the right; origin at the top left.
    CSprite* s = Make(8, 4, 1, 0, 0, [](int, int u, int) { return u < 4 ? kRed : kGreen; });
    // A quarter turn counter-clockwise at scale 2: frame x runs up the screen.
    s->DrawExt(0, 32, 32, 2, 2, 90, 0xFFFFFF, 1);
    auto px = Screen();
    EXPECT_EQ(At(px, 35, 29), kRed) << "u = 1.5";
    EXPECT_EQ(At(px, 38, 25), kRed) << "u = 3.5";
    EXPECT_EQ(At(px, 35, 19), kGreen) << "u = 6.5";
    EXPECT_EQ(At(px, 35, 33), 0u) << "below the turned frame";
    EXPECT_EQ(At(px, 30, 29), 0u) << "left of the origin";
    EXPECT_EQ(At(px, 41, 29), 0u) << "past v = 4 x 2";
}

TEST_F(SpriteDraw, FramesWrapAndTheOriginIsSubtracted) {
    CSprite* s = Make(4, 4, 3, 2, 2, [](int f, int, int) { return f == 0 ? kRed : f == 1 ? kGreen : kBlue; });
    s->Draw(-1, 10, 10);   // the last frame, from 8, 8
    s->Draw(4, 30, 10);    // frame 1
    s->DrawStretched(-1, 40, 40, 8, 2, 0xFFFFFF, 1);
    auto px = Screen();
    EXPECT_EQ(At(px, 8, 8), kBlue);
    EXPECT_EQ(At(px, 11, 11), kBlue);
    EXPECT_EQ(At(px, 12, 12), 0u);
    EXPECT_EQ(At(px, 7, 8), 0u);
    EXPECT_EQ(At(px, 29, 9), kGreen);
    EXPECT_EQ(At(px, 47, 41), kBlue) << "stretched to 8 x 2 from its corner";
    EXPECT_EQ(At(px, 47, 42), 0u);
}

TEST_F(SpriteDraw, CullingUsesTheRadiusTimesTheScale) {
    // 8 x 8 with the origin in the middle: radius ceil(sqrt(32)) = 6.
    CSprite* s = Make(8, 8, 1, 4, 4, [](int, int, int) { return kRed; });
    ASSERT_EQ(s->m_collisionRadius, 6);
    const int32_t region[4] = {40, 0, 64, 64};
    std::copy(region, region + 4, DrawRegion);
    s->Draw(0, 34, 10);  // 40 - 34 = 6: reaches
    s->Draw(0, 33, 30);  // 7: skipped
    s->DrawExt(0, 28, 50, 2, 2, 0, 0xFFFFFF, 1);  // reach 12: drawn
    s->DrawExt(0, 10, 50, 2, 2, 0, 0xFFFFFF, 1);  // 30 away: skipped
    s->DrawStretched(0, 0, 0, 4, 4, 0xFFFFFF, 1);  // never culled
    auto px = Screen();
    EXPECT_EQ(At(px, 34, 10), kRed);
    EXPECT_EQ(At(px, 33, 30), 0u);
    EXPECT_EQ(At(px, 28, 50), kRed);
    EXPECT_EQ(At(px, 10, 50), 0u);
    EXPECT_EQ(At(px, 1, 1), kRed);

    GR_3D_Set_Custom_Ortho(true);  // the game's own projection: nothing is culled
    s->Draw(0, 10, 30);
    px = Screen();
    EXPECT_EQ(At(px, 10, 30), kRed);
}

// A surface target turns the game's own projection on, so nothing culls;
// with the projection switched back while the target stays, only the
// extended form is culled again.
TEST_F(SpriteDraw, InsideASurfaceOnlyTheExtendedFormCullsAgainUnderAnotherProjection) {
    CSprite* s = Make(8, 8, 1, 4, 4, [](int, int, int) { return kRed; });
    const int32_t away[4] = {1000, 1000, 1064, 1064};
    std::copy(away, away + 4, DrawRegion);
    const int id = GR_Surface_Create(64, 64, -1);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(GR_Surface_Set_Target(0, id));
    EXPECT_TRUE(GR_3D_Get_Custom_Ortho());
    D3D_Clear(0, 1.0f, 0, 1);
    s->Draw(0, 10, 10);
    s->DrawExt(0, 30, 10, 1, 1, 0, 0xFFFFFF, 1);
    s->DrawGeneral(0, 0, 0, 8, 8, 50, 10, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
    GR_3D_Set_Custom_Ortho(false);
    s->Draw(0, 10, 40);
    s->DrawExt(0, 30, 40, 1, 1, 0, 0xFFFFFF, 1);
    s->DrawGeneral(0, 0, 0, 8, 8, 50, 40, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
    auto px = Screen();
    GR_3D_Set_Custom_Ortho(true);  // restored from before the target, whatever it became inside
    GR_Surface_Reset_Target();
    EXPECT_FALSE(GR_3D_Get_Custom_Ortho());
    GR_Surface_Free(id, true);
    EXPECT_EQ(At(px, 10, 10), kRed);
    EXPECT_EQ(At(px, 30, 10), kRed);
    EXPECT_EQ(At(px, 52, 12), kRed);
    EXPECT_EQ(At(px, 10, 40), kRed) << "a target alone keeps the plain form from culling";
    EXPECT_EQ(At(px, 30, 40), 0u) << "the extended form culls against the region";
    EXPECT_EQ(At(px, 52, 42), kRed);
}

TEST_F(SpriteDraw, PartsPositionsAndFailedDraws) {
    CSprite* s = Make(4, 4, 1, 0, 0, [](int, int u, int v) { return u < 2 && v < 2 ? kRed : kGreen; });
    s->DrawPart(0, 2, 2, 2, 2, 10, 10, 1, 1, 0xFFFFFF, 1);
    s->DrawPos(0, 30, 30, 38, 30, 38, 38, 30, 38, 1);
    auto px = Screen();
    EXPECT_EQ(At(px, 10, 10), kGreen);
    EXPECT_EQ(At(px, 12, 12), 0u) << "only the 2 x 2 part";
    EXPECT_EQ(At(px, 31, 31), kRed) << "pinned to four corners at twice the size";
    EXPECT_EQ(At(px, 36, 36), kGreen);

    testsupport::ConsoleCapture console;
    s->FreeTextures();
    CSprite bare;
    bare.m_numFrames = 1;
    bare.m_name = "spr_lost";
    bare.Draw(0, 5, 5);
    EXPECT_NE(console.text().find("Error attempting to draw sprite spr_lost\n"), std::string::npos) << console.text();
}

TEST_F(SpriteDraw, BackgroundsDrawPlainStretchedTiledAndInPart) {
    CBackground b;
    b.CreateColour(4, 4, 0x0000FF, true);  // red
    ASSERT_GE(b.m_texture, 0);
    b.Draw(2, 2);
    b.DrawStretched(20, 2, 8, 4, 0xFFFFFF, 1);
    b.DrawPart(0, 0, 2, 2, 40, 2, 1, 1, 0xFF0000, 1);  // tinted blue
    auto px = Screen();
    EXPECT_EQ(At(px, 5, 5), kRed);
    EXPECT_EQ(At(px, 6, 6), 0u);
    EXPECT_EQ(At(px, 27, 5), kRed);
    EXPECT_EQ(At(px, 28, 5), 0u);
    EXPECT_EQ(At(px, 41, 3), 0xFF000000u) << "red times blue";
    EXPECT_EQ(At(px, 42, 2), 0u);
    b.DrawStretched(0, 0, 0, 5, 0xFFFFFF, 1);  // no width: nothing
    D3D_Clear(0, 1.0f, 0, 1);
    b.DrawTiled(1, 1, 1, 1, true, true, 0, 0, W, H, 0xFFFFFF, 1);
    px = Screen();
    EXPECT_EQ(At(px, 0, 0), kRed);
    EXPECT_EQ(At(px, 63, 63), kRed);
}

// A 4 x 4 red page whose lower right 2 x 2 is green, as a texture id.
int GreenCornerPage() {
    std::vector<uint32_t> page(16, kRed);
    for (int y = 2; y < 4; ++y)
        for (int x = 2; x < 4; ++x) page[size_t(y) * 4 + x] = kGreen;
    return GR_Texture_Create_From_Pixels(4, 4, page.data(), page.size() * 4);
}

// A package frame trimmed on its page comes back at its place in the frame;
// the copy draws on its own once the package sprite is gone, and has no masks.
TEST_F(SpriteDraw, ADuplicatedPackageSpriteOwnsItsFramesButNoMasks) {
    Sprite_Clear();
    const int id = GreenCornerPage();
    ASSERT_GE(id, 0);
    // The page's lower right 2 x 2 sits at (1, 1) of a 4 x 4 frame.
    TPageEntry entry{2, 2, 2, 2, 1, 1, 2, 2, 4, 4, int16_t(id)};
    const int packaged = Sprite_AddNew();
    CSprite* p = Sprite_Get(packaged);
    p->m_width = p->m_height = 4;
    p->m_numFrames = 1;
    p->m_tpe = new TPageEntry*[1]{&entry};
    p->ComputeCollisionRadius();
    ASSERT_TRUE(p->DrawsFromPackage());

    const int copy = Sprite_Duplicate(packaged);
    ASSERT_EQ(copy, packaged + 1);
    CSprite* c = Sprite_Get(copy);
    ASSERT_FALSE(c->DrawsFromPackage());
    ASSERT_EQ(c->m_numBitmaps, 1);
    const CBitmap32* frame = c->m_bitmaps[0];
    ASSERT_EQ(frame->GetWidth(), 4);
    EXPECT_EQ(frame->Pixel(1, 1), kGreen);
    EXPECT_EQ(frame->Pixel(2, 2), kGreen);
    EXPECT_EQ(frame->Pixel(0, 0), 0u) << "outside the trimmed part: clear";
    EXPECT_EQ(frame->Pixel(3, 3), 0u);
    EXPECT_FALSE(c->m_hasMasks) << "masks wait until something rebuilds them";

    ASSERT_TRUE(Sprite_Delete(packaged));
    c->Draw(0, 10, 10);
    auto px = Screen();
    EXPECT_EQ(At(px, 11, 11), kGreen);
    EXPECT_EQ(At(px, 12, 12), kGreen);
    EXPECT_EQ(At(px, 10, 10), 0u);
    Sprite_Clear();
}

TEST_F(SpriteDraw, ADuplicatedPackageBackgroundReadsItsPixelsBack) {
    // A 4 x 4 page: the entry is its 2 x 2 lower right, green.
    const int id = GreenCornerPage();
    ASSERT_GE(id, 0);
    TPageEntry entry{2, 2, 2, 2, 0, 0, 2, 2, 2, 2, int16_t(id)};
    CBackground packaged;
    packaged.m_tpe = &entry;
    packaged.m_width = packaged.m_height = 2;
    CBackground copy;
    copy.Assign(&packaged);
    ASSERT_TRUE(copy.CopyFromTexturePage());
    EXPECT_EQ(copy.m_tpe, nullptr);
    ASSERT_NE(copy.m_bitmap, nullptr);
    EXPECT_EQ(copy.m_bitmap->GetWidth(), 2);
    EXPECT_EQ(copy.m_bitmap->Pixel(1, 1), kGreen);
    EXPECT_GE(copy.m_texture, 0) << "it draws from a texture of its own";
    EXPECT_FALSE(copy.CopyFromTexturePage()) << "it has a bitmap now";
    copy.Draw(10, 10);
    auto px = Screen();
    EXPECT_EQ(At(px, 11, 11), kGreen);
    packaged.m_tpe = nullptr;
}

}  // namespace
