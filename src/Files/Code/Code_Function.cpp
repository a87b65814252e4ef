#include "Files/Code/Code_Function.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "Files/Code/Code_FunctionCounts.h"
#include "Files/Code/VM.h"
#include "Platform/MemoryManager.h"

BuiltinFunction* BuiltinFunctionTable = nullptr;
int32_t BuiltinFunctionCount = 0;
int32_t BuiltinFunctionCapacity = 0;
BuiltinFunction* CurrentBuiltin = nullptr;

int Script_Find(const char*);
int Extension_FindFunction(const char*);
int Extension_GetArgCount(int);

FunctionNameLookups CodeFunctionLookups = {Script_Find, Extension_FindFunction, Extension_GetArgCount};

namespace {

constexpr int32_t kGrowBy = 500;

// Name to first entry of that name: games and the compiler look names up by
// the thousand, and the table holds about 2,000. Open addressing over ids:
// the names live in the table's own slots, so adding one allocates nothing.
// Names change only by registering and by freeing the table, which keep it whole.
struct IndexSlot {
    uint32_t hash;
    int32_t id;  // -1: empty
};
IndexSlot* g_index = nullptr;
uint32_t g_indexMask = 0;  // slots - 1; the slots are a power of two

// A name in its zero-filled slot, hashed a word at a time up to and
// including the word that holds its terminator.
uint32_t HashSlot(const char* slot, size_t length) {
    uint64_t h = 0x9E3779B97F4A7C15u ^ length;
    for (size_t i = 0; i <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, slot + i, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDu;
    }
    return uint32_t(h >> 32) ^ uint32_t(h);
}

// The slot holding the name, or the empty slot where it would go.
IndexSlot& Probe(const char* name, size_t length, uint32_t hash) {
    for (uint32_t at = hash & g_indexMask;; at = (at + 1) & g_indexMask) {
        IndexSlot& slot = g_index[at];
        if (slot.id < 0) return slot;
        if (slot.hash == hash && std::memcmp(BuiltinFunctionTable[slot.id].name, name, length + 1) == 0) return slot;
    }
}

// At most half full, so every probe meets an empty slot soon.
void SizeIndex(int32_t capacity) {
    uint32_t slots = 16;
    while (slots < 2u * uint32_t(capacity)) slots *= 2;
    if (g_index != nullptr && slots <= g_indexMask + 1) return;
    IndexSlot* old = g_index;
    const uint32_t oldSlots = old ? g_indexMask + 1 : 0;
    g_index = static_cast<IndexSlot*>(MemoryManager::Alloc(slots * sizeof(IndexSlot), __FILE__, __LINE__, false));
    std::memset(static_cast<void*>(g_index), 0xFF, slots * sizeof(IndexSlot));
    g_indexMask = slots - 1;
    for (uint32_t i = 0; i < oldSlots; ++i) {
        if (old[i].id < 0) continue;
        uint32_t at = old[i].hash & g_indexMask;
        while (g_index[at].id >= 0) at = (at + 1) & g_indexMask;
        g_index[at] = old[i];
    }
    MemoryManager::Free(old);
}

// The counts rules by function id; most are null.
std::vector<const BuiltinCounts*> g_counts;

int32_t FindBuiltin(const char* name) {
    if (g_index == nullptr) return -1;
    char slot[sizeof BuiltinFunctionTable->name] = {};
    const size_t length = std::strlen(name);
    if (length >= sizeof slot) return -1;  // longer than any slot holds
    std::memcpy(slot, name, length);
    return Probe(name, length, HashSlot(slot, length)).id;
}

void GrowTable(int32_t capacity) {
    BuiltinFunctionCapacity = capacity;
    // Every entry is written whole when it is added, so the new room needs no clearing.
    BuiltinFunctionTable = static_cast<BuiltinFunction*>(MemoryManager::Grow(
        BuiltinFunctionTable, static_cast<size_t>(capacity) * sizeof(BuiltinFunction), __FILE__, __LINE__));
    SizeIndex(capacity);
}

const char* CurrentName() { return CurrentBuiltin != nullptr ? CurrentBuiltin->name : ""; }

}  // namespace

void Code_Function_Reserve(int32_t count) {
    if (count <= BuiltinFunctionCapacity) return;
    GrowTable((count + kGrowBy - 1) / kGrowBy * kGrowBy);
}

int32_t Code_Function_Register(const char* name, BuiltinRoutine routine, int32_t argCount) {
    if (BuiltinFunctionCount == BuiltinFunctionCapacity) GrowTable(BuiltinFunctionCapacity + kGrowBy);
    BuiltinFunction& entry = BuiltinFunctionTable[BuiltinFunctionCount];
    // Names longer than the slot are cut to 63 bytes; no registered name is that long.
    std::memset(entry.name, 0, sizeof entry.name);
    const size_t length = name != nullptr ? strnlen(name, sizeof entry.name - 1) : 0;
    if (length != 0) std::memcpy(entry.name, name, length);
    entry.routine = routine;
    entry.argCount = argCount;
    entry.callCount = -1;
    const uint32_t hash = HashSlot(entry.name, length);
    IndexSlot& slot = Probe(entry.name, length, hash);
    if (slot.id < 0) slot = {hash, BuiltinFunctionCount};  // a later entry of a taken name is never found by name
    return ++BuiltinFunctionCount;
}

bool Code_Function_Find(const char* name, int32_t* id) {
    *id = -1;
    if (name == nullptr || name[0] == '\0') return false;
    // An index past what an id can add to is no function (a damaged or hostile table).
    int index = CodeFunctionLookups.scriptFind != nullptr ? CodeFunctionLookups.scriptFind(name) : -1;
    if (index > INT32_MAX - FUNCTION_ID_SCRIPT) return false;
    if (index >= 0) {
        *id = FUNCTION_ID_SCRIPT + index;
        return true;
    }
    index = CodeFunctionLookups.extensionFind != nullptr ? CodeFunctionLookups.extensionFind(name) : -1;
    if (index > INT32_MAX - FUNCTION_ID_EXTENSION) return false;
    if (index >= 0) {
        *id = FUNCTION_ID_EXTENSION + index;
        return true;
    }
    index = FindBuiltin(name);
    if (index < 0) return false;
    *id = index;
    return true;
}

void Code_Function_Replace(const char* name, BuiltinRoutine routine) {
    if (name == nullptr) return;
    const int32_t i = FindBuiltin(name);
    if (i >= 0) BuiltinFunctionTable[i].routine = routine;
}

void Code_Function_SetCounts(const char* name, const BuiltinCounts* counts) {
    if (name == nullptr) return;
    const int32_t i = FindBuiltin(name);
    if (i < 0) return;
    if (g_counts.size() <= size_t(i)) g_counts.resize(size_t(i) + 1);
    g_counts[size_t(i)] = counts;
}

const BuiltinCounts* Code_Function_GetCounts(int32_t id) {
    return id >= 0 && size_t(id) < g_counts.size() ? g_counts[size_t(id)] : nullptr;
}

int32_t Code_Function_GetArgCount(int32_t id) {
    if (id >= FUNCTION_ID_EXTENSION) {
        return CodeFunctionLookups.extensionArgCount != nullptr
                   ? CodeFunctionLookups.extensionArgCount(id - FUNCTION_ID_EXTENSION)
                   : FUNCTION_ARGCOUNT_UNKNOWN;
    }
    if (id >= FUNCTION_ID_SCRIPT) return -1;
    if (id < 0 || id >= BuiltinFunctionCount) return FUNCTION_ARGCOUNT_UNKNOWN;
    return BuiltinFunctionTable[id].argCount;
}

void Code_Function_Free() {
    MemoryManager::Free(BuiltinFunctionTable);
    BuiltinFunctionTable = nullptr;
    BuiltinFunctionCount = 0;
    BuiltinFunctionCapacity = 0;
    MemoryManager::Free(g_index);
    g_index = nullptr;
    g_indexMask = 0;
    std::vector<const BuiltinCounts*>().swap(g_counts);
}

int32_t Arg_GetInt32(const VMValue* args, int32_t index) {
    const VMValue& v = args[index];
    switch (Value_Kind(&v)) {
        case VALUE_REAL:
            return Real_TruncToInt32(v.real);
        case VALUE_INT64:
        case VALUE_INT32:
            return v.v32;
        default:
            VMErrorNoContext("%s argument %d incorrect type expecting a Number", CurrentName(), index + 1);
            return 0;
    }
}

int64_t Arg_GetPointerOrInt(const VMValue* args, int32_t index) {
    const VMValue& v = args[index];
    switch (Value_Kind(&v)) {
        case VALUE_REAL:
            return Real_TruncToInt32(v.real);
        case VALUE_INT64:
            return v.v64;
        case VALUE_INT32:
            return v.v32;
        case VALUE_PTR:
            return static_cast<int64_t>(reinterpret_cast<intptr_t>(v.ptr));
        default:
            VMErrorNoContext("%s argument %d incorrect type expecting a Number or Pointer", CurrentName(), index + 1);
            return -1;
    }
}

const char* Arg_GetString(const VMValue* args, int32_t index) {
    const VMValue& v = args[index];
    if (Value_Kind(&v) == VALUE_STRING) return v.str != nullptr ? v.str : "";  // no text: the empty text
    VMErrorNoContext("%s argument %d incorrect type expecting a String", CurrentName(), index + 1);
    return nullptr;
}
