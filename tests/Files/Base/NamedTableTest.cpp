// The resource table under growth: items and names stay at their indices
// while the table grows past its room, and slots cut off come back empty.
#include <gtest/gtest.h>

#include <string>

#include "Files/Base/NamedTable.h"
#include "Platform/MemoryManager.h"

namespace {

struct Item {
    int value;
};

class NamedTableTest : public ::testing::Test {
protected:
    void SetUp() override { m_blocks = MemoryManager::BlocksInUse(); }
    void TearDown() override {
        table.Clear();
        EXPECT_EQ(MemoryManager::BlocksInUse(), m_blocks) << "tracked blocks leaked";
    }
    NamedTable<Item> table;
    int64_t m_blocks = 0;
};

TEST_F(NamedTableTest, AppendsKeepEveryIndexAndNameAsTheTableGrows) {
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(table.Append(new Item{i}, "__new"), i);
    for (int i : {0, 1, 2, 3, 4, 15, 16, 17, 1023, 1024, 4095, 4096, 4999}) {
        ASSERT_NE(table.Get(i), nullptr) << i;
        EXPECT_EQ(table.Get(i)->value, i);
        EXPECT_EQ(table.GetName(i), "__new" + std::to_string(i));
    }
    EXPECT_EQ(table.Find("__new4096"), 4096);
    EXPECT_EQ(table.Get(5000), nullptr);
    // A deleted item keeps its slot: the next add takes a new index.
    table.DeleteItem(7);
    table.FreeName(7);
    EXPECT_EQ(table.Append(new Item{5000}, "__new"), 5000);
    EXPECT_STREQ(table.GetName(7), "<undefined>");
}

TEST_F(NamedTableTest, SlotsCutOffComeBackEmpty) {
    for (int i = 0; i < 8; ++i) table.Append(new Item{i}, "__new");
    table.Resize(5);  // slots 5 to 7 lose their items and names
    EXPECT_EQ(table.Count(), 5);
    EXPECT_EQ(table.Get(5), nullptr);
    table.Resize(8);
    for (int i = 5; i < 8; ++i) {
        EXPECT_EQ(table.Get(i), nullptr) << i;
        EXPECT_EQ(table.Name(i), nullptr) << i;
    }
    EXPECT_EQ(table.Get(4)->value, 4);
    EXPECT_EQ(table.Append(new Item{8}, "__new"), 8);
    table.Clear();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.Append(new Item{0}, "__new"), 0);
    EXPECT_STREQ(table.GetName(0), "__new0");
}

}  // namespace
