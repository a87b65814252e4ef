// The raw render-state and sampler caches: values are mapped, and a value
// already on the device is never sent again.
#include <cstring>

#include "RecordingFixture.h"

using StateCacheTest = RecordingTest;

// Checks what the state, matrix, clear, light and read-back functions let through to the device. A
// test starts graphics, calls the D3D_ functions and then reads the recorded calls by name, with
// their arguments as 32-bit words. Options and cache resets have to come before the calls they
// should affect, because a cached value produces no device call to look at.
TEST_F(StateCacheTest, SameValueReachesDeviceOnceUntilCacheIsReset) {
    RecordingDevice* dev = Start();
    D3D_ApplyRenderState(6, 5);
    D3D_ApplyRenderState(6, 5);
    ASSERT_EQ(dev->Count("SetRenderState"), 1u);
    EXPECT_EQ(dev->calls[0].args, (std::vector<uint32_t>{D3DRS_SRCBLEND, 5}));
    D3D_ResetRenderStates();
    // Drops whatever the reset itself sent, so the count of 1 below comes from the repeated call
    // alone.
    dev->ClearCalls();
    D3D_ApplyRenderState(6, 5);
    EXPECT_EQ(dev->Count("SetRenderState"), 1u);
}

TEST_F(StateCacheTest, IdsMapToDeviceStatesAndValues) {
    struct Row {
        int id;
        int32_t value;
        uint32_t state, sent;
    };
    // Some values are translated and some pass through. Out-of-range ones fall back: blend 17 is
    // sent as it is but 18 becomes D3DBLEND_ZERO, stencil operation 9 becomes KEEP, and the write
    // mask 0x1F is cut to its low four bits, 15.
    const Row rows[] = {
        {8, 7, D3DRS_CULLMODE, D3DCULL_NONE},     {8, 1, D3DRS_CULLMODE, D3DCULL_CW},
        {8, 2, D3DRS_CULLMODE, D3DCULL_CCW},      {2, 1, D3DRS_FILLMODE, D3DFILL_POINT},
        {2, 9, D3DRS_FILLMODE, D3DFILL_SOLID},    {3, 1, D3DRS_SHADEMODE, D3DSHADE_FLAT},
        {3, 0, D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {6, 18, D3DRS_SRCBLEND, D3DBLEND_ZERO},
        {7, 17, D3DRS_DESTBLEND, 17},             {9, 0, D3DRS_ZFUNC, D3DCMP_ALWAYS},
        {11, 7, D3DRS_ALPHAFUNC, 7},              {16, 5, D3DRS_FOGTABLEMODE, D3DFOG_LINEAR},
        {23, 2, D3DRS_FOGVERTEXMODE, 2},          {24, 0x1F, D3DRS_COLORWRITEENABLE, 15},
        {26, 9, D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP}, {28, 3, D3DRS_STENCILPASS, 3},
        {29, 0, D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    };
    for (const Row& r : rows) {
        RecordingDevice* dev = Start();
        // A value that start-up had already cached would be skipped, and the row would find no
        // call.
        D3D_ZeroStateCaches();
        D3D_ApplyRenderState(r.id, r.value);
        auto sent = dev->Named("SetRenderState");
        ASSERT_EQ(sent.size(), 1u) << "id " << r.id << " value " << r.value;
        EXPECT_EQ(sent[0].args, (std::vector<uint32_t>{r.state, r.sent})) << "id " << r.id;
        GR_D3D_Shutdown();
    }
}

TEST_F(StateCacheTest, IdsWithoutAStateDoNothing) {
    RecordingDevice* dev = Start();
    for (int id : {0, 14, 19, 22, 33, -1, 1000}) D3D_ApplyRenderState(id, 3);
    EXPECT_EQ(dev->Count("SetRenderState"), 0u);
}

// Two of the five calls reach the device. The repeat is stopped by the cache, and 8 as the first
// argument or 4 as the second is out of range and ignored.
TEST_F(StateCacheTest, SamplerSettingsMapAndAreCached) {
    RecordingDevice* dev = Start();
    D3D_ApplySamplerState(0, 0, 0);
    D3D_ApplySamplerState(0, 0, 0);
    D3D_ApplySamplerState(3, 3, 1);
    D3D_ApplySamplerState(8, 0, 0);
    D3D_ApplySamplerState(0, 4, 0);
    auto sent = dev->Named("SetSamplerState");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].args, (std::vector<uint32_t>{0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR}));
    EXPECT_EQ(sent[1].args, (std::vector<uint32_t>{3, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP}));
}

TEST_F(StateCacheTest, ProjectionGetsHalfPixelShiftFromViewport) {
    Start();
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    D3D_SetMatrix(MATRIX_PROJECTION, identity);
    float m[16];
    D3D_GetMatrix(MATRIX_PROJECTION, m);
    // Clip space is 2 units wide, so a pixel is 2 / 640 and half a pixel 1 / 640. The y shift has
    // the opposite sign because clip space points up and the screen down.
    EXPECT_FLOAT_EQ(m[12], -1.0f / 640.0f);
    EXPECT_FLOAT_EQ(m[13], 1.0f / 480.0f);
    EXPECT_EQ(g_GR_PixelOffsetX, 1.0f);
    // The products follow the stored matrices.
    float wvp[16];
    D3D_GetMatrix(MATRIX_WVP, wvp);
    float world[16], view[16];
    D3D_GetMatrix(MATRIX_WORLD, world);
    D3D_GetMatrix(MATRIX_VIEW, view);
    // Holds while the world matrix is the identity: the projection then adds nothing but its shift
    // to the view's x translation.
    EXPECT_FLOAT_EQ(wvp[12], view[12] - 1.0f / 640.0f);
}

TEST_F(StateCacheTest, ClearSwapsRedAndBlueAndMapsFlags) {
    RecordingDevice* dev = Start();
    D3D_Clear(0x0000FF, 1.0f, 0, 1);
    D3D_Clear(0x80112233, 1.0f, 0, 7);
    D3D_Clear(0x0000FF, 1.0f, 0, 0);
    auto clears = dev->Named("Clear");
    // Flags of 0 make no device call, so three clears leave two. Alpha keeps its place in the
    // swap: 0x80112233 becomes 0x80332211.
    ASSERT_EQ(clears.size(), 2u);
    EXPECT_EQ(clears[0].args[0], D3DCLEAR_TARGET);
    EXPECT_EQ(clears[0].args[1], 0x00FF0000u);
    EXPECT_EQ(clears[1].args[0], D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
    EXPECT_EQ(clears[1].args[1], 0x80332211u);
}

TEST_F(StateCacheTest, ManualClearOfDepthDrawsQuadWithColourWritesOff) {
    // Set before Start, so that graphics comes up with manual clears on.
    D3D_SetCommandLineOptions(false, true, true, false);
    RecordingDevice* dev = Start();
    ASSERT_TRUE(D3D_GetManualClears());
    D3D_Clear(0xFF, 0.5f, 0, 2);
    EXPECT_EQ(dev->Count("Clear"), 0u);
    auto draws = dev->Named("DrawPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args, (std::vector<uint32_t>{D3DPT_TRIANGLESTRIP, 0, 2}));
    // Keeps the last colour mask sent before the draw. The loop stops there, so a mask restored
    // afterwards can't hide a wrong one.
    bool maskOff = false;
    for (const auto& c : dev->calls) {
        if (c.name == "DrawPrimitive") break;
        if (c.name == "SetRenderState" && c.args[0] == D3DRS_COLORWRITEENABLE) maskOff = c.args[1] == 0;
    }
    EXPECT_TRUE(maskOff);
    // The colour mask comes back before the next draw.
    EXPECT_EQ(g_RenderStateManager.GetRenderState(24), 15);
    EXPECT_TRUE(D3D_GetHalfPixel());
}

TEST_F(StateCacheTest, PointLightAttenuationFollowsRange) {
    RecordingDevice* dev = Start();
    D3D_DefinePointLight(9, 0, 0, 0, 0, 0xFFFFFF);
    D3D_DefinePointLight(2, 0, 0, 0, 50, 0xFFFFFF);
    auto lights = dev->Named("SetLight");
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_EQ(lights[0].args[0], 1u);  // index & 7
    float a0, a1;
    // The recorded words hold the bits of floats, so they are copied, not converted. A range of 0
    // gives 0 instead of a division by zero, and 50 gives 0.02.
    std::memcpy(&a0, &lights[0].args[2], 4);
    std::memcpy(&a1, &lights[1].args[2], 4);
    EXPECT_EQ(a0, 0.0f);
    EXPECT_FLOAT_EQ(a1, 1.0f / 50.0f);
}

TEST_F(StateCacheTest, ScreenReadBackIsCutToTheTarget) {
    Start();
    ShimSurface* bb = nullptr;
    ASSERT_EQ(g_D3D.device->GetBackBuffer(&bb), D3D_OK);
    const uint8_t pixel[4] = {1, 2, 3, 4};
    // Marks the pixel at x 610, y 405. In a block read from 600, 400 it lies at 10, 5.
    std::memcpy(&bb->sysmem[(size_t(405) * 640 + 610) * 4], pixel, 4);
    bb->Release();
    int w = 100, h = 100;
    uint8_t* block = D3D_ReadScreenPixels(640, 480, 600, 400, &w, &h);
    ASSERT_NE(block, nullptr);
    // The sizes go in as requested and come back clipped: 640 - 600 = 40 and 480 - 400 = 80. The
    // block's rows are 40 pixels long, not 100.
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 80);
    EXPECT_EQ(std::memcmp(block + (size_t(5) * 40 + 10) * 4, pixel, 4), 0);
    MemoryManager::Free(block);
    w = h = 10;
    // x 700 is past the right edge at 640, so nothing is left to read.
    EXPECT_EQ(D3D_ReadScreenPixels(640, 480, 700, 0, &w, &h), nullptr);
}
