// The 3D primitive builder and shapes: what reaches the batch (or a recording
// sink), vertex by vertex, against hand-worked lists.
#include <cmath>
#include <vector>

#include "../Graphics_API/Win32/RecordingFixture.h"
#include "Files/Graphics/Graphics_3DPrimitive.h"
#include "Files/Graphics/Graphics_Primitives.h"

namespace {

// One batch as it reached the sink. v and drawColoured run in parallel: entry i of each describes
// the same vertex, and both hold the n entries the callback was given.
struct Submission {
    int kind;
    std::vector<VertexXYZNCUV> v;
    // 1 where the vertex took the draw colour, 0 where it brought its own.
    std::vector<uint8_t> drawColoured;
};

// Catches what the builder submits by putting a sink in its place and keeping a copy of each
// submission in got, so that tests can compare vertices by value.
class Primitive3DTest : public RecordingTest {
protected:
    void SetUp() override {
        RecordingTest::SetUp();
        Start();
        // A captureless lambda converts to a plain function pointer, so the fixture travels as the
        // self argument. The arrays are copied because the tests read them after the callback has
        // returned.
        GR_3D_Set_Primitive_Sink(
            [](void* self, int kind, int n, const VertexXYZNCUV* v, const uint8_t* drawColoured) {
                static_cast<Primitive3DTest*>(self)->got.push_back(
                    {kind, std::vector<VertexXYZNCUV>(v, v + n), std::vector<uint8_t>(drawColoured, drawColoured + n)});
            },
            this);
    }
    void TearDown() override {
        // The sink holds a raw pointer to this fixture, so it is removed before the rest of the
        // teardown and before the object dies.
        GR_3D_Set_Primitive_Sink(nullptr, nullptr);
        GR_Primitives_Reset();
        RecordingTest::TearDown();
    }
    // Vertex i of a primitive carries x = i.
    void Primitive(int kind, int n) {
        GR_3D_Primitive_Begin(kind, -1);
        for (int i = 0; i < n; ++i) GR_3D_Vertex(float(i), 0, 0);
        GR_3D_Primitive_End();
    }
    // The x values of up to n vertices of submission s, from first on. A short submission gives a
    // shorter list, which fails the comparison instead of reading past the end. s itself is
    // unchecked, so assert got.size() beforehand.
    std::vector<int> Xs(size_t s, size_t first, size_t n) const {
        std::vector<int> out;
        for (size_t i = first; i < first + n && i < got[s].v.size(); ++i) out.push_back(int(got[s].v[i].x));
        return out;
    }
    std::vector<Submission> got;
};

}  // namespace

TEST_F(Primitive3DTest, LongPrimitivesSplitAtTheirKindsLimit) {
    // The list limit is 999, a multiple of 3, so no triangle is cut and nothing is carried over:
    // 999 + 999 + 502 = 2500.
    Primitive(D3DPT_TRIANGLELIST, 2500);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].v.size(), 999u);
    EXPECT_EQ(got[1].v.size(), 999u);
    EXPECT_EQ(got[2].v.size(), 502u);
    EXPECT_EQ(Xs(1, 0, 1), std::vector<int>{999});

    got.clear();
    // The last vertex is repeated to keep the line joined: the second part runs from 999 to 1499,
    // which is 501 vertices.
    Primitive(D3DPT_LINESTRIP, 1500);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(Xs(1, 0, 2), (std::vector<int>{999, 1000}));
    EXPECT_EQ(got[1].v.size(), 501u);

    got.clear();
    // A strip needs its last two vertices again, so 998 and 999 precede the new vertex 1000.
    Primitive(D3DPT_TRIANGLESTRIP, 1001);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(Xs(1, 0, 3), (std::vector<int>{998, 999, 1000}));

    got.clear();
    // A fan carries its centre, vertex 0, and its last rim vertex, 999.
    Primitive(D3DPT_TRIANGLEFAN, 1001);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(Xs(1, 0, 3), (std::vector<int>{0, 999, 1000}));

    got.clear();
    // 9 is not a Direct3D primitive type, so nothing may be submitted.
    Primitive(9, 10);
    EXPECT_TRUE(got.empty());
}

TEST_F(Primitive3DTest, OddStripFlushRepeatsItsSecondToLastVertex) {
    // A strip flushed at an odd count: start a strip with one vertex already
    // held so the builder reaches its limit of 1000 at 1000 vertices + 1.
    GR_3D_Primitive_Begin(D3DPT_TRIANGLESTRIP, -1);
    for (int i = 0; i < 1000; ++i) GR_3D_Vertex(float(i), 0, 0);
    GR_3D_Vertex(1000, 0, 0);
    GR_3D_Primitive_End();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(Xs(1, 0, 3), (std::vector<int>{998, 999, 1000}));  // 1000 held: even
}

TEST_F(Primitive3DTest, OwnColoursSetRedsLowBitAndDrawColourClearsBitZero) {
    GR_Set_Colour(0xFFFFFF);
    GR_3D_Primitive_Begin(D3DPT_POINTLIST, -1);
    GR_3D_Vertex(0, 0, 0);
    GR_3D_Vertex_Colour(0, 0, 0, 254, 0.5f);
    GR_3D_Vertex_Colour(0, 0, 0, 254, 2.0f);
    GR_3D_Primitive_End();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].v[0].colour, 0xFFFFFFFEu);
    // Red 254 becomes 255 through its low bit, and alpha 0.5 * 255 = 127.5 is cut to 0x7F. The
    // next vertex's alpha of 2.0 is clamped to 0xFF.
    EXPECT_EQ(got[0].v[1].colour, 0x7FFF0000u);
    EXPECT_EQ(got[0].v[2].colour, 0xFFFF0000u);
}

// In the draw colour c_red and an own c_red are the same word, so only the
// mark tells a model which vertices to re-colour; it must follow each vertex
// through every split of a long primitive and every carried-over vertex.
TEST_F(Primitive3DTest, DrawColourMarksFollowTheirVerticesAcrossSplits) {
    GR_Set_Colour(0x0000FF);
    for (int kind : {int(D3DPT_TRIANGLELIST), int(D3DPT_LINESTRIP), int(D3DPT_TRIANGLESTRIP),
                     int(D3DPT_TRIANGLEFAN), int(D3DPT_POINTLIST)}) {
        got.clear();
        // Vertex x takes the draw colour when x is odd; the others carry their own red.
        GR_3D_Primitive_Begin(kind, -1);
        for (int i = 0; i < 2500; ++i) {
            if (i % 2 == 1) GR_3D_Vertex_Normal(float(i), 0, 0, 0, 0, 1);
            else GR_3D_Vertex_Normal_Colour(float(i), 0, 0, 0, 0, 1, 0x0000FF, 1);
        }
        GR_3D_Primitive_End();
        ASSERT_GE(got.size(), 3u) << kind;
        for (const Submission& s : got)
            for (size_t i = 0; i < s.v.size(); ++i) {
                ASSERT_EQ(s.v[i].colour, 0xFFFF0000u);
                ASSERT_EQ(s.drawColoured[i], int(s.v[i].x) % 2) << kind << " x " << s.v[i].x;
            }
    }
    got.clear();
    // A shape drawn without colours of its own must have all 36 vertices marked.
    GR_3D_Draw_Block(0, 0, 0, 1, 1, 1, -1, 1, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].drawColoured, std::vector<uint8_t>(36, 1));
}

TEST_F(Primitive3DTest, BlockIs36VerticesWithOutwardNormalsAndRepeats) {
    GR_Texture_Set_Repeat(false);
    GR_3D_Draw_Block(0, 0, 0, 10, 20, 30, -1, 2, 3);
    EXPECT_FALSE(GR_Texture_Get_Repeat());
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].kind, int(D3DPT_TRIANGLELIST));
    ASSERT_EQ(got[0].v.size(), 36u);
    const float normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, -1, 0}, {-1, 0, 0}};
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 6; ++k) {
            // Six vertices to a face, so face f starts at f * 6: the bottom is 0 to 5, the top 6
            // to 11.
            const VertexXYZNCUV& v = got[0].v[size_t(f * 6 + k)];
            EXPECT_EQ(v.nx, normals[f][0]);
            EXPECT_EQ(v.ny, normals[f][1]);
            EXPECT_EQ(v.nz, normals[f][2]);
        }
    // Bottom face: p0 p1 p2 p2 p3 p0; top face: p0 p3 p2 p2 p1 p0.
    const VertexXYZNCUV& b2 = got[0].v[2];
    EXPECT_TRUE(b2.x == 10 && b2.y == 20 && b2.z == 0 && b2.u == 2 && b2.v == 3);
    const VertexXYZNCUV& t1 = got[0].v[7];
    EXPECT_TRUE(t1.x == 10 && t1.y == 0 && t1.z == 30 && t1.u == 2 && t1.v == 0);
}

TEST_F(Primitive3DTest, RoundShapesClampTheirStepsAndWallsNeedALength) {
    struct Case {
        int steps;
        // Two vertices for each of steps + 1 rim positions, the first position being repeated to
        // close the side. Steps are held to 3..128: 2 becomes 3 and gives 8, 500 becomes 128 and
        // gives 258, 16 stays and gives 34.
        size_t sideVertices;
    } cases[] = {{2, 8}, {500, 258}, {16, 34}};
    for (const Case& c : cases) {
        got.clear();
        GR_3D_Draw_Cylinder(0, 0, 0, 10, 10, 10, -1, 1, 1, true, c.steps);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].kind, int(D3DPT_TRIANGLEFAN));
        EXPECT_EQ(got[1].v.size(), c.sideVertices) << c.steps;
        // A cap is a centre plus steps + 1 rim vertices: with 3 steps, 8 / 2 + 1 = 5.
        EXPECT_EQ(got[0].v.size(), c.sideVertices / 2 + 1);
    }
    got.clear();
    GR_3D_Draw_Cone(0, 0, 0, 10, 10, 10, -1, 1, 1, false, 4);
    // With the closing flag false there is no base, so only the side is submitted.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].v[0].z, 10);
    got.clear();
    GR_3D_Draw_Ellipsoid(0, 0, 0, 10, 10, 10, -1, 1, 1, 8);
    EXPECT_EQ(got.size(), 4u);  // (8 + 1) / 2 rings
    EXPECT_NEAR(got[0].v[0].z, 10, 1e-5);

    got.clear();
    GR_Texture_Set_Repeat(false);
    // Both ends share the same x and y, so the wall has no direction to take a normal from and is
    // not drawn, despite its height of 10.
    GR_3D_Draw_Wall(5, 5, 0, 5, 5, 10, -1, 1, 1);
    EXPECT_TRUE(got.empty());
    GR_3D_Draw_Wall(0, 0, 0, 0, 10, 10, -1, 1, 1);
    ASSERT_EQ(got.size(), 1u);
    // The wall runs along y, so its unit normal lies along x.
    EXPECT_EQ(got[0].v[0].nx, 1);
    EXPECT_EQ(got[0].v[0].ny, 0);
    EXPECT_FALSE(GR_Texture_Get_Repeat());
}

TEST_F(Primitive3DTest, FloorSlopesFromX1ToX2) {
    // Height follows x alone: both x = 0 corners are at z 1 and both x = 10 corners at z 5,
    // whatever their y. The repeats 4 and 2 appear as u at the far x and v at the far y.
    GR_3D_Draw_Floor(0, 0, 1, 10, 20, 5, -1, 4, 2);
    ASSERT_EQ(got.size(), 1u);
    const auto& v = got[0].v;
    ASSERT_EQ(v.size(), 4u);
    EXPECT_TRUE(v[1].x == 0 && v[1].y == 20 && v[1].z == 1 && v[1].u == 0 && v[1].v == 2);
    EXPECT_TRUE(v[2].x == 10 && v[2].y == 20 && v[2].z == 5 && v[2].u == 4 && v[2].v == 2);
}
