#include "Files/Sprite/Sprite_Main.h"

#include <cstdio>
#include <cstring>

#include "Files/Base/Common.h"
#include "Files/Object/ChunkSpan.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"

namespace {

CSprite** g_sprites = nullptr;
char** g_names = nullptr;
int g_count = 0;

void DeleteSlot(int i, bool names) {
    delete g_sprites[i];
    g_sprites[i] = nullptr;
    if (names) {
        MemoryManager::Free(g_names[i]);
        g_names[i] = nullptr;
    }
}

void Resize(int count) {
    if (count <= 0) {
        MemoryManager::Free(g_sprites);
        MemoryManager::Free(g_names);
        g_sprites = nullptr;
        g_names = nullptr;
        g_count = 0;
        return;
    }
    g_sprites = static_cast<CSprite**>(MEM_REALLOC(g_sprites, sizeof(CSprite*) * size_t(count)));
    g_names = static_cast<char**>(MEM_REALLOC(g_names, sizeof(char*) * size_t(count)));
    for (int i = g_count; i < count; ++i) {
        g_sprites[i] = nullptr;
        g_names[i] = nullptr;
    }
    g_count = count;
}

void Place(int index, CSprite* sprite, const char* name) {
    g_sprites[index] = sprite;
    STRING_ASSIGN(&g_names[index], name);
    sprite->m_index = index;
    sprite->m_name = g_names[index];
}

}  // namespace

__attribute__((weak)) CInstance* InstanceBeingDrawn = nullptr;

void Sprite_Clear() {
    for (int i = 0; i < g_count; ++i) DeleteSlot(i, true);
    Resize(0);
}

void Sprite_FreeAll() {
    for (int i = 0; i < g_count; ++i) DeleteSlot(i, false);
    Resize(0);
}

bool Sprite_Load(uint8_t* data, uint32_t size, uint8_t* package) {
    const ChunkSpan pkg = Package_Span(package);
    if (size < 4) return false;
    uint32_t count;
    std::memcpy(&count, data, 4);
    if (count > (size - 4) / 4) return false;
    Sprite_Clear();
    Resize(int(count));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry;
        std::memcpy(&entry, data + 4 + 4 * i, 4);
        if (entry == 0) continue;
        uint32_t nameOffset;
        if (!pkg.U32(entry, &nameOffset)) return false;
        const char* name = nameOffset != 0 ? pkg.Text(nameOffset) : "";
        auto* sprite = new CSprite;
        if (name == nullptr || !sprite->LoadFromChunk(pkg, entry)) {
            delete sprite;
            return false;
        }
        Place(int(i), sprite, name);
    }
    return true;
}

void Sprite_InitTextures() {
    for (int i = 0; i < g_count; ++i)
        if (g_sprites[i] != nullptr) {
            g_sprites[i]->InitTexture();
            g_sprites[i]->InitLocalTPE();
        }
}

void Sprite_FreeTextures() {
    for (int i = 0; i < g_count; ++i)
        if (g_sprites[i] != nullptr) g_sprites[i]->FreeTextures();
}

int Sprite_Count() { return g_count; }
bool Sprite_Exists(int index) { return index >= 0 && index < g_count && g_sprites[index] != nullptr; }
CSprite* Sprite_Get(int index) { return index >= 0 && index < g_count ? g_sprites[index] : nullptr; }

const char* Sprite_GetName(int index) {
    if (!Sprite_Exists(index) || g_names[index] == nullptr) return "<undefined>";
    return g_names[index];
}

int Sprite_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < g_count; ++i)
        if (g_sprites[i] != nullptr && g_names[i] != nullptr && std::strcmp(g_names[i], name) == 0) return i;
    return -1;
}

int Sprite_AddNew() {
    const int index = g_count;
    Resize(g_count + 1);
    char name[32];
    std::snprintf(name, sizeof name, "__newsprite%d", index);
    Place(index, new CSprite, name);
    return index;
}

bool Sprite_Delete(int index) {
    if (!Sprite_Exists(index)) return false;
    DeleteSlot(index, true);
    return true;
}

void Sprite_Shutdown() {
    for (int i = 0; i < g_count; ++i) {
        MemoryManager::Free(g_names[i]);
        g_names[i] = nullptr;
    }
    for (int i = 0; i < g_count; ++i)
        if (g_sprites[i] != nullptr) g_sprites[i]->FreeTextures();
    for (int i = 0; i < g_count; ++i) DeleteSlot(i, false);
    Resize(0);
}

bool Sprite_LoadFromStream(CStream* stream) {
    Sprite_Clear();
    const int version = stream->ReadInteger();
    if (version != 400 && version != 800) return false;
    const int count = stream->ReadInteger();
    const int64_t left = stream->GetSize() - stream->GetPosition();
    // Every slot takes at least one word.
    if (count < 0 || count > left / 4) return false;
    Resize(count);
    for (int i = 0; i < count; ++i) {
        CStream* sub = version == 800 ? ZDecompressStream(stream) : stream;
        if (sub == nullptr) return false;
        bool ok = true;
        if (sub->ReadBoolean()) {
            char* name = sub->ReadNewString();
            auto* sprite = new CSprite;
            ok = sprite->LoadFromStream(sub);
            if (ok) Place(i, sprite, name != nullptr ? name : "");
            else delete sprite;
            MemoryManager::Free(name);
        }
        if (sub != stream) delete sub;
        if (!ok) return false;
    }
    return true;
}
