// A small game model for tests: object types made in code, instances in a
// room's active list, sprites served from a table, and event code that
// records what ran instead of running an interpreter.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Files/Object/Event_Class.h"
#include "Files/Object/Event_Code.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Sprites.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

namespace testsupport {

// One run of event code as the recorder saw it.
struct EventRun {
    std::string code;
    CInstance* self;
    CInstance* other;
    int type, number, object;
};

class ModelFixture : public ::testing::Test {
public:
    static ModelFixture* current;

protected:
    void SetUp() override {
        current = this;
        m_blocks = MemoryManager::BlocksInUse();
        Object_InitTable();
        g_Run_RoomRequest = -1;
        g_Run_Room = &m_room;
        g_EventCodeHooks.run = [](CInstance* self, CInstance* other, CCode* code) {
            return current->Record(self, other, code);
        };
        g_InstanceSprites.get = [](int32_t sprite, InstanceSprite* out) {
            auto it = current->sprites.find(sprite);
            if (it == current->sprites.end()) return false;
            *out = it->second;
            return true;
        };
    }
    void TearDown() override {
        for (auto& inst : m_instances) inst.reset();
        m_instances.clear();
        Object_FreeEventLists();
        Object_FreeAll();
        g_Run_ObjectChanges.Clear();
        g_Run_DepthChanges.Clear();
        g_Run_Room = nullptr;
        g_Run_RoomRequest = 0;
        g_EventCodeHooks = {};
        g_InstanceSprites = {};
        Event_Depth = 0;
        current = nullptr;
        EXPECT_EQ(MemoryManager::BlocksInUse(), m_blocks) << "tracked blocks leaked";
    }

    // A new object type with an optional parent; returns its index.
    int32_t Object(const char* name, int32_t parent = -1) {
        const int32_t index = Object_Add();
        CObject* o = Object_Get(index);
        o->SetName(name);
        o->m_parentIndex = parent;
        o->m_pParent = Object_Get(parent);
        return index;
    }
    // Event code that records its runs under a label.
    void Code(int32_t object, int kind, int number, const std::string& label,
              std::function<void(CInstance*, CInstance*)> body = nullptr) {
        CEvent* e = Object_Get(object)->AddEvent(kind, number);
        e->m_pSource = "";
        m_labels.push_back(std::make_unique<Label>(Label{label, std::move(body)}));
        e->m_pCode = reinterpret_cast<CCode*>(m_labels.back().get());
    }
    // An instance in the room's active list (appended), with its object's lists joined.
    CInstance* Instance(int32_t object, float x = 0, float y = 0) {
        m_instances.push_back(std::make_unique<CInstance>(x, y, 100001 + int32_t(m_instances.size()), object, true));
        CInstance* inst = m_instances.back().get();
        RoomInstanceList& list = m_room.m_Active;
        inst->m_pPrev = list.last;
        if (list.last != nullptr) list.last->m_pNext = inst;
        else list.first = inst;
        list.last = inst;
        ++list.count;
        return inst;
    }

    std::vector<EventRun> runs;
    std::map<int32_t, InstanceSprite> sprites;

private:
    struct Label {
        std::string name;
        std::function<void(CInstance*, CInstance*)> body;
    };
    bool Record(CInstance* self, CInstance* other, CCode* code) {
        auto* label = reinterpret_cast<Label*>(code);
        runs.push_back({label->name, self, other, Event_CurrentType, Event_CurrentNumber, Event_CurrentObject});
        if (label->body) label->body(self, other);
        return true;
    }

    int64_t m_blocks = 0;
    CRoom m_room;
    std::vector<std::unique_ptr<Label>> m_labels;
    std::vector<std::unique_ptr<CInstance>> m_instances;
};

inline ModelFixture* ModelFixture::current = nullptr;

}  // namespace testsupport
