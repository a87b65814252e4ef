/*
 * Checks how events reach code along a chain of object types, and the names given to events and
 * keys. The fixture tests attach code to types, make instances, perform events and then read
 * `runs`, where each executed piece of code leaves its text, type and instances. Since the current
 * event, the nesting depth and the room request are globals, tests that touch them also check that
 * they are restored, or reset them midway. The last test needs no model and compares names from
 * tables.
 */
#include <gtest/gtest.h>

#include "support/ModelFixture.h"

namespace {

using testsupport::ModelFixture;

class EventDispatch : public ModelFixture {
protected:
    // grand <- parent <- child, and an unrelated other type.
    void SetUp() override {
        // Overriding SetUp replaces the base one, so it has to be called here, before any type is
        // made.
        ModelFixture::SetUp();
        grand = Object("grand");
        // Each type takes its parent's index, so ancestors are made first.
        parent = Object("parent", grand);
        child = Object("child", parent);
    }
    int32_t grand = -1, parent = -1, child = -1;
};

TEST_F(EventDispatch, InheritedCodeRunsAsTheTypeThatHasItAndClimbsFromThere) {
    Code(grand, EVENT_STEP, 0, "grand step");
    // The climb starts from Event_CurrentObject, so that must be parent while this code runs. Were
    // it child, m_parentIndex would lead back to parent and this step would perform itself again
    // instead of reaching grand.
    Code(parent, EVENT_STEP, 0, "parent step", [this](CInstance* self, CInstance* other) {
        // What event_inherited does: the parent of the current event object.
        PerformEvent(self, other, Object_Get(Event_CurrentObject)->m_parentIndex, Event_CurrentType,
                     Event_CurrentNumber);
    });
    CInstance* inst = Instance(child);
    // Arbitrary values, different from those the step event sets, so that a missing restore shows
    // in the last checks.
    Event_CurrentType = 8;
    Event_CurrentNumber = 64;
    Event_CurrentObject = 77;
    PerformInstanceEvent(inst, inst, EVENT_STEP, 0);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].code, "parent step");
    EXPECT_EQ(runs[0].object, parent) << "the object whose code was found, not the instance's";
    EXPECT_EQ(runs[1].code, "grand step");
    EXPECT_EQ(runs[1].object, grand);
    EXPECT_EQ(runs[1].type, EVENT_STEP);
    EXPECT_EQ(Event_CurrentType, 8) << "the state is put back";
    EXPECT_EQ(Event_CurrentNumber, 64);
    EXPECT_EQ(Event_CurrentObject, 77);
    EXPECT_EQ(Event_Depth, 0);
}

TEST_F(EventDispatch, CollisionWithTheOthersAncestorSearchesTheOwnChainFirstPerLevel) {
    const int32_t wall = Object("wall");
    const int32_t brick = Object("brick", wall);
    const int32_t redBrick = Object("redBrick", brick);
    Code(parent, EVENT_COLLISION, wall, "parent hits wall");
    Code(child, EVENT_COLLISION, brick, "child hits brick");
    int found = -1;
    // Nothing handles redBrick itself. Its parent brick is one level up and handled by child; wall
    // is two levels up and handled by parent, so child wins.
    CEvent* e = Event_FindHandler(child, EVENT_COLLISION, redBrick, &found);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(found, child) << "brick is the nearer ancestor of redBrick";
    // Without its text the slot counts as absent though it still exists, so the search goes on to
    // wall and finds parent's code.
    Object_Get(child)->m_events[EVENT_COLLISION].Slot(brick)->m_pSource = nullptr;
    e = Event_FindHandler(child, EVENT_COLLISION, redBrick, &found);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(found, parent);
    EXPECT_EQ(Event_FindHandler(child, EVENT_COLLISION, grand, &found), nullptr);
    EXPECT_TRUE(Object_Get(child)->HasEvent(EVENT_COLLISION, wall));
    EXPECT_FALSE(Object_Get(child)->HasEvent(EVENT_COLLISION, redBrick)) << "HasEvent does not search the other's chain";
}

TEST_F(EventDispatch, ThirtyTwoNestedPerformsRunAndTheThirtyThirdDoesNot) {
    int depthSeen = 0;
    // The code performs its own event with no stop condition, so only the depth limit ends the
    // recursion. Depth is already 1 in the outermost run, hence 32 in the last.
    Code(child, EVENT_OTHER, 10, "user 0", [&](CInstance* self, CInstance* other) {
        depthSeen = std::max(depthSeen, Event_Depth);
        PerformInstanceEvent(self, other, EVENT_OTHER, 10);
    });
    CInstance* inst = Instance(child);
    PerformInstanceEvent(inst, inst, EVENT_OTHER, 10);
    EXPECT_EQ(runs.size(), 32u);
    EXPECT_EQ(depthSeen, 32);
    EXPECT_EQ(Event_Depth, 0) << "the counter unwinds";
    runs.clear();
    Code(child, EVENT_OTHER, 11, "user 1");
    PerformInstanceEvent(inst, inst, EVENT_OTHER, 11);
    EXPECT_EQ(runs.size(), 1u) << "later events run normally";
}

TEST_F(EventDispatch, APendingRoomChangeLetsOnlyPersistentCreateEventsRun) {
    Code(child, EVENT_CREATE, 0, "create");
    Code(child, EVENT_STEP, 0, "step");
    CInstance* plain = Instance(child);
    CInstance* kept = Instance(child);
    kept->i_persistent = true;
    // A request of 3 holds back three performs: plain's create, as it isn't persistent, and both
    // steps, as they aren't create events. Only kept's create is left to run.
    g_Run_RoomRequest = 3;
    PerformInstanceEvent(plain, plain, EVENT_CREATE, 0);
    PerformInstanceEvent(kept, kept, EVENT_STEP, 0);
    PerformEventAll(EVENT_STEP, 0);
    PerformInstanceEvent(kept, kept, EVENT_CREATE, 0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].self, kept);
    // Cleared first, so that the null self and not the pending room is what stops the next step.
    g_Run_RoomRequest = -1;
    PerformInstanceEvent(nullptr, plain, EVENT_STEP, 0);
    EXPECT_EQ(runs.size(), 1u) << "no self, nothing runs";
}

TEST_F(EventDispatch, PerformEventAllSkipsMarkedAndDeactivatedInstances) {
    // Sits on the root type so that all three instances have this code, by inheritance or
    // directly; only the flags can then keep b and c out.
    Code(grand, EVENT_OTHER, 4, "room start");
    CInstance* a = Instance(child);
    CInstance* b = Instance(grand);
    CInstance* c = Instance(parent);
    b->i_marked = true;
    c->i_deactivated = true;
    PerformEventAll(EVENT_OTHER, 4);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].self, a);
    EXPECT_EQ(runs[0].other, a);
}

TEST_F(EventDispatch, AnEventSlotWithoutTextIsAbsent) {
    Object_Get(grand)->AddEvent(EVENT_STEP, 2);  // created, never loaded
    Code(grand, EVENT_STEP, 1, "begin");
    // FindEvent climbs from child to grand, so null here means the empty slot was passed over,
    // while number 1 is found by the same climb.
    EXPECT_EQ(Object_Get(child)->FindEvent(EVENT_STEP, 2), nullptr);
    EXPECT_NE(Object_Get(child)->FindEvent(EVENT_STEP, 1), nullptr);
    EXPECT_EQ(Object_Get(child)->GetEvent(EVENT_STEP, 1), nullptr) << "no parent walk";
    EXPECT_EQ(Object_Get(grand)->GetEvent(EVENT_STEP, 99), nullptr);
    // Types outside the range, above and below, give null just as an unused number does.
    EXPECT_EQ(Object_Get(grand)->GetEvent(12, 0), nullptr);
    EXPECT_EQ(Object_Get(grand)->GetEvent(-1, 0), nullptr);
}

TEST(EventNames, TableOfNames) {
    struct Row {
        bool display;
        int type, number;
        const char* name;
    } rows[] = {
        {false, 3, 0, "Step"},
        {false, 3, 1, "BeginStep"},
        {false, 3, 7, "Step"},
        {false, 2, 4, "Alarm 4"},
        {false, 9, 65, "press A-key"},
        {false, 10, 13, "release <Enter>"},
        {false, 7, 12, "User Defined 2"},
        {false, 7, 61, "Sound Loaded"},
        {false, 6, 23, "Joystick 1 Button 3"},
        {false, 6, 12, "<unknown>"},
        {false, 11, 0, "<Unknown Event>"},
        {true, 7, 60, "Async Event: Image Loaded"},
        {true, 7, 64, "Async Event: <unknown>"},
        {true, 7, 47, "Other Event: Outside View 7"},
        {true, 11, 0, "<Unknown Event>"},
        {true, 100000, 3, "<Unknown Event>"},
        {true, 3, 0, "Step Event"},
        {true, 3, 1, "Begin Step Event"},
        {true, 3, 2, "End Step Event"},
        {true, 4, 999, "Collision Event with object 999"},
        {true, 5, 37, "Keyboard Event for <Left> Key"},
        {true, 6, 57, "Mouse Event for Glob Right Released"},
        {true, 8, 64, "Draw Event"},
    };
    // The display flag picks the long name over the short one, so the same event can appear in
    // both forms: 3, 0 is "Step Event" or "Step".
    for (const Row& r : rows)
        EXPECT_STREQ(r.display ? Event_GetName(r.type, r.number) : Event_GetShortName(r.type, r.number), r.name)
            << r.type << "," << r.number;
    // Covers both ends of the function keys, 112 to 123, and codes without a name such as 108,
    // which must still give text.
    struct Key {
        int code;
        const char* name;
    } keys[] = {{112, "F1"}, {123, "F12"}, {105, "Keypad-9"}, {108, "<unknown>"}, {65, "A-key"},
                {53, "5-key"}, {160, "<unknown>"}, {0, "<no key>"}, {111, "Keypad /"}};
    for (const Key& k : keys) EXPECT_STREQ(Event_KeyName(k.code), k.name) << k.code;
}

}  // namespace
