// A room being played, object types made in code, and the id table, for the
// room tests; every tracked block is given back by the end of a test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Main.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

class RoomFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_blocks = MemoryManager::BlocksInUse();
        m_savedHash = g_InstanceHash;
        g_InstanceHash = new CHash<CInstance>(512, HASH_KEEP);
        Object_InitTable();
        room = std::make_unique<CRoom>();
        g_Run_Room = room.get();
        g_Run_RoomRequest = -1;
        Room_SetLastInstanceId(100000);
        Room_SetLastTileId(10000000);
    }
    void TearDown() override {
        room.reset();
        g_Run_Room = nullptr;
        Room_FreeAll();
        Object_FreeAll();
        EXPECT_EQ(g_InstanceHash->GetCount(), 0) << "an instance stayed in the id table";
        delete g_InstanceHash;
        g_InstanceHash = m_savedHash;
        g_Run_DepthChanges.Clear();
        g_Run_ObjectChanges.Clear();
        g_Run_ActivationChanges.Clear();
        g_Run_RoomRequest = 0;
        EXPECT_EQ(MemoryManager::BlocksInUse(), m_blocks) << "tracked blocks leaked";
    }

    // An object type at a depth; returns its index.
    int32_t Type(int depth) {
        const int32_t index = Object_Add();
        Object_Get(index)->m_depth = depth;
        return index;
    }

    // The depths of the active list, first to last.
    static std::vector<float> Depths(const CRoom& r) {
        std::vector<float> out;
        for (CInstance* i = r.m_Active.first; i != nullptr; i = i->m_pNext) out.push_back(i->i_depth);
        return out;
    }
    static std::vector<int32_t> Ids(const RoomInstanceList& list) {
        std::vector<int32_t> out;
        for (CInstance* i = list.first; i != nullptr; i = i->m_pNext) out.push_back(i->i_id);
        return out;
    }
    // Walks both directions so a broken back link shows.
    static bool Consistent(const RoomInstanceList& list) {
        int n = 0;
        CInstance* prev = nullptr;
        for (CInstance* i = list.first; i != nullptr; i = i->m_pNext, ++n) {
            if (i->m_pPrev != prev) return false;
            prev = i;
        }
        return prev == list.last && n == list.count;
    }

    std::unique_ptr<CRoom> room;

private:
    int64_t m_blocks = 0;
    CHash<CInstance>* m_savedHash = nullptr;
};
