// The render-state manager and the graphics settings above it.
#include <cstring>

#include "../Graphics_API/Win32/RecordingFixture.h"

using StatesTest = RecordingTest;

// Both setter calls come before the first flush, so the manager ends up wanting the value the
// device already has and nothing is pending. The second part flushes twice after one change: the
// first flush sends the call and the second finds nothing left, hence exactly one call recorded.
TEST_F(StatesTest, ChangeAndChangeBackSendsNothing) {
    RecordingDevice* dev = Start();
    GR_3D_Set_Lighting(true);
    GR_3D_Set_Lighting(false);
    g_RenderStateManager.Flush();
    EXPECT_EQ(dev->Count("SetRenderState"), 0u);
    EXPECT_FALSE(g_RenderStateManager.HasPending());
    GR_3D_Set_Lighting(true);
    g_RenderStateManager.Flush();
    g_RenderStateManager.Flush();
    EXPECT_EQ(dev->Named("SetRenderState").size(), 1u);
}

TEST_F(StatesTest, FlushSendsInIdOrder) {
    RecordingDevice* dev = Start();
    // The setters run in the order 8, 6 and 7, 5, so a flush that followed call order would send
    // culling first. Sorted by id, the alpha test comes out first and culling last.
    GR_3D_Set_Culling(true);      // id 8
    GR_Set_Blend_Mode(1);         // ids 6, 7
    GR_Set_Alpha_Test(true);      // id 5
    g_RenderStateManager.Flush();
    auto sent = dev->Named("SetRenderState");
    ASSERT_EQ(sent.size(), 3u);  // source blend stays at source alpha
    EXPECT_EQ(sent[0].args[0], D3DRS_ALPHATESTENABLE);
    EXPECT_EQ(sent[1].args, (std::vector<uint32_t>{D3DRS_DESTBLEND, 2}));
    EXPECT_EQ(sent[2].args, (std::vector<uint32_t>{D3DRS_CULLMODE, D3DCULL_CCW}));
}

TEST_F(StatesTest, BlendModesMapToFactorPairs) {
    Start();
    // Each row holds the mode, then the wanted values of states 6 and 7. Modes 7 and -1 have no
    // pair of their own and get that of mode 0. Since mode 7 runs straight after mode 3, which
    // left 1 and 4, reading 5 and 6 shows that the pair was really written.
    const int rows[][3] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {7, 5, 6}, {-1, 5, 6}};
    for (const auto& r : rows) {
        GR_Set_Blend_Mode(r[0]);
        EXPECT_EQ(g_RenderStateManager.GetRenderState(6), r[1]) << r[0];
        EXPECT_EQ(g_RenderStateManager.GetRenderState(7), r[2]) << r[0];
    }
}

TEST_F(StatesTest, HiddenSurfaceNeedsThreeDMode) {
    Start();
    // Outside 3D mode the call returns false and state 1 stays 0, yet the wish is kept in the
    // settings. The test calls the setter again once the mode is on.
    EXPECT_FALSE(GR_3D_Set_Hidden(true));
    EXPECT_TRUE(g_GraphicsSettings.hidden);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(1), 0);
    g_GR_3DMode = true;
    EXPECT_TRUE(GR_3D_Set_Hidden(true));
    EXPECT_EQ(g_RenderStateManager.GetRenderState(1), 1);
}

TEST_F(StatesTest, FogFollowsWhatTheDeviceSupports) {
    Start();
    GR_3D_Set_Fog(true, 0x0000FF, 10, 500);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(13), 1);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(16), 3);
    // The colour argument has red in its low byte, while the device wants it above green and blue
    // with alpha on top, so 0x0000FF becomes 0xFFFF0000.
    EXPECT_EQ(uint32_t(g_RenderStateManager.GetRenderState(15)), 0xFFFF0000u);
    // In the orthographic 2D view the range goes to the device as depth values.
    float start;
    int32_t raw = D3D_GetRawRenderState(D3DRS_FOGSTART);
    // The state holds the bits of a float, so they are copied; a numeric conversion would turn the
    // bit pattern into a huge number. The start of 10 arrives as (10 - 1) / 31999.
    std::memcpy(&start, &raw, 4);
    EXPECT_FLOAT_EQ(start, 9.0f / 31999.0f);

    // The caps are changed on the running device, and the next fog call already follows them: the
    // mode value 3 now shows in state 23, where the first call put it in state 16.
    g_D3D.caps.RasterCaps = D3DPRASTERCAPS_FOGVERTEX;
    GR_3D_Set_Fog(true, 0, 10, 500);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(23), 3);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(20), 1);

    // With neither kind of fog available, asking for it turns state 13 off and the setting reads
    // false.
    g_D3D.caps.RasterCaps = 0;
    GR_3D_Set_Fog(true, 0, 10, 500);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(13), 0);
    EXPECT_FALSE(g_GraphicsSettings.fog);
}

TEST_F(StatesTest, TextureSettingsPerStage) {
    Start();
    GR_Texture_Set_Interpolation_Ext(9, true);
    EXPECT_TRUE(GR_Texture_Get_Interpolation_Ext(9));
    EXPECT_FALSE(GR_Texture_Get_Repeat_Ext(9));
    // Repeat shows as 0 in sampler state 2 and stage 1 keeps its 1, so the change stays on the
    // stage named.
    GR_Texture_Set_Repeat_Ext(2, true);
    EXPECT_EQ(g_RenderStateManager.GetSamplerState(2, 2), 0);
    EXPECT_EQ(g_RenderStateManager.GetSamplerState(1, 2), 1);
    EXPECT_EQ(g_RenderStateManager.GetSamplerState(9, 0), 0);
    GR_Texture_Set_Interpolation(true);
    for (int stage = 0; stage < 8; ++stage) EXPECT_EQ(g_RenderStateManager.GetSamplerState(stage, 1), 0);
}

TEST_F(StatesTest, ResetRestoresTheGamesOwnInterpolation) {
    Start(8);  // the game asks for interpolation
    GR_Texture_Set_Interpolation(false);
    // The reset drops the false set by the line above and brings back what Start(8) asked for, on
    // all eight stages.
    ASSERT_TRUE(GR_D3D_Reset());
    for (int stage = 0; stage < 8; ++stage) EXPECT_TRUE(GR_Texture_Get_Interpolation_Ext(stage));
    EXPECT_EQ(g_RenderStateManager.GetSamplerState(5, 0), 0);
}

TEST_F(StatesTest, AlphaTestBeforeTheDeviceIsLost) {
    // Start has not run yet, so this request is dropped and the getter answers false.
    GR_Set_Alpha_Test(true);
    EXPECT_FALSE(GR_Get_Alpha_Test());
    Start();
    GR_Set_Alpha_Test(true);
    EXPECT_TRUE(GR_Get_Alpha_Test());
    GR_Set_Alpha_Test_Ref(40);
    GR_Set_Alpha_Test_Func(7);
    EXPECT_EQ(GR_Get_Alpha_Test_Ref(), 40);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(11), 7);
}

TEST_F(StatesTest, SaveAndRestoreBringBackWantedValues) {
    RecordingDevice* dev = Start();
    // No flush happens between saving and restoring, so the device never hears of the changes, and
    // the flush afterwards finds the wanted values equal to what it already holds.
    g_RenderStateManager.SaveStates();
    GR_3D_Set_Lighting(true);
    GR_Texture_Set_Repeat_Ext(0, true);
    g_RenderStateManager.RestoreStates();
    g_RenderStateManager.Flush();
    EXPECT_EQ(dev->Count("SetRenderState"), 0u);
    EXPECT_EQ(dev->Count("SetSamplerState"), 0u);
}
