#include <gtest/gtest.h>

#include <cmath>

#include "RoomFixture.h"

namespace {

class RoomInstances : public RoomFixture {};

TEST_F(RoomInstances, ActiveListAscendsByDepthWithLaterEqualsAfterEarlier) {
    const int32_t near = Type(-5), middle = Type(0), far = Type(10);
    CInstance* a = room->CreateInstance(0, 0, middle);
    room->CreateInstance(0, 0, far);
    CInstance* c = room->CreateInstance(0, 0, middle);
    room->CreateInstance(0, 0, near);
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
        g_Run_Room = room.get();
        std::vector<int32_t> ids;
        for (float depth : row.depths) {
            CInstance* inst = room->CreateInstance(0, 0, type);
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
    CInstance* late = room->CreateInstance(0, 0, five);
    EXPECT_EQ(Ids(room->m_Active), (std::vector<int32_t>{moved->i_id, late->i_id}));
    room->UnlinkActive(moved);
    room->InsertByDepth(moved);
    EXPECT_EQ(Ids(room->m_Active), (std::vector<int32_t>{late->i_id, moved->i_id}));
    EXPECT_TRUE(Consistent(room->m_Active));
}

TEST_F(RoomInstances, CreatedInstancesTakeTheNextIdAndAreFiled) {
    const int32_t type = Type(0);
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
    const int32_t goneId = gone->i_id;
    sleeping->i_deactivated = true;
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
    EXPECT_EQ(Ids(room->m_Deactivated), (std::vector<int32_t>{a->i_id, b->i_id})) << "in order of deactivation";
    EXPECT_EQ(Instance_Find(a->i_id), a) << "deactivated instances stay findable";
    EXPECT_EQ(Object_Get(low)->m_Instances.GetCount(), 1);

    // Reactivated, and c deactivated and reactivated within one phase.
    a->i_deactivated = false;
    c->i_deactivated = true;
    c->i_deactivated = false;
    room->UpdateActivation();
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

}  // namespace
