// 3D models: the table, the command array, the text model file and its
// reader, and drawing through per-texture recordings on the recording device.
#include <string>
#include <vector>

#include "../Graphics_API/Win32/RecordingFixture.h"
#include "Files/Graphics/Graphics_3D_Model.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/GraphicsRecorder.h"
#include "support/TestSupport.h"

namespace {

// Drives 3D models by id through their whole life: calls append commands to a model's array, the
// array is written to a text file and read back, and drawing turns it into a recording kept per
// texture. The tests look at the stored commands, the saved text or the recordings, and count
// vertex buffer creations to tell a reused recording from a rebuilt one. Tests that draw call
// Start() first. Models live in a table shared by all tests, so it is emptied after each one.
class ModelTest : public RecordingTest {
protected:
    // Models go before the base fixture is torn down. A model left in the table would also break
    // the test that expects the first Create to return id 0.
    void TearDown() override {
        GR_3D_Model_Free_All();
        GR_Primitives_Reset();
        RecordingTest::TearDown();
    }
    bool Load(int id, const std::string& text) {
        return GR_3D_Model_Load_Bytes(id, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    // Each call writes the same path, so a second save replaces the first. The check is an EXPECT
    // because gtest's ASSERT macros need a function returning void.
    std::string Saved(int id) {
        const std::string path = m_dir.file("model.d3d");
        EXPECT_TRUE(GR_3D_Model_Save(id, path.c_str()));
        return testsupport::ReadFile(path);
    }
    testsupport::TempDir m_dir;
};

// One command line of the file: the kind and ten " %10.4f" fields.
std::string Line(const std::string& kind, std::vector<std::string> fields) {
    std::string s = kind;
    fields.resize(10, "0.0000");
    // A field is padded to ten characters after its separating space: "2.0000" gets four more
    // spaces. Fields must not be longer than ten, or the unsigned subtraction wraps to a huge
    // length.
    for (const std::string& f : fields) s += " " + std::string(10 - f.size(), ' ') + f;
    return s + "\r\n";
}

}  // namespace

TEST_F(ModelTest, ABlockSavesAsThreeLines) {
    const int m = GR_3D_Model_Create();
    GR_3D_Model_Block(m, 0, -1.5f, 2, 10, 20, 30, 2, 3);
    // Kind 10 fills eight slots; the last two are written as zeros, since every line carries ten
    // numbers.
    EXPECT_EQ(Saved(m), "100\r\n1\r\n" +
                            Line("10", {"0.0000", "-1.5000", "2.0000", "10.0000", "20.0000", "30.0000", "2.0000",
                                        "3.0000"}));
}

TEST_F(ModelTest, IntegerSlotsSaveAsNumbersAndLoadAsIntegers) {
    const int m = GR_3D_Model_Create();
    GR_3D_Model_Vertex_Colour(m, 1, 2, 3, 255, 0.5f);
    GR_3D_Model_Cylinder(m, 0, 0, 0, 1, 1, 1, 1, 1, true, 24);
    GR_3D_Model_Vertex_Normal_Texture_Colour(m, 0, 0, 0, 0, 0, 1, 0.25f, 0.75f, 16777215, 1);
    const std::string text = Saved(m);
    EXPECT_NE(text.find(Line("3", {"1.0000", "2.0000", "3.0000", "255.0000", "0.5000"})), std::string::npos);
    // At 13 characters this number overflows the ten-wide field, so it is searched for bare
    // instead of through Line.
    EXPECT_NE(text.find("16777215.0000"), std::string::npos);

    const int n = GR_3D_Model_Create();
    ASSERT_TRUE(Load(n, text));
    ASSERT_EQ(GR_3D_Model_Command_Count(n), 3);
    // A load sizes the array to the file's count, 3 here, where appending would have started at
    // 32.
    EXPECT_EQ(GR_3D_Model_Command_Capacity(n), 3);
    const ModelCommand* c = GR_3D_Model_Commands(n);
    EXPECT_EQ(c[0].slot[3].i, 255);
    EXPECT_EQ(c[0].slot[4].f, 0.5f);
    EXPECT_EQ(c[1].kind, 11);
    // The cylinder's bool and step count take the last two slots as integers, so true comes back
    // as 1.
    EXPECT_EQ(c[1].slot[8].i, 1);
    EXPECT_EQ(c[1].slot[9].i, 24);
    EXPECT_EQ(c[2].slot[8].i, 16777215);
    EXPECT_EQ(Saved(n), text);
}

TEST_F(ModelTest, TheReaderTakesAnyLineEndAndRefusesDamageWhole) {
    const std::string block = "10 0 0 0 1 1 1 1 1 0 0";
    // A good line holds eleven numbers, the kind and ten slots. 4294967312 is 2^32 + 16: cut to 32
    // bits it would pass as kind 16, which the rows above it accept.
    struct Case {
        std::string text;
        bool ok;
        int commands;
    } cases[] = {
        {"100\n2\n" + block + "\n" + block + "\n", true, 2},
        {"100\r\r\n\n2\r" + block + std::string(1, '\0') + block, true, 2},  // NULs end lines too
        {"100\n0\n", true, 0},
        {"100", true, 0},  // a missing count reads as none
        {"101\n1\n" + block + "\n", false, 0},
        {"1000\n0\n", false, 0},
        {"", false, 0},
        {"100\n2\n" + block + "\n", false, 0},                   // a line missing
        {"100\n1\n10 0 0 0 1 1 1 1 1 0\n", false, 0},           // ten numbers
        {"100\n1\n16 0 0 0 0 0 0 0 0 0 0\n", true, 1},          // no such kind: kept, draws nothing
        {"100\n1\n-1 0 0 0 0 0 0 0 0 0 0\n", true, 1},
        {"100\n1\n4294967312 0 0 0 0 0 0 0 0 0 0\n", false, 0},  // no 32-bit kind at all
        {"100\n1\nx 0 0 0 0 0 0 0 0 0 0\n", false, 0},
        {"100\n99999999999\n" + block + "\n", false, 0},        // more than the data can hold
        {"100\n-5\n", true, 0},
        {"100\n1\n3 0 0 0 1e30 1 0 0 0 0 0\n", true, 1},        // a colour out of range still loads
    };
    for (const Case& c : cases) {
        const int m = GR_3D_Model_Create();
        // Without this vertex a count of 0 after a refused load would not show that the old
        // commands were dropped.
        GR_3D_Model_Vertex(m, 1, 2, 3);  // cleared by every load
        EXPECT_EQ(Load(m, c.text), c.ok) << c.text;
        EXPECT_EQ(GR_3D_Model_Command_Count(m), c.commands) << c.text;
        GR_3D_Model_Destroy(m);
    }
}

// A line of a kind this reader does not know is kept in its place with its
// numbers: it draws nothing, takes no draw colour, and saves back as it was.
TEST_F(ModelTest, ALineOfAnUnknownKindIsKeptAndDrawsNothing) {
    RecordingDevice* dev = Start();
    // Kind 0 opens a triangle list (4), the three kind 2 lines are its vertices and kind 1 closes
    // it. The unknown 99 and -7 sit inside the open primitive, so they must not disturb the
    // vertices around them.
    const std::string text = "100\r\n7\r\n" + Line("0", {"4.0000"}) +
                             Line("99", {"1.0000", "2.5000", "3.0000", "4.0000", "5.0000", "6.0000", "7.0000",
                                         "8.0000", "9.0000", "10.0000"}) +
                             Line("2", {"0.0000", "0.0000", "0.0000"}) + Line("-7", {"255.0000"}) +
                             Line("2", {"1.0000", "0.0000", "0.0000"}) + Line("2", {"0.0000", "1.0000", "0.0000"}) +
                             Line("1", {});
    const int m = GR_3D_Model_Create();
    ASSERT_TRUE(Load(m, text));
    ASSERT_EQ(GR_3D_Model_Command_Count(m), 7);
    const ModelCommand* c = GR_3D_Model_Commands(m);
    EXPECT_EQ(c[1].kind, 99);
    EXPECT_EQ(c[1].slot[1].f, 2.5f);
    EXPECT_EQ(c[1].slot[9].f, 10.0f);
    EXPECT_EQ(c[3].kind, -7);
    // Slots of an unknown kind are kept as floats, so 255 is read through f here.
    EXPECT_EQ(c[3].slot[0].f, 255.0f);
    EXPECT_EQ(Saved(m), text);

    // One triangle, in the draw colour its plain vertices took.
    GR_Set_Colour(0x0000FF);
    GR_3D_Model_Draw(m, 0, 0, 0, -1);
    ASSERT_EQ(GR_3D_Model_Recording_Count(m), 1);
    const GraphicsRecorder* r = GR_3D_Model_Recording(m, 0);
    EXPECT_EQ(r->triangles.count, 3);
    EXPECT_EQ(r->colour, 0xFFFF0000u & ~RECORDER_COLOUR_FREE);

    // A model of unknown kinds alone draws nothing and takes no colour.
    const int n = GR_3D_Model_Create();
    ASSERT_TRUE(Load(n, "100\n2\n" + Line("16", {}) + Line("1000", {"3.0000"})));
    GR_3D_Model_Draw(n, 0, 0, 0, -1);
    ASSERT_EQ(GR_3D_Model_Recording_Count(n), 1);
    EXPECT_EQ(GR_3D_Model_Recording(n, 0)->triangles.count, 0);
    // The colour keeps its marker value when no vertex took the draw colour.
    EXPECT_EQ(GR_3D_Model_Recording(n, 0)->colour, RECORDER_COLOUR_FREE);
    // Still the one buffer of the first model: an empty recording creates none.
    EXPECT_EQ(dev->Count("CreateVertexBuffer"), 1u);
}

TEST_F(ModelTest, CommandArrayDoublesFrom32) {
    const int m = GR_3D_Model_Create();
    EXPECT_EQ(GR_3D_Model_Command_Capacity(m), 0);
    GR_3D_Model_Primitive_End(m);
    EXPECT_EQ(GR_3D_Model_Command_Capacity(m), 32);
    // Starts at 1 because one command is already in: this fills the array to exactly 32, and the
    // next append doubles it.
    for (int i = 1; i < 32; ++i) GR_3D_Model_Primitive_End(m);
    EXPECT_EQ(GR_3D_Model_Command_Capacity(m), 32);
    GR_3D_Model_Primitive_End(m);
    EXPECT_EQ(GR_3D_Model_Command_Capacity(m), 64);
    GR_3D_Model_Clear(m);
    EXPECT_EQ(GR_3D_Model_Command_Count(m), 0);
    EXPECT_EQ(GR_3D_Model_Command_Capacity(m), 0);
}

TEST_F(ModelTest, IdsAreReusedLowestFirstAndBadIdsDoNothing) {
    EXPECT_EQ(GR_3D_Model_Create(), 0);
    EXPECT_EQ(GR_3D_Model_Create(), 1);
    GR_3D_Model_Destroy(0);
    EXPECT_FALSE(GR_3D_Model_Exists(0));
    EXPECT_EQ(GR_3D_Model_Create(), 0);
    // Ids 0 and 1 are in use, so these lie below the table, just past the used ids and far beyond
    // them.
    for (int bad : {-1, 2, 1000}) {
        GR_3D_Model_Block(bad, 0, 0, 0, 1, 1, 1, 1, 1);
        GR_3D_Model_Draw(bad, 0, 0, 0, -1);
        GR_3D_Model_Clear(bad);
        GR_3D_Model_Destroy(bad);
        EXPECT_FALSE(GR_3D_Model_Save(bad, m_dir.file("x").c_str()));
        EXPECT_FALSE(GR_3D_Model_Load(bad, m_dir.file("x").c_str()));
        // -1 marks a missing model, as distinct from 0 for an empty one.
        EXPECT_EQ(GR_3D_Model_Command_Count(bad), -1);
    }
    EXPECT_EQ(GR_3D_Model_Command_Count(0), 0);
}

TEST_F(ModelTest, ARecordingIsMadeOncePerTextureAndRecolouredNotReplayed) {
    RecordingDevice* dev = Start();
    const int texture = GR_Texture_Create(8, 8, false);
    const int m = GR_3D_Model_Create();
    GR_3D_Model_Primitive_Begin(m, D3DPT_TRIANGLESTRIP);
    for (int i = 0; i < 4; ++i) GR_3D_Model_Vertex(m, float(i), 0, 0);
    GR_3D_Model_Primitive_End(m);

    GR_Set_Colour(0x0000FF);
    GR_3D_Model_Draw(m, 0, 0, 0, -1);
    // Moving the model reuses the recording, so the position is not part of it.
    GR_3D_Model_Draw(m, 5, 0, 0, -1);
    EXPECT_EQ(dev->Count("CreateVertexBuffer"), 1u);
    ASSERT_EQ(GR_3D_Model_Recording_Count(m), 1);
    const GraphicsRecorder* r = GR_3D_Model_Recording(m, 0);
    // A strip of four vertices is two triangles, stored as a list of six vertices.
    ASSERT_EQ(r->triangles.count, 6);
    EXPECT_EQ(r->triangles.vertices[0].colour, 0xFFFF0000u);

    // Later commands do not change a recording already made.
    GR_3D_Model_Block(m, 0, 0, 0, 1, 1, 1, 1, 1);
    GR_Set_Colour(0xFF0000);
    GR_3D_Model_Draw(m, 0, 0, 0, -1);
    EXPECT_EQ(r->triangles.count, 6);
    // 0xFF0000 is blue in 0xBBGGRR order, 0xFF0000FF as ARGB; the draw colour is stored with its
    // lowest bit cleared, hence FE.
    EXPECT_EQ(r->triangles.vertices[0].colour, 0xFF0000FEu);
    EXPECT_EQ(dev->Count("CreateVertexBuffer"), 2u);

    GR_3D_Model_Draw(m, 0, 0, 0, texture);
    ASSERT_EQ(GR_3D_Model_Recording_Count(m), 2);
    // A new texture replays all commands, the late block included: 6 from the strip plus 6 faces
    // of 2 triangles, 36 vertices.
    EXPECT_EQ(GR_3D_Model_Recording(m, 1)->triangles.count, 6 + 36);
    GR_Texture_Free_All();
}

// A model drawn with a texture id past 65,536 binds that texture (the table
// hands such ids out), and one drawn with a page entry's handle binds its page.
TEST_F(ModelTest, IdsPastSixteenBitsAndEntryHandlesBindTheirOwnTextures) {
    Start();
    std::vector<int> empties;  // ids in use without device textures
    while (GR_Texture_Count() < 70000) empties.push_back(GR_Texture_Take_Empty());
    const int texture = GR_Texture_Create(8, 8, false), page = GR_Texture_Create(16, 16, false);
    ASSERT_GE(texture, 70000);
    TPageEntry entry{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, page};
    const int64_t handle = GR_TPage_Handle(&entry);
    const int m = GR_3D_Model_Create();
    GR_3D_Model_Block(m, 0, 0, 0, 1, 1, 1, 1, 1);
    GR_3D_Model_Draw(m, 0, 0, 0, texture);
    GR_3D_Model_Draw(m, 0, 0, 0, handle);
    ASSERT_EQ(GR_3D_Model_Recording_Count(m), 2);
    EXPECT_EQ(GR_3D_Model_Recording(m, 0)->texture, GR_Texture_Get_Record(texture));
    EXPECT_EQ(GR_3D_Model_Recording(m, 1)->texture, GR_Texture_Get_Record(page));
    // Rules out the comparison above passing because both sides are null.
    EXPECT_NE(GR_Texture_Get_Record(texture), nullptr);
    // The entry is a local, so its handle is given up before it goes out of scope.
    GR_TPage_Forget(&entry);
    GR_Texture_Free_All();
}

TEST_F(ModelTest, AModelOfOwnColoursIsNeverRecoloured) {
    RecordingDevice* dev = Start();
    const int m = GR_3D_Model_Create();
    GR_3D_Model_Primitive_Begin(m, D3DPT_TRIANGLELIST);
    for (int i = 0; i < 3; ++i) GR_3D_Model_Vertex_Normal_Colour(m, float(i), 0, 0, 0, 0, 1, 0x00FF00, 1);
    GR_3D_Model_Primitive_End(m);
    GR_Set_Colour(0xFFFFFF);
    GR_3D_Model_Draw(m, 0, 0, 0, -1);
    GR_Set_Colour(0x123456);
    GR_3D_Model_Draw(m, 0, 0, 0, -1);
    const GraphicsRecorder* r = GR_3D_Model_Recording(m, 0);
    EXPECT_EQ(r->colour, RECORDER_COLOUR_FREE);
    // The own green is stored with red raised from 0 to 1, not as plain 0xFF00FF00.
    EXPECT_EQ(r->triangles.vertices[2].colour, 0xFF01FF00u);
    // The second draw colour caused no new buffer, unlike a model whose vertices take the draw
    // colour.
    EXPECT_EQ(dev->Count("CreateVertexBuffer"), 1u);
}
