// Window pixels to room coordinates and back: the letterbox of the
// application surface, the registered views, and the mouse through them.
#include <gtest/gtest.h>

#include "Files/Graphics/Graphics_Views.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/IO/IO_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"

namespace {

class Views : public ::testing::Test {
protected:
    void SetUp() override {
        g_DisplayState = DisplayState{};
        Window(640, 480);
        g_Run_AppSurface = RunAppSurface{};
        g_Run_AppSurface.width = 640;
        g_Run_AppSurface.height = 480;
        g_GR_PortScaleX = g_GR_PortScaleY = 1;
        GR_View_Clear_All();
        IO_Clear();
    }
    void TearDown() override {
        g_Run_Room = nullptr;
        g_DisplayState = DisplayState{};
        g_Run_AppSurface = RunAppSurface{};
        GR_View_Clear_All();
        IO_Clear();
    }
    static void Window(int w, int h) {
        g_DisplayState.backBufferWidth = g_DisplayState.clientWidth = w;
        g_DisplayState.backBufferHeight = g_DisplayState.clientHeight = h;
    }
    static void Mouse(int x, int y) {
        IO_OnMouseMove(x, y);
        IO_StartStep();
    }
};

TEST_F(Views, TheApplicationSurfaceIsLetterboxedOnlyWhenTheGameKeepsItsAspect) {
    struct Case {
        int windowW, windowH, surfaceW, surfaceH;
        bool keep;
        int left, top, right, bottom;
    } cases[] = {
        {1280, 720, 640, 480, true, 160, 0, 1120, 720},   // bars left and right
        {1280, 720, 640, 480, false, 0, 0, 1280, 720},    // fills the window
        {800, 1000, 640, 480, true, 0, 200, 800, 800},    // bars above and below
        {640, 480, 640, 480, true, 0, 0, 640, 480},       // same shape
        {640, 480, 0, 0, true, 0, 0, 640, 480},           // no surface size yet
    };
    for (const Case& c : cases) {
        Window(c.windowW, c.windowH);
        g_DisplayState.displayFlags = c.keep ? 0x10 : 0;
        g_Run_AppSurface.width = c.surfaceW;
        g_Run_AppSurface.height = c.surfaceH;
        int l, t, r, b;
        GR_Application_Get_Position(&l, &t, &r, &b);
        EXPECT_EQ(l, c.left) << c.windowW << "x" << c.windowH;
        EXPECT_EQ(t, c.top) << c.windowW << "x" << c.windowH;
        EXPECT_EQ(r, c.right) << c.windowW << "x" << c.windowH;
        EXPECT_EQ(b, c.bottom) << c.windowW << "x" << c.windowH;
    }
}

TEST_F(Views, WithoutViewsTheMouseMapsByTheRoomToWindowRatio) {
    CRoom room;
    room.m_width = 320;
    room.m_height = 240;
    Mouse(100, 50);
    // Without a room the window position stands.
    EXPECT_EQ(GR_Mouse_Get_Room_X(0), 100);
    g_Run_Room = &room;
    EXPECT_EQ(GR_Mouse_Get_Room_X(0), 50);
    EXPECT_EQ(GR_Mouse_Get_Room_Y(0), 25);
    // A window not sized yet maps one to one rather than through a zero span.
    Window(0, 0);
    EXPECT_EQ(GR_Mouse_Get_Room_X(0), 100);
    // Devices past the tenth answer 0.
    EXPECT_EQ(GR_Mouse_Get_Room_X(10), 0);
    EXPECT_EQ(GR_Mouse_Get_Room_Y(-1), 0);
}

TEST_F(Views, OverlappingViewsMapThroughTheHigherNumber) {
    CRoom room;
    g_Run_Room = &room;
    // View 0 shows room (0, 0)-(640, 480) on the whole window; view 3 shows
    // room (1000, 1000)-(1160, 1120) on the port (0, 0)-(320, 240).
    GR_View_Register(0, 0, 0, 640, 480, 0, 0, 640, 480, 0, -1);
    GR_View_Register(3, 0, 0, 320, 240, 1000, 1000, 160, 120, 0, -1);
    EXPECT_EQ(GR_View_Active_Count(), 2);
    Mouse(100, 60);
    EXPECT_EQ(GR_Mouse_Get_Room_X(0), 1050);
    EXPECT_EQ(GR_Mouse_Get_Room_Y(0), 1030);
    // Outside view 3's port only view 0 holds the point.
    Mouse(400, 300);
    EXPECT_EQ(GR_Mouse_Get_Room_X(0), 400);
    EXPECT_EQ(GR_Mouse_Get_Room_Y(0), 300);
    // Registering again does not count twice; unregistering frees the slot.
    GR_View_Register(3, 0, 0, 320, 240, 1000, 1000, 160, 120, 0, -1);
    GR_View_Unregister(3);
    GR_View_Unregister(3);
    GR_View_Register(40, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1);
    EXPECT_EQ(GR_View_Active_Count(), 1);
    Mouse(100, 60);
    EXPECT_EQ(GR_Mouse_Get_Room_X(0), 100);
}

TEST_F(Views, ALetterboxedAndScaledWindowStillLandsOnTheRoomPoint) {
    CRoom room;
    g_Run_Room = &room;
    // A 320 x 240 surface shown in a 1280 x 720 window: 960 x 720 in the middle.
    Window(1280, 720);
    g_DisplayState.displayFlags = 0x10;
    g_Run_AppSurface.width = 320;
    g_Run_AppSurface.height = 240;
    GR_View_Register(0, 0, 0, 320, 240, 100, 50, 320, 240, 0, -1);
    Mouse(160 + 300, 90);
    EXPECT_EQ(GR_Mouse_Get_Room_X(0), 200);
    EXPECT_EQ(GR_Mouse_Get_Room_Y(0), 80);
    // Through the view alone, and the left edge for a view not drawn.
    EXPECT_EQ(GR_View_Mouse_Get_X(0), 200);
    EXPECT_EQ(GR_View_Mouse_Get_X(5), 160);
    EXPECT_EQ(GR_View_Mouse_Get_Y(5), 160);
}

TEST_F(Views, ARotatedViewMapsRoomPointsOutAndBack) {
    GR_View_Register(1, 0, 0, 640, 480, 200, 100, 640, 480, 90, -1);
    struct Point {
        float x, y;
    } points[] = {{520, 340}, {300, 200}, {700, 500}, {520.4f, 340.4f}};
    for (const Point& p : points) {
        int wx, wy, rx = -1, ry = -1;
        GR_View_Room_To_Window(1, p.x, p.y, &wx, &wy);
        GR_View_Window_To_Room_Index(1, wx, wy, &rx, &ry);
        EXPECT_NEAR(rx, p.x, 1) << p.x << "," << p.y;
        EXPECT_NEAR(ry, p.y, 1) << p.x << "," << p.y;
    }
    // The view's centre stays put under the turn.
    int wx, wy;
    GR_View_Room_To_Window(1, 520, 340, &wx, &wy);
    EXPECT_EQ(wx, 320);
    EXPECT_EQ(wy, 240);
    // An entry not drawn leaves the point as it is, rounded.
    GR_View_Room_To_Window(2, 10.6f, 3.2f, &wx, &wy);
    EXPECT_EQ(wx, 11);
    EXPECT_EQ(wy, 3);
}

TEST_F(Views, TheWindowColourKeepsOnlyItsLow24Bits) {
    GR_Window_Set_Colour(0x12345678u);
    EXPECT_EQ(GR_Window_Get_Colour(), 0x345678u);
}

}  // namespace
