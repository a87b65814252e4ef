/*
 * Checks a chained hash table from integer keys to item pointers: the order of iteration, which of
 * several equal keys is found or deleted, how items are disposed of, and growth. Most tests pick
 * the bucket count and keys so that the bucket of each key is known, then read the chains back
 * through an iterator or Find. Items on the stack or in a vector are deleted with HASH_KEEP, since
 * the table may dispose only of items allocated in the way its mode expects.
 */
#include "Platform/Hash.h"

#include <gtest/gtest.h>

#include <vector>

#include "Platform/MemoryManager.h"

namespace {

std::vector<int> IterationOrder(CHash<int>& table) {
    std::vector<int> out;
    CHashIterator<int> it;
    for (int* v = table.Begin(it); v != nullptr; v = it.Next()) out.push_back(*v);
    return out;
}

TEST(CHash, IteratesInBucketOrderThenInsertionOrder) {
    int v2 = 2, v5 = 5, v1 = 1;
    CHash<int> table(4);
    table.Insert(2, &v2);
    table.Insert(5, &v5);
    table.Insert(1, &v1);
    // With 4 buckets, keys 5 and 1 both fall in bucket 1 and key 2 in bucket 2. Bucket 1 is walked
    // first, in the order of insertion, although key 2 was added before either.
    EXPECT_EQ(IterationOrder(table), (std::vector<int>{5, 1, 2}));

    // The constructor-started iterator walks the same way.
    CHashIterator<int> it(&table);
    EXPECT_EQ(*it.Value(), 5);
    EXPECT_EQ(it.GetBucketIndex(), 1);
}

TEST(CHash, NegativeAndLargeKeysStayInRange) {
    int a = 1, b = 2;
    CHash<int> table(8);
    // A signed remainder would make -1 a negative index, so the bucket has to come from the key's
    // low bits or an unsigned value. Key 7 shares bucket 7 with -1, and its failed lookup below
    // shows that the whole key is compared.
    table.Insert(-1, &a);          // bucket 7
    table.Insert(INT32_MIN, &b);   // bucket 0
    EXPECT_EQ(IterationOrder(table), (std::vector<int>{2, 1}));
    EXPECT_EQ(table.Find(-1), &a);
    EXPECT_EQ(table.Find(7), nullptr);
}

TEST(CHash, DuplicateKeysFindAndDeleteTheFirst) {
    int first = 10, second = 20;
    CHash<int> table(16);
    table.Insert(3, &first);
    table.Insert(3, &second);
    EXPECT_EQ(table.GetCount(), 2);
    EXPECT_EQ(table.Find(3), &first);
    // One call removes one node, the oldest with that key, so the second item comes into view and
    // a third call finds nothing.
    EXPECT_TRUE(table.Delete(3, HASH_KEEP));
    EXPECT_EQ(table.Find(3), &second);
    EXPECT_EQ(table.GetCount(), 1);
    EXPECT_TRUE(table.Delete(3, HASH_KEEP));
    EXPECT_FALSE(table.Delete(3, HASH_KEEP));
    EXPECT_EQ(table.GetCount(), 0);
}

TEST(CHash, DeleteRelinksHeadMiddleAndTail) {
    int v[5] = {0, 1, 2, 3, 4};
    for (int victim = 0; victim < 5; ++victim) {
        // Victim 0 is the head of the chain and victim 4 the tail. After the tail goes, the insert
        // of 9 must link behind item 3; a stale last node would lose it.
        CHash<int> table(1);  // one bucket: a single chain
        for (int i = 0; i < 5; ++i) table.Insert(i, &v[i]);
        ASSERT_TRUE(table.Delete(victim, HASH_KEEP));
        std::vector<int> expected;
        for (int i = 0; i < 5; ++i) if (i != victim) expected.push_back(i);
        EXPECT_EQ(IterationOrder(table), expected) << victim;
        int extra = 9;
        table.Insert(9, &extra);  // the bucket's last node is still right
        expected.push_back(9);
        EXPECT_EQ(IterationOrder(table), expected) << victim;
    }
}

TEST(CHash, EmptyTableIteration) {
    CHash<int> table(4);
    CHashIterator<int> it;
    // With no item to stand on, the iterator reports bucket -1, and calling Next again still gives
    // null.
    EXPECT_EQ(table.Begin(it), nullptr);
    EXPECT_EQ(it.GetBucketIndex(), -1);
    EXPECT_EQ(it.Next(), nullptr);
}

struct Counted {
    static int alive;
    Counted() { ++alive; }
    ~Counted() { --alive; }
};
int Counted::alive = 0;

TEST(CHash, DisposalModes) {
    {
        CHash<Counted> table(4, HASH_DELETE);
        table.Insert(1, new Counted);
        table.Insert(2, new Counted);
        table.Insert(3, new Counted);
        // Deleting one of three objects runs one destructor, so alive falls from 3 to 2.
        EXPECT_TRUE(table.Delete(1, HASH_DELETE));
        EXPECT_EQ(Counted::alive, 2);
    }  // the destructor disposes of the rest by its mode
    EXPECT_EQ(Counted::alive, 0);

    int64_t blocks = MemoryManager::BlocksInUse();
    {
        CHash<char> table(4);
        // Keys 1 and 5 share bucket 1 of 4, so Clear must free a whole chain and not just its
        // head. The block count is compared after the table itself is gone, so it would also show
        // leftover storage of the table's own.
        table.Insert(1, static_cast<char*>(MEM_ALLOC(8)));
        table.Insert(5, static_cast<char*>(MEM_ALLOC(8)));
        table.Clear(HASH_FREE);
        EXPECT_EQ(table.GetCount(), 0);
        EXPECT_EQ(table.Find(1), nullptr);
    }
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

TEST(CHash, ZeroBucketsStillWorks) {
    int v = 1;
    CHash<int> table(0);
    table.Insert(12345, &v);
    EXPECT_EQ(table.Find(12345), &v);
}

}  // namespace

// A growable table keeps its buckets few to a node, so finding and deleting
// do not walk long chains; nodes of one key keep their order through growth.
TEST(CHash, GrowableTableGrowsAndKeepsDuplicateOrder) {
    constexpr int kCount = 100000;
    std::vector<int> values(kCount);
    int first = -1, second = -2;
    CHash<int> table(512);
    // Growth is asked for before the first insert. The first node with key 7 is carried through
    // the growth caused by 100000 other keys before the second arrives, and must still be found
    // ahead of it.
    table.SetGrowable();
    table.Insert(7, &first);
    for (int i = 0; i < kCount; ++i) {
        values[size_t(i)] = i;
        table.Insert(i + 1000, &values[size_t(i)]);
    }
    table.Insert(7, &second);
    EXPECT_GE(table.GetBucketCount(), kCount / 2);
    EXPECT_EQ(table.GetCount(), kCount + 2);
    for (int i = 0; i < kCount; i += 997) EXPECT_EQ(table.Find(i + 1000), &values[size_t(i)]);
    EXPECT_EQ(table.Find(7), &first);
    EXPECT_TRUE(table.Delete(7, HASH_KEEP));
    EXPECT_EQ(table.Find(7), &second);
    // A plain table keeps the bucket count it was made with.
    CHash<int> fixed(4);
    // 100 keys in 4 buckets make chains of 25, yet the bucket count stays as given.
    for (int i = 0; i < 100; ++i) fixed.Insert(i, &values[size_t(i)]);
    EXPECT_EQ(fixed.GetBucketCount(), 4);
}
