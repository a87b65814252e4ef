#include "Files/Sprite/Sprite_Texture.h"

#include <cstring>

#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Platform/MemoryManager.h"

int16_t TPageEntry_Field(const TPageEntry* entry, int field) {
    int16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(entry) + 2 * field, 2);
    return v;
}

void TPageEntry_FrameBox(const TPageEntry* entry, int32_t box[4]) {
    box[0] = TPageEntry_Field(entry, TPE_TARGET_X);
    box[1] = TPageEntry_Field(entry, TPE_TARGET_Y);
    box[2] = box[0] + TPageEntry_Field(entry, TPE_SOURCE_W);
    box[3] = box[1] + TPageEntry_Field(entry, TPE_SOURCE_H);
}

TPageEntry** Sprite_MakeLocalEntries(CBitmap32* const* bitmaps, const int32_t* textures, int count) {
    if (count <= 0) return nullptr;
    auto** entries = new TPageEntry*[size_t(count)];
    for (int i = 0; i < count; ++i) {
        const int w = bitmaps[i] != nullptr ? bitmaps[i]->GetWidth() : 0;
        const int h = bitmaps[i] != nullptr ? bitmaps[i]->GetHeight() : 0;
        const int16_t f[11] = {0, 0, int16_t(w), int16_t(h), 0, 0, int16_t(w), int16_t(h), int16_t(w), int16_t(h),
                               int16_t(textures != nullptr ? textures[i] : -1)};
        void* block = MEM_ALLOC(kTPageEntrySize);
        std::memcpy(block, f, kTPageEntrySize);
        entries[i] = static_cast<TPageEntry*>(block);
    }
    return entries;
}

void Sprite_FreeLocalEntries(TPageEntry** entries, int count) {
    if (entries == nullptr) return;
    for (int i = 0; i < count; ++i) {
        // A handle game code still holds must not reach the freed entry.
        GR_TPage_Forget(entries[i]);
        MemoryManager::Free(entries[i]);
    }
    delete[] entries;
}

