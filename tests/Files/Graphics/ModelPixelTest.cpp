// Models drawn on the OpenGL device: a model's recording, the same model
// saved and loaded, and the same shapes drawn straight through the builder
// give the same pixels.
#include <string>
#include <vector>

#include "Files/Graphics/Graphics_3D.h"
#include "Files/Graphics/Graphics_3DPrimitive.h"
#include "Files/Graphics/Graphics_3D_Model.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "PixelFixture.h"
#include "support/TestSupport.h"
#include "support/NoWindow.h"

namespace {

class ModelPixelTest : public PixelTest {
protected:
    void SetUp() override {
        PixelTest::SetUp();
        if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
        GR_3D_Set_Mode(true);
        GR_3D_Set_Culling(true);
        GR_3D_Set_Projection_Ext(0, 0, -10, 0, 0, 0, 0, 1, 0, 90, 1, 1, 1000);
    }
    void TearDown() override {
        if (m_window != nullptr) {
            GR_3D_Set_Culling(false);
            GR_3D_Set_Mode(false);
        }
        GR_3D_Model_Free_All();
        GR_Primitives_Reset();
        PixelTest::TearDown();
    }
    static std::vector<uint32_t> Screen() {
        std::vector<uint32_t> pixels = ReadScreen(W, H);
        D3D_Clear(0, 1.0f, 0, 7);
        return pixels;
    }
};

}  // namespace

TEST_F(ModelPixelTest, AModelDrawsAsItsShapesAndSurvivesSaveAndLoad) {
    GR_Set_Colour(0x00FFFF);
    D3D_Clear(0, 1.0f, 0, 7);
    // Straight through the builder, moved by (0, 5, 0) as the model will be.
    GR_3D_Draw_Block(-30, -25, 60, -10, -5, 80, -1, 1, 1);
    GR_3D_Draw_Cylinder(5, -25, 60, 25, -5, 80, -1, 1, 1, true, 12);
    GR_3D_Draw_Ellipsoid(-10, 10, 40, 10, 30, 60, -1, 1, 1, 16);
    GR_3D_Primitive_Begin(D3DPT_TRIANGLESTRIP, -1);
    GR_3D_Vertex_Colour(-40, 35, 90, 0xFF0000, 1);
    GR_3D_Vertex_Colour(-40, 45, 90, 0xFF0000, 1);
    GR_3D_Vertex(-20, 35, 90);
    GR_3D_Vertex_Colour(-20, 45, 90, 0x00FF00, 1);
    GR_3D_Primitive_End();
    const std::vector<uint32_t> direct = Screen();
    int lit = 0;
    for (uint32_t p : direct) lit += (p & 0xFFFFFF) != 0;
    EXPECT_GT(lit, 200);  // four shapes in view

    const int m = GR_3D_Model_Create();
    GR_3D_Model_Block(m, -30, -30, 60, -10, -10, 80, 1, 1);
    GR_3D_Model_Cylinder(m, 5, -30, 60, 25, -10, 80, 1, 1, true, 12);
    GR_3D_Model_Ellipsoid(m, -10, 5, 40, 10, 25, 60, 1, 1, 16);
    GR_3D_Model_Primitive_Begin(m, D3DPT_TRIANGLESTRIP);
    GR_3D_Model_Vertex_Colour(m, -40, 30, 90, 0xFF0000, 1);
    GR_3D_Model_Vertex_Colour(m, -40, 40, 90, 0xFF0000, 1);
    GR_3D_Model_Vertex(m, -20, 30, 90);
    GR_3D_Model_Vertex_Colour(m, -20, 40, 90, 0x00FF00, 1);
    GR_3D_Model_Primitive_End(m);
    GR_3D_Model_Draw(m, 0, 5, 0, -1);
    EXPECT_EQ(Screen(), direct);

    testsupport::TempDir dir;
    const std::string path = dir.file("scene.d3d");
    ASSERT_TRUE(GR_3D_Model_Save(m, path.c_str()));
    const int loaded = GR_3D_Model_Create();
    ASSERT_TRUE(GR_3D_Model_Load(loaded, path.c_str()));
    GR_3D_Model_Draw(loaded, 0, 5, 0, -1);
    EXPECT_EQ(Screen(), direct);

    // Drawn again in another colour: re-coloured where the draw colour was taken.
    GR_Set_Colour(0xFF00FF);
    GR_3D_Model_Draw(loaded, 0, 5, 0, -1);
    const std::vector<uint32_t> again = Screen();
    EXPECT_NE(again, direct);
    GR_3D_Draw_Block(-30, -25, 60, -10, -5, 80, -1, 1, 1);
    GR_3D_Draw_Cylinder(5, -25, 60, 25, -5, 80, -1, 1, 1, true, 12);
    GR_3D_Draw_Ellipsoid(-10, 10, 40, 10, 30, 60, -1, 1, 1, 16);
    GR_3D_Primitive_Begin(D3DPT_TRIANGLESTRIP, -1);
    GR_3D_Vertex_Colour(-40, 35, 90, 0xFF0000, 1);
    GR_3D_Vertex_Colour(-40, 45, 90, 0xFF0000, 1);
    GR_3D_Vertex(-20, 35, 90);
    GR_3D_Vertex_Colour(-20, 45, 90, 0x00FF00, 1);
    GR_3D_Primitive_End();
    EXPECT_EQ(Screen(), again);
}

// A floor running from 10 to 100 units away, red at the near edge and green at
// the far one: halfway up its image the floor is under a tenth of the way
// back, so the colour there is nearly all red, as perspective-correct
// interpolation gives (screen-linear blending would give half and half).
TEST_F(ModelPixelTest, ColoursFollowTheSurfaceUnderPerspective) {
    GR_3D_Set_Culling(false);
    D3D_Clear(0, 1.0f, 0, 7);
    GR_3D_Primitive_Begin(D3DPT_TRIANGLESTRIP, -1);
    GR_3D_Vertex_Colour(-50, -5, 0, 0x0000FF, 1);
    GR_3D_Vertex_Colour(50, -5, 0, 0x0000FF, 1);
    GR_3D_Vertex_Colour(-50, -5, 90, 0x00FF00, 1);
    GR_3D_Vertex_Colour(50, -5, 90, 0x00FF00, 1);
    GR_3D_Primitive_End();
    const std::vector<uint32_t> pixels = Screen();
    int top = -1, bottom = -1;
    for (int y = 0; y < H; ++y) {
        if ((pixels[size_t(y) * W + W / 2] & 0xFFFFFF) == 0) continue;
        if (top < 0) top = y;
        bottom = y;
    }
    ASSERT_GE(bottom - top, 8) << "the floor is in view";
    const uint32_t middle = pixels[size_t((top + bottom) / 2) * W + W / 2];
    EXPECT_LT((middle >> 8) & 0xFF, 64u) << std::hex << middle;
}

// A model of plain vertices (left quad) and vertices of their own red (right
// quad, one corner of each coloured variant). Drawn red, both quads are red
// and the draw colour and the own red are the same vertex colour; drawn
// yellow, only the plain quad follows.
TEST_F(ModelPixelTest, OwnColoursEqualToTheDrawColourStayWhenItChanges) {
    GR_3D_Set_Culling(false);
    const int m = GR_3D_Model_Create();
    GR_3D_Model_Primitive_Begin(m, D3DPT_TRIANGLESTRIP);
    GR_3D_Model_Vertex(m, -18, -8, 10);
    GR_3D_Model_Vertex_Texture(m, -18, 8, 10, 0, 1);
    GR_3D_Model_Vertex_Normal(m, -2, -8, 10, 0, 0, -1);
    GR_3D_Model_Vertex_Normal_Texture(m, -2, 8, 10, 0, 0, -1, 1, 1);
    GR_3D_Model_Primitive_End(m);
    GR_3D_Model_Primitive_Begin(m, D3DPT_TRIANGLESTRIP);
    GR_3D_Model_Vertex_Colour(m, 2, -8, 10, 0x0000FF, 1);
    GR_3D_Model_Vertex_Texture_Colour(m, 2, 8, 10, 0, 1, 0x0000FF, 1);
    GR_3D_Model_Vertex_Normal_Colour(m, 18, -8, 10, 0, 0, -1, 0x0000FF, 1);
    GR_3D_Model_Vertex_Normal_Texture_Colour(m, 18, 8, 10, 0, 0, -1, 1, 1, 0x0000FF, 1);
    GR_3D_Model_Primitive_End(m);

    struct Row {
        int32_t drawColour;
        uint32_t left, right;  // read back as 0xRRGGBB
    } rows[] = {{0x0000FF, 0xFF0000, 0xFF0000}, {0x00FFFF, 0xFFFF00, 0xFF0000}, {0x0000FF, 0xFF0000, 0xFF0000},
                {0xFF0000, 0x0000FE, 0xFF0000}};  // drawn blue: 254, the draw colour's lowest bit cleared
    for (const Row& row : rows) {
        D3D_Clear(0, 1.0f, 0, 7);
        GR_Set_Colour(row.drawColour);
        GR_3D_Model_Draw(m, 0, 0, 0, -1);
        const std::vector<uint32_t> pixels = Screen();
        EXPECT_EQ(pixels[size_t(32) * W + 16] & 0xFFFFFF, row.left) << std::hex << row.drawColour;
        EXPECT_EQ(pixels[size_t(32) * W + 48] & 0xFFFFFF, row.right) << std::hex << row.drawColour;
    }
    EXPECT_EQ(GR_3D_Model_Recording_Count(m), 1);
}
