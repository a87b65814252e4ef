// Vertex formats as game code builds them: element offsets, bits and
// handles, the non-fatal errors of the format built-ins, and the device
// declaration a finished format gets.
#include <gtest/gtest.h>

#include <string>

#include "../Graphics_API/Win32/RecordingFixture.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Graphics/Graphics_VertexFormat.h"
#include "support/ScriptHarness.h"
#include "support/VMHarness.h"

namespace {

using testsupport::ScriptHarness;

// Builds vertex formats through the game's built-ins and checks the records they leave in the
// format table. A script begins one format, adds elements and ends it, which yields a handle; the
// tests look that handle up and compare offsets, bits, stride and mask. Only one format can be
// under construction at a time, and that state carries over from one script run to the next. A
// second fixture adds a recording device to see the Direct3D declaration made for a finished
// format.
class VertexFormatTest : public ::testing::Test {
protected:
    // Emptying the table makes the handles start at 16777216 again, which the tests expect as
    // literals.
    void TearDown() override { VertexFormat_FreeAll(); }
    // Runs the statements, then gives the value of the last call.
    double Eval(const std::string& statements) {
        // Splits at the last semicolon, so "a(); b()" becomes "a(); r = b()". The statements must
        // not end in a semicolon, or nothing would be left to assign to r.
        const size_t cut = statements.rfind(';', statements.size() - 1);
        const std::string program = cut == std::string::npos
                                        ? "r = " + statements
                                        : statements.substr(0, cut + 1) + " r = " + statements.substr(cut + 1);
        EXPECT_TRUE(h.Run(program, true)) << program << ": " << h.error << h.compileError;
        return h.Var("r").real();
    }
    ScriptHarness h{{InitVertexFormatFunctions}};
};

TEST_F(VertexFormatTest, ElementsTakeOffsetsBitsAndHandlesInOrder) {
    EXPECT_EQ(VertexFormat_Get(int32_t(VERTEX_FORMAT_HANDLE_BIT)), nullptr);  // none yet
    const char* program =
        "vertex_format_begin(); vertex_format_add_position(); vertex_format_add_colour();"
        "vertex_format_add_textcoord(); vertex_format_end()";
    EXPECT_EQ(Eval(program), 16777216.0);
    // The same layout built twice gets a second handle; equal formats are not merged.
    EXPECT_EQ(Eval(program), 16777217.0);
    const VertexFormat* f = VertexFormat_Get(16777216);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->handle, 16777216);
    ASSERT_EQ(f->elementCount, 3);
    // Two floats take 8 bytes and a colour 4, so the elements start at 0, 8 and 12 and the stride
    // is 20.
    const int offsets[] = {0, 8, 12}, types[] = {2, 5, 2}, usages[] = {1, 2, 4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f->elements[i].offset, offsets[i]) << i;
        EXPECT_EQ(f->elements[i].type, types[i]) << i;
        EXPECT_EQ(f->elements[i].usage, usages[i]) << i;
        EXPECT_EQ(f->elements[i].bit, 1u << i) << i;
    }
    EXPECT_EQ(f->stride, 20);
    // The mask joins the bits of the elements, 1 | 2 | 4 = 7. A writer can compare it with what
    // has been written to tell that a vertex is complete.
    EXPECT_EQ(f->mask, 7u);

    // Each type's size; an empty format is allowed.
    EXPECT_EQ(Eval("vertex_format_begin(); vertex_format_add_position_3d(); vertex_format_add_normal();"
                   "vertex_format_add_custom(1, 5); vertex_format_add_custom(4, 14); vertex_format_add_custom(6, 3);"
                   "vertex_format_end()"),
              16777218.0);
    // Two three-float elements, then float1, float4 and ubyte4: 48 bytes in all.
    EXPECT_EQ(VertexFormat_Get(16777218)->stride, 12 + 12 + 4 + 16 + 4);
    EXPECT_EQ(Eval("vertex_format_begin(); vertex_format_end()"), 16777219.0);
    EXPECT_EQ(VertexFormat_Get(16777219)->stride, 0);
    EXPECT_EQ(VertexFormat_Get(16777219)->mask, 0u);

    // Handles are tested, not trusted.
    const int32_t bad[] = {5, 0, -1, 16777216 + 4, int32_t(0x81000000u), 3 | (1 << 25)};
    // Four formats exist, so 16777216 + 4 is the first index past the end. The others lack the
    // handle bit or carry further high bits beside it, as 0x81000000 does with the sign bit.
    for (int32_t handle : bad) EXPECT_EQ(VertexFormat_Get(handle), nullptr) << handle;
    EXPECT_TRUE(VertexFormat_Exists(16777217));
    EXPECT_FALSE(VertexFormat_Exists(16777220));
}

TEST_F(VertexFormatTest, ErrorsAreReportedAndChangeNothing) {
    // The order matters. The first seven cases run with no format open; the eighth opens one, and
    // it stays open for the rest, which is why the last vertex_format_begin is refused. Types
    // outside 1 to 6 and usages outside 1 to 14 are turned away.
    struct Case {
        const char* program;
        const char* message;
    } cases[] = {
        {"vertex_format_add_position()", "vertex_format_add_position(): haven't started a new format."},
        {"vertex_format_add_position_3d()", "vertex_format_add_position_3d(): haven't started a new format."},
        {"vertex_format_add_normal()", "vertex_format_add_normal(): haven't started a new format."},
        {"vertex_format_add_colour()", "vertex_format_add_colour(): haven't started a new format."},
        {"vertex_format_add_textcoord()", "vertex_format_add_textcoord(): haven't started a new format."},
        {"vertex_format_add_custom(1, 1)", "vertex_format_add_custom(): haven't started a new format."},
        {"vertex_format_end()", "vertex_format_end(): Can't end format, you haven't started one yet."},
        {"vertex_format_begin(); vertex_format_add_custom(7, 1)", "vertex_format_add_custom(): illegal types"},
        {"vertex_format_add_custom(0, 1)", "vertex_format_add_custom(): illegal types"},
        {"vertex_format_add_custom(1, 0)", "vertex_format_add_custom(): illegal usage"},
        {"vertex_format_add_custom(1, 15)", "vertex_format_add_custom(): illegal usage"},
        {"vertex_format_add_custom(\"1\", 1)", "vertex_format_add_custom(): incorrect formats."},
        {"vertex_format_begin()", "vertex_format_begin(): Can't start a new format, still creating another one."},
    };
    for (const Case& c : cases) {
        h.Run(c.program, true);
        EXPECT_EQ(h.error, c.message) << c.program;
        // Unlike the checked vertex writers, these built-ins report an error that does not stop
        // the game.
        EXPECT_FALSE(h.fatal) << c.program;
    }
    // The first format stayed under construction, empty, through every refusal.
    EXPECT_EQ(Eval("vertex_format_end()"), 16777216.0);
    // The handle is the first one, so the refused calls used up none, and no refused element was
    // added.
    EXPECT_EQ(VertexFormat_Get(16777216)->elementCount, 0);
}

TEST_F(VertexFormatTest, TheThirtyThirdElementIsTooMany) {
    // Each element owns one bit of a 32-bit mask, so 32 is the most a format can hold.
    ASSERT_TRUE(h.Run("vertex_format_begin(); repeat (32) vertex_format_add_custom(1, 12);", true)) << h.error;
    h.Run("vertex_format_add_position()", true);
    EXPECT_EQ(h.error, "vertex_format_add_position(): Too many elements");
    h.Run("vertex_format_add_custom(1, 1)", true);
    EXPECT_EQ(h.error, "vertex_format_add_custom(): Too many elements");
    // Being full does not spoil the format: it can still be ended and used.
    const VertexFormat* f = VertexFormat_Get(int32_t(Eval("vertex_format_end()")));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->elementCount, 32);
    EXPECT_EQ(f->elements[31].bit, 0x80000000u);
    EXPECT_EQ(f->mask, 0xFFFFFFFFu);
    // 32 elements of one float each, 32 * 4 = 128 bytes.
    EXPECT_EQ(f->stride, 128);
}

TEST_F(VertexFormatTest, ArgumentCountsAreChecked) {
    // Game code cannot make these calls past the compiler; the routines still refuse them.
    struct Case {
        const char* name;
        int argc;
        const char* message;
    } cases[] = {
        {"vertex_format_begin", 1, "vertex_format_begin(): Illegal argument count"},
        {"vertex_format_end", 1, "vertex_format_end(): Illegal argument count"},
        {"vertex_format_add_textcoord", 2, "vertex_format_add_textcoord(): Illegal argument count"},
        {"vertex_format_add_custom", 1, "vertex_format_add_custom(): Illegal argument count"},
    };
    // No format is ever opened here, since the first call is refused. The later cases must
    // therefore check the argument count before they look for an open format, or another message
    // would appear.
    for (const Case& c : cases) {
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(c.name, &id)) << c.name;
        VMValue args[2] = {};
        VMValue result{};
        // The error flag is global, so it is cleared before each direct call.
        ErrorOccurred = 0;
        BuiltinFunctionTable[id].routine(&result, &h.self, &h.other, c.argc, args);
        EXPECT_EQ(result.real, -1.0) << c.name;
        // Searched for rather than compared, so any text around the message is allowed.
        EXPECT_NE(testsupport::LastErrorMessage().find(c.message), std::string::npos) << c.name;
    }
}

// Pairs the recording device with the format built-ins. Formats are freed before the base teardown
// because the declarations they hold were made on the fixture's device.
class VertexFormatDeclaration : public RecordingTest {
protected:
    void TearDown() override {
        VertexFormat_FreeAll();
        RecordingTest::TearDown();
    }
    ScriptHarness h{{InitVertexFormatFunctions}};
};

TEST_F(VertexFormatDeclaration, UsageIndicesCountEarlierElementsOfTheSameCode) {
    // The device must be running before the script ends its format, as that is when the
    // declaration is made.
    Start();
    ASSERT_TRUE(h.Run(
        "vertex_format_begin(); vertex_format_add_position(); vertex_format_add_textcoord();"
        "vertex_format_add_textcoord(); vertex_format_add_custom(1, 5); vertex_format_add_custom(2, 6);"
        "vertex_format_add_colour(); vertex_format_add_custom(6, 14); f = vertex_format_end();",
        true));
    const VertexFormat* f = VertexFormat_Get(int32_t(h.Var("f").real()));
    ASSERT_NE(f, nullptr);
    // The format keeps its declaration under a general type; the cast reaches the recording object
    // and its list of elements.
    auto* decl = static_cast<ShimVertexDeclaration*>(f->declaration);
    ASSERT_NE(decl, nullptr);
    // The index counts earlier elements with the same game usage code, not the same Direct3D
    // usage. The two texcoords get 0 and 1, while codes 5 and 6 both map to BLENDWEIGHT and each
    // start at 0.
    struct Want {
        uint16_t offset;
        uint8_t type, usage, index;
    } want[] = {
        {0, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_POSITION, 0},    {8, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
        {16, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1},   {24, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_BLENDWEIGHT, 0},
        {28, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_BLENDWEIGHT, 0}, {36, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0},
        {40, D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_SAMPLE, 0},
    };
    // The recorded list holds just the seven real elements, without the end marker that Direct3D
    // declarations close with.
    ASSERT_EQ(decl->elements.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        const D3DVERTEXELEMENT9& e = decl->elements[i];
        EXPECT_EQ(e.Stream, 0) << i;
        EXPECT_EQ(e.Offset, want[i].offset) << i;
        EXPECT_EQ(e.Type, want[i].type) << i;
        EXPECT_EQ(e.Usage, want[i].usage) << i;
        EXPECT_EQ(e.UsageIndex, want[i].index) << i;
    }
    // The batcher sizes the format's vertices through the table.
    EXPECT_EQ(FVF_GetStride(uint32_t(f->handle)), 44);
    // A handle with the right bit but no format behind it gives a stride of 0. For the real one,
    // the last element starts at 40 and takes 4 bytes, hence 44.
    EXPECT_EQ(FVF_GetStride(VERTEX_FORMAT_HANDLE_BIT + 9), 0);
}

}  // namespace
