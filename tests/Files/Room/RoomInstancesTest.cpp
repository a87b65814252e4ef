/*
 * Checks how a room keeps its instances in two linked lists, an active one sorted by depth and a
 * deactivated one, and how changes to an instance take effect only at a commit. Tests create
 * instances, alter their fields, run a commit or refile by hand, then compare id order and links.
 * Sorting uses the key recorded when an instance was filed, not its current i_depth. Refiling by
 * hand therefore runs in a fixed order: UnlinkActive, set i_depth, InsertByDepth. The room, id
 * table and pending lists are globals that the fixture sets up and clears around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Files/Run/Run_Services.h"
#include "RoomFixture.h"

namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class RoomInstances : public RoomFixture {};

TEST_F(RoomInstances, ActiveListAscendsByDepthWithLaterEqualsAfterEarlier) {
    const int32_t near = Type(-5), middle = Type(0), far = Type(10);
    CInstance* a = room->CreateInstance(0, 0, middle);
    room->CreateInstance(0, 0, far);
    CInstance* c = room->CreateInstance(0, 0, middle);
    room->CreateInstance(0, 0, near);
    // The instances were created at depths 0, 10, 0 and -5, so the order comes from filing and not
    // from creation.
    EXPECT_EQ(Depths(*room), (std::vector<float>{-5, 0, 0, 10}));
    EXPECT_EQ(a->m_pNext, c) << "the earlier of two equal depths stands first";
    EXPECT_TRUE(Consistent(room->m_Active));
}

// Each instance goes before the first already filed with a greater key; a NaN
// key is never greater, nor is anything greater than a NaN.
TEST_F(RoomInstances, FilingPlacesBeforeTheFirstGreaterKeyEvenWithNaN) {
    const float nan = std::nanf(""), inf = INFINITY;
    struct Row {
        std::vector<float> depths;
        std::vector<int> order;  // positions in depths, first to last
    };
    // Row {5, nan, 2} traced: 5 stands alone; for NaN the test 5 > NaN is false, so it goes last;
    // for 2 the test 5 > 2 holds at once, so it goes first. The result is 2, 5, NaN, or positions
    // {2, 0, 1}. With a NaN present the list need not be ascending overall.
    const Row rows[] = {
        {{0, 0, 0, 0}, {0, 1, 2, 3}},
        {{3, 1, 2, 1, 3, 0}, {5, 1, 3, 2, 0, 4}},
        {{-inf, inf, 0}, {0, 2, 1}},
        {{5, nan, 2}, {2, 0, 1}},
        {{nan, 1, 0}, {0, 2, 1}},
        {{1, nan, 3, 2}, {0, 1, 3, 2}},
        {{4, nan, 4, 1}, {3, 0, 1, 2}},
    };
    const int32_t type = Type(0);
    for (const Row& row : rows) {
        room = std::make_unique<CRoom>();
        // g_Run_Room is a plain pointer to the room just replaced, so it has to be set again for
        // every new room.
        g_Run_Room = room.get();
        std::vector<int32_t> ids;
        for (float depth : row.depths) {
            CInstance* inst = room->CreateInstance(0, 0, type);
            // CreateInstance has already filed the instance at its type's depth of 0, so it must
            // leave the list before it is filed again under the row's depth.
            room->UnlinkActive(inst);
            inst->i_depth = depth;
            room->InsertByDepth(inst);
            ids.push_back(inst->i_id);
        }
        std::vector<int32_t> expected;
        for (int at : row.order) expected.push_back(ids[size_t(at)]);
        EXPECT_EQ(Ids(room->m_Active), expected) << "row starting " << row.depths[0];
        EXPECT_TRUE(Consistent(room->m_Active));
    }
}

TEST_F(RoomInstances, NewInstancesAreSortedAgainstRecordedDepths) {
    const int32_t zero = Type(0), five = Type(5);
    CInstance* moved = room->CreateInstance(0, 0, zero);
    moved->i_depth = 100;  // changed, not yet committed: keeps its place and its key
    // Filing 5 compares it with the recorded key 0 of the moved instance, so it goes behind.
    // Compared with the uncommitted i_depth of 100, it would have gone in front.
    CInstance* late = room->CreateInstance(0, 0, five);
    EXPECT_EQ(Ids(room->m_Active), (std::vector<int32_t>{moved->i_id, late->i_id}));
    room->UnlinkActive(moved);
    // Filing again records 100 as the key, and since 5 is not greater than 100 the instance now
    // ends up last.
    room->InsertByDepth(moved);
    EXPECT_EQ(Ids(room->m_Active), (std::vector<int32_t>{late->i_id, moved->i_id}));
    EXPECT_TRUE(Consistent(room->m_Active));
}

TEST_F(RoomInstances, CreatedInstancesTakeTheNextIdAndAreFiled) {
    const int32_t type = Type(0);
    // The counter holds the last id given out, not the next one, so the first instance gets
    // 100001.
    Room_SetLastInstanceId(100000);
    CInstance* first = room->CreateInstance(3, 4, type);
    CInstance* second = room->CreateInstance(0, 0, type);
    EXPECT_EQ(first->i_id, 100001);
    EXPECT_EQ(second->i_id, 100002);
    EXPECT_EQ(Room_GetLastInstanceId(), 100002);
    EXPECT_EQ(Instance_Find(100001), first);
    EXPECT_EQ(first->i_x, 3);
    EXPECT_EQ(Object_Get(type)->m_Instances.GetCount(), 2);
}

TEST_F(RoomInstances, MarkedActiveInstancesAreRemovedWithEveryReferenceToThem) {
    const int32_t type = Type(0);
    CInstance* keep = room->CreateInstance(0, 0, type);
    CInstance* gone = room->CreateInstance(0, 0, type);
    CInstance* sleeping = room->CreateInstance(0, 0, type);
    // The id is copied before the removal so that the later lookup need not read through the
    // pointer.
    const int32_t goneId = gone->i_id;
    sleeping->i_deactivated = true;
    // Commits the deactivation first, so that the marked instance is already in the other list
    // when the removal runs.
    room->UpdateActivation();
    sleeping->i_marked = true;
    gone->i_marked = true;
    g_Run_DepthChanges.AddUnique(gone);
    g_Run_ObjectChanges.AddUnique(gone);
    room->RemoveMarkedInstances();
    EXPECT_EQ(Ids(room->m_Active), (std::vector<int32_t>{keep->i_id}));
    EXPECT_EQ(room->m_Deactivated.count, 1) << "a marked deactivated instance stays";
    EXPECT_EQ(Instance_Find(goneId), nullptr);
    EXPECT_EQ(g_Run_DepthChanges.GetCount(), 0);
    EXPECT_EQ(g_Run_ObjectChanges.GetCount(), 0) << "a pending object change must not outlive its instance";
    // Of three instances one was removed and one is deactivated; a type's own list counts only the
    // one still active.
    EXPECT_EQ(Object_Get(type)->m_Instances.GetCount(), 1);
}

TEST_F(RoomInstances, ActivationCommitsMoveBothWaysAndKeepIds) {
    const int32_t low = Type(-1), high = Type(7);
    CInstance* a = room->CreateInstance(0, 0, low);
    CInstance* b = room->CreateInstance(0, 0, high);
    CInstance* c = room->CreateInstance(0, 0, low);
    b->i_deactivated = true;
    a->i_deactivated = true;
    room->UpdateActivation();
    EXPECT_EQ(Ids(room->m_Active), (std::vector<int32_t>{c->i_id}));
    // The flag of b was set first, yet a is listed first: the order matches the active list, which
    // stood a, c, b before the commit.
    EXPECT_EQ(Ids(room->m_Deactivated), (std::vector<int32_t>{a->i_id, b->i_id})) << "in order of deactivation";
    EXPECT_EQ(Instance_Find(a->i_id), a) << "deactivated instances stay findable";
    EXPECT_EQ(Object_Get(low)->m_Instances.GetCount(), 1);

    // Reactivated, and c deactivated and reactivated within one phase.
    a->i_deactivated = false;
    c->i_deactivated = true;
    c->i_deactivated = false;
    room->UpdateActivation();
    // Both have depth -1. The commit finds c's flag unchanged, so c keeps its place, and a is
    // filed behind it as a later equal.
    EXPECT_EQ(Ids(room->m_Active), (std::vector<int32_t>{c->i_id, a->i_id}));
    EXPECT_EQ(Object_Get(low)->m_Instances.GetCount(), 2);
    EXPECT_TRUE(Consistent(room->m_Active));
    EXPECT_TRUE(Consistent(room->m_Deactivated));
}

TEST_F(RoomInstances, DeletingFindsTheListTheInstanceIsReallyIn) {
    const int32_t type = Type(0);
    CInstance* a = room->CreateInstance(0, 0, type);
    CInstance* b = room->CreateInstance(0, 0, type);
    CInstance* asleep = room->CreateInstance(0, 0, type);
    asleep->i_deactivated = true;
    room->UpdateActivation();
    // Flag set, commit still to come: the instance is still in the active list.
    a->i_deactivated = true;
    // The flag alone would point to the deactivated list. Unlinking there would damage the ends or
    // counts of the lists, which is why both are checked afterwards.
    room->DeleteInstance(a);
    EXPECT_EQ(Ids(room->m_Active), (std::vector<int32_t>{b->i_id}));
    EXPECT_TRUE(Consistent(room->m_Active));
    EXPECT_TRUE(Consistent(room->m_Deactivated));
    room->DeleteInstance(asleep);
    EXPECT_EQ(room->m_Deactivated.count, 0);
}

TEST_F(RoomInstances, ObjectChangeReinsertsByTheNewDepth) {
    const int32_t front = Type(-3), back = Type(9);
    CInstance* a = room->CreateInstance(0, 0, front);
    CInstance* b = room->CreateInstance(0, 0, front);
    a->ChangeObject(back);
    EXPECT_EQ(room->m_Active.first, a) << "nothing moves before the commit";
    a->ApplyObjectChange();
    // The new type's depth of 9 moves a from the front to behind b, which stays at -3.
    EXPECT_EQ(Ids(room->m_Active), (std::vector<int32_t>{b->i_id, a->i_id}));
    EXPECT_EQ(Object_Get(back)->m_Instances.GetCount(), 1);
}

TEST_F(RoomInstances, ResetEmptiesBothListsAndTheIdTable) {
    const int32_t type = Type(0);
    room->CreateInstance(0, 0, type);
    CInstance* asleep = room->CreateInstance(0, 0, type);
    asleep->i_deactivated = true;
    room->UpdateActivation();
    room->Reset();
    EXPECT_EQ(room->m_Active.count, 0);
    EXPECT_EQ(room->m_Deactivated.count, 0);
    EXPECT_EQ(g_InstanceHash->GetCount(), 0);
    EXPECT_EQ(Object_Get(type)->m_Instances.GetCount(), 0);
}

// The depth commit files each queued instance once, in the order it was
// first queued; one deleted while queued is simply gone.
TEST_F(RoomInstances, DepthCommitFilesEachOnceInFirstQueuedOrder) {
    const int32_t type = Type(0);
    CInstance* a = room->CreateInstance(0, 0, type);
    CInstance* b = room->CreateInstance(0, 0, type);
    CInstance* c = room->CreateInstance(0, 0, type);
    CInstance* gone = room->CreateInstance(0, 0, type);
    // Queued as gone, b, a; the repeats of b and gone add nothing. Deleting gone leaves b, a, and
    // both are filed at 5 behind c, whose key is still 0.
    for (CInstance* inst : {gone, b, a, b, gone}) {
        inst->i_depth = 5;
        g_Run_DepthChanges.AddUnique(inst);
    }
    room->DeleteInstance(gone);
    EXPECT_EQ(g_Run_DepthChanges.GetCount(), 2);
    EXPECT_EQ(g_Run_DepthChanges[0], b);
    Run_ProcessPending();
    EXPECT_EQ(Ids(room->m_Active), (std::vector<int32_t>{c->i_id, b->i_id, a->i_id}));
    EXPECT_TRUE(Consistent(room->m_Active));
}

// Re-activated during a phase, an instance is still in the deactivated list
// when the phase's depth or object change is committed: it must stay in that
// list until the activation commit files it, not be cut out of the active
// list it is not in.
TEST_F(RoomInstances, AnInstanceReactivatedAndMovedInOnePhaseIsInOneListAtATime) {
    // Both branches bring b to depth -5, one through its new type and one directly, so the same
    // expected lists serve for each.
    const int32_t low = Type(0), high = Type(-5);
    for (const bool changeObject : {false, true}) {
        room = std::make_unique<CRoom>();
        g_Run_Room = room.get();
        CInstance* a = room->CreateInstance(0, 0, low);
        CInstance* b = room->CreateInstance(0, 0, low);
        CInstance* c = room->CreateInstance(0, 0, low);
        a->i_deactivated = b->i_deactivated = true;
        room->UpdateActivation();
        ASSERT_EQ(Ids(room->m_Deactivated), (std::vector<int32_t>{a->i_id, b->i_id}));

        b->i_deactivated = false;
        // Run_ProcessPending runs the commits here instead of a direct UpdateActivation call, so
        // the test records the change and raises the flag itself.
        g_Run_ActivationChanges.AddUnique(b);
        g_Run_ActivationChanged = true;
        if (changeObject) {
            b->ChangeObject(high);
        } else {
            b->i_depth = -5;
            g_Run_DepthChanges.AddUnique(b);
        }
        Run_ProcessPending();
        const char* what = changeObject ? "object change" : "depth change";
        // At -5, b goes before c at 0, and a stays deactivated because its flag was not cleared.
        EXPECT_EQ(Ids(room->m_Active), (std::vector<int32_t>{b->i_id, c->i_id})) << what;
        EXPECT_EQ(Ids(room->m_Deactivated), (std::vector<int32_t>{a->i_id})) << what;
        EXPECT_TRUE(Consistent(room->m_Active)) << what;
        EXPECT_TRUE(Consistent(room->m_Deactivated)) << what;
    }
}

// Many moves, deletions and activation round trips, each checked against the
// filing rule applied to a plain copy of the list: every instance goes before
// the first whose recorded key is greater.
TEST_F(RoomInstances, FilingKeepsTheRuleThroughManyMoves) {
    // Zero and negative zero compare equal, so they file as ties in order of arrival; NaN and
    // infinity cover the other edge cases.
    const float keys[] = {0, 1, -1, 2, std::nanf(""), INFINITY, -0.0f};
    const int32_t type = Type(0);
    std::vector<CInstance*> model;  // the active list as the rule builds it
    const auto file = [&](CInstance* inst) {
        // Reads the recorded keys of the others but the current i_depth of the instance being
        // filed, which must not be in the model at that moment.
        auto at = std::find_if(model.begin(), model.end(), [&](CInstance* o) { return o->m_depthKey > inst->i_depth; });
        model.insert(at, inst);
    };
    // The instance must be in the model, since erasing at the end position is undefined.
    const auto drop = [&](CInstance* inst) { model.erase(std::find(model.begin(), model.end(), inst)); };
    std::vector<CInstance*> live;
    // A fixed seed makes every run take the same steps, so a failing round can be repeated.
    uint32_t seed = 7;
    const auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        // Unsigned overflow simply wraps. The shift drops the low bits, which repeat quickly in
        // this kind of generator. n must not be zero.
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 600; ++round) {
        // Below four live instances a creation is forced, so the other branches never pick from an
        // empty list.
        const uint32_t what = live.size() < 4 ? 0 : next(4);
        if (what == 0) {  // a new instance at a key of its own
            CInstance* inst = room->CreateInstance(0, 0, type);
            room->UnlinkActive(inst);
            inst->i_depth = keys[next(7)];
            room->InsertByDepth(inst);
            file(inst);
            live.push_back(inst);
        } else if (what == 1) {  // a depth change committed
            CInstance* inst = live[next(uint32_t(live.size()))];
            drop(inst);
            room->UnlinkActive(inst);
            inst->i_depth = keys[next(7)];
            room->InsertByDepth(inst);
            file(inst);
        } else if (what == 2) {  // a deletion
            const size_t i = next(uint32_t(live.size()));
            drop(live[i]);
            room->DeleteInstance(live[i]);
            live.erase(live.begin() + ptrdiff_t(i));
        } else {  // deactivated, then back with a new depth
            CInstance* inst = live[next(uint32_t(live.size()))];
            inst->i_deactivated = true;
            // The first commit takes the instance out of the active list; the second files it by
            // the depth set in between, as the model does.
            room->UpdateActivation();
            drop(inst);
            inst->i_deactivated = false;
            inst->i_depth = keys[next(7)];
            room->UpdateActivation();
            file(inst);
        }
        std::vector<int32_t> expected;
        for (CInstance* inst : model) expected.push_back(inst->i_id);
        // Stops at the first mismatch, because once the model and the list differ, later rounds
        // tell nothing new.
        ASSERT_EQ(Ids(room->m_Active), expected) << "round " << round;
        ASSERT_TRUE(Consistent(room->m_Active)) << "round " << round;
    }
}

}  // namespace
