#include "Platform/List.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Platform/SLinkedList.h"

namespace {

TEST(List, AddUniqueReturnsTheExistingIndex) {
    int a = 0, b = 0;
    List<int> list;
    EXPECT_EQ(list.AddUnique(&a), 0);
    EXPECT_EQ(list.AddUnique(&b), 1);
    EXPECT_EQ(list.AddUnique(&a), 0);
    EXPECT_EQ(list.GetCount(), 2);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.AddUnique(&b), 0);
}

TEST(List, DoublesItsCapacityWhenFull) {
    std::vector<int> items(100);
    List<int> list;
    EXPECT_EQ(list.GetCapacity(), 32);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(list.AddUnique(&items[i]), i);
    EXPECT_EQ(list.GetCapacity(), 128);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(list[i], &items[i]);
    EXPECT_EQ(list.AddUnique(&items[57]), 57);
    EXPECT_EQ(list[100], nullptr);
}

// Removals keep the order of the rest and the index of what is left, however
// many come in a row and whatever is added between them.
TEST(List, RemoveKeepsTheOrderAndIndicesOfTheRest) {
    std::vector<int> items(40);
    List<int> list;
    for (int& x : items) list.AddUnique(&x);
    int absent = 0;
    EXPECT_FALSE(list.Remove(&absent));
    for (int i = 0; i < 40; i += 3) EXPECT_TRUE(list.Remove(&items[size_t(i)]));
    EXPECT_FALSE(list.Remove(&items[0])) << "removed once";
    EXPECT_EQ(list.AddUnique(&items[0]), 26) << "a removed item comes back at the end";
    EXPECT_TRUE(list.Remove(&items[1]));
    std::vector<int*> expected;
    for (int i = 2; i < 40; ++i)
        if (i % 3 != 0) expected.push_back(&items[size_t(i)]);
    expected.push_back(&items[0]);
    ASSERT_EQ(list.GetCount(), int(expected.size()));
    for (int i = 0; i < list.GetCount(); ++i) {
        EXPECT_EQ(list[i], expected[size_t(i)]) << i;
        EXPECT_EQ(list.AddUnique(expected[size_t(i)]), i) << "found where it now stands";
    }
    list.Clear();
    EXPECT_FALSE(list.Remove(&items[2])) << "a cleared list holds nothing";
    EXPECT_EQ(list.AddUnique(&items[2]), 0);
}

std::vector<int> Walk(const SLinkedList<int>& list, bool backwards = false) {
    std::vector<int> out;
    if (!backwards) {
        for (auto* n = list.GetFirst(); n; n = n->next) out.push_back(*n->item);
    } else {
        for (auto* n = list.GetLast(); n; n = n->prev) out.push_back(*n->item);
    }
    return out;
}

TEST(SLinkedList, RemoveUnlinksTheFirstNodeHoldingTheItem) {
    int v[4] = {0, 1, 2, 3};
    SLinkedList<int> list;
    for (int& x : v) list.Add(&x);
    list.Add(&v[1]);  // the same item twice
    EXPECT_EQ(list.GetCount(), 5);

    EXPECT_TRUE(list.Remove(&v[1]));
    EXPECT_EQ(Walk(list), (std::vector<int>{0, 2, 3, 1}));
    EXPECT_TRUE(list.Remove(&v[0]));  // head
    EXPECT_TRUE(list.Remove(&v[1]));  // tail
    EXPECT_EQ(Walk(list), (std::vector<int>{2, 3}));
    EXPECT_EQ(Walk(list, true), (std::vector<int>{3, 2}));
    int absent = 9;
    EXPECT_FALSE(list.Remove(&absent));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_TRUE(list.Remove(&v[2]));
    EXPECT_TRUE(list.Remove(&v[3]));
    EXPECT_EQ(list.GetFirst(), nullptr);
    EXPECT_EQ(list.GetLast(), nullptr);
}

// Random adds (items listed up to three times), removals from the front, the
// middle and of absent items, emptying and clearing, against a plain list:
// the index is made late and dropped when the list empties, and every removal
// must still unlink the first node holding its item.
TEST(SLinkedList, RemovalsMatchAPlainListThroughEveryOrder) {
    int items[12] = {};
    SLinkedList<int> list;
    std::vector<int*> plain;
    uint32_t seed = 77;
    const auto Next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int i = 0; i < 12; ++i) items[i] = i;
    for (int move = 0; move < 5000; ++move) {
        const uint32_t kind = Next(10);
        int* item = &items[Next(12)];
        if (kind < 4) {
            list.Add(item);
            plain.push_back(item);
        } else if (kind < 6 && !plain.empty()) {
            item = plain.front();  // the front, as a room's instances leave in turn
            ASSERT_TRUE(list.Remove(item));
            plain.erase(plain.begin());
        } else if (kind < 9) {
            const auto at = std::find(plain.begin(), plain.end(), item);
            ASSERT_EQ(list.Remove(item), at != plain.end()) << "move " << move;
            if (at != plain.end()) plain.erase(at);
        } else if (Next(20) == 0) {
            list.Clear();
            plain.clear();
        }
        std::vector<int> want;
        for (int* p : plain) want.push_back(*p);
        ASSERT_EQ(Walk(list), want) << "move " << move;
        ASSERT_EQ(list.GetCount(), int(plain.size()));
        std::reverse(want.begin(), want.end());
        ASSERT_EQ(Walk(list, true), want) << "move " << move;
    }
}

}  // namespace
