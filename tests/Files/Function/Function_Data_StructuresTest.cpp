/*
 * Checks the index tables behind the data structures, working on the tables and the C++ helpers
 * directly and without a script. A structure is known by its slot number, and each kind has its
 * own table, so the same number can name a list and a map. Allocating only finds a free slot; it
 * counts as used once the caller has stored a structure there. The fixture frees all tables after
 * each test and compares the block count with the one from before, so a leak fails the test that
 * made it.
 */
#include <gtest/gtest.h>

#include <string>

#include "Files/Function/Function_Data_Structures.h"
#include "Files/Support/DS_List.h"
#include "Files/Support/DS_Map.h"
#include "Files/Support/DS_Queue.h"
#include "Platform/MemoryManager.h"

namespace {

class DSTables : public ::testing::Test {
protected:
    void SetUp() override { m_blocks = MemoryManager::BlocksInUse(); }
    void TearDown() override {
        DS_FreeAllTables();
        EXPECT_EQ(MemoryManager::BlocksInUse(), m_blocks);
    }
    int64_t m_blocks = 0;
};

TEST_F(DSTables, IndicesAreReusedLowestFirstAndTheTableGrowsBySixteen) {
    for (int i = 0; i < 16; ++i) {
        int index = DS_List_AllocIndex();
        EXPECT_EQ(index, i);
        DS_ListTable.slots[index] = new CDS_List();
    }
    EXPECT_EQ(DS_ListTable.capacity, 16);
    // The first 16 slots are full, so this call has to enlarge the table from 16 to 32.
    EXPECT_EQ(DS_List_AllocIndex(), 16);  // the 17th
    DS_ListTable.slots[16] = new CDS_List();
    EXPECT_EQ(DS_ListTable.capacity, 32);

    delete DS_ListTable.slots[3];
    DS_ListTable.slots[3] = nullptr;
    delete DS_ListTable.slots[1];
    DS_ListTable.slots[1] = nullptr;
    EXPECT_FALSE(DS_Exists(1, DS_KIND_LIST));
    // Slots 3 and 1 are both free and 3 was emptied first, yet the lowest index wins.
    EXPECT_EQ(DS_List_AllocIndex(), 1);
    // Each kind numbers its own structures.
    EXPECT_EQ(DS_Map_AllocIndex(), 0);
    EXPECT_FALSE(DS_Exists(0, 7));
    EXPECT_FALSE(DS_Exists(-1, DS_KIND_LIST));
    EXPECT_FALSE(DS_Exists(40, DS_KIND_LIST));
}

TEST_F(DSTables, QueueHelpersGoThroughTheQueueTable) {
    int q = DS_QueueCreate();
    EXPECT_EQ(q, 0);
    EXPECT_EQ(DS_QueueCreate(), 1);
    // The count is in pairs of a number and a text. A null text means that the number is the
    // value, otherwise the text is, so this queues 1.5 and "text".
    DS_QueueEnqueueValues(q, 2, 1.5, static_cast<const char*>(nullptr), 0.0, "text");
    EXPECT_EQ(DS_QueueSize(q), 2);
    VMValue v{};
    DS_QueueDequeue(q, &v);
    EXPECT_EQ(v.kind, VALUE_REAL);
    EXPECT_EQ(v.real, 1.5);
    DS_QueueDequeue(q, &v);
    ASSERT_EQ(v.kind, VALUE_STRING);
    EXPECT_STREQ(v.str, "text");
    Value_Free(&v);
    DS_QueueDequeue(q, &v);  // empty: the real 0
    EXPECT_EQ(v.kind, VALUE_REAL);
    EXPECT_EQ(v.real, 0.0);

    DS_QueueEnqueueValues(q, 1, 2.0, static_cast<const char*>(nullptr));
    DS_QueueClear(q);
    EXPECT_EQ(DS_QueueSize(q), 0);
    // Negative or unknown queues change nothing.
    DS_QueueEnqueueValues(-1, 1, 2.0, static_cast<const char*>(nullptr));
    DS_QueueEnqueueValues(7, 1, 2.0, static_cast<const char*>(nullptr));
    EXPECT_EQ(DS_QueueSize(-1), 0);
    EXPECT_EQ(DS_QueueSize(7), 0);
}

TEST_F(DSTables, QueueRoutinesRoundTheirIndexAndDequeueWithoutMarks) {
    int q = DS_QueueCreate();
    DS_QueueCreate();
    DS_QueueCreate();
    VMValue args[3] = {};
    args[0].real = 2.5;  // halves go to even: queue 2
    args[1].real = 4;
    // The value goes in marked as a map, and has to come out as a plain real.
    args[1].kind = VALUE_REAL | VALUE_MARK_MAP;
    args[2].real = 5;
    VMValue result{};
    F_DsQueueEnqueue(&result, nullptr, nullptr, 3, args);
    EXPECT_EQ(DS_QueueSize(2), 2);
    EXPECT_EQ(DS_QueueSize(q), 0);
    VMValue one[1] = {};
    one[0].real = 2;
    F_DsQueueDequeue(&result, nullptr, nullptr, 1, one);
    EXPECT_EQ(result.kind, VALUE_REAL);
    EXPECT_EQ(result.real, 4);
}

TEST_F(DSTables, MapDestroyEmptiesTheSlotAndIgnoresAnEmptyOne) {
    // Here the count is 1 and each entry has three parts: key, number, text.
    int m = DS_CreateMapWithPairs(1, "k", 1.0, static_cast<const char*>(nullptr));
    int inner = DS_Map_AllocIndex();
    DS_MapTable.slots[inner] = new CDS_Map();
    VMValue key{}, value{};
    Value_SetString(&key, "inner");
    value.real = inner;
    value.kind = VALUE_REAL | VALUE_MARK_MAP;
    DS_MapFromIndex(m)->Add(&key, &value);
    Value_Free(&key);
    DS_MapDestroy(m);
    EXPECT_FALSE(DS_Exists(m, DS_KIND_MAP));
    EXPECT_FALSE(DS_Exists(inner, DS_KIND_MAP));  // owned through the mark
    DS_MapDestroy(m);                              // empty slot: nothing happens
    DS_MapDestroy(99);
}

}  // namespace
