// A small game for run-loop tests: object types and rooms made in code, event
// code that records what ran (and may act) instead of running an
// interpreter, and a clock that only moves when the frame sleeps.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Files/Object/Event_Class.h"
#include "Files/Object/Event_Code.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Platform/Timing.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Services.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/Hash.h"
#include "Shim/Win32/Win32Shim.h"

namespace runtest {

inline int64_t g_clock = 0;
inline int64_t FakeCounter() { return g_clock; }
inline void FakeSleep(uint32_t ms) { g_clock += int64_t(ms) * 1000; }
inline void FakePump() { g_clock += 1; }

class RunFixture : public ::testing::Test {
public:
    static inline RunFixture* current = nullptr;

protected:
    void SetUp() override {
        current = this;
        g_clock = 10000000;
        Timing_SetCounter(FakeCounter);
        Timing_SetSystemSleep(FakeSleep);
        Timing_SetPump(FakePump);
        Timing_Init();
        if (g_InstanceHash == nullptr) g_InstanceHash = new CHash<CInstance>(512, HASH_DELETE);
        Object_InitTable();
        Room_InitGlobals();
        Room_SetLastInstanceId(100000);
        Run_Init();
        Run_ClearPendingLists();
        g_EventCodeHooks.run = [](CInstance* self, CInstance* other, CCode* code) {
            return current->Record(self, other, code);
        };
        // Sprite 0: one solid 10 x 10 frame with its origin at the top left.
        Sprite_Clear();
        CSprite* box = Sprite_Get(Sprite_AddNew());
        box->m_numFrames = 1;
        box->m_bbox[0] = box->m_bbox[1] = 0;
        box->m_bbox[2] = box->m_bbox[3] = 9;
        box->m_width = box->m_height = 10;
        box->m_bboxMode = SPRITE_BBOX_MANUAL;
    }
    void TearDown() override {
        Run_EndGame();
        Run_FreePersistentCopies();
        Run_ClearPendingLists();
        Room_FreeAll();
        Object_FreeEventLists();
        Object_FreeAll();
        g_InstanceHash->Clear(HASH_KEEP);
        g_EventCodeHooks = {};
        Sprite_Clear();
        Event_Depth = 0;
        g_Run_RoomRequest = 0;
        g_Run_Running = false;
        // A game the test ended (a fatal error, game_end) left its quit message.
        Shim_FlushMessages();
        Run_Cleanup();
        Timing_SetCounter(nullptr);
        Timing_SetSystemSleep(nullptr);
        Timing_SetPump(nullptr);
        Timing_Init();
        current = nullptr;
    }

    int32_t Object(const char* name) {
        const int32_t index = Object_Add();
        Object_Get(index)->SetName(name);
        return index;
    }
    // Event code recording "label" (and the acting instance's id when asked).
    using Body = std::function<void(CInstance* self, CInstance* other)>;
    void Code(int32_t object, int kind, int number, const std::string& label, Body body = nullptr) {
        CEvent* e = Object_Get(object)->AddEvent(kind, number);
        e->m_pSource = "";
        e->m_pCode = NewLabel(label, std::move(body));
    }
    CCode* NewLabel(const std::string& label, Body body = nullptr) {
        m_labels.push_back(std::make_unique<Label>(Label{label, std::move(body)}));
        return reinterpret_cast<CCode*>(m_labels.back().get());
    }
    // A room appended to the table, with instances placed at the given objects.
    int32_t Room(std::vector<int32_t> objects = {}, int speed = 30, bool persistent = false) {
        const int32_t index = Room_Add();
        CRoom* room = Room_Get(index);
        room->m_speed = speed;
        room->m_persistent = persistent;
        int x = 0;
        for (int32_t object : objects) room->AddInstanceEntry(x += 10, 20, object);
        return index;
    }
    void Order(std::vector<int32_t> rooms) {
        std::vector<uint8_t> gen8(104 + 4 * rooms.size(), 0);
        const uint32_t count = uint32_t(rooms.size());
        std::memcpy(gen8.data() + 100, &count, 4);
        if (!rooms.empty()) std::memcpy(gen8.data() + 104, rooms.data(), 4 * rooms.size());
        Room_LoadOrder(gen8.data(), 8);
    }
    // Starts the game in the first room of the order, as the run does.
    void Start() {
        g_Run_Running = true;
        StartGame();
        Run_EnterMainLoop();
    }
    std::vector<CInstance*> Live() const {
        std::vector<CInstance*> out;
        if (g_Run_Room == nullptr) return out;
        for (CInstance* i = g_Run_Room->m_Active.first; i != nullptr; i = i->m_pNext) out.push_back(i);
        return out;
    }
    CInstance* First(int32_t object) const {
        for (CInstance* i : Live())
            if (i->i_objindex == object) return i;
        return nullptr;
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(runs);
        return out;
    }

    std::vector<std::string> runs;

private:
    struct Label {
        std::string name;
        Body body;
    };
    bool Record(CInstance* self, CInstance* other, CCode* code) {
        auto* label = reinterpret_cast<Label*>(code);
        runs.push_back(label->name + (self != nullptr && self->i_id != 0 ? ":" + std::to_string(self->i_id) : ""));
        if (label->body) label->body(self, other);
        return true;
    }
    std::vector<std::unique_ptr<Label>> m_labels;
};

}  // namespace runtest
