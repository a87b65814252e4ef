#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "Files/Background/Background_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/PixelFixture.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/Option_Main.h"
#include "Files/Run/Run_Load.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_Texture.h"
#include "PackageWriter.h"
#include "Platform/MemoryManager.h"
#include "Platform/LargestBlock.h"
#include "Shim/D3D9/D3D9Shim.h"
#include "support/ConsoleCapture.h"
#include "support/TestSupport.h"
#include "support/NoWindow.h"

namespace {

using packwriter::Image;
using packwriter::Masks;
using packwriter::Project;

// Writes a project and runs both loader passes over it.
class SpriteChunk : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_DATA_HOME", m_home.path().c_str(), 1); }
    void TearDown() override {
        Sprite_Clear();
        Package_Free();
        Script_Clear();
        Option_Init();
        Object_FreeAll();
    }
    bool Load(const Project& project) { return LoadBytes(Packed(project)); }
    // The package the writer makes of a project.
    static std::string Packed(const Project& project) {
        packwriter::Output out;
        std::string error;
        EXPECT_TRUE(packwriter::Write(project, {}, &out, &error)) << error;
        return out.package;
    }
    // Both loader passes over a package's bytes (changed after writing).
    static bool LoadBytes(const std::string& package) {
        auto* block = static_cast<unsigned char*>(MEM_ALLOC(package.size()));
        std::memcpy(block, package.data(), package.size());
        Package_HeaderPass(block, int(package.size()));
        return Package_MainPass(Package_Start(), Package_Size());
    }
    // An image whose pixels are opaque where set(x, y) holds.
    template <typename Set>
    static Image Picture(int w, int h, Set set) {
        Image image = packwriter::FilledImage(w, h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (set(x, y)) image.pixels[size_t(y * w + x)] = 0xFF102030;
        return image;
    }
    static bool MaskAt(const CSprite* s, int mask, int u, int v) {
        return s->m_masks[mask].bytes[v * s->m_width + u] == 1;
    }

    testsupport::TempDir m_home;
};

// The same with graphics up on the OpenGL device in a hidden window, so the
// package's pages become textures that can be read back.
class SpriteChunkOnPages : public SpriteChunk {
protected:
    void SetUp() override {
        SpriteChunk::SetUp();
        g_RenderStateManager.SetDefaults();
        g_GraphicsSettings = GraphicsSettings{};
        m_window = Shim_CreateGameWindow("pages", 64, 64, false);
        if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
        ASSERT_TRUE(GR_D3D_Init(m_window, 64, 64, 0));
    }
    void TearDown() override {
        SpriteChunk::TearDown();
        if (!m_window) return;
        GR_Texture_Free_All();
        GR_D3D_Shutdown();
        Shim_DestroyGameWindow(m_window);
        g_RenderStateManager.SetDefaults();
        g_GraphicsSettings = GraphicsSettings{};
    }
    // A project whose pages are stored in the format, the last package's
    // tables and textures gone for it.
    static Project Fresh(packwriter::PageFormat format) {
        Sprite_Clear();
        Background_Clear();
        Package_Free();
        GR_Texture_Free_All();
        Project p;
        p.pageFormat = format;
        return p;
    }
    // A frame begun on a cleared screen, drawing wherever it is asked to.
    static void BeginFrame() {
        ASSERT_TRUE(GR_D3D_Start_Frame());
        GR_Primitives_Reset();
        const int32_t wide[4] = {-100000, -100000, 100000, 100000};
        std::copy(std::begin(wide), std::end(wide), DrawRegion);
        GR_3D_Set_Custom_Ortho(false);
        D3D_Clear(0, 1.0f, 0, 1);
    }

    void* m_window = nullptr;
};

TEST_F(SpriteChunk, ReadsTheRecordFramesAndMasksInTheirBitOrder) {
    Project p;
    packwriter::Sprite ball;
    ball.name = "spr_ball";
    ball.xorigin = 4;
    ball.yorigin = 1;
    // Nine pixels wide: each mask row takes two bytes, pixel 8 in the second's top bit.
    ball.frames.push_back(Picture(9, 3, [](int x, int y) { return (x == 0 && y == 0) || (x == 8 && y == 2); }));
    ball.frames.push_back(Picture(9, 3, [](int x, int y) { return x == 7 && y == 1; }));
    ball.smooth = true;
    packwriter::Sprite wall;
    wall.name = "spr_wall";
    wall.frames.push_back(packwriter::FilledImage(4, 4, 0xFF000000));
    wall.masks = Masks::Shared;
    wall.bboxMode = 2;
    wall.bbox[0] = 1, wall.bbox[1] = 2, wall.bbox[2] = 3, wall.bbox[3] = 3;
    wall.precise = false;
    wall.preload = false;
    wall.transparent = false;
    p.sprites = {ball, wall};
    ASSERT_TRUE(Load(p));

    ASSERT_EQ(Sprite_Count(), 2);
    const CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(Sprite_GetName(0), "spr_ball");
    EXPECT_EQ(s->m_name, Sprite_GetName(0));
    EXPECT_EQ(s->m_numFrames, 2);
    EXPECT_EQ(s->m_width, 9);
    EXPECT_EQ(s->m_height, 3);
    EXPECT_EQ(s->m_xOrigin, 4);
    EXPECT_EQ(s->m_yOrigin, 1);
    EXPECT_EQ((std::vector<int>(s->m_bbox, s->m_bbox + 4)), (std::vector<int>{0, 0, 8, 2})) << "left, top, right, bottom";
    EXPECT_TRUE(s->m_transparent && s->m_smooth && s->m_preload && s->m_precise);
    EXPECT_EQ(s->m_collisionRadius, 6) << "ceil(sqrt(5^2 + 2^2))";
    ASSERT_TRUE(s->m_hasMasks);
    ASSERT_EQ(s->m_numMasks, 2);
    EXPECT_TRUE(MaskAt(s, 0, 0, 0));
    EXPECT_TRUE(MaskAt(s, 0, 8, 2));
    EXPECT_FALSE(MaskAt(s, 0, 7, 2));
    EXPECT_TRUE(MaskAt(s, 1, 7, 1));
    EXPECT_FALSE(MaskAt(s, 1, 0, 0));

    const CSprite* w = Sprite_Get(1);
    EXPECT_EQ((std::vector<int>(w->m_bbox, w->m_bbox + 4)), (std::vector<int>{1, 2, 3, 3}));
    EXPECT_FALSE(w->m_precise || w->m_preload || w->m_transparent);
    EXPECT_EQ(w->m_bboxMode, 2);
    EXPECT_EQ(w->m_numMasks, 1);
    int32_t* box = w->GetFrameBoundingBox(0);
    EXPECT_EQ((std::vector<int>(box, box + 4)), (std::vector<int>{0, 0, 4, 4})) << "from the frame's page entry";
    delete[] box;
    EXPECT_EQ(TPageEntry_Field(w->m_tpe[0], TPE_FRAME_W), 4);
}

// Frames on the package's pages have no pixels here: back in the automatic
// mode a sprite takes the box the package gave, or the one its masks give,
// and with neither the one its pixels on the page give.
TEST_F(SpriteChunkOnPages, BackInAutomaticModeAPackageSpriteTakesItsAutomaticBox) {
    const Image block = Picture(16, 16, [](int x, int y) { return x >= 4 && x <= 11 && y >= 2 && y <= 13; });
    struct Row {
        const char* name;
        int mode;
        Masks masks;
        std::vector<int> automatic;
    } const rows[] = {
        {"spr_auto", 0, Masks::None, {4, 2, 11, 13}},      // the package's own box
        {"spr_full", 1, Masks::Separate, {4, 2, 11, 13}},  // the masks' solid pixels
        {"spr_manual", 2, Masks::Shared, {4, 2, 11, 13}},
        {"spr_bare", 1, Masks::None, {4, 2, 11, 13}},  // the pixels on the page
        {"spr_bare_manual", 2, Masks::None, {4, 2, 11, 13}},
    };
    Project p;
    for (const Row& r : rows) {
        packwriter::Sprite s;
        s.name = r.name;
        s.frames.push_back(block);
        s.bboxMode = r.mode;
        s.bbox[0] = 1, s.bbox[1] = 1, s.bbox[2] = 2, s.bbox[3] = 2;
        s.masks = r.masks;
        p.sprites.push_back(s);
    }
    ASSERT_TRUE(Load(p));
    const std::vector<int> full = {0, 0, 15, 15};
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        CSprite* s = Sprite_Get(i);
        ASSERT_NE(s, nullptr);
        ASSERT_STREQ(Sprite_GetName(i), r.name);
        ASSERT_TRUE(s->DrawsFromPackage());
        auto box = [&] { return std::vector<int>(s->m_bbox, s->m_bbox + 4); };
        s->SetBoundingBoxMode(SPRITE_BBOX_AUTOMATIC);
        EXPECT_EQ(box(), r.automatic);
        s->SetBoundingBoxMode(SPRITE_BBOX_FULL);
        EXPECT_EQ(box(), full);
        s->SetBoundingBoxMode(SPRITE_BBOX_AUTOMATIC);
        EXPECT_EQ(box(), r.automatic) << "0, 1, 0";
        s->SetBoundingBoxMode(SPRITE_BBOX_MANUAL);
        const int32_t manual[4] = {3, 3, 5, 5};
        s->SetBoundingBox(manual);
        s->SetBoundingBoxMode(SPRITE_BBOX_AUTOMATIC);
        EXPECT_EQ(box(), r.automatic) << "from manual";
    }
    // A copy that still draws from the pages keeps the box to go back to.
    const int copy = Sprite_AddNew();
    ASSERT_TRUE(Sprite_Assign(copy, 0));
    CSprite* c = Sprite_Get(copy);
    ASSERT_TRUE(c->DrawsFromPackage());
    c->SetBoundingBoxMode(SPRITE_BBOX_FULL);
    c->SetBoundingBoxMode(SPRITE_BBOX_AUTOMATIC);
    EXPECT_EQ((std::vector<int>(c->m_bbox, c->m_bbox + 4)), (std::vector<int>{4, 2, 11, 13}));
}

// Where the package's entries lie: the chunk's offset table starts 12 bytes
// past its tag; a sprite's first frame entry is word 15 of its record, a
// background's entry word 4.
uint32_t Word(const std::string& package, size_t at) {
    uint32_t v;
    std::memcpy(&v, package.data() + at, 4);
    return v;
}
uint32_t RecordAt(const std::string& package, const char* chunk, int index) {
    const size_t tag = package.find(chunk);
    return tag == std::string::npos ? 0 : Word(package, tag + 12 + 4 * size_t(index));
}
uint32_t SpriteEntryAt(const std::string& package, int index) {
    return Word(package, RecordAt(package, "SPRT", index) + 60);
}
uint32_t BackgroundEntryAt(const std::string& package, int index) {
    return Word(package, RecordAt(package, "BGND", index) + 16);
}
void SetField(std::string* package, uint32_t entry, int field, int16_t value) {
    std::memcpy(package->data() + entry + 2 * size_t(field), &value, 2);
}

// A page entry's rectangles come from the package: what it claims past the
// sprite's own size is no part of the sprite, and what the page does not
// hold has no pixels. The box and the copy read only the part of the frame
// the page holds, within the sprite: no block of the claimed frame is ever
// made. A sprite whose own size no image can have keeps the whole frame for
// its box and is not copied; one no texture can hold is not copied either.
TEST_F(SpriteChunkOnPages, TheBoxAndTheCopyTakeNoClaimedFrameSizeOnTrust) {
    const Image block = Picture(16, 16, [](int x, int y) { return x >= 4 && x <= 11 && y >= 2 && y <= 13; });
    constexpr int16_t kKeep = 0;
    struct Row {
        const char* what;
        int32_t own;  // the sprite's width and height in its record
        int16_t frame, targetX;
        std::vector<int> automatic;
        const char* boxSaid;   // the box's console line
        const char* copySaid;  // the refused copy's, or none: the copy holds the frame's pixels
        bool refused = false;  // the entry itself, at load: the sprite and its copy keep no frame
    } const rows[] = {
        {"frame 32767", 16, 32767, kKeep, {4, 2, 11, 13}, nullptr, nullptr},
        {"frame 23171 x 23170", 16, 23171, kKeep, {4, 2, 11, 13}, nullptr, nullptr},
        {"frame 23170", 16, 23170, kKeep, {4, 2, 11, 13}, nullptr, nullptr},
        // Its pixels land past the sprite's 16 x 16: none of them is the sprite's.
        {"target 23000 in a 23170 frame", 16, 23170, 23000, {15, 15, 0, 0}, nullptr, nullptr, true},
        {"own 32767", 32767, 32767, kKeep, {0, 0, 32766, 32766}, "larger than any image: the whole frame stands in",
         "larger than any image: it cannot be copied"},
        {"own 23170", 23170, 23170, kKeep, {4, 2, 11, 13}, nullptr, "larger than any texture: it cannot be copied"},
    };
    // Pages decoded on a worker (PNG) and at once (BMP).
    for (const packwriter::PageFormat format : {packwriter::PageFormat::PNG, packwriter::PageFormat::BMP}) {
        SCOPED_TRACE(int(format));
        Project p = Fresh(format);
        for (size_t i = 0; i < std::size(rows); ++i) {
            packwriter::Sprite s;
            s.name = "spr_claim" + std::to_string(i);
            s.frames.push_back(block);
            s.bboxMode = 1;
            s.masks = Masks::None;
            p.sprites.push_back(s);
        }
        std::string package = Packed(p);
        for (size_t i = 0; i < std::size(rows); ++i) {
            const Row& r = rows[i];
            const uint32_t record = RecordAt(package, "SPRT", int(i)), entry = SpriteEntryAt(package, int(i));
            ASSERT_NE(entry, 0u);
            std::memcpy(package.data() + record + 4, &r.own, 4);
            std::memcpy(package.data() + record + 8, &r.own, 4);
            SetField(&package, entry, TPE_FRAME_W, r.frame);
            SetField(&package, entry, TPE_FRAME_H, r.frame == 23171 ? 23170 : r.frame);
            if (r.targetX != kKeep) SetField(&package, entry, TPE_TARGET_X, r.targetX);
        }
        ASSERT_TRUE(LoadBytes(package));
        for (int i = 0; i < int(std::size(rows)); ++i) {
            const Row& r = rows[i];
            SCOPED_TRACE(r.what);
            CSprite* s = Sprite_Get(i);
            ASSERT_NE(s, nullptr);
            ASSERT_TRUE(s->DrawsFromPackage());
            ASSERT_EQ(s->m_width, r.own) << "the package claims the sprite's size";
            testsupport::DebugConsoleCapture console;
            MemoryManager::ResetLargestBlock();
            s->SetBoundingBoxMode(SPRITE_BBOX_AUTOMATIC);
            EXPECT_EQ(std::vector<int>(s->m_bbox, s->m_bbox + 4), r.automatic);
            s->SetBoundingBoxMode(SPRITE_BBOX_FULL);
            s->SetBoundingBoxMode(SPRITE_BBOX_AUTOMATIC);
            EXPECT_EQ(std::vector<int>(s->m_bbox, s->m_bbox + 4), r.automatic);
            const int copy = Sprite_Duplicate(i);
            ASSERT_TRUE(Sprite_Exists(copy));
            // A 16 x 16 frame is 1 KB; the claimed frames 2 GB.
            EXPECT_LT(MemoryManager::LargestBlock(), 1 << 20) << "nothing the size of the claimed frame";
            const size_t boxSaid = r.boxSaid != nullptr ? console.out.find(r.boxSaid) : std::string::npos;
            EXPECT_EQ(boxSaid != std::string::npos, r.boxSaid != nullptr) << console.out;
            if (boxSaid != std::string::npos) {
                EXPECT_EQ(console.out.find(r.boxSaid, boxSaid + 1), std::string::npos) << "said once";
            }
            const CSprite* c = Sprite_Get(copy);
            if (r.refused) {
                EXPECT_EQ(s->m_tpe[0], nullptr);
                EXPECT_TRUE(c->DrawsFromPackage()) << "nothing to copy off the page";
                continue;
            }
            if (r.copySaid != nullptr) {
                EXPECT_NE(console.out.find(r.copySaid), std::string::npos) << console.out;
                EXPECT_TRUE(c->DrawsFromPackage()) << "it keeps drawing from the page";
                continue;
            }
            if (c->DrawsFromPackage() || c->m_numBitmaps != 1 || c->m_bitmaps[0]->GetWidth() != 16 ||
                c->m_bitmaps[0]->GetHeight() != 16) {
                ADD_FAILURE() << "the copy holds no frame of the sprite's own size";
                continue;
            }
            const CBitmap32* frame = c->m_bitmaps[0];
            const bool inside = r.targetX == kKeep;
            EXPECT_EQ(frame->Pixel(4, 2), inside ? 0xFF102030u : 0u);
            EXPECT_EQ(frame->Pixel(11, 13), inside ? 0xFF102030u : 0u);
            EXPECT_EQ(frame->Pixel(3, 2), 0u);
        }
    }
}

// An entry with a size below 0 would draw a mirrored sliver of whatever lies
// beside its rectangle on the page; one whose target leaves its frame would
// draw where the frame's box says nothing is. Each is refused where it is
// read, with its reason, and its frame draws nothing; the others draw.
TEST_F(SpriteChunkOnPages, AnEntryOfNegativeSizeOrATargetOutsideItsFrameIsRefusedWithItsReason) {
    constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;
    struct Row {
        const char* what;
        std::vector<std::pair<int, int16_t>> fields;
        const char* said;  // the refusal's line, or none: the frame draws whole
    } const rows[] = {
        {"as written", {}, nullptr},
        {"frame width -16", {{TPE_FRAME_W, -16}}, "a frame of -16 x 16"},
        {"frame height -1", {{TPE_FRAME_H, -1}}, "a frame of 16 x -1"},
        {"source width -16", {{TPE_SOURCE_W, -16}}, "a source of -16 x 16"},
        {"target height -2", {{TPE_TARGET_H, -2}}, "a target of 16 x -2"},
        {"target x 10", {{TPE_TARGET_X, 10}}, "a target of 16 x 16 at (10, 0) outside its 16 x 16 frame"},
        {"target y -3", {{TPE_TARGET_Y, -3}}, "a target of 16 x 16 at (0, -3) outside its 16 x 16 frame"},
        {"a smaller target inside", {{TPE_TARGET_X, 4}, {TPE_TARGET_W, 12}}, nullptr},
    };
    for (const packwriter::PageFormat format : {packwriter::PageFormat::PNG, packwriter::PageFormat::BMP}) {
        SCOPED_TRACE(int(format));
        Project p = Fresh(format);
        // Red frames between green ones on the page: what a frame must not draw.
        for (size_t i = 0; i < std::size(rows); ++i) {
            packwriter::Sprite s;
            s.name = "spr_" + std::to_string(i);
            s.frames.push_back(packwriter::FilledImage(16, 16, kRed));
            s.masks = Masks::None;
            p.sprites.push_back(s);
            s.name = "spr_green" + std::to_string(i);
            s.frames[0] = packwriter::FilledImage(16, 16, kGreen);
            p.sprites.push_back(s);
        }
        packwriter::Background blue;
        blue.name = "bg_blue";
        blue.image = packwriter::FilledImage(12, 12, 0xFF0000FFu);
        p.backgrounds.push_back(blue);
        std::string package = Packed(p);
        for (size_t i = 0; i < std::size(rows); ++i)
            for (const auto& [field, value] : rows[i].fields)
                SetField(&package, SpriteEntryAt(package, int(2 * i)), field, value);
        SetField(&package, BackgroundEntryAt(package, 0), TPE_FRAME_W, -12);
        testsupport::DebugConsoleCapture console;
        ASSERT_TRUE(LoadBytes(package));
        EXPECT_NE(console.out.find("Background bg_blue: its page entry claims a frame of -12 x 12: it draws nothing\n"),
                  std::string::npos)
            << console.out;
        EXPECT_EQ(Background_Get(0)->m_tpe, nullptr);
        for (size_t i = 0; i < std::size(rows); ++i) {
            const Row& r = rows[i];
            SCOPED_TRACE(r.what);
            const std::string line = "Sprite spr_" + std::to_string(i) + ": frame 0's page entry claims ";
            if (r.said != nullptr) {
                EXPECT_NE(console.out.find(line + r.said + ": the frame draws nothing\n"), std::string::npos)
                    << console.out;
            } else {
                EXPECT_EQ(console.out.find(line), std::string::npos) << console.out;
            }
            CSprite* s = Sprite_Get(int(2 * i));
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->m_tpe[0] == nullptr, r.said != nullptr);
            BeginFrame();
            s->Draw(0, 24, 24);
            Background_Get(0)->Draw(0, 0);
            const std::vector<uint32_t> px = ReadScreen(64, 64);
            GR_D3D_Finish_Frame(true);
            int red = 0, other = 0;
            for (uint32_t v : px) (v == kRed ? red : other) += v != 0;
            EXPECT_EQ(red, r.said != nullptr ? 0 : r.fields.empty() ? 256 : 12 * 16);
            EXPECT_EQ(other, 0) << "nothing from beside the frame, and no background";
        }
    }
    Background_Clear();
}

// A source rectangle claiming more than its sprite or background holds
// draws the part that is theirs, and a copy reads back only what the page
// holds of it: it draws on its own.
TEST_F(SpriteChunkOnPages, ASourceClaimingMoreThanItsResourceDrawsAndCopiesWhatIsOnThePage) {
    constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;
    for (const packwriter::PageFormat format : {packwriter::PageFormat::PNG, packwriter::PageFormat::BMP}) {
        SCOPED_TRACE(int(format));
        Project p = Fresh(format);
        packwriter::Sprite red;
        red.name = "spr_red";
        red.frames.push_back(packwriter::FilledImage(16, 16, kRed));
        red.masks = Masks::None;
        p.sprites.push_back(red);
        packwriter::Sprite edge = red;
        edge.name = "spr_edge";
        p.sprites.push_back(edge);
        packwriter::Background green;
        green.name = "bg_green";
        green.image = packwriter::FilledImage(12, 12, kGreen);
        p.backgrounds.push_back(green);
        std::string package = Packed(p);
        const uint32_t sprite = SpriteEntryAt(package, 0), background = BackgroundEntryAt(package, 0);
        ASSERT_NE(sprite, 0u);
        ASSERT_NE(background, 0u);
        ASSERT_NE(sprite, background);
        for (const int field : {TPE_SOURCE_W, TPE_SOURCE_H}) {
            SetField(&package, sprite, field, 32767);
            SetField(&package, background, field, 23170);
        }
        ASSERT_TRUE(LoadBytes(package));
        ASSERT_TRUE(Sprite_Get(0)->DrawsFromPackage());
        ASSERT_EQ(Background_Get(0)->GetWidth(), 12);
        // The edge sprite is the red one moved 4 columns past its page's left
        // edge: the sampler would smear the page's first column over them.
        const TPageEntry* redEntry = Sprite_Get(0)->m_tpe[0];
        ASSERT_EQ(redEntry->sourceX, 0) << "the red frame starts the page";
        TPageEntry* edgeEntry = Sprite_Get(1)->m_tpe[0];
        std::memcpy(edgeEntry, redEntry, sizeof *edgeEntry);
        edgeEntry->sourceX = -4;
        edgeEntry->sourceWidth = 16;

        MemoryManager::ResetLargestBlock();
        const int spriteCopy = Sprite_Duplicate(0), backgroundCopy = Background_Duplicate(0);
        EXPECT_LT(MemoryManager::LargestBlock(), 1 << 20) << "nothing the size of the claimed sources";
        ASSERT_FALSE(Sprite_Get(spriteCopy)->DrawsFromPackage());
        const CBackground* bc = Background_Get(backgroundCopy);
        ASSERT_EQ(bc->m_tpe, nullptr) << "the copy owns its image";
        ASSERT_NE(bc->m_bitmap, nullptr);
        EXPECT_EQ(bc->m_bitmap->GetWidth(), 12) << "the background's own size";
        EXPECT_EQ(bc->m_bitmap->GetHeight(), 12);

        BeginFrame();
        testsupport::DebugConsoleCapture console;
        Sprite_Get(0)->Draw(0, 0, 0);
        Sprite_Get(spriteCopy)->Draw(0, 20, 0);
        Background_Get(0)->Draw(0, 20);
        bc->Draw(20, 20);
        Sprite_Get(1)->Draw(0, 40, 0);
        Sprite_Get(1)->DrawExt(0, 40, 20, 1, 1, 0, 0xFFFFFF, 1);
        Sprite_Get(1)->DrawPart(0, 0, 0, 16, 16, 40, 40, 1, 1, 0xFFFFFF, 1);
        const std::vector<uint32_t> px = ReadScreen(64, 64);
        GR_D3D_Finish_Frame(true);
        EXPECT_EQ(console.out, "");
        auto at = [&](int x, int y) { return px[size_t(y) * 64 + size_t(x)]; };
        for (const auto& [x, y, want] : std::vector<std::tuple<int, int, uint32_t>>{
                 {0, 0, kRed}, {15, 15, kRed}, {16, 8, 0u}, {20, 0, kRed}, {35, 15, kRed}, {36, 15, 0u},
                 {0, 20, kGreen}, {11, 31, kGreen}, {12, 31, 0u}, {20, 20, kGreen}, {31, 31, kGreen}, {32, 20, 0u},
                 // Nothing where the source lies off the page; the rest in place.
                 {40, 0, 0u}, {43, 15, 0u}, {44, 0, kRed}, {55, 15, kRed}, {40, 20, 0u}, {43, 35, 0u},
                 {44, 20, kRed}, {55, 35, kRed}, {40, 40, 0u}, {43, 55, 0u}, {44, 40, kRed}, {55, 55, kRed}}) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_EQ(at(x, y), want);
        }
    }
    Background_Clear();
}

TEST_F(SpriteChunk, TheTableFindsByExactNameAndAppendsNewSprites) {
    Project p;
    for (const char* name : {"a", "b", "c"}) {
        packwriter::Sprite s;
        s.name = name;
        s.frames.push_back(packwriter::FilledImage(2, 2, 0xFFFFFFFF));
        s.masks = Masks::None;
        p.sprites.push_back(s);
    }
    ASSERT_TRUE(Load(p));
    EXPECT_EQ(Sprite_Find("b"), 1);
    EXPECT_EQ(Sprite_Find("B"), -1);
    EXPECT_FALSE(Sprite_Get(2)->m_hasMasks);
    EXPECT_TRUE(Sprite_Delete(1));
    EXPECT_FALSE(Sprite_Exists(1));
    EXPECT_STREQ(Sprite_GetName(1), "<undefined>");
    EXPECT_EQ(Sprite_Find("b"), -1);
    EXPECT_EQ(Sprite_AddNew(), 3) << "a hole is never reused";
    EXPECT_EQ(Sprite_AddNew(), 4);
    EXPECT_STREQ(Sprite_GetName(4), "__newsprite4");
    EXPECT_EQ(Sprite_Get(4)->m_index, 4);
    EXPECT_EQ(Sprite_Get(99), nullptr);
    EXPECT_EQ(Sprite_Get(-1), nullptr);
}

TEST_F(SpriteChunk, DamagedEntriesFailTheLoad) {
    Project p;
    packwriter::Sprite s;
    s.name = "big";
    s.frames.push_back(packwriter::FilledImage(8, 8, 0xFFFFFFFF));
    p.sprites.push_back(s);
    packwriter::Output out;
    std::string error;
    ASSERT_TRUE(packwriter::Write(p, {}, &out, &error)) << error;
    // The entry's width: masks of that size cannot fit in the package.
    const size_t sprt = out.package.find("SPRT");
    ASSERT_NE(sprt, std::string::npos);
    uint32_t entry;
    std::memcpy(&entry, out.package.data() + sprt + 12, 4);
    const int32_t huge = 1 << 20;
    std::memcpy(out.package.data() + entry + 4, &huge, 4);
    EXPECT_FALSE(LoadBytes(out.package));
}

TEST_F(SpriteChunk, AMaskCountThePackageCannotHoldFailsTheLoadForEmptyMasksToo) {
    // Each mask takes at least one byte of the package, even when the
    // sprite's width or height makes its bits empty.
    struct Case {
        int32_t widthAt;  // 4: width, 8: height
        int32_t masks;
    } const cases[] = {{4, INT32_MAX}, {8, 100000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.masks);
        Project p;
        packwriter::Sprite s;
        s.name = "flat";
        s.frames.push_back(packwriter::FilledImage(8, 8, 0xFFFFFFFF));
        p.sprites.push_back(s);
        packwriter::Output out;
        std::string error;
        ASSERT_TRUE(packwriter::Write(p, {}, &out, &error)) << error;
        const size_t sprt = out.package.find("SPRT");
        ASSERT_NE(sprt, std::string::npos);
        uint32_t entry;
        std::memcpy(&entry, out.package.data() + sprt + 12, 4);
        const int32_t zero = 0;
        std::memcpy(out.package.data() + entry + c.widthAt, &zero, 4);
        int32_t frames;
        std::memcpy(&frames, out.package.data() + entry + 56, 4);
        ASSERT_EQ(frames, 1);
        std::memcpy(out.package.data() + entry + 64, &c.masks, 4);
        EXPECT_FALSE(LoadBytes(out.package));
        TearDown();
    }
}

}  // namespace
