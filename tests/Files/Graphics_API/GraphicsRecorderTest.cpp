// The recording behind model drawing: strips and fans turned into lists,
// array growth, the draw calls on the recording device and re-colouring.
#include <cstring>
#include <vector>

#include "Files/Graphics_API/GraphicsRecorder.h"
#include "Win32/RecordingFixture.h"

namespace {

// Each vertex is known by its x, so a test can read from a recorded list which source vertex every
// entry was copied from.
class GraphicsRecorderTest : public RecordingTest {
protected:
    // Vertex i carries x = i and the given colour.
    static std::vector<VertexXYZNCUV> Run(int n, uint32_t colour = 0) {
        std::vector<VertexXYZNCUV> v;
        for (int i = 0; i < n; ++i) v.push_back(VertexXYZNCUV{float(i), 0, 0, 0, 0, 1, colour, 0, 0});
        return v;
    }
    // Reads up to `count`, not `capacity`: the array may have grown past the vertices it holds.
    static std::vector<int> Xs(const RecorderList& list) {
        std::vector<int> out;
        for (int i = 0; i < list.count; ++i) out.push_back(int(list.vertices[i].x));
        return out;
    }
};

}  // namespace

// A strip of 5 gives three triangles, and the middle one (1, 2, 3) is listed as 3, 2, 1 so that it
// keeps the same winding as its neighbours. A fan repeats vertex 0 in each triangle, and a line
// strip of 4 gives three separate segments. Too few vertices for one primitive leave all three
// lists empty.
TEST_F(GraphicsRecorderTest, StripsAndFansBecomePlainLists) {
    struct Case {
        int kind, n;
        std::vector<int> triangles, lines, points;
    } cases[] = {
        {D3DPT_TRIANGLESTRIP, 5, {0, 1, 2, 3, 2, 1, 2, 3, 4}, {}, {}},
        {D3DPT_TRIANGLEFAN, 4, {0, 1, 2, 0, 2, 3}, {}, {}},
        {D3DPT_TRIANGLELIST, 3, {0, 1, 2}, {}, {}},
        {D3DPT_LINESTRIP, 4, {}, {0, 1, 1, 2, 2, 3}, {}},
        {D3DPT_LINELIST, 2, {}, {0, 1}, {}},
        {D3DPT_POINTLIST, 2, {}, {}, {0, 1}},
        {D3DPT_TRIANGLESTRIP, 2, {}, {}, {}},
        {D3DPT_TRIANGLEFAN, 2, {}, {}, {}},
        {D3DPT_LINESTRIP, 1, {}, {}, {}},
        // A list keeps its whole primitives only, so the next one's vertices stay in step.
        {D3DPT_TRIANGLELIST, 2, {}, {}, {}},
        {D3DPT_TRIANGLELIST, 5, {0, 1, 2}, {}, {}},
        {D3DPT_LINELIST, 1, {}, {}, {}},
        {D3DPT_LINELIST, 3, {}, {0, 1}, {}},
    };
    // A fresh recorder for each case, because AddPrimitive appends to what is already there.
    for (const Case& c : cases) {
        GraphicsRecorder r;
        const std::vector<VertexXYZNCUV> v = Run(c.n);
        r.AddPrimitive(c.kind, c.n, v.data());
        EXPECT_EQ(Xs(r.triangles), c.triangles) << c.kind << " of " << c.n;
        EXPECT_EQ(Xs(r.lines), c.lines) << c.kind << " of " << c.n;
        EXPECT_EQ(Xs(r.points), c.points) << c.kind << " of " << c.n;
    }
}

TEST_F(GraphicsRecorderTest, ArraysDoubleFromTheFirstRequestAndShrinkToFit) {
    // Each call adds `n` to the count and doubles the capacity until it fits: 3 + 1 = 4 takes 3 to
    // 6, 4 + 5 = 9 takes 6 to 12. A request of -1 adds nothing and cuts the capacity to the count,
    // so the last step starts from 9 and doubles twice, to 36, for 29 vertices.
    struct Step {
        int n, capacity, count;
    } steps[] = {{0, 0, 0}, {3, 3, 3}, {1, 6, 4}, {5, 12, 9}, {-1, 9, 9}, {-1, 9, 9}, {20, 36, 29}};
    VertexXYZNCUV* array = nullptr;
    int capacity = 0, count = 0;
    for (const Step& s : steps) {
        array = GraphicsRecorder::GrowArray(array, &capacity, &count, s.n);
        // Asking for 0 vertices first need not give an array, so null is accepted there.
        if (s.n != 0) {
            ASSERT_NE(array, nullptr);
        }
        EXPECT_EQ(capacity, s.capacity) << s.n;
        EXPECT_EQ(count, s.count) << s.n;
    }
    MemoryManager::Free(array);
}

TEST_F(GraphicsRecorderTest, ADrawMakesItsBuffersOnceAndDrawsEachList) {
    RecordingDevice* dev = Start();
    GraphicsRecorder r;
    const std::vector<VertexXYZNCUV> v = Run(5);
    r.AddPrimitive(D3DPT_TRIANGLESTRIP, 5, v.data());
    r.AddPrimitive(D3DPT_LINESTRIP, 3, v.data());
    r.Draw(0, 0, 0);
    r.Draw(0, 0, 0);
    const std::vector<RecordedCall> made = dev->Named("CreateVertexBuffer");
    // Two buffers for two draws: the second Draw reuses them, and the empty point list gets none.
    ASSERT_EQ(made.size(), 2u);
    // The strip of 5 became 9 vertices of 36 bytes each; the line strip of 3 became 4.
    EXPECT_EQ(made[0].args, (std::vector<uint32_t>{9 * 36, D3DUSAGE_WRITEONLY, 0x152, D3DPOOL_MANAGED}));
    EXPECT_EQ(made[1].args[0], 4u * 36);
    const std::vector<RecordedCall> draws = dev->Named("DrawPrimitive");
    // Two lists drawn twice. The last argument counts primitives, not vertices: 9 / 3 triangles,
    // then 4 / 2 lines.
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[0].args, (std::vector<uint32_t>{D3DPT_TRIANGLELIST, 0, 3}));
    EXPECT_EQ(draws[1].args, (std::vector<uint32_t>{D3DPT_LINELIST, 0, 2}));
    EXPECT_EQ(r.triangles.capacity, 9);  // shrunk to fit before the buffer was made
}

TEST_F(GraphicsRecorderTest, DrawMovesTheWorldAndPutsItBack) {
    RecordingDevice* dev = Start();
    // Scales by 2 and moves by 1, so the two possible orders of multiplying give different
    // results.
    float world[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1};
    D3D_SetMatrix(MATRIX_WORLD, world);
    GraphicsRecorder r;
    const std::vector<VertexXYZNCUV> v = Run(1);
    r.AddPrimitive(D3DPT_POINTLIST, 1, v.data());
    // Drops the calls made by setting up the world, so that the SetTransform calls counted below
    // come from Draw alone.
    dev->ClearCalls();
    r.Draw(10, 20, 30);
    float after[16];
    D3D_GetMatrix(MATRIX_WORLD, after);
    EXPECT_EQ(std::vector<float>(after, after + 16), std::vector<float>(world, world + 16));
    const std::vector<RecordedCall> sets = dev->Named("SetTransform");
    // One call sets the moved world and the other puts the old one back.
    ASSERT_EQ(sets.size(), 2u);
    // The translation is applied before the kept world: (10, 20, 30) * 2 + 1.
    float moved[16];
    // The recorded arguments are 32-bit words: the first is skipped and the next 16 are the
    // matrix's floats, copied as raw bits.
    std::memcpy(moved, sets[0].args.data() + 1, sizeof moved);
    // Multiplied the other way round, the x would be 10 + 1 = 11 instead of 21.
    EXPECT_EQ(moved[12], 21);
    EXPECT_EQ(moved[13], 41);
    EXPECT_EQ(moved[14], 61);
    EXPECT_EQ(moved[0], 2);
}

// Only vertices marked as taking the draw colour change, whatever their
// colour: an own colour equal to the recorded one stays.
TEST_F(GraphicsRecorderTest, RecolourSwapsOnlyTheMarkedVertices) {
    Start();
    GraphicsRecorder r;
    std::vector<VertexXYZNCUV> v = Run(4, 0xFF0000FE);
    v[1].colour = 0xFF0100FF;  // a vertex's own colour
    const uint8_t marks[4] = {1, 0, 1, 0};  // vertex 3: its own colour, the same as the recorded one
    r.AddPrimitive(D3DPT_TRIANGLELIST, 3, v.data(), marks);
    r.AddPrimitive(D3DPT_POINTLIST, 4, v.data(), marks);
    // The recorder must know the draw colour it was recorded with; Recolour replaces that value as
    // well as the marked vertices.
    r.colour = 0xFF0000FE;
    r.Draw(0, 0, 0);
    // A buffer has to exist first, or the null check after Recolour would prove nothing.
    ASSERT_NE(r.triangles.buffer, nullptr);
    r.Recolour(0xFFFF0001);
    // The device buffer still held the old colours, so it is dropped.
    EXPECT_EQ(r.triangles.buffer, nullptr);
    // The lowest bit of the new colour is cleared, 0xFFFF0001 becoming 0xFFFF0000, both in the
    // recorder and in the vertices.
    EXPECT_EQ(r.colour, 0xFFFF0000u);
    EXPECT_EQ(r.triangles.vertices[0].colour, 0xFFFF0000u);
    EXPECT_EQ(r.triangles.vertices[1].colour, 0xFF0100FFu);
    EXPECT_EQ(r.triangles.vertices[2].colour, 0xFFFF0000u);
    // Unmarked, so it stays although its colour equals the recorded one: the mark decides, not a
    // comparison of colours.
    EXPECT_EQ(r.points.vertices[3].colour, 0xFF0000FEu);

    // With this value as its colour the recorder ignores Recolour, and even marked vertices stay
    // as they are.
    r.colour = RECORDER_COLOUR_FREE;
    r.Recolour(0xFF00FF00);
    EXPECT_EQ(r.triangles.vertices[0].colour, 0xFFFF0000u);
}

// Strips and fans become lists vertex by vertex: each listed vertex keeps
// the mark of the vertex it copies.
TEST_F(GraphicsRecorderTest, MarksFollowTheirVerticesIntoTheLists) {
    for (int kind : {int(D3DPT_TRIANGLESTRIP), int(D3DPT_TRIANGLEFAN), int(D3DPT_LINESTRIP),
                     int(D3DPT_TRIANGLELIST), int(D3DPT_LINELIST), int(D3DPT_POINTLIST)}) {
        GraphicsRecorder r;
        const std::vector<VertexXYZNCUV> v = Run(7);
        const uint8_t marks[7] = {1, 0, 0, 1, 1, 0, 1};
        r.AddPrimitive(kind, 6, v.data(), marks);
        // The second primitive checks that marks are appended in step. For a triangle list its
        // seventh vertex is dropped, and the mark must be dropped with it.
        r.AddPrimitive(kind, 7, v.data(), marks);
        int seen = 0;
        for (const RecorderList* list : {&r.triangles, &r.lines, &r.points}) {
            ASSERT_EQ(list->drawColoured.size(), size_t(list->count)) << kind;
            // The vertex's x is its index in the source, so it also finds the mark that it should
            // have brought along.
            for (int i = 0; i < list->count; ++i, ++seen)
                EXPECT_EQ(list->drawColoured[size_t(i)], marks[int(list->vertices[i].x)]) << kind << " " << i;
        }
        // A triangle, line or point list of 6 alone gives 6 entries, so more than 6 means that the
        // second primitive was checked too.
        EXPECT_GT(seen, 6) << kind;
    }
}

// The lists go straight to the device, so texture repeat must reach it first.
TEST_F(GraphicsRecorderTest, TexturesRepeatWhileTheListsAreDrawn) {
    RecordingDevice* dev = Start();
    // Repeat is off before the draw, so Draw itself has to turn wrapping on.
    GR_Texture_Set_Repeat(false);
    Batch_Flush();
    GraphicsRecorder r;
    const std::vector<VertexXYZNCUV> v = Run(3);
    r.AddPrimitive(D3DPT_TRIANGLELIST, 3, v.data());
    dev->ClearCalls();
    r.Draw(0, 0, 0);
    bool wrapped = false, drawnWrapped = false;
    // Replays the calls in order, keeping the last U address mode of sampler 0, and notes whether
    // it was wrap at the moment of the draw.
    for (const RecordedCall& c : dev->calls) {
        if (c.name == "SetSamplerState" && c.args[0] == 0 && c.args[1] == D3DSAMP_ADDRESSU)
            wrapped = c.args[2] == D3DTADDRESS_WRAP;
        if (c.name == "DrawPrimitive") drawnWrapped = wrapped;
    }
    EXPECT_TRUE(drawnWrapped);
    // Draw needs wrapping only for its own lists; the setting seen by later draws must be as
    // before.
    EXPECT_FALSE(GR_Texture_Get_Repeat());
}
