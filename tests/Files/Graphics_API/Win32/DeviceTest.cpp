// Device creation, adapters and modes, resets and the frame brackets.
#include <functional>
#include <iterator>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "RecordingFixture.h"

using DeviceTest = RecordingTest;

TEST_F(DeviceTest, CreationUsesThePresentParameters) {
    Start(2);
    ASSERT_EQ(RecordingD3D::createParams.size(), 1u);
    const D3DPRESENT_PARAMETERS& pp = RecordingD3D::createParams[0];
    EXPECT_EQ(pp.BackBufferWidth, 640u);
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(pp.AutoDepthStencilFormat, D3DFMT_D24S8);
    // The copy swap goes with a multisample type of 0. The reset tests below expect the discard
    // swap once multisampling is on.
    EXPECT_EQ(pp.SwapEffect, D3DSWAPEFFECT_COPY);
    EXPECT_EQ(pp.MultiSampleType, 0u);
    EXPECT_EQ(pp.PresentationInterval, D3DPRESENT_INTERVAL_DEFAULT);
    EXPECT_EQ(pp.Windowed, 1);
    // Bit n stands for multisample type n, so types 2 and 4 give 4 + 16 = 20.
    EXPECT_EQ(D3D_GetMultisampleSupport(), (1 << 2) | (1 << 4));
    EXPECT_EQ(D3D_GetRenderTargetLimit(), 4);
    EXPECT_TRUE(D3D_ShadersSupported());
}

TEST_F(DeviceTest, FullScreenStartUsesTheDesktopSize) {
    Start(1, 640, 480);
    const D3DPRESENT_PARAMETERS& pp = RecordingD3D::createParams[0];
    // The 640x480 asked for gives way to the desktop size, and the display state has to follow the
    // back buffer.
    EXPECT_EQ(pp.BackBufferWidth, 1920u);
    EXPECT_EQ(pp.BackBufferHeight, 1080u);
    EXPECT_EQ(pp.Windowed, 0);
    EXPECT_EQ(g_DisplayState.backBufferWidth, 1920);
}

TEST_F(DeviceTest, FailedCreationRetriesWithSmallerDepthThenEnds) {
    RecordingD3D::createFailures = 1;
    Start();
    // The refused attempt is recorded too, so entry 1 is the retry: a 16-bit depth buffer and the
    // discard swap.
    ASSERT_EQ(RecordingD3D::createParams.size(), 2u);
    EXPECT_EQ(RecordingD3D::createParams[1].AutoDepthStencilFormat, D3DFMT_D16);
    EXPECT_EQ(RecordingD3D::createParams[1].SwapEffect, D3DSWAPEFFECT_DISCARD);
    GR_D3D_Shutdown();

    // Unlike the counter above, this makes creation fail on the retry as well, so start-up has
    // nothing left to fall back on.
    RecordingD3D::failCreate = true;
    // The fixture turns the end of the process into an ExitCalled exception. If GR_D3D_Init
    // returned instead, FAIL would report it.
    try {
        GR_D3D_Init(nullptr, 640, 480, 0);
        FAIL() << "expected the process to end";
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.code, -1);
    }
    // The player has to be told why before the process ends, so the message must already be
    // recorded when the exception arrives.
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().find("Failed to create Direct3D Screen"), std::string::npos);
}

TEST_F(DeviceTest, DisplayModePicksSmallestFitThenNearestArea) {
    RecordingD3D::modes = {{800, 600, 60, 32}, {640, 480, 60, 32}, {1024, 768, 75, 16}, {1024, 768, 60, 32},
                           {320, 200, 60, 8}, {1280, 1024, 85, 32}, {1280, 1024, 60, 32}};
    Start();
    struct Row {
        int w, h, expect;
    };
    // The 8-bit mode is not listed, so indices count the 16- and 32-bit modes only; of two
    // equally near 32-bit modes the one nearer 60 Hz wins.
    const Row rows[] = {{640, 480, 1}, {700, 500, 0}, {1000, 700, 2}, {2000, 2000, 5}, {1280, 1024, 4}};
    // Without the 8-bit mode the last two modes are 4 and 5. 700x500 takes 800x600, the smallest
    // that holds it. 1000x700 takes mode 2 and 1280x1024 mode 4, the first listed of their size,
    // so the refresh rate does not decide when something fits. Nothing holds 2000x2000, so the
    // nearest size wins, and there 60 Hz beats 85 Hz.
    for (const Row& r : rows) EXPECT_EQ(D3D_FindDisplayMode(r.w, r.h), r.expect) << r.w << "x" << r.h;
}

TEST_F(DeviceTest, IntelAdaptersGetManualClearsUnlessVanilla) {
    // The maker's name is in capitals here, so the match on the description must ignore case.
    RecordingD3D::adapterDescription = "Mobile INTEL(R) Graphics";
    Start();
    EXPECT_TRUE(D3D_GetManualClears());
    GR_D3D_Shutdown();
    ResetGlobals();
    // The options are set before Start because the choice of manual clears is made while the
    // device is created.
    D3D_SetCommandLineOptions(false, false, false, true);
    Start();
    EXPECT_FALSE(D3D_GetManualClears());
}

TEST_F(DeviceTest, DisplayResetTakesEffectOnlyAtTheNextReset) {
    RecordingDevice* dev = Start();
    D3D_SetMultisample(4);
    D3D_SetVSync(true);
    // The setters just store what is wanted; the device is left alone until GR_D3D_Reset.
    EXPECT_EQ(dev->Count("Reset"), 0u);
    ASSERT_TRUE(GR_D3D_Reset());
    auto resets = dev->Named("Reset");
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(dev->lastReset.MultiSampleType, 4u);
    EXPECT_EQ(dev->lastReset.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(dev->lastReset.PresentationInterval, D3DPRESENT_INTERVAL_DEFAULT);

    // A type the desktop format lacks falls back to none with the copy swap.
    D3D_SetMultisample(8);
    // Type 8 is not among the supported types 2 and 4, so this reset succeeds at the first attempt
    // with multisampling off.
    ASSERT_TRUE(GR_D3D_Reset());
    EXPECT_EQ(dev->lastReset.MultiSampleType, 0u);
    EXPECT_EQ(dev->lastReset.SwapEffect, D3DSWAPEFFECT_COPY);
}

TEST_F(DeviceTest, FailedResetRetriesWithoutMultisamplingThenGivesUp) {
    RecordingDevice* dev = Start();
    D3D_SetMultisample(4);
    dev->resetFailures = 1;
    ASSERT_TRUE(GR_D3D_Reset());
    EXPECT_EQ(dev->lastReset.MultiSampleType, 0u);
    // The retry drops multisampling but keeps the discard swap, unlike an unsupported type, which
    // is turned down beforehand and gets the copy swap.
    EXPECT_EQ(dev->lastReset.SwapEffect, D3DSWAPEFFECT_DISCARD);
    // Two failures use up both the first attempt and the retry, so the reset as a whole fails.
    dev->resetFailures = 2;
    g_DisplayState.requestedWidth = 320;
    g_DisplayState.requestedHeight = 240;
    EXPECT_FALSE(GR_D3D_Reset());
    // A failed reset keeps the requested size, so a later one can still apply it.
    EXPECT_EQ(g_DisplayState.requestedWidth, 320);
}

TEST_F(DeviceTest, ResetToRequestedSizeResizesDrawingAndReappliesSettings) {
    RecordingDevice* dev = Start();
    GR_Set_Blend_Mode(1);
    Batch_Flush();
    g_DisplayState.requestedWidth = 320;
    g_DisplayState.requestedHeight = 200;
    // Forgets the calls made so far, so the states found below must have been sent by the reset.
    dev->ClearCalls();
    ASSERT_TRUE(GR_D3D_Reset());
    EXPECT_EQ(dev->lastReset.BackBufferWidth, 320u);
    int w, h;
    GR_D3D_Get_Size(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    // A successful reset uses up the request, and -1 marks that none is waiting.
    EXPECT_EQ(g_DisplayState.requestedWidth, -1);
    // Settings reach the fresh device again: the additive destination blend among them.
    bool destBlendSent = false, samplerSent = false;
    // Direct3D loses its render and sampler states on a reset, so they must be sent again even
    // though the game has not changed them. The value 2 is D3DBLEND_ONE.
    for (const auto& c : dev->Named("SetRenderState"))
        if (c.args[0] == D3DRS_DESTBLEND && c.args[1] == 2) destBlendSent = true;
    for (const auto& c : dev->Named("SetSamplerState"))
        if (c.args[0] == 0 && c.args[1] == D3DSAMP_MAGFILTER) samplerSent = true;
    EXPECT_TRUE(destBlendSent);
    EXPECT_TRUE(samplerSent);
}

TEST_F(DeviceTest, FrameBracketsNestOnce) {
    RecordingDevice* dev = Start();
    // Ending a frame that was not started must not reach the device as an unmatched EndScene.
    D3D_EndFrame();
    EXPECT_EQ(dev->Count("EndScene"), 0u);
    ASSERT_TRUE(GR_D3D_Start_Frame());
    // A second start inside an open frame is absorbed, so one finish is enough to close it.
    GR_D3D_Start_Frame();
    EXPECT_EQ(dev->Count("BeginScene"), 1u);
    ASSERT_TRUE(GR_D3D_Finish_Frame(true));
    EXPECT_EQ(dev->Count("EndScene"), 1u);
    EXPECT_EQ(dev->presents, 1);
    EXPECT_FALSE(g_DisplayState.windowHidden);
    GR_D3D_Start_Frame();
    // With false the scene is closed but not shown, so the present count stays at 1.
    GR_D3D_Finish_Frame(false);
    EXPECT_EQ(dev->presents, 1);
}

TEST_F(DeviceTest, LostDeviceIsResetOnlyWhenItCanBe) {
    RecordingDevice* dev = Start();
    // A device in this state cannot be reset yet, so the frame must pass without trying. Direct3D
    // reports DEVICENOTRESET once a reset is possible.
    dev->cooperativeLevel = D3DERR_DEVICELOST;
    GR_D3D_Start_Frame();
    GR_D3D_Finish_Frame(true);
    EXPECT_EQ(dev->Count("Reset"), 0u);
    dev->cooperativeLevel = D3DERR_DEVICENOTRESET;
    GR_D3D_Start_Frame();
    GR_D3D_Finish_Frame(true);
    EXPECT_EQ(dev->Count("Reset"), 1u);
    // Both frames opened a scene, the one on the lost device included.
    EXPECT_EQ(dev->Count("BeginScene"), 2u);
}

TEST_F(DeviceTest, FrameEndRestoresTheOneSavedTargetLevel) {
    RecordingDevice* dev = Start();
    GR_D3D_Start_Frame();
    Texture* rt = Texture_Create(32, 32, 1, 1, 6);
    RenderTarget_Push();
    RenderTarget_Set(0, rt);
    // Cleared after the target was switched, so the first SetRenderTarget found below comes from
    // finishing the frame.
    dev->ClearCalls();
    GR_D3D_Finish_Frame(false);
    EXPECT_EQ(RenderTarget_GetDepth(), 0);
    auto sets = dev->Named("SetRenderTarget");
    ASSERT_FALSE(sets.empty());
    // The recorded argument is the width of the target: 640 for the back buffer, where the texture
    // would give 32.
    EXPECT_EQ(sets[0].args[1], 640u);  // the back buffer is target 0 again
    Texture_Free(rt);
}

TEST_F(DeviceTest, MessageBoxLeavesFullScreenForGood) {
    RecordingDevice* dev = Start(1);
    GR_D3D_Start_Frame();
    EXPECT_TRUE(D3D_ShowWindowed());
    EXPECT_FALSE(g_DisplayState.fullScreen);
    EXPECT_EQ(dev->lastReset.Windowed, 1);
    // The reset happens in the middle of a frame, so the scene has to be open again afterwards for
    // the rest of the drawing and for the finish below.
    EXPECT_TRUE(D3D_InScene());
    GR_D3D_Finish_Frame(false);
}

// A game that starts full screen comes back to the window size it asked
// for, whether it leaves full screen itself or a message box takes it out.
TEST_F(DeviceTest, LeavingAFullScreenStartGivesTheAskedWindowSize) {
    const std::function<void()> leaves[] = {
        [] { EXPECT_TRUE(D3D_ShowWindowed()); },
        [] {
            GR_Window_Set_Fullscreen(false);
            EXPECT_TRUE(GR_D3D_Reset());
        },
    };
    for (size_t i = 0; i < std::size(leaves); ++i) {
        SCOPED_TRACE(i);
        RecordingDevice* dev = Start(1, 200, 150);
        // Makes sure the back buffer really had the desktop size, so that 200x150 below can come
        // only from leaving full screen.
        ASSERT_EQ(RecordingD3D::createParams.back().BackBufferWidth, 1920u);
        leaves[i]();
        EXPECT_FALSE(g_DisplayState.fullScreen);
        EXPECT_EQ(dev->lastReset.Windowed, 1);
        EXPECT_EQ(dev->lastReset.BackBufferWidth, 200u);
        EXPECT_EQ(dev->lastReset.BackBufferHeight, 150u);
        EXPECT_EQ(g_DisplayState.clientWidth, 200);
        EXPECT_EQ(g_DisplayState.clientHeight, 150);
        int w, h;
        GR_D3D_Get_Size(&w, &h);
        EXPECT_EQ(w, 200);
        EXPECT_EQ(h, 150);
        // Each round takes everything down, so the second way of leaving starts from a fresh
        // full-screen device and not from the window left by the first.
        GR_Texture_Free_All();
        GR_D3D_Shutdown();
        ResetGlobals();
    }
}

TEST_F(DeviceTest, ShowingAMessageLeavesFullScreenFirst) {
    RecordingDevice* dev = Start(1);
    ShowMessage("hello");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(g_DisplayState.fullScreen);
    EXPECT_EQ(dev->Count("Reset"), 1u);
    GR_D3D_Shutdown();
    // Without a device a message box changes nothing here.
    ShowMessage("again");
    // The box itself must still open when there is no device to take out of full screen.
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(DeviceTest, SizeIsClampedAndUnchangedSizeSetsNothing) {
    RecordingDevice* dev = Start();
    // The size equals the current one, so neither viewport nor transform may be sent again.
    GR_D3D_Set_Size(640, 480);
    EXPECT_EQ(dev->Count("SetViewport"), 0u);
    EXPECT_EQ(dev->Count("SetTransform"), 0u);
    GR_D3D_Set_Size(100000, 100000);
    int w, h;
    GR_D3D_Get_Size(&w, &h);
    // The oversized request is cut to the display's width and height, and as that differs from
    // 640x480 the viewport is set once.
    EXPECT_EQ(w, Display_GetWidth());
    EXPECT_EQ(h, Display_GetHeight());
    EXPECT_EQ(dev->Count("SetViewport"), 1u);
}

TEST_F(DeviceTest, NoDeviceMeansFrameAndSettingsDoNothing) {
    EXPECT_FALSE(GR_D3D_Start_Frame());
    EXPECT_FALSE(GR_D3D_Finish_Frame(true));
    EXPECT_FALSE(GR_D3D_Settings_Init());
    EXPECT_FALSE(WindowedMode());
    EXPECT_EQ(Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, 24, 3), nullptr);
    // These two calls return nothing to check; they just have to come back without touching a
    // device.
    GR_D3D_Set_Viewport(0, 0, 10, 10);
    D3D_Clear(0, 1, 0, 7);
}

// The error dialog, like a message box, opens only after a full-screen game
// has left full screen, so it never stands behind the game.
TEST_F(DeviceTest, AnErrorDialogOpensAfterFullScreenIsLeft) {
    Start(1);
    ASSERT_TRUE(g_DisplayState.fullScreen);
    // Starts as true so that the test also fails if the dialog hook is not called at all.
    bool fullScreenAtDialog = true;
    Shim_SetErrorDialogHook([&](const std::string&, bool) {
        fullScreenAtDialog = g_DisplayState.fullScreen;
        return 0;
    });
    // Replaces the wait with one that returns at once.
    ErrorForm_SetSleep([](uint32_t) {});
    Code_Error_Show("broken", 0);
    ErrorForm_SetSleep(nullptr);
    // The hook refers to a local variable of this test, so it must be removed before the test
    // returns.
    Shim_SetErrorDialogHook(nullptr);
    EXPECT_FALSE(fullScreenAtDialog);
    // The error flag is global and would otherwise stay set for the tests that follow.
    ErrorOccurred = 0;
}
