#include "Files/Code/Code_Variable.h"

#include <cstring>

#include "Files/Variable/Variable_Main.h"
#include "Platform/MemoryManager.h"

namespace {

char** g_names = nullptr;
int32_t g_count = 0;

// Names are looked up at compile and load time only, so a scan is enough.
int32_t Search(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_count; ++i) {
        if (g_names[i] != nullptr && std::strcmp(g_names[i], name) == 0) return i;
    }
    return -1;
}

}  // namespace

int32_t Code_Variable_Find(const char* name) {
    int32_t builtin = Variable_BuiltIn_Find(name);
    return builtin >= 0 ? builtin : Code_Variable_Add(name);
}

int32_t Code_Variable_Add(const char* name) {
    int32_t found = Search(name);
    if (found >= 0) return VARIABLE_ID_NAMED + found;
    g_names = static_cast<char**>(MEM_REALLOC(g_names, static_cast<size_t>(g_count + 1) * sizeof(char*)));
    char* copy = nullptr;
    if (name != nullptr) {
        size_t n = std::strlen(name) + 1;
        copy = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, false));
        std::memcpy(copy, name, n);
    }
    g_names[g_count] = copy;
    return VARIABLE_ID_NAMED + g_count++;
}

int32_t Code_Variable_FindExisting(const char* name) {
    int32_t found = Search(name);
    return found >= 0 ? VARIABLE_ID_NAMED + found : -1;
}

const char* Code_Variable_GetName(int32_t id) {
    if (id < VARIABLE_ID_NAMED) return Variable_BuiltIn_GetName(id);
    int32_t index = id - VARIABLE_ID_NAMED;
    if (index >= g_count) return "<unknown variable>";
    return g_names[index] != nullptr ? g_names[index] : "";
}

int32_t Code_Variable_GetCount() { return g_count; }

void Code_Variable_Free() {}
