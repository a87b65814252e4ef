/*
 * Checks the object type table as built directly in memory: inherited events, collision pairs,
 * name look-ups, parent links, instance lists and event slots. Tests create types through the
 * fixture, get back table indexes that count up from 0, attach code to them and then query the
 * global tables. The event lists and collision pairs are derived data: they follow a change of
 * code or parent only after Object_BuildEventLists runs again. Parent pointers are derived in the
 * same way, from parent indexes, by Object_LinkParents.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/ModelFixture.h"

namespace {

using testsupport::ModelFixture;

// Takes only the counted front of the item array, because a rebuild can shorten a list while
// keeping its memory. A count of 0 gives an empty vector.
std::vector<int32_t> List(int kind, int number) {
    return std::vector<int32_t>(g_ObjectEventList[kind][number].items,
                                g_ObjectEventList[kind][number].items + g_ObjectEventCount[kind][number]);
}

class ObjectTypes : public ModelFixture {};

// The step code belongs to base alone, yet derived is listed too because the search climbs to its
// parent. Inheritance does not run the other way: the alarm of derived does not list base.
TEST_F(ObjectTypes, EventListsHoldTypesWithOwnOrInheritedCode) {
    const int32_t base = Object("base");
    const int32_t derived = Object("derived", base);
    const int32_t plain = Object("plain");
    Code(base, EVENT_STEP, 0, "step");
    Code(derived, EVENT_ALARM, 12, "alarm 12");
    Object_BuildEventLists();
    EXPECT_EQ(List(EVENT_STEP, 0), (std::vector<int32_t>{base, derived}));
    EXPECT_EQ(List(EVENT_ALARM, 12), (std::vector<int32_t>{derived}));
    // Key, other and user lists cover numbers 0-128 only.
    const struct {
        int kind, number;
        bool listed;
    } rows[] = {
        {EVENT_KEYBOARD, 128, true}, {EVENT_KEYBOARD, 160, false}, {EVENT_KEYPRESS, 255, false},
        {EVENT_KEYRELEASE, 129, false}, {EVENT_OTHER, 200, false},
    };
    // All the codes go on one type before a single rebuild, so a number outside the range must be
    // passed over without disturbing the one listed at 128, the last number covered.
    for (const auto& r : rows) Code(plain, r.kind, r.number, "key");
    Object_BuildEventLists();
    for (const auto& r : rows)
        EXPECT_EQ(List(r.kind, r.number), r.listed ? std::vector<int32_t>{plain} : std::vector<int32_t>{})
            << "kind " << r.kind << " number " << r.number;
    // A rebuild after the parent goes away drops the inherited entry and keeps the memory.
    Object_Get(derived)->m_parentIndex = -1;
    // The pointer is what look-ups climb and the index is what links are made from, so both are
    // cleared to cut the parent off completely.
    Object_Get(derived)->m_pParent = nullptr;
    Object_BuildEventLists();
    EXPECT_EQ(List(EVENT_STEP, 0), (std::vector<int32_t>{base}));
}

// With indexes a=0, b=1, c=2, d=3, the events a-b and b-a collapse into the pair (0,1), while d-a
// gives (3,0) because a has no event for d. The parent c gains nothing from the event of its
// child, which leaves two pairs.
TEST_F(ObjectTypes, CollisionPairsAreListedOnceInTheOrientationFoundFirst) {
    const int32_t a = Object("a");
    const int32_t b = Object("b");
    const int32_t c = Object("c");
    const int32_t d = Object("d", c);
    Code(a, EVENT_COLLISION, b, "a-b");
    Code(b, EVENT_COLLISION, a, "b-a");
    Code(d, EVENT_COLLISION, a, "d-a");
    // No type has index 57, so this event must add no pair.
    Code(a, EVENT_COLLISION, 57, "a with nothing");
    Object_BuildEventLists();
    ASSERT_EQ(g_CollisionPairCount, 2);
    EXPECT_EQ(g_CollisionPairs[0].a, a);
    EXPECT_EQ(g_CollisionPairs[0].b, b);
    EXPECT_EQ(g_CollisionPairs[1].a, d) << "only the larger has the event: (larger, smaller)";
    EXPECT_EQ(g_CollisionPairs[1].b, a);
    EXPECT_EQ(g_CollisionPairs[1].objectA, Object_Get(d));
}

TEST_F(ObjectTypes, AddFindNameAndAncestors) {
    const int32_t first = Object("Player");
    const int32_t second = Object("Enemy", first);
    EXPECT_EQ(Object_Add(), 2);
    EXPECT_STREQ(Object_GetName(2), "__newobject2");
    EXPECT_EQ(Object_Find("Enemy"), second);
    EXPECT_EQ(Object_Find("enemy"), -1);
    EXPECT_STREQ(Object_GetName(99), "<undefined>");
    // An empty name is stored as a null pointer, so code that reads m_pName directly has to allow
    // for null.
    Object_Get(2)->SetName("");
    EXPECT_EQ(Object_Get(2)->m_pName, nullptr);
    EXPECT_TRUE(Object_Get(second)->HasAncestor(first));
    EXPECT_FALSE(Object_Get(second)->HasAncestor(second)) << "the type itself does not count";
    EXPECT_FALSE(Object_Get(first)->HasAncestor(second));
}

// A name held by several types finds the first in table order: the table's
// 512 buckets in order, each in filing order, so type 513 (bucket 1) comes
// before type 2. Types added, deleted and renamed after a look-up count at once.
TEST_F(ObjectTypes, FindTakesTheFirstTypeOfTheNameInTableOrder) {
    // 515 types make the indexes wrap round the buckets: 512, 513 and 514 land in buckets 0, 1 and
    // 2, behind types 0, 1 and 2.
    for (int i = 0; i < 515; ++i) Object(("t" + std::to_string(i)).c_str());
    Object_Get(2)->SetName("twin");
    Object_Get(513)->SetName("twin");
    Object_Get(514)->SetName("twin");
    Object_Get(512)->SetName("t0");
    struct Step {
        // Steps build on each other, so their order matters. The twins start in table order 513,
        // 2, 514. Deleting 513 leaves 2 first; type 515 falls in bucket 3, so naming it twin
        // changes nothing; renaming 2 brings up 514, and clearing that name leaves 515.
        const char* what;
        std::function<void()> change;
        const char* name;
        int32_t found;
    };
    const Step steps[] = {
        {"as made", [] {}, "twin", 513},
        {"as made", [] {}, "t0", 0},
        {"513 deleted", [] { Object_Delete(513); }, "twin", 2},
        {"0 deleted", [] { Object_Delete(0); }, "t0", 512},
        {"added", [] { Object_Add(); }, "__newobject515", 515},
        {"renamed", [] { Object_Get(515)->SetName("twin"); }, "twin", 2},
        {"renamed away", [] { Object_Get(2)->SetName("solo"); }, "twin", 514},
        {"renamed away", [] {}, "solo", 2},
        {"name cleared", [] { Object_Get(514)->SetName(""); }, "twin", 515},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(Object_Find(step.name), step.found) << step.what << ": " << step.name;
    }
}

TEST_F(ObjectTypes, ParentLinksThatWouldCloseACycleAreNotMade) {
    const int32_t a = Object("a");
    const int32_t b = Object("b", a);
    // Only the index is set by hand, since Object_LinkParents is what turns indexes into pointers
    // and has to refuse this one. The link from b to a stays, as the step event below shows.
    Object_Get(a)->m_parentIndex = b;  // a <- b <- a
    Object_Get(a)->m_pParent = nullptr;
    Object_LinkParents();
    EXPECT_EQ(Object_Get(a)->m_pParent, nullptr);
    Code(a, EVENT_STEP, 0, "step");
    CInstance* inst = Instance(b);
    // Neither type has step number 1, so the search goes from b to a and must stop at the null
    // parent; with the cycle closed it would never end. Only the next call, which finds the code
    // of a, adds to runs.
    PerformInstanceEvent(inst, inst, EVENT_STEP, 1);  // found nowhere; the walk ends
    PerformInstanceEvent(inst, inst, EVENT_STEP, 0);
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_FALSE(Object_Get(a)->HasEvent(EVENT_STEP, 1));
}

TEST_F(ObjectTypes, InstancesJoinTheFamilyListsOfEveryAncestor) {
    const int32_t base = Object("base");
    const int32_t mid = Object("mid", base);
    const int32_t leaf = Object("leaf", mid);
    CInstance* x = Instance(leaf);
    Instance(mid);
    EXPECT_EQ(Object_Get(leaf)->m_Instances.GetCount(), 1);
    EXPECT_EQ(Object_Get(mid)->m_Instances.GetCount(), 1);
    // A family list counts the type's own instances as well as those of its descendants: mid has
    // its own plus x, and base has the same two with none of its own.
    EXPECT_EQ(Object_Get(mid)->m_FamilyInstances.GetCount(), 2);
    EXPECT_EQ(Object_Get(base)->m_FamilyInstances.GetCount(), 2);
    // Removal has to climb the same parents as joining did, or base would keep a stale entry for
    // x.
    Object_Get(leaf)->RemoveInstance(x);
    EXPECT_EQ(Object_Get(base)->m_FamilyInstances.GetCount(), 1);
}

// However a table stores its slots (in place, one per number, or only the
// filled ones), it answers as one slot per number up to the highest: the
// same event for a number added twice, null elsewhere, numbers in order.
TEST_F(ObjectTypes, EventTablesAnswerAsOneSlotPerNumber) {
    const std::vector<std::vector<int>> cases = {
        {0},
        {0, 1, 2},
        {5},
        {1990},                             // one collision with a far type
        {1990, 7, 1500, 7, 0, 1999, 64},    // out of order, a repeat, both sides of the slot limit
        {63, 64, 65},
        {300, 0, 1},                        // long and sparse, then filled near the front
        {},
    };
    for (const std::vector<int>& numbers : cases) {
        const int32_t o = Object("o");
        CObject* object = Object_Get(o);
        // Serves as the reference model: its sorted keys give both the highest number and the
        // order in which ForEachFilled must visit.
        std::map<int, CEvent*> expected;
        for (int n : numbers) {
            CEvent* e = object->AddEvent(EVENT_COLLISION, n);
            ASSERT_NE(e, nullptr);
            if (expected.count(n) != 0) {
                EXPECT_EQ(e, expected[n]) << "a repeated number gives the same event";
            }
            // The pointer is compared again after later additions, so an event must stay at its
            // address when the table grows or changes its way of storing.
            expected[n] = e;
            e->m_pSource = "";
        }
        // A dense run after the sparse start turns the table back into slots.
        for (int n = 100; n < 140 && !numbers.empty() && numbers[0] == 300; ++n) {
            // Reached only by the case that starts with 300. It adds 40 events below the highest
            // number, so the count must remain 301.
            expected[n] = object->AddEvent(EVENT_COLLISION, n);
            expected[n]->m_pSource = "";
        }
        const ObjectEventTable& table = object->m_events[EVENT_COLLISION];
        const int highest = expected.empty() ? -1 : expected.rbegin()->first;
        EXPECT_EQ(table.count, highest + 1);
        // Starts below zero and runs two past the highest number, where the table must answer null
        // instead of reading outside its storage. For the empty case this probes -1, 0 and 1.
        for (int n = -1; n <= highest + 2; ++n) {
            const auto at = expected.find(n);
            CEvent* want = at != expected.end() ? at->second : nullptr;
            EXPECT_EQ(table.Slot(n), want) << "number " << n;
            EXPECT_EQ(object->GetEvent(EVENT_COLLISION, n), want) << "number " << n;
        }
        std::vector<std::pair<int, CEvent*>> visited;
        table.ForEachFilled([&](int32_t n, CEvent* e) { visited.emplace_back(n, e); });
        EXPECT_EQ(visited, (std::vector<std::pair<int, CEvent*>>(expected.begin(), expected.end())));
        object->Reset();
        EXPECT_EQ(object->m_events[EVENT_COLLISION].count, 0);
        EXPECT_EQ(object->GetEvent(EVENT_COLLISION, numbers.empty() ? 0 : numbers[0]), nullptr);
    }
}

TEST_F(ObjectTypes, DeletingATypeLeavesNoPointerToIt) {
    const int32_t base = Object("base");
    const int32_t mid = Object("mid", base);
    const int32_t leaf = Object("leaf", mid);
    CInstance* onMid = Instance(mid);
    Instance(leaf);
    // The instances outlive their type. Deleting mid clears the pointer held by onMid and leaves
    // leaf without a parent; leaf is not joined to base instead.
    EXPECT_TRUE(Object_Delete(mid));
    EXPECT_FALSE(Object_Delete(mid));
    EXPECT_EQ(onMid->m_pObject, nullptr);
    EXPECT_EQ(Object_Get(leaf)->m_pParent, nullptr);
    // Base held two family instances, both reached through mid, so losing that link must remove
    // the instance of leaf as well as the one of mid.
    EXPECT_EQ(Object_Get(base)->m_FamilyInstances.GetCount(), 0);
    EXPECT_EQ(g_ObjectCount, 3) << "the count does not shrink";
    EXPECT_FALSE(Object_Exists(mid));
}

}  // namespace
