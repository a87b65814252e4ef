/*
 * Checks the hex text that the stack, queue, list, priority queue and grid write and read back.
 * Written() turns a container into a std::string, and the tests compare it with literals, feed it
 * to Read() on a second instance, or give Read() damaged text instead. A text opens with a
 * four-byte little-endian number that differs per kind, followed by counts or sizes and then the
 * values. A refused Read() must leave the old contents alone, so the damage tests look at the
 * container again after the call.
 */
#include <string>

#include "DSTestUtil.h"
#include "support/ConsoleCapture.h"
#include "Files/Support/DS_Grid.h"
#include "Files/Support/DS_List.h"
#include "Files/Support/DS_Priority.h"
#include "Files/Support/DS_Queue.h"
#include "Files/Support/DS_Stack.h"

using dstest::DSFixture;
using dstest::Show;
using dstest::Val;

namespace {

template <typename T>
std::string Written(const T& s) {
    // Starting from null makes a Write() that sets nothing show up as "<null>" in a failed
    // comparison; building a std::string from a null pointer would be undefined.
    char* text = nullptr;
    s.Write(&text);
    std::string out = text ? text : "<null>";
    // The buffer belongs to the caller and goes back through MemoryManager, so the copy into out
    // has to come first.
    MemoryManager::Free(text);
    return out;
}

class DSTextForm : public DSFixture {};

TEST_F(DSTextForm, GoldenRecords) {
    CDS_Stack emptyStack;
    // Even an empty stack writes two words: 0x65 (101) for the kind and a count of 0.
    EXPECT_EQ(Written(emptyStack), "6500000000000000");

    CDS_List list;
    list.Add(Val(1).p());
    // After kind 0x12D (301) and count 1 comes the value: type word 0 for a real, then the eight
    // bytes of the double 1.0 (0x3FF0000000000000), lowest byte first.
    EXPECT_EQ(Written(list), "2D010000" "01000000" "00000000" "000000000000F03F");

    CDS_Stack stack;
    stack.Push(Val("a").p());
    stack.Push(Val(2).p());
    stack.Pop();  // a popped value is not written
    // A string value is type word 1, a byte length, then the bytes without a terminator; 61 is
    // 'a'.
    EXPECT_EQ(Written(stack), "65000000" "01000000" "01000000" "01000000" "61");

    // Every slot of the queue's storage, dequeued and unused ones included.
    CDS_Queue queue;
    queue.Enqueue(Val("x").p());
    queue.Enqueue(Val(0).p());
    queue.Dequeue();
    std::string q = Written(queue);
    // The header words after the kind are tail 2, head 1 and 16 slots of storage.
    EXPECT_EQ(q.substr(0, 32), "C9000000" "02000000" "01000000" "10000000");
    // Slot 0 still holds the dequeued "x" (78), slot 1 holds the real 0, and slot 2 begins with
    // the type word of an unused slot, which is written as a real 0.
    EXPECT_EQ(q.substr(32, 50), "01000000" "01000000" "78" "00000000" "0000000000000000" "00000000");
    // In hex digits: 32 for the header, 18 for the string slot, 24 for the real 0 and 14 times 24
    // for the unused slots, 410 in total.
    EXPECT_EQ(q.size(), 32u + 2 * (4 + 4 + 1) + 2 * 12 + 14 * 2 * 12);

    CDS_Priority pq;
    pq.Add(Val("v").p(), Val(3).p());
    // Each entry is written priority first (the real 3.0), then its value (the string "v").
    EXPECT_EQ(Written(pq), "F5010000" "01000000" "00000000" "0000000000000840" "01000000" "01000000" "76");

    CDS_Grid grid(2, 1);
    grid.Get(1, 0)->real = 1;
    // Width comes before height, and the cell that was never set is written as a real 0.
    EXPECT_EQ(Written(grid), "59020000" "02000000" "01000000" "00000000" "0000000000000000" "00000000"
                             "000000000000F03F");
}

TEST_F(DSTextForm, EveryKindReadsBackWhatItWrote) {
    CDS_Stack s, s2;
    CDS_Queue q, q2;
    CDS_List l, l2;
    CDS_Priority p, p2;
    CDS_Grid g(3, 2), g2(1, 1);
    // Values are "t0" to "t19" and reals 0 to 9.5 in steps of 0.5. The list alternates the two
    // types, and each string enters the priority queue with its real as priority.
    for (int i = 0; i < 20; ++i) {
        Val v(("t" + std::to_string(i)).c_str()), r(i * 0.5);
        s.Push(v.p());
        q.Enqueue(r.p());
        l.Add(i % 2 ? v.p() : r.p());
        p.Add(v.p(), r.p());
    }
    // Eighteen of twenty are removed, so the head becomes 18 * 0.5 = 9, which the Head() check
    // below relies on.
    for (int i = 0; i < 18; ++i) q.Dequeue();  // compacted storage
    Value_SetString(g.Get(2, 1), "corner");
    g.Get(0, 1)->real = -7;

    // All texts are taken before any Read(), so writing the copies again can be compared with the
    // originals. The target grid starts as 1x1 and has to take its 3x2 size from the text.
    std::string ts = Written(s), tq = Written(q), tl = Written(l), tp = Written(p), tg = Written(g);
    ASSERT_TRUE(s2.Read(ts.c_str()));
    ASSERT_TRUE(q2.Read(tq.c_str()));
    ASSERT_TRUE(l2.Read(tl.c_str()));
    ASSERT_TRUE(p2.Read(tp.c_str()));
    ASSERT_TRUE(g2.Read(tg.c_str()));
    EXPECT_EQ(Written(s2), ts);
    EXPECT_EQ(Written(q2), tq);
    EXPECT_EQ(Written(l2), tl);
    EXPECT_EQ(Written(p2), tp);
    EXPECT_EQ(Written(g2), tg);
    EXPECT_EQ(Show(s2.Top()), "s:t19");
    EXPECT_EQ(Show(q2.Head()), "r:9");
    EXPECT_EQ(Show(g2.Get(2, 1)), "s:corner");
    EXPECT_EQ(Show(g2.Get(0, 1)), "r:-7");
    EXPECT_EQ(Show(p2.FindMax()), "s:t19");
    // Lower-case hex reads too.
    CDS_Stack lower;
    EXPECT_TRUE(lower.Read("6500000001000000010000000100000061"));
    EXPECT_EQ(Show(lower.Top()), "s:a");
}

TEST_F(DSTextForm, ForeignOrTamperedTextsLeaveTheStructureUnchanged) {
    CDS_List l;
    l.Add(Val("keep").p());
    CDS_Stack s;
    // The named string must outlive badList, which keeps a bare pointer into it.
    std::string stackText = Written(s);
    // Another kind's text is simply not read; a list text that is cut short
    // or malformed is said to be so on the console.
    struct Bad {
        const char* text;
        // Whether the refusal also prints a message. Once the kind word matches, a failure is
        // reported; before that the text is refused silently.
        bool said;
    };
    // Words are little-endian, so FFFFFF7F is a count of 0x7FFFFF (8388607) with just four bytes
    // behind it.
    const Bad badList[] = {
        {stackText.c_str(), false},                          // another kind's version
        {"", false},
        {"2D01", false},                                     // cut in the version
        {"2D010000", true},                                  // no count
        {"2D010000FFFFFFFF", true},                          // negative count
        {"2D010000FFFFFF7F00000000", true},                  // more values than the text holds
        {"2D0100000200000000000000000000000000F03F", true},  // second value missing
    };
    testsupport::ConsoleCapture capture;
    for (const Bad& bad : badList) {
        // Clearing before each Read() ties the captured text to that one call.
        capture.clear();
        EXPECT_FALSE(l.Read(bad.text)) << bad.text;
        ASSERT_EQ(l.Size(), 1);
        EXPECT_EQ(Show(l.Get(0)), "s:keep");
        EXPECT_EQ(capture.text(), bad.said ? "ds_list_read: the text is cut short or malformed; nothing was read\n" : "")
            << bad.text;
    }
    EXPECT_FALSE(l.Read(nullptr));

    CDS_Queue q;
    q.Enqueue(Val(5).p());
    // The words after the kind are tail, head and slot count, so the second text has head 1 past
    // tail 0.
    const char* badQueue[] = {
        "C9000000" "05000000" "00000000" "01000000" "0000000000000000000000000",  // tail past capacity
        "C9000000" "00000000" "01000000" "01000000" "000000000000000000000000",   // head past tail
        "C9000000" "01000000" "FFFFFFFF" "01000000" "000000000000000000000000",   // negative head
    };
    for (const char* text : badQueue) {
        capture.clear();
        EXPECT_FALSE(q.Read(text)) << text;
        EXPECT_EQ(Show(q.Head()), "r:5");
        EXPECT_EQ(capture.text(), "ds_queue_read: the text is cut short or malformed; nothing was read\n");
    }

    CDS_Grid g(1, 1);
    g.Get(0, 0)->real = 3;
    // 00000100 is 65536 in little-endian order. Two such sides multiply to 2^32, which wraps to 0
    // in 32-bit arithmetic, so a plain 32-bit cell count would look harmless.
    const char* badGrid[] = {
        "59020000" "FFFFFFFF" "01000000",                  // negative width
        "59020000" "00000100" "00000100",                  // 2^32 cells
        "59020000" "02000000" "01000000" "00000000",       // cells missing
    };
    for (const char* text : badGrid) {
        capture.clear();
        EXPECT_FALSE(g.Read(text)) << text;
        EXPECT_EQ(Show(g.Get(0, 0)), "r:3");
        EXPECT_EQ(capture.text(), "ds_grid_read: the text is cut short or malformed; nothing was read\n");
    }
    EXPECT_TRUE(g.Read("59020000" "00000000" "05000000"));  // a zero side empties the grid
    EXPECT_EQ(g.GetWidth(), 0);

    CDS_Priority p;
    capture.clear();
    // The priority 3.0 is complete but its value is absent, and the half-read entry must not be
    // added.
    EXPECT_FALSE(p.Read("F5010000" "01000000" "00000000" "0000000000000840"));  // priority without value
    EXPECT_TRUE(p.Empty());
    EXPECT_EQ(capture.text(), "ds_priority_read: the text is cut short or malformed; nothing was read\n");

    CDS_Stack full;
    full.Push(Val(1).p());
    capture.clear();
    // The first value reads well, yet the old stack must survive: it keeps its size of 1.
    EXPECT_FALSE(full.Read("65000000" "02000000" "00000000" "000000000000F03F"));  // one value of two
    EXPECT_EQ(full.Size(), 1);
    EXPECT_EQ(capture.text(), "ds_stack_read: the text is cut short or malformed; nothing was read\n");
}

}  // namespace
