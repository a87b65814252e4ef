// Vertex buffers filled by game code, without a device: where each writer's
// values land, the fatal errors of the checked routines, growth, ids, and
// the unchecked routines of release mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Files/Code/Code_Function.h"
#include "Files/Graphics/Graphics_Services.h"
#include "Files/Graphics/Graphics_VertexBuilder.h"
#include "Files/Graphics/Graphics_VertexFormat.h"
#include "support/ScriptHarness.h"

namespace {

using testsupport::ScriptHarness;

// Format 16777216: position, colour, texcoord (20 bytes); 16777217: ubyte4, float4, float1 (24 bytes).
const char* kFormats =
    "vertex_format_begin(); vertex_format_add_position(); vertex_format_add_colour();"
    "vertex_format_add_textcoord(); vertex_format_end();"
    "vertex_format_begin(); vertex_format_add_custom(6, 5); vertex_format_add_custom(4, 7);"
    "vertex_format_add_custom(1, 12); vertex_format_end();";

// Runs small game scripts that build vertex buffers, then inspects the raw bytes and counters of
// the resulting VertexBuilder. The setup registers two formats, whose handles 16777216 and
// 16777217 the scripts use as literals. A script creates a buffer, begins it with a format, writes
// elements and ends it; the tests then read the block by byte offset. Buffers, formats and release
// mode are shared across tests, so the teardown resets them and numbering starts again.
class VertexBuilderTest : public ::testing::Test {
protected:
    // The literal handles in the scripts hold only if no format is left from an earlier test,
    // which the teardown ensures.
    void SetUp() override { ASSERT_TRUE(h.Run(kFormats, true)) << h.error; }
    // Release mode goes off first so that the next test meets the checked writers. Buffers are
    // freed before formats because a finished buffer keeps a pointer to its VertexFormat.
    void TearDown() override {
        Vertex_SetReleaseMode(false);
        Vertex_FreeAll();
        VertexFormat_FreeAll();
    }
    // The expression must yield a real. A wrong kind is reported with both the run-time and the
    // compile error, but the test goes on.
    double Eval(const std::string& expression) {
        auto v = h.Eval(expression, true);
        EXPECT_EQ(v.kind(), uint32_t(VALUE_REAL)) << expression << ": " << h.error << h.compileError;
        return v.real();
    }
    // The offset counts bytes, not floats. Copying the four bytes avoids reading the byte block
    // through a float pointer.
    static float F(const VertexBuilder* b, size_t at) {
        float f;
        std::memcpy(&f, b->data + at, 4);
        return f;
    }
    static uint32_t U(const VertexBuilder* b, size_t at) {
        uint32_t u;
        std::memcpy(&u, b->data + at, 4);
        return u;
    }
    // A fresh harness for each test, with the format built-ins registered ahead of the vertex
    // ones, since the setup script needs the former.
    ScriptHarness h{{InitVertexFormatFunctions, InitVertexFunctions}};
};

TEST_F(VertexBuilderTest, ElementsMayComeInAnyOrderAndLandAtTheirOffsets) {
    // Vertex 0 is written in reverse of part of the layout by named writers; vertex 1 uses the
    // generic float2, which cannot say which element it means and so takes the first unwritten one
    // of its type.
    ASSERT_TRUE(h.Run("b = vertex_create_buffer(); vertex_begin(b, 16777216);"
                      "vertex_texcoord(b, 0.5, 0.25); vertex_position(b, 3, 4); vertex_colour(b, 255, 0.5);"
                      "vertex_float2(b, 1, 2); vertex_argb(b, 287454020); vertex_float2(b, 5, 6); vertex_end(b);",
                      true))
        << h.error;
    EXPECT_EQ(h.Var("b").real(), 0.0);
    const VertexBuilder* b = Vertex_GetBuffer(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->vertexCount, 2);
    EXPECT_EQ(b->writePosition, 40u);
    // The mask is cleared each time the last element of a vertex arrives, so 0 here means that no
    // vertex is half written. The write position has moved by whole strides, 2 * 20 = 40.
    EXPECT_EQ(b->writtenMask, 0u);
    EXPECT_EQ(b->finished, VertexFormat_Get(16777216));
    EXPECT_EQ(b->building, nullptr);
    // Vertex 0: position, colour (red 255 with alpha 0.5 -> 127, red on top), texcoord.
    EXPECT_EQ(F(b, 0), 3.0f);
    EXPECT_EQ(F(b, 4), 4.0f);
    // 0.5 * 255 is 127.5, cut to 127 = 0x7F for the top byte. Red is the low byte of a game colour
    // and moves up to bits 16 to 23.
    EXPECT_EQ(U(b, 8), 0x7FFF0000u);
    EXPECT_EQ(F(b, 12), 0.5f);
    EXPECT_EQ(F(b, 16), 0.25f);
    // Vertex 1: float2 fills the position first, then the texcoord; argb is stored as given.
    EXPECT_EQ(F(b, 20), 1.0f);
    EXPECT_EQ(F(b, 24), 2.0f);
    EXPECT_EQ(U(b, 28), 0x11223344u);
    EXPECT_EQ(F(b, 32), 5.0f);
    EXPECT_EQ(F(b, 36), 6.0f);

    // Bytes keep their low eight bits; the alpha of a colour is held to 0..255.
    ASSERT_TRUE(h.Run("vertex_begin(0, 16777216); vertex_position(0, 0, 0); vertex_texcoord(0, 0, 0);"
                      "vertex_colour(0, 65280, 7); vertex_end(0);",
                      true))
        << h.error;
    // Beginning again rewinds the buffer, so this vertex overwrites the first at offset 0. Alpha 7
    // is held to 255, and green stays in the middle byte.
    EXPECT_EQ(U(b, 8), 0xFF00FF00u);
    ASSERT_TRUE(h.Run("vertex_begin(0, 16777217); vertex_float1(0, -2); vertex_ubyte4(0, 1, 258, -1, 3.9);"
                      "vertex_float4(0, 1, 2, 3, 4); vertex_end(0);",
                      true))
        << h.error;
    // 258 keeps 2, -1 becomes 0xFF and 3.9 is cut to 3. The first argument is the lowest byte in
    // memory, so it appears rightmost in the little-endian word.
    EXPECT_EQ(U(b, 0), 0x03FF0201u);
    EXPECT_EQ(F(b, 4), 1.0f);
    EXPECT_EQ(F(b, 16), 4.0f);
    // The float1 was written first but belongs to the third element, after 4 bytes of ubyte4 and
    // 16 of float4.
    EXPECT_EQ(F(b, 20), -2.0f);
}

TEST_F(VertexBuilderTest, CheckedRoutinesStopTheGameWithTheirMessage) {
    // Buffer 0 is begun in format 16777216 with its position written; buffer 1 is finished with one vertex.
    const std::string setup =
        "vertex_create_buffer(); vertex_create_buffer();"
        "vertex_begin(1, 16777216); vertex_position(1, 0, 0); vertex_colour(1, 0, 1); vertex_texcoord(1, 0, 0);"
        "vertex_end(1); vertex_begin(0, 16777216); vertex_position(0, 0, 0);";
    ASSERT_TRUE(h.Run(setup, true)) << h.error;
    // The cases run in sequence against the same two buffers, so each refusal must leave the state
    // the next one relies on. Buffer 7 does not exist, and vertex_create_buffer_ext reports under
    // the name of vertex_create_buffer.
    struct Case {
        const char* program;
        const char* message;
    } cases[] = {
        {"vertex_position(0, 1, 1)", "VERTEX BUILDER: element already written, must write the whole vertex first"},
        {"vertex_normal(0, 1, 1, 1)", "VERTEX BUILDER: Vertex format does not contain selected type."},
        {"vertex_float3(0, 1, 1, 1)", "VERTEX BUILDER: Vertex format does not contain selected type."},
        {"vertex_position(7, 1, 1)", "VERTEX BUILDER: Illegal vertex buffer specified."},
        {"vertex_position(1, 1, 1)", "VERTEX BUILDER: Must use vertex_begin() before writing to buffer"},
        {"vertex_position(0, \"1\", 1)", "VERTEX BUILDER: Illegal argument type"},
        {"vertex_end(0)", "vertex_end: Must finish writing vertex before end."},
        {"vertex_end(7)", "vertex_end: Illegal vertex buffer specified."},
        {"vertex_begin(7, 16777216)", "vertex_begin: Illegal vertex buffer specified."},
        {"vertex_begin(0, 5)", "vertex_begin: Illegal vertex format specified."},
        {"vertex_begin(0, \"a\")", "vertex_begin: Illegal argument type"},
        {"vertex_submit(0, 4, -1)", "vertex_submit: Must finish with vertex_end() before submitting."},
        {"vertex_submit(1, 6, -1)", "vertex_submit: Primitive type error."},
        {"vertex_submit(1, 0, -1)", "vertex_submit: Primitive type error."},
        {"vertex_submit(7, 4, -1)", "vertex_submit: Illegal vertex buffer specified."},
        {"vertex_submit(1, 4, \"t\")", "vertex_submit: Illegal argument type"},
        {"vertex_freeze(0)", "vertex_freeze: must end the vertex builder first"},
        {"vertex_freeze(7)", "vertex_freeze: Illegal vertex buffer specified."},
        {"vertex_delete_buffer(7)", "vertex_delete_buffer: Invalid vertex buffer specified"},
        {"vertex_delete_buffer(\"0\")", "vertex_delete_buffer: Illegal argument type"},
        {"vertex_create_buffer_ext(\"9\")", "vertex_create_buffer: Illegal argument type"},
    };
    const VertexBuilder* b = Vertex_GetBuffer(0);
    ASSERT_NE(b, nullptr);
    for (const Case& c : cases) {
        h.Run(c.program, true);
        // Only the start of the error is compared, so text after the message does not matter.
        EXPECT_EQ(h.error.substr(0, std::strlen(c.message)), c.message) << c.program;
        EXPECT_TRUE(h.fatal) << c.program;
        // Nothing was written or moved by the refused call.
        EXPECT_EQ(b->writtenMask, 1u) << c.program;
        // The position moves on only when a vertex is complete, so with one element of three
        // written it is still 0. An accepted second vertex_position(0, 1, 1) would have left 1.0
        // at offset 0.
        EXPECT_EQ(b->writePosition, 0u) << c.program;
        EXPECT_EQ(F(b, 0), 0.0f) << c.program;
    }
    // A submit of a finished buffer with no device draws nothing and is no error.
    EXPECT_TRUE(h.Run("vertex_submit(1, 4, -1)", true)) << h.error;
}

TEST_F(VertexBuilderTest, DataGrowsByHalfPlusOneVertex) {
    ASSERT_EQ(Eval("vertex_create_buffer_ext(10)"), 0.0);
    // Small and negative sizes are both raised to 256 bytes.
    ASSERT_EQ(Eval("vertex_create_buffer_ext(-5)"), 1.0);
    ASSERT_EQ(Eval("vertex_create_buffer()"), 2.0);
    EXPECT_EQ(Vertex_GetBuffer(0)->capacity, 256u);
    EXPECT_EQ(Vertex_GetBuffer(1)->capacity, 256u);
    EXPECT_EQ(Vertex_GetBuffer(2)->capacity, 32768u);
    ASSERT_TRUE(h.Run("vertex_begin(0, 16777216)", true));
    // Compiled once and executed a hundred times, one whole vertex of 20 bytes per run.
    CCode* vertex = h.Compile("vertex_position(0, 1, 2); vertex_colour(0, 255, 1); vertex_texcoord(0, 3, 4);");
    ASSERT_NE(vertex, nullptr);
    std::vector<uint32_t> capacities = {256};
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(h.Execute(vertex, true)) << h.error;
        if (Vertex_GetBuffer(0)->capacity != capacities.back()) capacities.push_back(Vertex_GetBuffer(0)->capacity);
    }
    // Each step is the old size plus half of it, rounded down, plus the stride: 256 + 128 + 20 =
    // 404, then 404 + 202 + 20 = 626. The 2000 bytes of 100 vertices no longer fit in 1458, so
    // growth stops at 2207.
    EXPECT_EQ(capacities, (std::vector<uint32_t>{256, 404, 626, 959, 1458, 2207}));
    const VertexBuilder* b = Vertex_GetBuffer(0);
    EXPECT_EQ(b->vertexCount, 100);
    EXPECT_EQ(F(b, 99 * 20 + 16), 4.0f);
}

TEST_F(VertexBuilderTest, IdsAreReusedAndTheTableGrows) {
    ASSERT_TRUE(h.Run("a = vertex_create_buffer(); b = vertex_create_buffer(); d = vertex_delete_buffer(a)", true));
    // A successful delete returns -1, so the value is no sign of failure.
    EXPECT_EQ(h.Var("d").real(), -1.0);
    EXPECT_EQ(Eval("vertex_create_buffer()"), 0.0);
    h.Run("vertex_delete_buffer(1); vertex_delete_buffer(1)", true);
    EXPECT_EQ(h.error, "vertex_delete_buffer: Invalid vertex buffer specified");
    EXPECT_TRUE(h.fatal);
    ASSERT_TRUE(h.Run("repeat (40) last = vertex_create_buffer();", true));
    // Id 0 is in use again and id 1 was just freed, so the forty new buffers take 1 to 40.
    EXPECT_EQ(h.Var("last").real(), 40.0);
    EXPECT_EQ(Vertex_GetBuffer(1)->capacity, 32768u);
    EXPECT_EQ(Vertex_GetBuffer(41), nullptr);
    EXPECT_EQ(Vertex_GetBuffer(-1), nullptr);
}

TEST_F(VertexBuilderTest, ReleaseModeWritesBlindlyInCallOrder) {
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("vertex_ubyte4", &id));
    // Remembered before the switch, because release mode works by replacing the routines in the
    // built-in table.
    const BuiltinRoutine checked = BuiltinFunctionTable[id].routine;
    Vertex_SetReleaseMode(true);
    EXPECT_NE(BuiltinFunctionTable[id].routine, checked);
    ASSERT_TRUE(h.Run("b = vertex_create_buffer_ext(256); vertex_begin(b, 16777217);"
                      "vertex_ubyte4(b, 1, 2, 3, 4); vertex_ubyte4(b, 5, 6, 7, 8); vertex_float1(b, 9);",
                      true))
        << h.error;
    const VertexBuilder* b = Vertex_GetBuffer(0);
    // The writers ignore the layout: 4 + 4 + 4 = 12 bytes, although the format's stride is 24. A
    // vertex is counted after as many writes as the format has elements, here three, whatever
    // their types.
    EXPECT_EQ(b->writePosition, 12u);
    EXPECT_EQ(b->vertexCount, 1);
    EXPECT_EQ(b->elementCounter, 0);
    EXPECT_EQ(U(b, 0), 0x04030201u);
    EXPECT_EQ(U(b, 4), 0x08070605u);
    EXPECT_EQ(F(b, 8), 9.0f);
    // Ids naming no buffer, or one not begun, are ignored; the end finds no half-written vertex.
    EXPECT_TRUE(h.Run("vertex_position(9, 1, 1); vertex_float4(-3, 1, 2, 3, 4); vertex_create_buffer();"
                      "vertex_argb(1, 5); vertex_submit(9, 4, -1); vertex_submit(0, 77, -1); vertex_freeze(9);"
                      "vertex_float1(0, 10); vertex_end(0);",
                      true))
        << h.error;
    EXPECT_EQ(b->writePosition, 16u);
    // One write of the next three has been made, and vertex_end still finishes the buffer; the
    // checked routine would stop the game here.
    EXPECT_EQ(b->elementCounter, 1);
    EXPECT_EQ(b->finished, VertexFormat_Get(16777217));
    // Release writes grow the block element by element.
    ASSERT_TRUE(h.Run("vertex_begin(0, 16777216); repeat (30) { vertex_position(0, 1, 2); vertex_argb(0, 3);"
                      "vertex_texcoord(0, 4, 5); }",
                      true))
        << h.error;
    // Ninety writes at three elements a vertex. The count starts over at vertex_begin, and 30 * 20
    // = 600 bytes is the least the block can hold.
    EXPECT_EQ(b->vertexCount, 30);
    EXPECT_GE(b->capacity, 600u);
    EXPECT_EQ(F(b, 29 * 20 + 16), 5.0f);
    Vertex_SetReleaseMode(false);
    EXPECT_EQ(BuiltinFunctionTable[id].routine, checked);
}

// Each package registers the built-ins afresh with the checked writers; the
// release switch then reaches the new table, whatever the last game chose.
TEST_F(VertexBuilderTest, ReleaseModeReachesTheWritersOfEachNewRegistration) {
    Vertex_SetReleaseMode(true);
    // The table is emptied and filled again while release mode is still on.
    Code_Function_Free();
    InitVertexFormatFunctions();
    InitVertexFunctions();
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("vertex_position", &id));
    // Looked up anew after the registration, which installs the checked writer even though the
    // mode was left on.
    const BuiltinRoutine checked = BuiltinFunctionTable[id].routine;
    // The mode is already true, yet the call must still replace the routines. Returning early on
    // an unchanged flag would leave the new table with the checked writers.
    Vertex_SetReleaseMode(true);
    EXPECT_NE(BuiltinFunctionTable[id].routine, checked);
    Vertex_SetReleaseMode(false);
    EXPECT_EQ(BuiltinFunctionTable[id].routine, checked);
}

}  // namespace
