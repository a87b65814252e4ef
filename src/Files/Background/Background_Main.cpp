/*
 * Keeps the run-time table of backgrounds and carries out the operations that load, add, replace,
 * copy and remove them by index. All of it works on the one shared g_backgrounds, whose slots may
 * be empty, so an index is checked with InRange or Exists before use. Local files are decoded at
 * once by CBackground::LoadFromFile, while web addresses go to Background_StartDownload and fill
 * their slot later. GR_Texture_Refusals is read before and after the work to learn whether a
 * texture was refused on the way.
 */
#include "Files/Background/Background_Main.h"

#include <cstdio>
#include <cstring>

#include "Files/Background/Background_Class.h"
#include "Files/Base/Common.h"
#include "Files/Base/NamedTable.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Object/ChunkSpan.h"
#include "Platform/MemoryManager.h"

namespace {

NamedTable<CBackground> g_backgrounds;

// The slot's background, made empty first where the slot has none.
CBackground* SlotBackground(int index) {
    CBackground*& slot = g_backgrounds.Slot(index);
    if (slot == nullptr) slot = new CBackground;
    return slot;
}

bool IsWebAddress(const char* name) {
    return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0;
}

// The file exists in the save area or the game's folder.
bool FileExists(const char* name) { return LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name); }

// Must agree with the bits that the download's completion tests: transparent and preload without
// smooth give 5.
int DownloadFlags(bool transparent, bool smooth, bool preload) {
    return (transparent ? 1 : 0) | (smooth ? 2 : 0) | (preload ? 4 : 0);
}

}  // namespace


void Background_Clear() { g_backgrounds.Clear(); }

// The names go with the table: nothing can reach them once it is empty.
void Background_FreeAll() {
    g_backgrounds.Clear();
}

bool Background_Load(uint8_t* data, uint32_t size, uint8_t* package) {
    const ChunkSpan pkg = Package_Span(package);
    ChunkList list;
    // A list that does not open leaves the present table untouched; only after this are the old
    // backgrounds dropped.
    if (!list.Open(data, size)) return false;
    Background_Clear();
    g_backgrounds.Resize(int(list.count));
    return ChunkList_LoadNamed<CBackground>(pkg, list, true, [](int i, CBackground* background, const char* name) {
        g_backgrounds.Slot(i) = background;
        g_backgrounds.SetName(i, name);
    });
}

// Bitmaps stay in memory after Background_FreeTextures, so this can rebuild the textures from
// them. Empty slots are skipped.
void Background_InitTextures() {
    for (int i = 0; i < g_backgrounds.Count(); ++i)
        if (CBackground* background = g_backgrounds.Get(i)) background->CreateTexture();
}

void Background_FreeTextures() {
    for (int i = 0; i < g_backgrounds.Count(); ++i)
        if (CBackground* background = g_backgrounds.Get(i)) background->FreeTexture();
}

int Background_Count() { return g_backgrounds.Count(); }
bool Background_Exists(int index) { return g_backgrounds.Exists(index); }
CBackground* Background_Get(int index) { return g_backgrounds.Get(index); }
const char* Background_GetName(int index) { return g_backgrounds.GetName(index); }
int Background_Find(const char* name) { return g_backgrounds.Find(name); }
int Background_AddNew() { return g_backgrounds.Append(new CBackground, "__newbackground"); }

int Background_Add(const char* name, bool transparent, bool smooth, bool preload) {
    if (name == nullptr) return -1;
    if (IsWebAddress(name)) {
        // The index is handed out at once with an empty background behind it; the image follows
        // when the request completes.
        const int index = Background_AddNew();
        Background_StartDownload(index, name, DownloadFlags(transparent, smooth, preload));
        return index;
    }
    if (!FileExists(name)) return -1;
    const uint64_t refusals = GR_Texture_Refusals();
    const int index = Background_AddNew();
    // LoadFromFile can answer true although its texture was refused, since CreateTexture reports
    // nothing. The changed counter reveals that case.
    if (!g_backgrounds.Get(index)->LoadFromFile(name, transparent, smooth, preload, !transparent) ||
        GR_Texture_Refusals() != refusals) {
        // The new background was appended last, so its index is also the old count: with five
        // before, index 5 is dropped and 0 to 4 remain.
        g_backgrounds.Resize(index);
        return -1;
    }
    return index;
}

bool Background_Replace(int index, const char* name, bool transparent, bool smooth, bool preload) {
    if (!g_backgrounds.InRange(index) || name == nullptr) return false;
    if (IsWebAddress(name)) {
        // An empty slot is given a background now, because the completion gives up when it finds
        // none.
        SlotBackground(index);
        Background_StartDownload(index, name, DownloadFlags(transparent, smooth, preload));
        return false;
    }
    if (!FileExists(name)) return false;
    const uint64_t refusals = GR_Texture_Refusals();
    return SlotBackground(index)->LoadFromFile(name, transparent, smooth, preload, !transparent) &&
           GR_Texture_Refusals() == refusals;
}

// Like Background_Add but always transparent, never smooth and with the file's alpha kept, where
// Background_Add keeps alpha only if transparent is false. There is no web branch here.
int Background_AddAlpha(const char* name, bool preload) {
    if (name == nullptr || !FileExists(name)) return -1;
    const uint64_t refusals = GR_Texture_Refusals();
    const int index = Background_AddNew();
    if (!g_backgrounds.Get(index)->LoadFromFile(name, true, false, preload, true) ||
        GR_Texture_Refusals() != refusals) {
        g_backgrounds.Resize(index);
        return -1;
    }
    return index;
}

bool Background_ReplaceAlpha(int index, const char* name, bool preload) {
    if (!g_backgrounds.InRange(index) || name == nullptr || !FileExists(name)) return false;
    const uint64_t refusals = GR_Texture_Refusals();
    return SlotBackground(index)->LoadFromFile(name, true, false, preload, true) &&
           GR_Texture_Refusals() == refusals;
}

bool Background_Delete(int index) {
    if (!Background_Exists(index)) return false;
    g_backgrounds.DeleteItem(index);
    g_backgrounds.FreeName(index);
    return true;
}

int Background_Duplicate(int index) {
    if (!Background_Exists(index)) return -1;
    const uint64_t refusals = GR_Texture_Refusals();
    const int copy = Background_AddNew();
    g_backgrounds.Get(copy)->Assign(g_backgrounds.Get(index));
    // After Assign a copy of a package background shares its page entry; this gives it pixels of
    // its own. The answer is ignored on purpose: false is normal for a source with a bitmap, and
    // after a failed read the copy still draws from the shared entry.
    g_backgrounds.Get(copy)->CopyFromTexturePage();
    if (GR_Texture_Refusals() != refusals) {
        Background_Delete(copy);
        return -1;
    }
    return copy;
}

// Unlike Background_Duplicate this makes no bitmap from a page, so both slots may draw from the
// same entry. An empty destination slot is filled.
bool Background_Assign(int destination, int source) {
    if (!g_backgrounds.InRange(destination) || !Background_Exists(source)) return false;
    if (destination == source) return true;
    SlotBackground(destination)->Assign(g_backgrounds.Get(source));
    return true;
}

void Background_Shutdown() {
    g_backgrounds.FreeNames();
    // Textures go while the records still exist. Their ids become -1, so a later
    // CBackground::Clear does not free them again.
    Background_FreeTextures();
    Background_FreeAll();
}
