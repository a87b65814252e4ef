#include "Files/Path/Path_Main.h"

#include <cstdio>
#include <cstring>

#include "Files/Base/Common.h"
#include "Files/Code/Code_Error.h"
#include "Files/Path/Path_Class.h"
#include "Files/Run/Run_Load.h"
#include "Platform/MemoryManager.h"

namespace {

CPath** g_paths = nullptr;
char** g_names = nullptr;
int g_count = 0;

void Resize(int count) {
    for (int i = count; i < g_count; ++i) {
        delete g_paths[i];
        MemoryManager::Free(g_names[i]);
    }
    if (count <= 0) {
        MemoryManager::Free(g_paths);
        MemoryManager::Free(g_names);
        g_paths = nullptr;
        g_names = nullptr;
        g_count = 0;
        return;
    }
    g_paths = static_cast<CPath**>(MEM_REALLOC(g_paths, sizeof(CPath*) * size_t(count)));
    g_names = static_cast<char**>(MEM_REALLOC(g_names, sizeof(char*) * size_t(count)));
    for (int i = g_count; i < count; ++i) {
        g_paths[i] = nullptr;
        g_names[i] = nullptr;
    }
    g_count = count;
}

uint32_t U32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The NUL-terminated text at an offset inside the package, or null.
const char* TextAt(const uint8_t* package, uint32_t size, uint32_t offset) {
    if (offset == 0 || offset >= size) return nullptr;
    const void* end = std::memchr(package + offset, 0, size - offset);
    return end != nullptr ? reinterpret_cast<const char*>(package + offset) : nullptr;
}

int NewSlot(const char* prefix) {
    const int index = g_count;
    Resize(g_count + 1);
    char name[64];
    std::snprintf(name, sizeof name, "%s%d", prefix, index);
    STRING_ASSIGN(&g_names[index], name);
    return index;
}

}  // namespace

void Path_Init() { Resize(0); }

bool Path_LoadChunk(uint8_t* data, uint32_t size, uint8_t* package) {
    const uint32_t packageSize = uint32_t(Package_Size());
    if (size < 4) return false;
    const uint32_t count = U32(data);
    if (count > (size - 4) / 4) return false;
    for (int i = 0; i < g_count; ++i) {
        delete g_paths[i];
        g_paths[i] = nullptr;
        MemoryManager::Free(g_names[i]);
        g_names[i] = nullptr;
    }
    Resize(int(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = U32(data + 4 + 4 * i);
        if (offset == 0) continue;
        if (offset >= packageSize || packageSize - offset < 20) return false;
        const char* name = TextAt(package, packageSize, U32(package + offset));
        auto* path = new CPath;
        if (name == nullptr || !path->LoadFromChunk(package + offset, packageSize - offset)) {
            delete path;
            return false;
        }
        g_paths[i] = path;
        STRING_ASSIGN(&g_names[i], name);
    }
    return true;
}

int Path_GetCount() { return g_count; }
bool Path_Exists(int index) { return index >= 0 && index < g_count && g_paths[index] != nullptr; }
CPath* Path_Get(int index) { return Path_Exists(index) ? g_paths[index] : nullptr; }

const char* Path_GetName(int index) {
    if (!Path_Exists(index) || g_names[index] == nullptr) return "<undefined>";
    return g_names[index];
}

int Path_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < g_count; ++i)
        if (g_paths[i] != nullptr && g_names[i] != nullptr && std::strcmp(g_names[i], name) == 0) return i;
    return -1;
}

int Path_Add() {
    const int index = NewSlot("__newpath");
    g_paths[index] = new CPath;
    return index;
}

int Path_Duplicate(int index) {
    if (!Path_Exists(index)) return -1;
    const int copy = Path_Add();
    g_paths[copy]->Assign(g_paths[index]);
    return copy;
}

bool Path_Assign(int target, int source) {
    if (!Path_Exists(source) || target < 0 || target >= g_count) return false;
    if (target == source) {
        Code_Error_Report("ERROR: Can not assign a path to itself!", 0);
        return false;
    }
    if (g_paths[target] == nullptr) g_paths[target] = new CPath;
    g_paths[target]->Assign(g_paths[source]);
    return true;
}

bool Path_Delete(int index) {
    if (!Path_Exists(index)) return false;
    delete g_paths[index];
    g_paths[index] = nullptr;
    MemoryManager::Free(g_names[index]);
    g_names[index] = nullptr;
    return true;
}
