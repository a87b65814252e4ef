/*
 * Holds the sprites in one table, g_sprites, and fills it from the package, a stream, a file or a
 * web address. A sprite and its slot are tied together by index and name, in Place for loaded
 * sprites and in Sprite_AddNew for new ones. An add takes its slot first and fills it afterwards,
 * so a file that fails to load has to give the slot back. Textures refused during a load are
 * noticed by reading GR_Texture_Refusals before and after it. Downloads return at once and fill
 * the slot later through its index.
 */
#include "Files/Sprite/Sprite_Main.h"

#include <cstdio>
#include <cstring>

#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Base/Common.h"
#include "Files/Base/Console.h"
#include "Files/Base/NamedTable.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Object/ChunkSpan.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"

namespace {

NamedTable<CSprite> g_sprites;

// The sprite keeps the pointer SetName returns and not the argument, which Sprite_LoadFromStream
// frees straight afterwards. The skeleton's report comes last because it uses that name.
void Place(int index, CSprite* sprite, const char* name) {
    g_sprites.Slot(index) = sprite;
    sprite->m_index = index;
    sprite->m_name = g_sprites.SetName(index, name);
    if (sprite->m_skeleton != nullptr) sprite->m_skeleton->ReportUnapplied(sprite->m_name);
}

bool IsWebAddress(const char* name) {
    return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0;
}

bool FileExists(const char* name) { return LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name); }

bool HasVectorExtension(const char* name) {
    const size_t n = std::strlen(name);
    // Setting bit 0x20 folds the case of the letters, so ".XJS" matches too. The length test keeps
    // the reads from starting before the string.
    return n >= 4 && name[n - 4] == '.' && (name[n - 3] | 0x20) == 'x' && (name[n - 2] | 0x20) == 'j' &&
           (name[n - 1] | 0x20) == 's';
}

// The slot's sprite, made empty first where the slot has none.
CSprite* SlotSprite(int index) {
    // A reference to the slot itself, so that the assignment below fills the table.
    CSprite*& slot = g_sprites.Slot(index);
    if (slot == nullptr) {
        slot = new CSprite;
        slot->m_index = index;
        slot->m_name = g_sprites.Name(index);
    }
    return slot;
}

// The last slot goes again (an add that failed).
void DropLast() { g_sprites.Resize(g_sprites.Count() - 1); }

int DownloadFlags(bool precise, bool transparent, bool smooth, bool preload) {
    // Precise with smooth gives 5; the download's Complete takes the bits apart with the same
    // values.
    return (precise ? 1 : 0) | (transparent ? 2 : 0) | (smooth ? 4 : 0) | (preload ? 8 : 0);
}

}  // namespace

CInstance* InstanceBeingDrawn = nullptr;

void Sprite_Clear() { g_sprites.Clear(); }

// The names go with the table: nothing can reach them once it is empty.
void Sprite_FreeAll() {
    g_sprites.Clear();
}

bool Sprite_Load(uint8_t* data, uint32_t size, uint8_t* package) {
    const ChunkSpan pkg = Package_Span(package);
    ChunkList list;
    // The list is opened before the table is cleared, so data that cannot be opened leaves the
    // present sprites alone.
    if (!list.Open(data, size)) return false;
    Sprite_Clear();
    // The slots must exist before Place is called with their indices.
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
    // Appending makes this the last slot, which is what lets Sprite_Add undo a failure with
    // DropLast.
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

int Sprite_Add(const char* name, int frames, bool precise, bool transparent, bool smooth, bool preload,
               int xOrigin, int yOrigin) {
    if (name == nullptr) return -1;
    const int index = Sprite_AddNew();
    if (IsWebAddress(name)) {
        // The slot holds an empty sprite until the image arrives. Complete looks it up by index
        // again, so no pointer to it is kept meanwhile.
        Sprite_StartDownload(index, name, frames, xOrigin, yOrigin, DownloadFlags(precise, transparent, smooth, preload));
        return index;
    }
    if (!FileExists(name)) {
        DropLast();
        return -1;
    }
    // A sprite the table refused a texture (reported there) goes again, with those it did get.
    const uint64_t refusals = GR_Texture_Refusals();
    if (HasVectorExtension(name)) {
        if (!g_sprites.Get(index)->LoadVectorFile(name, xOrigin, yOrigin) || GR_Texture_Refusals() != refusals) {
            DropLast();
            return -1;
        }
        return index;
    }
    if (!g_sprites.Get(index)->LoadFromFile(name, frames, precise, transparent, smooth, preload, xOrigin, yOrigin,
                                             !transparent) ||
        GR_Texture_Refusals() != refusals) {
        DropLast();
        return -1;
    }
    return index;
}

bool Sprite_Replace(int index, const char* name, int frames, bool precise, bool transparent, bool smooth,
                    bool preload, int xOrigin, int yOrigin) {
    if (!g_sprites.InRange(index) || name == nullptr) return false;
    if (IsWebAddress(name)) {
        // A hole is filled before the request, since Complete drops the image when the index has
        // no sprite. The result is false because nothing has been replaced yet.
        SlotSprite(index);
        Sprite_StartDownload(index, name, frames, xOrigin, yOrigin, DownloadFlags(precise, transparent, smooth, preload));
        return false;
    }
    // Tested before SlotSprite, so a missing file does not put an empty sprite into a hole.
    if (!FileExists(name)) return false;
    const uint64_t refusals = GR_Texture_Refusals();
    // The && fixes the order: the counter is read again only after the load has run.
    return SlotSprite(index)->LoadFromFile(name, frames, precise, transparent, smooth, preload, xOrigin, yOrigin,
                                           !transparent) &&
           GR_Texture_Refusals() == refusals;
}

int Sprite_Duplicate(int index) {
    if (!Sprite_Exists(index)) return -1;
    const uint64_t refusals = GR_Texture_Refusals();
    const int copy = Sprite_AddNew();
    CSprite* sprite = g_sprites.Get(copy);
    sprite->Assign(g_sprites.Get(index));
    // A package sprite's copy reads its frames back from the pages; its masks
    // are not rebuilt until something asks for them.
    if (sprite->m_numBitmaps == 0 && sprite->DrawsFromPackage()) sprite->CopyFromTexturePage();
    if (GR_Texture_Refusals() != refusals) {
        Sprite_Delete(copy);
        return -1;
    }
    return copy;
}

bool Sprite_Assign(int destination, int source) {
    if (!g_sprites.InRange(destination) || !Sprite_Exists(source)) return false;
    // Returns early so that a sprite is never assigned to itself.
    if (destination == source) return true;
    SlotSprite(destination)->Assign(g_sprites.Get(source));
    return true;
}

void Sprite_Shutdown() {
    g_sprites.FreeNames();
    // Textures are freed while the table still leads to their sprites.
    Sprite_FreeTextures();
    Sprite_FreeAll();
}

bool Sprite_LoadFromStream(CStream* stream) {
    // The old sprites go first, so a failure further down leaves the table empty or filled only up
    // to the bad slot.
    Sprite_Clear();
    const int version = stream->ReadInteger();
    if (version != 400 && version != 800) return false;
    const int count = stream->ReadInteger();
    // With 40 bytes left, at most 10 slots are accepted, before Resize allocates for them.
    const int64_t left = stream->GetSize() - stream->GetPosition();
    // Every slot takes at least one word.
    if (count < 0 || count > left / 4) return false;
    g_sprites.Resize(count);
    for (int i = 0; i < count; ++i) {
        // In version 800 each slot is a compressed stream of its own, which is deleted below; in
        // version 400 sub is the caller's stream and must not be.
        CStream* sub = version == 800 ? ZDecompressStream(stream) : stream;
        if (sub == nullptr) return false;
        bool ok = true;
        if (sub->ReadBoolean()) {
            char* name = sub->ReadNewString();
            auto* sprite = new CSprite;
            ok = sprite->LoadFromStream(sub);
            // Only a sprite that loaded enters the table; a failed one is still owned here and
            // deleted.
            if (ok) Place(i, sprite, name != nullptr ? name : "");
            else delete sprite;
            MemoryManager::Free(name);
        }
        // Done before ok is tested, so the failing path frees the stream too.
        if (sub != stream) delete sub;
        if (!ok) return false;
    }
    return true;
}
