#include "Files/Background/Background_Main.h"

#include <cstdio>
#include <cstring>

#include "Files/Background/Background_Class.h"
#include "Files/Base/Common.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Object/ChunkSpan.h"
#include "Platform/MemoryManager.h"

namespace {

CBackground** g_backgrounds = nullptr;
char** g_names = nullptr;
int g_count = 0;

void Resize(int count) {
    if (count <= 0) {
        MemoryManager::Free(g_backgrounds);
        MemoryManager::Free(g_names);
        g_backgrounds = nullptr;
        g_names = nullptr;
        g_count = 0;
        return;
    }
    g_backgrounds = static_cast<CBackground**>(MEM_REALLOC(g_backgrounds, sizeof(CBackground*) * size_t(count)));
    g_names = static_cast<char**>(MEM_REALLOC(g_names, sizeof(char*) * size_t(count)));
    for (int i = g_count; i < count; ++i) {
        g_backgrounds[i] = nullptr;
        g_names[i] = nullptr;
    }
    g_count = count;
}

void FreeSlot(int i, bool name) {
    delete g_backgrounds[i];
    g_backgrounds[i] = nullptr;
    if (name) {
        MemoryManager::Free(g_names[i]);
        g_names[i] = nullptr;
    }
}

bool IsWebAddress(const char* name) {
    return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0;
}

// The file exists in the save area or the game's folder.
bool FileExists(const char* name) { return LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name); }

int DownloadFlags(bool transparent, bool smooth, bool preload) {
    return (transparent ? 1 : 0) | (smooth ? 2 : 0) | (preload ? 4 : 0);
}

}  // namespace

__attribute__((weak)) bool Background_StartDownload(int, const char*, int) { return false; }

void Background_Clear() {
    for (int i = 0; i < g_count; ++i) FreeSlot(i, true);
    Resize(0);
}

void Background_FreeAll() {
    for (int i = 0; i < g_count; ++i) FreeSlot(i, false);
    Resize(0);
}

bool Background_Load(uint8_t* data, uint32_t size, uint8_t* package) {
    const ChunkSpan pkg = Package_Span(package);
    if (size < 4) return false;
    uint32_t count;
    std::memcpy(&count, data, 4);
    if (count > (size - 4) / 4) return false;
    Background_Clear();
    Resize(int(count));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry, nameOffset;
        std::memcpy(&entry, data + 4 + 4 * i, 4);
        if (entry == 0) continue;
        if (!pkg.U32(entry, &nameOffset)) return false;
        const char* name = nameOffset != 0 ? pkg.Text(nameOffset) : "";
        auto* background = new CBackground;
        if (name == nullptr || !background->LoadFromChunk(pkg, entry)) {
            delete background;
            return false;
        }
        g_backgrounds[i] = background;
        STRING_ASSIGN(&g_names[i], name);
    }
    return true;
}

void Background_InitTextures() {
    for (int i = 0; i < g_count; ++i)
        if (g_backgrounds[i] != nullptr) g_backgrounds[i]->CreateTexture();
}

void Background_FreeTextures() {
    for (int i = 0; i < g_count; ++i)
        if (g_backgrounds[i] != nullptr) g_backgrounds[i]->FreeTexture();
}

int Background_Count() { return g_count; }
bool Background_Exists(int index) { return index >= 0 && index < g_count && g_backgrounds[index] != nullptr; }
CBackground* Background_Get(int index) { return index >= 0 && index < g_count ? g_backgrounds[index] : nullptr; }

const char* Background_GetName(int index) {
    if (!Background_Exists(index) || g_names[index] == nullptr) return "<undefined>";
    return g_names[index];
}

int Background_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < g_count; ++i)
        if (g_backgrounds[i] != nullptr && g_names[i] != nullptr && std::strcmp(g_names[i], name) == 0) return i;
    return -1;
}

int Background_AddNew() {
    const int index = g_count;
    Resize(g_count + 1);
    char name[40];
    std::snprintf(name, sizeof name, "__newbackground%d", index);
    STRING_ASSIGN(&g_names[index], name);
    g_backgrounds[index] = new CBackground;
    return index;
}

int Background_Add(const char* name, bool transparent, bool smooth, bool preload) {
    if (name == nullptr) return -1;
    if (IsWebAddress(name)) {
        const int index = Background_AddNew();
        Background_StartDownload(index, name, DownloadFlags(transparent, smooth, preload));
        return index;
    }
    if (!FileExists(name)) return -1;
    const int index = Background_AddNew();
    g_backgrounds[index]->LoadFromFile(name, transparent, smooth, preload, !transparent);
    return index;
}

bool Background_Replace(int index, const char* name, bool transparent, bool smooth, bool preload) {
    if (index < 0 || index >= g_count || name == nullptr) return false;
    if (IsWebAddress(name)) {
        if (g_backgrounds[index] == nullptr) g_backgrounds[index] = new CBackground;
        Background_StartDownload(index, name, DownloadFlags(transparent, smooth, preload));
        return false;
    }
    if (!FileExists(name)) return false;
    if (g_backgrounds[index] == nullptr) g_backgrounds[index] = new CBackground;
    return g_backgrounds[index]->LoadFromFile(name, transparent, smooth, preload, !transparent);
}

int Background_AddAlpha(const char* name, bool preload) {
    if (name == nullptr || !FileExists(name)) return -1;
    const int index = Background_AddNew();
    g_backgrounds[index]->LoadFromFile(name, true, false, preload, true);
    return index;
}

bool Background_ReplaceAlpha(int index, const char* name, bool preload) {
    if (index < 0 || index >= g_count || name == nullptr || !FileExists(name)) return false;
    if (g_backgrounds[index] == nullptr) g_backgrounds[index] = new CBackground;
    return g_backgrounds[index]->LoadFromFile(name, true, false, preload, true);
}

bool Background_Delete(int index) {
    if (!Background_Exists(index)) return false;
    FreeSlot(index, true);
    return true;
}

int Background_Duplicate(int index) {
    if (!Background_Exists(index)) return -1;
    const int copy = Background_AddNew();
    g_backgrounds[copy]->Assign(g_backgrounds[index]);
    g_backgrounds[copy]->CopyFromTexturePage();
    return copy;
}

bool Background_Assign(int destination, int source) {
    if (destination < 0 || destination >= g_count || !Background_Exists(source)) return false;
    if (destination == source) return true;
    if (g_backgrounds[destination] == nullptr) g_backgrounds[destination] = new CBackground;
    g_backgrounds[destination]->Assign(g_backgrounds[source]);
    return true;
}

void Background_Shutdown() {
    for (int i = 0; i < g_count; ++i) {
        MemoryManager::Free(g_names[i]);
        g_names[i] = nullptr;
    }
    for (int i = 0; i < g_count; ++i)
        if (g_backgrounds[i] != nullptr) g_backgrounds[i]->FreeTexture();
    Background_FreeAll();
}
