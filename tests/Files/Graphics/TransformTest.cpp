// 3D mode, the depth of 2D drawing, the game's projections and the world stack.
#include <cmath>

#include "../Graphics_API/Win32/RecordingFixture.h"
#include "Files/Graphics/Graphics_3D.h"
#include "Files/Support/Support_Matrix.h"

namespace {

// Checks the 3D drawing state from the outside: each test starts the fixture's device, sets a
// mode, world matrix or projection, then reads the result back. World transforms are judged by
// sending points through the current matrix, projections by carrying room points to pixels with
// the combined matrix read from the device layer. Mode and matrix stack are shared state that
// outlives a test, so the teardown resets both before the base fixture's own.
class TransformTest : public RecordingTest {
protected:
    void TearDown() override {
        GR_3D_Set_Mode(false);
        GR_3D_Transform_Stack_Clear();
        RecordingTest::TearDown();
    }
};

// Room point through world, view and projection to viewport pixels. The half-pixel shift
// sits in the translation row, so it moves orthographic points by half a pixel and
// perspective ones (divided by a large w) by next to nothing.
void ToViewport(float x, float y, float z, float* px, float* py, float shift = 0.5f) {
    // Points are row vectors, so the translation sits in m[12] to m[15]. Depth is not computed
    // because only pixels are compared. The divided result runs from -1 to 1 over a 640 by 480
    // viewport with y pointing up, hence the halves 320 and 240 and the flipped y.
    float m[16];
    D3D_GetMatrix(MATRIX_WVP, m);
    float cx = x * m[0] + y * m[4] + z * m[8] + m[12];
    float cy = x * m[1] + y * m[5] + z * m[9] + m[13];
    float cw = x * m[3] + y * m[7] + z * m[11] + m[15];
    *px = (cx / cw + 1) * 320 + shift;
    *py = (1 - cy / cw) * 240 + shift;
}

void ExpectPoint(float x, float y, float z, float ex, float ey, float ez) {
    GR_3D_Transform_Vertex(&x, &y, &z);
    EXPECT_NEAR(x, ex, 1e-4);
    EXPECT_NEAR(y, ey, 1e-4);
    EXPECT_NEAR(z, ez, 1e-4);
}

}  // namespace

TEST_F(TransformTest, DepthIsZeroIn2DAndClampedIn3D) {
    Start();
    GR_3D_Set_Depth(500);
    EXPECT_EQ(GR_3D_Get_Depth(), 0.0f);
    GR_3D_Set_Mode(true);
    // Pairs of depth set and depth read back. NAN passes no range comparison, so it needs its own
    // route to 0.
    const float rows[][2] = {{20000, 16000}, {-20000, -16000}, {123.5f, 123.5f}, {NAN, 0}};
    for (const auto& r : rows) {
        GR_3D_Set_Depth(r[0]);
        EXPECT_EQ(GR_3D_Get_Depth(), r[1]);
    }
}

TEST_F(TransformTest, ModeSwitchFlushesOnceAndSetsFlags) {
    RecordingDevice* dev = Start();
    Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, 16, 3);
    EXPECT_TRUE(GR_3D_Set_Mode(true));
    EXPECT_EQ(dev->Count("DrawPrimitive"), 1u);
    Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, 16, 3);
    // Setting the mode already in force must not flush: the second triangle stays pending and the
    // draw count stays 1.
    EXPECT_TRUE(GR_3D_Set_Mode(true));
    EXPECT_EQ(dev->Count("DrawPrimitive"), 1u);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(1), 1);
    GR_3D_Set_Perspective(true);
    GR_3D_Set_Mode(false);
    EXPECT_FALSE(g_GraphicsSettings.perspective);
    EXPECT_TRUE(g_GraphicsSettings.hidden) << "the game's flag outlives the mode";
    EXPECT_EQ(g_RenderStateManager.GetRenderState(1), 0);
}

TEST_F(TransformTest, WorldTransformsComposeInOrder) {
    Start();
    GR_3D_Transform_Set_Rotation_X(90);
    ExpectPoint(0, 1, 0, 0, 0, -1);
    GR_3D_Transform_Set_Rotation_Z(90);
    ExpectPoint(1, 0, 0, 0, -1, 0);
    // The axis has length 2 yet turns the point exactly as a unit X axis would, so length must not
    // scale the result. It also shows that a Set call replaces the earlier Z rotation.
    GR_3D_Transform_Set_Rotation_Axis(2, 0, 0, 90);
    ExpectPoint(0, 1, 0, 0, 0, -1);
    GR_3D_Transform_Set_Scaling(2, 2, 2);
    GR_3D_Transform_Add_Translation(10, 0, 0);
    // Add applies after the existing matrix: 1 * 2 + 10 = 12. The other order would give (1 + 10)
    // * 2 = 22.
    ExpectPoint(1, 0, 0, 12, 0, 0);
    GR_3D_Transform_Set_Identity();
    ExpectPoint(3, 4, 5, 3, 4, 5);
}

TEST_F(TransformTest, StackHoldsFiftyOneWorldsAndRestoresThemExactly) {
    Start();
    GR_3D_Transform_Set_Translation(1, 2, 3);
    ASSERT_TRUE(GR_3D_Transform_Stack_Push());
    GR_3D_Transform_Set_Scaling(5, 5, 5);
    ASSERT_TRUE(GR_3D_Transform_Stack_Pop());
    ExpectPoint(0, 0, 0, 1, 2, 3);

    for (int i = 0; i < 51; ++i) ASSERT_TRUE(GR_3D_Transform_Stack_Push()) << i;
    GR_3D_Transform_Set_Translation(9, 9, 9);
    // The 52nd push is refused and leaves the current world alone, as the next point shows.
    EXPECT_FALSE(GR_3D_Transform_Stack_Push());
    ExpectPoint(0, 0, 0, 9, 9, 9);
    EXPECT_TRUE(GR_3D_Transform_Stack_Top());
    ExpectPoint(0, 0, 0, 1, 2, 3);
    EXPECT_TRUE(GR_3D_Transform_Stack_Discard());
    GR_3D_Transform_Stack_Clear();
    EXPECT_TRUE(GR_3D_Transform_Stack_Empty());
    GR_3D_Transform_Set_Translation(7, 0, 0);
    // On an empty stack the three calls fail without touching the current matrix, so the
    // translation by 7 survives.
    EXPECT_FALSE(GR_3D_Transform_Stack_Pop());
    EXPECT_FALSE(GR_3D_Transform_Stack_Top());
    EXPECT_FALSE(GR_3D_Transform_Stack_Discard());
    ExpectPoint(0, 0, 0, 7, 0, 0);
}

TEST_F(TransformTest, OrthoAndPerspectiveProjectionsPlaceTheRoomRectangle) {
    Start();
    float x, y;
    GR_3D_Set_Projection_Ortho(0, 0, 640, 480, 0);
    EXPECT_TRUE(GR_D3D_Get_Orthographic());
    EXPECT_TRUE(GR_3D_Get_Custom_Ortho());
    ToViewport(0, 0, 0, &x, &y);
    EXPECT_NEAR(x, 0, 0.01);
    EXPECT_NEAR(y, 0, 0.01);
    ToViewport(640, 480, 0, &x, &y);
    EXPECT_NEAR(x, 640, 0.01);
    EXPECT_NEAR(y, 480, 0.01);

    GR_3D_Set_Projection_Perspective(0, 0, 640, 480, 0);
    EXPECT_FALSE(GR_D3D_Get_Orthographic());
    EXPECT_FALSE(GR_3D_Get_Custom_Ortho());
    ToViewport(320, 240, 0, &x, &y, 0);
    EXPECT_NEAR(x, 320, 0.01);
    EXPECT_NEAR(y, 240, 0.01);
    // This perspective projection has y pointing up: the room's origin lands at the bottom left,
    // where the orthographic one put it at the top left.
    ToViewport(0, 0, 0, &x, &y, 0);
    EXPECT_NEAR(x, 0, 0.01);
    EXPECT_NEAR(y, 480, 0.01);

    // A view alone keeps the projection's flags and planes.
    GR_3D_Set_Projection_Ext(0, 0, -10, 0, 0, 0, 0, 1, 0, 60, 1.333f, 2, 500);
    GR_3D_Set_Projection(0, 0, -20, 0, 0, 0, 0, 1, 0);
    EXPECT_FALSE(GR_D3D_Get_Orthographic());
    EXPECT_EQ(GR_D3D_Get_ZNear(), 2.0f);
    EXPECT_EQ(GR_D3D_Get_ZFar(), 500.0f);
}

TEST_F(TransformTest, ViewAngleTurnsTheUpVector) {
    Start();
    struct Row {
        float angle, ux, uy;
    };
    // The expected up vector is (-sin angle, cos angle), so 90 degrees gives (-1, 0).
    const Row rows[] = {{0, 0, 1}, {90, -1, 0}};
    for (const Row& r : rows) {
        GR_D3D_Set_View_Projection(0, 0, 640, 480, r.angle);
        float view[16];
        D3D_GetMatrix(MATRIX_VIEW, view);
        // The view's y axis (second column) is the up vector.
        EXPECT_NEAR(view[1], r.ux, 1e-5) << r.angle;
        EXPECT_NEAR(view[5], r.uy, 1e-5) << r.angle;
    }
}
