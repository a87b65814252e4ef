// Texture sizes, the "RAW " format, render-target copies and the target stack.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "RecordingFixture.h"

using TexturesTest = RecordingTest;

namespace {

std::vector<uint8_t> Raw(uint32_t w, uint32_t h, uint32_t type, std::vector<uint8_t> pixels) {
    std::vector<uint8_t> out(16 + pixels.size());
    std::memcpy(out.data(), "RAW ", 4);
    std::memcpy(out.data() + 4, &w, 4);
    std::memcpy(out.data() + 8, &h, 4);
    std::memcpy(out.data() + 12, &type, 4);
    std::copy(pixels.begin(), pixels.end(), out.begin() + 16);
    return out;
}

const uint8_t* DevicePixels(Texture* t) {
    return static_cast<ShimTexture*>(t->texture)->level0->sysmem.data();
}

}  // namespace

TEST_F(TexturesTest, SizesRoundUpToPowersOfTwoExceptTargets) {
    Start();
    Texture* before = Texture_GetList();
    struct Row {
        int w, h, flags, ew, eh;
    };
    const Row rows[] = {{300, 200, 0, 512, 256}, {5000, 1, 0, 4096, 1}, {1, 1, 0, 1, 1}, {300, 200, 1, 300, 200}};
    for (const Row& r : rows) {
        Texture* t = Texture_Create(r.w, r.h, 1, r.flags, 6);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(Texture_Width(t), r.ew) << r.w;
        EXPECT_EQ(Texture_Height(t), r.eh) << r.h;
        EXPECT_EQ(t->flags, r.flags ? TEXTURE_FLAG_DEFAULT_POOL : TEXTURE_FLAG_MANAGED);
        Texture_Free(t);
    }
    EXPECT_EQ(Texture_Create(0, 5, 1, 0, 6), nullptr);
    EXPECT_EQ(Texture_GetList(), before);
}

// The list from its head, newest first; walked back from its last record
// through the back links, which must give the same records reversed.
std::vector<Texture*> ListNewestFirst() {
    std::vector<Texture*> out;
    Texture* last = nullptr;
    for (Texture* t = Texture_GetList(); t != nullptr; t = t->next) {
        out.push_back(t);
        last = t;
    }
    std::vector<Texture*> back;
    for (Texture* t = last; t != nullptr; t = t->prev) back.insert(back.begin(), t);
    EXPECT_EQ(back, out) << "the back links disagree with the list";
    return out;
}

TEST_F(TexturesTest, TheListStaysNewestFirstWhateverOrderTexturesAreFreedIn) {
    Start();
    const std::vector<Texture*> before = ListNewestFirst();
    // Orders by creation index 0..5: oldest first, newest first, from the
    // middle out, every other one, and a new texture made halfway through.
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {2, 3, 1, 4, 0, 5}, {0, 2, 4, 1, 3, 5}, {1, 5, -1, 0, 2, 3, 4, 6}};
    for (const std::vector<int>& order : orders) {
        std::vector<Texture*> made;
        for (int i = 0; i < 6; ++i) made.push_back(Texture_Create(4, 4, 1, 0, 6));
        std::vector<Texture*> live(made.rbegin(), made.rend());
        for (int index : order) {
            if (index < 0) {
                made.push_back(Texture_Create(2, 2, 1, 1, 6));  // a render target
                live.insert(live.begin(), made.back());
            } else {
                live.erase(std::find(live.begin(), live.end(), made[size_t(index)]));
                Texture_Free(made[size_t(index)]);
            }
            std::vector<Texture*> expected = live;
            expected.insert(expected.end(), before.begin(), before.end());
            ASSERT_EQ(ListNewestFirst(), expected) << "order " << ::testing::PrintToString(order) << " at " << index;
        }
    }
    EXPECT_EQ(ListNewestFirst(), before);
}

TEST_F(TexturesTest, RawImagesConvertToDeviceOrder) {
    Start();
    ImageInfo info{};
    auto raw32 = Raw(1, 1, 0, {0x11, 0x22, 0x33, 0x44});
    Texture* t = Texture_LoadFromMemory(raw32.data(), raw32.size(), &info, 0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(DevicePixels(t), DevicePixels(t) + 4), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0x44}));
    EXPECT_EQ(info.bits, 32);
    EXPECT_EQ(info.formatCode, 6);
    // The caller's bytes are left as they were.
    EXPECT_EQ(raw32[16], 0x11);
    Texture_Free(t);

    auto raw16 = Raw(1, 1, 1, {0x34, 0x12});
    t = Texture_LoadFromMemory(raw16.data(), raw16.size(), &info, 0, 0);
    ASSERT_NE(t, nullptr);
    uint16_t p;
    std::memcpy(&p, DevicePixels(t), 2);
    EXPECT_EQ(p, 0x4321);
    EXPECT_EQ(info.bits, 16);
    EXPECT_EQ(info.formatCode, 11);
    Texture_Free(t);
}

TEST_F(TexturesTest, BadRawImagesGiveNull) {
    Start();
    const std::vector<std::vector<uint8_t>> bad = {
        Raw(1, 1, 2, {0, 0, 0, 0}),             // unknown type
        Raw(4, 4, 0, {1, 2, 3, 4}),             // pixels missing
        Raw(0, 4, 0, {}),                       // empty
        Raw(5000, 1, 0, std::vector<uint8_t>(5000 * 4)),  // larger than any texture
        Raw(0x40000000, 4, 0, {1, 2, 3, 4}),    // size that overflows
        {'R', 'A', 'W', ' ', 1, 0},             // header cut short
    };
    for (const auto& b : bad) EXPECT_EQ(Texture_LoadFromMemory(b.data(), b.size(), nullptr, 0, 0), nullptr);
    const uint8_t png[] = {0x89, 'P', 'N', 'G'};
    EXPECT_EQ(Texture_LoadFromMemory(png, sizeof png, nullptr, 0, 0), nullptr);
}

TEST_F(TexturesTest, UploadFillsAllocatedRowsFromTheTop) {
    Start();
    uint32_t pixels[3 * 2] = {1, 2, 3, 4, 5, 6};
    ImageInfo info{};
    Texture* t = Texture_CreateFromPixels(pixels, 3, 2, &info);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(info.width, 4);
    EXPECT_EQ(info.height, 2);
    const auto* dev = reinterpret_cast<const uint32_t*>(DevicePixels(t));
    EXPECT_EQ(dev[0], 1u);
    EXPECT_EQ(dev[2], 3u);
    EXPECT_EQ(dev[4], 4u);  // second row starts at the allocated width
    EXPECT_EQ(dev[6], 6u);
    // Uploading more than the texture holds copies only what fits.
    std::vector<uint32_t> big(64 * 64, 7);
    EXPECT_TRUE(Texture_Upload(t, 0, 64, 64, big.data()));
    Texture_Free(t);
}

TEST_F(TexturesTest, OnlyAMultisampledTargetIsCopiedIntoItsTextureOnceWhenBound) {
    struct Row {
        uint32_t multisample;
        bool ownLevel;
        size_t copies;
    };
    // A single-sampled target draws straight into its texture.
    for (const Row& r : {Row{0, true, 0}, Row{4, false, 1}}) {
        RecordingDevice* dev = Start();
        g_D3D.multisampleType = r.multisample;
        Texture* rt = Texture_Create(64, 32, 1, 1, 6);
        ASSERT_NE(rt, nullptr);
        EXPECT_EQ(Texture_DrawsIntoItself(rt), r.ownLevel) << r.multisample;
        ASSERT_TRUE(RenderTarget_Push());
        ASSERT_TRUE(RenderTarget_Set(0, rt));
        ASSERT_TRUE(RenderTarget_Pop());
        dev->ClearCalls();
        Texture_ResetSwapCount();
        Texture_Bind(0, rt);
        Texture_Bind(0, rt);
        EXPECT_EQ(dev->Count("StretchRect"), r.copies) << r.multisample;
        EXPECT_EQ(dev->Count("SetTexture"), 2u);
        EXPECT_EQ(Texture_GetSwapCount(), 1);
        Texture_Free(rt);
        GR_D3D_Shutdown();
        ResetGlobals();
    }
}

TEST_F(TexturesTest, StackHoldsEightLevels) {
    Start();
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(RenderTarget_Push());
    EXPECT_FALSE(RenderTarget_Push());
    EXPECT_EQ(RenderTarget_GetDepth(), 8);
    RenderTarget_PopAll();
    EXPECT_EQ(RenderTarget_GetDepth(), 0);
    EXPECT_FALSE(RenderTarget_Pop());
}

TEST_F(TexturesTest, SetTargetChecksIndexAndMarksTexture) {
    Start();
    Texture* rt = Texture_Create(16, 16, 1, 1, 6);
    EXPECT_FALSE(RenderTarget_Set(4, rt));
    EXPECT_FALSE(RenderTarget_Set(-1, rt));
    EXPECT_TRUE(RenderTarget_Set(0, rt));
    // Nothing to copy later: the target is the texture's own level.
    EXPECT_FALSE(rt->flags & TEXTURE_FLAG_DIRTY_TARGET);
    RenderTarget_Push();
    RenderTarget_Pop();
    Texture_Free(rt);
}

TEST_F(TexturesTest, TextureReadBackKeepsRequestedSize) {
    Start();
    uint32_t pixels[4] = {0xA, 0xB, 0xC, 0xD};
    Texture* t = Texture_CreateFromPixels(pixels, 2, 2, nullptr);
    uint8_t* block = D3D_ReadTexturePixels(t, 1, 1, 4, 4);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(MemoryManager::GetSize(block), 4 * 4 * 4);
    uint32_t first;
    std::memcpy(&first, block, 4);
    EXPECT_EQ(first, 0xDu);
    MemoryManager::Free(block);
    EXPECT_EQ(D3D_ReadTexturePixels(t, 0, 0, 0, 4), nullptr);
    Texture_Free(t);
}

TEST_F(TexturesTest, UpdateRectResendsOnlyThatRectangleClippedToTheTexture) {
    Start();
    std::vector<uint32_t> pixels(4 * 4, 1);
    Texture* t = Texture_CreateFromPixels(pixels.data(), 4, 4, nullptr);
    auto* copy = reinterpret_cast<uint32_t*>(t->systemCopyStart);
    for (int i = 0; i < 16; ++i) copy[i] = 9;
    EXPECT_TRUE(Texture_UpdateRect(t, 2, 1, 10, 1));
    const auto* dev = reinterpret_cast<const uint32_t*>(DevicePixels(t));
    EXPECT_EQ(dev[1 * 4 + 1], 1u);
    EXPECT_EQ(dev[1 * 4 + 2], 9u);
    EXPECT_EQ(dev[1 * 4 + 3], 9u);
    EXPECT_EQ(dev[2 * 4 + 2], 1u);
    EXPECT_TRUE(Texture_UpdateRect(t, 8, 8, 2, 2));  // nothing left after clipping
    EXPECT_FALSE(Texture_UpdateRect(nullptr, 0, 0, 1, 1));
    Texture_Free(t);
}

// A page's texture exists at once with its rounded size but no pixels and
// no device texture; its pixels are made apart and, when it is finished,
// its device texture is made from them and they are freed: the record keeps
// no copy. Pixels never handed over are freed apart (the leak checker sees
// the block).
TEST_F(TexturesTest, PendingTexturesAreMadeFromTheirPixelsWhenFinished) {
    RecordingDevice* dev = Start();
    Texture* t = Texture_CreatePending(3, 2);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Texture_Width(t), 4);
    EXPECT_EQ(Texture_Height(t), 2);
    EXPECT_EQ(t->texture, nullptr);
    EXPECT_EQ(t->systemCopyStart, nullptr);
    EXPECT_EQ(dev->Count("CreateTexture"), 0u);
    TexturePendingPixels px;
    Texture_AllocPendingPixels(t, &px);
    ASSERT_NE(px.start, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(px.start) % 16, 0u);
    std::vector<uint32_t> written(8);
    for (uint32_t i = 0; i < 8; ++i) written[i] = 0xFF000000u | i * 0x010203u;
    std::memcpy(px.start, written.data(), 32);
    ASSERT_TRUE(Texture_FinishPending(t, &px));
    EXPECT_EQ(px.start, nullptr) << "freed";
    EXPECT_EQ(t->systemCopyStart, nullptr);
    EXPECT_EQ(t->flags, TEXTURE_FLAG_MANAGED);
    ASSERT_EQ(dev->Count("CreateTexture"), 1u);
    EXPECT_EQ(dev->Named("CreateTexture")[0].args, (std::vector<uint32_t>{4, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED}));
    EXPECT_EQ(std::memcmp(DevicePixels(t), written.data(), 32), 0);
    EXPECT_FALSE(Texture_FinishPending(t, &px)) << "nothing left to take";
    Texture_Free(t);

    Texture* dropped = Texture_CreatePending(8, 8);
    ASSERT_NE(dropped, nullptr);
    TexturePendingPixels left;
    Texture_AllocPendingPixels(dropped, &left);
    std::memset(left.start, 0, 8 * 8 * 4);
    Texture_FreePendingPixels(&left);
    EXPECT_EQ(left.start, nullptr);
    Texture_Free(dropped);
}

// Whole memory pages inside [start, start + length), and how many of them
// are resident in the process: none once the range is no longer mapped.
struct PageCount {
    size_t whole, resident;
};
PageCount ResidentPages(const uint8_t* start, size_t length) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE)), s = reinterpret_cast<uintptr_t>(start);
    const uintptr_t from = (s + page - 1) & ~(page - 1), to = (s + length) & ~(page - 1);
    std::vector<unsigned char> resident((to - from) / page);
    if (mincore(reinterpret_cast<void*>(from), to - from, resident.data()) != 0) return {resident.size(), 0};
    return {resident.size(), size_t(std::count_if(resident.begin(), resident.end(),
                                                  [](unsigned char r) { return (r & 1) != 0; }))};
}

// Pages are decoded ahead on a decoder thread and finished here one by one
// as they are first used: each one's pixels go back to the system when its
// texture is made, though the decoder's other pages still wait (the
// decoder's own heap arena kept them for the process).
TEST_F(TexturesTest, PendingPixelsGoBackToTheSystemWhenFinished) {
    Start();
    constexpr int side = 256;
    constexpr size_t bytes = size_t(side) * side * 4;
    Texture* pages[3];
    TexturePendingPixels pixels[3];
    for (Texture*& t : pages) ASSERT_NE(t = Texture_CreatePending(side, side), nullptr);
    std::thread decoder([&] {
        for (int i = 0; i < 3; ++i) {
            Texture_AllocPendingPixels(pages[i], &pixels[i]);
            std::memset(pixels[i].start, 0x40 + i, bytes);
        }
    });
    decoder.join();
    for (int i = 0; i < 3; ++i) {
        const uint8_t* start = pixels[i].start;
        const PageCount decoded = ResidentPages(start, bytes);
        ASSERT_GT(decoded.whole, 60u);
        ASSERT_EQ(decoded.resident, decoded.whole) << "page " << i;
        ASSERT_TRUE(Texture_FinishPending(pages[i], &pixels[i]));
        EXPECT_EQ(ResidentPages(start, bytes).resident, 0u) << "page " << i << " is still held";
        EXPECT_EQ(DevicePixels(pages[i])[0], 0x40 + i);
    }
    for (Texture* t : pages) Texture_Free(t);
}
