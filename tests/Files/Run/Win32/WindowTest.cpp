// The game window made headless: its size against the screen, caption,
// cursor constants, and the size and full-screen requests it hands to the
// device layer.
#include <gtest/gtest.h>

#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "Shim/D3D9/D3D9Shim.h"
#include "Shim/Win32/Win32Shim.h"

namespace {

class Window : public ::testing::Test {
protected:
    void TearDown() override {
        Window_Destroy();
        Window_ResetState();
        g_DisplayState = DisplayState{};
        g_WindowResetPending = false;
    }
};

TEST_F(Window, AHeaderSizeLargerThanTheScreenIsLimitedToIt) {
    int sw = 0, sh = 0;
    Shim_GetScreenSize(&sw, &sh);
    Window_Create(sw + 500, 100);
    ASSERT_NE(Window_GetHandle(), nullptr);
    EXPECT_EQ(GR_Window_Get_Width(), sw);
    EXPECT_EQ(GR_Window_Get_Height(), 100);
    // No package: no display name, so the caption is empty, and no cursor.
    EXPECT_STREQ(GR_Window_Get_Caption(), "");
    EXPECT_EQ(GR_Window_Get_Cursor(), -1);
}

TEST_F(Window, CaptionIsKeptAndGivenToMessageBoxes) {
    Window_Create(320, 240);
    GR_Window_Set_Caption("Caf\xC3\xA9", false);
    EXPECT_STREQ(GR_Window_Get_Caption(), "Caf\xC3\xA9");
    EXPECT_STREQ(Shim_GetWindowCaption(), "Caf\xC3\xA9");
    GR_Window_Set_Caption(nullptr, true);
    EXPECT_STREQ(GR_Window_Get_Caption(), "");
}

TEST_F(Window, CursorConstantsAreRememberedWhateverTheyAre) {
    Window_Create(320, 240);
    for (int constant : {0, -1, -13, -22, -23, 5}) {
        GR_Window_Set_Cursor(constant);
        EXPECT_EQ(GR_Window_Get_Cursor(), constant);
    }
}

TEST_F(Window, SizeRequestsMarkAResetOnlyForANewWindowedSize) {
    Window_Create(320, 240);
    GR_Window_Set_Size(320, 240);
    EXPECT_FALSE(g_WindowResetPending);
    GR_Window_Set_Size(400, 300);
    EXPECT_TRUE(g_WindowResetPending);
    EXPECT_EQ(g_DisplayState.requestedWidth, 400);
    EXPECT_EQ(g_DisplayState.requestedHeight, 300);

    g_WindowResetPending = false;
    g_DisplayState.requestedWidth = g_DisplayState.requestedHeight = -1;
    g_DisplayState.fullScreen = true;
    GR_Window_Set_Size(800, 600);
    EXPECT_FALSE(g_WindowResetPending);
    EXPECT_EQ(g_DisplayState.requestedWidth, -1);
}

TEST_F(Window, GoingFullScreenRemembersTheWindowedSize) {
    g_DisplayState.backBufferWidth = 640;
    g_DisplayState.backBufferHeight = 480;
    GR_Window_Set_Fullscreen(true);
    EXPECT_TRUE(GR_Window_Get_Fullscreen());
    EXPECT_TRUE(g_WindowResetPending);
    EXPECT_EQ(g_DisplayState.restoreWidth, 640);
    EXPECT_EQ(g_DisplayState.restoreHeight, 480);
    g_DisplayState.backBufferWidth = 1920;
    GR_Window_Set_Fullscreen(false);
    EXPECT_FALSE(GR_Window_Get_Fullscreen());
    EXPECT_EQ(g_DisplayState.restoreWidth, 640);
}

}  // namespace
