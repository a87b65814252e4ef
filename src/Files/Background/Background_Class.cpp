/*
 * Builds, copies and draws one image held in one of two forms: a pointer to a page entry (m_tpe),
 * or an owned CBitmap32 with a texture made from it. New content replaces the old through Clear,
 * then size, flags and source are set, and whatever makes a bitmap ends in CreateTexture, because
 * drawing uses the texture and not the bitmap. CopyFromTexturePage moves a record from the first
 * form to the second. Drawing tests m_tpe first, so it must be null before the texture is seen. An
 * image file passes from LoadFromFile through CreateFromImageData to CreateFromBitmap, unless
 * CreateIfOversized ends that path early.
 */
#include "Files/Background/Background_Class.h"

#include <algorithm>
#include <cstring>

#include "Files/Base/Console.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/PNG_Main.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Object/ChunkSpan.h"
#include "Files/Platform/TBitmap.h"
#include "Files/Sprite/Sprite_Texture.h"
#include "Platform/MemoryManager.h"

CBackground::~CBackground() { Clear(); }

// Returns the record to its default state. The bitmap and the texture are owned and released;
// m_tpe is only forgotten, never deleted.
void CBackground::Clear() {
    delete m_bitmap;
    m_bitmap = nullptr;
    m_width = m_height = 0;
    m_transparent = m_smooth = m_preload = false;
    m_tpe = nullptr;
    FreeTexture();
}

// The entry is five 32-bit words, 20 bytes in all: name offset, three flags, page entry offset.
// The old content is cleared before the first read, so a false answer does not bring it back.
bool CBackground::LoadFromChunk(const ChunkSpan& pkg, uint32_t entry) {
    Clear();
    int32_t w[5];
    for (int i = 0; i < 5; ++i)
        if (!pkg.S32(entry + 4 * uint32_t(i), &w[i])) return false;
    m_transparent = w[1] != 0;
    m_smooth = w[2] != 0;
    m_preload = w[3] != 0;
    const uint32_t page = uint32_t(w[4]);
    // A page offset of 0 means no image: the record keeps its flags, has size 0 by 0 and still
    // counts as loaded.
    if (page != 0) {
        if (!pkg.Has(page, kTPageEntrySize)) return false;
        m_tpe = GR_TPage_From_Package(pkg.base + page);
        m_width = TPageEntry_Field(m_tpe, TPE_FRAME_W);
        m_height = TPageEntry_Field(m_tpe, TPE_FRAME_H);
        // The frame is the background's size: a source or target claiming more
        // is no part of it.
        TPageEntry_HoldToSize(m_tpe, m_width, m_height);
        const std::string refusal = TPageEntry_Refusal(m_tpe);
        if (!refusal.empty()) {
            // The name word serves this notice alone; the record does not store it.
            const char* name = w[0] != 0 ? pkg.Text(uint32_t(w[0])) : nullptr;
            Console_Notice("Background %s: its page entry claims %s: it draws nothing\n", name != nullptr ? name : "",
                           refusal.c_str());
            // Dropping the entry makes drawing fall to the texture branch, while the size survives
            // with negatives raised to 0. The load still answers true, so one refused entry is not
            // a failed load.
            m_tpe = nullptr;
            m_width = std::max(m_width, 0);
            m_height = std::max(m_height, 0);
        }
    }
    return true;
}

// Ids from 0 up are real textures and -1 is none. Resetting to -1 makes a second call do nothing.
void CBackground::FreeTexture() {
    if (m_texture >= 0) GR_Texture_Free(m_texture);
    m_texture = -1;
}

// Can be called again at any time: the old texture goes first, so none is leaked. A record drawn
// from its page entry has no bitmap and simply ends with m_texture at -1.
void CBackground::CreateTexture() {
    FreeTexture();
    m_texture = m_bitmap != nullptr ? GR_Texture_Create_From_Bitmap32(m_bitmap) : -1;
    if (m_preload && m_texture >= 0) GR_Texture_Preload(m_texture);
}

bool CBackground::CreateIfOversized(int width, int height, bool transparent, bool smooth, bool preload) {
    const int limit = Texture_GetMaxSize();
    // A side exactly at the limit still fits. With a limit of 4096, a 5000 by 100 image goes on
    // and becomes 4096 by 100.
    if (width <= limit && height <= limit) return false;
    Clear();
    m_transparent = transparent;
    m_smooth = smooth;
    m_preload = preload;
    DebugConsole->Output("Error creating background: image width or height exceeds maximum texture size of %d\n",
                         limit);
    m_width = std::min(width, limit);
    m_height = std::min(height, limit);
    // Opaque blue even when background removal was asked for: the fill's
    // bottom-left colour is all of it, so removing that colour would leave an
    // invisible background in place of one that shows the fault.
    m_bitmap = CBitmap32::CBitmap32_Fill(std::max(m_width, 1), std::max(m_height, 1), 0xFF0000);
    CreateTexture();
    return true;
}

void CBackground::CreateFromBitmap(TBitmap* bitmap, bool transparent, bool smooth, bool preload, bool keepAlpha) {
    // Tested before Clear, because on true CreateIfOversized has already filled the record and
    // clearing it here would lose that.
    if (bitmap != nullptr && CreateIfOversized(bitmap->GetWidth(), bitmap->GetHeight(), transparent, smooth, preload))
        return;
    Clear();
    m_transparent = transparent;
    m_smooth = smooth;
    m_preload = preload;
    // Without a bitmap the record stays empty but keeps the three flags just set.
    if (bitmap == nullptr) return;
    m_width = bitmap->GetWidth();
    m_height = bitmap->GetHeight();
    m_bitmap = keepAlpha ? CBitmap32::CBitmap32_TBitmap32(bitmap, transparent, smooth)
                         : CBitmap32::CBitmap32_TBitmap(bitmap, transparent, smooth);
    CreateTexture();
}

// Wraps raw pixels in a loader to get a bitmap that CreateFromBitmap can convert. No loader or no
// image in it gives a null bitmap, hence an empty background. Both temporaries are deleted here,
// so CreateFromBitmap must not take ownership of what it is given.
void CBackground::CreateFromImageData(const uint32_t* pixels, int width, int height, bool transparent, bool smooth,
                                      bool preload, bool keepAlpha) {
    BitmapLoader* loader = BitmapLoader_Create(pixels, width, height);
    IBitmap* image = loader != nullptr && loader->Count() > 0 ? loader->GetBitmap(0) : nullptr;
    CreateFromBitmap(static_cast<TBitmap*>(image), transparent, smooth, preload, keepAlpha);
    delete image;
    delete loader;
}

// Image files are PNG (JPEG and GIF images come only from web addresses). A
// file that cannot be read or decoded answers false rather than success, so
// that adding it gives -1 and leaves no empty background behind; and it is
// decoded before anything of the record goes, so that a failed replace leaves
// the old image whole rather than a background of its size that draws nothing.
bool CBackground::LoadFromFile(const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha) {
    int size = 0;
    // A file in the save area wins over a bundled one of the same name.
    unsigned char* bytes = LoadSave_SaveFileExists(name) ? LoadSave_ReadSaveFile(name, &size)
                                                         : LoadSave_ReadBundleFile(name, &size);
    if (bytes == nullptr) return false;
    int w = 0, h = 0;
    if (PNG_ReadHeaderSize(bytes, size, &w, &h) && CreateIfOversized(w, h, transparent, smooth, preload)) {
        MemoryManager::Free(bytes);
        return true;
    }
    const uint32_t* pixels = DecodePNG(bytes, size, &w, &h, false);
    const bool ok = pixels != nullptr;
    if (ok) CreateFromImageData(pixels, w, h, transparent, smooth, preload, keepAlpha);
    // The decoded pixels belong to the PNG decoder and are released by its own call, only after
    // CreateFromImageData has used them. The file bytes are a separate block.
    FreeDecodedPNG();
    MemoryManager::Free(bytes);
    return ok;
}

void CBackground::CreateColour(int width, int height, uint32_t colour, bool preload) {
    Clear();
    m_preload = preload;
    m_width = width;
    m_height = height;
    // The record keeps the size asked for, while the bitmap is at least 1 by 1: a width of 0 gives
    // m_width 0 and a bitmap one pixel wide.
    m_bitmap = CBitmap32::CBitmap32_Fill(std::max(width, 1), std::max(height, 1), colour);
    CreateTexture();
}

void CBackground::CreateGradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind,
                                 bool preload) {
    Clear();
    m_preload = preload;
    m_width = width;
    m_height = height;
    m_bitmap = CBitmap32::CBitmap32_Gradient(width, height, colour1, colour2, kind);
    CreateTexture();
}

// Works on bitmaps alone, so a background still drawn from its page needs CopyFromTexturePage
// first. The texture is rebuilt afterwards because the old one was made from the bitmap before its
// alpha changed.
void CBackground::SetAlphaFromBackground(const CBackground* other) {
    if (other == nullptr || m_bitmap == nullptr || other->m_bitmap == nullptr) {
        DebugConsole->Output("Both bitmaps need to be duplicated first\n");
        return;
    }
    m_bitmap->SetAlphaFromBitmap(other->m_bitmap);
    CreateTexture();
}

void CBackground::Assign(const CBackground* other) {
    if (other == this) return;  // clearing first would lose what is copied
    Clear();
    if (other == nullptr) return;
    m_width = other->m_width;
    m_height = other->m_height;
    m_transparent = other->m_transparent;
    m_smooth = other->m_smooth;
    m_preload = other->m_preload;
    // The page entry is shared by both records, whereas the bitmap below is copied, and
    // CreateTexture gives this record a texture of its own.
    m_tpe = other->m_tpe;
    if (other->m_bitmap != nullptr) m_bitmap = new CBitmap32(*other->m_bitmap);
    CreateTexture();
}

// False when there is already a bitmap, when there is no page entry, or when the page cannot be
// read. In each case the record is unchanged and draws as before.
bool CBackground::CopyFromTexturePage() {
    if (m_bitmap != nullptr || m_tpe == nullptr) return false;
    // Only the part of the source rectangle the page holds: the rest has no
    // pixels to copy, whatever size the entry claims.
    TPageFramePart part;
    bool none;
    uint8_t* bytes = TPageEntry_ReadPart(m_tpe, true, &part, &none);
    if (bytes == nullptr) return false;
    // B, G, R, A bytes are the 0xAARRGGBB words of the bitmap.
    m_bitmap = CBitmap32::CBitmap32_Fill(part.width, part.height, 0);
    // Four bytes a pixel: a 64 by 32 part copies 8192 bytes. The bitmap was created with the
    // part's size, so source and target match.
    std::memcpy(m_bitmap->GetData().pixels, bytes, size_t(part.width) * size_t(part.height) * 4);
    MemoryManager::Free(bytes);
    // From here on drawing uses the texture; with the entry left in place the new bitmap would
    // never be shown.
    m_tpe = nullptr;
    CreateTexture();
    return true;
}

// --- drawing ------------------------------------------------------------------------
// No culling and no report: the page entry when there is one, else the texture.

namespace {
// Script angles are degrees and the graphics calls take radians: 180 becomes about 3.1415927.
float Radians(float degrees) { return float(double(degrees) * 3.1415927 / 180.0); }
}  // namespace

// Answers -1 when there is neither a page entry nor a texture.
int64_t CBackground::GetTexture() const { return m_tpe != nullptr ? GR_TPage_Handle(m_tpe) : m_texture; }

void CBackground::Draw(float x, float y) const {
    if (m_tpe != nullptr) GR_TPage_Draw(m_tpe, x, y);
    else GR_Texture_Draw(m_texture, x, y);
}

void CBackground::DrawExt(float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                          float alpha) const {
    const float a = Radians(angle);
    if (m_tpe != nullptr) GR_TPage_Draw_Ext(m_tpe, 0, 0, x, y, xscale, yscale, a, colour, alpha);
    else GR_Texture_Draw_Ext(m_texture, 0, 0, x, y, xscale, yscale, a, colour, alpha);
}

// Turns a target size into scales for DrawExt: 100 wide from a 50 wide image is a scale of 2.
// Sizes of 0 or less draw nothing, which also keeps the divisions from a zero divisor.
void CBackground::DrawStretched(float x, float y, float width, float height, uint32_t colour, float alpha) const {
    if (width <= 0 || height <= 0 || m_width <= 0 || m_height <= 0) return;
    DrawExt(x, y, width / float(m_width), height / float(m_height), 0, colour, alpha);
}

// Takes no angle, so 0 goes where DrawGeneral passes its radians.
void CBackground::DrawPart(float left, float top, float width, float height, float x, float y, float xscale,
                           float yscale, uint32_t colour, float alpha) const {
    if (m_tpe != nullptr) GR_TPage_Draw_Part(m_tpe, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
    else GR_Texture_Draw_Part(m_texture, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
}

// The four colours are handed on in the order given, with one alpha for them all.
void CBackground::DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale,
                              float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                              float alpha) const {
    const float a = Radians(angle);
    if (m_tpe != nullptr)
        GR_TPage_Draw_General(m_tpe, left, top, width, height, x, y, xscale, yscale, a, c1, c2, c3, c4, alpha);
    else GR_Texture_Draw_General(m_texture, left, top, width, height, x, y, xscale, yscale, a, c1, c2, c3, c4, alpha);
}

void CBackground::DrawTiled(float x, float y, float xscale, float yscale, bool horizontal, bool vertical, float left,
                            float top, float width, float height, uint32_t colour, float alpha) const {
    if (m_tpe != nullptr)
        GR_TPage_Draw_Tiled(m_tpe, 0, 0, x, y, xscale, yscale, horizontal, vertical, left, top, width, height, colour,
                            alpha);
    else GR_Texture_Draw_Tiled(m_texture, 0, 0, x, y, xscale, yscale, horizontal, vertical, left, top, width, height,
                               colour, alpha);
}
