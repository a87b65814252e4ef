/*
 * Checks how SetLength treats the contents of four array kinds that differ in who owns what the
 * slots hold. Growing shows zero or null slots, and a shrink forgets the dropped ones. Length 0 is
 * the point of release: the class array deletes its objects, the memory array frees its blocks and
 * the no-delete array leaves its objects alive.
 */
#include "Files/Platform/cARRAY.h"

#include <gtest/gtest.h>

#include "Platform/MemoryManager.h"

namespace {

// Tests compare the shared count with fixed numbers, so each must leave it at 0 for the next.
struct Counted {
    static int alive;
    int value;
    explicit Counted(int v) : value(v) { ++alive; }
    ~Counted() { --alive; }
};
int Counted::alive = 0;

TEST(ArrayStructure, GrowsWithZeroedElementsAndFreesAtZero) {
    cARRAY_STRUCTURE<int> a;
    a.SetLength(4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], 0);
    a[3] = 7;
    a.SetLength(10);
    EXPECT_EQ(a.length, 10);
    EXPECT_EQ(a[3], 7);
    EXPECT_EQ(a[9], 0);
    a.SetLength(0);
    EXPECT_EQ(a.length, 0);
    EXPECT_EQ(a.elements, nullptr);
}

TEST(ArrayStructure, ShrinkThenGrowShowsZeroedElements) {
    cARRAY_STRUCTURE<int> a;
    a.SetLength(8);
    for (int i = 0; i < 8; ++i) a[i] = i + 1;
    int* block = a.elements;
    a.SetLength(3);
    EXPECT_EQ(a.elements, block);  // the block never shrinks
    a.SetLength(8);
    EXPECT_EQ(a[2], 3);
    // Slots 3 to 7 held 4 to 8 before the shrink, and the block stayed, so the old values must
    // have been cleared.
    for (int i = 3; i < 8; ++i) EXPECT_EQ(a[i], 0) << i;
}

TEST(ArrayClass, ZeroDeletesOnlyTheObjectsPresent) {
    cARRAY_CLASS<Counted> a;
    a.SetLength(5);
    a[0] = new Counted(1);
    a[3] = new Counted(2);  // slots 1, 2 and 4 stay null
    EXPECT_EQ(Counted::alive, 2);
    a.SetLength(5);  // same length: no change
    EXPECT_EQ(a[3]->value, 2);
    a.SetLength(0);
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_EQ(a.elements, nullptr);
    a.SetLength(0);  // again: nothing left to delete twice
}

TEST(ArrayClass, ShrinkDropsSlotsSoTheyAreNotDeletedLater) {
    Counted kept(5);  // owned elsewhere once dropped from the array
    cARRAY_CLASS<Counted> a;
    a.SetLength(2);
    a[1] = &kept;
    a.SetLength(1);
    a.SetLength(2);
    EXPECT_EQ(a[1], nullptr);
    // Both slots are null by now. Deleting kept here would be undefined, as it lives on the stack.
    a.SetLength(0);
    EXPECT_EQ(Counted::alive, 1);
}

TEST(ArrayClassNoDelete, ZeroLeavesTheObjectsAlive) {
    Counted x(1), y(2);
    {
        cARRAY_CLASS_NO_DELETE<Counted> a;
        a.SetLength(2);
        a[0] = &x;
        a[1] = &y;
        a.SetLength(0);
        EXPECT_EQ(a.length, 0);
    }
    // Checked after the scope ends, so it covers the array's destructor too.
    EXPECT_EQ(Counted::alive, 2);
}

TEST(ArrayMemory, ZeroFreesTheBlocks) {
    int64_t blocks = MemoryManager::BlocksInUse();
    {
        cARRAY_MEMORY a;
        a.SetLength(3);
        a[0] = MEM_ALLOC(16);
        a[2] = MEM_ALLOC(4);
        // Two blocks allocated above plus the array's own element block.
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocks + 3);
        a.SetLength(0);
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
        a.SetLength(2);  // usable again after being emptied
        EXPECT_EQ(a[1], nullptr);
    }
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

}  // namespace
