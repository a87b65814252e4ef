// Textured quads as the batcher receives them: corner places, vertex order,
// texture coordinates, colours and corner ids of every drawing variant, and
// the texture table with its page-entry handles.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "../Graphics_API/Win32/RecordingFixture.h"
#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Texture.h"

namespace {

class TextureQuadTest : public RecordingTest {
protected:
    void SetUp() override {
        RecordingTest::SetUp();
        dev = Start();
        GR_Primitives_Reset();
        GR_Set_Corner_Ids(false);
        // A 64 x 64 page; the entry is a 10 x 12 image trimmed out of a 16 x 20 frame.
        std::vector<uint32_t> pixels(64 * 64, 0xFF00FF00u);
        page = GR_Texture_Create_From_Pixels(64, 64, pixels.data(), pixels.size() * 4);
        ASSERT_GE(page, 0);
        entry = TPageEntry{8, 16, 10, 12, 2, 3, 10, 12, 16, 20, int16_t(page)};
    }
    void TearDown() override {
        GR_Set_Corner_Ids(false);
        GR_Primitives_Reset();
        GR_Texture_Free_All();
        RecordingTest::TearDown();
    }

    struct V {
        float x, y;
        uint32_t colour;
        float u, v;
    };

    // The vertices of the last draw call, after flushing the batch; quads
    // come back as the triangle list they draw.
    std::vector<V> Flushed(uint32_t* primitive = nullptr) {
        dev->ClearCalls();
        Batch_Flush();
        RecordedCall draw;
        for (const RecordedCall& c : dev->calls)
            if (c.name == "DrawQuads" || c.name == "DrawPrimitive") draw = c;
        if (draw.name.empty() || !dev->stream) return {};
        std::vector<uint32_t> order;
        if (draw.name == "DrawQuads") {
            if (primitive) *primitive = D3DPT_TRIANGLELIST;
            for (uint32_t q = draw.args[0]; q < draw.args[0] + draw.args[1]; ++q)
                for (uint32_t corner : {0u, 1u, 2u, 2u, 3u, 0u}) order.push_back(q * 4 + corner);
        } else if (draw.name == "DrawPrimitive") {
            const auto& a = draw.args;
            if (primitive) *primitive = a[0];
            const uint32_t n = a[0] == D3DPT_TRIANGLELIST ? a[2] * 3 : a[0] == D3DPT_TRIANGLEFAN ? a[2] + 2 : a[2];
            for (uint32_t i = 0; i < n; ++i) order.push_back(a[1] + i);
        }
        std::vector<V> out;
        for (uint32_t i : order) {
            VertexXYZCUV v;
            std::memcpy(&v, dev->stream->data.data() + dev->streamOffset + size_t(i) * 24, 24);
            out.push_back({v.x, v.y, v.colour, v.u, v.v});
        }
        return out;
    }

    static void ExpectAt(const V& v, float x, float y, const char* what) {
        EXPECT_NEAR(v.x, x, 1e-3) << what;
        EXPECT_NEAR(v.y, y, 1e-3) << what;
    }

    RecordingDevice* dev = nullptr;
    int page = -1;
    TPageEntry entry{};
};

constexpr float P = 1.0f / 64;  // one page pixel in texture coordinates

TEST_F(TextureQuadTest, WholeTextureAndWholeEntryDrawInWhiteWithTheDrawAlpha) {
    std::vector<uint32_t> pixels(20 * 10, 0xFFFFFFFFu);
    int id = GR_Texture_Create_From_Pixels(20, 10, pixels.data(), pixels.size() * 4);
    GR_Set_Alpha(0.5);
    ASSERT_TRUE(GR_Texture_Draw(id, 5, 7));
    uint32_t prim = 0;
    auto v = Flushed(&prim);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(prim, D3DPT_TRIANGLELIST);
    // TL TR BR / BR BL TL; the image fills 20/32 by 10/16 of its power-of-two texture.
    ExpectAt(v[0], 5, 7, "TL");
    ExpectAt(v[1], 25, 7, "TR");
    ExpectAt(v[2], 25, 17, "BR");
    ExpectAt(v[4], 5, 17, "BL");
    ExpectAt(v[5], 5, 7, "TL again");
    EXPECT_FLOAT_EQ(v[2].u, 20.0f / 32);
    EXPECT_FLOAT_EQ(v[2].v, 10.0f / 16);
    for (const V& x : v) EXPECT_EQ(x.colour, 0x7FFFFFFFu);

    ASSERT_TRUE(GR_TPage_Draw(&entry, 100, 50));
    v = Flushed();
    ASSERT_EQ(v.size(), 6u);
    ExpectAt(v[0], 102, 53, "entry TL");
    ExpectAt(v[2], 112, 65, "entry BR");
    EXPECT_FLOAT_EQ(v[0].u, 8 * P);
    EXPECT_FLOAT_EQ(v[0].v, 16 * P);
    EXPECT_FLOAT_EQ(v[2].u, 18 * P);
    EXPECT_FLOAT_EQ(v[2].v, 28 * P);

    // Invalid ids and entries queue nothing.
    EXPECT_FALSE(GR_Texture_Draw(999, 0, 0));
    EXPECT_FALSE(GR_TPage_Draw(nullptr, 0, 0));
    TPageEntry stray = entry;
    stray.texture = 77;
    EXPECT_FALSE(GR_TPage_Draw(&stray, 0, 0));
}

TEST_F(TextureQuadTest, ZeroTargetSizeIsStoredAsOne) {
    entry.targetWidth = 0;
    ASSERT_TRUE(GR_TPage_Draw(&entry, 0, 0));
    EXPECT_EQ(entry.targetWidth, 1);
    auto v = Flushed();
    EXPECT_NEAR(v[1].x - v[0].x, 1.0f, 1e-6);
    entry.targetHeight = 0;
    ASSERT_TRUE(GR_TPage_Draw_Ext(&entry, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(entry.targetHeight, 1);
}

TEST_F(TextureQuadTest, ExtScalesAboutTheOriginAndTurnsCounterClockwise) {
    ASSERT_TRUE(GR_TPage_Draw_Ext(&entry, 2, 3, 100, 100, 2, 2, 0, 0x0000FF, 1.0));
    auto v = Flushed();
    ASSERT_EQ(v.size(), 6u);
    ExpectAt(v[0], 100, 100, "TL");
    ExpectAt(v[2], 120, 124, "BR");
    EXPECT_EQ(v[0].colour, 0xFFFF0000u);

    // A quarter turn: the top-right corner (20, 0) goes above the anchor.
    ASSERT_TRUE(GR_TPage_Draw_Ext(&entry, 2, 3, 100, 100, 2, 2, float(M_PI / 2), 0xFFFFFF, 1.0));
    v = Flushed();
    ExpectAt(v[1], 100, 80, "TR turned");
    ExpectAt(v[2], 124, 80, "BR turned");
    // Below the threshold the corners are placed without turning.
    ASSERT_TRUE(GR_TPage_Draw_Ext(&entry, 2, 3, 100, 100, 2, 2, 0.0009f, 0xFFFFFF, 1.0));
    v = Flushed();
    ExpectAt(v[1], 120, 100, "TR unturned");

    // A texture entry without size is drawn as 8 x 8 and keeps that size.
    std::vector<uint32_t> px(4, 0xFFFFFFFFu);
    int id = GR_Texture_Create_From_Pixels(2, 2, px.data(), 16);
    GR_Texture_Get_Entry(id)->width = 0;
    ASSERT_TRUE(GR_Texture_Draw_Ext(id, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 0.5));
    v = Flushed();
    ExpectAt(v[2], 18, 18, "8 x 8");
    EXPECT_EQ(GR_Texture_Get_Entry(id)->width, 8);
    EXPECT_FLOAT_EQ(GR_Texture_Get_Entry(id)->texelWidth, 0.125f);
    EXPECT_EQ(v[0].colour, 0x7FFFFFFFu);
}

TEST_F(TextureQuadTest, PartStartsAtTheTrimmedBorderAndStaysInsideTheImage) {
    struct Case {
        const char* what;
        float left, top, width, height, angle;
        float x, y;                     // where the first corner lands
        float w, h;                     // size of the quad
        float u1, v1, u2, v2;           // in page pixels
    };
    const Case cases[] = {
        // The border of 2 and 3 is skipped; the anchor moves by the same amount.
        {"inside the border", 0, 0, 6, 6, 0, 52, 53, 4, 3, 8, 16, 12, 19},
        {"inside the image", 4, 5, 4, 4, 0, 50, 50, 4, 4, 10, 18, 14, 22},
        // Never wider than what is left of the stored image.
        {"past the image's end", 4, 5, 20, 20, 0, 50, 50, 8, 10, 10, 18, 18, 28},
        // Turned: the shifts follow the turn and are cut toward zero
        // (x: +trunc(1.65) + trunc(-1.69), y: -trunc(-1.13) + trunc(2.48)).
        {"turned", 0, 0, 6, 6, -0.6f, 50, 53, 4, 3, 8, 16, 12, 19},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(GR_TPage_Draw_Part(&entry, c.left, c.top, c.width, c.height, 50, 50, 1, 1, c.angle, 0xFFFFFF, 1))
            << c.what;
        auto v = Flushed();
        ASSERT_EQ(v.size(), 6u) << c.what;
        // TL TR BL / TR BR BL
        ExpectAt(v[0], c.x, c.y, c.what);
        EXPECT_NEAR(v[0].u, c.u1 * P, 1e-6) << c.what;
        EXPECT_NEAR(v[0].v, c.v1 * P, 1e-6) << c.what;
        EXPECT_NEAR(v[4].u, c.u2 * P, 1e-6) << c.what;
        EXPECT_NEAR(v[4].v, c.v2 * P, 1e-6) << c.what;
        if (c.angle == 0) {
            ExpectAt(v[1], c.x + c.w, c.y, c.what);
            ExpectAt(v[2], c.x, c.y + c.h, c.what);
            ExpectAt(v[4], c.x + c.w, c.y + c.h, c.what);
        }
    }
    // Wholly in the border or beyond the image: nothing.
    EXPECT_FALSE(GR_TPage_Draw_Part(&entry, 0, 0, 2, 20, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_TPage_Draw_Part(&entry, 13, 0, 3, 20, 0, 0, 1, 1, 0, 0xFFFFFF, 1));

    // A page image stored at twice its frame size maps frame pixels by the ratio.
    TPageEntry big{0, 0, 20, 24, 0, 0, 10, 12, 10, 12, int16_t(page)};
    ASSERT_TRUE(GR_TPage_Draw_Part(&big, 2, 3, 4, 4, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    auto v = Flushed();
    EXPECT_NEAR(v[0].u, 4 * P, 1e-6);
    EXPECT_NEAR(v[0].v, 6 * P, 1e-6);
    EXPECT_NEAR(v[4].u, 12 * P, 1e-6);
}

TEST_F(TextureQuadTest, GeneralGivesEachCornerItsColourWithTheAlphaRounded) {
    ASSERT_TRUE(GR_TPage_Draw_General(&entry, 2, 3, 4, 4, 0, 0, 1, 1, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 0.5));
    auto v = Flushed();
    ASSERT_EQ(v.size(), 6u);
    // TL TR BR / BR BL TL, no frame-to-page ratio.
    EXPECT_EQ(v[0].colour, 0x80FF0000u);
    EXPECT_EQ(v[1].colour, 0x8000FF00u);
    EXPECT_EQ(v[2].colour, 0x800000FFu);
    EXPECT_EQ(v[4].colour, 0x80FFFFFFu);
    EXPECT_NEAR(v[2].u, 12 * P, 1e-6);

    ASSERT_TRUE(GR_Texture_Draw_General(page, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 0.5));
    uint32_t prim = 0;
    v = Flushed(&prim);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(prim, D3DPT_TRIANGLEFAN);
    // The texture form truncates.
    EXPECT_EQ(v[0].colour, 0x7FFF0000u);
    EXPECT_EQ(v[2].colour, 0x7F0000FFu);
}

TEST_F(TextureQuadTest, CornerIdsMarkTheLowBitsOfRedAndBlue) {
    GR_Set_Corner_Ids(true);
    ASSERT_TRUE(GR_TPage_Draw(&entry, 0, 0));
    auto v = Flushed();
    EXPECT_EQ(v[0].colour, 0xFFFEFFFEu);  // top-left 0
    EXPECT_EQ(v[1].colour, 0xFFFEFFFFu);  // top-right 1
    EXPECT_EQ(v[2].colour, 0xFFFFFFFEu);  // bottom-right 2
    EXPECT_EQ(v[4].colour, 0xFFFFFFFFu);  // bottom-left 3
    // The texture-id draws with scale and angle leave colours alone.
    ASSERT_TRUE(GR_Texture_Draw_Ext(page, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    v = Flushed();
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
    GR_Set_Corner_Ids(false);
    ASSERT_TRUE(GR_TPage_Draw(&entry, 0, 0));
    v = Flushed();
    for (const V& x : v) EXPECT_EQ(x.colour, 0xFFFFFFFFu);
}

TEST_F(TextureQuadTest, EntryTilesCoverTheViewInOneBlock) {
    // Scales too small draw nothing.
    EXPECT_FALSE(GR_TPage_Draw_Tiled(&entry, 0, 0, 0, 0, 0, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
    // Without tiling: the frame once, as the extended draw.
    ASSERT_TRUE(GR_TPage_Draw_Tiled(&entry, 0, 0, 5, 6, 1, 1, false, false, 0, 0, 0, 0, 0xFFFFFF, 1));
    auto v = Flushed();
    ASSERT_EQ(v.size(), 6u);
    ExpectAt(v[0], 7, 9, "once");

    // Across the 640-wide view: x = 0 + fmod(5, 16) - 16 = -11; 42 columns.
    GR_Set_Corner_Ids(true);
    ASSERT_TRUE(GR_TPage_Draw_Tiled(&entry, 0, 0, 5, 6, 1, 1, true, false, 1, 2, 3, 4, 0xFFFFFF, 1));
    v = Flushed();
    ASSERT_EQ(v.size(), 42u * 6);
    // Per tile BL TL TR / TR BR BL, corners numbered from the bottom-left.
    ExpectAt(v[0], -11 + 2, 6 + 3 + 12, "first BL");
    ExpectAt(v[1], -11 + 2, 6 + 3, "first TL");
    ExpectAt(v[2], -11 + 12, 6 + 3, "first TR");
    ExpectAt(v[6], 5 + 2, 6 + 3 + 12, "second BL");
    EXPECT_EQ(v[0].colour & 0x00010001u, 0u);
    EXPECT_EQ(v[1].colour & 0x00010001u, 1u);
    EXPECT_EQ(v[2].colour & 0x00010001u, 0x00010000u);
    EXPECT_EQ(v[4].colour & 0x00010001u, 0x00010001u);
    EXPECT_FLOAT_EQ(v[0].v, 28 * P);
}

TEST_F(TextureQuadTest, TextureTilesStepByWholePixelsFromTheViewStart) {
    std::vector<uint32_t> px(16 * 16, 0xFFFFFFFFu);
    int id = GR_Texture_Create_From_Pixels(16, 16, px.data(), px.size() * 4);
    dev->ClearCalls();
    // Columns -11, 5, 21, 37, 53 and rows 0, 16, 32 cover a 64 x 48 view.
    ASSERT_TRUE(GR_Texture_Draw_Tiled(id, 0, 0, 5, 0, 1, 1, true, true, 0, 0, 64, 48, 0xFFFFFF, 0.5));
    Batch_Flush();
    auto draws = dev->Named("DrawPrimitive");
    EXPECT_EQ(draws.size(), 15u);
    for (const auto& d : draws) EXPECT_EQ(d.args[0], D3DPT_TRIANGLEFAN);
    // The texture form rounds its alpha.
    GR_Texture_Draw_Tiled(id, 0, 0, 5, 0, 1, 1, false, false, 0, 0, 64, 48, 0xFFFFFF, 0.5);
    auto v = Flushed();
    ASSERT_EQ(v.size(), 4u);
    ExpectAt(v[0], 5, 0, "untiled");
    EXPECT_EQ(v[0].colour, 0x80FFFFFFu);
    // A step below one pixel draws nothing.
    EXPECT_FALSE(GR_Texture_Draw_Tiled(id, 0, 0, 0, 0, 0.05f, 1, true, true, 0, 0, 64, 48, 0xFFFFFF, 1));
}

TEST_F(TextureQuadTest, StretchedAndFourPointDraws) {
    ASSERT_TRUE(GR_Texture_Draw_Stretched(page, 10, 20, 30, 40, 0xFFFFFF, 1));
    uint32_t prim = 0;
    auto v = Flushed(&prim);
    EXPECT_EQ(prim, D3DPT_TRIANGLEFAN);
    ExpectAt(v[0], 10, 20, "TL");
    ExpectAt(v[2], 40, 60, "BR");
    ASSERT_TRUE(GR_TPage_Draw_Pos(&entry, 1, 2, 3, 4, 5, 6, 7, 8, 0xFFFFFF, 1));
    v = Flushed();
    ASSERT_EQ(v.size(), 6u);
    ExpectAt(v[1], 3, 4, "TR");
    ExpectAt(v[4], 7, 8, "BL");
}

TEST_F(TextureQuadTest, FreedIdsAreHandedOutAgainAndTheTableNeverShrinks) {
    std::vector<uint32_t> px(100 * 4, 0xFFFFFFFFu);
    int a = GR_Texture_Create_From_Pixels(100, 4, px.data(), px.size() * 4);
    int b = GR_Texture_Create(8, 8, false);
    ASSERT_EQ(b, a + 1);
    // 100 pixels of a 128-wide texture.
    EXPECT_FLOAT_EQ(GR_Texture_Get_Width(a), 0.78125f);
    EXPECT_FLOAT_EQ(GR_Texture_Get_Height(a), 1.0f);
    const int count = GR_Texture_Count();
    EXPECT_NE(GR_Texture_Free(a), nullptr);
    EXPECT_FALSE(GR_Texture_Exists(a));
    EXPECT_FLOAT_EQ(GR_Texture_Get_Width(a), 1.0f);
    EXPECT_EQ(GR_Texture_Get_Record(a), nullptr);
    EXPECT_NE(GR_Texture_Free(a), nullptr);  // already free: still the entry
    EXPECT_EQ(GR_Texture_Free(-1), nullptr);
    EXPECT_EQ(GR_Texture_Create(4, 4, false), a);
    EXPECT_EQ(GR_Texture_Count(), count);
    // A target keeps its exact size.
    int rt = GR_Texture_Create(100, 50, true);
    EXPECT_FLOAT_EQ(GR_Texture_Get_Width(rt), 1.0f);
    // Coverage becomes white with that alpha.
    const uint8_t cover[2] = {0x40, 0xFF};
    EXPECT_GE(GR_Texture_Create_From_Alpha8(2, 1, cover), 0);
    EXPECT_EQ(GR_Texture_Create_From_Alpha8(0, 1, cover), -1);
    EXPECT_EQ(GR_Texture_Create_From_Bitmap32(nullptr), -1);
}

TEST_F(TextureQuadTest, NewTexturesTakeTheLowestFreeIdsInAnyFreeOrder) {
    struct Row {
        std::vector<int> freed;  // offsets from the first of ten ids, freed in this order
        std::vector<int> next;   // the ids the next creations take, as offsets
    };
    const Row rows[] = {
        {{0, 1, 2}, {0, 1, 2, 10, 11}},
        {{9, 5, 2, 7}, {2, 5, 7, 9, 10}},
        {{3, 3, 8}, {3, 8, 10}},  // freeing a free id again frees nothing more
        {{}, {10, 11}},
    };
    for (const Row& r : rows) {
        std::vector<int> ids;
        for (int i = 0; i < 10; ++i) ids.push_back(GR_Texture_Create(2, 2, false));
        const int first = ids[0];
        for (int i = 1; i < 10; ++i) ASSERT_EQ(ids[size_t(i)], first + i) << "a fresh table hands out ids in turn";
        for (int f : r.freed) GR_Texture_Free(first + f);
        std::vector<int> next;
        for (size_t i = 0; i < r.next.size(); ++i) next.push_back(GR_Texture_Create(i % 2 ? 4 : 2, 2, i % 3 == 2) - first);
        EXPECT_EQ(next, r.next) << ::testing::PrintToString(r.freed);
        // A slot handed out but not filled is handed out again.
        const int slot = GR_Texture_Alloc_Slot();
        EXPECT_EQ(GR_Texture_Alloc_Slot(), slot);
        EXPECT_EQ(GR_Texture_Create(2, 2, false), slot);
        for (int id = first; id < GR_Texture_Count(); ++id) GR_Texture_Free(id);
    }
}

// The free ids kept for reuse are exactly the free slots, each once, however
// textures come and go: one made and freed with nothing between must not
// leave its id on the heap a second time.
TEST_F(TextureQuadTest, EachFreeIdIsHeldOnceHoweverTexturesComeAndGo) {
    struct Row {
        const char* what;
        int live;    // textures made first and kept
        int rounds;  // then this many times: make `burst`, free them newest first
        int burst;
    };
    const Row rows[] = {
        {"one made and freed, nothing between", 0, 1000, 1},
        {"the same beside live textures", 20, 1000, 1},
        {"a few at a time", 5, 300, 7},
    };
    for (const Row& r : rows) {
        std::vector<int> live;
        for (int i = 0; i < r.live; ++i) live.push_back(GR_Texture_Create(2, 2, false));
        for (int round = 0; round < r.rounds; ++round) {
            std::vector<int> made;
            for (int i = 0; i < r.burst; ++i) made.push_back(GR_Texture_Create(2, 2, false));
            for (auto it = made.rbegin(); it != made.rend(); ++it) GR_Texture_Free(*it);
        }
        int free = 0;
        for (int id = 0; id < GR_Texture_Count(); ++id) free += GR_Texture_Exists(id) ? 0 : 1;
        EXPECT_EQ(GR_Texture_Free_Slots_Held(), size_t(free)) << r.what;
        // Unfilled slots handed out by the table are free slots too, held once.
        GR_Texture_Alloc_Slot();
        GR_Texture_Alloc_Slot();
        EXPECT_EQ(GR_Texture_Free_Slots_Held(), size_t(std::max(free, 1))) << r.what;
        for (int id : live) GR_Texture_Free(id);
    }
}

// A freed handle is handed out again, lowest first, and held for reuse once
// however often its entry is forgotten. This guards the order and the count
// only: a walk from the first handle gives the same answers, and differs in
// cost alone, which BM_PageHandlesTakenWhileOthersLive measures.
TEST_F(TextureQuadTest, FreedHandlesAreReusedLowestFirstAndHeldOnce) {
    std::vector<TPageEntry> entries(8, entry);
    std::vector<int64_t> handles;
    for (TPageEntry& e : entries) handles.push_back(GR_TPage_Handle(&e));
    for (size_t i = 1; i < handles.size(); ++i) ASSERT_EQ(handles[i], handles[0] + int64_t(i));
    for (size_t i : {5u, 2u, 6u, 2u}) GR_TPage_Forget(&entries[i]);  // the second forget frees nothing
    EXPECT_EQ(GR_TPage_Free_Handles_Held(), 3u);
    std::vector<TPageEntry> later(4, entry);
    std::vector<int64_t> taken;
    for (TPageEntry& e : later) taken.push_back(GR_TPage_Handle(&e) - handles[0]);
    EXPECT_EQ(taken, (std::vector<int64_t>{2, 5, 6, 8}));
    EXPECT_EQ(GR_TPage_Free_Handles_Held(), 0u);
    EXPECT_EQ(GR_TPage_From_Handle(handles[0] + 5), &later[1]);
    for (TPageEntry& e : later) GR_TPage_Forget(&e);
    for (TPageEntry& e : entries) GR_TPage_Forget(&e);
}

// Past the last handle an entry gets -1 and the game is told, and a freed
// handle is given again. The limit is lowered for the test, as millions of
// entries would be needed to meet the real one.
TEST_F(TextureQuadTest, AnEntryPastTheLastHandleIsRefusedWithAnError) {
    std::vector<TPageEntry> entries(3, entry);
    const int64_t first = GR_TPage_Handle(&entries[0]);
    ASSERT_GE(first, TPAGE_HANDLE_BASE);
    GR_TPage_Set_Handle_Limit(first + 2);
    EXPECT_EQ(GR_TPage_Handle(&entries[1]), first + 1);
    ErrorOccurred = 0;
    EXPECT_EQ(GR_TPage_Handle(&entries[2]), -1);
    EXPECT_NE(ErrorOccurred, 0);
    EXPECT_NE(std::string(LastErrorText != nullptr ? LastErrorText : "").find(TPAGE_HANDLE_LIMIT_MESSAGE),
              std::string::npos);
    GR_TPage_Forget(&entries[0]);
    EXPECT_EQ(GR_TPage_Handle(&entries[2]), first);
    GR_TPage_Set_Handle_Limit(0);
    for (TPageEntry& e : entries) GR_TPage_Forget(&e);
    ErrorOccurred = 0;
    ErrorQuitting = 0;
}

TEST_F(TextureQuadTest, ScriptTextureValuesAreCheckedHandles) {
    const int64_t h = GR_TPage_Handle(&entry);
    EXPECT_GT(h, 16384);
    EXPECT_LT(h, int64_t(1) << 24);  // exact as a single-precision real
    EXPECT_EQ(GR_TPage_Handle(&entry), h);
    EXPECT_EQ(GR_TPage_From_Handle(h), &entry);

    struct Case {
        int64_t value;
        bool valid;
        int id;
        bool isEntry;
    };
    const Case cases[] = {
        {-1, true, -1, false},
        {page, true, page, false},
        {h, true, page, true},
        {5000, false, -1, false},  // neither an id nor a handle
        {h + 1, false, -1, false},
        {int64_t(reinterpret_cast<intptr_t>(&entry)), false, -1, false},  // an address is never taken
    };
    for (const Case& c : cases) {
        TextureReference r = GR_Texture_Resolve(c.value);
        EXPECT_EQ(r.valid, c.valid) << c.value;
        EXPECT_EQ(r.id, c.id) << c.value;
        EXPECT_EQ(r.entry != nullptr, c.isEntry) << c.value;
    }
    GR_TPage_Forget(&entry);
    EXPECT_FALSE(GR_Texture_Resolve(h).valid);
}

}  // namespace
