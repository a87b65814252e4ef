/*
 * Checks the table of rooms: their order, names and lookup, the entries that describe a room's
 * instances and tiles, and the copies made from them. Instances described by AddInstanceEntry are
 * only data in the room's entry until CopyFrom builds live ones from it. Copies of live rooms take
 * the live state instead, while Room_Duplicate and Room_Assign share the entry and build nothing.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Files/Object/Event_Code.h"
#include "RoomFixture.h"

namespace {

class RoomTable : public RoomFixture {
protected:
    // The room order as "GEN8" of format version 13 holds it.
    static void Order(std::initializer_list<int32_t> rooms) {
        // The count stands at byte 124 and the indices follow from 128, so three rooms need 140
        // bytes. The rest stays zero. The values go in by memcpy because a byte vector has no
        // int32_t objects to assign to.
        std::vector<uint8_t> gen(128 + 4 * rooms.size());
        const uint32_t count = uint32_t(rooms.size());
        std::memcpy(gen.data() + 124, &count, 4);
        size_t at = 128;
        for (int32_t r : rooms) {
            std::memcpy(gen.data() + at, &r, 4);
            at += 4;
        }
        Room_LoadOrder(gen.data(), 13);
    }
};

// The order is a list of indices and works without any such rooms having been added. Each call to
// Order replaces the previous list. Either end gives -1, as does room 7, which is not listed.
TEST_F(RoomTable, PreviousAndNextFollowTheOrder) {
    Order({3, 0, 5});
    struct {
        int32_t room, previous, next;
    } rows[] = {{0, 3, 5}, {3, -1, 0}, {5, 0, -1}, {7, -1, -1}};
    for (const auto& row : rows) {
        EXPECT_EQ(Room_Previous(row.room), row.previous) << row.room;
        EXPECT_EQ(Room_Next(row.room), row.next) << row.room;
    }
    EXPECT_EQ(Room_First(), 3);
    EXPECT_EQ(Room_Last(), 5);
    Order({4});
    EXPECT_EQ(Room_Previous(4), -1);
    EXPECT_EQ(Room_Next(4), -1);
    Order({});
    EXPECT_EQ(Room_First(), -1);
}

TEST_F(RoomTable, AddedRoomsAreNamedByIndexAndStayOutOfTheOrder) {
    Order({0});
    // Ten rooms take the indices 0 to 9, so the next one is 10 and its name carries two digits.
    for (int i = 0; i < 10; ++i) Room_Add();
    EXPECT_EQ(Room_Add(), 10);
    EXPECT_STREQ(Room_GetName(10), "__newroom10");
    EXPECT_EQ(Room_Get(10)->m_speed, 30);
    EXPECT_EQ(Room_Get(10)->m_width, 640);
    // The order still holds room 0 alone, so the added rooms change neither the last room nor the
    // successor of 0.
    EXPECT_EQ(Room_Last(), 0);
    EXPECT_EQ(Room_Next(0), -1);
    EXPECT_STREQ(Room_GetName(11), "<undefined>");
    EXPECT_STREQ(Room_GetName(-1), "<undefined>");
    EXPECT_FALSE(Room_Exists(11));
}

TEST_F(RoomTable, FindIsExactAndTakesTheLowestIndex) {
    Room_Add();
    Room_Add();
    Room_Add();
    EXPECT_EQ(Room_Find("__newroom1"), 1);
    // Case counts: the same name in capitals is not found.
    EXPECT_EQ(Room_Find("__NEWROOM1"), -1);
    Room_Assign(2, 1);  // a slot keeps its name
    EXPECT_EQ(Room_Find("__newroom2"), 2);
    // Only the indices 0 to 2 exist. A missing source is reported through the result, -1 from
    // Duplicate and false from Assign.
    EXPECT_EQ(Room_Duplicate(9), -1);
    EXPECT_FALSE(Room_Assign(0, 9));
}

TEST_F(RoomTable, InstanceEntriesTakeConsecutiveIds) {
    const int32_t index = Room_Add();
    // The counter holds the last id handed out, not the next one, so 100050 leads to 100051. The
    // tile counter below works the same way.
    Room_SetLastInstanceId(100050);
    EXPECT_EQ(Room_Get(index)->AddInstanceEntry(1, 2, 0), 100051);
    EXPECT_EQ(Room_Get(index)->AddInstanceEntry(3, 4, 0), 100052);
    CRoom bare;  // no entry yet: one is made
    Room_SetLastTileId(10000009);
    EXPECT_EQ(bare.AddTileEntry(0, 0, 0, 8, 8, 0, 0, 0, 1, 1, 0xFFFFFFFF), 10000010);
    EXPECT_EQ(bare.m_pRoomEntry->tiles.size(), 1u);
}

TEST_F(RoomTable, ARunCopyBuildsTheEntrysInstancesAndTiles) {
    const int32_t type = Type(2);
    CRoom* tmpl = Room_Get(Room_Add());
    tmpl->SetCaption("Cellar");
    tmpl->m_speed = 45;
    // Set on the template to show that a run copy does not take it over: the copy has -1 there,
    // though the view's other values are copied.
    tmpl->m_pViews[2]->surfaceId = 7;
    tmpl->m_pViews[2]->wview = 320;
    tmpl->m_pBackgrounds[1]->index = 4;
    const int32_t id = tmpl->AddInstanceEntry(16, 32, type);
    tmpl->AddInstanceEntry(0, 0, -1);  // creates nothing
    // The reference is taken after both entries have been added, since adding another could move
    // the elements and leave it dangling.
    auto& entry = tmpl->m_pRoomEntry->instances[0];
    // Alpha is the top byte, 0x80 = 128 of 255, and the blend is the remaining 0xFF0000. The
    // tile's 0x40123456 gives 64 of 255 and 0x123456.
    entry.colour = 0x80FF0000;
    entry.xscale = 2;
    entry.rotation = 90;
    tmpl->AddTileEntry(3, 1, 2, 16, 8, 40, 50, -7, 1, 1, 0x40123456);

    CRoom copy;
    copy.CopyFrom(tmpl, true);
    EXPECT_STREQ(copy.m_pCaption, "Cellar");
    EXPECT_EQ(copy.m_speed, 45);
    EXPECT_EQ(copy.m_pName, nullptr) << "a run copy has no name";
    EXPECT_EQ(copy.m_pViews[2]->wview, 320);
    EXPECT_EQ(copy.m_pViews[2]->surfaceId, -1);
    EXPECT_EQ(copy.m_pBackgrounds[1]->index, 4);
    ASSERT_EQ(copy.m_Active.count, 1);
    CInstance* inst = copy.m_Active.first;
    EXPECT_EQ(inst->i_id, id);
    EXPECT_EQ(inst->i_x, 16);
    EXPECT_EQ(inst->i_depth, 2);
    EXPECT_EQ(inst->i_imageblend, 0xFF0000u);
    EXPECT_FLOAT_EQ(inst->i_imagealpha, 128.0f / 255.0f);
    EXPECT_EQ(inst->i_imagescalex, 2);
    EXPECT_EQ(inst->i_imageangle, 90);
    EXPECT_EQ(Instance_Find(id), inst);
    // The entry without an object left no instance behind, and it queues no id either.
    EXPECT_EQ(copy.m_idsToCreate, (std::vector<int32_t>{id}));
    ASSERT_EQ(copy.m_tileCount, 1);
    EXPECT_EQ(copy.m_pTiles[0].depth, -7);
    EXPECT_EQ(copy.m_pTiles[0].blend, 0x123456);
    EXPECT_FLOAT_EQ(copy.m_pTiles[0].alpha, 64.0f / 255.0f);
    EXPECT_TRUE(copy.m_pTiles[0].visible);

    // A copy of a copy takes the live instances and tiles as they are.
    copy.m_pTiles[0].x = 99;
    CRoom second;
    second.CopyFrom(&copy, false);
    EXPECT_EQ(second.m_tileCount, 1);
    EXPECT_EQ(second.m_pTiles[0].x, 99);
    ASSERT_EQ(second.m_Active.count, 1);
    // The instance is a new object under the same id, and nothing is queued for creation a second
    // time.
    EXPECT_NE(second.m_Active.first, inst);
    EXPECT_EQ(second.m_Active.first->i_id, id);
    EXPECT_TRUE(second.m_idsToCreate.empty());
}

TEST_F(RoomTable, DuplicateAndAssignShareTheEntryAndHoldNoInstances) {
    const int32_t type = Type(0);
    const int32_t source = Room_Add();
    Room_Get(source)->AddInstanceEntry(5, 5, type);
    const int32_t twin = Room_Duplicate(source);
    const int32_t target = Room_Add();
    ASSERT_TRUE(Room_Assign(target, source));
    // Assigning twice is deliberate: a repeat must not build or file instances either.
    ASSERT_TRUE(Room_Assign(target, source));
    for (int32_t index : {twin, target}) {
        EXPECT_EQ(Room_Get(index)->m_Active.count, 0) << index;
        // Compares pointers: the three rooms refer to one entry, so a change made through one of
        // them is seen by the others.
        EXPECT_EQ(Room_Get(index)->m_pRoomEntry, Room_Get(source)->m_pRoomEntry) << index;
    }
    EXPECT_STREQ(Room_GetName(target), "__newroom2");
    EXPECT_EQ(Object_Get(type)->m_Instances.GetCount(), 0);
    EXPECT_EQ(g_InstanceHash->GetCount(), 0);
    // Entering the assigned room makes the entry's instance once.
    CRoom run;
    run.CopyFrom(Room_Get(target), true);
    EXPECT_EQ(run.m_Active.count, 1);
    EXPECT_EQ(Object_Get(type)->m_Instances.GetCount(), 1);
}

}  // namespace
