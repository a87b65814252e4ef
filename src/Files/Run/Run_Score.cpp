#include "Files/Run/Run_Score.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "Files/IO/Win32/LoadSave.h"
#include "Files/Support/Win32/Support_FileM.h"
#include "Platform/MemoryManager.h"

namespace {

struct ScoreEntry {
    char* name = nullptr;
    int32_t score = 0;
};
ScoreEntry g_table[SCORE_ENTRIES];
bool g_changed = false;
// What an empty place is called; highscore_set_strings changes it.
std::string g_emptyName = "<nobody>";

constexpr uint32_t kMaxNameLength = 256;

void SetName(ScoreEntry& e, const char* name, size_t length) {
    MemoryManager::Free(e.name);
    e.name = nullptr;
    if (name == nullptr) return;
    e.name = static_cast<char*>(MEM_ALLOC(length + 1));
    std::memcpy(e.name, name, length);
    e.name[length] = '\0';
}

void ResetAll() {
    for (ScoreEntry& e : g_table) {
        SetName(e, g_emptyName.c_str(), g_emptyName.size());
        e.score = 0;
    }
}

uint32_t U32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutU32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(char(v >> (8 * i)));
}

// Empty while no save folder is known (a package without a game name).
std::string SavePath() {
    const char* folder = LoadSave_GetSaveDirectory();
    if (folder == nullptr || folder[0] == '\0') return {};
    char path[LOADSAVE_PATH_MAX];
    LoadSave_GetSavePath(path, "hiscore.dat");
    return path;
}

}  // namespace

// A new start (another game package too) begins with the first name of an
// empty place, whatever the last game set.
void Score_Init() {
    g_emptyName = "<nobody>";
    ResetAll();
}

// Leaves the changed mark alone: only an insert writes the file at exit.
void Score_Clear() { ResetAll(); }

void Score_Set(int entry, const char* name, int32_t score) {
    if (entry < 1 || entry > SCORE_ENTRIES) return;
    ScoreEntry& e = g_table[entry - 1];
    if (name == nullptr) name = "";
    SetName(e, name, std::strlen(name));
    e.score = score;
}

int32_t Score_GetValue(int entry) { return entry >= 1 && entry <= SCORE_ENTRIES ? g_table[entry - 1].score : 0; }

const char* Score_GetName(int entry) {
    if (entry < 1 || entry > SCORE_ENTRIES) return "";
    return g_table[entry - 1].name ? g_table[entry - 1].name : "";
}

void Score_Insert(const char* name, int32_t score) {
    int at = 0;
    while (at < SCORE_ENTRIES && g_table[at].score >= score) ++at;
    if (at == SCORE_ENTRIES) return;
    MemoryManager::Free(g_table[SCORE_ENTRIES - 1].name);
    for (int i = SCORE_ENTRIES - 1; i > at; --i) g_table[i] = g_table[i - 1];
    g_table[at].name = nullptr;
    SetName(g_table[at], name, name ? std::strlen(name) : 0);
    g_table[at].score = score;
    g_changed = true;
}

void Score_Show(int32_t) {}

void Score_SetEmptyName(const char* name) { g_emptyName = name ? name : ""; }
const char* Score_GetEmptyName() { return g_emptyName.c_str(); }

bool Score_Changed() { return g_changed; }

void Score_Save(const char* path) {
    g_changed = false;
    if (path == nullptr || path[0] == '\0') return;
    std::string data = "HISC";
    PutU32(&data, 0);
    for (const ScoreEntry& e : g_table) {
        if (e.name == nullptr) {
            // An entry without a name keeps no score either.
            PutU32(&data, 0);
            PutU32(&data, 0);
            continue;
        }
        const uint32_t length = uint32_t(std::strlen(e.name));
        PutU32(&data, length);
        data.append(e.name, length);
        while (data.size() % 4 != 0) data.push_back(char(0xF0));
        PutU32(&data, uint32_t(e.score));
    }
    const uint32_t total = uint32_t(data.size());
    for (int i = 0; i < 4; ++i) data[4 + size_t(i)] = char(total >> (8 * i));

    // The file layer makes the save folder on a first run and writes beside
    // the old file before moving over it: a failed write never leaves a
    // truncated table, and no link in the save area is followed.
    _WriteFile(path, data.data(), int(data.size()));
}

void Score_Load(const char* path) {
    g_changed = false;
    int size = 0;
    unsigned char* data = LoadSave_ReadFile(path, &size);
    if (data == nullptr) return;
    const uint32_t length = uint32_t(size);
    if (length >= 8 && std::memcmp(data, "HISC", 4) == 0 && length >= U32(data + 4)) {
        // Entries are read only while they lie inside the data; the rest keep
        // what they held.
        uint32_t at = 8;
        for (ScoreEntry& e : g_table) {
            if (length - at < 4) break;
            const uint32_t nameLength = U32(data + at);
            if (nameLength > kMaxNameLength) break;
            const uint32_t padded = (nameLength + 3) & ~3u;
            if (length - at - 4 < padded + 4) break;
            SetName(e, nameLength ? reinterpret_cast<const char*>(data + at + 4) : nullptr, nameLength);
            e.score = int32_t(U32(data + at + 4 + padded));
            at += 4 + padded + 4;
        }
    }
    MemoryManager::Free(data);
}

void Score_LoadOnStart() {
    const std::string path = SavePath();
    if (!path.empty()) Score_Load(path.c_str());
}

void Score_SaveOnExit() {
    if (g_changed) Score_Save(SavePath().c_str());
}

void Score_Free() {
    for (ScoreEntry& e : g_table) {
        MemoryManager::Free(e.name);
        e.name = nullptr;
        e.score = 0;
    }
}
