#include "Files/Code/Code_Variable.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "Files/Variable/Variable_Main.h"
#include "Platform/MemoryManager.h"

namespace {

char** g_names = nullptr;
int32_t g_count = 0;
int32_t g_capacity = 0;
// Name to index. A scan of the table made every new name cost all the names
// before it, so code naming many variables compiled (and a package naming
// them loaded) in time growing with their square. The names are never freed
// or moved, so the index holds views of them.
std::unordered_map<std::string_view, int32_t> g_index;

int32_t Search(const char* name) {
    if (name == nullptr) return -1;
    const auto found = g_index.find(name);
    return found != g_index.end() ? found->second : -1;
}

}  // namespace

int32_t Code_Variable_Find(const char* name) {
    int32_t builtin = Variable_BuiltIn_Find(name);
    return builtin >= 0 ? builtin : Code_Variable_Add(name);
}

int32_t Code_Variable_Add(const char* name) {
    int32_t found = Search(name);
    if (found >= 0) return VARIABLE_ID_NAMED + found;
    // The array doubles: growing it by one entry copied it whole each time.
    if (g_count == g_capacity) {
        g_capacity = g_capacity == 0 ? 64 : g_capacity * 2;
        g_names = static_cast<char**>(MEM_REALLOC(g_names, static_cast<size_t>(g_capacity) * sizeof(char*)));
    }
    char* copy = nullptr;
    if (name != nullptr) {
        size_t n = std::strlen(name) + 1;
        copy = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, false));
        std::memcpy(copy, name, n);
        g_index.emplace(std::string_view(copy, n - 1), g_count);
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
