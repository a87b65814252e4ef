/*
 * Writes projects made in memory into packages, reads those with the loader's header and main
 * passes, and compares the resulting room table with what was put in. Load takes a Project through
 * both passes; the tests then read room templates through Room_Get. A template carries no
 * instances or tiles, so the field test makes a run copy with CopyFrom to look at those. The
 * instance hash is a global the fixture swaps for its own, and TearDown clears the loaded data
 * before it checks that the hash is empty.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Class.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Load.h"
#include "Files/Run/Run_Main.h"
#include "PackageWriter.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

namespace {

using packwriter::Project;

// Reads writer-made packages through both loader passes.
class RoomPackage : public ::testing::Test {
protected:
    // A fresh hash for each test makes the zero count in TearDown speak for that test alone; the
    // previous pointer is kept so that it can be put back.
    void SetUp() override {
        m_savedHash = g_InstanceHash;
        g_InstanceHash = new CHash<CInstance>(512, HASH_KEEP);
    }
    // The loaded data goes first and the hash last: the count is only meaningful once everything
    // that might still hold an instance is gone, and the hash must outlive whatever takes itself
    // out of it.
    void TearDown() override {
        Background_Clear();
        Room_FreeAll();
        Object_FreeAll();
        Package_Free();
        Code_ListFree();
        // Rooms local to a test body are destroyed before TearDown runs, so a count above zero
        // means an instance was left filed after its room had gone.
        EXPECT_EQ(g_InstanceHash->GetCount(), 0);
        delete g_InstanceHash;
        g_InstanceHash = m_savedHash;
    }

    // True when the main pass read every chunk.
    bool Load(const Project& project) {
        // A failed write is reported with EXPECT_TRUE because ASSERT_TRUE returns without a value
        // and cannot be used in a function that returns bool.
        packwriter::Output out;
        std::string error;
        EXPECT_TRUE(packwriter::Write(project, {}, &out, &error)) << error;
        // The writer's output dies when Load returns, while the tests go on reading what was
        // loaded, so the passes get a block of their own. Load does not free it; the package is
        // ended by Package_Free, in TearDown or at the end of a loop turn.
        auto* block = static_cast<unsigned char*>(MEM_ALLOC(out.package.size()));
        std::memcpy(block, out.package.data(), out.package.size());
        // The header pass has to come first: the main pass takes its range from Package_Start and
        // Package_Size, not from the block.
        Package_HeaderPass(block, int(out.package.size()));
        return Package_MainPass(Package_Start(), Package_Size());
    }

    // Object 0 is the nearer one, since a lower depth sorts first. Rooms name their objects by
    // string, and the loader's results hold the index, so "obj_far" is expected back as 1.
    static Project TwoObjects() {
        Project p;
        p.objects.resize(2);
        p.objects[0].name = "obj_near";
        p.objects[0].depth = -4;
        p.objects[1].name = "obj_far";
        p.objects[1].depth = 6;
        return p;
    }

private:
    CHash<CInstance>* m_savedHash = nullptr;
};

// Goes from the template's settings to its layers and views, and then to a run copy for the
// instances and tiles.
TEST_F(RoomPackage, ReadsEveryFieldOfTheEntry) {
    Project p = TwoObjects();
    packwriter::Room r;
    r.name = "rm_cellar";
    r.caption = "The Cellar";
    r.width = 640;
    r.height = 360;
    r.speed = 50;
    r.persistent = true;
    r.colour = 0x123456;
    r.showColour = false;
    r.views = true;
    r.clearViews = true;
    r.clearDisplay = false;
    r.physics = true;
    r.gravityX = -2.5f;
    r.gravityY = 9.8f;
    r.pixelsToMetres = 0.05f;
    packwriter::RoomBackgroundLayer plain, stretched;
    plain.background = 1;
    plain.x = -8;
    plain.y = 12;
    plain.foreground = true;
    plain.htiled = false;
    plain.hspeed = 3;
    plain.vspeed = -2;
    stretched.background = 2;
    stretched.stretch = true;
    // Starts as a copy of the stretched layer, so its stretch flag is set too. Index 9 lies
    // outside the three backgrounds, which makes the index, not the flag, the reason its scale
    // stays 1.
    packwriter::RoomBackgroundLayer missing = stretched;
    missing.background = 9;
    r.backgrounds = {plain, stretched, missing};
    packwriter::RoomView view;
    view.xview = 10;
    view.wview = 320;
    view.hview = 180;
    view.wport = 1280;
    view.hport = 720;
    view.hborder = 64;
    view.vspeed = 4;
    view.follow = "obj_far";
    // The default view fills slot 0, so the configured one is read back from slot 1.
    r.viewList = {packwriter::RoomView{}, view};
    // The first instance is given no id and comes back as 100001. The second brings 100077, yet
    // Room_GetLastInstanceId still reports 100002 at the end.
    packwriter::Instance a, b;
    a.object = "obj_far";
    a.x = 10;
    a.y = 20;
    // The top byte is the alpha and the lower three are the blend colour: 0x80 is 128, giving
    // 128/255, and 0xFF0000 remains. The tile's 0x7F00FF00 splits the same way into 127/255 and
    // 0x00FF00.
    a.colour = 0x80FF0000;
    a.scaleX = 2;
    a.rotation = 45;
    b.object = "obj_near";
    b.id = 100077;
    r.instances = {a, b};
    packwriter::Tile t;
    t.background = 1;
    t.x = 32;
    t.y = 48;
    t.left = 16;
    t.width = 8;
    t.height = 4;
    t.depth = 1000;
    t.scaleY = 3;
    t.colour = 0x7F00FF00;
    r.tiles = {t};
    p.rooms = {r};
    // Background 2 is 256 pixels wide; background 1 has no image.
    p.backgrounds.resize(3);
    for (size_t i = 0; i < 3; ++i) p.backgrounds[i].name = "bg" + std::to_string(i);
    p.backgrounds[2].image = packwriter::Image{256, 90, std::vector<uint32_t>(256 * 90, 0xFF00FF00)};
    ASSERT_TRUE(Load(p));

    ASSERT_EQ(Room_GetCount(), 1);
    const CRoom* tmpl = Room_Get(0);
    ASSERT_NE(tmpl, nullptr);
    EXPECT_STREQ(Room_GetName(0), "rm_cellar");
    EXPECT_EQ(Room_Find("rm_cellar"), 0);
    EXPECT_STREQ(tmpl->m_pCaption, "The Cellar");
    EXPECT_EQ(tmpl->m_height, 360);
    EXPECT_EQ(tmpl->m_speed, 50);
    EXPECT_TRUE(tmpl->m_persistent);
    EXPECT_EQ(tmpl->m_colour, 0x123456u);
    EXPECT_FALSE(tmpl->m_showColour);
    EXPECT_TRUE(tmpl->m_enableViews);
    EXPECT_TRUE(tmpl->m_clearScreen);
    EXPECT_FALSE(tmpl->m_clearDisplayBuffer);
    // No creation code was given, and the field is an empty string rather than null; EXPECT_STREQ
    // tells the two apart.
    EXPECT_STREQ(tmpl->m_pCreationCodeText, "");
    EXPECT_TRUE(tmpl->m_physicsWorld);
    // Together the two axes pin the conversion down: flooring would turn -2.5 into -3, and
    // rounding would turn 9.8 into 10.
    EXPECT_EQ(tmpl->m_physicsGravityX, -2) << "truncated toward zero";
    EXPECT_EQ(tmpl->m_physicsGravityY, 9);
    EXPECT_FLOAT_EQ(tmpl->m_physicsPixToMeters, 0.05f);

    const RoomBackground& bg0 = *tmpl->m_pBackgrounds[0];
    EXPECT_TRUE(bg0.visible);
    EXPECT_TRUE(bg0.foreground);
    EXPECT_EQ(bg0.index, 1);
    EXPECT_EQ(bg0.x, -8);
    EXPECT_EQ(bg0.y, 12);
    EXPECT_FALSE(bg0.htiled);
    EXPECT_TRUE(bg0.vtiled);
    EXPECT_EQ(bg0.hspeed, 3);
    EXPECT_EQ(bg0.vspeed, -2);
    EXPECT_EQ(bg0.xscale, 1);
    // The room is 640 by 360 and the image 256 by 90, so the scales are 640 / 256 = 2.5 and 360 /
    // 90 = 4.
    EXPECT_EQ(tmpl->m_pBackgrounds[1]->xscale, 2.5f) << "stretched over the room's width";
    EXPECT_EQ(tmpl->m_pBackgrounds[1]->yscale, 4);
    EXPECT_EQ(tmpl->m_pBackgrounds[2]->index, 9);
    EXPECT_EQ(tmpl->m_pBackgrounds[2]->xscale, 1) << "no such background: the scale stays";
    // Just three layers were written; the fourth slot still exists and marks itself unused with
    // index -1.
    EXPECT_EQ(tmpl->m_pBackgrounds[3]->index, -1);

    const RoomView& v = *tmpl->m_pViews[1];
    EXPECT_TRUE(v.visible);
    EXPECT_EQ(v.xview, 10);
    EXPECT_EQ(v.wview, 320);
    EXPECT_EQ(v.hport, 720);
    EXPECT_EQ(v.hborder, 64);
    // The vertical border and the horizontal speed were not set above, so these are the writer's
    // defaults carried through.
    EXPECT_EQ(v.vborder, 32);
    EXPECT_EQ(v.hspeed, -1);
    EXPECT_EQ(v.vspeed, 4);
    EXPECT_EQ(v.object, 1);
    EXPECT_EQ(v.surfaceId, -1);
    EXPECT_EQ(tmpl->m_Active.count, 0) << "a template holds no instances";
    EXPECT_EQ(tmpl->m_tileCount, 0);

    CRoom run;
    run.CopyFrom(tmpl, true);
    ASSERT_EQ(run.m_Active.count, 2);
    // The active list runs by ascending depth, so the instance at -4 precedes the one at 6
    // although it was written second. m_idsToCreate keeps the order of the room's entry instead.
    const CInstance* first = run.m_Active.first;
    const CInstance* second = first->m_pNext;
    EXPECT_EQ(first->i_id, 100077) << "the nearer instance stands first";
    EXPECT_EQ(second->i_id, 100001);
    EXPECT_EQ(second->i_x, 10);
    EXPECT_EQ(second->i_imageblend, 0xFF0000u);
    EXPECT_FLOAT_EQ(second->i_imagealpha, 128.0f / 255.0f);
    EXPECT_EQ(second->i_imagescalex, 2);
    EXPECT_EQ(second->i_imageangle, 45);
    EXPECT_EQ(run.m_idsToCreate, (std::vector<int32_t>{100001, 100077}));
    ASSERT_EQ(run.m_tileCount, 1);
    const RoomTile& tile = run.m_pTiles[0];
    EXPECT_EQ(tile.x, 32);
    EXPECT_EQ(tile.left, 16);
    EXPECT_EQ(tile.depth, 1000);
    EXPECT_EQ(tile.id, 10000001);
    EXPECT_EQ(tile.yscale, 3);
    EXPECT_EQ(tile.blend, 0x00FF00);
    EXPECT_FLOAT_EQ(tile.alpha, 127.0f / 255.0f);
    EXPECT_EQ(Room_GetLastTileId(), 10000001);
    EXPECT_EQ(Room_GetLastInstanceId(), 100002);
}

// The names "c", "a", "b" stand for the indices 2, 0, 1. The count stays 3 on every turn, so the
// order does not pile up from one load to the next.
TEST_F(RoomPackage, RoomOrderIsReadForEveryFormatVersion) {
    for (int version = 7; version <= 13; ++version) {
        SCOPED_TRACE(version);
        Project p;
        p.version = version;
        p.rooms.resize(3);
        p.rooms[0].name = "a";
        p.rooms[1].name = "b";
        p.rooms[2].name = "c";
        p.roomOrder = {"c", "a", "b"};
        ASSERT_TRUE(Load(p));
        EXPECT_EQ(Room_OrderCount(), 3);
        EXPECT_EQ(Room_First(), 2);
        EXPECT_EQ(Room_Next(2), 0);
        EXPECT_EQ(Room_Last(), 1);
        Package_Free();
    }
}

// Nine is the first count beyond the eight slots. The first turn oversizes the layers, the second
// the views, and the main pass has to report failure for both.
TEST_F(RoomPackage, MoreThanEightLayersOrViewsAreRefused) {
    for (bool views : {false, true}) {
        SCOPED_TRACE(views);
        Project p;
        p.rooms.resize(1);
        p.rooms[0].name = "r";
        if (views) p.rooms[0].viewList.resize(9);
        else p.rooms[0].backgrounds.resize(9);
        EXPECT_FALSE(Load(p));
        Package_Free();
    }
}

// The text has to come back exactly, its final newline included.
TEST_F(RoomPackage, TextPackagesKeepTheCreationCodeText) {
    Project p = TwoObjects();
    p.textPackage = true;
    p.rooms.resize(1);
    p.rooms[0].name = "r";
    p.rooms[0].creation.text = "global.level = 3;\n";
    ASSERT_TRUE(Load(p));
    EXPECT_STREQ(Room_Get(0)->m_pCreationCodeText, "global.level = 3;\n");
}

}  // namespace
