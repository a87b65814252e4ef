/*
 * Builds a small room by hand and checks how a variable is read or written through an owner: an
 * object index, an instance id, OWNER_ALL or another code. SetUp makes the object and instance
 * tables first, because Make links an instance into its object's list, the id hash and the room's
 * active chain. The tests then change flags or pending lists and go through Write and Read, while
 * Hp and Find look straight into an instance's own list to see what was really stored. TearDown
 * unhooks the globals before the instances are freed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"
#include "Files/Variable/Variable_Main.h"
#include "Platform/Hash.h"

namespace {

constexpr int32_t kHp = 100040;

// A room with object 0 (three instances, ids 100001-100003) and object 1 (one, id 100004).
class VariableOwnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_blocks = MemoryManager::BlocksInUse();
        Object_InitTable();
        g_InstanceHash = new CHash<CInstance>(512);
        for (int32_t o = 0; o < 2; ++o) {
            auto* object = new CObject;
            object->m_index = o;
            g_ObjectHash->Insert(o, object);
        }
        for (int32_t k = 0; k < 4; ++k) Make(100001 + k, k < 3 ? 0 : 1);
        g_Run_Room = &m_room;
    }
    void TearDown() override {
        g_Run_Room = nullptr;
        // The two pending lists hold plain pointers to instances, so they are emptied before the
        // instances go.
        g_Run_ObjectChanges.Clear();
        g_Run_ActivationChanges.Clear();
        delete g_InstanceHash;
        g_InstanceHash = nullptr;
        delete g_ObjectHash;
        g_ObjectHash = nullptr;
        // The room is destroyed only after TearDown, so a chain left here would point at freed
        // instances.
        m_room.m_Active = {};  // the instances are the test's own
        m_instances.clear();
        m_lists.clear();
        // This comes after the lists are gone and before the count, so that nodes kept for reuse
        // do not show up as leaks.
        Variable_Shutdown();
        EXPECT_EQ(MemoryManager::BlocksInUse(), m_blocks) << "tracked blocks leaked";
    }

    // The object must already be in the table. New instances join the tail of the active chain, so
    // chain order is creation order, which the tests for the first instance depend on.
    CInstance* Make(int32_t id, int32_t objectIndex) {
        m_instances.push_back(std::make_unique<CInstance>());
        m_lists.push_back(std::make_unique<CVariableList>());
        CInstance* inst = m_instances.back().get();
        inst->i_id = id;
        inst->i_objindex = objectIndex;
        inst->m_pVariables = m_lists.back().get();
        inst->m_pObject = Object_Get(objectIndex);
        inst->m_pObject->m_Instances.Add(inst);
        g_InstanceHash->Insert(id, inst);
        inst->m_pPrev = m_room.m_Active.last;
        if (m_room.m_Active.last != nullptr) m_room.m_Active.last->m_pNext = inst;
        if (m_room.m_Active.first == nullptr) m_room.m_Active.first = inst;
        m_room.m_Active.last = inst;
        ++m_room.m_Active.count;
        inst->m_roomList = CInstance::RoomList::Active;
        return inst;
    }
    CInstance* Inst(int32_t id) { return Instance_Find(id); }
    // Goes around the owner lookup. A missing variable may also read as 0, so tests for "not
    // written" use Find instead.
    double Hp(int32_t id) {
        VMValue out = {};
        EXPECT_TRUE(Inst(id)->m_pVariables->Get(kHp, -1, &out));
        return out.real;
    }
    bool Write(int32_t owner, double d) {
        VMValue v = {};
        v.real = d;
        return Variable_SetByOwner(owner, kHp, -1, &v);
    }
    // d is overwritten even when the lookup fails, so its value means something only after a true
    // result.
    bool Read(int32_t owner, double* d) {
        VMValue out = {};
        bool ok = Variable_GetByOwner(owner, kHp, -1, &out);
        *d = out.real;
        return ok;
    }

    CRoom m_room;
    // The vectors hold pointers, so an instance keeps its address when they grow; the hash, the
    // chain and the object lists rely on that.
    std::vector<std::unique_ptr<CInstance>> m_instances;
    std::vector<std::unique_ptr<CVariableList>> m_lists;
    int64_t m_blocks = 0;
};

TEST_F(VariableOwnerTest, ObjectWriteReachesEveryActiveInstanceAndReadTakesTheFirst) {
    EXPECT_TRUE(Write(0, 5));
    for (int32_t id : {100001, 100002, 100003}) EXPECT_EQ(Hp(id), 5.0) << id;
    EXPECT_EQ(Inst(100004)->m_pVariables->Find(kHp), nullptr) << "another object is untouched";

    VMValue zero = {};
    // 100001 now holds 0 and the others 5, so the value read tells whether the first instance was
    // used.
    Inst(100001)->m_pVariables->Set(kHp, -1, &zero);
    double d = -1;
    EXPECT_TRUE(Read(0, &d));
    EXPECT_EQ(d, 0.0);
    Inst(100001)->i_deactivated = true;
    Inst(100002)->i_marked = true;
    EXPECT_TRUE(Read(0, &d));
    EXPECT_EQ(d, 5.0) << "skips deactivated and destroyed instances";

    // Only 100003 is still active, so it alone takes the 7.
    EXPECT_TRUE(Write(0, 7));
    EXPECT_EQ(Hp(100001), 0.0);
    EXPECT_EQ(Hp(100002), 5.0);
    EXPECT_EQ(Hp(100003), 7.0);
}

TEST_F(VariableOwnerTest, PendingListsStandInForAnEmptyObject) {
    // Instance 100004 is changing to object 0; object 0's own instances are all gone.
    for (int32_t id : {100001, 100002, 100003}) Inst(id)->i_marked = true;
    double d = -1;
    EXPECT_FALSE(Read(0, &d));
    CInstance* changing = Inst(100004);
    // Only the index changes: 100004 still sits in object 1's instance list, so object 0 can reach
    // it through the pending list alone.
    changing->i_objindex = 0;
    g_Run_ObjectChanges.AddUnique(changing);
    EXPECT_TRUE(Write(0, 3));
    EXPECT_EQ(Hp(100004), 3.0);
    EXPECT_TRUE(Read(0, &d));
    EXPECT_EQ(d, 3.0);

    // The activation list serves reads but not writes.
    g_Run_ObjectChanges.Clear();
    CInstance* activated = Make(100005, 1);
    activated->i_objindex = 0;
    g_Run_ActivationChanges.AddUnique(activated);
    VMValue nine = {};
    nine.real = 9;
    activated->m_pVariables->Set(kHp, -1, &nine);
    EXPECT_TRUE(Read(0, &d));
    EXPECT_EQ(d, 9.0);
    EXPECT_TRUE(Write(0, 1)) << "no instance written: still a success";
    EXPECT_EQ(Hp(100005), 9.0);
}

TEST_F(VariableOwnerTest, AllReadsTheFirstAndWritesEveryActiveInstance) {
    Inst(100001)->i_marked = true;
    Inst(100003)->i_deactivated = true;
    EXPECT_TRUE(Write(OWNER_ALL, 4));
    EXPECT_EQ(Inst(100001)->m_pVariables->Find(kHp), nullptr);
    EXPECT_EQ(Hp(100002), 4.0);
    EXPECT_EQ(Inst(100003)->m_pVariables->Find(kHp), nullptr);
    EXPECT_EQ(Hp(100004), 4.0);
    double d = -1;
    EXPECT_TRUE(Read(OWNER_ALL, &d));
    EXPECT_EQ(d, 4.0);

    g_Run_Room = nullptr;
    // Without a room there is no chain to walk: the read has no value to give and fails, while the
    // write has nothing to do and succeeds.
    EXPECT_FALSE(Read(OWNER_ALL, &d));
    EXPECT_TRUE(Write(OWNER_ALL, 1));
}

TEST_F(VariableOwnerTest, InstanceIds) {
    double d = -1;
    EXPECT_TRUE(Write(100999, 1)) << "a missing instance: nothing written, success";
    EXPECT_FALSE(Read(100999, &d));

    // An id reaches a deactivated instance, which an object index or OWNER_ALL passes over. A
    // marked one is out of reach either way.
    Inst(100002)->i_deactivated = true;
    EXPECT_TRUE(Write(100002, 6));
    EXPECT_EQ(Hp(100002), 6.0) << "a deactivated instance is written";
    EXPECT_TRUE(Read(100002, &d));

    Inst(100003)->i_marked = true;
    EXPECT_TRUE(Write(100003, 6));
    EXPECT_EQ(Inst(100003)->m_pVariables->Find(kHp), nullptr);
    EXPECT_FALSE(Read(100003, &d));
}

bool ReadOnly(CInstance*, int32_t, VMValue* out) {
    Value_SetReal(out, 1);
    return true;
}

TEST_F(VariableOwnerTest, OtherCodesAndReadOnlyResults) {
    double d = -1;
    for (int32_t code : {OWNER_SELF, OWNER_NOONE, OWNER_GLOBAL, OWNER_LOCAL, -100}) {
        EXPECT_FALSE(Read(code, &d)) << code;
        EXPECT_FALSE(Write(code, 1)) << code;
    }
    EXPECT_FALSE(Read(55, &d)) << "an object that does not exist";
    EXPECT_TRUE(Write(55, 1));

    // The calls below use id 0 for this variable, so it must be the first entry in the registry.
    Variable_BuiltIn_Add("fps", ReadOnly, nullptr);
    VMValue v = {};
    EXPECT_FALSE(Variable_SetByOwner(0, 0, -1, &v)) << "the last write's result";
    EXPECT_FALSE(Variable_SetByOwner(100001, 0, -1, &v));
    EXPECT_TRUE(Variable_GetByOwner(1, 0, -1, &v));
    EXPECT_EQ(v.real, 1.0);
}

}  // namespace
