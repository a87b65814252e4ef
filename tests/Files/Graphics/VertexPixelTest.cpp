// Vertex buffers built by game code and drawn on the OpenGL device, checked
// by their pixels: coloured triangles in formats with extra elements, a
// textured format without colours, and frozen buffers.
#include <cstring>
#include <string>

#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_VertexBuilder.h"
#include "Files/Graphics/Graphics_VertexFormat.h"
#include "PixelFixture.h"
#include "support/ScriptHarness.h"
#include "support/NoWindow.h"

namespace {

using testsupport::ScriptHarness;

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;

class VertexPixelTest : public PixelTest {
protected:
    void SetUp() override {
        PixelTest::SetUp();
        if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
        D3D_Clear(0, 1.0f, 0, 1);
    }
    void TearDown() override {
        Vertex_FreeAll();
        VertexFormat_FreeAll();
        if (m_window) GR_Texture_Free_All();
        PixelTest::TearDown();
    }
    void Run(const std::string& program) { ASSERT_TRUE(h.Run(program, true)) << program << ": " << h.error; }
    static uint32_t At(int x, int y) {
        Batch_Flush();
        return Pixel(x, y);
    }
    ScriptHarness h{{InitVertexFormatFunctions, InitVertexFunctions}};
};

// A square from (x, y) of the given size as a triangle list, clockwise on screen;
// `colour` is the text of the colour writes for each vertex.
std::string Square(const char* buffer, int x, int y, int size, const std::string& colour) {
    const int cx[6] = {0, 1, 1, 0, 1, 0}, cy[6] = {0, 0, 1, 0, 1, 1};
    std::string s;
    for (int i = 0; i < 6; ++i) {
        s += "vertex_position(" + std::string(buffer) + ", " + std::to_string(x + cx[i] * size) + ", " +
             std::to_string(y + cy[i] * size) + "); ";
        if (!colour.empty()) s += colour + "; ";
    }
    return s;
}

TEST_F(VertexPixelTest, ColouredTrianglesDrawWhereverTheColourSits) {
    // Position, a fog float the fixed pipeline ignores, then the colour at offset 12.
    Run("f = vertex_format_begin(); vertex_format_add_position(); vertex_format_add_custom(1, 12);"
        "vertex_format_add_colour(); f = vertex_format_end();"
        "b = vertex_create_buffer(); vertex_begin(b, f);" +
        Square("b", 0, 0, 32, "vertex_float1(b, 0.5); vertex_colour(b, 255, 1)") +
        Square("b", 32, 0, 32, "vertex_argb(b, 4278255360); vertex_float1(b, 7)") +
        "vertex_end(b); vertex_submit(b, 4, -1);");
    EXPECT_EQ(At(16, 16), kRed);
    EXPECT_EQ(At(48, 16), kGreen);
    EXPECT_EQ(At(16, 48), 0u);

    // A 3D position and a strip in a second format; half alpha blends over black.
    Run("g = vertex_format_begin(); vertex_format_add_position_3d(); vertex_format_add_colour(); g = vertex_format_end();"
        "s = vertex_create_buffer(); vertex_begin(s, g);"
        "vertex_position_3d(s, 0, 32, 0); vertex_colour(s, 16711680, 1);"
        "vertex_position_3d(s, 32, 32, 0); vertex_colour(s, 16711680, 1);"
        "vertex_position_3d(s, 0, 64, 0); vertex_colour(s, 16711680, 1);"
        "vertex_position_3d(s, 32, 64, 0); vertex_colour(s, 16711680, 1);"
        "vertex_end(s); vertex_submit(s, 5, -1);"
        "vertex_begin(s, g); vertex_position_3d(s, 32, 32, 0); vertex_colour(s, 16777215, 0.5);"
        "vertex_position_3d(s, 64, 32, 0); vertex_colour(s, 16777215, 0.5);"
        "vertex_position_3d(s, 32, 64, 0); vertex_colour(s, 16777215, 0.5);"
        "vertex_position_3d(s, 64, 64, 0); vertex_colour(s, 16777215, 0.5); vertex_end(s); vertex_submit(s, 5, -1);");
    EXPECT_EQ(At(16, 48), kBlue);
    EXPECT_TRUE(Near(At(48, 48), 0xFF7F7F7Fu)) << std::hex << At(48, 48);
}

TEST_F(VertexPixelTest, TexturedFormatWithoutColoursShowsTheTexture) {
    const uint32_t texels[4] = {kRed, kGreen, kBlue, kWhite};
    const int texture = GR_Texture_Create_From_Pixels(2, 2, texels, sizeof texels);
    ASSERT_GE(texture, 0);
    const int cx[6] = {0, 1, 1, 0, 1, 0}, cy[6] = {0, 0, 1, 0, 1, 1};
    std::string quad;
    for (int i = 0; i < 6; ++i)
        quad += "vertex_texcoord(b, " + std::to_string(cx[i]) + ", " + std::to_string(cy[i]) + "); vertex_position(b, " +
                std::to_string(cx[i] * 32) + ", " + std::to_string(cy[i] * 32) + "); ";
    Run("vertex_format_begin(); vertex_format_add_position(); vertex_format_add_textcoord(); f = vertex_format_end();"
        "b = vertex_create_buffer(); vertex_begin(b, f); " +
        quad + "vertex_end(b); vertex_submit(b, 4, " + std::to_string(texture) + ");");
    EXPECT_EQ(At(8, 8), kRed);
    EXPECT_EQ(At(24, 8), kGreen);
    EXPECT_EQ(At(8, 24), kBlue);
    EXPECT_EQ(At(24, 24), kWhite);
    // The same buffer untextured takes the white of the missing colour.
    D3D_Clear(0, 1.0f, 0, 1);
    Run("vertex_submit(0, 4, -1)");
    EXPECT_EQ(At(8, 8), kWhite);
}

// A buffer of the game's own format as wide as one of the drawing core's
// vertices is drawn alone: the next ordinary draw of that size starts its own
// batch and keeps its own colours.
TEST_F(VertexPixelTest, AnOrdinaryDrawNeverJoinsTheBatchOfAGameFormat) {
    const struct {
        int stride;
        const char* format;  // elements of the game's format
        const char* extra;   // what each vertex writes after its position
    } rows[] = {
        {16, "vertex_format_add_position(); vertex_format_add_textcoord();", "vertex_texcoord(b, 0, 0)"},
        {24, "vertex_format_add_position(); vertex_format_add_custom(4, 4);", "vertex_float4(b, 0, 0, 0, 0)"},
        {36, "vertex_format_add_position_3d(); vertex_format_add_custom(4, 4); vertex_format_add_custom(2, 4);",
         "vertex_float4(b, 0, 0, 0, 0); vertex_float2(b, 0, 0)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.stride);
        D3D_Clear(0, 1.0f, 0, 1);
        const bool threeD = r.stride == 36;
        std::string square;
        const int cx[6] = {0, 1, 1, 0, 1, 0}, cy[6] = {0, 0, 1, 0, 1, 1};
        for (int i = 0; i < 6; ++i) {
            const std::string x = std::to_string(cx[i] * 16), y = std::to_string(cy[i] * 16);
            square += threeD ? "vertex_position_3d(b, " + x + ", " + y + ", 0); "
                             : "vertex_position(b, " + x + ", " + y + "); ";
            square += std::string(r.extra) + "; ";
        }
        Run(std::string("vertex_format_begin(); ") + r.format + " f = vertex_format_end();" +
            "b = vertex_create_buffer(); vertex_begin(b, f); " + square + "vertex_end(b);");
        const int id = int(h.Var("b").real());
        const VertexBuilder* b = Vertex_GetBuffer(id);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(b->finished, nullptr);
        ASSERT_EQ(b->finished->stride, r.stride);

        const int before = Batch_GetDrawCallCount();
        Run("vertex_submit(" + std::to_string(id) + ", 4, -1);");
        // A red triangle over (32, 32)-(64, 64) in the drawing core's layout of that size.
        auto* v = static_cast<uint8_t*>(Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, uint32_t(r.stride), 3));
        ASSERT_NE(v, nullptr);
        const float corners[3][2] = {{32, 32}, {64, 32}, {32, 64}};
        for (int i = 0; i < 3; ++i) {
            uint8_t* at = v + i * r.stride;
            std::memset(at, 0, size_t(r.stride));
            const float pos[3] = {corners[i][0], corners[i][1], 0};
            std::memcpy(at, pos, sizeof pos);
            std::memcpy(at + (r.stride == 36 ? 24 : 12), &kRed, 4);
        }
        EXPECT_EQ(At(8, 8), kWhite);
        EXPECT_EQ(At(36, 36), kRed);
        EXPECT_EQ(Batch_GetDrawCallCount() - before, 2);
    }
}

TEST_F(VertexPixelTest, FrozenBuffersDrawFromTheDeviceAndRefuseRebuilding) {
    Run("vertex_format_begin(); vertex_format_add_position(); vertex_format_add_colour(); f = vertex_format_end();"
        "b = vertex_create_buffer(); vertex_begin(b, f); " +
        Square("b", 8, 8, 16, "vertex_colour(b, 65280, 1)") + "vertex_end(b); vertex_freeze(b);");
    const VertexBuilder* b = Vertex_GetBuffer(0);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->frozen);
    EXPECT_EQ(b->data, nullptr);
    ASSERT_NE(b->deviceBuffer, nullptr);
    EXPECT_EQ(At(12, 12), 0u);
    Run("vertex_submit(0, 4, -1)");
    EXPECT_EQ(At(12, 12), kGreen);
    D3D_Clear(0, 1.0f, 0, 1);
    Run("vertex_submit(0, 4, -1)");
    EXPECT_EQ(At(12, 12), kGreen);

    const struct {
        const char* program;
        const char* message;
    } refused[] = {
        {"vertex_begin(0, 16777216)", "vertex_begin: Illegal vertex buffer specified."},
        {"vertex_end(0)", "vertex_end: Illegal vertex buffer specified."},
        {"vertex_freeze(0)", "vertex_freeze: Illegal vertex buffer specified."},
        {"vertex_position(0, 1, 1)", "VERTEX BUILDER: Illegal vertex buffer specified."},
    };
    for (const auto& r : refused) {
        h.Run(r.program, true);
        EXPECT_TRUE(h.fatal) << r.program;
        EXPECT_EQ(h.error, r.message) << r.program;
    }

    // An empty buffer cannot freeze and keeps drawing through the batch.
    Run("e = vertex_create_buffer(); vertex_begin(e, 16777216); vertex_end(e); vertex_freeze(e);"
        "vertex_begin(e, 16777216);" + Square("e", 40, 40, 16, "vertex_colour(e, 255, 1)") +
        "vertex_end(e); vertex_submit(e, 4, -1);");
    EXPECT_FALSE(Vertex_GetBuffer(1)->frozen);
    EXPECT_EQ(At(44, 44), kRed);

    // Graphics shutdown lets go of every device copy; deleting the frozen buffer still works.
    Vertex_ReleaseDeviceBuffers();
    EXPECT_EQ(b->deviceBuffer, nullptr);
    EXPECT_TRUE(b->frozen);
    Run("vertex_submit(0, 4, -1); vertex_delete_buffer(0);");
    EXPECT_EQ(Vertex_GetBuffer(0), nullptr);
}

}  // namespace
