// Saved games: the run globals, the global variables, every live room with
// its instances and the virtual buttons in one typed buffer. A load is queued
// and applied at the start of the next step, and only after the whole saved
// game has been read once without touching the running game.
#include <cstring>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Buffer/BufferRef.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Function/Function_File.h"
#include "Files/IO/LoadSaveFOpen.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Services.h"
#include "Files/Run/Run_StepServices.h"
#include "Files/Variable/Variable_Class.h"
#include "Files/Variable/Variable_Main.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

void Run_SetLiveRooms(std::vector<CRoom*>&& rooms);

namespace {

constexpr int32_t kSaveVersion = 851;

// The queued buffer is held by its index and identity: a buffer the game
// deletes before the next step is then simply gone, never read after it was
// freed, and a buffer made since at its index is not taken for it.
BufferRef g_queuedBuffer;
// A file load's own buffer, deleted once applied; index -1 when none.
BufferRef g_deleteAfterLoad;

// Reads that fail instead of yielding a stand-in value at the end of the data.
struct Reader {
    IBuffer* b;
    bool ok = true;

    double Number(int type) {
        if (!ok) return 0;
        VMValue v = {};
        const int before = b->m_Tell;
        if (b->Read(type, &v) != 0 || b->m_Tell != before + Buffer_SizeOf(type) || b->m_Tell > b->m_Size) {
            ok = false;
            return 0;
        }
        return v.real;
    }
    int32_t I32() { return Real_TruncToInt32(Number(eBuffer_S32)); }
    bool Flag() { return Number(eBuffer_S32) != 0; }
    double F64() { return Number(eBuffer_F64); }
    // A new text, or null for the 0x04 text; the caller frees it.
    char* Text() {
        if (!ok) return nullptr;
        const int start = b->m_Tell;
        if (start < 0 || start >= b->m_Size || std::memchr(b->m_pData + start, 0, size_t(b->m_Size - start)) == nullptr) {
            ok = false;
            return nullptr;
        }
        return b->ReadString();
    }
    int64_t Remaining() const { return int64_t(b->m_Size) - b->m_Tell; }
};

void PutNumber(IBuffer* b, int type, double value) {
    VMValue v = {};
    v.real = value;
    b->Write(type, &v);
}

struct SavedGlobals {
    int32_t gameId = 0, roomIndex = 0, request = 0, transition = 0, score = 0;
    bool showScore = false, showScoreSet = false;
    char* captionScore = nullptr;
    int32_t lives = 0;
    bool showLives = false;
    char* captionLives = nullptr;
    double health = 0;
    bool showHealth = false;
    char* captionHealth = nullptr;
    int32_t cursor = -1, steps = 0;
    bool drawEnabled = true;

    SavedGlobals() = default;
    SavedGlobals(const SavedGlobals&) = delete;
    SavedGlobals& operator=(const SavedGlobals&) = delete;
    ~SavedGlobals() {
        MemoryManager::Free(captionScore);
        MemoryManager::Free(captionLives);
        MemoryManager::Free(captionHealth);
    }
};

// False for another version or data that ends early; nothing is applied.
bool ReadGlobals(IBuffer* buffer, SavedGlobals* g) {
    Reader r{buffer};
    if (r.I32() != kSaveVersion || !r.ok) return false;
    g->gameId = r.I32();
    g->roomIndex = r.I32();
    g->request = r.I32();
    g->transition = r.I32();
    g->score = r.I32();
    g->showScore = r.Flag();
    g->showScoreSet = r.Flag();
    g->captionScore = r.Text();
    g->lives = r.I32();
    g->showLives = r.Flag();
    g->captionLives = r.Text();
    g->health = r.F64();
    g->showHealth = r.Flag();
    g->captionHealth = r.Text();
    g->cursor = r.I32();
    g->steps = r.I32();
    g->drawEnabled = r.Flag();
    return r.ok;
}

void TakeText(char** slot, char** text) {
    MemoryManager::Free(*slot);
    *slot = *text;
    *text = nullptr;
}

void ApplyGlobals(SavedGlobals* g) {
    g_Run_GameId = g->gameId;
    g_Run_RoomIndex = g->roomIndex;
    g_Run_RoomRequest = g->request;
    g_Run_TransitionKind = g->transition;
    g_Run_Score = g->score;
    g_Run_ShowScore = g->showScore;
    g_Run_ShowScoreSet = g->showScoreSet;
    TakeText(&g_Run_CaptionScore, &g->captionScore);
    g_Run_Lives = g->lives;
    g_Run_ShowLives = g->showLives;
    TakeText(&g_Run_CaptionLives, &g->captionLives);
    g_Run_Health = g->health;
    g_Run_ShowHealth = g->showHealth;
    TakeText(&g_Run_CaptionHealth, &g->captionHealth);
    g_Run_CursorSprite = g->cursor;
    g_Run_StepCount = g->steps;
    g_Run_DrawEventEnabled = g->drawEnabled;
}

struct RoomsHeader {
    int32_t slots = 0, lastInstanceId = 0, lastTileId = 0;
};

bool ReadRoomsHeader(Reader* r, RoomsHeader* h) {
    h->slots = r->I32();
    h->lastInstanceId = r->I32();
    h->lastTileId = r->I32();
    // Every slot takes at least its four-byte flag.
    return r->ok && h->slots >= 0 && h->slots <= r->Remaining() / 4;
}

// Reads the rooms block into new rooms; null slots stay empty. False, with
// every room made so far deleted, for data that does not hold whole rooms.
bool ReadRooms(IBuffer* buffer, int32_t currentIndex, bool registerIds, RoomsHeader* header,
               std::vector<CRoom*>* rooms) {
    Reader r{buffer};
    if (!ReadRoomsHeader(&r, header)) return false;
    rooms->assign(size_t(header->slots), nullptr);
    for (int32_t i = 0; i < header->slots; ++i) {
        const bool held = r.Flag();
        if (!r.ok) break;
        if (!held) continue;
        auto* room = new CRoom;
        (*rooms)[size_t(i)] = room;
        if (!room->LoadFromBuffer(buffer, registerIds && i == currentIndex)) {
            r.ok = false;
            break;
        }
    }
    if (r.ok) return true;
    for (CRoom*& room : *rooms) delete room;
    rooms->clear();
    return false;
}

// While it stands, reads of variable lists do not name the variables the
// game does not know: the passes that only check a saved game read it before
// the load proper, which names each of them once.
struct QuietVariableLoad {
    bool was = Variable_SetLoadWarnings(false);
    QuietVariableLoad() = default;
    QuietVariableLoad(const QuietVariableLoad&) = delete;
    QuietVariableLoad& operator=(const QuietVariableLoad&) = delete;
    ~QuietVariableLoad() { Variable_SetLoadWarnings(was); }
};

// Reads the whole saved game once into scratch records: the version, this
// game's id, whole global and room blocks, and a current room that exists.
bool CheckSavedGame(IBuffer* buffer) {
    const QuietVariableLoad quiet;
    SavedGlobals g;
    if (!ReadGlobals(buffer, &g)) return false;
    if (g.gameId != g_Run_GameId) return false;
    {
        CVariableList scratch;
        if (!scratch.Load(buffer)) return false;
        Reader r{buffer};
        const int32_t flags = r.I32();
        if (!r.ok || flags < 0 || flags > r.Remaining() / 4) return false;
        for (int32_t i = 0; i < flags && r.ok; ++i) r.I32();
        if (!r.ok) return false;
    }
    RoomsHeader header;
    std::vector<CRoom*> rooms;
    // The tile-id counter moves while rooms are read; it is put back.
    const int32_t tileId = Room_GetLastTileId();
    const bool read = ReadRooms(buffer, -1, false, &header, &rooms);
    Room_SetLastTileId(tileId);
    if (!read) return false;
    const bool current = g.roomIndex >= 0 && g.roomIndex < header.slots && rooms[size_t(g.roomIndex)] != nullptr;
    for (CRoom* room : rooms) delete room;
    if (!current) return false;
    // The virtual buttons: the version, a count, then per record two s16
    // and ten s32 fields.
    Reader r{buffer};
    if (r.I32() != kSaveVersion) return false;
    const int32_t buttons = r.I32();
    return r.ok && buttons >= 0 && int64_t(buttons) * 44 <= r.Remaining();
}

void DeleteFileBuffer() {
    if (Buffer_Get(g_deleteAfterLoad) != nullptr) Buffer_Delete(g_deleteAfterLoad.index);
    g_deleteAfterLoad = BufferRef{};
}

}  // namespace

// --- writing -------------------------------------------------------------------------

void Run_SaveGlobals(IBuffer* b) {
    PutNumber(b, eBuffer_S32, kSaveVersion);
    PutNumber(b, eBuffer_S32, g_Run_GameId);
    PutNumber(b, eBuffer_S32, g_Run_RoomIndex);
    PutNumber(b, eBuffer_S32, g_Run_RoomRequest);
    PutNumber(b, eBuffer_S32, g_Run_TransitionKind);
    PutNumber(b, eBuffer_S32, g_Run_Score);
    PutNumber(b, eBuffer_S32, g_Run_ShowScore ? 1 : 0);
    PutNumber(b, eBuffer_S32, g_Run_ShowScoreSet ? 1 : 0);
    b->WriteString(g_Run_CaptionScore);
    PutNumber(b, eBuffer_S32, g_Run_Lives);
    PutNumber(b, eBuffer_S32, g_Run_ShowLives ? 1 : 0);
    b->WriteString(g_Run_CaptionLives);
    PutNumber(b, eBuffer_F64, g_Run_Health);
    PutNumber(b, eBuffer_S32, g_Run_ShowHealth ? 1 : 0);
    b->WriteString(g_Run_CaptionHealth);
    PutNumber(b, eBuffer_S32, g_Run_CursorSprite);
    PutNumber(b, eBuffer_S32, g_Run_StepCount);
    PutNumber(b, eBuffer_S32, g_Run_DrawEventEnabled ? 1 : 0);
}

void Run_SaveRooms(IBuffer* b) {
    const int32_t slots = Run_LiveRoomCount();
    PutNumber(b, eBuffer_S32, slots);
    PutNumber(b, eBuffer_S32, Room_GetLastInstanceId());
    PutNumber(b, eBuffer_S32, Room_GetLastTileId());
    for (int32_t i = 0; i < slots; ++i) {
        CRoom* room = Run_LiveRoom(i);
        PutNumber(b, eBuffer_S32, room != nullptr ? 1 : 0);
        if (room != nullptr) room->SaveToBuffer(b);
    }
}

void Run_WriteSavedGame(IBuffer* b) {
    Run_SaveGlobals(b);
    Variable_Global_Save(b);
    Run_SaveRooms(b);
    VirtualKey_Save(b);
}

bool Run_SaveGame(const char* name) {
    const int index = Buffer_Create(131072, eBuffer_Grow, 1);
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr) return false;
    Run_WriteSavedGame(b);
    char path[4096];
    LoadSave_GetSavePath(path, name != nullptr ? name : "");
    // A refused name was reported by the mapper. The file layer makes the
    // save folder on a first save and writes beside the old file before
    // moving over it, so a failed write never leaves a cut saved game.
    const bool written = path[0] != '\0' && _WriteFile(path, b->m_pData, b->m_Tell);
    Buffer_Delete(index);
    return written;
}

bool Run_SaveToBuffer(int32_t bufferIndex) {
    IBuffer* b = Buffer_Get(bufferIndex);
    if (b == nullptr) return false;
    Run_WriteSavedGame(b);
    return true;
}

// --- loading -------------------------------------------------------------------------

void Run_LoadGame(const char* name) {
    const char* n = name != nullptr ? name : "";
    char path[4096] = "";
    if (LoadSave_SaveFileExists(n)) LoadSave_GetSavePath(path, n);
    else if (LoadSave_BundleFileExists(n)) LoadSave_GetBundlePath(path, n);
    LoadSaveFile* file = path[0] != '\0' ? LoadSave_fopen(path, "rb") : nullptr;
    if (file == nullptr) {
        DebugConsole->Output("WARNING: Game load failed, %s not found\n", path);
        return;
    }
    LoadSave_fseek(file, 0, SEEK_END);
    const int size = LoadSave_ftell(file);
    LoadSave_fseek(file, 0, SEEK_SET);
    const int index = Buffer_Create(size > 0 ? size : 1, eBuffer_Grow, 1);
    IBuffer* b = Buffer_Get(index);
    const int got = b != nullptr && size > 0 ? LoadSave_fread(b->m_pData, 1, size, file) : 0;
    LoadSave_fclose(file);
    if (b != nullptr && got != size) {
        DebugConsole->Output("WARNING: Game load failed, %s could not be read\n", path);
        Buffer_Delete(index);
        return;
    }
    if (Run_QueueLoadBuffer(index)) g_deleteAfterLoad = Buffer_Ref(index);
    else Buffer_Delete(index);
}

bool Run_QueueLoadBuffer(int32_t bufferIndex) {
    if (g_deleteAfterLoad.index >= 0) {
        DebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    if (Buffer_Get(bufferIndex) == nullptr) {
        DebugConsole->Output("WARNING: No buffer available for %d\n", bufferIndex);
        return false;
    }
    g_queuedBuffer = Buffer_Ref(bufferIndex);
    return true;
}

bool Run_LoadGlobals(IBuffer* buffer) {
    SavedGlobals g;
    if (!ReadGlobals(buffer, &g)) return false;
    ApplyGlobals(&g);
    return true;
}

bool Run_LoadRooms(IBuffer* buffer) {
    // Read first, so that data which does not hold whole rooms leaves the
    // running rooms as they are.
    const int start = buffer->m_Tell;
    RoomsHeader header;
    std::vector<CRoom*> scratch;
    const int32_t tileId = Room_GetLastTileId();
    bool read;
    {
        const QuietVariableLoad quiet;
        read = ReadRooms(buffer, -1, false, &header, &scratch);
    }
    Room_SetLastTileId(tileId);
    for (CRoom* room : scratch) delete room;
    if (!read || g_Run_RoomIndex < 0 || g_Run_RoomIndex >= header.slots) return false;
    buffer->m_Tell = start;

    // Pending changes name instances that are about to go.
    Run_ClearPendingLists();
    Run_SetLiveRooms({});
    Object_ClearAllInstanceLists();
    if (g_InstanceHash != nullptr) g_InstanceHash->Clear(HASH_KEEP);
    std::vector<CRoom*> rooms;
    if (!ReadRooms(buffer, g_Run_RoomIndex, true, &header, &rooms)) return false;
    Room_SetLastInstanceId(header.lastInstanceId);
    Room_SetLastTileId(header.lastTileId);
    CRoom* current = rooms[size_t(g_Run_RoomIndex)];
    Run_SetLiveRooms(std::move(rooms));
    g_Run_Room = current;
    Room_SetWindowSize();
    if (current != nullptr)
        for (CInstance* inst = current->m_Active.first; inst != nullptr; inst = inst->m_pNext)
            if (g_InstanceHash != nullptr && g_InstanceHash->Find(inst->i_id) == nullptr)
                g_InstanceHash->Insert(inst->i_id, inst);
    return current != nullptr;
}

void Run_ApplyQueuedLoad() {
    if (g_queuedBuffer.index < 0) return;
    IBuffer* b = Buffer_Get(g_queuedBuffer);
    g_queuedBuffer = BufferRef{};
    if (b == nullptr) {
        DeleteFileBuffer();
        return;
    }
    const int start = b->m_Tell;
    const bool whole = CheckSavedGame(b);
    b->m_Tell = start;
    if (!whole) {
        DebugConsole->Output("WARNING: Game load failed, the saved game is damaged or belongs to another game\n");
    } else if (Run_LoadGlobals(b) && Variable_Global_Load(b) && Run_LoadRooms(b)) {
        VirtualKey_Load(b);
    }
    DeleteFileBuffer();
}
