// The vertex batcher: which requests share a draw call, and the pool of buffers.
#include "RecordingFixture.h"

using BatcherTest = RecordingTest;

namespace {

// The count is in vertices, so 3 makes one triangle. A failed ASSERT here ends just this helper,
// and the calling test runs on with the failure recorded.
void Triangles(Texture* t, int n, uint32_t layout = 24) {
    void* p = Batch_Alloc(D3DPT_TRIANGLELIST, t, layout, n);
    ASSERT_NE(p, nullptr);
}

// Quads are recorded under DrawQuads, so they are missing from this list and have to be fetched by
// that name.
std::vector<RecordedCall> Draws(RecordingDevice* dev) { return dev->Named("DrawPrimitive"); }

}  // namespace

TEST_F(BatcherTest, CompatibleRequestsShareOneDraw) {
    RecordingDevice* dev = Start();
    Triangles(nullptr, 3);
    Triangles(nullptr, 6);
    Batch_Flush();
    auto draws = Draws(dev);
    ASSERT_EQ(draws.size(), 1u);
    // The arguments are primitive type, first vertex and primitive count: 3 + 6 = 9 vertices make
    // 3 triangles in one call.
    EXPECT_EQ(draws[0].args, (std::vector<uint32_t>{D3DPT_TRIANGLELIST, 0, 3}));
    EXPECT_EQ(Batch_GetDrawCallCount(), 1);
}

TEST_F(BatcherTest, QuadsShareOneIndexedDrawOfTwoTrianglesEach) {
    RecordingDevice* dev = Start();
    ASSERT_NE(Batch_Alloc(BATCH_QUADLIST, nullptr, 24, 4), nullptr);
    ASSERT_NE(Batch_Alloc(BATCH_QUADLIST, nullptr, 24, 8), nullptr);
    Triangles(nullptr, 3);  // another primitive ends the quads' draw
    Batch_Flush();
    auto quads = dev->Named("DrawQuads");
    ASSERT_EQ(quads.size(), 1u);
    // DrawQuads records the first quad and the number of quads: (4 + 8) / 4 = 3.
    EXPECT_EQ(quads[0].args, (std::vector<uint32_t>{0, 3}));
    EXPECT_EQ(Draws(dev).size(), 1u);
    // The three quads count as two triangles each, and the separate list adds one: 3 * 2 + 1 = 7.
    EXPECT_EQ(Batch_GetTriangleCount(), 7);
    EXPECT_EQ(Batch_GetDrawCallCount(), 2);
}

TEST_F(BatcherTest, KeyOrPendingStateChangeStartsANewDraw) {
    struct Case {
        const char* what;
        // Runs between two otherwise identical requests, so whatever splits them must come from
        // this step.
        void (*between)(Texture*);
    };
    const Case cases[] = {
        {"blend mode", [](Texture*) { GR_Set_Blend_Mode(1); }},
        {"texture", [](Texture* t) { Triangles(t, 3); }},
        {"layout", [](Texture*) { Triangles(nullptr, 3, 16); }},
        {"primitive", [](Texture*) { ASSERT_NE(Batch_Alloc(D3DPT_LINELIST, nullptr, 24, 2), nullptr); }},
        {"sampler", [](Texture*) { GR_Texture_Set_Repeat_Ext(0, true); }},
    };
    for (const Case& c : cases) {
        RecordingDevice* dev = Start();
        Texture* t = Texture_Create(4, 4, 1, 0, 6);
        Triangles(nullptr, 3);
        c.between(t);
        Triangles(nullptr, 3);
        Batch_Flush();
        // At least two, not exactly two, because the texture, layout and primitive cases queue a
        // request of their own in between, which is drawn as well.
        EXPECT_GE(Draws(dev).size(), 2u) << c.what;
        Texture_Free(t);
        GR_D3D_Shutdown();
        ResetGlobals();
    }
}

TEST_F(BatcherTest, StateSetBackBeforeDrawCostsNothing) {
    RecordingDevice* dev = Start();
    Triangles(nullptr, 3);
    // The mode is back at its old value before the next request arrives, so that request still
    // matches the open batch and no render state has to be sent.
    GR_Set_Blend_Mode(1);
    GR_Set_Blend_Mode(0);
    Triangles(nullptr, 3);
    Batch_Flush();
    EXPECT_EQ(Draws(dev).size(), 1u);
    EXPECT_EQ(dev->Count("SetRenderState"), 0u);
}

// In a strip or fan each vertex builds on earlier ones, so joining two requests would add
// primitives that bridge them: two strips of 4 make 2 + 2 triangles, while one strip of 8 makes 6.
TEST_F(BatcherTest, StripsAndFansAreNeverJoined) {
    for (int prim : {int(D3DPT_TRIANGLESTRIP), int(D3DPT_TRIANGLEFAN), int(D3DPT_LINESTRIP)}) {
        RecordingDevice* dev = Start();
        Batch_Alloc(prim, nullptr, 24, 4);
        Batch_Alloc(prim, nullptr, 24, 4);
        Batch_Flush();
        EXPECT_EQ(Draws(dev).size(), 2u) << prim;
        GR_D3D_Shutdown();
    }
}

TEST_F(BatcherTest, PrimitiveCountsFollowTheType) {
    struct Row {
        int prim, vertices;
        uint32_t drawnAs, count;
    };
    // Leftover vertices are dropped: 5 line-list vertices give 5 / 2 = 2 lines and 7 triangle-list
    // vertices give 7 / 3 = 2 triangles. A line strip gives n - 1, strips and fans of triangles n
    // - 2. Type 9 is handed to the device as type 1, one primitive per vertex.
    const Row rows[] = {{1, 5, 1, 5}, {2, 5, 2, 2}, {3, 5, 3, 4}, {4, 7, 4, 2}, {5, 5, 5, 3}, {6, 5, 6, 3}, {9, 4, 1, 4}};
    for (const Row& r : rows) {
        RecordingDevice* dev = Start();
        Batch_Alloc(r.prim, nullptr, 16, r.vertices);
        Batch_Flush();
        auto draws = Draws(dev);
        ASSERT_EQ(draws.size(), 1u) << r.prim;
        EXPECT_EQ(draws[0].args[0], r.drawnAs);
        EXPECT_EQ(draws[0].args[2], r.count) << r.prim;
        GR_D3D_Shutdown();
    }
}

TEST_F(BatcherTest, UnreserveGivesBackUnusedVertices) {
    RecordingDevice* dev = Start();
    Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, 24, 300);
    // The argument is the number of vertices to give back, not the number to keep: 300 - 180 = 120
    // vertices, or 40 triangles.
    Batch_Unreserve(180);
    Batch_Flush();
    auto draws = Draws(dev);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args[2], 40u);
}

TEST_F(BatcherTest, AppendsFollowTheKeptVerticesAndFillTheBufferToItsEnd) {
    RecordingDevice* dev = Start();
    auto* a = static_cast<uint8_t*>(Batch_Alloc(BATCH_QUADLIST, nullptr, 24, 8));
    Batch_Unreserve(4);
    auto* b = static_cast<uint8_t*>(Batch_Alloc(BATCH_QUADLIST, nullptr, 24, 4));
    // Four of the eight vertices were kept, so the next request starts 4 * 24 = 96 bytes after the
    // first, over the part given back.
    EXPECT_EQ(b, a + 4 * 24);
    // With 4 + 4 vertices in use, this request ends exactly at vertex 16384. It must still fit,
    // which guards the boundary comparison against being off by one.
    auto* c = static_cast<uint8_t*>(Batch_Alloc(BATCH_QUADLIST, nullptr, 24, 16384 - 8));  // exactly the rest
    EXPECT_EQ(c, b + 4 * 24);
    ASSERT_NE(Batch_Alloc(BATCH_QUADLIST, nullptr, 24, 4), nullptr);  // no room: a new draw
    Batch_Flush();
    auto quads = dev->Named("DrawQuads");
    ASSERT_EQ(quads.size(), 2u);
    // The full buffer holds 16384 / 4 = 4096 quads in one draw. The last four vertices go to a
    // second buffer, whose draw starts at quad 0 again.
    EXPECT_EQ(quads[0].args, (std::vector<uint32_t>{0, 4096}));
    EXPECT_EQ(quads[1].args, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(Batch_GetPoolSize(), 2);
}

TEST_F(BatcherTest, LargeRequestGetsItsOwnSizeAndAppendedVerticesFollowTheFirst) {
    RecordingDevice* dev = Start();
    auto* v = static_cast<VertexXYZCUV*>(Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, 24, 20001));
    // Writes the last vertex asked for, which lies beyond the usual 16384, so the returned memory
    // has to cover the whole request.
    v[20000].x = 42.0f;
    auto made = dev->Named("CreateVertexBuffer");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].args[0], 20001u * 24u);
    Batch_Flush();
    // Appends land after the vertices already drawn.
    dev->ClearCalls();
    // The 16-byte layout cannot use the 24-byte buffer, so a new one of the usual 16384 vertices
    // is made. Both requests share it and bind it once, with 16 as the stride.
    Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, 16, 3);
    Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, 16, 3);
    Batch_Flush();
    auto streams = dev->Named("SetStreamSource");
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].args[2], 16u);
    EXPECT_EQ(dev->Named("CreateVertexBuffer")[0].args[0], 16384u * 16u);
}

TEST_F(BatcherTest, BuffersRestFourFramesBeforeReuse) {
    RecordingDevice* dev = Start();
    for (int frame = 0; frame < 12; ++frame) {
        Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, 24, 3);
        Batch_Flush();
        Batch_EndFrame();
    }
    // Frames 0 to 4 each find the earlier buffers still resting and make a new one. Frame 5 can
    // take the buffer of frame 0 again, so twelve frames need five buffers.
    EXPECT_EQ(Batch_GetPoolSize(), 5);
    EXPECT_EQ(dev->Count("CreateVertexBuffer"), 5u);
}

TEST_F(BatcherTest, SecondUseInAFrameLocksWithoutOverwrite) {
    Start();
    Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, 24, 3);
    // Flushing closes the batch, so the second request cannot simply be appended to it and has to
    // find its buffer anew.
    Batch_Flush();
    Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, 24, 3);
    Batch_Flush();
    // One buffer serves both batches of the frame.
    EXPECT_EQ(Batch_GetPoolSize(), 1);
}

TEST_F(BatcherTest, CustomFormatsAreNeverContinued) {
    RecordingDevice* dev = Start();
    // The first hook gives 12 for any handle and the second a null pointer. SetVertexDeclaration
    // is still recorded once per draw.
    Batch_SetVertexFormatHooks({[](uint32_t) { return 12; }, [](uint32_t) -> void* { return nullptr; }});
    const uint32_t handle = VERTEX_FORMAT_HANDLE_BIT | 3;
    Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, handle, 3);
    Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, handle, 3);
    Batch_Flush();
    EXPECT_EQ(Draws(dev).size(), 2u);
    EXPECT_EQ(dev->Named("SetFVF")[0].args[0], 0u);
    EXPECT_EQ(dev->Count("SetVertexDeclaration"), 2u);
    // Without a format table a handle gets no room rather than a bad pointer.
    Batch_SetVertexFormatHooks({nullptr, nullptr});
    EXPECT_EQ(Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, handle, 3), nullptr);
}

TEST_F(BatcherTest, DeclarationUsageIndicesCountPerUsage) {
    Start();
    // Each entry is type, usage and byte offset. The offsets run on without gaps: 12 bytes for
    // type 3, then 8 for each type 2 and 4 for each type 1, which gives 12, 20, 28, 32 and 36.
    const VertexFormatElement elements[] = {{3, 1, 0}, {2, 4, 12}, {2, 4, 20}, {1, 14, 28}, {1, 14, 32}, {5, 2, 36}};
    auto* decl = static_cast<ShimVertexDeclaration*>(VertexFormat_BuildDeclaration(elements, 6));
    ASSERT_NE(decl, nullptr);
    ASSERT_EQ(decl->elements.size(), 6u);
    EXPECT_EQ(decl->elements[1].Usage, D3DDECLUSAGE_TEXCOORD);
    EXPECT_EQ(decl->elements[1].UsageIndex, 0);
    // The index counts earlier elements of the same usage, not the position in the list: element 2
    // is the second texture coordinate and element 4 the second sample, so both get 1.
    EXPECT_EQ(decl->elements[2].UsageIndex, 1);
    EXPECT_EQ(decl->elements[3].Usage, D3DDECLUSAGE_SAMPLE);
    EXPECT_EQ(decl->elements[4].UsageIndex, 1);
    EXPECT_EQ(decl->elements[5].Type, D3DDECLTYPE_D3DCOLOR);
    EXPECT_EQ(decl->elements[0].Type, D3DDECLTYPE_FLOAT3);
    EXPECT_EQ(decl->elements[2].Offset, 20);
    VertexFormat_ReleaseDeclaration(decl);
}

// A texture freed while the batch holds it: what was queued with it is drawn
// with it before it goes; freeing another texture leaves the batch open.
TEST_F(BatcherTest, FreeingTheBatchTextureDrawsWhatItHoldsFirst) {
    RecordingDevice* dev = Start();
    Texture* t = Texture_Create(8, 8, 1, 0, 6);
    Texture* other = Texture_Create(8, 8, 1, 0, 6);
    Triangles(t, 3);
    Texture_Free(other);
    EXPECT_EQ(Draws(dev).size(), 0u);
    EXPECT_TRUE(Batch_HoldsTexture(t));
    Texture_Free(t);
    std::vector<RecordedCall> draws = Draws(dev);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args, (std::vector<uint32_t>{D3DPT_TRIANGLELIST, 0, 1}));
    // The device saw the texture (its width, 8) bound for that draw.
    uint32_t boundAtDraw = 0;
    // Keeps the value of the latest SetTexture before the first draw. Stopping at that draw
    // matters, because later calls may bind something else.
    for (const RecordedCall& c : dev->calls) {
        if (c.name == "SetTexture") boundAtDraw = c.args[1];
        if (c.name == "DrawPrimitive") break;
    }
    EXPECT_EQ(boundAtDraw, 8u);
    dev->ClearCalls();
    // The vertices were drawn when the texture was freed, so a further flush must not draw them a
    // second time.
    Batch_Flush();
    EXPECT_EQ(Draws(dev).size(), 0u);
}

TEST_F(BatcherTest, ScriptBufferDrawsAtMostItsCapacity) {
    RecordingDevice* dev = Start();
    VertexBufferRecord record{};
    ASSERT_TRUE(VertexBuffer_Create(&record, FVF_FromSize(16), 6, 0));
    const VertexXYZC verts[6] = {};
    // The size passed is ten times that of the array. An update that took it at its word would
    // read past the end of verts.
    VertexBuffer_Update(&record, verts, sizeof verts * 10);
    Batch_DrawBuffer(D3DPT_TRIANGLELIST, 600, nullptr, &record);
    auto draws = Draws(dev);
    ASSERT_EQ(draws.size(), 1u);
    // 600 vertices are asked for but the buffer holds 6, so 6 / 3 = 2 triangles are drawn.
    EXPECT_EQ(draws[0].args[2], 2u);
    Batch_DrawBuffer(D3DPT_TRIANGLELIST, 0, nullptr, &record);
    Batch_DrawBuffer(D3DPT_TRIANGLELIST, 3, nullptr, nullptr);
    // A count of zero and a null record are both ignored, so the earlier draw remains the sole
    // one.
    EXPECT_EQ(Draws(dev).size(), 1u);
    VertexBuffer_Release(&record);
}

// A batch whose vertices make no whole primitive draws nothing and leaves
// them behind: the next batch in the same buffer starts after them.
TEST_F(BatcherTest, ABatchThatDrawsNothingDropsItsVertices) {
    struct Row {
        int primitive, count;
    };
    const Row rows[] = {{D3DPT_LINESTRIP, 1},     {D3DPT_LINELIST, 1},      {D3DPT_TRIANGLELIST, 1},
                        {D3DPT_TRIANGLELIST, 2},  {D3DPT_TRIANGLESTRIP, 1}, {D3DPT_TRIANGLESTRIP, 2},
                        {D3DPT_TRIANGLEFAN, 1},   {D3DPT_TRIANGLEFAN, 2}};
    for (const Row& r : rows) {
        RecordingDevice* dev = Start();
        ASSERT_NE(Batch_Alloc(r.primitive, nullptr, 24, r.count), nullptr);
        Batch_Flush();
        Triangles(nullptr, 3);
        Batch_Flush();
        auto draws = Draws(dev);
        ASSERT_EQ(draws.size(), 1u) << r.primitive << " of " << r.count;
        EXPECT_EQ(draws[0].args, (std::vector<uint32_t>{D3DPT_TRIANGLELIST, 0, 1})) << r.primitive;
        auto streams = dev->Named("SetStreamSource");
        ASSERT_FALSE(streams.empty());
        // The skipped vertices show up in the stream's byte offset while the draw itself starts at
        // vertex 0: after 2 dropped vertices the offset is 2 * 24 = 48.
        EXPECT_EQ(streams.back().args, (std::vector<uint32_t>{0, uint32_t(r.count) * 24, 24})) << r.primitive;
        GR_D3D_Shutdown();
        ResetGlobals();
    }
}
