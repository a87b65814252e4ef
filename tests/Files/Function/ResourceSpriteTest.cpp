// Sprites and backgrounds made, changed, saved and read back by game code,
// with the pixels checked on the device (headless).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Files/Background/Background_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Function.h"
#include "Files/Font/Font_Main.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/PixelFixture.h"
#include "Files/Graphics_API/PNG_Main.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Platform/TBitmap.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "support/ConsoleCapture.h"
#include "support/FileAreas.h"
#include "support/ScriptHarness.h"
#include "support/TestSupport.h"
#include "support/NoWindow.h"

namespace {

// Drives the sprite and background built-ins from script text and checks the result in three
// places: the values the getters return, the pixels of the frame bitmaps, and the pixels drawn on
// the device. The fixture opens the window, empties the tables and clears the frame before each
// test; helpers then run code, evaluate expressions and build one-colour sprites from a surface.
// Files go through a save area of their own, where images are written, read back and decoded.
// Sprite, background and texture tables are global, so the tests rely on starting empty and on
// freeing whatever they take from the texture table.
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

// A decoded PNG of the save area: width, height and 0xAARRGGBB pixels.
struct SavedImage {
    // Both stay -1 when the file is absent, so a comparison of the size fails.
    int width = -1, height = -1;
    std::vector<uint32_t> pixels;
    // No range check: the caller has to compare the size first.
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Two buffers are involved. The file bytes are the caller's to free, while the decoded pixels stay
// with the decoder until FreeDecodedPNG, so they are copied into the vector before that call.
SavedImage ReadSaved(const char* name) {
    SavedImage image;
    int size = 0;
    unsigned char* bytes = LoadSave_ReadSaveFile(name, &size);
    if (bytes == nullptr) return image;
    const uint32_t* pixels = DecodePNG(bytes, size, &image.width, &image.height, false);
    if (pixels != nullptr) image.pixels.assign(pixels, pixels + size_t(image.width) * size_t(image.height));
    FreeDecodedPNG();
    MemoryManager::Free(bytes);
    return image;
}


class ResourceSprites : public PixelTest {
protected:
    // The base class opens the window, so it goes first, and without a window the test ends before
    // anything touches the device. The frame is cleared to 0, which is why the tests read 0
    // wherever nothing was drawn.
    void SetUp() override {
        PixelTest::SetUp();
        if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
        Sprite_Clear();
        Background_Clear();
        GR_Primitives_Reset();
        D3D_Clear(0, 1.0f, 0, 1);
    }
    // Runs even when SetUp stopped for lack of a window, hence the check before the device calls.
    // Surfaces and textures are freed while the device still exists, ahead of the base class.
    void TearDown() override {
        Sprite_Clear();
        Background_Clear();
        if (m_window) {
            GR_Surface_Free_All();
            GR_Texture_Free_All();
        }
        PixelTest::TearDown();
    }
    // For code that must raise no report; rows that expect one call h.Run themselves. Only the
    // bytecode engine is used here.
    void Run(const std::string& code) {
        EXPECT_TRUE(h.Run(code, true)) << code << ": " << h.error << h.compileError;
        EXPECT_EQ(h.error, "") << code;
    }
    // Tests often pack several small results into one number by weight: a width of 8 and a height
    // of 4 read as width * 10 + height give 84. The weights work only while each part is smaller
    // than the step to the next one.
    double Num(const std::string& expression) { return h.Eval(expression, true).real(); }
    std::string Text(const std::string& expression) { return h.Eval(expression, true).text(); }

    // A sprite of one w x h frame per colour, made from a surface.
    int Strip(std::initializer_list<const char*> colours, int w, int h) {
        // One surface is cleared to each colour in turn. The first colour creates the sprite and
        // the others are added to it as frames. global.spr is overwritten by each call, so a test
        // that needs two sprites has to keep the returned indices.
        std::string code = "global.s = surface_create(" + std::to_string(w) + ", " + std::to_string(h) + ");";
        bool first = true;
        for (const char* colour : colours) {
            code += std::string("surface_set_target(global.s); draw_clear_alpha(") + colour + ", 1); surface_reset_target();";
            code += first ? "global.spr = sprite_create_from_surface(global.s, 0, 0, " + std::to_string(w) + ", " +
                                std::to_string(h) + ", 0, 0, 0, 0);"
                          : "sprite_add_from_surface(global.spr, global.s, 0, 0, " + std::to_string(w) + ", " +
                                std::to_string(h) + ", 0, 0);";
            first = false;
        }
        code += "surface_free(global.s);";
        Run(code);
        return int(Num("global.spr"));
    }

    // Calls a routine as compiled code does, with any argument count: the
    // older argument lists are not accepted by the compiler of script text.
    struct Arg {
        // A text that is not null marks a string argument; otherwise the number counts.
        double real = 0;
        const char* text = nullptr;
        Arg(double r) : real(r) {}
        // Needed beside the double constructor: a literal 0 would otherwise convert equally well
        // to a double and to a null text pointer, and would not compile.
        Arg(int r) : real(r) {}
        Arg(const char* t) : text(t) {}
    };
    // Passes the arguments straight to the named routine, so the count it sees is the length of
    // the list. That lets a test reach the branches that choose by argument count.
    double Call(const char* name, std::initializer_list<Arg> list) {
        std::vector<testsupport::ScriptHarness::CallArg> args;
        for (const Arg& a : list) {
            if (a.text != nullptr) args.emplace_back(std::string(a.text));
            else args.emplace_back(a.real);
        }
        const testsupport::HeldValue result = h.CallCompiled(name, args);
        EXPECT_FALSE(h.exited) << name;
        return result.real();
    }

    // 0xDEADBEEF for a pixel that is not there, so a misbehaving routine
    // fails the comparison rather than ending the program.
    static uint32_t ImagePixel(const CBitmap32* image, int x, int y) {
        if (image == nullptr || x < 0 || y < 0 || x >= image->GetWidth() || y >= image->GetHeight())
            return 0xDEADBEEF;
        return image->Pixel(x, y);
    }
    static uint32_t FramePixel(int sprite, int frame, int x, int y) {
        const CSprite* s = Sprite_Get(sprite);
        // The bound is the number of bitmaps and not of frames, as a sprite on a package page has
        // frames without any bitmap.
        if (s == nullptr || frame < 0 || frame >= s->m_numBitmaps) return 0xDEADBEEF;
        return ImagePixel(s->m_bitmaps[frame], x, y);
    }
    static uint32_t BackgroundPixel(int background, int x, int y) {
        const CBackground* b = Background_Get(background);
        return b != nullptr ? ImagePixel(b->m_bitmap, x, y) : 0xDEADBEEF;
    }

    // Walks the device's own list rather than the id table, so an id that holds no device texture
    // is not counted. Tests compare with a baseline taken first, because the list need not be
    // empty at the start.
    static int TexturesOnTheDevice() {
        int count = 0;
        for (const Texture* t = Texture_GetList(); t != nullptr; t = t->next) ++count;
        return count;
    }

    // Declared ahead of the harness, so it is destroyed after it.
    testsupport::FileAreas m_files;
    testsupport::ScriptHarness h{{InitGraphicsFunctions, InitResourceFunctions}};
};

TEST_F(ResourceSprites, SurfaceGrabsMakeFramesAndAddedFramesTakeTheSpritesSize) {
    // The surface is red on the left half and lime on the right. The first grab takes all of it
    // with origin (3, 1). The second takes 4 x 2 from x = 4, which is lime only, so a wrong source
    // place would bring red into frame 1.
    Run("s = surface_create(8, 4); surface_set_target(s); draw_clear_alpha(c_red, 1);"
        "draw_set_colour(c_lime); draw_rectangle(4, 0, 8, 4, false); surface_reset_target();"
        "global.spr = sprite_create_from_surface(s, 0, 0, 8, 4, 0, 0, 3, 1);"
        "sprite_add_from_surface(global.spr, s, 4, 0, 4, 2, 0, 0); surface_free(s);");
    const int spr = int(Num("global.spr"));
    EXPECT_EQ(Num("sprite_get_number(global.spr)"), 2);
    EXPECT_EQ(Num("sprite_get_width(global.spr) * 10 + sprite_get_height(global.spr)"), 84);
    EXPECT_EQ(Num("sprite_get_xoffset(global.spr) * 10 + sprite_get_yoffset(global.spr)"), 31);
    EXPECT_EQ(Num("sprite_get_precise(global.spr) * 10 + sprite_get_preload(global.spr)"), 10);
    EXPECT_EQ(Text("sprite_get_name(global.spr)"), "__newsprite0");
    EXPECT_EQ(FramePixel(spr, 0, 0, 0), kRed);
    EXPECT_EQ(FramePixel(spr, 0, 6, 2), kGreen);
    EXPECT_EQ(FramePixel(spr, 1, 0, 0), kGreen) << "the 4 x 2 grab is scaled up to 8 x 4";
    EXPECT_EQ(FramePixel(spr, 1, 7, 3), kGreen);
    // Drawn like any sprite: frame 1 at (10, 10) less the origin.
    Run("draw_sprite(global.spr, 1, 13, 11); draw_sprite(global.spr, 0, 33, 31);");
    EXPECT_EQ(Pixel(10, 10), kGreen);
    EXPECT_EQ(Pixel(17, 13), kGreen);
    EXPECT_EQ(Pixel(18, 10), 0u);
    EXPECT_EQ(Pixel(30, 30), kRed);
    EXPECT_EQ(Pixel(36, 30), kGreen);
}

// Frames appended one at a time from a surface, each a red rectangle on
// black (removed as the background): the new frame alone is made, so the
// earlier frames keep their textures and the ids game code holds; box
// and masks come out as a rebuild of every frame would make them, also
// after box or mask changes that the appended frame must not build on.
TEST_F(ResourceSprites, AnAppendedFrameIsMadeAloneAndTheSpriteComesOutAsARebuildMakesIt) {
    struct Rectangle {
        int x1, y1, x2, y2;
    };
    // Together the four rectangles cover x 0 to 6 and y 1 to 6, which is the automatic box {0, 1,
    // 6, 6} that the rows expect. No single one of them has that box, so a box taken from only the
    // last frame would show.
    const Rectangle rects[] = {{2, 2, 3, 3}, {5, 1, 6, 1}, {0, 5, 0, 6}, {4, 4, 4, 4}};  // frame f takes f mod 4
    constexpr int kFrames = 19;
    struct Row {
        const char* before;  // run on the sprite after its first frame
        int32_t box[4];
        bool masks;  // precise masks of each frame's rectangle
    };
    // Each row puts the sprite in another state before the appends. A manual box has to survive
    // them, a mask made by hand has to give way to the frames' own, and a sprite that is not
    // precise must end with no masks at all.
    const Row rows[] = {
        {"", {0, 1, 6, 6}, true},
        {"sprite_set_bbox_mode(global.spr, 2); sprite_set_bbox(global.spr, 1, 1, 2, 2);", {1, 1, 2, 2}, true},
        // A mask made by hand is dropped for the frames' own, as a rebuild does.
        {"sprite_collision_mask(global.spr, 0, 1, 0, 0, 0, 0, 2, 0);", {0, 1, 6, 6}, true},
        {"sprite_set_precise(global.spr, 0);", {0, 1, 6, 6}, false},
    };
    // Black is the colour removed as background, since the grabs pass 1 for it; what is left of
    // each frame is its red rectangle.
    auto frame = [](const Rectangle& r) {
        return "surface_set_target(global.s); draw_clear_alpha(c_black, 1); draw_set_colour(c_red);"
               "draw_rectangle(" +
               std::to_string(r.x1) + ", " + std::to_string(r.y1) + ", " + std::to_string(r.x2) + ", " +
               std::to_string(r.y2) + ", false); surface_reset_target();";
    };
    for (const Row& row : rows) {
        // A free id below the sprite's: a frame whose texture were made again would take it.
        const int spare = GR_Texture_Create(2, 2, false);
        Run("global.s = surface_create(8, 8);" + frame(rects[0]) +
            "global.spr = sprite_create_from_surface(global.s, 0, 0, 8, 8, 1, 0, 0, 0);" + row.before);
        // Freed only after the sprite has its texture, so the hole lies below it. The next texture
        // made takes the hole, and a frame 0 made again would no longer match the id recorded
        // below.
        GR_Texture_Free(spare);
        CSprite* s = Sprite_Get(int(Num("global.spr")));
        ASSERT_NE(s, nullptr);
        const int64_t texture = s->GetTexture(0);
        const TPageEntry* entry = s->m_tpe[0];
        // Past the first rooms the frame arrays grow into.
        for (int f = 1; f < kFrames; ++f)
            Run(frame(rects[f % 4]) + "sprite_add_from_surface(global.spr, global.s, 0, 0, 8, 8, 1, 0);");
        Run("surface_free(global.s);");
        ASSERT_EQ(s->m_numFrames, kFrames) << row.before;
        EXPECT_EQ(s->GetTexture(0), texture) << row.before << ": the id the game holds is still frame 0's";
        EXPECT_EQ(s->m_tpe[0], entry) << row.before;
        // Compared as vectors so that a failure prints all four sides.
        EXPECT_EQ(std::vector<int32_t>(s->m_bbox, s->m_bbox + 4), std::vector<int32_t>(row.box, row.box + 4))
            << row.before;
        EXPECT_EQ(s->m_numMasks, row.masks ? kFrames : 0) << row.before;
        // Each mask is turned into a text of 64 digits, one per pixel of the 8 x 8 frame, with x =
        // p % 8 and y = p / 8, so a failure prints the shape. The size is checked before a byte is
        // read; a mask of another size gives only zeros.
        for (int f = 0; f < s->m_numMasks; ++f) {
            const Rectangle& r = rects[f % 4];
            std::string want, got;
            for (int p = 0; p < 64; ++p) {
                const int x = p % 8, y = p / 8;
                want += x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2 ? '1' : '0';
                got += s->MaskForFrame(f)->size == 64 && s->MaskForFrame(f)->bytes[p] ? '1' : '0';
            }
            EXPECT_EQ(got, want) << row.before << " frame " << f;
        }
        // Each frame draws its own rectangle.
        for (int f : {0, 1, 2, 3, kFrames - 1}) {
            D3D_Clear(0, 1.0f, 0, 1);
            s->Draw(f, 0, 0);
            const Rectangle& r = rects[f % 4];
            EXPECT_EQ(Pixel(r.x1, r.y1), kRed) << row.before << " frame " << f;
            // Just right of the rectangle the frame must read 0, not opaque black: the removed
            // background leaves the cleared screen as it was.
            EXPECT_EQ(Pixel(r.x2 + 1, r.y2), 0u) << row.before << " frame " << f;
        }
        Run("sprite_delete(global.spr);");
    }
}

// A sprite made and deleted each step hands its texture id back once: the
// table's free ids stay as many as its free slots.
// Frames appended one by one grow the frame arrays by doubling, so 1,000
// appends move them a few times, whether the sprite keeps masks or not
// (not precise, or its background not removed).
TEST_F(ResourceSprites, FramesAppendedOneByOneMoveTheFrameArraysAFewTimesWithOrWithoutMasks) {
    const std::vector<uint32_t> pixels(4, kGreen);
    // The loader makes a 2 x 2 bitmap straight from memory, so no file or surface is needed for
    // the appends.
    BitmapLoader* loader = BitmapLoader_Create(pixels.data(), 2, 2);
    auto* frame = static_cast<TBitmap*>(loader->GetBitmap(0));
    struct Row {
        bool precise, transparent, masks;
    };
    // Masks are kept only when the sprite is precise and its background is removed; the other two
    // rows each lack one of these and must grow just as cheaply.
    for (const Row row : {Row{true, true, true}, Row{false, true, false}, Row{true, false, false}}) {
        CSprite* sprite = Sprite_Get(Sprite_AddNew());
        sprite->m_precise = row.precise;
        sprite->m_transparent = row.transparent;
        int moves = 0;
        for (int i = 0; i < 1000; ++i) {
            // A changed address after the append means that the array moved. Growth by doubling
            // needs about ten moves for 1,000 frames, since 2 to the 10th is 1,024; growth by one
            // could move it at almost every append.
            CBitmap32** before = sprite->m_bitmaps;
            ASSERT_TRUE(sprite->AddFrameFromBitmap(frame, false, false, true));
            moves += sprite->m_bitmaps != before ? 1 : 0;
        }
        const std::string which = "precise " + std::to_string(row.precise) + ", transparent " +
                                  std::to_string(row.transparent);
        EXPECT_EQ(sprite->m_numFrames, 1000) << which;
        EXPECT_EQ(sprite->m_hasMasks, row.masks) << which;
        EXPECT_LE(moves, 10) << which << ": moved " << moves << " times";
        Sprite_Delete(sprite->m_index);
    }
    // The appends do not take the bitmap over: the same one served 3,000 of them and is still the
    // test's to delete.
    delete frame;
    delete loader;
}

// Each round takes a texture id and gives it back. An id handed back twice would stand twice in
// the list of free ids, and two later textures could then share it.
TEST_F(ResourceSprites, SpritesMadeAndDeletedOverAndOverHoldEachFreeIdOnce) {
    const std::vector<uint32_t> pixels(16, kRed);
    for (int round = 0; round < 500; ++round) {
        const int index = Sprite_AddNew();
        ASSERT_TRUE(Sprite_Get(index)->LoadFromImage(pixels.data(), 4, 4, 1, true, false, false, 0, 0, true));
        Sprite_Delete(index);
    }
    // Counts the free ids by asking the table about each one, independently of the list the table
    // keeps. After 500 rounds the two numbers must agree.
    int free = 0;
    for (int id = 0; id < GR_Texture_Count(); ++id) free += GR_Texture_Exists(id) ? 0 : 1;
    EXPECT_EQ(GR_Texture_Free_Slots_Held(), size_t(free));
}

// A negative x does not shrink the grab: asked for 6 x 4 from x = -2, the sprite is still 6 x 4,
// so 6 * 10 + 4 = 64. A grab of no width or height still makes a sprite or background and returns
// its index, but with no image; as an added frame it changes nothing.
TEST_F(ResourceSprites, ScreenGrabsAreClippedAndAnEmptyOneLeavesAnEmptySprite) {
    Rect(0, 0, 8, 8, kBlue);
    EXPECT_EQ(Num("sprite_create_from_screen(-2, 0, 6, 4, 0, 0, 0, 0)"), 0);
    EXPECT_EQ(Num("sprite_get_width(0) * 10 + sprite_get_height(0)"), 64) << "a negative x keeps the width";
    EXPECT_EQ(FramePixel(0, 0, 5, 3), kBlue);
    EXPECT_EQ(Num("sprite_create_from_screen(0, 0, 0, 4, 0, 0, 0, 0)"), 1);
    EXPECT_EQ(Num("sprite_exists(1) * 10 + sprite_get_number(1)"), 10);
    Run("sprite_add_from_screen(0, 0, 0, 0, 4, 0, 0);");
    EXPECT_EQ(Num("sprite_get_number(0)"), 1) << "an empty grab adds nothing";
    Run("sprite_add_from_screen(0, 6, 6, 4, 4, 0, 0);");
    EXPECT_EQ(Num("sprite_get_number(0)"), 2);
    EXPECT_EQ(Num("background_create_from_screen(0, 0, 4, 4, 0, 0)"), 0);
    EXPECT_EQ(Num("background_get_width(0) * 10 + background_get_preload(0)"), 40);
    EXPECT_EQ(BackgroundPixel(0, 3, 3), kBlue);
    EXPECT_EQ(Num("background_create_from_screen(0, 0, 4, 0, 0, 0)"), 1);
    ASSERT_NE(Background_Get(1), nullptr);
    EXPECT_EQ(Background_Get(1)->m_bitmap, nullptr);
}

TEST_F(ResourceSprites, MergeAppendsScaledFramesAndNeedsImagesOfItsOwn) {
    // The destination has 2 frames of 4 x 4 and the source 3 of 2 x 2. The merge gives 5 frames of
    // the destination's size, so pixel (3, 3) of frame 2 exists only if the source's frame was
    // scaled up.
    const int a = Strip({"c_red", "c_lime"}, 4, 4);
    const int b = Strip({"c_blue", "c_blue", "c_white"}, 2, 2);
    Run("sprite_merge(" + std::to_string(a) + ", " + std::to_string(b) + ");");
    EXPECT_EQ(Num("sprite_get_number(0)"), 5);
    EXPECT_EQ(Num("sprite_get_width(0)"), 4);
    EXPECT_EQ(FramePixel(a, 2, 3, 3), kBlue);
    EXPECT_EQ(FramePixel(a, 4, 0, 0), 0xFFFFFFFFu);
    // A sprite whose frames lie on the package's pages has no images to merge.
    CSprite* package = Sprite_Get(Sprite_AddNew());
    ASSERT_NE(package, nullptr);
    package->m_numFrames = 1;
    package->m_tpe = new TPageEntry*[1]{nullptr};
    const int waiting = Sprite_AddNew();  // no frames yet: what a download holds until its data comes
    ASSERT_EQ(waiting, 3);
    struct Row {
        const char* code;
        const char* error;
    } rows[] = {
        {"sprite_merge(2, 0)", "sprite_merge() requires the destination sprite to have been duplicated"},
        {"sprite_merge(0, 2)", "sprite_merge() requires the source sprite to have been duplicated"},
        {"sprite_merge(0, 3)", "sprite_merge() requires the source sprite to have been duplicated"},
        {"sprite_merge(9, 0)", "Trying to merge to non-existing sprite."},
        {"sprite_merge(0, 9)", "Trying to merge from non-existing sprite."},
        {"sprite_set_alpha_from_sprite(2, 0)",
         "sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated"},
        {"sprite_set_alpha_from_sprite(0, 2)",
         "sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated"},
        {"sprite_add_from_screen(2, 0, 0, 4, 4, 0, 0)", "sprite_add_from_screen() requires the sprite to have been duplicated"},
    };
    // These calls go through h.Run because a report is expected, and Run of the fixture would fail
    // on it.
    for (const Row& r : rows) {
        h.Run(std::string(r.code) + ";", true);
        EXPECT_EQ(h.error, r.error) << r.code;
    }
    // 510 is 5 frames in sprite 0, 1 in sprite 2 and 0 in sprite 3: not one of the refused calls
    // changed a sprite.
    EXPECT_EQ(Num("sprite_get_number(0) * 100 + sprite_get_number(2) * 10 + sprite_get_number(3)"), 510);
    package->m_kind = SPRITE_KIND_VECTOR;
    h.Run("sprite_merge(0, 2);", true);
    EXPECT_EQ(h.error, "sprite_merge: not supported for vector sprites - source sprite is a vector sprite");
}

// A sprite still waiting for its download has no frames and nothing on the
// package's pages: a merge into it goes ahead, and it takes the source's size.
TEST_F(ResourceSprites, AMergeIntoItselfAppendsEveryFrameOnceInOrder) {
    // Source and destination are the same sprite, so the frames being read are in the arrays being
    // extended. Two merges take 3 frames to 6 and then 12, and frame f must keep the colour f % 3;
    // a merge that read the growing count would not stop at the doubled number.
    const int spr = Strip({"c_red", "c_lime", "c_blue"}, 2, 2);
    const std::string s = std::to_string(spr);
    const uint32_t colours[3] = {kRed, kGreen, kBlue};
    for (const int frames : {6, 12}) {
        Run("sprite_merge(" + s + ", " + s + ");");
        ASSERT_EQ(Num("sprite_get_number(" + s + ")"), frames);
        const CSprite* sprite = Sprite_Get(spr);
        ASSERT_EQ(sprite->m_numTextures, frames);
        std::vector<int> textures;
        for (int f = 0; f < frames; ++f) {
            EXPECT_EQ(FramePixel(spr, f, 1, 1), colours[f % 3]) << "frame " << f;
            EXPECT_TRUE(GR_Texture_Exists(sprite->m_textures[f])) << "frame " << f;
            textures.push_back(sprite->m_textures[f]);
        }
        // Sorting puts equal ids side by side, and unique then finds any pair. Frames sharing a
        // texture would lose it together when one of them is freed.
        std::sort(textures.begin(), textures.end());
        EXPECT_EQ(std::unique(textures.begin(), textures.end()), textures.end()) << "each frame its own texture";
        // The last frames drawn, one beside the other.
        D3D_Clear(0, 1.0f, 0, 1);
        // The last two frames have numbers 4 and 5 after the first merge and 10 and 11 after the
        // second. Both pairs leave 1 and 2 when divided by 3, so green and blue are expected each
        // time.
        Run("draw_sprite(" + s + ", " + std::to_string(frames - 2) + ", 10, 10); draw_sprite(" + s + ", " +
            std::to_string(frames - 1) + ", 12, 10);");
        EXPECT_EQ(Pixel(11, 11), kGreen);
        EXPECT_EQ(Pixel(13, 11), kBlue);
    }
}

// A merge that would pass the most frames a sprite may have is refused, said
// on the terminal, and changes nothing.
TEST_F(ResourceSprites, AMergePastTheMostFramesASpriteMayHaveIsRefused) {
    // The source has two frames, so SPRITE_MAX_FRAMES - 1 + 2 is one too many.
    const int source = Strip({"c_red", "c_lime"}, 2, 2);
    CSprite big;  // counts only: the refusal comes before any frame is read
    big.m_numBitmaps = big.m_numFrames = SPRITE_MAX_FRAMES - 1;
    testsupport::ConsoleCapture console;
    EXPECT_FALSE(big.Merge(Sprite_Get(source)));
    EXPECT_EQ(big.m_numBitmaps, SPRITE_MAX_FRAMES - 1);
    EXPECT_EQ(big.m_bitmaps, nullptr);
    EXPECT_NE(console.text().find("more than a sprite may have"), std::string::npos) << console.text();
    // The counts have no arrays behind them, so they go back to 0 before the destructor runs.
    big.m_numBitmaps = big.m_numFrames = 0;
    EXPECT_EQ(Num("sprite_get_number(" + std::to_string(source) + ")"), 2);
}

// Sprites of one colour each, deleted in several orders: the others draw on,
// and the device's texture list loses exactly the deleted sprite's texture.
TEST_F(ResourceSprites, SpritesDeletedInAnyOrderLeaveTheOthersDrawing) {
    // Each sprite has its own colour, so a texture freed or reused wrongly shows up as the wrong
    // colour in its place.
    const char* names[5] = {"c_red", "c_lime", "c_blue", "c_white", "c_yellow"};
    const uint32_t colours[5] = {kRed, kGreen, kBlue, 0xFFFFFFFFu, 0xFFFFFF00u};
    const std::vector<std::vector<int>> orders = {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 1, 3, 0, 4}, {0, 2, 4, 1, 3}};
    const int baseline = TexturesOnTheDevice();
    for (const std::vector<int>& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        int made[5];
        // Starts at the largest value so that the first texture id always replaces it. The lowest
        // of the five is the id the next sprite should get once they are all deleted.
        int lowestTexture = INT32_MAX;
        for (int i = 0; i < 5; ++i) {
            made[i] = Strip({names[i]}, 2, 2);
            lowestTexture = std::min(lowestTexture, Sprite_Get(made[i])->m_textures[0]);
        }
        ASSERT_EQ(TexturesOnTheDevice(), baseline + 5);
        std::vector<bool> live(5, true);
        for (size_t step = 0; step < order.size(); ++step) {
            Run("sprite_delete(" + std::to_string(made[order[step]]) + ");");
            live[size_t(order[step])] = false;
            // After the deletion numbered step, counted from 0, step + 1 sprites are gone and 4 -
            // step are left. This catches a texture left behind as well as a neighbour's taken
            // along.
            EXPECT_EQ(TexturesOnTheDevice(), baseline + 4 - int(step));
            D3D_Clear(0, 1.0f, 0, 1);
            for (int i = 0; i < 5; ++i)
                if (live[size_t(i)]) Run("draw_sprite(" + std::to_string(made[i]) + ", 0, " + std::to_string(10 + 4 * i) + ", 10);");
            // The sprites are drawn 4 pixels apart and are 2 wide, so the sample at 11 + 4 * i
            // lies inside sprite i alone. A deleted one was not drawn and reads 0.
            for (int i = 0; i < 5; ++i) EXPECT_EQ(Pixel(11 + 4 * i, 11), live[size_t(i)] ? colours[i] : 0u) << i;
        }
        // The next sprite's texture takes the lowest id the deleted ones freed.
        const int next = Strip({"c_red"}, 2, 2);
        EXPECT_EQ(Sprite_Get(next)->m_textures[0], lowestTexture);
        Run("sprite_delete(" + std::to_string(next) + ");");
        EXPECT_EQ(TexturesOnTheDevice(), baseline);
    }
}

TEST_F(ResourceSprites, AMergeIntoASpriteWithoutFramesTakesTheSourcesSize) {
    // Three wide and two high, so that swapped sides would show: 2 frames, width 3 and height 2
    // read as 232.
    const int source = Strip({"c_blue", "c_white"}, 3, 2);
    const int waiting = Sprite_AddNew();  // what sprite_add of a web address holds until the data comes
    const std::string w = std::to_string(waiting);
    ASSERT_EQ(Num("sprite_get_number(" + w + ")"), 0);
    h.Run("sprite_merge(" + w + ", " + std::to_string(source) + ");", true);
    EXPECT_EQ(h.error, "");
    EXPECT_EQ(Num("sprite_get_number(" + w + ") * 100 + sprite_get_width(" + w + ") * 10 + sprite_get_height(" + w +
                  ")"),
              232);
    EXPECT_EQ(FramePixel(waiting, 1, 2, 1), 0xFFFFFFFFu);
    Run("draw_sprite(" + w + ", 0, 10, 10);");
    EXPECT_EQ(Pixel(12, 11), kBlue) << "the merged frames draw";
}

TEST_F(ResourceSprites, AlphaComesFromTheSourcesBrightness) {
    // The grey value 128 is 0x80, which becomes the alpha, while the red of the destination stays:
    // 0x80FF0000. The source has one frame and the destination two, so frame 1 has to use the
    // source's frame 0 again.
    const int a = Strip({"c_red", "c_red"}, 2, 2);
    const int b = Strip({"make_colour_rgb(128, 128, 128)"}, 2, 2);
    Run("sprite_set_alpha_from_sprite(" + std::to_string(a) + ", " + std::to_string(b) + ");");
    EXPECT_EQ(FramePixel(a, 0, 0, 0), 0x80FF0000u);
    EXPECT_EQ(FramePixel(a, 1, 1, 1), 0x80FF0000u) << "the source's frames repeat";
}

TEST_F(ResourceSprites, AStripIsSavedAndAddedBackAsFrames) {
    const int spr = Strip({"c_red", "c_lime", "c_blue"}, 4, 2);
    // Three frames 4 pixels wide make a strip of 12 x 2. Column 5 lies in the second frame and
    // column 11 is the last of the third. sprite_save writes one frame only, here number 1, the
    // green one.
    Run("sprite_save_strip(" + std::to_string(spr) + ", \"out/strip.png\"); sprite_save(" + std::to_string(spr) +
        ", 1, \"one.png\");");
    const SavedImage strip = ReadSaved("out/strip.png");
    ASSERT_EQ(strip.width, 12);
    ASSERT_EQ(strip.height, 2);
    EXPECT_EQ(strip.At(0, 0), kRed);
    EXPECT_EQ(strip.At(5, 1), kGreen);
    EXPECT_EQ(strip.At(11, 1), kBlue);
    const SavedImage one = ReadSaved("one.png");
    EXPECT_EQ(one.width, 4);
    EXPECT_EQ(one.At(0, 0), kGreen);

    // The strip is cut into as many frames as the call asks for, each 12 / 3 = 4 pixels wide. With
    // 5 frames the division gives 2 and drops the remainder.
    EXPECT_EQ(Num("sprite_add(\"out/strip.png\", 3, 0, 0, 2, 1)"), 1);
    EXPECT_EQ(Num("sprite_get_number(1) * 100 + sprite_get_width(1) * 10 + sprite_get_height(1)"), 342);
    EXPECT_EQ(Num("sprite_get_precise(1) * 10 + sprite_get_preload(1)"), 1);
    EXPECT_EQ(FramePixel(1, 2, 3, 1), kBlue);
    EXPECT_EQ(Num("sprite_add(\"out/strip.png\", 5, 0, 0, 0, 0)"), 2);
    EXPECT_EQ(Num("sprite_get_width(2)"), 2) << "12 / 5 pixels a frame";
    // Files that are not there or are not images leave no sprite behind.
    m_files.PutSave("junk.png", "not an image");
    // Both failures return -1 and give their slot back, so the next successful add gets index 3
    // and leaves no gap.
    EXPECT_EQ(Num("sprite_add(\"missing.png\", 1, 0, 0, 0, 0)"), -1);
    EXPECT_EQ(Num("sprite_add(\"junk.png\", 1, 0, 0, 0, 0)"), -1);
    EXPECT_EQ(Num("sprite_exists(3)"), 0);
    EXPECT_EQ(Num("sprite_add(\"out/strip.png\", 1, 0, 0, 0, 0)"), 3) << "the next index follows the table";
    // Eight arguments select the older order, in which the third value is the precise flag; 1
    // there and three frames give 1 * 10 + 3 = 13.
    EXPECT_EQ(Call("sprite_add", {"out/strip.png", 3, 1, 0, 0, 0.5, 0, 0}), 4) << "the older form";
    EXPECT_EQ(Num("sprite_get_precise(4) * 10 + sprite_get_number(4)"), 13);
    // The replaced sprite takes the new image's frame count and size, one frame of width 4, but
    // keeps its index and name.
    EXPECT_EQ(Num("sprite_replace(1, \"one.png\", 1, 0, 0, 0, 0)"), 1);
    EXPECT_EQ(Num("sprite_get_number(1) * 10 + sprite_get_width(1)"), 14);
    EXPECT_EQ(Text("sprite_get_name(1)"), "__newsprite1") << "a replaced sprite keeps its name";
}

TEST_F(ResourceSprites, SavingAndReplacingReportTheirFaults) {
    testsupport::ConsoleCapture console;
    // Sprite 0 has an image of its own. Sprite 1, made next, has a frame but no bitmap, as a
    // sprite on a package page has.
    Strip({"c_red"}, 2, 2);
    CSprite* package = Sprite_Get(Sprite_AddNew());
    ASSERT_NE(package, nullptr);
    package->m_numFrames = 1;
    package->m_tpe = new TPageEntry*[1]{nullptr};
    struct Row {
        const char* code;
        const char* error;
    } rows[] = {
        {"sprite_save(0, 0, \"\")", "Trying to save sprite bitmap to empty image file name."},
        {"sprite_save(7, 0, \"a.png\")", "Trying to save non-existing sprite bitmap."},
        {"sprite_save_strip(7, \"a.png\")", "Trying to save non-existing sprite bitmap."},
        {"sprite_save(1, 0, \"p.png\")", ""},
        {"sprite_replace(7, \"a.png\", 1, 0, 0, 0, 0)", "Trying to replace non-existing sprite."},
        {"sprite_replace(0, 5, 1, 0, 0, 0, 0)", "sprite_replace: illegal argument type"},
        {"sprite_delete(7)", "Trying to delete non-existing sprite."},
        {"sprite_duplicate(7)", "Trying to duplicate non-existing sprite."},
        {"sprite_assign(7, 0)", "Cannot assign to non-existing sprite"},
        {"sprite_assign(0, 7)", "Cannot assign from non-existing sprite"},
        {"sprite_add_from_surface(7, 0, 0, 0, 1, 1, 0, 0)", "Trying to add to non-existing sprite."},
        {"sprite_collision_mask(7, 0, 0, 0, 0, 1, 1, 0, 0)", "Trying to save non-existing sprite bitmap."},
    };
    for (const Row& r : rows) {
        h.Run(std::string(r.code) + ";", true);
        EXPECT_EQ(h.error, r.error) << r.code;
    }
    // A frame without a bitmap is no script error, so that row expects an empty report. The
    // failure is told on the console only, and no file may appear.
    EXPECT_NE(console.text().find("sprite_save() failed - no bitmap data available"), std::string::npos);
    EXPECT_FALSE(LoadSave_SaveFileExists("p.png"));
    EXPECT_EQ(Num("sprite_add_sprite(\"x\") + sprite_replace_sprite(0, \"x\")"), -2);
    EXPECT_EQ(Text("sprite_name(9)"), "<undefined>");
    EXPECT_EQ(Num("sprite_get_width(9) + sprite_get_bbox_left(9)"), -2);
}

TEST_F(ResourceSprites, CopiesOwnTheirFramesAndDeletedSpritesAreGone) {
    // a is sprite 0 and b is sprite 1, so the copy becomes sprite 2. Assigning b to a replaces a's
    // frames and size but not its name.
    const int a = Strip({"c_red", "c_lime"}, 4, 4);
    const int b = Strip({"c_blue"}, 2, 2);
    EXPECT_EQ(Num("sprite_duplicate(0)"), 2);
    EXPECT_EQ(Text("sprite_get_name(2)"), "__newsprite2");
    EXPECT_EQ(FramePixel(2, 1, 0, 0), kGreen);
    EXPECT_EQ(Num("sprite_assign(" + std::to_string(a) + ", " + std::to_string(b) + ")"), 0);
    EXPECT_EQ(Num("sprite_get_number(0) * 10 + sprite_get_width(0)"), 12);
    EXPECT_EQ(Text("sprite_get_name(0)"), "__newsprite0");
    EXPECT_EQ(FramePixel(0, 0, 1, 1), kBlue);
    // The freed index 1 stays empty: the next copy gets 3. An index that game code still holds for
    // the deleted sprite therefore reports an error instead of reaching a newer sprite.
    EXPECT_EQ(Num("sprite_delete(1)"), 1);
    EXPECT_EQ(Num("sprite_exists(1)"), 0);
    EXPECT_EQ(Text("sprite_get_name(1)"), "<undefined>");
    EXPECT_EQ(Num("sprite_duplicate(2)"), 3) << "new sprites go at the end";
    h.Run("draw_sprite(1, 0, 0, 0);", true);
    EXPECT_EQ(h.error, "Trying to draw non-existing sprite.") << "a deleted index reaches nothing";
}

TEST_F(ResourceSprites, MasksAndBoxesAreSetFromCode) {
    const int spr = Strip({"c_red"}, 16, 16);
    const std::string s = std::to_string(spr);
    // Asks for a rectangular mask over 0..7 in both directions, ends included. Masks hold one byte
    // per pixel, row by row, so with 16 columns pixel (7, 7) is byte 7 * 16 + 7, and the byte one
    // row lower must be 0.
    Run("sprite_collision_mask(" + s + ", 0, 2, 0, 0, 7, 7, 1, 0);");
    CSprite* sprite = Sprite_Get(spr);
    ASSERT_NE(sprite, nullptr);
    ASSERT_TRUE(sprite->m_hasMasks);
    EXPECT_TRUE(sprite->m_precise);
    EXPECT_EQ(sprite->m_masks[0].bytes[7 * 16 + 7], 1);
    EXPECT_EQ(sprite->m_masks[0].bytes[8 * 16 + 7], 0);
    EXPECT_EQ(sprite->m_masks[0].bytes[7], 1);
    EXPECT_EQ(Num("sprite_get_bbox_mode(" + s + ")"), 0) << "the mode value stays";
    // Mode 1 is the whole image, so the right side stays 15 whatever sprite_set_bbox says. The
    // call with mode 5 that follows leaves the mode at 1. Only in mode 2 are the four numbers
    // taken.
    Run("sprite_set_bbox_mode(" + s + ", 1); sprite_set_bbox(" + s + ", 2, 3, 10, 11);");
    EXPECT_EQ(Num("sprite_get_bbox_right(" + s + ")"), 15) << "only a manual box takes the values";
    Run("sprite_set_bbox_mode(" + s + ", 5);");
    EXPECT_EQ(Num("sprite_get_bbox_mode(" + s + ")"), 1);
    Run("sprite_set_bbox_mode(" + s + ", 2); sprite_set_bbox(" + s + ", 2, 3, 10, 11); sprite_set_offset(" + s +
        ", 4.5, 5.5);");
    // Left 2, top 3 and bottom 11 read together as 2000 + 300 + 11 = 2311.
    EXPECT_EQ(Num("sprite_get_bbox_left(" + s + ") * 1000 + sprite_get_bbox_top(" + s + ") * 100 + sprite_get_bbox_bottom(" +
                  s + ")"),
              2311);
    // Halves go to the even number: 4.5 becomes 4 and 5.5 becomes 6, hence 46.
    EXPECT_EQ(Num("sprite_get_xoffset(" + s + ") * 10 + sprite_get_yoffset(" + s + ")"), 46);
    // The table must still hold the same object before the pointer from above is written through
    // again.
    ASSERT_EQ(Sprite_Get(spr), sprite);
    sprite->m_kind = SPRITE_KIND_VECTOR;
    // With its masks gone, a vector sprite has nothing to make precise collisions from, which the
    // next call has to report.
    sprite->FreeMasks();
    h.Run("sprite_set_precise(" + s + ", 0); sprite_set_precise(" + s + ", 1);", true);
    EXPECT_EQ(h.error, "sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated");
    h.Run("sprite_collision_mask(" + s + ", 0, 0, 0, 0, 1, 1, 0, 0);", true);
    EXPECT_EQ(h.error, "sprite_collision_mask: not supported for vector sprites");
}

// Image files are PNG: a JPEG file adds nothing (images of other kinds come
// only from web addresses, read by their first bytes).
TEST_F(ResourceSprites, ImageFilesAreReadAsPngOnly) {
    const std::vector<uint8_t> grey(16 * 16, 128);
    const std::string jpeg = testsupport::EncodeJPEG(grey.data(), 16, 16, 1, 90);
    // Makes sure the file really starts as a JPEG does, so that the refusals below are about the
    // format and not about a broken file.
    ASSERT_EQ(jpeg.compare(0, 3, "\xFF\xD8\xFF"), 0) << "the file is a JPEG";
    m_files.PutSave("photo.jpg", jpeg);
    EXPECT_EQ(Num("sprite_add(\"photo.jpg\", 1, 0, 0, 0, 0)"), -1);
    EXPECT_EQ(Num("sprite_exists(0)"), 0) << "the slot is taken back";
    EXPECT_EQ(Num("background_add(\"photo.jpg\", 0, 0)"), -1);
    EXPECT_EQ(Num("background_exists(0)"), 0);
    const int spr = Strip({"c_red"}, 2, 2);
    // A failed replace answers 0, where a failed add answers -1, and it neither deletes nor
    // resizes the sprite that is there.
    EXPECT_EQ(Num("sprite_replace(" + std::to_string(spr) + ", \"photo.jpg\", 1, 0, 0, 0, 0)"), 0);
    EXPECT_EQ(Num("sprite_get_width(" + std::to_string(spr) + ")"), 2) << "the sprite keeps its frames";
    EXPECT_EQ(Num("background_create_colour(4, 4, c_red)"), 0);
    EXPECT_EQ(Num("background_replace(0, \"photo.jpg\", 0, 0)"), 0);
}

// A replace from a file that does not decode answers 0 and leaves the old
// image whole: the background or sprite still draws it, at its old size.
TEST_F(ResourceSprites, AReplaceThatDoesNotDecodeLeavesTheOldImageDrawing) {
    m_files.PutSave("junk.png", "not an image");
    // Both images are 4 x 3, so one number, 43, stands for the old size in each row.
    ASSERT_EQ(Num("background_create_colour(4, 3, c_red)"), 0);
    const std::string spr = std::to_string(Strip({"c_lime"}, 4, 3));
    struct Row {
        std::string replace, size, draw;
        uint32_t colour;
    } const rows[] = {
        {"background_replace(0, \"junk.png\", 0, 0)", "background_get_width(0) * 10 + background_get_height(0)",
         "draw_background(0, 10, 10);", kRed},
        {"background_replace(0, \"missing.png\", 0, 0)", "background_get_width(0) * 10 + background_get_height(0)",
         "draw_background(0, 10, 10);", kRed},
        {"sprite_replace(" + spr + ", \"junk.png\", 1, 0, 0, 0, 0)",
         "sprite_get_width(" + spr + ") * 10 + sprite_get_height(" + spr + ")", "draw_sprite(" + spr + ", 0, 10, 10);",
         kGreen},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.replace);
        EXPECT_EQ(Num(r.replace), 0);
        EXPECT_EQ(Num(r.size), 43);
        D3D_Clear(0, 1.0f, 0, 1);
        Run(r.draw);
        EXPECT_EQ(Pixel(10, 10), r.colour);
        // Drawn at (10, 10), a 4 x 3 image ends at (13, 12). Checking that pixel and the one to
        // its right shows that the size on the device did not change either.
        EXPECT_EQ(Pixel(13, 12), r.colour);
        EXPECT_EQ(Pixel(14, 12), 0u);
    }
}

// A sprite image no texture could hold adds nothing: it is refused from its
// header before a pixel is decoded, so a huge image in a small file costs
// neither memory nor time. A strip wider than a texture still adds.
TEST_F(ResourceSprites, ASpriteImageNoTextureCouldHoldAddsNothing) {
    // The first image has 16,781,312 pixels, just over the 16,777,216 of the largest texture, and
    // the second only 32,768. The second is accepted although its width is twice the limit,
    // because only its frames become textures: 8192 / 4 is 2048 each.
    m_files.PutSave("huge.png", testsupport::EncodeOneBitPNG(4097, 4096));
    m_files.PutSave("wide.png", testsupport::EncodeOneBitPNG(8192, 4));
    testsupport::ConsoleCapture console;
    EXPECT_EQ(Num("sprite_add(\"huge.png\", 2, 0, 0, 0, 0)"), -1);
    EXPECT_EQ(Num("sprite_exists(0)"), 0) << "the slot is taken back";
    EXPECT_NE(console.text().find("A 4097 x 4096 image is larger than the largest texture (4096 x 4096)"),
              std::string::npos)
        << console.text();
    EXPECT_EQ(Num("sprite_add(\"wide.png\", 4, 0, 0, 0, 0)"), 0);
    // Four frames 2048 wide: 4 * 10000 + 2048 = 42048.
    EXPECT_EQ(Num("sprite_get_number(0) * 10000 + sprite_get_width(0)"), 42048);
    EXPECT_EQ(FramePixel(0, 3, 0, 0), 0xFFFF0000u);
}

// A background image wider or taller than the largest texture adds as an
// opaque blue background of the clamped size, made from its header's size
// without decoding it.
TEST_F(ResourceSprites, ABackgroundImageBeyondTheLargestTextureIsBlueAtTheLimit) {
    // One image is too tall by far and the other by a single row, so the limit is tried right at
    // its edge as well.
    m_files.PutSave("tall.png", testsupport::EncodeOneBitPNG(300, 5000));  // red
    m_files.PutSave("thin.png", testsupport::EncodeOneBitPNG(2, 4097));
    testsupport::ConsoleCapture console;
    ASSERT_EQ(Num("background_add(\"tall.png\", 0, 0)"), 0);
    // The width stays 300 and the height is cut from 5000 to 4096: 300 * 10000 + 4096.
    EXPECT_EQ(Num("background_get_width(0) * 10000 + background_get_height(0)"), 3004096);
    EXPECT_EQ(BackgroundPixel(0, 299, 4095), kBlue) << "opaque blue, not the image";
    // Moved 250 pixels to the left, the 300 wide background ends at x = 49 on the screen, so both
    // its right edge and its top edge at y = 5 can be checked.
    Run("draw_background(0, -250, 5);");
    EXPECT_EQ(Pixel(49, 5), kBlue);
    EXPECT_EQ(Pixel(50, 5), 0u) << "300 pixels wide";
    EXPECT_EQ(Pixel(49, 4), 0u);
    EXPECT_EQ(Num("background_replace(0, \"thin.png\", 0, 0)"), 1);
    EXPECT_EQ(Num("background_get_width(0) * 10000 + background_get_height(0)"), 24096);
    // This one expects the text to be absent: it is what the decoder's size check prints, so
    // finding it would mean that a decode was tried.
    EXPECT_EQ(console.text().find("larger than the largest texture"), std::string::npos)
        << "nothing tries to decode them: " << console.text();
    EXPECT_NE(
        console.text().find("Error creating background: image width or height exceeds maximum texture size of 4096\n"),
        std::string::npos)
        << console.text();
}

// Resources made at run time once the texture table holds tens of thousands
// of ids: each draws its own pixels, past the 16 bits of a package entry's
// texture (32,768 read back as negative, 70,000 as a red filler's id).
TEST_F(ResourceSprites, ResourcesMadePastSixteenBitTextureIdsDrawTheirOwnPixels) {
    // Red is the colour of the ids made to fill the table, and no row expects red. An id cut to 16
    // bits shows as red: 70,000 would come out as 4,464, which belongs to a filler.
    const std::vector<uint32_t> red(16, kRed);  // each filler as large as what is drawn
    struct Row {
        const char* what;
        const char* code;  // draws at (10, 10); global.spr is green with a blue frame 1
        uint32_t colour;
    };
    // Each row is another way from a texture id to the screen. In the merged sprite, frame 3 is
    // the second frame of the appended pair. In the sprite font, 65 is the letter A, so B is frame
    // 1. Both are blue, which also shows that the right frame was picked.
    const Row rows[] = {
        {"sprite from a surface", "draw_sprite(global.spr, 0, 10, 10);", kGreen},
        {"appended frame", "draw_sprite(global.spr, 1, 10, 10);", kBlue},
        {"sprite_duplicate", "global.d = sprite_duplicate(global.spr); draw_sprite(global.d, 1, 10, 10);", kBlue},
        {"sprite_merge",
         "global.m = sprite_duplicate(global.spr); sprite_merge(global.m, global.spr);"
         "draw_sprite(global.m, 3, 10, 10);",
         kBlue},
        {"font from the sprite",
         "global.f = font_add_sprite(global.spr, 65, false, 0); draw_set_font(global.f);"
         "draw_set_colour(c_white); draw_text(10, 10, \"B\"); draw_set_font(-1); font_delete(global.f);",
         kBlue},
        {"frame's texture in a primitive",
         "draw_primitive_begin_texture(pr_trianglestrip, sprite_get_texture(global.spr, 1));"
         "draw_vertex_texture(10, 10, 0, 0); draw_vertex_texture(14, 10, 1, 0);"
         "draw_vertex_texture(10, 14, 0, 1); draw_vertex_texture(14, 14, 1, 1); draw_primitive_end();",
         kBlue},
        {"background from a surface",
         "global.s = surface_create(4, 4); surface_set_target(global.s); draw_clear_alpha(c_lime, 1);"
         "surface_reset_target(); global.b = background_create_from_surface(global.s, 0, 0, 4, 4, 0, 0);"
         "surface_free(global.s); draw_background(global.b, 10, 10);",
         kGreen},
    };
    std::vector<int> fillers;
    // The fillers from the first pass stay in place for the second, so that one only adds ids from
    // where the table stands up to 70,000.
    for (const int past : {32768, 70000}) {
        while (GR_Texture_Count() < past) fillers.push_back(GR_Texture_Create_From_Pixels(4, 4, red.data(), 64));
        ASSERT_GE(fillers.back(), 0);
        const int spr = Strip({"c_lime", "c_blue"}, 4, 4);
        // The sprite must really have got an id past the mark; had it taken a free low id, the
        // rows would show nothing.
        ASSERT_GE(Sprite_Get(spr)->m_textures[0], past);
        for (const Row& row : rows) {
            D3D_Clear(0, 1.0f, 0, 1);
            Run(row.code);
            EXPECT_EQ(Pixel(11, 11), row.colour) << row.what << ", ids past " << past;
        }
    }
    // Freed by hand because they belong to no sprite or background, so deleting those would not
    // free them.
    for (int id : fillers) GR_Texture_Free(id);
}

// The texture table filled to its last id (with ids that hold no device
// texture, which spares a million of them): every maker called then is
// refused with the error, answers its failure and leaves nothing made; and
// the page-entry handle that the next id would have equalled, and the ids
// made before, still name their own pixels, never each other's.
TEST_F(ResourceSprites, MakersPastTheLastTextureIdAreRefusedAndHandlesStayApart) {
    m_files.PutSave("pic.png", testsupport::EncodeOneBitPNG(4, 4));
    const std::vector<uint32_t> green(16, kGreen);
    const int page = GR_Texture_Create_From_Pixels(4, 4, green.data(), 64);
    ASSERT_GE(page, 0);
    // A sprite drawing from a page entry, as a package sprite does.
    static TPageEntry entry;
    // The entry covers the whole 4 x 4 page. It is filled in at run time because the page's id is
    // known only now, and being static it outlives the sprite that points to it.
    entry = TPageEntry{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, page};
    const int onPage = Sprite_AddNew();
    CSprite* pageSprite = Sprite_Get(onPage);
    pageSprite->m_width = pageSprite->m_height = 4;
    pageSprite->m_numFrames = 1;
    pageSprite->m_tpe = new TPageEntry*[1]{&entry};
    const int blue = Strip({"c_blue"}, 4, 4);
    // The surface is made while ids are still to be had. The makers below need it as a source, and
    // it is drawn once more at the end.
    Run("global.s = surface_create(4, 4); surface_set_target(global.s); draw_clear_alpha(c_red, 1);"
        "surface_reset_target();");
    const double blueTexture = Num("sprite_get_texture(global.spr, 0)");
    ASSERT_GE(blueTexture, 0);
    const std::string onPageText = std::to_string(onPage);
    // A frame with a texture of its own answers with a number, but a frame on a page answers with
    // a pointer value that carries a handle. The two have to stay apart even though the first
    // handle equals the first number past the last id.
    const auto handleValue = h.Eval("sprite_get_texture(" + onPageText + ", 0)", true);
    ASSERT_EQ(handleValue.kind(), uint32_t(VALUE_PTR));
    const int64_t handle = reinterpret_cast<intptr_t>(handleValue.v.ptr);
    ASSERT_EQ(handle, TPAGE_HANDLE_BASE) << "the number the first id past the limit would take";

    std::vector<int> empties;
    // Two conditions, because the table can have holes: the free slots are used up first, and then
    // it grows until the count reaches the limit. Only then does the next request have nowhere to
    // go.
    while (GR_Texture_Free_Slots_Held() > 0 || GR_Texture_Count() < TEXTURE_ID_LIMIT)
        empties.push_back(GR_Texture_Take_Empty());
    ASSERT_EQ(empties.back(), TEXTURE_ID_LIMIT - 1);
    // Taken before the makers run. Any index from here on that exists afterwards is something a
    // refused maker left behind.
    const int sprites = Sprite_Count(), backgrounds = Background_Count();

    struct Maker {
        const char* call;
        double failure;
    };
    // The sources these calls use, a surface, a sprite and a file, all exist, so the lack of an id
    // is the only reason for them to fail.
    std::vector<Maker> makers = {
        {"surface_create(4, 4)", -1},
        {"sprite_create_from_surface(global.s, 0, 0, 4, 4, 0, 0, 0, 0)", -1},
        {"sprite_add(\"pic.png\", 1, 0, 0, 0, 0)", -1},
        {"sprite_duplicate(global.spr)", -1},
        {"background_create_from_surface(global.s, 0, 0, 4, 4, 0, 0)", -1},
        {"background_create_colour(4, 4, c_red)", -1},
        {"background_add(\"pic.png\", 0, 0)", -1},
    };
    const char* dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    Font_Init();  // FreeType, and an empty font table
    // The font maker is tried only where this font file is installed; the rest of the test does
    // not depend on it.
    if (std::filesystem::exists(dejaVu)) {
        m_files.PutSave("Sans.ttf", testsupport::ReadFile(dejaVu));
        makers.push_back({"font_add(\"Sans.ttf\", 12, 0, 0, 32, 127)", -1});
    }
    const int fonts = Font_Count();
    for (const bool bytecode : {true, false})
        for (const auto& maker : makers) {
            // Three things have to hold after each refusal: the call gives its failure value, the
            // report names the texture limit, and the table has not grown past its last id.
            EXPECT_EQ(h.Eval(maker.call, bytecode).real(), maker.failure) << maker.call << ", " << bytecode;
            EXPECT_NE(h.error.find(TEXTURE_LIMIT_MESSAGE), std::string::npos) << maker.call << ": " << h.error;
            EXPECT_EQ(GR_Texture_Count(), TEXTURE_ID_LIMIT) << maker.call;
            EXPECT_FALSE(GR_Texture_Exists(TEXTURE_ID_LIMIT)) << maker.call;
        }
    // The tables may have become longer during the attempts, but the added slots must be empty.
    for (int i = sprites; i < Sprite_Count(); ++i) EXPECT_FALSE(Sprite_Exists(i)) << "no sprite left behind";
    for (int i = backgrounds; i < Background_Count(); ++i)
        EXPECT_FALSE(Background_Exists(i)) << "no background left behind";
    EXPECT_EQ(Font_Count(), fonts);

    // The handle names its entry, never a texture; the ids name their own.
    EXPECT_EQ(Num("texture_exists(sprite_get_texture(" + onPageText + ", 0))"), 0);
    EXPECT_EQ(Num("texture_exists(sprite_get_texture(global.spr, 0))"), 1);
    EXPECT_EQ(GR_Texture_Resolve(handle).entry, &entry);
    EXPECT_EQ(GR_Texture_Resolve(int64_t(blueTexture)).id, int(blueTexture));
    const struct {
        const char* what;
        std::string texture;
        uint32_t colour;
    } draws[] = {
        {"the entry's handle", "sprite_get_texture(" + onPageText + ", 0)", kGreen},
        {"the frame's id", "sprite_get_texture(global.spr, 0)", kBlue},
        {"the surface's id", "surface_get_texture(global.s)", kRed},
    };
    // The three textures have different colours and are drawn through the same call, so an id
    // taken for a handle, or the reverse, shows as a wrong colour.
    for (const auto& d : draws) {
        D3D_Clear(0, 1.0f, 0, 1);
        Run("draw_set_colour(c_white); draw_primitive_begin_texture(pr_trianglestrip, " + d.texture + ");"
            "draw_vertex_texture(10, 10, 0, 0); draw_vertex_texture(14, 10, 1, 0);"
            "draw_vertex_texture(10, 14, 0, 1); draw_vertex_texture(14, 14, 1, 1); draw_primitive_end();");
        EXPECT_EQ(Pixel(11, 11), d.colour) << d.what;
    }
    D3D_Clear(0, 1.0f, 0, 1);
    Run("draw_sprite(" + onPageText + ", 0, 10, 10); draw_sprite(global.spr, 0, 20, 10);");
    EXPECT_EQ(Pixel(11, 11), kGreen);
    EXPECT_EQ(Pixel(21, 11), kBlue);

    // One id freed is one texture more, and no more.
    GR_Texture_Free(empties.back());
    empties.pop_back();
    EXPECT_GE(Num("surface_create(4, 4)"), 0);
    EXPECT_EQ(h.error, "");
    EXPECT_EQ(Num("surface_create(4, 4)"), -1);
    // Around a million ids were taken by hand; without this, later tests in the same process could
    // make no texture.
    for (int id : empties) GR_Texture_Free(id);
    Sprite_Delete(onPage);
    Sprite_Delete(blue);
    Font_Init();
}

// Each frame is the image width divided by the frame count: more frames than
// pixels gives frames 0 pixels wide, which load, draw nothing and copy.
// Thousands of sprites live through a device reset with their pixels, and
// then go half oldest first and half newest first, the rest drawing on and
// the device's texture list left as it was.
TEST_F(ResourceSprites, ThousandsOfSpritesLiveThroughAResetAndGoInAnyOrder) {
    constexpr int kSprites = 2000;
    const int baseline = TexturesOnTheDevice();
    // Every sprite gets a colour of its own: i spreads over the green and red bytes, which is
    // enough for 1,999, and blue runs down from 255. A texture mixed up with another therefore
    // reads back wrong.
    const auto colour = [](int i) { return 0xFF000000u | uint32_t(i) << 8 | uint32_t(255 - i % 256); };
    std::vector<int> made;
    for (int i = 0; i < kSprites; ++i) {
        const uint32_t pixel = colour(i);
        made.push_back(Sprite_AddNew());
        ASSERT_TRUE(Sprite_Get(made.back())->LoadFromImage(&pixel, 1, 1, 1, false, false, false, 0, 0, true));
    }
    ASSERT_EQ(TexturesOnTheDevice(), baseline + kSprites);
    // The frame's texture read back from the device: B, G, R, A bytes.
    const auto onDevice = [&](int i) {
        // Reads the texture and not the sprite's bitmap, because after a reset only the device can
        // show that the pixels were restored. The bytes B, G, R, A copied into a little-endian
        // number give 0xAARRGGBB, the form that colour returns.
        Texture* t = GR_Texture_Get_Record(Sprite_Get(made[size_t(i)])->m_textures[0]);
        uint8_t* bytes = t != nullptr ? Texture_ReadPixels(t, 0, 0, 1, 1) : nullptr;
        uint32_t pixel = 0xDEADBEEF;
        if (bytes != nullptr) std::memcpy(&pixel, bytes, 4);
        MemoryManager::Free(bytes);
        return pixel;
    };
    // The open frame is finished before the reset and a new one begun after it, so the reset falls
    // between two frames.
    GR_D3D_Finish_Frame(false);
    ASSERT_TRUE(GR_D3D_Reset());
    GR_D3D_Start_Frame();
    for (int i : {0, 999, 1999}) EXPECT_EQ(onDevice(i), colour(i)) << i;
    // The older half goes from the front and, further down, the newer half from the back, so the
    // list loses entries at both ends. The samples between the two show that the survivors kept
    // their pixels.
    for (int i = 0; i < kSprites / 2; ++i) ASSERT_TRUE(Sprite_Delete(made[size_t(i)]));
    EXPECT_EQ(TexturesOnTheDevice(), baseline + kSprites / 2);
    for (int i : {1000, 1500, 1999}) EXPECT_EQ(onDevice(i), colour(i)) << i;
    for (int i = kSprites - 1; i >= kSprites / 2; --i) ASSERT_TRUE(Sprite_Delete(made[size_t(i)]));
    EXPECT_EQ(TexturesOnTheDevice(), baseline);
}

// A strip of 256 x 1 pixels cut into 256 one-pixel frames, with and without
// the background removed and the edges smoothed: every frame holds its own
// pixel, has its own texture and draws it, and deleting the sprite takes
// every one of its textures off the device.
TEST_F(ResourceSprites, AStripOfOnePixelFramesKeepsEachPixelAndGoesWhole) {
    constexpr int kFrames = 256;
    std::vector<uint8_t> rgba;
    // Red rises with i and blue with half of it while green falls, so no two of the 256 pixels are
    // the same and a frame cut from the wrong column is noticed.
    for (int i = 0; i < kFrames; ++i) rgba.insert(rgba.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 255});
    ASSERT_TRUE(write_png_file("strip256.png", rgba.data(), kFrames, 1));
    const auto colour = [](int i, uint32_t alpha) {
        return alpha << 24 | uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint32_t(i / 2);
    };
    struct Row {
        int removeBack, smooth;
        // Removing the background clears frame 0 only, since no other pixel has its colour. With
        // smoothing as well, frame 1, its neighbour in the strip, drops from 255 to 223. That can
        // happen only if the strip is treated before it is cut, as a one-pixel frame has no
        // neighbour.
        uint32_t alpha0, alpha1;  // of frames 0 and 1; the rest stay opaque
    } rows[] = {{0, 0, 255, 255}, {1, 0, 0, 255}, {0, 1, 255, 255}, {1, 1, 0, 223}};
    const int baseline = TexturesOnTheDevice();
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.removeBack) + " " + std::to_string(r.smooth));
        const int spr = int(Num("sprite_add(\"strip256.png\", " + std::to_string(kFrames) + ", " +
                                std::to_string(r.removeBack) + ", " + std::to_string(r.smooth) + ", 0, 0)"));
        ASSERT_GE(spr, 0);
        const std::string s = std::to_string(spr);
        // 256 frames of 1 x 1 read as 256 * 100 + 10 + 1.
        ASSERT_EQ(Num("sprite_get_number(" + s + ") * 100 + sprite_get_width(" + s + ") * 10 + sprite_get_height(" + s +
                      ")"),
                  kFrames * 100 + 11);
        const CSprite* sprite = Sprite_Get(spr);
        for (int f = 0; f < kFrames; ++f) {
            const uint32_t alpha = f == 0 ? r.alpha0 : f == 1 ? r.alpha1 : 255;
            // A pixel made clear takes its colour from its neighbour.
            if (alpha != 0) EXPECT_EQ(FramePixel(spr, f, 0, 0), colour(f, alpha)) << "frame " << f;
            else EXPECT_EQ(FramePixel(spr, f, 0, 0) >> 24, 0u) << "frame " << f;
            EXPECT_TRUE(GR_Texture_Exists(sprite->m_textures[f])) << "frame " << f;
        }
        EXPECT_EQ(TexturesOnTheDevice(), baseline + kFrames);
        D3D_Clear(0, 1.0f, 0, 1);
        Run("draw_sprite(" + s + ", 200, 10, 10); draw_sprite(" + s + ", 255, 11, 10);");
        EXPECT_EQ(Pixel(10, 10), colour(200, 255));
        EXPECT_EQ(Pixel(11, 10), colour(255, 255));
        // The ids are copied out because the sprite's own array goes with it; after the deletion
        // each of them must be free.
        const std::vector<int32_t> textures(sprite->m_textures, sprite->m_textures + kFrames);
        Run("sprite_delete(" + s + ");");
        EXPECT_EQ(TexturesOnTheDevice(), baseline);
        for (int32_t t : textures) EXPECT_FALSE(GR_Texture_Exists(t));
    }
}

TEST_F(ResourceSprites, AStripCutIntoMoreFramesThanItIsWideGivesEmptyFrames) {
    const int spr = Strip({"c_red", "c_lime", "c_blue"}, 4, 2);
    Run("sprite_save_strip(" + std::to_string(spr) + ", \"out/strip.png\");");
    // The strip is 12 pixels wide, so 12 / 100 gives frames of width 0. The sprite still counts
    // 100 frames, and 100 * 10 + 0 is 1000.
    EXPECT_EQ(Num("sprite_add(\"out/strip.png\", 100, 0, 0, 0, 0)"), 1);
    EXPECT_EQ(Num("sprite_get_number(1) * 10 + sprite_get_width(1)"), 1000);
    // Drawn both plainly and with scale and rotation, as the two calls place their corners
    // differently; neither may leave a pixel.
    Run("draw_sprite(1, 0, 10, 10); draw_sprite_ext(1, 3, 10, 10, 2, 2, 30, c_white, 1);");
    EXPECT_EQ(Screen()[10 * W + 10], 0u);
    EXPECT_EQ(Num("sprite_duplicate(1)"), 2);
    EXPECT_EQ(Num("sprite_get_number(2)"), 100);
}

// A frame count whose frames cannot be made is refused before anything goes,
// said on the console: an add gives -1 and a replace 0, and the old sprite
// still draws. Counts that can be made load, empty frames and all.
TEST_F(ResourceSprites, AFrameCountWhoseFramesCannotBeMadeIsRefused) {
    // Two frames of 4 x 3, so the saved strip is the 8 x 3 image that the message names, and 243
    // stands for the sprite's old count and size.
    const std::string spr = std::to_string(Strip({"c_red", "c_lime"}, 4, 3));
    Run("sprite_save_strip(" + spr + ", \"out/strip.png\");");
    // One count far beyond any memory and one just past the limit, so the edge itself is tried
    // too.
    for (const int frames : {2000000000, SPRITE_MAX_FRAMES + 1}) {
        SCOPED_TRACE(frames);
        const std::string count = std::to_string(frames);
        testsupport::DebugConsoleCapture console;
        EXPECT_EQ(Num("sprite_add(\"out/strip.png\", " + count + ", 0, 0, 0, 0)"), -1);
        // The sprite has the index before the one a successful add would have taken, so spr + 1
        // must not exist.
        EXPECT_EQ(Num("sprite_exists(" + spr + " + 1)"), 0) << "the slot is taken back";
        EXPECT_EQ(Num("sprite_replace(" + spr + ", \"out/strip.png\", " + count + ", 0, 0, 0, 0)"), 0);
        EXPECT_NE(console.out.find(count + " frames cannot be made from a 8 x 3 image"), std::string::npos)
            << console.out;
        EXPECT_EQ(Num("sprite_get_number(" + spr + ") * 100 + sprite_get_width(" + spr + ") * 10 + sprite_get_height(" +
                      spr + ")"),
                  243);
        D3D_Clear(0, 1.0f, 0, 1);
        Run("draw_sprite(" + spr + ", 1, 10, 10);");
        EXPECT_EQ(Pixel(10, 10), kGreen) << "the old frames still draw";
    }
    // A large count alone is no reason to refuse: 100,000 frames of width 0 load, and the replace
    // that follows cuts the 8 pixels into 4 frames of 2.
    EXPECT_EQ(Num("sprite_add(\"out/strip.png\", 100000, 0, 0, 0, 0)"), 1);
    EXPECT_EQ(Num("sprite_get_number(1) * 10 + sprite_get_width(1)"), 1000000);
    EXPECT_EQ(Num("sprite_replace(" + spr + ", \"out/strip.png\", 4, 0, 0, 0, 0)"), 1);
    EXPECT_EQ(Num("sprite_get_number(" + spr + ") * 10 + sprite_get_width(" + spr + ")"), 42);
}

TEST_F(ResourceSprites, BackgroundsAreMadeSavedAndReadBack) {
    EXPECT_EQ(Num("background_create_colour(64, 32, c_red)"), 0);
    // Width 64, height 32 and preload 1 add up to 64000 + 320 + 1 = 64321.
    EXPECT_EQ(Num("background_get_width(0) * 1000 + background_get_height(0) * 10 + background_get_preload(0)"), 64321);
    EXPECT_EQ(Call("background_create_color", {4, 4, 255, 0.5}), 1);
    EXPECT_EQ(Num("background_get_preload(1)"), 0) << "the older form's preload needs more than 0.5";
    // The index is 2 and the preload flag 0, so the sum is 2.
    EXPECT_EQ(Num("background_create_gradient(64, 64, c_red, c_blue, 2) + background_get_preload(2)"), 2);
    Run("background_save(0, \"bg.png\");");
    const SavedImage saved = ReadSaved("bg.png");
    EXPECT_EQ(saved.width, 64);
    EXPECT_EQ(saved.At(10, 10), kRed);
    EXPECT_EQ(Num("background_add(\"bg.png\", 0, 0)"), 3);
    EXPECT_EQ(Num("background_get_width(3) * 100 + background_get_height(3)"), 6432);
    EXPECT_EQ(Num("background_add(\"missing.png\", 0, 0)"), -1);
    m_files.PutSave("junk.png", "not an image");
    // A file that exists but does not decode is treated like a missing one. Index 4 is free
    // afterwards, and the duplicate further down takes it.
    EXPECT_EQ(Num("background_add(\"junk.png\", 0, 0)"), -1);
    EXPECT_EQ(Num("background_exists(4)"), 0) << "no empty background is left behind";
    // The four-argument form sets preload, so 1 * 10 + 1 is 11. The five-argument form reads the
    // flag from its last value, and 0 turns it off again.
    EXPECT_EQ(Num("background_replace(1, \"bg.png\", 0, 0) * 10 + background_get_preload(1)"), 11);
    EXPECT_EQ(Call("background_replace", {1, "bg.png", 0, 0, 0}), 1);
    EXPECT_EQ(Num("background_get_preload(1)"), 0);
    EXPECT_EQ(Num("background_duplicate(0)"), 4);
    EXPECT_EQ(Text("background_get_name(4)"), "__newbackground4");
    // The same 64 x 32 as the copy it is applied to; its grey of 128 becomes the alpha 0x80 in the
    // next step.
    EXPECT_EQ(Num("background_create_colour(64, 32, make_colour_rgb(128, 128, 128))"), 5);
    Run("background_set_alpha_from_background(4, 5);");
    EXPECT_EQ(BackgroundPixel(4, 10, 10), 0x80FF0000u);
    EXPECT_EQ(Num("background_delete(4) + background_exists(4)"), 1);
    Background_AddNew();  // 6: no image of its own
    testsupport::ConsoleCapture console;
    struct Row {
        const char* code;
        const char* error;
    } rows[] = {
        {"background_assign(6, 999)", "Error assigning a background."},
        {"background_save(9, \"x.png\")", "Trying to save non-existing background bitmap."},
        {"background_save(0, \"\")", "Trying to save background bitmap to empty image file name."},
        {"background_save(6, \"x.png\")", ""},
        {"background_replace(9, \"bg.png\", 0, 0)", "Trying to replace non-existing background."},
        {"background_delete(9)", "Trying to delete non-existing background."},
        {"background_duplicate(9)", "Trying to duplicate non-existing background."},
    };
    for (const Row& r : rows) {
        h.Run(std::string(r.code) + ";", true);
        EXPECT_EQ(h.error, r.error) << r.code;
    }
    // Saving background 6 raises no report, as its row expects; the missing image is mentioned on
    // the console only.
    EXPECT_NE(console.text().find("background_save() failed - no bitmap data available"), std::string::npos);
    EXPECT_EQ(Num("background_add_background(\"x\") + background_get_width(9)"), -2);
}

// The older argument lists that compiled code may still carry, and the
// kinds and frames each routine refuses.
TEST_F(ResourceSprites, OlderArgumentListsAndRefusedKinds) {
    Rect(0, 0, 8, 8, kBlue);
    // Screen: precise, transparent, smooth, preload, then the origin.
    EXPECT_EQ(Call("sprite_create_from_screen", {0, 0, 4, 4, 0.5, 1, 0, 1, 2, 3}), 0);
    EXPECT_EQ(Num("sprite_get_precise(0) * 1000 + sprite_get_transparent(0) * 100 + sprite_get_smooth(0) * 10 + "
                  "sprite_get_preload(0)"),
              101);
    EXPECT_EQ(Num("sprite_get_xoffset(0) * 10 + sprite_get_yoffset(0)"), 23);
    // The five-argument form adds an opaque frame.
    EXPECT_EQ(Call("sprite_add_from_screen", {0, 0, 0, 4, 4}), 0);
    EXPECT_EQ(Num("sprite_get_number(0)"), 2);
    // The six-argument surface form likewise.
    Run("global.s = surface_create(4, 4);");
    // The surface's index is read with Num because Call takes plain values and cannot name a
    // script variable.
    EXPECT_EQ(Call("sprite_add_from_surface", {0, Num("global.s"), 0, 0, 4, 4}), 0);
    EXPECT_EQ(Num("sprite_get_number(0)"), 3);
    Run("surface_free(global.s);");
    EXPECT_EQ(Call("sprite_replace", {0, "x.png", 1, 0, 0, 0, 0, 0}), 0);
    EXPECT_EQ(Num("sprite_get_number(0)"), 3) << "eight arguments replace nothing";
    // Backgrounds: seven arguments read a preload flag; another count makes nothing.
    EXPECT_EQ(Call("background_create_from_screen", {0, 0, 4, 4, 0, 0, 1}), 0);
    EXPECT_EQ(Num("background_get_preload(0) * 10 + background_get_width(0)"), 14);
    // The background is entered in the table before the argument count matters, so index 1 comes
    // back although it has no image.
    EXPECT_EQ(Call("background_create_from_screen", {0, 0, 4, 4, 0}), 1);
    ASSERT_NE(Background_Get(1), nullptr);
    EXPECT_EQ(Background_Get(1)->m_bitmap, nullptr);

    testsupport::ConsoleCapture console;
    CSprite* package = Sprite_Get(Sprite_AddNew());  // 1: frames on the package's pages
    ASSERT_NE(package, nullptr);
    package->m_numFrames = 1;
    package->m_tpe = new TPageEntry*[1]{nullptr};
    // The flag is stored even though no mask can be built without a bitmap, so precise reads 1
    // while m_hasMasks stays false.
    Run("sprite_collision_mask(1, 0, 1, 0, 0, 1, 1, 1, 0);");
    EXPECT_EQ(Num("sprite_get_precise(1)"), 1);
    EXPECT_FALSE(package->m_hasMasks) << "a package sprite gets no masks";
    // Two different gaps: sprite 1 has a frame but no bitmap for it, and sprite 0 has bitmaps but
    // only three frames, so number 5 is not there. Both end on the console and write no file.
    Run("sprite_save_strip(1, \"strip.png\"); sprite_save(0, 5, \"five.png\");");
    EXPECT_NE(console.text().find("sprite_save_strip() failed - Missing bitmap data"), std::string::npos);
    EXPECT_NE(console.text().find("sprite_save() failed - no bitmap data available"), std::string::npos);
    EXPECT_FALSE(LoadSave_SaveFileExists("strip.png"));
    EXPECT_FALSE(LoadSave_SaveFileExists("five.png"));

    CSprite* vector = Sprite_Get(Sprite_AddNew());  // 2
    ASSERT_NE(vector, nullptr);
    vector->m_kind = SPRITE_KIND_VECTOR;
    CSprite* skeleton = Sprite_Get(Sprite_AddNew());  // 3
    ASSERT_NE(skeleton, nullptr);
    skeleton->m_kind = SPRITE_KIND_SKELETON;
    // The kinds are checked in an order that the rows fix: assigning a skeleton to a vector sprite
    // is refused for the vector destination. Several routines use the vector wording for a
    // skeleton sprite too, so the expected texts follow the routine and not the kind.
    struct Row {
        const char* code;
        const char* error;
    } rows[] = {
        {"sprite_duplicate(2)", "sprite_duplicate: not supported for vector sprites"},
        {"sprite_duplicate(3)", "sprite_duplicate: not supported for skeleton based sprites"},
        {"sprite_assign(2, 3)", "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite"},
        {"sprite_assign(3, 2)", "sprite_assign: not supported for vector sprites - source sprite is a vector sprite"},
        {"sprite_assign(3, 0)",
         "sprite_assign: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {"sprite_assign(0, 3)", "sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
        {"sprite_merge(0, 3)", "sprite_merge: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
        {"sprite_save(2, 0, \"v.png\")", "sprite_save: not supported for vector sprites"},
        {"sprite_save_strip(3, \"v.png\")", "sprite_save_strip: not supported for vector sprites"},
        {"sprite_add_from_screen(2, 0, 0, 4, 4, 0, 0)", "sprite_add_from_screen: not supported with vector sprites"},
        {"sprite_add_from_surface(3, 0, 0, 0, 4, 4, 0, 0)", "sprite_add_from_surface: not supported with vector sprites"},
        {"sprite_set_alpha_from_sprite(2, 0)",
         "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite"},
        {"sprite_set_alpha_from_sprite(0, 3)",
         "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a "
         "vector sprite"},
        {"sprite_set_alpha_from_sprite(0, 9)", ""},
        {"sprite_set_offset(9, 1, 1)", ""},
        {"sprite_save(0, 0, 5)", "Trying to save sprite bitmap to empty image file name."},
    };
    for (const Row& r : rows) {
        // Several rows expect no report, so one left over from the row before must not be mistaken
        // for theirs.
        h.error.clear();
        h.Run(std::string(r.code) + ";", true);
        EXPECT_EQ(h.error, r.error) << r.code;
    }
}

// Game code names where a PNG goes; it lands in the save area or nowhere.
TEST_F(ResourceSprites, SavedImagesStayInsideTheSaveArea) {
    const int spr = Strip({"c_red"}, 2, 2);
    Run("background_create_colour(2, 2, c_red);");
    // Lies in the root of the test's folders, outside the save area. The rows try to reach it both
    // by a relative path that climbs out and by its full path.
    const std::string outside = m_files.root + "/outside.png";
    const std::string calls[] = {
        "sprite_save(" + std::to_string(spr) + ", 0, \"%s\")",
        "sprite_save_strip(" + std::to_string(spr) + ", \"%s\")",
        "background_save(0, \"%s\")",
        "screen_save(\"%s\")",
        "screen_save_part(\"%s\", 0, 0, 2, 2)",
    };
    for (const std::string& call : calls) {
        for (const std::string& name : {std::string("../outside.png"), outside}) {
            std::string code = call;
            code.replace(code.find("%s"), 2, name);
            // Not the fixture's Run, because the call may report an error; what counts is that no
            // file appears.
            h.Run(code + ";", true);
            EXPECT_FALSE(std::filesystem::exists(outside)) << code;
        }
        std::string code = call;
        // The name carries a backslash, and the file is expected under in/, so a backslash has to
        // work as a folder separator, with the folder made when it is missing.
        code.replace(code.find("%s"), 2, "in\\\\side.png");
        Run(code + ";");
        EXPECT_TRUE(std::filesystem::exists(m_files.save + "in/side.png")) << code;
        // Removed after each call, so that the next routine cannot pass on the file the one before
        // it wrote.
        std::filesystem::remove(m_files.save + "in/side.png");
    }
}

}  // namespace
