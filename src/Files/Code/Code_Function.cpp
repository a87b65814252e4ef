#include "Files/Code/Code_Function.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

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
// the thousand, and the table holds about 2,000. Names change only by
// registering and by freeing the table, which keep it whole.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
std::unordered_map<std::string, int32_t, NameHash, std::equal_to<>>& NameIndex() {
    static std::unordered_map<std::string, int32_t, NameHash, std::equal_to<>> index;
    return index;
}

int32_t FindBuiltin(const char* name) {
    const auto& index = NameIndex();
    const auto it = index.find(std::string_view(name));
    return it != index.end() ? it->second : -1;
}

const char* CurrentName() { return CurrentBuiltin != nullptr ? CurrentBuiltin->name : ""; }

}  // namespace

int32_t Code_Function_Register(const char* name, BuiltinRoutine routine, int32_t argCount) {
    if (BuiltinFunctionCount == BuiltinFunctionCapacity) {
        BuiltinFunctionCapacity += kGrowBy;
        // Every entry is written whole when it is added, so the new room needs no clearing.
        BuiltinFunctionTable = static_cast<BuiltinFunction*>(MemoryManager::Grow(
            BuiltinFunctionTable, static_cast<size_t>(BuiltinFunctionCapacity) * sizeof(BuiltinFunction), __FILE__,
            __LINE__));
    }
    BuiltinFunction& entry = BuiltinFunctionTable[BuiltinFunctionCount];
    std::memset(entry.name, 0, sizeof entry.name);
    // Names longer than the slot are cut to 63 bytes; no registered name is that long.
    if (name != nullptr) std::strncpy(entry.name, name, sizeof entry.name - 1);
    entry.routine = routine;
    entry.argCount = argCount;
    entry.callCount = -1;
    NameIndex().try_emplace(entry.name, BuiltinFunctionCount);
    return ++BuiltinFunctionCount;
}

bool Code_Function_Find(const char* name, int32_t* id) {
    *id = -1;
    if (name == nullptr || name[0] == '\0') return false;
    int index = CodeFunctionLookups.scriptFind != nullptr ? CodeFunctionLookups.scriptFind(name) : -1;
    if (index >= 0) {
        *id = FUNCTION_ID_SCRIPT + index;
        return true;
    }
    index = CodeFunctionLookups.extensionFind != nullptr ? CodeFunctionLookups.extensionFind(name) : -1;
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
    NameIndex().clear();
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
    if (Value_Kind(&v) == VALUE_STRING) return v.str;
    VMErrorNoContext("%s argument %d incorrect type expecting a String", CurrentName(), index + 1);
    return nullptr;
}
