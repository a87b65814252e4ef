// The ds_ routines as game code calls them, on both engines: each kind's
// main paths, bad indices with their messages, the value comparison, the
// nested marks and the text round trips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Support/DS_Common.h"
#include "support/ConsoleCapture.h"
#include "support/ScriptHarness.h"

using testsupport::ScriptHarness;
using testsupport::ValueForm;

namespace {

// Runs short game programs against the ds_ routines on both engines and compares what they leave
// in script variables, and the last message they reported, with literal expectations. RunCases
// takes each Case through the same path: clear the tables, run the program in the harness, check
// that it compiled, then check the message and the values. The tables, the precision and the
// release mode outlive a run, so Reset comes before each case and again in TearDown. Tests that
// alter CompareEpsilon or OutputConsole put those back themselves, because Reset does not set
// them.
struct Case {
    const char* program;
    // Matched by position, so a program has to store its answers from r0 upwards without gaps.
    // ValueForm puts texts in quotes, which keeps the real 1 and the text "1" apart. An empty list
    // leaves only the message to be checked.
    std::vector<const char*> expected;  // r0, r1, ... in ValueForm
    // Only the first line of the report is compared. The default is a check too: a case that names
    // no message fails if its program reports one.
    const char* error = "";             // the last reported message, "" for none
};

// The bool parameter picks the engine: false runs the tree engine, true the bytecode engine.
class DSScript : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override { Reset(); }
    // Freeing the tables makes indices start at 0 again, and the programs count on that when they
    // write literal indices such as ds_map_destroy(0) or expect "Grid 0" in a message.
    static void Reset() {
        // The release mode test switches this on and relies on Reset to get the checked routines
        // back for its second half.
        DS_Grid_SetReleaseMode(false);
        DS_FreeAllTables();
        // Programs change the precision with ds_set_precision; left at 0.5, a lookup in the next
        // case would match values it should tell apart.
        DS_SetPrecision(DS_DEFAULT_PRECISION);
    }
    bool bytecode() const { return GetParam(); }

    // Runs the cases in order on the fixture's one harness. Anything a case needs beyond the
    // defaults must be set inside its program, since the Reset at the top of the loop undoes a ds
    // precision or release mode set beforehand.
    void RunCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            Reset();
            h.Run(c.program, bytecode());
            // A failed ASSERT returns from RunCases alone: the remaining cases are skipped, but
            // the calling test carries on after the call, so its own clean-up still runs.
            ASSERT_EQ(h.compileError, "") << c.program;
            // When the message has no line break, find gives npos and substr keeps the whole text,
            // so one-line and empty messages need no special case.
            EXPECT_EQ(h.error.substr(0, h.error.find('\n')), c.error) << c.program;
            std::string got, want;
            for (size_t i = 0; i < c.expected.size(); ++i) {
                std::string name = "r" + std::to_string(i);
                got += ValueForm(h.Var(name.c_str()).v) + " ";
                want += std::string(c.expected[i]) + " ";
            }
            // All values are joined before comparing, so a single failure shows the whole row and
            // the position that differs.
            EXPECT_EQ(got, want) << c.program;
        }
    }

    // The harness is given only the ds_ registration function. The fixture is built anew for each
    // test, so the cases of one test share a harness while separate tests do not.
    ScriptHarness h{{InitDSFunctions}};
};

// Taking from an empty stack or queue gives 0 with no report. A list insert at the size appends,
// one past it is dropped: [1,2] takes 3 at index 2, ignores 4 at index 4, and after 0 goes in at
// the front holds four values. Setting index 5 of an empty list grows it to six, with 0 in the
// gaps.
TEST_P(DSScript, StacksQueuesAndListsKeepTheirOrder) {
    // In the set cases, post gives back the old value and pre the new one; at index -1 nothing is
    // stored, yet pre still answers 6 and post 0. Sorting puts reals before texts, and an order of
    // 0.49 counts as descending. The shuffle case counts how many of the eight values can still be
    // found, so it passes for whatever order comes out.
    RunCases({
        {"s = ds_stack_create(); ds_stack_push(s, 1, 2, 3); r0 = ds_stack_pop(s); r1 = ds_stack_pop(s);"
         "r2 = ds_stack_top(s); r3 = ds_stack_pop(s); r4 = ds_stack_pop(s); r5 = ds_stack_empty(s)",
         {"3", "2", "1", "1", "0", "1"}},
        {"q = ds_queue_create(); ds_queue_enqueue(q, \"a\", \"b\"); r0 = ds_queue_head(q); r1 = ds_queue_tail(q);"
         "r2 = ds_queue_size(q); r3 = ds_queue_dequeue(q); r4 = ds_queue_dequeue(q); r5 = ds_queue_dequeue(q);"
         "r6 = ds_queue_empty(q)",
         {"\"a\"", "\"b\"", "2", "\"a\"", "\"b\"", "0", "1"}},
        // The stack push truncates its index, the list add rounds it.
        {"for (i = 0; i < 3; i += 1) { ds_stack_create(); ds_list_create(); }"
         "ds_stack_push(1.7, 9); ds_list_add(1.7, 9);"
         "r0 = ds_stack_size(1); r1 = ds_stack_size(2); r2 = ds_list_size(1); r3 = ds_list_size(2)",
         {"1", "0", "0", "1"}},
        {"l = ds_list_create(); ds_list_add(l, 1, 2); ds_list_insert(l, ds_list_size(l), 3);"
         "ds_list_insert(l, ds_list_size(l) + 1, 4); ds_list_insert(l, 0, 0); r0 = ds_list_size(l);"
         "r1 = ds_list_find_value(l, 0); r2 = ds_list_find_value(l, 3); r3 = ds_list_find_value(l, -1);"
         "ds_list_delete(l, 0); ds_list_replace(l, 0, \"x\"); ds_list_replace(l, 9, 9); ds_list_delete(l, 9);"
         "r4 = ds_list_find_value(l, 0); r5 = ds_list_size(l)",
         {"4", "0", "3", "0", "\"x\"", "3"}},
        {"l = ds_list_create(); ds_list_set(l, 5, 7); r0 = ds_list_size(l); r1 = ds_list_find_value(l, 4);"
         "r2 = ds_list_set_post(l, 5, 8); r3 = ds_list_set_pre(l, 5, 9); r4 = ds_list_find_value(l, 5);"
         "r5 = ds_list_set_pre(l, -1, 6); r6 = ds_list_set_post(l, -1, 6); r7 = ds_list_size(l)",
         {"6", "0", "7", "9", "9", "6", "0", "6"}},
        {"l = ds_list_create(); ds_list_add(l, 3, \"b\", 1, \"a\"); ds_list_sort(l, true);"
         "r0 = ds_list_find_value(l, 0); r1 = ds_list_find_value(l, 1); r2 = ds_list_find_value(l, 2);"
         "r3 = ds_list_find_value(l, 3); ds_list_sort(l, 0.49); r4 = ds_list_find_value(l, 0);"
         "r5 = ds_list_find_value(l, 3)",
         {"1", "3", "\"a\"", "\"b\"", "\"b\"", "1"}},
        {"a = ds_list_create(); ds_list_add(a, 1, \"two\"); b = ds_list_create(); ds_list_add(b, 5);"
         "ds_list_copy(b, a); ds_list_clear(a); r0 = ds_list_size(b); r1 = ds_list_find_value(b, 1);"
         "r2 = ds_list_empty(a); s = ds_stack_create(); ds_stack_push(s, 1, 2); t = ds_stack_create();"
         "ds_stack_copy(t, s); ds_stack_clear(s); r3 = ds_stack_pop(t); r4 = ds_stack_size(s)",
         {"2", "\"two\"", "1", "2", "0"}},
        {"l = ds_list_create(); ds_list_add(l, 1, 2, 3, 4, 5, 6, 7, 8); ds_list_shuffle(l); n = 0;"
         "for (i = 1; i <= 8; i += 1) if (ds_list_find_index(l, i) >= 0) n += 1; r0 = n",
         {"8"}},
    });
}

// Each kind numbers its own structures, so the first list and the first map are both 0, and a
// destroyed list's 0 goes to the next list created. Sixteen grids in a row get 0 to 15.
TEST_P(DSScript, IndicesAreHandedOutPerKindAndReusedLowestFirst) {
    // The second argument of ds_exists is the kind, 1 for maps and 2 for lists; an unknown kind
    // such as 7 answers 0. Lists 0 to 2 exist and 3 does not, so the 1 for index 2.5 shows that it
    // lands on 2. A text index answers 0 even when it spells a number in use.
    RunCases({
        {"r0 = ds_list_create(); r1 = ds_map_create(); r2 = ds_list_create(); ds_list_destroy(0);"
         "r3 = ds_list_create(); for (i = 0; i < 15; i += 1) ds_grid_create(1, 1); r4 = ds_grid_create(1, 1)",
         {"0", "0", "1", "0", "15"}},
        {"ds_list_create(); ds_list_create(); ds_list_create(); ds_map_create(); ds_map_destroy(0);"
         "r0 = ds_exists(0, 1); r1 = ds_exists(0, 7); r2 = ds_exists(2.5, 2); r3 = ds_exists(3, 2);"
         "r4 = ds_exists(\"0\", 2); r5 = ds_exists(-1, 2)",
         {"0", "0", "1", "0", "0", "0"}},
    });
}

// The kinds differ here and the cases pin the differences. Adding no values reports a missing
// structure for a list or a stack but passes silently for a queue; destroying twice is silent for
// a list but reported for a map or a stack.
TEST_P(DSScript, BadIndicesReportAndChangeNothing) {
    const char* missing = "Data structure with index does not exist.";
    // A failed call must leave the good structure as it was: the stack still has 4 on top after a
    // copy from missing stack 5, and the refused key "k" is not in the map. The answers are not
    // uniform: ds_map_set_pre on a missing map hands back the 8 it was given, and
    // ds_list_find_index with a text index gives 0, not the -1 of a failed search.
    RunCases({
        {"r0 = ds_stack_size(3)", {"0"}, missing},
        {"r0 = ds_queue_dequeue(0)", {"0"}, missing},
        {"l = ds_list_create(); ds_list_add(l); r0 = ds_list_size(l)", {"0"}, missing},
        {"s = ds_stack_create(); ds_stack_push(s); r0 = ds_stack_size(s)", {"0"}, missing},
        {"q = ds_queue_create(); ds_queue_enqueue(q); r0 = ds_queue_size(q)", {"0"}},
        {"l = ds_list_create(); ds_list_destroy(l); ds_list_destroy(l); r0 = ds_exists(l, 2)", {"0"}},
        {"m = ds_map_create(); ds_map_destroy(m); ds_map_destroy(m); ds_map_destroy(-1)", {}, missing},
        {"s = ds_stack_create(); ds_stack_destroy(s); ds_stack_destroy(s)", {}, missing},
        {"p = ds_priority_create(); ds_priority_destroy(p); r0 = ds_priority_size(p)", {"0"}, missing},
        {"s = ds_stack_create(); ds_stack_push(s, 4); ds_stack_copy(s, 5); r0 = ds_stack_top(s)", {"4"}, missing},
        {"g = ds_grid_create(2, 2); h = ds_grid_create(2, 2);"
         "ds_grid_set_grid_region(g, 7, 0, 0, 1, 1, 0, 0)", {}, missing},
        {"m = ds_map_create(); r0 = ds_map_add_list(m, \"k\", 3); r1 = ds_map_exists(m, \"k\")", {"0", "0"},
         "Invalid list index for value"},
        {"m = ds_map_create(); l = ds_list_create(); r0 = ds_map_add_list(m, \"k\", \"0\")", {"0"},
         "Invalid list index for value"},
        {"m = ds_map_create(); r0 = ds_map_replace_map(m, \"k\", 5)", {"0"}, "Invalid map index for value"},
        {"r0 = ds_map_set_pre(4, \"k\", 8)", {"8"}, missing},
        {"r0 = ds_list_find_index(\"0\", 1)", {"0"}, missing},
    });
}

// Reals are narrowed to float before comparing. Near 100000000 neighbouring floats are 8 apart, so
// 100000001 becomes the same float and is found at index 2, while 1000001 stays distinct from
// 1000000 and gives -1. A text never equals a real, so "5" does not find 5.
TEST_P(DSScript, ValuesCompareAsFloatsWithinThePrecision) {
    // The sign of the precision is dropped: with -0.5, searching for 1.4 finds 1 (0.4 away) and
    // 1.6 does not (0.6 away). At precision 0, 1.0000001 is still a different float from 1. In the
    // sort the real comes first and capitals precede small letters, giving 5, "B", "a", "abc",
    // "abd".
    RunCases({
        {"l = ds_list_create(); ds_list_add(l, 0.10000001, 1000000, 100000000, 5);"
         "r0 = ds_list_find_index(l, 0.1); r1 = ds_list_find_index(l, 1000001);"
         "r2 = ds_list_find_index(l, 100000001); r3 = ds_list_find_index(l, \"5\")",
         {"0", "-1", "2", "-1"}},
        {"ds_set_precision(-0.5); l = ds_list_create(); ds_list_add(l, 1); r0 = ds_list_find_index(l, 1.4);"
         "r1 = ds_list_find_index(l, 1.6)",
         {"0", "-1"}},
        // A precision of 0 compares exactly: a real still finds itself.
        {"ds_set_precision(0); l = ds_list_create(); ds_list_add(l, 1, \"a\", 2); r0 = ds_list_find_index(l, 1);"
         "r1 = ds_list_find_index(l, \"a\"); r2 = ds_list_find_index(l, 1.0000001)",
         {"0", "1", "-1"}},
        {"l = ds_list_create(); ds_list_add(l, \"abd\", \"abc\", 5, \"a\", \"B\"); ds_list_sort(l, 1);"
         "r0 = ds_list_find_value(l, 0); r1 = ds_list_find_value(l, 1); r2 = ds_list_find_value(l, 2);"
         "r3 = ds_list_find_value(l, 4)",
         {"5", "\"B\"", "\"a\"", "\"abd\""}},
    });
}

// Puts the comparison epsilon back however the test ends.
struct KeepEpsilon {
    // Read when the guard is constructed, so the guard has to be declared before CompareEpsilon is
    // changed.
    double saved = CompareEpsilon;
    ~KeepEpsilon() { CompareEpsilon = saved; }
};

// At a precision (or epsilon) of 0 every lookup still finds the real it
// holds, and the first of equal priorities stays the first: the grid's
// value searches, the priority queue, and map keys under the script epsilon.
TEST_P(DSScript, AtPrecisionZeroEveryLookupFindsTheRealItHolds) {
    {
        // The inner block ends the guard's life, so the grid and priority cases further down run
        // under the normal epsilon again.
        const KeepEpsilon keep;
        // Can be set from outside the program because Reset leaves it alone, unlike the ds
        // precision, which the programs below must set for themselves. At 0, the key 3.0000001 no
        // longer matches 3.
        CompareEpsilon = 0;
        RunCases({
        {"m = ds_map_create(); a = 3; ds_map_add(m, a, \"v\"); r0 = ds_map_exists(m, a); r1 = ds_map_find_value(m, 3);"
         "r2 = ds_map_exists(m, 3.0000001)",
         {"1", "\"v\"", "0"}},
        });
    }
    // Only cell (1,2) holds 5, so the search must answer x = 1 and y = 2, and 5.001 must find
    // nothing. Values 7 and 8 share priority 2: 7, added first, is the maximum, and once 9 is
    // deleted it is the minimum as well.
    RunCases({
        {"ds_set_precision(0); g = ds_grid_create(3, 3); ds_grid_set(g, 1, 2, 5);"
         "r0 = ds_grid_value_exists(g, 0, 0, 2, 2, 5); r1 = ds_grid_value_x(g, 0, 0, 2, 2, 5);"
         "r2 = ds_grid_value_y(g, 0, 0, 2, 2, 5); r3 = ds_grid_value_disk_exists(g, 1, 2, 1, 5);"
         "r4 = ds_grid_value_exists(g, 0, 0, 2, 2, 5.001)",
         {"1", "1", "2", "1", "0"}},
        {"ds_set_precision(0); p = ds_priority_create(); ds_priority_add(p, 7, 2); ds_priority_add(p, 8, 2);"
         "ds_priority_add(p, 9, 1); r0 = ds_priority_find_priority(p, 7); r1 = ds_priority_find_max(p);"
         "ds_priority_delete_value(p, 9); r2 = ds_priority_size(p); r3 = ds_priority_find_min(p)",
         {"2", "7", "2", "7"}},
    });
}

// A stored index is just a number until it is marked, or added through ds_map_add_map or
// ds_map_add_list. After that, clearing or destroying the container destroys the structure it
// names, which the programs observe through ds_exists with kind 1 for maps and 2 for lists.
TEST_P(DSScript, MarkedValuesOwnTheirStructures) {
    // Removing a single entry does not destroy what it owned: after ds_map_delete the inner map
    // outlives its former owner. Replacing acts alike: with "k" owning list a, adding b under the
    // same key is refused with 0, replacing gives 1, and the clear then destroys b while a lives
    // on. Code that swaps or deletes an entry must therefore free the old structure itself.
    RunCases({
        {"l = ds_list_create(); m = ds_map_create(); ds_list_add(l, m); r0 = ds_list_mark_as_map(l, 0);"
         "ds_list_clear(l); r1 = ds_exists(m, 1)",
         {"0", "0"}},
        {"l = ds_list_create(); inner = ds_list_create(); ds_list_add(l, inner); ds_list_mark_as_list(l, 0);"
         "ds_list_destroy(l); r0 = ds_exists(inner, 2); r1 = ds_list_mark_as_list(9, 0)",
         {"0", "0"}, "Data structure with index does not exist."},
        // A value read back out is a plain real: storing it elsewhere gives no ownership.
        {"m = ds_map_create(); n = ds_map_create(); ds_map_add_map(m, \"k\", n); v = ds_map_find_value(m, \"k\");"
         "o2 = ds_list_create(); ds_list_add(o2, v); ds_list_destroy(o2); r0 = ds_exists(n, 1)",
         {"1"}},
        // The old value a set_post gives back keeps its mark: a list that takes it owns what it names.
        {"m = ds_map_create(); n = ds_map_create(); ds_map_add_map(m, \"k\", n); w = ds_map_set_post(m, \"k\", 3);"
         "o = ds_list_create(); ds_list_add(o, w); r0 = ds_exists(n, 1); ds_list_destroy(o);"
         "r1 = ds_exists(n, 1); r2 = ds_map_find_value(m, \"k\")",
         {"1", "0", "3"}},
        {"l = ds_list_create(); n = ds_map_create(); ds_list_add(l, n); ds_list_mark_as_map(l, 0);"
         "w = ds_list_set_post(l, 0, 5); o = ds_list_create(); ds_list_add(o, w); ds_list_clear(o);"
         "r0 = ds_exists(n, 1); r1 = ds_list_find_value(l, 0); ds_list_clear(l); r2 = ds_list_size(l)",
         {"0", "5", "0"}},
        {"m = ds_map_create(); n = ds_map_create(); r0 = ds_map_add_map(m, \"k\", n); ds_map_destroy(m);"
         "r1 = ds_exists(n, 1)",
         {"1", "0"}},
        {"m = ds_map_create(); n = ds_map_create(); ds_map_add_map(m, \"k\", n); ds_map_delete(m, \"k\");"
         "ds_map_destroy(m); r0 = ds_exists(n, 1); l = ds_list_create(); r1 = ds_map_add_list(m, \"a\", l)",
         {"1", "0"}, "Data structure with index does not exist."},
        {"m = ds_map_create(); a = ds_list_create(); b = ds_list_create(); ds_map_add_list(m, \"k\", a);"
         "r0 = ds_map_add_list(m, \"k\", b); r1 = ds_map_replace_list(m, \"k\", b); ds_map_clear(m);"
         "r2 = ds_exists(a, 2); r3 = ds_exists(b, 2); r4 = ds_map_size(m)",
         {"0", "1", "1", "0", "0"}},
        // A text never hands ownership over: the value reads back plain.
        {"l = ds_list_create(); m = ds_map_create(); ds_list_add(l, m); ds_list_mark_as_map(l, 0);"
         "t = ds_list_write(l); k = ds_list_create(); ds_list_read(k, t); ds_list_clear(k); r0 = ds_exists(m, 1);"
         "r1 = ds_list_find_value(ds_list_create(), 0)",
         {"1", "0"}},
    });
}

// Adding refuses a key that is already there and keeps the old value. Replacing stores either way,
// and its answer tells whether the key existed: 1 for "a", 0 for "b", which is then present with
// 3. The real 1 and the text "1" are separate keys.
TEST_P(DSScript, MapsAddReplaceAndWalkTheirKeys) {
    // On a new key ds_map_set_post has no old value to give and answers the new one, 5; the second
    // call answers that 5 while storing 6. The walks stop at 0, so they work only for maps without
    // a key 0. A count of 40 with a sum of 820 (40 * 41 / 2) shows that the forward walk meets
    // each key once. The written text is compared literally, so a change in its format fails here.
    RunCases({
        {"m = ds_map_create(); r0 = ds_map_add(m, \"a\", 1); r1 = ds_map_add(m, \"a\", 2);"
         "r2 = ds_map_find_value(m, \"a\"); r3 = ds_map_replace(m, \"a\", 2); r4 = ds_map_find_value(m, \"a\");"
         "r5 = ds_map_replace(m, \"b\", 3); r6 = ds_map_find_value(m, \"b\"); r7 = ds_map_find_value(m, \"zz\")",
         {"1", "0", "1", "1", "2", "0", "3", "0"}},
        {"m = ds_map_create(); ds_map_set(m, 1, \"num\"); ds_map_set(m, \"1\", \"text\"); r0 = ds_map_size(m);"
         "r1 = ds_map_find_value(m, 1); r2 = ds_map_set_post(m, \"new\", 5); r3 = ds_map_set_post(m, \"new\", 6);"
         "r4 = ds_map_set_pre(m, \"new\", 7); r5 = ds_map_find_value(m, \"new\"); ds_map_delete(m, 1);"
         "ds_map_delete(m, \"absent\"); r6 = ds_map_exists(m, 1); r7 = ds_map_exists(m, \"1\")",
         {"2", "\"num\"", "5", "5", "7", "7", "0", "1"}},
        {"m = ds_map_create(); for (i = 1; i <= 40; i += 1) ds_map_add(m, i, i * 2); n = 0; s = 0;"
         "k = ds_map_find_first(m); while (k != 0) { n += 1; s += k; k = ds_map_find_next(m, k); }"
         "r0 = n; r1 = s; k = ds_map_find_last(m); n = 0; while (k != 0) { n += 1; k = ds_map_find_previous(m, k); }"
         "r2 = n; r3 = ds_map_find_next(m, 99); e = ds_map_create(); r4 = ds_map_find_first(e);"
         "r5 = ds_map_empty(e)",
         {"40", "820", "40", "0", "0", "1"}},
        {"m = ds_map_create(); ds_map_add(m, 1, \"A\"); r0 = ds_map_write(m); c = ds_map_create();"
         "ds_map_read(c, r0); r1 = ds_map_find_value(c, 1); d = ds_map_create(); ds_map_add(d, \"z\", 0);"
         "ds_map_copy(d, m); r2 = ds_map_size(d); r3 = ds_map_find_value(d, 1)",
         {"\"2:3FF0:41\"", "\"A\"", "1", "\"A\""}},
    });
}

// Among equal priorities the one added first leaves first: "b" and "c" both have 3, and the
// minimum is "b", then "c". Deleting from an empty queue gives 0 without a report.
TEST_P(DSScript, PriorityQueuesFindTheirExtremes) {
    // A text priority ranks above a real one, so "x" beats 2, and texts rank among themselves, so
    // "low" becomes the maximum once changed to "y". Changing a value that is not queued adds
    // nothing. Values are looked up within the precision: 0.1 finds the entry stored as
    // 0.10000001. A copy is independent and keeps its two entries when the source is cleared.
    RunCases({
        {"p = ds_priority_create(); ds_priority_add(p, \"a\", 5); ds_priority_add(p, \"b\", 3);"
         "ds_priority_add(p, \"c\", 3); r0 = ds_priority_find_min(p); r1 = ds_priority_delete_min(p);"
         "r2 = ds_priority_delete_min(p); r3 = ds_priority_delete_min(p); r4 = ds_priority_delete_min(p);"
         "r5 = ds_priority_empty(p)",
         {"\"b\"", "\"b\"", "\"c\"", "\"a\"", "0", "1"}},
        {"p = ds_priority_create(); ds_priority_add(p, \"a\", 1); ds_priority_add(p, \"b\", 2);"
         "ds_priority_add(p, \"c\", 3); ds_priority_delete_value(p, \"a\"); r0 = ds_priority_find_max(p);"
         "r1 = ds_priority_size(p); r2 = ds_priority_delete_max(p); r3 = ds_priority_find_max(p)",
         {"\"c\"", "2", "\"c\"", "\"b\""}},
        {"p = ds_priority_create(); ds_priority_add(p, \"low\", 2); ds_priority_add(p, \"high\", \"x\");"
         "r0 = ds_priority_find_min(p); r1 = ds_priority_find_max(p); ds_priority_change_priority(p, \"zz\", 9);"
         "ds_priority_change_priority(p, \"low\", \"y\"); r2 = ds_priority_find_max(p);"
         "ds_priority_add(p, 0.10000001, 4); r3 = ds_priority_find_priority(p, 0.1);"
         "r4 = ds_priority_find_priority(p, \"none\")",
         {"\"low\"", "\"high\"", "\"low\"", "4", "0"}},
        {"p = ds_priority_create(); ds_priority_add(p, 1, 1); ds_priority_add(p, 2, 2); q = ds_priority_create();"
         "ds_priority_copy(q, p); ds_priority_clear(p); r0 = ds_priority_size(q); r1 = ds_priority_find_max(q);"
         "r2 = ds_priority_size(p)",
         {"2", "2", "0"}},
    });
}

TEST_P(DSScript, GridsWorkOnCellsRegionsAndDisks) {
    // Extremes of a region with texts ignore its reals: "c" and "a" win although 50 and zeros are
    // present. Searches go column by column, so the 7 at (1,5) is found before the one at (3,0). A
    // clipped source region does not shift its target: from x = -2 on, column 0 still lands in
    // column 0. The grid sort puts texts before reals, the reverse of the list sort, and takes an
    // order of 0.5 or the text "1" as descending.
    RunCases({
        {"g = ds_grid_create(6, 6); ds_grid_set_region(g, 5, 5, 2, 2, 1); r0 = ds_grid_get_sum(g, 0, 0, 5, 5);"
         "h = ds_grid_create(6, 6); ds_grid_set_region(h, -3, -3, 1, 1, 1); r1 = ds_grid_get_sum(h, 0, 0, 5, 5);"
         "r2 = ds_grid_get(h, 1, 1); r3 = ds_grid_get(h, 2, 1); r4 = ds_grid_get_mean(g, 2, 2, 3, 3);"
         "ds_grid_add_region(g, 0, 0, 5, 5, 2); ds_grid_multiply_region(g, 0, 0, 0, 0, 10); r5 = ds_grid_get(g, 0, 0)",
         {"16", "4", "1", "0", "1", "20"}},
        {"g = ds_grid_create(2, 1); ds_grid_set(g, 0, 0, 3); ds_grid_add(g, 0, 0, \"x\"); r0 = ds_grid_get(g, 0, 0);"
         "ds_grid_multiply(g, 0, 0, 4); r1 = ds_grid_get(g, 0, 0); ds_grid_set(g, 1, 0, \"a\");"
         "ds_grid_add(g, 1, 0, \"b\"); r2 = ds_grid_get(g, 1, 0); ds_grid_set(g, 0, 0, 3); ds_grid_add(g, 0, 0, 4);"
         "ds_grid_multiply(g, 0, 0, 2); r3 = ds_grid_get(g, 0, 0); r4 = ds_grid_set_pre(g, 0, 0, 5);"
         "r5 = ds_grid_set_post(g, 0, 0, 6); r6 = ds_grid_get(g, 0, 0); r7 = ds_grid_get(g, 2, 0)",
         {"\"x\"", "\"x\"", "\"ab\"", "14", "5", "5", "6", "0"}},
        {"g = ds_grid_create(5, 5); ds_grid_set_disk(g, 2, 2, 1, 1); r0 = ds_grid_get_sum(g, 0, 0, 4, 4);"
         "r1 = ds_grid_get(g, 1, 1); ds_grid_clear(g, 0); ds_grid_set_disk(g, 2, 2, 1.5, 1);"
         "r2 = ds_grid_get_sum(g, 0, 0, 4, 4); r3 = ds_grid_get_disk_sum(g, 2, 2, 0); ds_grid_add_disk(g, 0, 0, 0, 5);"
         "r4 = ds_grid_get_disk_max(g, 0, 0, 1); r5 = ds_grid_get_disk_mean(g, 2, 2, 1)",
         {"5", "0", "9", "1", "5", "1"}},
        {"g = ds_grid_create(6, 6); ds_grid_set(g, 0, 0, \"a\"); ds_grid_set(g, 1, 0, \"c\"); ds_grid_set(g, 2, 2, 50);"
         "r0 = ds_grid_get_max(g, 0, 0, 5, 5); r1 = ds_grid_get_min(g, 0, 0, 5, 5); r2 = ds_grid_get_max(g, 2, 0, 5, 5);"
         "ds_grid_set(g, 3, 0, 7); ds_grid_set(g, 1, 5, 7); r3 = ds_grid_value_x(g, 0, 0, 5, 5, 7);"
         "r4 = ds_grid_value_y(g, 0, 0, 5, 5, 7); r5 = ds_grid_value_exists(g, 0, 0, 5, 5, 8);"
         "r6 = ds_grid_value_x(g, 0, 0, 5, 5, 8); r7 = ds_grid_value_disk_y(g, 1, 4, 1, 7)",
         {"\"c\"", "\"a\"", "50", "1", "5", "0", "-1", "5"}},
        // A block moved onto itself diagonally keeps its values.
        {"g = ds_grid_create(4, 4); for (x = 0; x < 3; x += 1) for (y = 0; y < 3; y += 1) ds_grid_set(g, x, y, x * 10 + y);"
         "ds_grid_set_grid_region(g, g, 0, 0, 2, 2, 1, 1); r0 = ds_grid_get(g, 1, 1); r1 = ds_grid_get(g, 3, 3);"
         "r2 = ds_grid_get(g, 2, 3); h = ds_grid_create(2, 2); ds_grid_add_grid_region(h, g, -2, 0, 1, 1, 0, 0);"
         "r3 = ds_grid_get(h, 0, 1); r4 = ds_grid_get(h, 1, 0)",
         {"0", "22", "12", "1", "10"}},
        {"g = ds_grid_create(1, 4); ds_grid_set(g, 0, 0, 2); ds_grid_set(g, 0, 1, \"b\"); ds_grid_set(g, 0, 2, 1);"
         "ds_grid_set(g, 0, 3, \"a\"); ds_grid_sort(g, 0, true); r0 = ds_grid_get(g, 0, 0); r1 = ds_grid_get(g, 0, 1);"
         "r2 = ds_grid_get(g, 0, 2); r3 = ds_grid_get(g, 0, 3); ds_grid_sort(g, 0, 0.5); r4 = ds_grid_get(g, 0, 0);"
         "ds_grid_sort(g, 0, \"1\"); r5 = ds_grid_get(g, 0, 0); ds_grid_shuffle(g); r6 = ds_grid_get(g, 0, 3)",
         {"\"a\"", "\"b\"", "1", "2", "2", "2", "\"a\""}},
        {"g = ds_grid_create(3, 2); ds_grid_set(g, 2, 1, \"end\"); ds_grid_resize(g, 4, 1); r0 = ds_grid_width(g);"
         "r1 = ds_grid_height(g); r2 = ds_grid_get(g, 2, 1); h = ds_grid_create(1, 1); ds_grid_copy(h, g);"
         "r3 = ds_grid_width(h)",
         {"4", "1", "0", "4"}},
    });
}

// Reading replaces the contents and keeps the order, so a stack pops "two" before 1 on the other
// side, and a queue written after one dequeue holds just 2 and 3. A grid also takes on the written
// size, here from 1 x 1 to 2 x 3.
TEST_P(DSScript, TextsRoundTripAndRefuseOtherKinds) {
    // Each refusal is silent and leaves the target untouched: the list keeps its 5 when given a
    // stack's text or the number 3, and the queue keeps two values after "garbage". Even the text
    // of an empty list is refused by a priority queue, so the kind counts and not only the
    // contents.
    RunCases({
        {"s = ds_stack_create(); ds_stack_push(s, 1, \"two\"); t = ds_stack_write(s); c = ds_stack_create();"
         "ds_stack_read(c, t); r0 = ds_stack_pop(c); r1 = ds_stack_pop(c); r2 = ds_stack_size(c);"
         "l = ds_list_create(); ds_list_add(l, 5); ds_list_read(l, t); r3 = ds_list_size(l); ds_list_read(l, 3);"
         "r4 = ds_list_find_value(l, 0)",
         {"\"two\"", "1", "0", "1", "5"}},
        {"q = ds_queue_create(); ds_queue_enqueue(q, 1, 2, 3); ds_queue_dequeue(q); t = ds_queue_write(q);"
         "c = ds_queue_create(); ds_queue_read(c, t); r0 = ds_queue_size(c); r1 = ds_queue_head(c);"
         "r2 = ds_queue_tail(c); ds_queue_read(c, \"garbage\"); r3 = ds_queue_size(c)",
         {"2", "2", "3", "2"}},
        {"l = ds_list_create(); ds_list_add(l, 1.5, \"x\"); t = ds_list_write(l); c = ds_list_create();"
         "ds_list_read(c, t); r0 = ds_list_find_value(c, 0); r1 = ds_list_find_value(c, 1); r2 = ds_list_size(c)",
         {"1.5", "\"x\"", "2"}},
        {"p = ds_priority_create(); ds_priority_add(p, \"v\", 3); ds_priority_add(p, \"w\", 1); t = ds_priority_write(p);"
         "c = ds_priority_create(); ds_priority_read(c, t); r0 = ds_priority_find_min(c); r1 = ds_priority_size(c);"
         "ds_priority_read(c, ds_list_write(ds_list_create())); r2 = ds_priority_size(c)",
         {"\"w\"", "2", "2"}},
        {"g = ds_grid_create(2, 3); ds_grid_set(g, 1, 2, \"c\"); ds_grid_set(g, 0, 1, 4); t = ds_grid_write(g);"
         "c = ds_grid_create(1, 1); ds_grid_read(c, t); r0 = ds_grid_width(c); r1 = ds_grid_height(c);"
         "r2 = ds_grid_get(c, 1, 2); r3 = ds_grid_get(c, 0, 1); ds_grid_read(c, ds_stack_write(ds_stack_create()));"
         "r4 = ds_grid_width(c)",
         {"2", "3", "\"c\"", "4", "2"}},
    });
}

// Grid writes outside the grid print a line and report nothing; a resize to
// nothing ends the game.
TEST_P(DSScript, GridBoundsAndResizeFailures) {
    testsupport::CaptureConsole console;
    tagIConsole* saved = OutputConsole;
    // The global now points at a local object, so it has to be restored before the test returns.
    // Nothing between here and the restoring line can leave the test early, as an ASSERT inside
    // RunCases returns from RunCases only.
    OutputConsole = &console;
    // Column 3 is one past the edge of a grid three wide. The empty expected message matters:
    // these writes go to the console without counting as a reported error.
    RunCases({{"g = ds_grid_create(3, 2); ds_grid_set(g, 3, 0, 1); r0 = ds_grid_get(g, 3, 0);"
               "r1 = ds_grid_set_post(g, -1, 0, 5)",
               {"0", "0"}}});
    OutputConsole = saved;
    // Comparing the whole output also proves that the out-of-range read printed nothing: there are
    // three bad accesses but only two lines, both for writes.
    EXPECT_EQ(console.out,
              "Grid 0, index out of bounds writing [3,0] - size is [3,2]\n"
              "Grid 0, index out of bounds writing [-1,0] - size is [3,2]\n");

    // Run by hand because this program is meant to end the game, which RunCases has no way to
    // expect.
    Reset();
    h.Run("g = ds_grid_create(3, 2); ds_grid_resize(g, 0, 5); r0 = 1", bytecode());
    // Either flag is accepted, so the test does not fix how the game ends, only that it does; the
    // message is then searched for as a part of the report.
    EXPECT_TRUE(h.fatal || h.exited);
    EXPECT_NE(h.error.find("Can not resize a grid with a dimension of 0"), std::string::npos) << h.error;
}

// Release mode: no report and no message, cells found by number (a column
// past the edge reads on in the next row); outside the cells nothing is
// reached even so.
TEST_P(DSScript, ReleaseModeFindsCellsByNumberAndReportsNothing) {
    testsupport::CaptureConsole console;
    tagIConsole* saved = OutputConsole;
    OutputConsole = &console;
    // Release mode numbers cells as y * width + x. With width 3, the write to (3,0) is cell 3,
    // read back as (0,1), and (-1,1) is cell 2, where "b" sits. (3,1) is cell 6 of a grid with
    // cells 0 to 5, so it reads 0, and the writes to (9,9) and (-1,0) are dropped. Grid 99 does
    // not exist. The sum is 7 because the text adds nothing.
    const char* program =
        "g = ds_grid_create(3, 2); ds_grid_set(g, 3, 0, 7); ds_grid_set(g, 2, 0, \"b\"); r0 = ds_grid_get(g, 0, 1);"
        "r1 = ds_grid_get(g, -1, 1); r2 = ds_grid_get(g, 3, 1); ds_grid_set(g, 9, 9, 1); ds_grid_set(g, -1, 0, 1);"
        "r3 = ds_grid_get(g, 9, 9); r4 = ds_grid_get(99, 0, 0); ds_grid_set(99, 0, 0, 1); r5 = ds_grid_get(g, 0, 0);"
        "r6 = ds_grid_get_sum(g, 0, 0, 2, 1)";
    Reset();
    // Must follow Reset, which switches release mode off; for the same reason this test cannot go
    // through RunCases.
    DS_Grid_SetReleaseMode(true);
    h.Run(program, bytecode());
    EXPECT_EQ(h.error, "");
    std::string got;
    for (const char* name : {"r0", "r1", "r2", "r3", "r4", "r5", "r6"}) got += ValueForm(h.Var(name).v) + " ";
    EXPECT_EQ(got, "7 \"b\" 0 0 0 0 7 ");
    EXPECT_EQ(console.out, "");

    // Back to the checked routines: the same calls report and write lines.
    Reset();
    // In checked mode the write to (3,0) is refused, so the 7 never arrives and r0 is 0; the sum
    // is 0 as well, since "b" is the only value stored. The error compared next comes from the
    // accesses to grid 99.
    h.Run(program, bytecode());
    EXPECT_EQ(h.error.substr(0, h.error.find('\n')), "Data structure with index does not exist.");
    got.clear();
    for (const char* name : {"r0", "r1", "r2", "r3", "r4", "r5", "r6"}) got += ValueForm(h.Var(name).v) + " ";
    EXPECT_EQ(got, "0 0 0 0 0 0 0 ");
    const std::string lines = "Grid 0, index out of bounds writing [3,0] - size is [3,2]\n"
                              "Grid 0, index out of bounds writing [9,9] - size is [3,2]\n"
                              "Grid 0, index out of bounds writing [-1,0] - size is [3,2]\n";
    // The captured text was not cleared between the runs, but the first run was shown to leave it
    // empty, so these lines must stand at the start. Only that prefix is compared; later output is
    // left open.
    EXPECT_EQ(console.out.substr(0, lines.size()), lines);
    OutputConsole = saved;
}

// The generator turns the bool into a readable suffix, so a failure names the engine it happened
// on.
INSTANTIATE_TEST_SUITE_P(Engines, DSScript, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Bytecode" : "Tree"; });

}  // namespace
