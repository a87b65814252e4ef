#include "Files/Sprite/Sprite_Main.h"

#include <cstdio>
#include <cstring>

#include "Files/Base/Common.h"
#include "Files/Base/NamedTable.h"
#include "Files/Object/ChunkSpan.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"

namespace {

NamedTable<CSprite> g_sprites;

void Place(int index, CSprite* sprite, const char* name) {
    g_sprites.Slot(index) = sprite;
    sprite->m_index = index;
    sprite->m_name = g_sprites.SetName(index, name);
}

}  // namespace

__attribute__((weak)) CInstance* InstanceBeingDrawn = nullptr;

void Sprite_Clear() { g_sprites.Clear(); }

// The names go with the table: nothing can reach them once it is empty.
void Sprite_FreeAll() {
    g_sprites.Clear();
}

bool Sprite_Load(uint8_t* data, uint32_t size, uint8_t* package) {
    const ChunkSpan pkg = Package_Span(package);
    ChunkList list;
    if (!list.Open(data, size)) return false;
    Sprite_Clear();
    g_sprites.Resize(int(list.count));
    return ChunkList_LoadNamed<CSprite>(pkg, list, true, Place);
}

void Sprite_InitTextures() {
    for (int i = 0; i < g_sprites.Count(); ++i)
        if (CSprite* sprite = g_sprites.Get(i)) {
            sprite->InitTexture();
            sprite->InitLocalTPE();
        }
}

void Sprite_FreeTextures() {
    for (int i = 0; i < g_sprites.Count(); ++i)
        if (CSprite* sprite = g_sprites.Get(i)) sprite->FreeTextures();
}

int Sprite_Count() { return g_sprites.Count(); }
bool Sprite_Exists(int index) { return g_sprites.Exists(index); }
CSprite* Sprite_Get(int index) { return g_sprites.Get(index); }
const char* Sprite_GetName(int index) { return g_sprites.GetName(index); }
int Sprite_Find(const char* name) { return g_sprites.Find(name); }

int Sprite_AddNew() {
    auto* sprite = new CSprite;
    const int index = g_sprites.Append(sprite, "__newsprite");
    sprite->m_index = index;
    sprite->m_name = g_sprites.Name(index);
    return index;
}

bool Sprite_Delete(int index) {
    if (!Sprite_Exists(index)) return false;
    g_sprites.DeleteItem(index);
    g_sprites.FreeName(index);
    return true;
}

void Sprite_Shutdown() {
    g_sprites.FreeNames();
    Sprite_FreeTextures();
    Sprite_FreeAll();
}

bool Sprite_LoadFromStream(CStream* stream) {
    Sprite_Clear();
    const int version = stream->ReadInteger();
    if (version != 400 && version != 800) return false;
    const int count = stream->ReadInteger();
    const int64_t left = stream->GetSize() - stream->GetPosition();
    // Every slot takes at least one word.
    if (count < 0 || count > left / 4) return false;
    g_sprites.Resize(count);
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
