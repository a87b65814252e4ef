// Drawing through the whole stack on the OpenGL device, checked pixel by pixel
// against values worked out by hand.
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#include <GL/glcorearb.h>
#include <SDL.h>

#include "PixelFixture.h"
#include "support/TestSupport.h"
#include "Shim/D3D9/D3DDeviceState.h"

using ClearTest = PixelTest;
using RasterTest = PixelTest;
using BlendTest = PixelTest;
using FogLightTest = PixelTest;
using DepthStencilTest = PixelTest;
using TargetTest = PixelTest;

TEST_F(ClearTest, ClearColourReachesEveryPixel) {
    struct Row {
        uint32_t colour, argb;
    };
    const Row rows[] = {{0x0000FF, 0x00FF0000}, {0xFF00FF00, 0xFF00FF00}, {0x80FF0000, 0x800000FF}, {0, 0}};
    for (const Row& r : rows) {
        D3D_Clear(r.colour, 1.0f, 0, 1);
        EXPECT_EQ(Pixel(0, 0), r.argb) << std::hex << r.colour;
        EXPECT_EQ(Pixel(W - 1, H - 1), r.argb);
        EXPECT_EQ(GR_D3D_Get_Pixel(5, 5), (r.argb & 0xFF00FF00u) | (r.argb >> 16 & 0xFF) | (r.argb & 0xFF) << 16);
    }
    EXPECT_EQ(GR_D3D_Get_Pixel(-1, 0), 0u);
    EXPECT_EQ(GR_D3D_Get_Pixel(W, 0), 0u);
}

TEST_F(ClearTest, ManualClearMatchesTheDeviceClear) {
    D3D_Clear(0xFFFFFF, 1.0f, 0, 1);
    GR_D3D_Finish_Frame(false);
    GR_D3D_Shutdown();
    D3D_SetCommandLineOptions(false, true, true, false);
    ASSERT_TRUE(GR_D3D_Init(m_window, W, H, 0));
    D3D_SetCommandLineOptions(false, false, false, false);
    ASSERT_TRUE(D3D_GetManualClears());
    GR_D3D_Start_Frame();
    D3D_Clear(0x00FF00FF, 1.0f, 0, 1);
    EXPECT_EQ(Pixel(0, 0), 0x00FF00FFu);
    EXPECT_EQ(Pixel(W - 1, H - 1), 0x00FF00FFu);
    EXPECT_EQ(Pixel(W / 2, H / 2), 0x00FF00FFu);
}

// A clear of the whole window may wait until something uses it; drawing with
// its depth, drawing elsewhere first, or a copy over part of it all find it
// made, and only a copy over all of it takes its place.
TEST_F(ClearTest, AWholeWindowClearHoldsForWhateverComesNext) {
    ShimDevice* dev = g_D3D.device;
    Texture* rt = Texture_Create(W, H, 1, 1, 6);
    ASSERT_NE(rt, nullptr);
    auto* level = static_cast<ShimSurface*>(rt->colourSurface);
    ShimSurface* back = nullptr;
    ASSERT_TRUE(SUCCEEDED(dev->GetBackBuffer(&back)));
    auto fillTarget = [&](uint32_t colour) { FillTarget(rt, colour); };

    // Depth cleared to 0 keeps the green rectangle out.
    dev->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000u, 0.0f, 0);
    g_RenderStateManager.SetRenderState(1, 1);
    Rect(0, 0, 20, 20, 0xFF00FF00);
    EXPECT_EQ(Pixel(5, 5), 0xFFFF0000u);
    g_RenderStateManager.SetRenderState(1, 0);

    // Drawing into another target first.
    D3D_Clear(0xFFFF0000, 1.0f, 0, 7);  // blue
    fillTarget(0xFF00FF00);             // green
    EXPECT_EQ(Pixel(40, 40), 0xFF0000FFu);

    // A copy over part of the window, then over all of it.
    D3D_Clear(0xFF0000FF, 1.0f, 0, 7);  // red
    RECT part{0, 0, 8, 8};
    ASSERT_TRUE(SUCCEEDED(dev->StretchRect(level, &part, back, &part, D3DTEXF_POINT)));
    EXPECT_EQ(Pixel(2, 2), 0xFF00FF00u);
    EXPECT_EQ(Pixel(40, 40), 0xFFFF0000u);
    D3D_Clear(0xFF0000FF, 1.0f, 0, 7);
    ASSERT_TRUE(SUCCEEDED(dev->StretchRect(level, nullptr, back, nullptr, D3DTEXF_POINT)));
    EXPECT_EQ(Pixel(40, 40), 0xFF00FF00u);
    back->Release();
    Texture_Free(rt);
}

TEST_F(RasterTest, RectangleFromZeroToElevenCoversElevenPixels) {
    D3D_Clear(0, 1.0f, 0, 1);
    Rect(0, 0, 11, 11, 0xFFFFFFFF);
    int row = 0, column = 0;
    for (int i = 0; i < W; ++i) {
        if (Pixel(i, 5) == 0xFFFFFFFF) ++row;
        if (Pixel(5, i) == 0xFFFFFFFF) ++column;
    }
    EXPECT_EQ(row, 11);
    EXPECT_EQ(column, 11);
    EXPECT_EQ(Pixel(10, 10), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(11, 11), 0u);
    EXPECT_EQ(Pixel(0, 0), 0xFFFFFFFFu);  // the top row is row 0
}

TEST_F(RasterTest, CullingDropsCounterClockwiseTrianglesOnly) {
    D3D_Clear(0, 1.0f, 0, 1);
    GR_3D_Set_Culling(true);
    auto* v = static_cast<VertexXYZC*>(Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, 16, 6));
    // Clockwise on screen (y down): kept.
    v[0] = {0, 0, 0, 0xFFFF0000};
    v[1] = {30, 0, 0, 0xFFFF0000};
    v[2] = {0, 30, 0, 0xFFFF0000};
    // Counter-clockwise: culled.
    v[3] = {40, 0, 0, 0xFF00FF00};
    v[4] = {40, 30, 0, 0xFF00FF00};
    v[5] = {63, 0, 0, 0xFF00FF00};
    EXPECT_EQ(Pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(Pixel(45, 5), 0u);
    GR_3D_Set_Culling(false);
    Rect(40, 40, 50, 50, 0xFF0000FF);
    EXPECT_EQ(Pixel(45, 45), 0xFF0000FFu);
}

TEST_F(RasterTest, FlatShadingTakesTheFirstVertex) {
    D3D_Clear(0, 1.0f, 0, 1);
    GR_3D_Set_Shading(false);
    auto* v = static_cast<VertexXYZC*>(Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, 16, 3));
    v[0] = {0, 0, 0, 0xFFFF0000};
    v[1] = {60, 0, 0, 0xFF00FF00};
    v[2] = {0, 60, 0, 0xFF0000FF};
    EXPECT_EQ(Pixel(20, 20), 0xFFFF0000u);
    EXPECT_EQ(Pixel(40, 2), 0xFFFF0000u);
}

TEST_F(RasterTest, WireframeLeavesTheInsideEmpty) {
    D3D_Clear(0, 1.0f, 0, 1);
    g_RenderStateManager.SetRenderState(2, 2);
    Rect(10, 10, 50, 50, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(40, 20), 0u);
    // The left edge lies on a pixel boundary: one of the two pixels beside it carries it.
    EXPECT_TRUE(Pixel(9, 30) == 0xFFFFFFFFu || Pixel(10, 30) == 0xFFFFFFFFu);
    g_RenderStateManager.SetRenderState(2, 3);
    Rect(10, 10, 50, 50, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(40, 20), 0xFFFFFFFFu);
}

TEST_F(BlendTest, BlendModesAgainstHandValues) {
    // Source white at alpha 128/255 over a 0x40 grey destination.
    struct Row {
        int mode;
        int expect;
    };
    const double a = 128.0 / 255.0;
    const Row rows[] = {
        {0, int(std::lround(255 * a + 64 * (1 - a)))},  // normal
        {1, int(std::lround(255 * a + 64))},             // add
        {2, int(std::lround(255 * a + 64 * 0))},         // max: src alpha, inverse src colour
        {3, 0},                                          // subtract: zero, inverse src colour
    };
    for (const Row& r : rows) {
        D3D_Clear(0x404040, 1.0f, 0, 1);
        GR_Set_Blend_Mode(r.mode);
        Rect(0, 0, 20, 20, 0x80FFFFFF);
        uint32_t p = Pixel(5, 5);
        EXPECT_NEAR(Channel(p, 16), r.expect, 1) << "mode " << r.mode;
        EXPECT_NEAR(Channel(p, 0), r.expect, 1) << "mode " << r.mode;
    }
    GR_Set_Blend_Mode(0);
}

TEST_F(BlendTest, AlphaTestPassesOnlyAboveTheReference) {
    GR_Set_Alpha_Test(true);
    GR_Set_Alpha_Test_Ref(128);
    GR_Set_Blend_Mode_Ext(2, 1);  // one, zero: the test alone decides
    struct Row {
        uint32_t alpha;
        bool drawn;
    };
    const Row rows[] = {{127, false}, {128, false}, {129, true}, {255, true}};
    for (const Row& r : rows) {
        D3D_Clear(0, 1.0f, 0, 1);
        Rect(0, 0, 10, 10, r.alpha << 24 | 0xFFFFFF);
        EXPECT_EQ(Pixel(5, 5) != 0, r.drawn) << r.alpha;
    }
    GR_Set_Alpha_Test_Func(3);  // equal
    D3D_Clear(0, 1.0f, 0, 1);
    Rect(0, 0, 10, 10, 128u << 24 | 0xFFFFFF);
    EXPECT_NE(Pixel(5, 5), 0u);
}

TEST_F(BlendTest, ColourMaskKeepsMaskedChannels) {
    D3D_Clear(0x000000, 1.0f, 0, 1);
    GR_Set_Colour_Write_Enable(true, false, true, false);
    GR_Set_Blend_Mode_Ext(2, 1);
    Rect(0, 0, 10, 10, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(5, 5), 0x00FF00FFu);
    GR_Set_Colour_Write_Enable(true, true, true, true);
}

TEST_F(FogLightTest, LinearFogOnTheDepthOfTheOrthographicView) {
    // The 2D eye sits at z = -16000: a vertex at depth d is 16000 + d away. With fog from
    // 15000 to 17000 the factor is (17000 - 1 - (15999 + d)) / 2000 in depth units.
    GR_3D_Set_Fog(true, 0x000000, 15000, 17000);
    GR_Set_Blend_Mode_Ext(2, 1);
    struct Row {
        float depth;
        int grey;
    };
    const Row rows[] = {{0, 128}, {-1000, 255}, {1000, 0}, {500, 64}};
    for (const Row& r : rows) {
        D3D_Clear(0, 1.0f, 0, 1);
        Rect(0, 0, 20, 20, 0xFFFFFFFF, r.depth);
        EXPECT_NEAR(Channel(Pixel(5, 5), 8), r.grey, 2) << r.depth;
    }
    GR_3D_Set_Fog(false, 0, 0, 0);
    D3D_Clear(0, 1.0f, 0, 1);
    Rect(0, 0, 20, 20, 0xFFFFFFFF, 1000);
    EXPECT_EQ(Pixel(5, 5), 0xFFFFFFFFu);
}

// A new range reaches the device at once in 2D; rectangles already queued in
// the open batch keep the range they were drawn under.
TEST_F(FogLightTest, AFogRangeSetLaterLeavesQueuedDrawsUnderTheirOwn) {
    D3D_Clear(0, 1.0f, 0, 1);
    const int batchesBefore = Batch_GetDrawCallCount();
    GR_3D_Set_Fog(true, 0xFF0000, 0, 32000);  // blue, half fogged at depth 0
    Rect(0, 0, 20, 20, 0xFFFFFFFF);
    GR_3D_Set_Fog(true, 0xFF0000, -10, -5);   // wholly fogged
    Rect(30, 0, 50, 20, 0xFFFFFFFF);
    GR_3D_Set_Fog(true, 0xFF0000, -10, -5);   // the same range again keeps the batch open
    Rect(0, 30, 20, 50, 0xFFFFFFFF);
    EXPECT_TRUE(Near(Pixel(5, 5), 0xFF8080FF, 2)) << std::hex << Pixel(5, 5);
    EXPECT_EQ(Pixel(35, 5), 0xFF0000FFu);
    EXPECT_EQ(Pixel(5, 35), 0xFF0000FFu);
    EXPECT_EQ(Batch_GetDrawCallCount() - batchesBefore, 2);
    GR_3D_Set_Fog(false, 0, 0, 0);
}

// The lit colour of a vertex without a normal is the ambient term: the
// lights give it nothing, and its own colour does not show.
TEST_F(FogLightTest, AmbientLightsVerticesWithoutNormals) {
    const uint32_t texels[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    const int white = GR_Texture_Create_From_Pixels(2, 2, texels, sizeof texels);
    ASSERT_GE(white, 0);
    D3D_SetAmbientLight(0x4080C0);  // 0xBBGGRR
    D3D_DefineDirectionalLight(0, 0, 0, 1, 0xFFFFFF);
    D3D_EnableLight(0, true);
    GR_3D_Set_Lighting(true);
    GR_Set_Blend_Mode_Ext(2, 1);
    struct Row {
        const char* what;
        void (*draw)(int texture);
    } rows[] = {
        {"rectangle (position and colour)", [](int) { Rect(0, 0, 20, 20, 0xFF102030); }},
        {"textured quad (position, colour, texture)", [](int t) { ASSERT_TRUE(GR_Texture_Draw(t, 0, 0)); }},
        {"normal facing away from the light",
         [](int) {
             auto* v = static_cast<VertexXYZNCUV*>(Batch_Alloc(D3DPT_TRIANGLESTRIP, nullptr, 36, 4));
             const float corner[4][2] = {{0, 0}, {20, 0}, {0, 20}, {20, 20}};
             for (int i = 0; i < 4; ++i) v[i] = {corner[i][0], corner[i][1], 0, 0, 0, 1, 0xFF102030, 0, 0};
         }},
    };
    for (const Row& r : rows) {
        D3D_Clear(0, 1.0f, 0, 1);
        r.draw(white);
        EXPECT_TRUE(Near(Pixel(1, 1), 0xFFC08040)) << r.what << ": " << std::hex << Pixel(1, 1);
    }
    GR_3D_Set_Lighting(false);
    D3D_EnableLight(0, false);
    D3D_SetAmbientLight(0);
}

// Lights and the ambient colour go to the device at once; what is queued in
// the open batch is drawn under the lights it was drawn with.
TEST_F(FogLightTest, ALightChangedLaterLeavesQueuedDrawsUnderTheirOwn) {
    // A white square facing the viewer, lit whole by a light along +z.
    auto litSquare = [](float x) {
        auto* v = static_cast<VertexXYZNCUV*>(Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, 36, 6));
        const float c[6][2] = {{x, 0}, {x + 20, 0}, {x + 20, 20}, {x, 0}, {x + 20, 20}, {x, 20}};
        for (int i = 0; i < 6; ++i) v[i] = {c[i][0], c[i][1], 0, 0, 0, -1, 0xFFFFFFFF, 0, 0};
    };
    struct Row {
        const char* what;
        void (*before)();
        void (*between)();
        uint32_t first, second;
    } rows[] = {
        {"ambient", [] { D3D_SetAmbientLight(0x000080); }, [] { D3D_SetAmbientLight(0x008000); }, 0xFF800000,
         0xFF008000},
        {"enable",
         [] {
             D3D_DefineDirectionalLight(0, 0, 0, 1, 0x0000FF);
             D3D_EnableLight(0, true);
         },
         [] { D3D_EnableLight(0, false); }, 0xFFFF0000, 0xFF000000},
        {"direction",
         [] {
             D3D_DefineDirectionalLight(0, 0, 0, 1, 0x0000FF);
             D3D_EnableLight(0, true);
         },
         [] { D3D_DefineDirectionalLight(0, 0, 0, 1, 0x00FF00); }, 0xFFFF0000, 0xFF00FF00},
        // Far in front of both squares: nearly full strength on each.
        {"point",
         [] {
             D3D_DefinePointLight(1, 30, 10, -1000, 100000, 0x0000FF);
             D3D_EnableLight(1, true);
         },
         [] { D3D_DefinePointLight(1, 30, 10, -1000, 100000, 0xFF0000); }, 0xFFFF0000, 0xFF0000FF},
    };
    GR_3D_Set_Lighting(true);
    GR_Set_Blend_Mode_Ext(2, 1);
    for (const Row& r : rows) {
        D3D_SetAmbientLight(0);
        for (int i = 0; i < 8; ++i) D3D_EnableLight(i, false);
        D3D_Clear(0, 1.0f, 0, 1);
        r.before();
        litSquare(0);
        r.between();
        litSquare(40);
        EXPECT_TRUE(Near(Pixel(10, 10), r.first, 8)) << r.what << ": " << std::hex << Pixel(10, 10);
        EXPECT_TRUE(Near(Pixel(50, 10), r.second, 8)) << r.what << ": " << std::hex << Pixel(50, 10);
    }
    for (int i = 0; i < 8; ++i) D3D_EnableLight(i, false);
    D3D_SetAmbientLight(0);
    GR_3D_Set_Lighting(false);
}

TEST_F(FogLightTest, DirectionalLightAndAmbientOnVertexColour) {
    // Normal towards the viewer, light at 60 degrees to it: diffuse factor 0.5.
    D3D_SetAmbientLight(0x202020);
    D3D_DefineDirectionalLight(0, 0, float(std::sqrt(3.0) / 2), 0.5f, 0xFFFFFF);
    D3D_EnableLight(0, true);
    GR_3D_Set_Lighting(true);
    GR_Set_Blend_Mode_Ext(2, 1);
    D3D_Clear(0, 1.0f, 0, 1);
    auto* v = static_cast<VertexXYZNCUV*>(Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, 36, 3));
    for (int i = 0; i < 3; ++i) v[i] = VertexXYZNCUV{0, 0, 0, 0, 0, -1, 0xFFC86432, 0, 0};
    v[1].x = 60;
    v[2].y = 60;
    uint32_t p = Pixel(10, 10);
    EXPECT_NEAR(Channel(p, 16), 32 + 100, 1);  // 0xC8 = 200
    EXPECT_NEAR(Channel(p, 8), 32 + 50, 1);    // 0x64 = 100
    EXPECT_NEAR(Channel(p, 0), 32 + 25, 1);    // 0x32 = 50
    // A light switched off leaves the ambient part.
    D3D_EnableLight(0, false);
    Batch_Flush();
    D3D_Clear(0, 1.0f, 0, 1);
    v = static_cast<VertexXYZNCUV*>(Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, 36, 3));
    for (int i = 0; i < 3; ++i) v[i] = VertexXYZNCUV{0, 0, 0, 0, 0, -1, 0xFFC86432, 0, 0};
    v[1].x = 60;
    v[2].y = 60;
    EXPECT_TRUE(Near(Pixel(10, 10), 0xFF202020)) << std::hex << Pixel(10, 10);
    GR_3D_Set_Lighting(false);
}

TEST_F(FogLightTest, PointLightFallsOffWithDistance) {
    // At distance 100 with range 200: attenuation 1 / (1 + 100/200) = 2/3.
    D3D_SetAmbientLight(0);
    D3D_DefinePointLight(1, 10, 10, -100, 200, 0xFFFFFF);
    D3D_EnableLight(1, true);
    GR_3D_Set_Lighting(true);
    GR_Set_Blend_Mode_Ext(2, 1);
    D3D_Clear(0, 1.0f, 0, 1);
    auto* v = static_cast<VertexXYZNCUV*>(Batch_Alloc(D3DPT_TRIANGLESTRIP, nullptr, 36, 4));
    const float c[4][2] = {{10, 10}, {10.001f, 10}, {10, 10.001f}, {10.001f, 10.001f}};
    (void)c;
    v[0] = {0, 0, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0};
    v[1] = {20, 0, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0};
    v[2] = {0, 20, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0};
    v[3] = {20, 20, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0};
    // Lighting is per vertex: every corner is about 100 away, at an angle whose cosine
    // is 100 / sqrt(100^2 + 10^2 + 10^2).
    double d = std::sqrt(100.0 * 100 + 200);
    double expect = 255 * (100 / d) / (1 + d / 200);
    EXPECT_NEAR(Channel(Pixel(10, 10), 8), expect, 2);
    GR_3D_Set_Lighting(false);
}

TEST_F(DepthStencilTest, NearerDrawingWinsWithDepthTest) {
    D3D_Clear(0, 1.0f, 0, 7);
    g_RenderStateManager.SetRenderState(1, 1);
    Rect(0, 0, 20, 20, 0xFFFF0000, -100);
    Rect(0, 0, 20, 20, 0xFF00FF00, 100);
    EXPECT_EQ(Pixel(5, 5), 0xFFFF0000u);
    Rect(0, 0, 20, 20, 0xFF0000FF, -200);
    EXPECT_EQ(Pixel(5, 5), 0xFF0000FFu);
    // Without the test the last drawing wins.
    g_RenderStateManager.SetRenderState(1, 0);
    Rect(0, 0, 20, 20, 0xFF00FF00, 100);
    EXPECT_EQ(Pixel(5, 5), 0xFF00FF00u);
}

TEST_F(DepthStencilTest, StencilMasksLaterDrawing) {
    D3D_Clear(0, 1.0f, 0, 7);
    auto& m = g_RenderStateManager;
    m.SetRenderState(25, 1);
    m.SetRenderState(29, 8);   // always
    m.SetRenderState(28, 3);   // replace on pass
    m.SetRenderState(30, 1);
    m.SetRenderState(24, 0);   // no colour
    Rect(0, 0, 32, 64, 0xFFFFFFFF);
    m.SetRenderState(29, 3);   // equal
    m.SetRenderState(28, 1);   // keep
    m.SetRenderState(24, 15);
    Rect(0, 0, 64, 64, 0xFF00FF00);
    EXPECT_EQ(Pixel(10, 10), 0xFF00FF00u);
    EXPECT_EQ(Pixel(50, 10), 0u);
    m.SetRenderState(25, 0);
}

TEST_F(TargetTest, TargetIsReadBackTopRowFirstAndSampledUpright) {
    Texture* rt = Texture_Create(32, 32, 1, 1, 6);
    ASSERT_NE(rt, nullptr);
    ASSERT_TRUE(RenderTarget_Push());
    ASSERT_TRUE(RenderTarget_Set(0, rt));
    GR_D3D_Set_Viewport(0, 0, 32, 32);
    GR_D3D_Set_View_Projection(0, 0, 32, 32, 0);
    D3D_Clear(0x0000FF, 1.0f, 0, 7);     // red
    Rect(0, 0, 8, 8, 0xFF00FF00);        // green top-left corner
    EXPECT_EQ(Pixel(0, 0, 32, 32), 0xFF00FF00u);
    EXPECT_EQ(Pixel(31, 31, 32, 32), 0x00FF0000u);
    ASSERT_TRUE(RenderTarget_Pop());
    GR_D3D_Set_Viewport(0, 0, W, H);
    GR_D3D_Set_View_Projection(0, 0, W, H, 0);

    uint8_t* block = D3D_ReadTexturePixels(rt, 0, 0, 32, 32);
    ASSERT_NE(block, nullptr);
    uint32_t first, last;
    std::memcpy(&first, block, 4);
    std::memcpy(&last, block + (32 * 32 - 1) * 4, 4);
    EXPECT_EQ(first, 0xFF00FF00u);
    EXPECT_EQ(last, 0x00FF0000u);
    MemoryManager::Free(block);

    // Drawn as a texture the green corner is still at the top left.
    D3D_Clear(0, 1.0f, 0, 1);
    GR_Set_Blend_Mode_Ext(2, 1);
    auto* v = static_cast<VertexXYZCUV*>(Batch_Alloc(D3DPT_TRIANGLESTRIP, rt, 24, 4));
    v[0] = {0, 0, 0, 0xFFFFFFFF, 0, 0};
    v[1] = {32, 0, 0, 0xFFFFFFFF, 1, 0};
    v[2] = {0, 32, 0, 0xFFFFFFFF, 0, 1};
    v[3] = {32, 32, 0, 0xFFFFFFFF, 1, 1};
    EXPECT_EQ(Pixel(2, 2) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(Pixel(30, 30) & 0xFFFFFF, 0xFF0000u);
    Texture_Free(rt);
}

TEST_F(TargetTest, UploadedTextureIsSampledWithItsRowsInOrder) {
    const uint32_t pixels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    Texture* t = Texture_CreateFromPixels(pixels, 2, 2, nullptr);
    ASSERT_NE(t, nullptr);
    D3D_Clear(0, 1.0f, 0, 1);
    GR_Set_Blend_Mode_Ext(2, 1);
    auto* v = static_cast<VertexXYZCUV*>(Batch_Alloc(D3DPT_TRIANGLESTRIP, t, 24, 4));
    v[0] = {0, 0, 0, 0xFFFFFFFF, 0, 0};
    v[1] = {20, 0, 0, 0xFFFFFFFF, 1, 0};
    v[2] = {0, 20, 0, 0xFFFFFFFF, 0, 1};
    v[3] = {20, 20, 0, 0xFFFFFFFF, 1, 1};
    EXPECT_EQ(Pixel(2, 2), 0xFFFF0000u);
    EXPECT_EQ(Pixel(17, 2), 0xFF00FF00u);
    EXPECT_EQ(Pixel(2, 17), 0xFF0000FFu);
    EXPECT_EQ(Pixel(17, 17), 0xFFFFFF00u);
    // Texture blending multiplies by the vertex colour; without it the texture stands alone.
    D3D_Clear(0, 1.0f, 0, 1);
    v = static_cast<VertexXYZCUV*>(Batch_Alloc(D3DPT_TRIANGLESTRIP, t, 24, 4));
    v[0] = {0, 0, 0, 0xFF808080, 0, 0};
    v[1] = {20, 0, 0, 0xFF808080, 1, 0};
    v[2] = {0, 20, 0, 0xFF808080, 0, 1};
    v[3] = {20, 20, 0, 0xFF808080, 1, 1};
    EXPECT_TRUE(Near(Pixel(2, 2), 0xFF800000)) << std::hex << Pixel(2, 2);
    GR_Texture_Set_Blending(false);
    v = static_cast<VertexXYZCUV*>(Batch_Alloc(D3DPT_TRIANGLESTRIP, t, 24, 4));
    v[0] = {0, 0, 0, 0xFF808080, 0, 0};
    v[1] = {20, 0, 0, 0xFF808080, 1, 0};
    v[2] = {0, 20, 0, 0xFF808080, 0, 1};
    v[3] = {20, 20, 0, 0xFF808080, 1, 1};
    EXPECT_EQ(Pixel(2, 2), 0xFFFF0000u);
    GR_Texture_Set_Blending(true);
    Texture_Free(t);
}

TEST_F(TargetTest, ResetWithMultisamplingAndNewSizeKeepsDrawing) {
    D3D_SetMultisample(4);
    g_DisplayState.requestedWidth = 48;
    g_DisplayState.requestedHeight = 40;
    GR_D3D_Finish_Frame(false);
    ASSERT_TRUE(GR_D3D_Reset());
    int w, h;
    GR_D3D_Get_Size(&w, &h);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 40);
    GR_D3D_Start_Frame();
    D3D_Clear(0x00FF00, 1.0f, 0, 7);
    Rect(0, 0, 10, 10, 0xFFFF0000);
    EXPECT_EQ(Pixel(5, 5, 48, 40), 0xFFFF0000u);
    EXPECT_EQ(Pixel(47, 39, 48, 40), 0x0000FF00u);
    GR_D3D_Finish_Frame(true);
    D3D_SetMultisample(0);
    GR_D3D_Start_Frame();
}

TEST_F(TargetTest, TargetDrawnOntoItselfSamplesWhatItHeldBefore) {
    Texture* rt = Texture_Create(32, 32, 1, 1, 6);
    ASSERT_NE(rt, nullptr);
    ASSERT_TRUE(RenderTarget_Push());
    ASSERT_TRUE(RenderTarget_Set(0, rt));
    GR_D3D_Set_Viewport(0, 0, 32, 32);
    GR_D3D_Set_View_Projection(0, 0, 32, 32, 0);
    D3D_Clear(0x0000FF, 1.0f, 0, 7);  // red
    Rect(0, 0, 4, 32, 0xFF00FF00);    // a green band four pixels wide
    // Shifted right by its width: a copy of itself as it was gives one more
    // band, never a band grown from pixels written by this same draw.
    GR_Set_Blend_Mode_Ext(2, 1);
    auto* v = static_cast<VertexXYZCUV*>(Batch_Alloc(D3DPT_TRIANGLESTRIP, rt, 24, 4));
    v[0] = {4, 0, 0, 0xFFFFFFFF, 0, 0};
    v[1] = {36, 0, 0, 0xFFFFFFFF, 1, 0};
    v[2] = {4, 32, 0, 0xFFFFFFFF, 0, 1};
    v[3] = {36, 32, 0, 0xFFFFFFFF, 1, 1};
    for (int x : {1, 5, 7}) EXPECT_EQ(Pixel(x, 10, 32, 32) & 0xFFFFFF, 0x00FF00u) << x;
    for (int x : {8, 12, 20, 31}) EXPECT_EQ(Pixel(x, 10, 32, 32) & 0xFFFFFF, 0xFF0000u) << x;
    ASSERT_TRUE(RenderTarget_Pop());
    GR_D3D_Set_Viewport(0, 0, W, H);
    GR_D3D_Set_View_Projection(0, 0, W, H, 0);
    Texture_Free(rt);
}

// A surface copied over the whole window may reach the window without a
// stop in between; whatever comes next (reading, drawing into either one,
// presenting, clearing) still finds the window as the copy left it.
// The window itself after a present, read straight from it: a frame that is
// only a clear and one drawn over reach it alike. The off-screen window keeps
// the frame in its one buffer (rows from the bottom); a real window, shown,
// is read back from the X server.
// A pixel of a shown X window as the server holds it (XWindowPixel.cpp).
uint32_t XWindowPixel(void* window, int x, int y);

TEST_F(TargetTest, PresentLeavesTheFrameInTheWindow) {
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool offscreen = driver && std::strcmp(driver, "offscreen") == 0;
    if (!offscreen) {
        // Shown, and on screen once the server has mapped it.
        // The limit only ends a broken run: a loaded server maps late.
        Shim_ShowGameWindow(m_window);
        SDL_Event e;
        bool exposed = false;
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            while (SDL_PollEvent(&e))
                exposed = exposed || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED);
            return exposed;
        }, std::chrono::milliseconds(10), std::chrono::seconds(60)));
    }
    auto readPixels = reinterpret_cast<PFNGLREADPIXELSPROC>(SDL_GL_GetProcAddress("glReadPixels"));
    auto bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    auto getIntegerv = reinterpret_cast<PFNGLGETINTEGERVPROC>(SDL_GL_GetProcAddress("glGetIntegerv"));
    auto finish = reinterpret_cast<PFNGLFINISHPROC>(SDL_GL_GetProcAddress("glFinish"));
    ASSERT_TRUE(readPixels && bindFramebuffer && getIntegerv && finish);
    // Colour bits only: the window may have no alpha.
    // The server shows a presented frame when it gets to it, which on a busy
    // machine can be after the swap returns: the frame is looked for a while,
    // then presented again (below), until a deadline that only ends a broken
    // run.
    auto windowPixel = [&](int x, int y, uint32_t want) {
        if (!offscreen) {
            finish();
            uint32_t seen = XWindowPixel(m_window, x, y);
            for (int i = 0; i < 100 && seen != want; ++i) {
                SDL_Delay(5);
                seen = XWindowPixel(m_window, x, y);
            }
            return seen;
        }
        GLint was = 0;
        getIntegerv(GL_READ_FRAMEBUFFER_BINDING, &was);
        bindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        uint8_t p[4] = {};
        readPixels(x, H - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        bindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(was));
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    struct Row {
        uint32_t clear;  // as D3D_Clear takes it
        bool square;     // a green square over (0, 0)-(10, 10)
        uint32_t at5, at40;
    };
    const Row rows[] = {
        {0x0000FF, false, 0xFF0000, 0xFF0000}, {0xFF8040, false, 0x4080FF, 0x4080FF},
        {0x0000FF, true, 0x00FF00, 0xFF0000},  {0x000000, true, 0x00FF00, 0x000000},
        {0xFFFFFF, false, 0xFFFFFF, 0xFFFFFF},
    };
    for (const Row& r : rows) {
        // Windowed tests share one X server with no window manager: another
        // test's window mapped over this one hides the frame from the read.
        // Raise it and present the frame again until the deadline.
        uint32_t at5 = 0, at40 = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int attempt = 0; attempt == 0 || (!offscreen && std::chrono::steady_clock::now() < deadline); ++attempt) {
            if (attempt > 0) {
                ASSERT_TRUE(GR_D3D_Start_Frame());
            }
            if (!offscreen) SDL_RaiseWindow(static_cast<SDL_Window*>(m_window));
            D3D_Clear(r.clear, 1.0f, 0, 1);
            if (r.square) Rect(0, 0, 10, 10, 0xFF00FF00u);
            GR_D3D_Finish_Frame(true);
            at5 = windowPixel(5, 5, r.at5);
            at40 = windowPixel(40, 40, r.at40);
            if (at5 == r.at5 && at40 == r.at40) break;
        }
        EXPECT_EQ(at5, r.at5) << std::hex << r.clear << " " << r.square;
        EXPECT_EQ(at40, r.at40) << std::hex << r.clear << " " << r.square;
        ASSERT_TRUE(GR_D3D_Start_Frame());
        // The back buffer still reads as the frame did.
        EXPECT_EQ(Pixel(40, 40) & 0xFFFFFFu, r.at40);
        // One row that never showed is enough: the others would each wait out the deadline.
        if (at5 != r.at5 || at40 != r.at40) break;
    }
}

TEST_F(TargetTest, AWholeCopyToTheWindowHoldsWhateverComesNext) {
    ShimDevice* dev = g_D3D.device;
    Texture* rt = Texture_Create(W, H, 1, 1, 6);
    ASSERT_NE(rt, nullptr);
    auto* level = static_cast<ShimSurface*>(rt->colourSurface);
    ShimSurface* back = nullptr;
    ASSERT_TRUE(SUCCEEDED(dev->GetBackBuffer(&back)));
    auto fillSurface = [&](uint32_t colour) { FillTarget(rt, colour); };
    auto present = [] {
        GR_D3D_Finish_Frame(true);
        GR_D3D_Start_Frame();
    };
    enum Next { Read, Present, RedrawSurface, PresentThenRedraw, PresentTwice, DrawOnWindow, PresentThenDraw,
                ClearWindow, PresentThenClear };
    struct Row {
        Next next;
        uint32_t at5, at40;  // the window's pixels at (5, 5) and (40, 40) afterwards
    };
    // The surface is half-transparent blue when copied, then opaque red if redrawn;
    // drawing puts a green square over (0, 0)-(10, 10); clearing makes it all white.
    const uint32_t copied = 0x800000FFu, square = 0xFF00FF00u, white = 0xFFFFFFFFu;
    const Row rows[] = {
        {Read, copied, copied},          {Present, copied, copied},         {RedrawSurface, copied, copied},
        {PresentThenRedraw, copied, copied}, {PresentTwice, copied, copied}, {DrawOnWindow, square, copied},
        {PresentThenDraw, square, copied}, {ClearWindow, white, white},     {PresentThenClear, white, white},
    };
    for (const Row& r : rows) {
        D3D_Clear(0xFF000000, 1.0f, 0, 1);
        fillSurface(0x80FF0000);  // blue
        ASSERT_TRUE(SUCCEEDED(dev->StretchRect(level, nullptr, back, nullptr, D3DTEXF_POINT)));
        switch (r.next) {
            case Read: break;
            case Present: present(); break;
            case RedrawSurface: fillSurface(0xFF0000FF); break;
            case PresentThenRedraw: present(); fillSurface(0xFF0000FF); break;
            case PresentTwice: present(); present(); break;
            case DrawOnWindow: Rect(0, 0, 10, 10, square); break;
            case PresentThenDraw: present(); Rect(0, 0, 10, 10, square); break;
            case ClearWindow: D3D_Clear(0xFFFFFFFF, 1.0f, 0, 1); break;
            case PresentThenClear: present(); D3D_Clear(0xFFFFFFFF, 1.0f, 0, 1); break;
        }
        EXPECT_EQ(Pixel(5, 5), r.at5) << "case " << int(r.next);
        EXPECT_EQ(Pixel(40, 40), r.at40) << "case " << int(r.next);
        // Later changes to the surface never show through a read-back.
        fillSurface(0xFF00FFFF);
        EXPECT_EQ(Pixel(40, 40), r.at40) << "case " << int(r.next);
    }
    back->Release();
    Texture_Free(rt);
}

TEST_F(TargetTest, APartOfALargerSurfaceCopiedOverTheWindowIsThatPart) {
    ShimDevice* dev = g_D3D.device;
    Texture* rt = Texture_Create(W + 16, H, 1, 1, 6);
    ASSERT_NE(rt, nullptr);
    ASSERT_TRUE(RenderTarget_Push());
    ASSERT_TRUE(RenderTarget_Set(0, rt));
    GR_D3D_Set_Viewport(0, 0, W + 16, H);
    GR_D3D_Set_View_Projection(0, 0, W + 16, H, 0);
    D3D_Clear(0xFFFF0000, 1.0f, 0, 1);  // blue
    Rect(0, 0, 16, H, 0xFFFF0000);      // a red band on the left, outside the part copied
    ASSERT_TRUE(RenderTarget_Pop());
    GR_D3D_Set_Viewport(0, 0, W, H);
    GR_D3D_Set_View_Projection(0, 0, W, H, 0);
    ShimSurface* back = nullptr;
    ASSERT_TRUE(SUCCEEDED(dev->GetBackBuffer(&back)));
    RECT part{16, 0, 16 + W, H};
    ASSERT_TRUE(SUCCEEDED(dev->StretchRect(static_cast<ShimSurface*>(rt->colourSurface), &part, back, nullptr,
                                           D3DTEXF_POINT)));
    GR_D3D_Finish_Frame(true);
    GR_D3D_Start_Frame();
    EXPECT_EQ(Pixel(2, 2), 0xFF0000FFu);
    EXPECT_EQ(Pixel(W - 2, H - 2), 0xFF0000FFu);
    back->Release();
    Texture_Free(rt);
}

TEST_F(RasterTest, QuadsCoverTheirCornersAcrossAGrownIndexList) {
    // One pixel-sized quad per pixel, then a second layer over the top row:
    // more quads in one draw than the first index list holds.
    D3D_Clear(0, 1.0f, 0, 1);
    auto colour = [](int x, int y, int layer) {
        return 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t(layer);
    };
    std::vector<std::pair<int, int>> cells;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) cells.emplace_back(x, y);
    for (int x = 0; x < W; ++x) cells.emplace_back(x, 0);
    auto* v = static_cast<VertexXYZC*>(Batch_Alloc(BATCH_QUADLIST, nullptr, 16, int(cells.size()) * 4));
    ASSERT_NE(v, nullptr);
    for (size_t i = 0; i < cells.size(); ++i) {
        const float x = float(cells[i].first), y = float(cells[i].second);
        const uint32_t c = colour(cells[i].first, cells[i].second, i >= size_t(W * H) ? 1 : 0);
        v[i * 4 + 0] = {x, y, 0, c};
        v[i * 4 + 1] = {x + 1, y, 0, c};
        v[i * 4 + 2] = {x + 1, y + 1, 0, c};
        v[i * 4 + 3] = {x, y + 1, 0, c};
    }
    Batch_Flush();
    int w = W, h = H;
    uint8_t* block = D3D_ReadScreenPixels(W, H, 0, 0, &w, &h);
    ASSERT_NE(block, nullptr);
    int wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint32_t p;
            std::memcpy(&p, block + (size_t(y) * W + x) * 4, 4);
            if (p != colour(x, y, y == 0 ? 1 : 0)) ++wrong;
        }
    MemoryManager::Free(block);
    EXPECT_EQ(wrong, 0);
}

TEST_F(RasterTest, DrawsKeepTheirVerticesWhenTheStreamBufferFillsUp) {
    // Separate draws of 450 quads each, one visible, add up to more vertices
    // than the stream buffer first holds, so the later ones start it afresh.
    D3D_Clear(0, 1.0f, 0, 1);
    constexpr int kDraws = 128, kQuads = 450;
    auto colour = [](int i) { return 0xFF000000u | uint32_t(i) << 16 | uint32_t(255 - i); };
    for (int i = 0; i < kDraws; ++i) {
        auto* v = static_cast<VertexXYZC*>(Batch_Alloc(BATCH_QUADLIST, nullptr, 16, kQuads * 4));
        ASSERT_NE(v, nullptr);
        const float x = float(i % 16 * 4), y = float(i / 16 * 8);
        v[0] = {x, y, 0, colour(i)};
        v[1] = {x + 4, y, 0, colour(i)};
        v[2] = {x + 4, y + 8, 0, colour(i)};
        v[3] = {x, y + 8, 0, colour(i)};
        for (int k = 4; k < kQuads * 4; ++k) v[k] = {-10, -10, 0, 0xFFFFFFFF};
        Batch_Flush();
    }
    int wrong = 0;
    for (int i = 0; i < kDraws; ++i)
        if (Pixel(i % 16 * 4 + 2, i / 16 * 8 + 4) != colour(i)) ++wrong;
    EXPECT_EQ(wrong, 0);
}

TEST_F(TargetTest, ASurfaceCopiedWholeToTheWindowDrawsAlikeInEveryFrame) {
    // The same drawing into a surface that is then copied whole over the
    // window, frame after frame: the surface and the window read the same
    // bytes in each, whatever way the frames before reached the window.
    enum Setup { Edges, Culled, DepthTested, Points, DepthClearedOnly, Ported, DepthHeldToAPort };
    auto draw = [](Setup setup) {
        switch (setup) {
            case Edges:
                for (int i = 0; i < 10; ++i) {
                    const float x = float(i * 6) + 0.25f * float(i % 4), y = float(i * 5) + 0.5f * float(i % 3);
                    Rect(x, y, x + 7.5f, y + 9.75f, 0x60000000u * uint32_t(i % 3 + 1) | (0x00132B07u * uint32_t(i)));
                }
                break;
            case Culled: {
                GR_3D_Set_Culling(true);
                auto* v = static_cast<VertexXYZC*>(Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, 16, 6));
                v[0] = {0.5f, 0, 0, 0xFFFF0000};  // clockwise on screen: kept
                v[1] = {30, 0.5f, 0, 0xFFFF0000};
                v[2] = {0, 30.5f, 0, 0xFFFF0000};
                v[3] = {40, 0, 0, 0xFF00FF00};  // counter-clockwise: culled
                v[4] = {40, 30, 0, 0xFF00FF00};
                v[5] = {63, 0, 0, 0xFF00FF00};
                Batch_Flush();
                GR_3D_Set_Culling(false);
                break;
            }
            case DepthTested:
                g_RenderStateManager.SetRenderState(1, 1);
                Rect(0, 0, 20, 20, 0xFFFF0000, -100);
                Rect(10, 10, 30, 30, 0xFF00FF00, 100);
                Batch_Flush();
                g_RenderStateManager.SetRenderState(1, 0);
                break;
            case Points: {
                auto* v = static_cast<VertexXYZC*>(Batch_Alloc(D3DPT_POINTLIST, nullptr, 16, 3));
                v[0] = {3.5f, 3.5f, 0, 0xFFFFFFFF};
                v[1] = {60.5f, 2.5f, 0, 0xFFFFFFFF};
                v[2] = {10, 50, 0, 0xFFFFFFFF};
                Rect(20.5f, 20.5f, 40.5f, 40.5f, 0xFF8080FF);
                break;
            }
            case DepthClearedOnly:
                D3D_Clear(0, 0.5f, 0, 6);
                Rect(5.5f, 5.5f, 12.5f, 60.5f, 0xFF00FFFF);
                break;
            case Ported:  // a clear and a drawing held to a port off the top left
                GR_D3D_Set_Viewport(8, 4, 40, 30);
                D3D_Clear(0xFFFF0000, 1.0f, 0, 1);
                Rect(0, 0, 32, 16, 0xFF00FF00);
                Batch_Flush();
                GR_D3D_Set_Viewport(0, 0, W, H);
                break;
            case DepthHeldToAPort:
                // Depth near over the left half only, on the frame's far clear:
                // a far rectangle shows on the right. Depth left near over all
                // of it at the end must not reach the next frame past its clear.
                GR_D3D_Set_Viewport(0, 0, W / 2, H);
                g_D3D.device->Clear(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.0f, 0);
                GR_D3D_Set_Viewport(0, 0, W, H);
                g_RenderStateManager.SetRenderState(1, 1);
                Rect(0, 0, W, H, 0xFF00FF00, 100);
                Batch_Flush();
                g_RenderStateManager.SetRenderState(1, 0);
                g_D3D.device->Clear(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.0f, 0);
                break;
        }
    };
    ShimDevice* dev = g_D3D.device;
    ShimSurface* back = nullptr;
    ASSERT_TRUE(SUCCEEDED(dev->GetBackBuffer(&back)));
    for (Setup setup : {Edges, Culled, DepthTested, Points, DepthClearedOnly, Ported, DepthHeldToAPort}) {
        SCOPED_TRACE(int(setup));
        Texture* rt = Texture_Create(W, H, 1, 1, 6);
        ASSERT_NE(rt, nullptr);
        std::vector<uint32_t> firstSurface, firstWindow;
        for (int frame = 0; frame < 3; ++frame) {
            D3D_Clear(0xFF000000, 1.0f, 0, 1);
            ASSERT_TRUE(RenderTarget_Push());
            ASSERT_TRUE(RenderTarget_Set(0, rt));
            GR_D3D_Set_Viewport(0, 0, W, H);
            D3D_Clear(0xFF204060, 1.0f, 0, 7);
            draw(setup);
            Batch_Flush();
            ASSERT_TRUE(RenderTarget_Pop());
            GR_D3D_Set_Viewport(0, 0, W, H);
            ASSERT_TRUE(SUCCEEDED(dev->StretchRect(static_cast<ShimSurface*>(rt->colourSurface), nullptr, back,
                                                   nullptr, D3DTEXF_POINT)));
            GR_D3D_Finish_Frame(true);
            ASSERT_TRUE(GR_D3D_Start_Frame());
            uint8_t* block = D3D_ReadTexturePixels(rt, 0, 0, W, H);
            ASSERT_NE(block, nullptr);
            std::vector<uint32_t> surface(size_t(W) * H);
            std::memcpy(surface.data(), block, surface.size() * 4);
            MemoryManager::Free(block);
            const std::vector<uint32_t> window = Screen();
            EXPECT_EQ(window, surface) << "frame " << frame;
            if (setup == DepthHeldToAPort) {
                EXPECT_EQ(surface[size_t(10) * W + 5], 0xFF604020u) << "frame " << frame;
                EXPECT_EQ(surface[size_t(10) * W + 50], 0xFF00FF00u) << "frame " << frame;
            }
            if (frame == 0) {
                firstSurface = surface;
                firstWindow = window;
            } else {
                EXPECT_EQ(surface, firstSurface) << "frame " << frame;
                EXPECT_EQ(window, firstWindow) << "frame " << frame;
            }
        }
        Texture_Free(rt);
    }
    back->Release();
}
