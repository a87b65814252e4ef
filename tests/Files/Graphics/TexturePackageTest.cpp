// Images packed by the package writer come back through the loader as
// texture pages and trimmed entries, and draw their pixels.
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/ConsoleCapture.h"
#include "support/TestSupport.h"
#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_PageDecode.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/PageImage_Main.h"
#include "Files/Run/Run_Load.h"
#include "PackageWriter.h"
#include "PixelFixture.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;

class TexturePackageTest : public PixelTest {
protected:
    void TearDown() override {
        GR_Page_HoldWorkers(false);
        if (m_window) {
            Package_Free();
            GR_Texture_Free_All();
        }
        PixelTest::TearDown();
    }
    static bool Load(const packwriter::Project& project) {
        packwriter::Output out;
        std::string error;
        EXPECT_TRUE(packwriter::Write(project, {}, &out, &error)) << error;
        return LoadBytes(out.package);
    }
    static bool LoadBytes(const std::string& package) {
        auto* block = static_cast<unsigned char*>(MEM_ALLOC(package.size()));
        std::memcpy(block, package.data(), package.size());
        Package_HeaderPass(block, int(package.size()));
        return Package_MainPass(Package_Start(), Package_Size());
    }
    // One 64-pixel page per background, each filled with its own colour.
    static std::string ColouredPages(int pages, packwriter::PageFormat format = packwriter::PageFormat::PNG) {
        packwriter::Project p;
        p.texturePageSize = 64;
        p.pageFormat = format;
        for (int i = 0; i < pages; ++i)
            p.backgrounds.push_back({"bg" + std::to_string(i), packwriter::FilledImage(40, 40, PageColour(i))});
        packwriter::Output out;
        std::string error;
        EXPECT_TRUE(packwriter::Write(p, {}, &out, &error)) << error;
        return out.package;
    }
    static int ThreadCount() {
        int count = 0;
        if (DIR* d = opendir("/proc/self/task")) {
            while (dirent* entry = readdir(d)) count += entry->d_name[0] != '.';
            closedir(d);
        }
        return count;
    }
    static uint32_t PageColour(int i) { return 0xFF000000u | uint32_t(i * 20 + 5) << 8 | uint32_t(200 - i * 10); }

    // The first pixel of entry i's rectangle, read back from its page.
    static uint32_t FirstPixel(int i) {
        auto* e = reinterpret_cast<TPageEntry*>(Package_TexturePageEntry(i));
        uint8_t* px = Texture_ReadPixels(GR_Texture_Get_Record(e->texture), e->sourceX, e->sourceY, 1, 1);
        if (px == nullptr) return 0xDEADBEEFu;
        uint32_t first;
        std::memcpy(&first, px, 4);
        MemoryManager::Free(px);
        return first;
    }
    // The first pixel of the loaded package's page i is page `colourOf`'s
    // colour (its own unless told otherwise).
    static void ExpectPageColour(int i, int colourOf = -1) {
        EXPECT_EQ(FirstPixel(i), PageColour(colourOf < 0 ? i : colourOf)) << i;
    }
    static void ExpectPageColours(int pages) {
        for (int i = 0; i < pages; ++i) ExpectPageColour(i);
    }
    static uint32_t U32At(const std::string& package, size_t at) {
        uint32_t v;
        std::memcpy(&v, package.data() + at, 4);
        return v;
    }
    // The offset of page n's entry (its flags, then its image's offset).
    static size_t PageEntryAt(const std::string& package, int n) {
        const size_t chunk = package.find("TXTR");
        EXPECT_NE(chunk, std::string::npos);
        EXPECT_LT(uint32_t(n), U32At(package, chunk + 8));
        return U32At(package, chunk + 12 + 4 * size_t(n));
    }
    // The offset of page n's image in the package.
    static size_t PageImageAt(const std::string& package, int n) { return U32At(package, PageEntryAt(package, n) + 4); }
    // Page n's image made undecodable: a PNG's image data fails its check;
    // any other gets the byte at offset set to value.
    static void Damage(std::string* package, int n, packwriter::PageFormat format, size_t offset, char value) {
        const size_t image = PageImageAt(*package, n);
        if (format == packwriter::PageFormat::PNG) {
            const size_t at = package->find("IDAT", image) + 6;
            (*package)[at] = char((*package)[at] ^ 0x55);
        } else {
            (*package)[image + offset] = value;
        }
    }
    // The terminal's line for a page that gets no texture.
    static std::string RefusedLine(int page, const std::string& refusal) {
        return "Texture page " + std::to_string(page) + " could not be decoded " + refusal +
               ": whatever uses it draws nothing\n";
    }
    // The offset of the nth PNG image in the package.
    static size_t NthImage(const std::string& package, int n) {
        size_t at = 0;
        for (int i = 0; i <= n; ++i) at = package.find("\x89PNG", i == 0 ? 0 : at + 1);
        return at;
    }
};

TEST_F(TexturePackageTest, PackedImagesLoadAsTrimmedEntriesAndDraw) {
    packwriter::Project p;
    packwriter::Image red{6, 4, std::vector<uint32_t>(24, 0)};
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 5; ++x) red.pixels[size_t(y) * 6 + x] = kRed;
    packwriter::Image checker{4, 4, std::vector<uint32_t>(16, kWhite)};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            if ((x / 2 + y / 2) % 2 == 0) checker.pixels[size_t(y) * 4 + x] = kBlue;
    // A sprite frame is cut to its visible pixels; a background keeps its whole image.
    packwriter::Sprite sprite;
    sprite.name = "spr_red";
    sprite.frames = {red};
    sprite.masks = packwriter::Masks::None;
    p.sprites = {sprite};
    p.backgrounds = {{"bg_checker", checker}};
    ASSERT_TRUE(Load(p));
    ASSERT_EQ(Package_TextureCount(), 1);
    ASSERT_EQ(Package_TexturePageCount(), 2);

    auto* e = reinterpret_cast<TPageEntry*>(Package_TexturePageEntry(0));
    // Trimmed to its visible 4 x 2 pixels, one in from the frame's corner.
    EXPECT_EQ(e->targetX, 1);
    EXPECT_EQ(e->targetY, 1);
    EXPECT_EQ(e->targetWidth, 4);
    EXPECT_EQ(e->targetHeight, 2);
    EXPECT_EQ(e->frameWidth, 6);
    EXPECT_EQ(e->frameHeight, 4);
    EXPECT_EQ(e->texture, Package_TextureId(0));  // the page index became the texture id
    auto* c = reinterpret_cast<TPageEntry*>(Package_TexturePageEntry(1));
    EXPECT_EQ(c->targetWidth, 4);
    EXPECT_EQ(c->sourceWidth, 4);
    ASSERT_TRUE(GR_TPage_Draw(e, 10, 10));
    ASSERT_TRUE(GR_TPage_Draw_Ext(c, 0, 0, 30, 30, 2, 2, 0, 0xFFFFFF, 1.0));
    Batch_Flush();
    int redPixels = 0;
    for (int y = 8; y < 16; ++y)
        for (int x = 8; x < 18; ++x) redPixels += Pixel(x, y) == kRed;
    EXPECT_EQ(redPixels, 8);
    EXPECT_EQ(Pixel(11, 11), kRed);
    EXPECT_EQ(Pixel(14, 12), kRed);
    EXPECT_EQ(Pixel(30, 30), kBlue);
    EXPECT_EQ(Pixel(34, 30), kWhite);
    EXPECT_EQ(Pixel(37, 37), kBlue);
    EXPECT_EQ(Pixel(38, 38), 0u);
}

TEST_F(TexturePackageTest, PagesOverflowIntoMoreTextures) {
    packwriter::Project p;
    p.texturePageSize = 64;
    for (int i = 0; i < 3; ++i) p.backgrounds.push_back({"bg" + std::to_string(i), packwriter::FilledImage(40, 40, kRed)});
    ASSERT_TRUE(Load(p));
    EXPECT_EQ(Package_TextureCount(), 3);
    for (int i = 0; i < 3; ++i) {
        auto* e = reinterpret_cast<TPageEntry*>(Package_TexturePageEntry(i));
        EXPECT_TRUE(GR_Texture_Exists(e->texture)) << i;
        EXPECT_LE(e->sourceX + e->sourceWidth, 64);
    }
}

// A package read while the table holds 70,000 textures: its pages' ids pass
// 16 bits, and its entries name them whole (cut to 16 bits they would name
// a red filler). Freeing the package lets its entries and their handles go.
TEST_F(TexturePackageTest, PagesPastSixteenBitIdsAreNamedWholeByTheirEntries) {
    const uint32_t red = kRed;
    std::vector<int> fillers;
    while (GR_Texture_Count() < 70000) fillers.push_back(GR_Texture_Create_From_Pixels(1, 1, &red, 4));
    ASSERT_GE(fillers.back(), 0);
    ASSERT_TRUE(LoadBytes(ColouredPages(2)));
    for (int i = 0; i < 2; ++i) {
        const TPageEntry* e = Package_TexturePageEntry(i);
        ASSERT_NE(e, nullptr);
        EXPECT_GE(e->texture, 70000) << i;
        EXPECT_EQ(e->texture, Package_TextureId(i)) << i;
    }
    TPageEntry* second = Package_TexturePageEntry(1);
    ASSERT_TRUE(GR_TPage_Draw(second, 0, 0));
    EXPECT_EQ(Pixel(20, 20), PageColour(1));
    const int64_t handle = GR_TPage_Handle(second);
    ASSERT_EQ(GR_TPage_From_Handle(handle), second);
    Package_Free();
    EXPECT_EQ(GR_TPage_Package_Count(), 0u);
    EXPECT_EQ(GR_TPage_From_Handle(handle), nullptr);
    for (int id : fillers) GR_Texture_Free(id);
}

// A package read while every texture id is in use (the table filled with
// ids that hold no device texture): each page is refused with the error and
// named on the terminal, and its entries name no texture, never an id past
// the last, which a page-entry handle owns.
TEST_F(TexturePackageTest, PagesPastTheLastTextureIdAreRefusedAndNamed) {
    std::vector<int> empties;
    while (GR_Texture_Free_Slots_Held() > 0 || GR_Texture_Count() < TEXTURE_ID_LIMIT)
        empties.push_back(GR_Texture_Take_Empty());
    testsupport::ConsoleCapture console;
    ASSERT_TRUE(LoadBytes(ColouredPages(2)));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Package_TextureId(i), -1) << i;
        EXPECT_EQ(Package_TexturePageEntry(i)->texture, -1) << i;
        EXPECT_FALSE(GR_TPage_Draw(Package_TexturePageEntry(i), 0, 0)) << i;
        EXPECT_NE(console.text().find(RefusedLine(i, "(every texture id is in use)")), std::string::npos)
            << console.text();
    }
    EXPECT_NE(std::string(LastErrorText != nullptr ? LastErrorText : "").find(TEXTURE_LIMIT_MESSAGE),
              std::string::npos);
    EXPECT_EQ(GR_Texture_Count(), TEXTURE_ID_LIMIT);
    ErrorOccurred = 0;
    ErrorQuitting = 0;
}

// Pages decode ahead of the loader on other threads: every page still gets
// its own texture in page order, and a damaged page alone is refused.
TEST_F(TexturePackageTest, ManyPagesKeepTheirOrderAndADamagedOneIsRefusedAlone) {
    packwriter::Project p;
    p.texturePageSize = 64;
    const int pages = 9;
    for (int i = 0; i < pages; ++i)
        p.backgrounds.push_back({"bg" + std::to_string(i), packwriter::FilledImage(40, 40, 0xFF000000u | uint32_t(i * 20 + 5))});
    packwriter::Output out;
    std::string error;
    ASSERT_TRUE(packwriter::Write(p, {}, &out, &error)) << error;
    // The fourth page's image data fails its check.
    size_t at = 0;
    for (int i = 0; i < 4; ++i) at = out.package.find("\x89PNG", i == 0 ? 0 : at + 1);
    ASSERT_NE(at, std::string::npos);
    const size_t idat = out.package.find("IDAT", at);
    out.package[idat + 6] = char(out.package[idat + 6] ^ 0x55);
    auto* block = static_cast<unsigned char*>(MEM_ALLOC(out.package.size()));
    std::memcpy(block, out.package.data(), out.package.size());
    Package_HeaderPass(block, int(out.package.size()));
    ASSERT_TRUE(Package_MainPass(Package_Start(), Package_Size()));
    ASSERT_EQ(Package_TextureCount(), pages);
    for (int i = 0; i < pages; ++i) {
        auto* e = reinterpret_cast<TPageEntry*>(Package_TexturePageEntry(i));
        if (i == 3) {
            EXPECT_FALSE(GR_Texture_Exists(e->texture));
            continue;
        }
        ASSERT_TRUE(GR_Texture_Exists(e->texture)) << i;
        EXPECT_EQ(FirstPixel(i), 0xFF000000u | uint32_t(i * 20 + 5)) << i;
    }
}

// A page whose image offset is 0 has no image: the package loads, that
// page's entries have no texture and the other pages keep theirs.
TEST_F(TexturePackageTest, APageWithoutAnImageLoadsWithoutATexture) {
    std::string package = ColouredPages(3);
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, package.data() + at, 4);
        return size_t(v);
    };
    const size_t chunk = package.find("TXTR");
    ASSERT_NE(chunk, std::string::npos);
    ASSERT_EQ(u32(chunk + 8), 3u);
    const size_t second = u32(chunk + 8 + 4 + 4);
    ASSERT_EQ(package.compare(u32(second + 4), 4, "\x89PNG"), 0) << "the entry names its image";
    std::memset(package.data() + second + 4, 0, 4);
    ASSERT_TRUE(LoadBytes(package));
    ASSERT_EQ(Package_TextureCount(), 3);
    EXPECT_FALSE(GR_Texture_Exists(reinterpret_cast<TPageEntry*>(Package_TexturePageEntry(1))->texture));
    for (int i : {0, 2}) ExpectPageColour(i);
}

// Pages get their ids at load and their pixels on worker threads: whether a
// page is first used before its decode starts (taken over by the main
// thread) or while workers run, drawing it and reading it back give its
// pixels.
TEST_F(TexturePackageTest, PagesUsedBeforeOrDuringTheirDecodeGiveTheirPixels) {
    const int pages = 8;
    const std::string package = ColouredPages(pages);
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "workers held" : "workers running");
        GR_Page_HoldWorkers(held);
        ASSERT_TRUE(LoadBytes(package));
        if (held) {
            EXPECT_EQ(GR_Page_PendingCount(), pages);
        }
        for (int i = pages - 1; i >= 0; --i) {
            auto* e = reinterpret_cast<TPageEntry*>(Package_TexturePageEntry(i));
            if (i % 2 == 0) {
                ASSERT_TRUE(GR_TPage_Draw_Ext(e, 0, 0, float(i * 8), 20, 0.1f, 0.1f, 0, 0xFFFFFF, 1.0)) << i;
                Batch_Flush();
                EXPECT_EQ(Pixel(i * 8 + 1, 21), PageColour(i)) << i;
            } else {
                uint8_t* px = Texture_ReadPixels(GR_Texture_Get_Record(e->texture), e->sourceX + 3, e->sourceY + 3, 1, 1);
                ASSERT_NE(px, nullptr) << i;
                uint32_t bgra;
                std::memcpy(&bgra, px, 4);
                MemoryManager::Free(px);
                EXPECT_EQ(bgra, PageColour(i)) << i;
            }
        }
        EXPECT_EQ(GR_Page_PendingCount(), 0);
        GR_Page_HoldWorkers(false);
        Package_Free();
        GR_Texture_Free_All();
    }
}

// A page whose image data is broken is found out by its decoder, so the
// loader's message comes when the page is first used; a page whose header
// cannot be read fails at load as before. Either way the other pages draw.
TEST_F(TexturePackageTest, ABrokenPageSaysSoWhenItsPixelsAreNeeded) {
    struct Case {
        const char* name;
        const char* chunk;  // whose bytes are damaged
        int offset;         // from the chunk's tag
        bool atLoad;
    };
    const Case cases[] = {{"image data", "IDAT", 6, false}, {"header", "IHDR", 0, true}};
    const std::string clean = ColouredPages(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string package = clean;
        const size_t at = package.find(c.chunk, NthImage(package, 1)) + size_t(c.offset);
        package[at] = char(package[at] ^ 0x55);
        testsupport::ConsoleCapture console;
        GR_Page_HoldWorkers(true);
        ASSERT_TRUE(LoadBytes(package));
        const std::string message = "ReadPNG :: a PNG error occured\n";
        EXPECT_EQ(console.text().find(message) != std::string::npos, c.atLoad) << console.text();
        GR_Page_HoldWorkers(false);
        auto* broken = reinterpret_cast<TPageEntry*>(Package_TexturePageEntry(1));
        EXPECT_FALSE(GR_TPage_Draw(broken, 0, 0));
        EXPECT_NE(console.text().find(message), std::string::npos) << console.text();
        EXPECT_FALSE(GR_Texture_Exists(broken->texture));
        for (int i : {0, 2}) {
            auto* e = reinterpret_cast<TPageEntry*>(Package_TexturePageEntry(i));
            EXPECT_TRUE(GR_TPage_Draw(e, 0, 0)) << i;
        }
        Batch_Flush();
        Package_Free();
        GR_Texture_Free_All();
    }
}

// The game may end while pages still decode: the decoders stop, nothing is
// reported as broken, nothing is left allocated (the leak checker sees the
// copies), and loading the package again gives whole pages.
TEST_F(TexturePackageTest, EndingWhileDecodesRunStopsThemCleanly) {
    packwriter::Project p;
    p.texturePageSize = 512;
    uint32_t seed = 7;
    for (int i = 0; i < 6; ++i) {
        packwriter::Image noise{500, 500, std::vector<uint32_t>(500 * 500)};
        for (uint32_t& px : noise.pixels) px = 0xFF000000u | ((seed = seed * 1664525u + 1013904223u) >> 8);
        noise.pixels[0] = PageColour(i);
        p.backgrounds.push_back({"bg" + std::to_string(i), noise});
    }
    packwriter::Output out;
    std::string error;
    ASSERT_TRUE(packwriter::Write(p, {}, &out, &error)) << error;
    testsupport::ConsoleCapture console;
    ASSERT_TRUE(LoadBytes(out.package));
    Package_Free();
    GR_Texture_Free_All();
    EXPECT_EQ(GR_Page_PendingCount(), 0);
    EXPECT_EQ(console.text().find("PNG error"), std::string::npos) << console.text();
    ASSERT_TRUE(LoadBytes(out.package));
    ExpectPageColours(6);
}

// The decoder threads start with the first page (the first one starts the
// others) and serve every later load: loading again starts no thread, and
// its pages decode as before.
TEST_F(TexturePackageTest, DecoderThreadsAreStartedOnceAndServeLaterLoads) {
    const int pages = 5;
    const std::string package = ColouredPages(pages);
    ASSERT_TRUE(LoadBytes(package));
    const int limit = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    testsupport::WaitUntil([&] { return GR_Page_WorkerCount() >= limit; }, std::chrono::milliseconds(1));
    ASSERT_EQ(GR_Page_WorkerCount(), limit);
    Package_Free();
    GR_Texture_Free_All();
    const int threads = ThreadCount();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(LoadBytes(package));
        ExpectPageColours(pages);
        EXPECT_EQ(GR_Page_WorkerCount(), limit);
        EXPECT_EQ(ThreadCount(), threads);
        Package_Free();
        GR_Texture_Free_All();
    }
}

// Pages stored as BMP or TGA (rows from the bottom, 32-bit with alpha) load
// as textures, draw the right way up and keep their alpha.
TEST_F(TexturePackageTest, PagesStoredAsBmpOrTgaDrawAndReadBackTheirPixels) {
    constexpr uint32_t kGreen = 0xFF00FF00u;
    // A quarter of one colour each and a clear corner.
    packwriter::Image quarters{8, 8, std::vector<uint32_t>(64)};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            quarters.pixels[size_t(y) * 8 + x] = y < 4 ? (x < 4 ? kRed : kGreen) : (x < 4 ? kBlue : kWhite);
    quarters.pixels[63] = 0x00FFFFFFu;
    struct Case {
        const char* name;
        packwriter::PageFormat format;
        std::string start;  // the page image's first bytes
    };
    const Case cases[] = {{"BMP", packwriter::PageFormat::BMP, "BM"},
                          {"TGA", packwriter::PageFormat::TGA, std::string("\0\0\x02", 3)},
                          {"TGA, run lengths", packwriter::PageFormat::TGARunLength, std::string("\0\0\x0A", 3)}};
    int left = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        packwriter::Project p;
        p.pageFormat = c.format;
        p.backgrounds = {{"bg_quarters", quarters}};
        packwriter::Output out;
        std::string error;
        ASSERT_TRUE(packwriter::Write(p, {}, &out, &error)) << error;
        ASSERT_EQ(out.package.compare(PageImageAt(out.package, 0), c.start.size(), c.start), 0) << "the page's format";
        testsupport::ConsoleCapture console;
        ASSERT_TRUE(LoadBytes(out.package));
        EXPECT_EQ(console.text().find("could not be decoded"), std::string::npos) << console.text();
        auto* e = reinterpret_cast<TPageEntry*>(Package_TexturePageEntry(0));
        ASSERT_EQ(e->sourceWidth, 8);
        ASSERT_TRUE(GR_Texture_Exists(e->texture));
        ASSERT_TRUE(GR_TPage_Draw_Ext(e, 0, 0, float(left), 10, 2, 2, 0, 0xFFFFFF, 1.0));
        Batch_Flush();
        EXPECT_EQ(Pixel(left + 3, 13), kRed);
        EXPECT_EQ(Pixel(left + 12, 13), kGreen);
        EXPECT_EQ(Pixel(left + 3, 22), kBlue);
        EXPECT_EQ(Pixel(left + 12, 22), kWhite);
        EXPECT_EQ(Pixel(left + 15, 25), 0u) << "the clear corner draws nothing";
        uint8_t* px = Texture_ReadPixels(GR_Texture_Get_Record(e->texture), e->sourceX + 7, e->sourceY + 7, 1, 1);
        ASSERT_NE(px, nullptr);
        uint32_t corner;
        std::memcpy(&corner, px, 4);
        MemoryManager::Free(px);
        EXPECT_EQ(corner, 0x00FFFFFFu) << "the page keeps its alpha";
        Package_Free();
        GR_Texture_Free_All();
        left += 20;
    }
}

// A page's pixels are held once, by the device's texture: what its
// decoding allocated besides is given back once the texture is made, in
// every format, decoded at once or on a decoder thread. Measured by the
// bytes the process's allocator holds (the software renderer's textures
// among them), so a kept copy of the page shows whatever keeps it.
TEST_F(TexturePackageTest, APageIsHeldOnceByTheDevice) {
    constexpr int kSide = 1024;
    constexpr int64_t kPage = int64_t(kSide) * kSide * 4;
    packwriter::Image bands{kSide, kSide, std::vector<uint32_t>(size_t(kSide) * kSide)};
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            bands.pixels[size_t(y) * kSide + size_t(x)] = 0xFF000000u | uint32_t((x / 8 + y / 8) % 200) * 0x010305u;
    struct Case {
        const char* name;
        packwriter::PageFormat format;
    };
    const Case cases[] = {{"PNG", packwriter::PageFormat::PNG},
                          {"BMP", packwriter::PageFormat::BMP},
                          {"BMP, run lengths", packwriter::PageFormat::BMPRunLength},
                          {"TGA", packwriter::PageFormat::TGA},
                          {"TGA, run lengths", packwriter::PageFormat::TGARunLength}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        packwriter::Project p;
        p.texturePageSize = kSide;
        p.pageFormat = c.format;
        p.backgrounds = {{"bg_bands", bands}};
        packwriter::Output out;
        std::string error;
        ASSERT_TRUE(packwriter::Write(p, {}, &out, &error)) << error;
        auto* block = static_cast<unsigned char*>(MEM_ALLOC(out.package.size()));
        std::memcpy(block, out.package.data(), out.package.size());
        const int64_t before = testsupport::AllocatedBytes();
        Package_HeaderPass(block, int(out.package.size()));
        ASSERT_TRUE(Package_MainPass(Package_Start(), Package_Size()));
        auto* e = reinterpret_cast<TPageEntry*>(Package_TexturePageEntry(0));
        ASSERT_EQ(e->sourceWidth, kSide);
        ASSERT_TRUE(GR_Texture_Exists(e->texture));
        const int64_t held = testsupport::AllocatedBytes() - before;
        EXPECT_LT(held, kPage + kPage / 2) << "held for one page of " << kPage << " bytes";
        // Still there to read back, from any place on it.
        auto* px = Texture_ReadPixels(GR_Texture_Get_Record(e->texture), 300, 200, 2, 1);
        ASSERT_NE(px, nullptr);
        uint32_t read[2];
        std::memcpy(read, px, 8);
        MemoryManager::Free(px);
        EXPECT_EQ(read[0], bands.pixels[200 * kSide + 300]);
        EXPECT_EQ(read[1], bands.pixels[200 * kSide + 301]);
        Package_Free();
        GR_Texture_Free_All();
    }
}

// Once a page's texture is made, its image's bytes in the package go back to
// the system: the process holds the page's pixels once, in its texture, not
// also in the package for the game's life. The rest of the package stays.
TEST_F(TexturePackageTest, APagesImageIsLetGoOnceItsTextureIsMade) {
    constexpr int kSide = 1024;
    packwriter::Image bands{kSide, kSide, std::vector<uint32_t>(size_t(kSide) * kSide)};
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            bands.pixels[size_t(y) * kSide + size_t(x)] = 0xFF000000u | uint32_t((x / 3 + y * 7) % 251) * 0x010305u;
    const long page = sysconf(_SC_PAGESIZE);
    // Memory pages wholly inside [from, from + length) that the process holds.
    const auto resident = [page](const uint8_t* from, size_t length, size_t* whole) {
        const uintptr_t a = (reinterpret_cast<uintptr_t>(from) + uintptr_t(page) - 1) & ~uintptr_t(page - 1);
        const uintptr_t b = (reinterpret_cast<uintptr_t>(from) + length) & ~uintptr_t(page - 1);
        *whole = b > a ? (b - a) / uintptr_t(page) : 0;
        std::vector<unsigned char> in(*whole + 1);
        if (*whole == 0 || mincore(reinterpret_cast<void*>(a), b - a, in.data()) != 0) return size_t(0);
        return size_t(std::count_if(in.begin(), in.end() - 1, [](unsigned char v) { return (v & 1) != 0; }));
    };
    const packwriter::PageFormat formats[] = {packwriter::PageFormat::PNG, packwriter::PageFormat::BMP,
                                              packwriter::PageFormat::TGA, packwriter::PageFormat::BMPRunLength};
    for (packwriter::PageFormat format : formats) {
        SCOPED_TRACE(int(format));
        packwriter::Project p;
        p.texturePageSize = kSide;
        p.pageFormat = format;
        p.backgrounds = {{"bg_bands", bands}};
        packwriter::Output out;
        std::string error;
        ASSERT_TRUE(packwriter::Write(p, {}, &out, &error)) << error;
        const size_t image = PageImageAt(out.package, 0), chunk = out.package.find("TXTR");
        const size_t length = chunk + 8 + U32At(out.package, chunk + 4) - image;
        auto* block = static_cast<unsigned char*>(MEM_ALLOC(out.package.size()));
        std::memcpy(block, out.package.data(), out.package.size());
        size_t whole = 0;
        // The test means something: the image spans whole memory pages, held.
        ASSERT_EQ(resident(block + image, length, &whole), whole);
        ASSERT_GE(whole, 8u);
        Package_HeaderPass(block, int(out.package.size()));
        ASSERT_TRUE(Package_MainPass(Package_Start(), Package_Size()));
        auto* e = reinterpret_cast<TPageEntry*>(Package_TexturePageEntry(0));
        ASSERT_EQ(e->sourceWidth, kSide);
        GR_Page_Finish(e->texture);  // a PNG page's texture is made when first needed
        ASSERT_TRUE(GR_Texture_Exists(e->texture));
        EXPECT_EQ(resident(Package_Start() + image, length, &whole), 0u) << "of " << whole << " memory pages";
        // The texture was made from the image before it went.
        for (const int xy : {0, 517, kSide - 1}) {
            uint8_t* px = Texture_ReadPixels(GR_Texture_Get_Record(e->texture), xy, kSide - 1 - xy, 1, 1);
            ASSERT_NE(px, nullptr);
            uint32_t read;
            std::memcpy(&read, px, 4);
            MemoryManager::Free(px);
            EXPECT_EQ(read, bands.pixels[size_t(kSide - 1 - xy) * kSide + size_t(xy)]) << xy;
        }
        // Its images gone, the block cannot be read a second time: that is
        // said, not drawn as empty pages.
        EXPECT_FALSE(Package_MainPass(Package_Start(), Package_Size()));
        EXPECT_NE(std::string(Package_LoadFailure()).find("read once already"), std::string::npos)
            << Package_LoadFailure();
        Package_Free();
        GR_Texture_Free_All();
    }
}

// A page that cannot be decoded is named on the terminal by its number in
// the package, each with the decoder's reason, whether it fails at load or
// when first used; the pages beside it draw.
TEST_F(TexturePackageTest, APageThatCannotBeDecodedIsNamedWithItsReason) {
    struct Case {
        const char* name;
        packwriter::PageFormat format;
        size_t offset;  // of the damaged byte in the page image
        char value;
        const char* refusal;
    };
    const Case cases[] = {
        {"PNG", packwriter::PageFormat::PNG, 0, 0, "as PNG (IDAT: invalid stored block lengths)"},
        {"BMP", packwriter::PageFormat::BMP, 30, 1, "as BMP (its run lengths are of 32-bit pixels, which no BMP has)"},
        {"TGA", packwriter::PageFormat::TGA, 2, 7,
         "(not an image of a format this runtime reads; it begins 00 00 07 00)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string package = ColouredPages(3, c.format);
        for (int page : {0, 2}) Damage(&package, page, c.format, c.offset, c.value);
        // A texture made first takes the first id, so the ids of the pages
        // are not their numbers.
        const int first = GR_Texture_Create(1, 1, false);
        ASSERT_GE(first, 0);
        testsupport::ConsoleCapture console;
        testsupport::TerminalCapture terminal;
        ASSERT_TRUE(LoadBytes(package));
        for (int page : {0, 2})
            EXPECT_FALSE(GR_TPage_Draw(reinterpret_cast<TPageEntry*>(Package_TexturePageEntry(page)), 0, 0)) << page;
        Batch_Flush();
        const std::string text = terminal.text();
        for (int page : {0, 2})
            EXPECT_NE(text.find(RefusedLine(page, c.refusal)), std::string::npos) << text;
        EXPECT_EQ(text.find("Texture page 1 "), std::string::npos) << text;
        if (c.format == packwriter::PageFormat::PNG) {
            EXPECT_NE(console.text().find("ReadPNG :: a PNG error occured\n"), std::string::npos) << console.text();
        }
        ExpectPageColour(1);
        Package_Free();
        GR_Texture_Free_All();
    }
}

// A run-length BMP page whose few bytes declare a whole 4096 x 4096 texture
// is refused by its number, with the reason, instead of becoming one; a
// run-length page whose codes cover it, its blank row ends left to row-end
// codes, draws, as do the pages beside them.
TEST_F(TexturePackageTest, ARunLengthPageLoadsUnlessAFewBytesDeclareAWholeTexture) {
    std::string package = ColouredPages(3, packwriter::PageFormat::BMP);
    // Page 1: a 1 x 1 run-length BMP made 4096 x 4096, placed to end where
    // page 2's image begins, so it is all the page has.
    std::string bomb = packwriter::EncodeRunLengthBMP(packwriter::Image{1, 1, {kBlue}});
    int w = 0, h = 0;
    uint32_t* one = DecodePageImage(reinterpret_cast<const unsigned char*>(bomb.data()), int(bomb.size()), &w, &h,
                                    nullptr);
    ASSERT_NE(one, nullptr) << "the writer's image reads";
    EXPECT_EQ(*one, kBlue);
    MemoryManager::Free(one);
    for (size_t at : {18, 22}) std::memcpy(bomb.data() + at, "\0\x10\0\0", 4);
    const size_t second = PageImageAt(package, 2);
    ASSERT_GT(second - PageImageAt(package, 1), bomb.size());
    const uint32_t bombAt = uint32_t(second - bomb.size());
    package.replace(bombAt, bomb.size(), bomb);
    std::memcpy(package.data() + PageEntryAt(package, 1) + 4, &bombAt, 4);
    // Page 2: its own image again, as a run-length BMP.
    const std::string bmp = package.substr(second, U32At(package, second + 2));  // its file size
    packwriter::Image page;
    uint32_t* pixels = DecodePageImage(reinterpret_cast<const unsigned char*>(bmp.data()), int(bmp.size()),
                                       &page.width, &page.height, nullptr);
    ASSERT_NE(pixels, nullptr);
    page.pixels.assign(pixels, pixels + size_t(page.width) * size_t(page.height));
    MemoryManager::Free(pixels);
    const std::string runs = packwriter::EncodeRunLengthBMP(page, 0u);
    ASSERT_FALSE(runs.empty());
    ASSERT_LT(runs.size(), bmp.size());
    package.replace(second, runs.size(), runs);
    testsupport::TerminalCapture terminal;
    ASSERT_TRUE(LoadBytes(package));
    EXPECT_FALSE(GR_TPage_Draw(reinterpret_cast<TPageEntry*>(Package_TexturePageEntry(1)), 0, 0));
    Batch_Flush();
    const std::string text = terminal.text();
    EXPECT_NE(text.find(RefusedLine(1, "as BMP (its data (62 bytes) is too short for a 4096 x 4096 image: its runs "
                                       "and skips account for 4097 pixels)")),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Texture page 2 "), std::string::npos) << text;
    ExpectPageColour(0);
    ExpectPageColour(2);
}

// Pages whose entries name the same image share one texture, so the image is
// decoded once; when it cannot be decoded, every page naming it is named on
// the terminal with the reason. A page of its own image is left alone.
TEST_F(TexturePackageTest, PagesNamingOneImageShareItsTextureOrItsRefusal) {
    struct Case {
        const char* name;
        packwriter::PageFormat format;
        bool damaged;
        const char* refusal;
    };
    const Case cases[] = {
        {"PNG", packwriter::PageFormat::PNG, false, ""},
        {"BMP", packwriter::PageFormat::BMP, false, ""},
        {"PNG, damaged", packwriter::PageFormat::PNG, true, "as PNG (IDAT: invalid stored block lengths)"},
        {"BMP, damaged", packwriter::PageFormat::BMP, true,
         "as BMP (its run lengths are of 32-bit pixels, which no BMP has)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string package = ColouredPages(4, c.format);
        const uint32_t shared = uint32_t(PageImageAt(package, 0));
        for (int page : {1, 3}) {
            ASSERT_NE(PageImageAt(package, page), shared) << page;
            std::memcpy(package.data() + PageEntryAt(package, page) + 4, &shared, 4);
        }
        if (c.damaged) Damage(&package, 0, c.format, 30, 1);
        testsupport::TerminalCapture terminal;
        ASSERT_TRUE(LoadBytes(package));
        ASSERT_EQ(Package_TextureCount(), 4);
        EXPECT_EQ(Package_TextureId(1), Package_TextureId(0));
        EXPECT_EQ(Package_TextureId(3), Package_TextureId(0));
        EXPECT_NE(Package_TextureId(2), Package_TextureId(0));
        for (int page : {0, 1, 3}) {
            auto* e = reinterpret_cast<TPageEntry*>(Package_TexturePageEntry(page));
            if (c.damaged) EXPECT_FALSE(GR_TPage_Draw(e, 0, 0)) << page;
            else ExpectPageColour(page, 0);
        }
        Batch_Flush();
        ExpectPageColour(2);
        const std::string text = terminal.text();
        for (int page : {0, 1, 3})
            EXPECT_EQ(text.find(RefusedLine(page, c.refusal)) != std::string::npos, c.damaged) << page << text;
        EXPECT_EQ(text.find("Texture page 2 "), std::string::npos) << text;
        Package_Free();
        GR_Texture_Free_All();
    }
}

}  // namespace
