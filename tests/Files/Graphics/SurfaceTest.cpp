// Surfaces headless: ids, the target stack with what it restores, drawing
// into a surface and the surface onto the screen, read-back and reset.
#include <cstring>
#include <memory>
#include <string>

#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/PixelFixture.h"
#include "Files/Option/CommandLine.h"
#include "Files/Platform/TBitmap.h"
#include "Files/Run/Run_Main.h"
#include "support/NoWindow.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

// Gives each test a cleared screen, an application surface record at its defaults and no error
// dialogs, then undoes it all. Surfaces, the target stack and the application surface are global,
// so anything left behind would reach the next test.
class Surfaces : public PixelTest {
protected:
    void SetUp() override {
        PixelTest::SetUp();
        if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
        // Saved only once a window exists; TearDown writes it back under the same condition, so a
        // run without a window never overwrites the global with the member's initial value.
        m_dialogs = g_ErrorDialogs;
        g_ErrorDialogs = false;
        g_Run_AppSurface = RunAppSurface{};
        GR_Primitives_Reset();
        D3D_Clear(0, 1.0f, 0, 7);
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped early, and then there are no graphics to release.
        // Otherwise the targets are unwound first, then the surfaces go, and the texture table
        // that resolves their texture ids goes last.
        if (m_window) {
            while (GR_Surface_Stack_Depth() > 0) GR_Surface_Reset_Target();
            GR_Surface_Free_All();
            GR_Texture_Free_All();
            g_ErrorDialogs = m_dialogs;
        }
        g_Run_AppSurface = RunAppSurface{};
        PixelTest::TearDown();
    }
    // The surface's pixel (x, y) as 0xAARRGGBB.
    static uint32_t SurfacePixel(int id, int x, int y) {
        // Drawn shapes wait in the batch, so without this flush the texture could be read before
        // they reach it.
        Batch_Flush();
        Texture* t = GR_Texture_Get_Record(GR_Surface_Get_Texture(id));
        // The marker matches no colour the tests expect, so a missing texture or a failed read
        // shows up as a failed comparison and not as a null access.
        if (t == nullptr) return 0xDEADBEEF;
        uint8_t* block = D3D_ReadTexturePixels(t, x, y, 1, 1);
        if (block == nullptr) return 0xDEADBEEF;
        uint32_t p;
        std::memcpy(&p, block, 4);
        // The caller owns the block that was read back, so the pixel is copied out before it is
        // freed.
        MemoryManager::Free(block);
        return p;
    }
    // A new surface filled with one colour.
    static int Filled(int w, int h, uint32_t argb) {
        const int id = GR_Surface_Create(w, h, -1);
        // EXPECT is used because the fatal ASSERT forms need a function that returns void, and
        // this one returns the id.
        EXPECT_TRUE(GR_Surface_Set_Target(0, id));
        Rect(0, 0, float(w), float(h), argb);
        EXPECT_TRUE(GR_Surface_Reset_Target());
        return id;
    }

    bool m_dialogs = true;
};

TEST_F(Surfaces, IdsCountUpAndAreNotReused) {
    EXPECT_EQ(GR_Surface_Create(8, 8, -1), 0);
    EXPECT_EQ(GR_Surface_Create(8, 8, -1), 1);
    EXPECT_TRUE(GR_Surface_Free(0, false));
    EXPECT_FALSE(GR_Surface_Exists(0));
    // Id 0 is free again at this point, but the counter moves on to 2, so an old id kept by game
    // code cannot come to mean a new surface.
    EXPECT_EQ(GR_Surface_Create(8, 8, -1), 2);
    // An explicit id must already have a record.
    EXPECT_EQ(GR_Surface_Create(8, 8, 7), -1);
    EXPECT_FALSE(GR_Surface_Exists(7));
    EXPECT_EQ(GR_Surface_Get_Width(1), 8);
    EXPECT_EQ(GR_Surface_Get_Width(7), -1);
    EXPECT_EQ(GR_Surface_Get_Texture(7), -1);
    // A size the device cannot make gives -1 and leaves no record behind.
    EXPECT_EQ(GR_Surface_Create(0, 8, -1), -1);
    // 3 is the id the refused surface would have taken, after 0, 1 and 2.
    EXPECT_FALSE(GR_Surface_Exists(3));
}

TEST_F(Surfaces, DrawingGoesIntoTheTargetAndTheScreenIsRestored) {
    GR_D3D_Set_Viewport(0, 0, W, H);
    // The fractional 10.5 is deliberate: it makes the cut to 10 visible when the view is restored
    // at the end.
    GR_D3D_Set_View_Projection(10.5f, 0, float(W), float(H), 0);
    const int id = GR_Surface_Create(16, 16, -1);
    ASSERT_TRUE(GR_Surface_Set_Target(0, id));
    EXPECT_TRUE(GR_Surface_Is_Target());
    EXPECT_EQ(GR_Surface_Get_Target(0), id);
    int vx, vy, vw, vh;
    GR_D3D_Get_Viewport(&vx, &vy, &vw, &vh);
    // Setting a target also switches the viewport to the surface's size, 16 by 16 here.
    EXPECT_EQ(vw, 16);
    EXPECT_EQ(vh, 16);
    // Setting the same target again pushes nothing.
    EXPECT_TRUE(GR_Surface_Set_Target(0, id));
    EXPECT_EQ(GR_Surface_Stack_Depth(), 1);
    // The whole surface is cleared before its left half is painted, so the pixel at x = 12 has a
    // known colour to compare with.
    D3D_Clear(0xFF000000u, 1.0f, 0, 1);
    Rect(0, 0, 8, 16, kRed);
    ASSERT_TRUE(GR_Surface_Reset_Target());
    EXPECT_FALSE(GR_Surface_Is_Target());
    EXPECT_EQ(GR_Surface_Get_Target(0), -1);
    EXPECT_TRUE(Near(SurfacePixel(id, 2, 8), kRed));
    EXPECT_TRUE(Near(SurfacePixel(id, 12, 8), 0xFF000000u));
    // The same spot on the screen is still black, so the red rectangle went only into the surface.
    EXPECT_TRUE(Near(Pixel(2, 8), 0xFF000000u)) << std::hex << Pixel(2, 8);
    // The view comes back cut to whole numbers, the viewport as it was.
    float x, y, w, h, a;
    GR_D3D_Get_View_Rect(&x, &y, &w, &h, &a);
    EXPECT_EQ(x, 10.0f);
    GR_D3D_Get_Viewport(&vx, &vy, &vw, &vh);
    EXPECT_EQ(vw, W);
    EXPECT_EQ(vh, H);
    // No set left to undo.
    EXPECT_FALSE(GR_Surface_Reset_Target());
}

TEST_F(Surfaces, NestedTargetsUnwindInOrderAndAFullStackRefusesWithAMessage) {
    int ids[12];
    for (int& id : ids) id = GR_Surface_Create(4, 4, -1);
    int pushed = 0;
    while (pushed < 12 && GR_Surface_Set_Target(0, ids[pushed])) ++pushed;
    // The device keeps fewer levels than the surface stack.
    ASSERT_LT(pushed, 12);
    // The refused push changed nothing: the depth equals the number of successful sets, and the
    // last surface accepted is still the target.
    EXPECT_EQ(GR_Surface_Stack_Depth(), pushed);
    EXPECT_EQ(GR_Surface_Get_Target(0), ids[pushed - 1]);
    // Checked fatally because building a std::string from a null pointer is undefined.
    ASSERT_NE(LastErrorText, nullptr);
    EXPECT_NE(std::string(LastErrorText).find("surface stack is full"), std::string::npos);
    // Each reset uncovers the surface set before it. With three pushed, the loop sees ids[1] and
    // then ids[0]; the last reset stands apart because only the screen lies below it.
    for (int i = pushed - 1; i > 0; --i) {
        ASSERT_TRUE(GR_Surface_Reset_Target());
        EXPECT_EQ(GR_Surface_Get_Target(0), ids[i - 1]);
        EXPECT_TRUE(GR_Surface_Is_Target());
    }
    ASSERT_TRUE(GR_Surface_Reset_Target());
    EXPECT_FALSE(GR_Surface_Is_Target());
}

TEST_F(Surfaces, FreeingTheCurrentTargetResetsItFirst) {
    const int id = GR_Surface_Create(8, 8, -1);
    ASSERT_TRUE(GR_Surface_Set_Target(0, id));
    // Freeing succeeds even though the surface is being drawn into, and the stack is empty
    // afterwards with no reset call from the test.
    EXPECT_TRUE(GR_Surface_Free(id, false));
    EXPECT_EQ(GR_Surface_Stack_Depth(), 0);
    EXPECT_FALSE(GR_Surface_Is_Target());
    // Drawing lands on the screen again.
    Rect(0, 0, 4, 4, kGreen);
    EXPECT_TRUE(Near(Pixel(1, 1), kGreen));
}

TEST_F(Surfaces, TheApplicationSurfaceIsGuardedAndKeepsItsCachedSize) {
    g_Run_AppSurface.width = 40;
    g_Run_AppSurface.height = 30;
    // The cached size answers before the surface exists.
    EXPECT_EQ(GR_Surface_Get_Width(int32_t(g_Run_AppSurface.id)), 40);
    const int id = GR_Surface_Create(40, 30, -1);
    g_Run_AppSurface.id = uint32_t(id);
    // The guard goes by the id stored in g_Run_AppSurface, so the same surface could not be
    // protected before the line above.
    EXPECT_FALSE(GR_Surface_Free(id, false));
    EXPECT_TRUE(GR_Surface_Resize(id, 20, 10));
    // The resize has to reach the cached size as well; the height is read straight from the cache
    // to show that.
    EXPECT_EQ(GR_Surface_Get_Width(id), 20);
    EXPECT_EQ(g_Run_AppSurface.height, 10);
    const int other = GR_Surface_Create(4, 4, -1);
    // A device reset takes every surface; the application surface id goes.
    GR_Surface_Free_All();
    EXPECT_FALSE(GR_Surface_Exists(id));
    EXPECT_FALSE(GR_Surface_Exists(other));
    EXPECT_EQ(GR_ApplicationSurface_GetId(), SURFACE_NONE);
}

TEST_F(Surfaces, DrawFormsPutTheSurfaceOnScreen) {
    const int id = Filled(8, 8, kBlue);
    // The three draws do not overlap. The plain one covers 0 to 7 both ways, and the stretched one
    // x 20 to 35 and y 0 to 3, so the cases probe the last pixel inside and the first outside. The
    // third, 16 by 8 after scaling, turns 90 degrees about (60, 0) and rises above the screen;
    // unturned it would have painted (62, 0).
    GR_Surface_Draw(id, 0, 0);
    GR_Surface_Draw_Stretched(id, 20, 0, 16, 4, 0xFFFFFF, 1.0);
    GR_Surface_Draw_Ext(id, 60, 0, 2, 1, 90, 0xFFFFFF, 1.0);
    Batch_Flush();
    struct Case {
        int x, y;
        uint32_t want;
    } cases[] = {
        {7, 7, kBlue}, {8, 8, 0xFF000000u},                        // plain
        {35, 3, kBlue}, {36, 1, 0xFF000000u}, {21, 4, 0xFF000000u},  // 16 x 4 stretched
        {62, 0, 0xFF000000u}, {62, 63, 0xFF000000u},               // turned up off the top
    };
    for (const Case& c : cases) EXPECT_TRUE(Near(Pixel(c.x, c.y), c.want)) << c.x << "," << c.y << " " << std::hex << Pixel(c.x, c.y);
    // Nothing happens for an id without a record.
    GR_Surface_Draw(99, 40, 40);
    Batch_Flush();
    // This pixel lies inside the 8 by 8 area a surface drawn at (40, 40) would cover.
    EXPECT_TRUE(Near(Pixel(41, 41), 0xFF000000u));
}

TEST_F(Surfaces, GrabReadsTheRectangleIntoABitmap) {
    const int id = GR_Surface_Create(8, 8, -1);
    ASSERT_TRUE(GR_Surface_Set_Target(0, id));
    D3D_Clear(0xFF000000u, 1.0f, 0, 1);
    Rect(4, 0, 8, 8, kGreen);
    ASSERT_TRUE(GR_Surface_Reset_Target());
    // The caller owns the bitmap. The grab takes columns 2 to 5 and rows 2 and 3; green starts at
    // column 4, so in each row px[0] is column 2, black, and px[3] is column 5, green.
    std::unique_ptr<TBitmap> bmp(GR_Surface_Grab(id, 2, 2, 4, 2));
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->GetWidth(), 4);
    EXPECT_EQ(bmp->GetHeight(), 2);
    unsigned char* row = nullptr;
    int pitch = 0;
    bmp->ScanLine(1, &row, &pitch);
    ASSERT_NE(row, nullptr);
    uint32_t px[4];
    std::memcpy(px, row, sizeof px);
    EXPECT_TRUE(Near(px[0], 0xFF000000u));
    EXPECT_TRUE(Near(px[3], kGreen));
    EXPECT_EQ(GR_Surface_Grab(42, 0, 0, 2, 2), nullptr);
}

}  // namespace
