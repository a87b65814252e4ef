/*
 * Works out where a sprite frame's pixels lie on a texture page, reads them back, and builds page
 * entries over standalone bitmaps. Holding an entry to its resource caps its sizes but leaves
 * negative ones in place, so that the refusal check can still report them. Reading goes from the
 * entry to a clipped part, then to a byte buffer, then to a solid box or a frame-sized image. The
 * rectangle maths runs on int copies of the 16-bit fields, so sums and negated offsets cannot
 * overflow. Pixel buffers belong to whoever asked for them and go back through
 * MemoryManager::Free.
 */
#include "Files/Sprite/Sprite_Texture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics_API/JPEG_Main.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Platform/MemoryManager.h"

int32_t TPageEntry_Field(const TPageEntry* entry, int field) {
    // The fields are copied into an array because a packed member may sit unaligned and must not
    // be referenced in place. An index outside 0 to 9, a negative one included, gives the texture
    // id.
    const int16_t f[10] = {entry->sourceX, entry->sourceY, entry->sourceWidth, entry->sourceHeight,
                           entry->targetX, entry->targetY, entry->targetWidth, entry->targetHeight,
                           entry->frameWidth, entry->frameHeight};
    return field >= 0 && field < 10 ? f[field] : entry->texture;
}

void TPageEntry_FrameBox(const TPageEntry* entry, int32_t box[4]) {
    box[0] = TPageEntry_Field(entry, TPE_TARGET_X);
    box[1] = TPageEntry_Field(entry, TPE_TARGET_Y);
    // The right and bottom edges are exclusive: a target x of 3 with a source width of 10 gives 3
    // and 13.
    box[2] = box[0] + TPageEntry_Field(entry, TPE_SOURCE_W);
    box[3] = box[1] + TPageEntry_Field(entry, TPE_SOURCE_H);
}

void TPageEntry_HoldToSize(TPageEntry* entry, int width, int height) {
    // Packed fields: read and written as values.
    const int16_t cw = entry->frameWidth, ch = entry->frameHeight;
    const int16_t sw = entry->sourceWidth, sh = entry->sourceHeight, tw = entry->targetWidth, th = entry->targetHeight;
    // Clamping comes before the narrowing, or a width of 40000 would wrap to -25536 and win the
    // minimum. With a width of 16, a frame of 20 and a source of 18 both become 16.
    const int16_t fw = std::min(cw, int16_t(std::clamp(width, 0, 32767)));
    const int16_t fh = std::min(ch, int16_t(std::clamp(height, 0, 32767)));
    entry->frameWidth = fw;
    entry->frameHeight = fh;
    entry->sourceWidth = std::min(sw, fw);
    entry->sourceHeight = std::min(sh, fh);
    entry->targetWidth = std::min(tw, fw);
    entry->targetHeight = std::min(th, fh);
}

std::string TPageEntry_Refusal(const TPageEntry* entry) {
    const int fw = TPageEntry_Field(entry, TPE_FRAME_W), fh = TPageEntry_Field(entry, TPE_FRAME_H);
    const int sw = TPageEntry_Field(entry, TPE_SOURCE_W), sh = TPageEntry_Field(entry, TPE_SOURCE_H);
    const int tx = TPageEntry_Field(entry, TPE_TARGET_X), ty = TPageEntry_Field(entry, TPE_TARGET_Y);
    const int tw = TPageEntry_Field(entry, TPE_TARGET_W), th = TPageEntry_Field(entry, TPE_TARGET_H);
    const auto size = [](int w, int h) { return std::to_string(w) + " x " + std::to_string(h); };
    if (fw < 0 || fh < 0) return "a frame of " + size(fw, fh);
    if (sw < 0 || sh < 0) return "a source of " + size(sw, sh);
    if (tw < 0 || th < 0) return "a target of " + size(tw, th);
    // The sums are ints, so 32767 + 32767 does not wrap. A target that ends exactly on the frame's
    // edge passes.
    if (tx < 0 || ty < 0 || tx + tw > fw || ty + th > fh)
        return "a target of " + size(tw, th) + " at (" + std::to_string(tx) + ", " + std::to_string(ty) +
               ") outside its " + size(fw, fh) + " frame";
    return "";
}

bool TPageEntry_FrameFits(const TPageEntry* entry) {
    return Image_SizeFits(TPageEntry_Field(entry, TPE_FRAME_W), TPageEntry_Field(entry, TPE_FRAME_H));
}

bool TPageEntry_FramePart(const TPageEntry* entry, int pageWidth, int pageHeight, TPageFramePart* part) {
    const int sx = TPageEntry_Field(entry, TPE_SOURCE_X), sy = TPageEntry_Field(entry, TPE_SOURCE_Y);
    const int w = TPageEntry_Field(entry, TPE_SOURCE_W), h = TPageEntry_Field(entry, TPE_SOURCE_H);
    const int tx = TPageEntry_Field(entry, TPE_TARGET_X), ty = TPageEntry_Field(entry, TPE_TARGET_Y);
    const int fw = TPageEntry_Field(entry, TPE_FRAME_W), fh = TPageEntry_Field(entry, TPE_FRAME_H);
    // Source columns x in [x0, x1) lie on the page (sx + x) and in the frame (tx + x).
    const int x0 = std::max({0, -sx, -tx}), x1 = std::min({w, pageWidth - sx, fw - tx});
    // A worked case for columns: source x -2, width 10, target x 1, page width 6 and frame width
    // 20 give x0 = 2 and x1 = 8, so page column 0 lands in frame column 3 and 6 columns are kept.
    const int y0 = std::max({0, -sy, -ty}), y1 = std::min({h, pageHeight - sy, fh - ty});
    if (x1 <= x0 || y1 <= y0) return false;
    *part = {sx + x0, sy + y0, tx + x0, ty + y0, x1 - x0, y1 - y0};
    return true;
}

bool TPageEntry_SourcePart(const TPageEntry* entry, int pageWidth, int pageHeight, TPageFramePart* part) {
    const int sx = TPageEntry_Field(entry, TPE_SOURCE_X), sy = TPageEntry_Field(entry, TPE_SOURCE_Y);
    const int w = TPageEntry_Field(entry, TPE_SOURCE_W), h = TPageEntry_Field(entry, TPE_SOURCE_H);
    // The target offset and the frame take no part in this cut, so a source reaching past its
    // frame still keeps those pixels.
    const int x0 = std::max(0, -sx), x1 = std::min(w, pageWidth - sx);
    const int y0 = std::max(0, -sy), y1 = std::min(h, pageHeight - sy);
    if (x1 <= x0 || y1 <= y0) return false;
    *part = {sx + x0, sy + y0, x0, y0, x1 - x0, y1 - y0};
    return true;
}

bool TPageFramePart_SolidBox(const TPageFramePart& part, const uint8_t* bytes, int32_t box[4]) {
    // right = -1 marks that no solid pixel has been seen, and box is then left unwritten. The
    // edges are inclusive, unlike those of TPageEntry_FrameBox: solid columns 1 to 3 of a part at
    // frame x 4 give 5 and 7.
    int32_t left = part.width, top = part.height, right = -1, bottom = -1;
    for (int y = 0; y < part.height; ++y) {
        const uint8_t* row = bytes + size_t(y) * size_t(part.width) * 4;
        for (int x = 0; x < part.width; ++x)
            if (row[size_t(x) * 4 + 3] != 0) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    }
    if (right < 0) return false;
    box[0] = part.frameX + left, box[1] = part.frameY + top;
    box[2] = part.frameX + right, box[3] = part.frameY + bottom;
    return true;
}

uint8_t* TPageEntry_ReadPart(const TPageEntry* entry, bool wholeSource, TPageFramePart* part, bool* none) {
    *none = false;
    Texture* page = GR_Texture_Get_Record(TPageEntry_Field(entry, TPE_TEXTURE));
    if (page == nullptr) return nullptr;
    const int pw = Texture_Width(page), ph = Texture_Height(page);
    // A null result has two meanings and *none tells them apart, so callers have to test it before
    // they treat null as a failed read.
    if (!(wholeSource ? TPageEntry_SourcePart(entry, pw, ph, part) : TPageEntry_FramePart(entry, pw, ph, part))) {
        *none = true;
        return nullptr;
    }
    return Texture_ReadPixels(page, part->pageX, part->pageY, part->width, part->height);
}

int TPageEntry_ReadSolidBox(const TPageEntry* entry, int32_t box[4]) {
    if (!TPageEntry_FrameFits(entry)) return -1;
    TPageFramePart part;
    bool none;
    uint8_t* bytes = TPageEntry_ReadPart(entry, false, &part, &none);
    if (none) return 0;
    if (bytes == nullptr) return -1;
    const bool solid = TPageFramePart_SolidBox(part, bytes, box);
    MemoryManager::Free(bytes);
    return solid ? 1 : 0;
}

CBitmap32* TPageEntry_ReadFrame(const TPageEntry* entry) {
    if (!TPageEntry_FrameFits(entry)) return nullptr;
    const int fw = TPageEntry_Field(entry, TPE_FRAME_W), fh = TPageEntry_Field(entry, TPE_FRAME_H);
    TPageFramePart part;
    bool none;
    uint8_t* bytes = TPageEntry_ReadPart(entry, false, &part, &none);
    if (bytes == nullptr && !none) return nullptr;
    CBitmap32* image = CBitmap32::CBitmap32_Fill(fw, fh, 0);
    uint32_t* out = image->GetData().pixels;
    if (out == nullptr) {
        MemoryManager::Free(bytes);
        delete image;
        return nullptr;
    }
    // The rows copied below cover just the part. The cut in TPageEntry_FramePart keeps frameX +
    // width within fw and frameY + height within fh, so no copy leaves its row or the image.
    std::memset(out, 0, size_t(fw) * size_t(fh) * 4);
    // B, G, R, A bytes are the 0xAARRGGBB words.
    for (int y = 0; bytes != nullptr && y < part.height; ++y)
        std::memcpy(&out[size_t(part.frameY + y) * size_t(fw) + size_t(part.frameX)],
                    bytes + size_t(y) * size_t(part.width) * 4, size_t(part.width) * 4);
    MemoryManager::Free(bytes);
    return image;
}

TPageEntry** Sprite_MakeLocalEntries(CBitmap32* const* bitmaps, const int32_t* textures, int count) {
    if (count <= 0) return nullptr;
    auto** entries = new TPageEntry*[size_t(count)];
    for (int i = 0; i < count; ++i) {
        // A null bitmap still gets an entry, of size 0 x 0, so that entry i keeps matching bitmap
        // i.
        const int w = bitmaps[i] != nullptr ? bitmaps[i]->GetWidth() : 0;
        const int h = bitmaps[i] != nullptr ? bitmaps[i]->GetHeight() : 0;
        const auto sw = int16_t(w), sh = int16_t(h);
        void* block = MEM_ALLOC(sizeof(TPageEntry));
        // Each entry is built in a MEM_ALLOC block while the array comes from new[];
        // Sprite_FreeLocalEntries releases the two by different calls to match.
        entries[i] = new (block) TPageEntry{0, 0, sw, sh, 0, 0, sw, sh, sw, sh, textures != nullptr ? textures[i] : -1};
    }
    return entries;
}

void Sprite_FreeLocalEntries(TPageEntry** entries, int count) {
    // Null is what a count of zero or less produced. Otherwise count has to be the one the array
    // was made with, since the length is not stored in it.
    if (entries == nullptr) return;
    for (int i = 0; i < count; ++i) {
        // A handle game code still holds must not reach the freed entry.
        GR_TPage_Forget(entries[i]);
        MemoryManager::Free(entries[i]);
    }
    delete[] entries;
}

