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
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

namespace testsupport {

// One run of event code as the recorder saw it.
// A sprite's collision shape: frame count, box (inclusive), origin, precise.
struct SpriteSpec {
    int32_t frames;
    int32_t left, top, right, bottom;
    int32_t xorigin, yorigin;
    bool precise;
};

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
    }
    void TearDown() override {
        // The fixture owns its instances: the room must not delete them too.
        m_room.m_Active = {};
        m_room.m_Deactivated = {};
        for (auto& inst : m_instances) inst.reset();
        m_instances.clear();
        Object_FreeEventLists();
        Object_FreeAll();
        g_Run_ObjectChanges.Clear();
        g_Run_DepthChanges.Clear();
        g_Run_Room = nullptr;
        g_Run_RoomRequest = 0;
        g_EventCodeHooks = {};
        Sprite_Clear();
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
        inst->m_roomList = CInstance::RoomList::Active;
        return inst;
    }

    // A sprite at that index of the sprite table, sized to hold its box, with
    // no masks (every pixel of the frame solid) until the test gives some.
    CSprite* Sprite(int32_t index, const SpriteSpec& spec) {
        const int before = Sprite_Count();
        while (Sprite_Count() <= index) Sprite_AddNew();
        for (int i = before; i < index; ++i) Sprite_Delete(i);
        CSprite* s = Sprite_Get(index);
        if (s == nullptr) {
            ADD_FAILURE() << "sprite slot " << index << " was left empty by an earlier call";
            return nullptr;
        }
        s->m_numFrames = spec.frames;
        s->m_bbox[0] = spec.left;
        s->m_bbox[1] = spec.top;
        s->m_bbox[2] = spec.right;
        s->m_bbox[3] = spec.bottom;
        s->m_width = spec.right + 1;
        s->m_height = spec.bottom + 1;
        s->m_xOrigin = spec.xorigin;
        s->m_yOrigin = spec.yorigin;
        s->m_precise = spec.precise;
        s->m_bboxMode = SPRITE_BBOX_MANUAL;
        return s;
    }
    // One mask for every frame, solid where solid(u, v) holds.
    template <typename Solid>
    static void Mask(CSprite* s, Solid solid) {
        s->FreeMasks();
        s->m_masks = new SpriteMask[1];
        s->m_numMasks = 1;
        SpriteMask& m = s->m_masks[0];
        m.size = s->m_width * s->m_height;
        m.bytes = static_cast<uint8_t*>(MEM_ALLOC(size_t(m.size)));
        for (int v = 0; v < s->m_height; ++v)
            for (int u = 0; u < s->m_width; ++u) m.bytes[v * s->m_width + u] = solid(u, v) ? 1 : 0;
        s->m_hasMasks = true;
    }

    std::vector<EventRun> runs;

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
