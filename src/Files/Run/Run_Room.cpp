// Game start and end and the moves from room to room: the live room table,
// the events of a room change in their order, persistent rooms and the
// persistent instances carried between rooms.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Event_Code.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Option/CommandLine.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Debug/Win32/Debug_MainM.h"
#include "Files/Run/Run_Census.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Services.h"
#include "Files/Run/Run_StepServices.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Win32Shim.h"

namespace {

std::vector<CRoom*> g_liveRooms;
// Detached copies of persistent instances between two rooms.
std::vector<CInstance*> g_carry;

void ClearLiveRooms() {
    for (CRoom*& room : g_liveRooms) {
        delete room;
        room = nullptr;
    }
    g_liveRooms.clear();
    g_Run_Room = nullptr;
}

void FreeCarry() {
    for (CInstance* copy : g_carry) delete copy;
    g_carry.clear();
}

void HashInsert(CInstance* inst) {
    if (g_InstanceHash != nullptr && g_InstanceHash->Find(inst->i_id) != inst) g_InstanceHash->Insert(inst->i_id, inst);
}

void HashRemove(CInstance* inst) {
    if (g_InstanceHash != nullptr && g_InstanceHash->Find(inst->i_id) == inst) g_InstanceHash->Delete(inst->i_id, HASH_KEEP);
}

// The room's active instances by id, the first in list order for an id that
// repeats: built once per room change, so carrying many instances in costs no
// walk of the list for each.
std::unordered_map<int32_t, CInstance*> ActiveById(CRoom* room) {
    std::unordered_map<int32_t, CInstance*> byId;
    for (CInstance* inst = room->m_Active.first; inst != nullptr; inst = inst->m_pNext) byId.try_emplace(inst->i_id, inst);
    return byId;
}

void CarryIn(CRoom* room) {
    if (g_carry.empty()) return;
    std::unordered_map<int32_t, CInstance*> active = ActiveById(room);
    for (CInstance* copy : g_carry) {
        auto found = active.find(copy->i_id);
        CInstance* inst = found != active.end() ? found->second : nullptr;
        if (inst != nullptr) {
            // The same id overwrites: a persistent instance is never doubled.
            inst->CopyFrom(copy, true);
            inst->RebuildPhysicsBody(room);
        } else {
            inst = new CInstance(copy->i_x, copy->i_y, copy->i_id, copy->i_objindex, false);
            inst->CopyFrom(copy, true);
            inst->CreatePhysicsBody(room);
            room->InsertByDepth(inst);
            HashInsert(inst);
            active.emplace(inst->i_id, inst);
        }
        inst->m_carriedOver = true;
        delete copy;
    }
    g_carry.clear();
}

void CreateRoomInstances(CRoom* room) {
    for (int32_t id : room->m_idsToCreate) {
        CInstance* inst = Instance_Find(id);
        if (inst == nullptr) continue;
        if (inst->m_carriedOver) {
            inst->m_carriedOver = false;
            continue;
        }
        if (inst->i_marked) continue;
        PerformEvent(inst, inst, inst->i_objindex, EVENT_CREATE, 0);
        if (inst->m_pCreationCode != nullptr) EventCode_Run(inst, inst, inst->m_pCreationCode);
        inst->m_created = true;
    }
    room->m_idsToCreate.clear();
}

void RunRoomCreationCode(CRoom* room) {
    if (room->m_pCreationCode == nullptr) return;
    // Room code runs on a temporary instance that belongs to no room.
    CInstance temp(0, 0, 0, 0, false);
    EventCode_Run(&temp, &temp, room->m_pCreationCode);
}

bool ValidRoom(int32_t n) { return n >= 0 && Room_Get(n) != nullptr; }

}  // namespace

int32_t Run_LiveRoomCount() { return int32_t(g_liveRooms.size()); }

CRoom* Run_LiveRoom(int32_t index) {
    return index >= 0 && index < int32_t(g_liveRooms.size()) ? g_liveRooms[size_t(index)] : nullptr;
}

// Saved games replace the table wholesale.
void Run_SetLiveRooms(std::vector<CRoom*>&& rooms) {
    ClearLiveRooms();
    g_liveRooms = std::move(rooms);
}

void StartGame() {
    DebugConsole->Output("StartGame()\n");
    Object_BuildEventLists();
    g_Run_Score = 0;
    g_Run_Lives = -1;
    g_Run_CursorSprite = -1;
    g_Run_StepCount = 0;
    g_Run_TransitionKind = 0;
    if (!Extension_RunInit()) {
        // Without a first room nothing can run: the first frame ends the run.
        DebugConsole->Output("StartGame() - extensions failed to start\n");
        g_Run_RoomRequest = ROOM_REQUEST_ABORT;
        return;
    }
    GR_Window_Set_Cursor(g_Options.showCursor ? 0 : -1);
    ClearLiveRooms();
    g_liveRooms.assign(size_t(std::max<int32_t>(Room_GetCount(), 0)), nullptr);
    FreeCarry();
    DebugForm_GameStart();
    if (!g_Run_WaitForDebugger) Run_StartRoom(Room_First(), true);
    DebugConsole->Output("StartGame() - DONE\n");
    MemoryManager::DumpTotals();
}

void Run_GotoRoom(int32_t room) {
    Run_EndRoom(false);
    Run_StartRoom(room, false);
}

void Run_StartRoom(int32_t n, bool gameStart) {
    if (!ValidRoom(n)) {
        // Entering a room that does not exist would leave the game without
        // one: the run ends instead.
        DebugConsole->Output("Unexisting room number: %d\n", n);
        g_Run_Room = nullptr;
        g_Run_RoomRequest = ROOM_REQUEST_ABORT;
        return;
    }
    g_Run_RoomRequest = ROOM_REQUEST_NONE;
    if (gameStart) IO_Clear();
    Effect_Clear();
    if (size_t(n) >= g_liveRooms.size()) g_liveRooms.resize(size_t(n) + 1, nullptr);
    g_Run_RoomIndex = n;
    CRoom*& slot = g_liveRooms[size_t(n)];
    const bool newRoom = slot == nullptr;
    if (newRoom) {
        slot = new CRoom;
        g_Run_Room = slot;
        slot->CopyFrom(Room_Get(n), true);
    } else {
        g_Run_Room = slot;
        for (CInstance* inst = slot->m_Active.first; inst != nullptr; inst = inst->m_pNext) {
            inst->JoinObjectLists();
            HashInsert(inst);
        }
        // Deactivated ones are found by id again, as they were before it was left.
        for (CInstance* inst = slot->m_Deactivated.first; inst != nullptr; inst = inst->m_pNext) HashInsert(inst);
    }
    CRoom* room = slot;
    Room_SetWindowSize();
    CarryIn(room);
    if (newRoom) CreateRoomInstances(room);
    room->RemoveMarkedInstances();
    if (gameStart) {
        PerformEventAll(EVENT_OTHER, 2);
        room->RemoveMarkedInstances();
    }
    if (newRoom) RunRoomCreationCode(room);
    PerformEventAll(EVENT_OTHER, 4);
    room->RemoveMarkedInstances();
}

void Run_EndRoom(bool gameEnd) {
    CRoom* room = g_Run_Room;
    if (room == nullptr) return;
    room->RemoveMarkedInstances();
    const int32_t request = g_Run_RoomRequest;
    g_Run_RoomRequest = ROOM_REQUEST_NONE;
    PerformEventAll(EVENT_OTHER, 5);
    room->RemoveMarkedInstances();
    if (gameEnd) {
        PerformEventAll(EVENT_OTHER, 3);
        room->RemoveMarkedInstances();
    }
    // Changes the events left pending belong to this room's instances.
    Run_ProcessPending();
    g_Run_RoomRequest = request;
    VirtualKey_ClearAll();

    FreeCarry();
    g_carry.reserve(10);
    for (CInstance* inst = room->m_Active.first; inst != nullptr; inst = inst->m_pNext) {
        if (!inst->i_persistent || inst->i_marked || inst->i_deactivated) continue;
        auto* copy = new CInstance(inst->i_x, inst->i_y, inst->i_id, inst->i_objindex, false);
        copy->CopyFrom(inst, false);
        g_carry.push_back(copy);
        inst->i_marked = true;
        Run_SelectableChanged();
    }
    room->RemoveMarkedInstances();

    if (room->m_persistent) {
        for (CInstance* inst = room->m_Active.first; inst != nullptr; inst = inst->m_pNext) {
            if (inst->i_marked || inst->i_deactivated || inst->i_persistent) continue;
            inst->LeaveObjectLists();
            HashRemove(inst);
        }
        // Deactivated ones leave the id table too: code of the next room
        // must not find, activate or run on an instance of this one.
        for (CInstance* inst = room->m_Deactivated.first; inst != nullptr; inst = inst->m_pNext) HashRemove(inst);
    } else {
        for (CRoom*& slot : g_liveRooms)
            if (slot == room) slot = nullptr;
        delete room;
    }
    g_Run_Room = nullptr;
}

void Run_EndGame() {
    DebugForm_GameEnd();
    Run_EndRoom(true);
    ClearLiveRooms();
    Run_ClearPendingLists();
    if (Extension_RunFinal()) GR_Window_Set_Cursor(0);
}

void Run_Stop() {
    g_Run_Running = false;
    g_Run_Paused = false;
    // With the debug windows the main loop's end finishes the game.
    if (g_DebugMode) return;
    Run_EndGame();
    Shim_PostQuitMessage();
}

void Run_FreePersistentCopies() { FreeCarry(); }
