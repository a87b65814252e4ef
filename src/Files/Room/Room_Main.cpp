#include "Files/Room/Room_Main.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Files/Base/Common.h"
#include "Files/Base/NamedTable.h"
#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Error.h"
#include "Files/Object/ChunkSpan.h"
#include "Files/Object/Event_Code.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Draw.h"
#include "Files/Run/Run_Main.h"
#include "Platform/MemoryManager.h"

namespace {

NamedTable<CRoom> g_rooms;
std::vector<int32_t> g_order;

uint32_t OrderOffset(int version) {
    if (version < 8) return 36;
    switch (version) {
        case 10: return 104;
        case 11: return 112;
        case 12: return 120;
        case 13: return 124;
        default: return 100;
    }
}

}  // namespace

void Room_InitGlobals() {
    Room_InitDrawGlobals();
    g_rooms.Clear();
    g_order.clear();
}

bool Room_LoadChunk(uint8_t* data, uint32_t size, uint8_t* package) {
    const ChunkSpan pkg = Package_Span(package);
    ChunkList list;
    if (!list.Open(data, size)) return false;
    const uint32_t count = list.count;
    g_rooms.Clear();
    g_rooms.Resize(int(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = list.Entry(i);
        if (entry == 0) continue;
        auto* room = new CRoom;
        g_rooms.Slot(int(i)) = room;
        if (!room->LoadFromChunk(pkg, entry)) return false;
        g_rooms.SetName(int(i), room->m_pName != nullptr ? room->m_pName : "");
    }
    return true;
}

// The loader has checked that the order lies inside the "GEN8" data.
bool Room_LoadOrder(const uint8_t* gen8, int version) {
    const uint32_t at = OrderOffset(version);
    uint32_t count;
    std::memcpy(&count, gen8 + at, 4);
    g_order.resize(count);
    if (count > 0) std::memcpy(g_order.data(), gen8 + at + 4, 4 * size_t(count));
    return true;
}

// Text packages only: a room's code failing ends preparation; an instance's
// code failing skips the rest of that room and fails preparation at the end.
bool Room_Prepare() {
    if (Package_HasBytecode()) return true;
    bool result = true;
    char name[256];
    char message[1024];
    auto compile = [&](CCode* code) {
        const char* error = "";
        if (code == nullptr || EventCode_Compile(code, name, &error)) return true;
        std::snprintf(message, sizeof message, "COMPILATION ERROR in room script\n%s", error != nullptr ? error : "");
        Code_Error_Show(message, 0);
        return false;
    };
    for (int i = 0; i < g_rooms.Count(); ++i) {
        CRoom* room = g_rooms.Get(i);
        if (room == nullptr) continue;
        const char* roomName = room->m_pName != nullptr ? room->m_pName : "";
        if (room->m_pCreationCodeText != nullptr && room->m_pCreationCodeText[0] != '\0') {
            std::snprintf(name, sizeof name, "Room.%s", roomName);
            if (!compile(room->m_pCreationCode)) return false;
        }
        if (room->m_pRoomEntry == nullptr) continue;
        const auto& entries = room->m_pRoomEntry->instances;
        for (size_t j = 0; j < entries.size(); ++j) {
            if (entries[j].codeIndex == 0) continue;
            std::snprintf(name, sizeof name, "Instance.%s.%d", roomName, int(j));
            if (!compile(Code_ListGet(entries[j].codeIndex))) {
                result = false;
                break;
            }
        }
    }
    return result;
}

void Room_FreeAll() {
    g_Run_Room = nullptr;
    g_rooms.Clear();
    g_order.clear();
    g_order.shrink_to_fit();
}

int32_t Room_GetCount() { return g_rooms.Count(); }
bool Room_Exists(int32_t index) { return g_rooms.Exists(index); }
CRoom* Room_Get(int32_t index) { return g_rooms.Get(index); }
const char* Room_GetName(int32_t index) { return g_rooms.GetName(index, ""); }
int32_t Room_Find(const char* name) { return g_rooms.Find(name); }

int32_t Room_First() { return g_order.empty() ? -1 : g_order.front(); }
int32_t Room_Last() { return g_order.empty() ? -1 : g_order.back(); }
int32_t Room_OrderCount() { return int32_t(g_order.size()); }

int32_t Room_Previous(int32_t room) {
    for (size_t i = 1; i < g_order.size(); ++i)
        if (g_order[i] == room) return g_order[i - 1];
    return -1;
}

int32_t Room_Next(int32_t room) {
    if (g_order.size() < 2) return -1;
    for (size_t i = g_order.size() - 1; i-- > 0;)
        if (g_order[i] == room) return g_order[i + 1];
    return -1;
}

int32_t Room_Add() {
    auto* room = new CRoom;
    room->InitEntry();
    return g_rooms.Append(room, "__newroom");
}

int32_t Room_Duplicate(int32_t index) {
    CRoom* source = Room_Get(index);
    if (source == nullptr) return -1;
    auto* room = new CRoom;
    room->CopyFrom(source, false);
    return g_rooms.Append(room, "__newroom");
}

// The new template shares the source's entry and, like every template, holds
// no live instances: the entry's instances are made, with their create
// events, when the room is entered. Building them here would put them in the
// id table and their objects' lists while the game is in another room, and
// each entry into the room would add them again beside the entry's own.
bool Room_Assign(int32_t index, int32_t source) {
    CRoom* from = Room_Get(source);
    CRoom* old = Room_Get(index);
    if (from == nullptr || old == nullptr) return false;
    auto* room = new CRoom;
    room->CopyFrom(from, false);
    room->SetName(old->m_pName);
    g_rooms.Slot(index) = room;
    delete old;
    return true;
}
