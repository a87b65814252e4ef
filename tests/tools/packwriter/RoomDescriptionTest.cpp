/*
 * Feeds small project texts to packwriter::ParseProject and checks either the fields of the
 * resulting Project or the wording of the error. Every text is parsed into a new Project with its
 * own error string, so nothing carries over between cases. Tests that read fields assert the parse
 * first, because they then index into rooms, layers and tiles. Expected errors are matched as
 * substrings or prefixes, so rewording a parser message means updating the texts here.
 */
#include <gtest/gtest.h>

#include <string>

#include "PackageWriter.h"

namespace {

TEST(RoomDescription, ReadsLayersViewsTilesAndPhysics) {
    // Five backgrounds, so that the layers' and the tile's indices name one each.
    const char* text = R"(object obj_hero
background bg_0
    image fill 1 1 0xFFFFFFFF
background bg_1
    image fill 1 1 0xFFFFFFFF
background bg_2
    image fill 16 32 0xFFFFFFFF
background bg_3
    image fill 1 1 0xFFFFFFFF
background bg_4
    image fill 1 1 0xFFFFFFFF
room rm_hall
    views
    clearviews
    cleardisplay no
    physics 0 9.8 0.05
    background 3 at 4 -5 foreground tiled no yes speed 2 1 stretch
    background 4 hidden
    view view 10 20 320 240 port 0 0 640 480 border 16 8 speed 4 -1 follow obj_hero
    view hidden
    tile 2 32 48 0 16 8 8 -100 id 10000077 scale 2 3 colour 0x80FFFFFF
)";
    packwriter::Project p;
    std::string error;
    ASSERT_TRUE(packwriter::ParseProject(text, &p, &error)) << error;
    ASSERT_EQ(p.rooms.size(), 1u);
    const packwriter::Room& r = p.rooms[0];
    EXPECT_TRUE(r.views);
    EXPECT_TRUE(r.clearViews);
    EXPECT_FALSE(r.clearDisplay);
    EXPECT_TRUE(r.physics);
    EXPECT_FLOAT_EQ(r.gravityY, 9.8f);
    // The hidden layer counts too: it keeps its place in the list and only its visible flag is
    // cleared.
    ASSERT_EQ(r.backgrounds.size(), 2u);
    const packwriter::RoomBackgroundLayer& b = r.backgrounds[0];
    EXPECT_EQ(b.background, 3);
    EXPECT_EQ(b.x, 4);
    EXPECT_EQ(b.y, -5);
    EXPECT_TRUE(b.foreground);
    // "tiled no yes" gives the horizontal flag first, then the vertical one.
    EXPECT_FALSE(b.htiled);
    EXPECT_TRUE(b.vtiled);
    EXPECT_EQ(b.hspeed, 2);
    EXPECT_TRUE(b.stretch);
    EXPECT_FALSE(r.backgrounds[1].visible);
    ASSERT_EQ(r.viewList.size(), 2u);
    // The view's values differ within each group, so a swapped pair would show: from "10 20 320
    // 240" yview must take 20, and from "border 16 8" vborder must take 8.
    const packwriter::RoomView& v = r.viewList[0];
    EXPECT_EQ(v.yview, 20);
    EXPECT_EQ(v.wport, 640);
    EXPECT_EQ(v.vborder, 8);
    EXPECT_EQ(v.vspeed, -1);
    EXPECT_EQ(v.follow, "obj_hero");
    EXPECT_FALSE(r.viewList[1].visible);
    ASSERT_EQ(r.tiles.size(), 1u);
    const packwriter::Tile& t = r.tiles[0];
    // A tile's eight values are background, x, y, left, top, width, height and depth. Its region
    // starts at 0,16 and is 8 x 8, so it ends at 8,24, inside the 16 x 32 image of bg_2; the other
    // backgrounds are 1 x 1 and could not hold it.
    EXPECT_EQ(t.background, 2);
    EXPECT_EQ(t.top, 16);
    EXPECT_EQ(t.depth, -100);
    EXPECT_EQ(t.id, 10000077);
    EXPECT_FLOAT_EQ(t.scaleY, 3);
    EXPECT_EQ(t.colour, 0x80FFFFFFu);

    // Reading is not enough: the same project must also pass whatever checks the writer makes.
    packwriter::Output out;
    ASSERT_TRUE(packwriter::Write(p, {}, &out, &error)) << error;
}

TEST(RoomDescription, UnknownWordsAndNamesAreErrors) {
    struct Case {
        const char* text;
        const char* error;
    };
    for (const Case& c : {Case{"room r\n    background 1 sideways\n", "unknown background setting \"sideways\""},
                          Case{"room r\n    view zoom\n", "unknown view setting \"zoom\""},
                          Case{"room r\n    tile 1 2 3\n", "\"tile\" needs 8 values"},
                          Case{"room r\n    view follow ghost\n", "line 2: unknown object \"ghost\""},
                          Case{"room r\n    background 0\n", "line 2: background 0 is out of range"}}) {
        packwriter::Project p;
        std::string error;
        EXPECT_FALSE(packwriter::ParseProject(c.text, &p, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// Slips a new author makes from the docs alone: each is refused at its line
// with the fix, or read the way it was meant.
TEST(RoomDescription, SlipsAreRefusedAtTheirLineWithTheFix) {
    const char* kBackground = "background bg\n    image fill 16 8 0xFFFFFFFF\n";
    struct Case {
        std::string text;
        const char* error;
    } const cases[] = {
        {"room r\n    size 64 64\n    view view 0 0 32 32\n",
         "game.project:3: room r: its view lines do nothing without \"views\" in the room (add \"views\", or "
         "\"views no\" when the game's code turns them on)"},
        {std::string(kBackground) + "room r\n    tile bg 0 0 8 4 16 8 0\n",
         "game.project:4: tile: its region 8 4 16 8 (left top width height) is not inside background bg's 16 x 8 "
         "image"},
        {std::string(kBackground) + "room r\n    tile bg 0 0 -1 0 4 4 0\n", "game.project:4: tile: its region -1 0 4 4"},
        {std::string(kBackground) + "room r\n    tile bg 0 0 0 0 0 4 0\n", "game.project:4: tile: its region 0 0 0 4"},
        {"room rm_level1\nroom rm_level2\norder rm_levl2\n",
         "game.project:3: unknown room \"rm_levl2\" (did you mean rm_level2?)"},
        // As near as each other: the name of the kind asked for.
        {"room ab1\nobject ab3\norder ab2\n", "game.project:3: unknown room \"ab2\" (did you mean ab1?)"},
    };
    for (const Case& c : cases) {
        packwriter::Project p;
        std::string error;
        EXPECT_FALSE(packwriter::ParseProject(c.text, &p, &error, "", "game.project")) << c.text;
        // rfind with position 0 matches only at the start, so the file name and line must lead the
        // message, while an expected text may stop early, as the shorter region cases do.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    // The same rooms as meant: views on, or off until code turns them on; a
    // tile inside its image.
    for (const char* views : {"views", "views no"}) {
        packwriter::Project p;
        std::string error;
        // The views line comes after the view it enables, so the parser cannot refuse a view
        // before it has read the whole room. The tile reaches 16 and 8 exactly, which shows that
        // touching the image's edge is allowed.
        EXPECT_TRUE(packwriter::ParseProject(std::string(kBackground) + "room r\n    view view 0 0 32 32\n    " + views +
                                                 "\n    tile bg 0 0 8 4 8 4 0\n",
                                             &p, &error))
            << error;
    }
}

TEST(RoomDescription, TiledTakesOneFlagForBothWaysOrOneEach) {
    struct Case {
        const char* words;
        bool h, v;
    } const cases[] = {
        {"tiled", true, true}, {"tiled yes", true, true}, {"tiled no", false, false},
        {"tiled yes no", true, false}, {"tiled no yes foreground", false, true}, {"tiled foreground", true, true},
    };
    for (const Case& c : cases) {
        packwriter::Project p;
        std::string error;
        // The words end the background line, so a case covers both a flag followed by another
        // setting and "tiled" followed directly by one.
        const std::string text =
            std::string("background bg\n    image fill 1 1 0xFFFFFFFF\nroom r\n    background bg ") + c.words + "\n";
        ASSERT_TRUE(packwriter::ParseProject(text, &p, &error)) << c.words << ": " << error;
        const packwriter::RoomBackgroundLayer& b = p.rooms[0].backgrounds[0];
        EXPECT_EQ(b.htiled, c.h) << c.words;
        EXPECT_EQ(b.vtiled, c.v) << c.words;
    }
}

}  // namespace
