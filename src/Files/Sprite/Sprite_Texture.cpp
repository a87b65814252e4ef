#include "Files/Sprite/Sprite_Texture.h"

#include <cstring>

#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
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

CBitmap32* TPageEntry_ReadFrame(const TPageEntry* entry) {
    const int w = TPageEntry_Field(entry, TPE_SOURCE_W), h = TPageEntry_Field(entry, TPE_SOURCE_H);
    const int fw = TPageEntry_Field(entry, TPE_FRAME_W), fh = TPageEntry_Field(entry, TPE_FRAME_H);
    const int tx = TPageEntry_Field(entry, TPE_TARGET_X), ty = TPageEntry_Field(entry, TPE_TARGET_Y);
    if (w <= 0 || h <= 0 || fw <= 0 || fh <= 0) return nullptr;
    Texture* page = GR_Texture_Get_Record(TPageEntry_Field(entry, TPE_TEXTURE));
    uint8_t* bytes = page != nullptr ? Texture_ReadPixels(page, TPageEntry_Field(entry, TPE_SOURCE_X),
                                                          TPageEntry_Field(entry, TPE_SOURCE_Y), w, h)
                                     : nullptr;
    if (bytes == nullptr) return nullptr;
    CBitmap32* image = CBitmap32::CBitmap32_Fill(fw, fh, 0);
    uint32_t* out = image->GetData().pixels;
    std::memset(out, 0, size_t(fw) * size_t(fh) * 4);
    // B, G, R, A bytes are the 0xAARRGGBB words; a part outside the frame is cut.
    for (int y = 0; y < h; ++y) {
        if (ty + y < 0 || ty + y >= fh) continue;
        for (int x = 0; x < w; ++x) {
            if (tx + x < 0 || tx + x >= fw) continue;
            std::memcpy(&out[size_t(ty + y) * size_t(fw) + size_t(tx + x)],
                        bytes + (size_t(y) * size_t(w) + size_t(x)) * 4, 4);
        }
    }
    MemoryManager::Free(bytes);
    return image;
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

