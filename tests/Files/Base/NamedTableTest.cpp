// The resource table under growth: items and names stay at their indices
// while the table grows past its room, and slots cut off come back empty.
#include <gtest/gtest.h>

#include <functional>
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

// Look-ups by name go through an index kept up to date by every change:
// each answer is still the lowest slot of that name that holds an item.
TEST_F(NamedTableTest, FindTakesTheLowestFilledSlotOfTheNameThroughEveryChange) {
    const char* names[] = {"x", "y", "x", "z", "x", nullptr};
    table.Resize(6);
    for (int i = 0; i < 6; ++i) {
        table.Slot(i) = new Item{i};
        if (names[i] != nullptr) table.SetName(i, names[i]);
    }
    struct Step {
        const char* what;
        std::function<void()> change;
        int x, w;  // Find("x"), Find("w") after the change
    };
    const Step steps[] = {
        {"as made", [] {}, 0, -1},
        {"item 0 deleted", [&] { table.DeleteItem(0); }, 2, -1},
        {"slot 2 renamed", [&] { table.SetName(2, "w"); }, 4, 2},
        {"name 4 freed", [&] { table.FreeName(4); }, -1, 2},
        {"slot 0 filled again", [&] { table.Slot(0) = new Item{10}; }, 0, 2},
        {"slot 5 named", [&] { table.SetName(5, "x"); }, 0, 2},
        {"slots from 1 cut off", [&] { table.Resize(1); }, 0, -1},
        {"grown and renamed", [&] {
             table.Resize(3);
             table.Slot(2) = new Item{2};
             table.SetName(2, "x");
             table.SetName(0, "w");
         }, 2, 0},
        {"emptied and refilled", [&] {
             table.Clear();
             table.Append(new Item{0}, "x");
         }, -1, -1},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(table.Find("x"), step.x) << step.what;
        EXPECT_EQ(table.Find("w"), step.w) << step.what;
    }
    EXPECT_EQ(table.Find("x0"), 0);
    EXPECT_EQ(table.Find(nullptr), -1);
}

}  // namespace
