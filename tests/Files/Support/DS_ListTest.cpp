/*
 * Exercises the list, stack and queue containers, then the handle tables through which one
 * structure can own another. Values are built with Val, handed over through p(), and results are
 * compared as the text Show gives, such as "s:a" for a string and "r:2" for a real. Fixed cases
 * come first in each group, and a long random run replays the same operations on standard
 * containers. The nested tests store structures in DS_ListTable and DS_MapTable, clear or delete a
 * holder, and ask DS_Exists what is left.
 */
#include <deque>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "DSTestUtil.h"
#include "support/ConsoleCapture.h"
#include "Files/Base/Common.h"
#include "Files/Support/DS_List.h"
#include "Files/Support/DS_Map.h"
#include "Files/Support/DS_Queue.h"
#include "Files/Support/DS_Stack.h"

using dstest::DSFixture;
using dstest::Show;
using dstest::Val;

namespace {

// Turns the list into text so that one comparison checks length, order and kind together: a string
// 2 shows as "s:2", a real 2 as "r:2".
std::vector<std::string> Contents(CDS_List& l) {
    std::vector<std::string> out;
    for (int i = 0; i < l.Size(); ++i) out.push_back(Show(l.Get(i)));
    return out;
}

class DSStack : public DSFixture {};

TEST_F(DSStack, LastInFirstOutAndPoppedValueStaysUntilNextPush) {
    CDS_Stack s;
    for (const char* t : {"a", "b", "c"}) s.Push(Val(t).p());
    EXPECT_EQ(Show(s.Top()), "s:c");
    // The returned pointer is good until the next Push, so it is read before "d" goes in.
    VMValue* popped = s.Pop();
    EXPECT_EQ(Show(popped), "s:c");
    EXPECT_EQ(s.Size(), 2);
    s.Push(Val("d").p());  // reuses the popped slot
    // The stack now holds a, b, d, so three pops empty it and the fourth gives null instead of
    // failing.
    EXPECT_EQ(Show(s.Pop()), "s:d");
    EXPECT_EQ(Show(s.Pop()), "s:b");
    EXPECT_EQ(Show(s.Pop()), "s:a");
    EXPECT_EQ(s.Pop(), nullptr);
    EXPECT_EQ(s.Top(), nullptr);
    EXPECT_TRUE(s.Empty());
}

TEST_F(DSStack, AssignCopiesEverySlotAndNullClears) {
    CDS_Stack a, b;
    a.Push(Val("x").p());
    a.Push(Val(2).p());
    b.Push(Val("old").p());
    b.Assign(&a);
    // Clearing the source before reading the copy shows that b does not depend on the slots of a.
    a.Clear();
    EXPECT_EQ(b.Size(), 2);
    EXPECT_EQ(Show(b.Pop()), "r:2");
    EXPECT_EQ(Show(b.Pop()), "s:x");
    // A null source is a valid argument and leaves the target empty; it does not keep the old
    // values.
    b.Assign(nullptr);
    EXPECT_TRUE(b.Empty());
}

class DSQueue : public DSFixture {};

TEST_F(DSQueue, CompactsOnlyWhenHeadPassesSixteenAndHalfTheTail) {
    CDS_Queue q;
    // With 40 values the head must pass both 16 and 40 / 2 = 20 before anything moves. Heads 17
    // and 20 fail the second condition; head 21 meets both, and 40 - 21 = 19 values are left to
    // move.
    for (int i = 0; i < 40; ++i) q.Enqueue(Val(std::to_string(i).c_str()).p());
    for (int i = 0; i < 17; ++i) EXPECT_EQ(Show(q.Dequeue()), "s:" + std::to_string(i));
    EXPECT_EQ(q.GetHeadIndex(), 17);  // 17 is not above 40 / 2
    EXPECT_EQ(q.GetTailIndex(), 40);
    for (int i = 17; i < 20; ++i) EXPECT_EQ(Show(q.Dequeue()), "s:" + std::to_string(i));
    VMValue* v = q.Dequeue();  // the 21st moves the 19 left to the front
    EXPECT_EQ(Show(v), "s:20");  // and the value handed out survives the move
    EXPECT_EQ(q.GetHeadIndex(), 0);
    EXPECT_EQ(q.GetTailIndex(), 19);
    EXPECT_EQ(Show(q.Head()), "s:21");
    EXPECT_EQ(Show(q.Tail()), "s:39");
    // No text is owned by two slots: moved-from slots do not keep their bits.
    const VMValue* slots = q.GetValues();
    // The scan runs to the capacity and not to the tail, because slots left behind by the move lie
    // beyond tail index 19. A text pointer found twice would be released twice.
    std::set<const char*> texts;
    for (int i = 0; i < q.GetCapacity(); ++i) {
        if (slots[i].kind == VALUE_STRING) {
            EXPECT_TRUE(texts.insert(slots[i].str).second) << "slot " << i;
        }
    }
}

TEST_F(DSQueue, CopyKeepsTheNewestValueWhenTailEqualsCapacity) {
    CDS_Queue a, b;
    // Sixteen values fill the first capacity step exactly, so the tail index sits one past the
    // last slot. A copy that stopped a slot early would lose 15, the newest value.
    for (int i = 0; i < 16; ++i) a.Enqueue(Val(i).p());
    ASSERT_EQ(a.GetTailIndex(), a.GetCapacity());
    b.Assign(&a);
    EXPECT_EQ(Show(b.Tail()), "r:15");
    EXPECT_EQ(b.Size(), 16);
}

// The capacity (which the queue text shows) still grows 16 slots at a time,
// but the storage under it does not move on every such step: filling a large
// queue or stack must not copy it once per 16 values.
TEST_F(DSQueue, FillingALargeQueueOrStackRarelyMovesItsStorage) {
    CDS_Queue q;
    CDS_Stack s;
    // Sets count distinct block addresses, so an address that is freed and handed out again counts
    // once.
    std::set<const VMValue*> queueBlocks, stackBlocks;
    for (int i = 0; i < 4096; ++i) {
        q.Enqueue(Val(i).p());
        s.Push(Val(i).p());
        queueBlocks.insert(q.GetValues());
        // After push number i, counted from 0, the top is slot i; stepping back i slots gives the
        // start of the block.
        stackBlocks.insert(s.Top() - i);
        // Values 0 to 15 give a capacity of 16, and value 16 raises it to 32.
        ASSERT_EQ(q.GetCapacity(), (i / 16 + 1) * 16);
    }
    EXPECT_LT(queueBlocks.size(), 32u);  // one block per 16 values would be 256
    EXPECT_LT(stackBlocks.size(), 32u);
    EXPECT_EQ(Show(q.Tail()), "r:4095");
    EXPECT_EQ(Show(s.Top()), "r:4095");
    EXPECT_EQ(Show(&q.GetValues()[q.GetCapacity()]), "r:0");  // past the capacity: nothing
}

TEST_F(DSQueue, EmptyQueueGivesNothing) {
    CDS_Queue q;
    EXPECT_EQ(q.Dequeue(), nullptr);
    EXPECT_EQ(q.Head(), nullptr);
    EXPECT_EQ(q.Tail(), nullptr);
    q.Enqueue(Val("a").p());
    // Clear gives up the capacity as well as the values: it drops from 16 to 0.
    q.Clear();
    EXPECT_TRUE(q.Empty());
    EXPECT_EQ(q.GetCapacity(), 0);
}

class DSList : public DSFixture {};

TEST_F(DSList, GrowsBySixteenThenByAnEighth) {
    CDS_List l;
    std::vector<int> seen;
    for (int i = 0; i < 200; ++i) {
        l.Add(Val(i).p());
        // Notes a capacity only when it changes. The step is 16 until an eighth of the capacity is
        // larger: 144 + 18 = 162, 162 + 20 = 182, 182 + 22 = 204, with fractions dropped.
        if (seen.empty() || seen.back() != l.GetCapacity()) seen.push_back(l.GetCapacity());
    }
    EXPECT_EQ(seen, (std::vector<int>{16, 32, 48, 64, 80, 96, 112, 128, 144, 162, 182, 204}));
}

TEST_F(DSList, PositionRules) {
    CDS_List l;
    // Setting past the end first fills the gap with real zeros, so position 5 on an empty list
    // makes six values.
    l.Set(5, Val("v").p());
    EXPECT_EQ(Contents(l), (std::vector<std::string>{"r:0", "r:0", "r:0", "r:0", "r:0", "s:v"}));
    l.Insert(6, Val("end").p());  // at the count: appends
    l.Insert(8, Val("x").p());    // past it: nothing
    l.Insert(-1, Val("x").p());
    l.Insert(0, Val("first").p());
    EXPECT_EQ(l.Size(), 8);
    EXPECT_EQ(Show(l.Get(0)), "s:first");
    EXPECT_EQ(Show(l.Get(7)), "s:end");
    // The list goes from 8 values to 7, which makes position 7 the count. Replace does not append
    // there, unlike Insert, and Delete ignores 99.
    l.Delete(0);
    l.Delete(99);
    l.Replace(0, Val("r").p());
    l.Replace(7, Val("x").p());
    EXPECT_EQ(Contents(l), (std::vector<std::string>{"s:r", "r:0", "r:0", "r:0", "r:0", "s:v", "s:end"}));
    EXPECT_EQ(l.FindIndex(Val("v").p()), 5);
    // Zeros stand at positions 1 to 4, and the search returns the lowest.
    EXPECT_EQ(l.FindIndex(Val(0).p()), 1);
    EXPECT_EQ(l.FindIndex(Val("zz").p()), -1);
    EXPECT_EQ(l.Get(-1), nullptr);
    EXPECT_EQ(l.Get(7), nullptr);

    // A slot vacated by a delete reads as 0 when the list grows over it again.
    l.Delete(6);
    l.Set(7, Val(1).p());
    EXPECT_EQ(Show(l.Get(6)), "r:0");

    // The optional third argument receives the value that was in the slot before the store.
    Val old;
    l.Set(0, Val("new").p(), old.p());
    EXPECT_EQ(Show(old.p()), "s:r");

    testsupport::ConsoleCapture capture;
    // This is the largest int, so adding one to get the needed size would overflow. The list must
    // refuse before doing that sum.
    l.Set(2147483647, Val(1).p());  // no wrap-around, no giant allocation, and said so
    EXPECT_EQ(capture.text(), "List position 2147483647 is too large: nothing was stored\n");
    l.Set(-1, Val(1).p());
    EXPECT_EQ(l.Size(), 8);
}

TEST_F(DSList, SortIsStableAscendingAndReversesEqualsDescending) {
    struct Row {
        std::vector<Val> input;
        bool ascending;
        std::vector<std::string> expected;
    };
    // Reals sort before strings when ascending. In the first row 1 and 1.000000001 both show as
    // "r:1", so it cannot tell which came first; the raw values further down can.
    Row rows[] = {
        {{Val(2), Val(1), Val(1.000000001)}, true, {"r:1", "r:1", "r:2"}},
        {{Val(3), Val("b"), Val(1), Val("a")}, true, {"r:1", "r:3", "s:a", "s:b"}},
        {{Val(3), Val("b"), Val(1), Val("a")}, false, {"s:b", "s:a", "r:3", "r:1"}},
    };
    for (Row& r : rows) {
        CDS_List l;
        for (Val& v : r.input) l.Add(v.p());
        l.Sort(r.ascending);
        EXPECT_EQ(Contents(l), r.expected);
    }
    // 1 and 1.000000001 are equal at the precision: their order shows stability.
    CDS_List l;
    Val a(1), b(1.000000001), two(2);
    for (VMValue* v : {two.p(), a.p(), b.p()}) l.Add(v);
    l.Sort(true);
    EXPECT_EQ(l.Get(0)->real, 1.0);
    EXPECT_EQ(l.Get(1)->real, 1.000000001);
    // Descending order is the ascending order turned round. Merely flipping the comparison in a
    // stable sort would leave the two equal values in place and fail here.
    l.Sort(false);
    EXPECT_EQ(l.Get(0)->real, 2.0);
    EXPECT_EQ(l.Get(1)->real, 1.000000001);  // equal values swapped
    EXPECT_EQ(l.Get(2)->real, 1.0);
}

TEST_F(DSList, ShuffleSwapsPairsDrawnFromTheGenerator) {
    CDS_List l;
    std::vector<int> model;
    for (int i = 0; i < 10; ++i) {
        l.Add(Val(i).p());
        model.push_back(i);
    }
    Random_Seed(1234);
    l.Shuffle();
    // The same seed again makes the model draw the numbers that Shuffle drew.
    Random_Seed(1234);
    for (int n = 0; n < 80; ++n) {
        // Two draws make one swap. If Shuffle took more or fewer numbers for a swap, or made a
        // number of swaps other than 80 for 10 values, the model would fall out of step.
        int a = Random_Int(10), b = Random_Int(10);
        std::swap(model[a], model[b]);
    }
    for (int i = 0; i < 10; ++i) EXPECT_EQ(l.Get(i)->real, model[i]);
    // Moves the generator off the 1234 sequence so that later tests do not continue it.
    Random_Seed(0);
}

// Random operation sequences against plain standard containers.
TEST_F(DSList, RandomOperationsMatchAReferenceModel) {
    // A fixed seed makes a failing step come back on the next run.
    std::mt19937 rng(7);
    CDS_List list;
    CDS_Stack stack;
    CDS_Queue queue;
    std::vector<std::string> lm, sm;
    std::deque<std::string> qm;
    for (int step = 0; step < 20000; ++step) {
        std::string text = "v" + std::to_string(rng() % 50);
        Val v(text.c_str());
        int size = static_cast<int>(lm.size());
        // Covers -1 up to the size, so both ends just outside the list come up: with 3 values, -1
        // to 3. Insert accepts 3, while Delete and Replace must ignore it.
        int pos = size == 0 ? 0 : static_cast<int>(rng() % (size + 2)) - 1;
        switch (rng() % 9) {
            case 0: list.Add(v.p()); lm.push_back(text); break;
            case 1: list.Insert(pos, v.p()); if (pos >= 0 && pos <= size) lm.insert(lm.begin() + pos, text); break;
            case 2: list.Delete(pos); if (pos >= 0 && pos < size) lm.erase(lm.begin() + pos); break;
            case 3: list.Replace(pos, v.p()); if (pos >= 0 && pos < size) lm[pos] = text; break;
            case 4: {
                int at = static_cast<int>(rng() % (size + 3));
                list.Set(at, v.p());
                // Mirrors the zero filling of Set: with 3 values and position 5, the model gets
                // "0" at 3 and 4 before the text goes in at 5.
                if (at >= size) lm.resize(at + 1, "0");
                lm[at] = text;
                break;
            }
            case 5: stack.Push(v.p()); sm.push_back(text); break;
            case 6: {
                VMValue* p = stack.Pop();
                ASSERT_EQ(p == nullptr, sm.empty());
                // Reading str needs no kind check, as only strings are pushed.
                if (p) { ASSERT_EQ(std::string(p->str), sm.back()); sm.pop_back(); }
                break;
            }
            case 7: queue.Enqueue(v.p()); qm.push_back(text); break;
            case 8: {
                VMValue* p = queue.Dequeue();
                ASSERT_EQ(p == nullptr, qm.empty());
                if (p) { ASSERT_EQ(std::string(p->str), qm.front()); qm.pop_front(); }
                break;
            }
        }
        // The last clear comes at step 17999, so the final comparison sees what the remaining 2000
        // steps built.
        if (step % 3000 == 2999) list.Clear(), lm.clear();
    }
    ASSERT_EQ(list.Size(), static_cast<int>(lm.size()));
    for (int i = 0; i < list.Size(); ++i) {
        const VMValue* g = list.Get(i);
        // Gaps filled by Set hold a real 0 and have no text, so they are compared as "0".
        EXPECT_EQ(g->kind == VALUE_STRING ? std::string(g->str) : "0", lm[i]) << i;
    }
    EXPECT_EQ(queue.Size(), static_cast<int>(qm.size()));
    EXPECT_EQ(stack.Size(), static_cast<int>(sm.size()));
}

class DSNested : public DSFixture {
protected:
    // The returned handle is the number that a marked value carries to name this list.
    static int NewList() {
        int i = DS_List_AllocIndex();
        DS_ListTable.slots[i] = new CDS_List();
        return i;
    }
    static int NewMap() {
        int i = DS_Map_AllocIndex();
        DS_MapTable.slots[i] = new CDS_Map();
        return i;
    }
};

TEST_F(DSNested, ClearingDestroysMarkedStructuresAndEmptiesTheirSlots) {
    int outer = NewList(), innerList = NewList(), innerMap = NewMap();
    DS_MapTable.slots[innerMap]->Add(Val("k").p(), Val("v").p());
    CDS_List* l = DS_ListTable.slots[outer];
    l->Add(Val::Marked(innerList, VALUE_MARK_LIST).p());
    l->Add(Val::Marked(innerMap + 0.7, VALUE_MARK_MAP).p());  // handle truncated
    l->Add(Val::Marked(55, VALUE_MARK_MAP).p());             // names nothing
    l->Add(Val(innerList).p());                              // unmarked: owns nothing
    // Destroys what the first two values name, passes over handle 55, and leaves the outer list
    // itself in its table.
    l->Clear();
    EXPECT_FALSE(DS_Exists(innerList, DS_KIND_LIST));
    EXPECT_FALSE(DS_Exists(innerMap, DS_KIND_MAP));
    EXPECT_TRUE(DS_Exists(outer, DS_KIND_LIST));
    EXPECT_EQ(l->Size(), 0);
}

TEST_F(DSNested, StructuresThatHoldThemselvesDoNotRecurse) {
    int a = NewList(), b = NewList(), m = NewMap();
    // a holds itself and b; b holds a and m; m holds b and itself.
    DS_ListTable.slots[a]->Add(Val::Marked(a, VALUE_MARK_LIST).p());
    DS_ListTable.slots[a]->Add(Val::Marked(b, VALUE_MARK_LIST).p());
    DS_ListTable.slots[b]->Add(Val::Marked(a, VALUE_MARK_LIST).p());
    DS_ListTable.slots[b]->Add(Val::Marked(m, VALUE_MARK_MAP).p());
    DS_MapTable.slots[m]->Add(Val("b").p(), Val::Marked(b, VALUE_MARK_LIST).p());
    DS_MapTable.slots[m]->Add(Val("m").p(), Val::Marked(m, VALUE_MARK_MAP).p());

    DS_ListTable.slots[a]->Clear();  // a stays, emptied; b and m go
    EXPECT_TRUE(DS_Exists(a, DS_KIND_LIST));
    EXPECT_EQ(DS_ListTable.slots[a]->Size(), 0);
    EXPECT_FALSE(DS_Exists(b, DS_KIND_LIST));
    EXPECT_FALSE(DS_Exists(m, DS_KIND_MAP));

    // Destroying through the table with a ring in place.
    int c = NewList(), d = NewList();
    DS_ListTable.slots[c]->Add(Val::Marked(d, VALUE_MARK_LIST).p());
    DS_ListTable.slots[d]->Add(Val::Marked(c, VALUE_MARK_LIST).p());
    CDS_List* pc = DS_ListTable.slots[c];
    // The slot is emptied before the delete. When d is destroyed in turn and its value leads back
    // to c, the table has nothing there, so c is not deleted twice.
    DS_ListTable.slots[c] = nullptr;
    delete pc;
    EXPECT_FALSE(DS_Exists(d, DS_KIND_LIST));
}

TEST_F(DSNested, CopiesShareOwnershipAndReadDoesNotDestroy) {
    int inner = NewList();
    CDS_List a, b;
    a.Add(Val::Marked(inner, VALUE_MARK_LIST).p());
    b.Assign(&a);
    EXPECT_EQ(b.Get(0)->kind, VALUE_REAL | VALUE_MARK_LIST);  // marks travel with copies
    CDS_List c;
    c.Add(Val(1).p());
    char* text = nullptr;
    // Write allocates the text and hands it over through the pointer; the caller frees it with
    // MemoryManager::Free.
    c.Write(&text);
    ASSERT_TRUE(a.Read(text));  // replaces the marked value without destroying
    MemoryManager::Free(text);
    EXPECT_TRUE(DS_Exists(inner, DS_KIND_LIST));
    // No count of holders is kept: clearing one of the lists that carry the mark is enough to end
    // the inner list.
    b.Clear();
    EXPECT_FALSE(DS_Exists(inner, DS_KIND_LIST));
}

}  // namespace
