/*
 * Keeps the game's paths in one indexed table. Loading replaces the whole table with what the
 * chunk lists, and later calls add, copy, overwrite or delete single entries in it. The table
 * holds the CPath objects made here, and each is given its name in the table as its label.
 */
#include "Files/Path/Path_Main.h"

#include <cstdio>
#include <cstring>

#include "Files/Base/Common.h"
#include "Files/Base/NamedTable.h"
#include "Files/Code/Code_Error.h"
#include "Files/Object/ChunkSpan.h"
#include "Files/Path/Path_Class.h"
#include "Files/Run/Run_Load.h"
#include "Platform/MemoryManager.h"

namespace {

NamedTable<CPath> g_paths;

uint32_t U32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The NUL-terminated text at an offset inside the package, or null.
const char* TextAt(const uint8_t* package, uint32_t size, uint32_t offset) {
    // An offset of 0 stands for no text, and a string without a terminator before the package ends
    // is refused, so the result can be read as a C string.
    if (offset == 0 || offset >= size) return nullptr;
    const void* end = std::memchr(package + offset, 0, size - offset);
    return end != nullptr ? reinterpret_cast<const char*>(package + offset) : nullptr;
}

}  // namespace

void Path_Init() { g_paths.Clear(); }

bool Path_LoadChunk(uint8_t* data, uint32_t size, uint8_t* package) {
    const uint32_t packageSize = uint32_t(Package_Size());
    ChunkList list;
    if (!list.Open(data, size)) return false;
    const uint32_t count = list.count;
    g_paths.Clear();
    g_paths.Resize(int(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = list.Entry(i);
        // The slot stays empty, so later paths keep their index.
        if (offset == 0) continue;
        // The range test comes first so the subtraction cannot wrap. With 100 bytes and offset 90,
        // 10 remain and the load fails.
        if (offset >= packageSize || packageSize - offset < 20) return false;
        const char* name = TextAt(package, packageSize, U32(package + offset));
        auto* path = new CPath;
        path->SetLabel(name);
        if (name == nullptr || !path->LoadFromChunk(package + offset, packageSize - offset)) {
            delete path;
            return false;
        }
        g_paths.Slot(int(i)) = path;
        g_paths.SetName(int(i), name);
    }
    return true;
}

int Path_GetCount() { return g_paths.Count(); }
bool Path_Exists(int index) { return g_paths.Exists(index); }
CPath* Path_Get(int index) { return g_paths.Get(index); }
const char* Path_GetName(int index) { return g_paths.GetName(index); }
int Path_Find(const char* name) { return g_paths.Find(name); }
int Path_Add() {
    const int index = g_paths.Append(new CPath, "__newpath");
    g_paths.Get(index)->SetLabel(g_paths.GetName(index));
    return index;
}

int Path_Duplicate(int index) {
    if (!Path_Exists(index)) return -1;
    const int copy = Path_Add();
    // The source is looked up by index after Path_Add, since adding may move the table's storage.
    g_paths.Get(copy)->Assign(g_paths.Get(index));
    return copy;
}

bool Path_Assign(int target, int source) {
    if (!Path_Exists(source) || !g_paths.InRange(target)) return false;
    if (target == source) {
        Code_Error_Report("ERROR: Can not assign a path to itself!", 0);
        return false;
    }
    // A reference, so a path made for an empty slot lands in the table.
    CPath*& slot = g_paths.Slot(target);
    if (slot == nullptr) {
        slot = new CPath;
        slot->SetLabel(g_paths.GetName(target));
    }
    slot->Assign(g_paths.Get(source));
    return true;
}

bool Path_Delete(int index) {
    if (!Path_Exists(index)) return false;
    g_paths.DeleteItem(index);
    g_paths.FreeName(index);
    return true;
}
