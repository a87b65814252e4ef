// Textures and render targets on the device layer. Uploads go through the
// record's system copy so a managed texture is filled with one lock.
#include "Files/Graphics_API/Win32/TexturesM.h"

#include <cstring>
#include <memory>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Platform/GiveBack.h"
#include "Platform/MemoryManager.h"
#include "Shim/D3D9/D3DDeviceState.h"

namespace {

constexpr int kMaxSize = 4096;
// A render target keeps its exact size, which the record's size word holds up
// to 8192 a side; the device may allow less (its caps say how much).
constexpr int kMaxTargetSize = 8192;
constexpr int kStackLevels = 8;

struct TargetLevel {
    ShimSurface* colour[4];
    ShimSurface* depth;
};

Texture* g_textures = nullptr;
TargetLevel g_stack[kStackLevels] = {};
int g_stackDepth = 0;
ShimTexture* g_lastBound = nullptr;
int g_swaps = 0;
TextureDecodeHook g_decode = nullptr;

void SayTooLarge(int64_t width, int64_t height) {
    Console_Notice("A %lld x %lld image is larger than the largest texture (%d x %d): it gets no texture\n",
                   static_cast<long long>(width), static_cast<long long>(height), kMaxSize, kMaxSize);
}

// An image beyond the largest texture has no texture: said on the terminal,
// since the game sees only an image that does not draw.
bool TooLargeForTexture(int64_t width, int64_t height) {
    if (width <= kMaxSize && height <= kMaxSize) return false;
    SayTooLarge(width, height);
    return true;
}

int RoundUp(int size) {
    if (size >= kMaxSize) return kMaxSize;
    int p = 1;
    while (p < size) p <<= 1;
    return p;
}

uint32_t FormatFromCode(int code, bool forCreate) {
    switch (code) {
        case 0: return 0xFFFFFFFFu;
        case 1: return MakeFourCC('D', 'X', 'T', '1');
        case 2: return MakeFourCC('D', 'X', 'T', '2');
        case 3: return MakeFourCC('D', 'X', 'T', '3');
        case 4: return MakeFourCC('D', 'X', 'T', '4');
        case 5: return MakeFourCC('D', 'X', 'T', '5');
        case 6: return D3DFMT_A8R8G8B8;
        case 7: return D3DFMT_D32;
        case 8: return D3DFMT_D24S8;
        case 9: return D3DFMT_R16F;
        case 10: return D3DFMT_R32F;
        case 11: return forCreate ? D3DFMT_A4R4G4B4 : 11u;
        default: return uint32_t(code);
    }
}

uint32_t SizeWord(int w, int h, int levels) {
    int l = levels > 0 ? levels : 1;
    return (uint32_t(w - 1) & 0x1FFF) | (uint32_t(h - 1) & 0x1FFF) << 13 | (uint32_t(l - 1) & 0x3F) << 26;
}

void Link(Texture* t) {
    t->prev = nullptr;
    t->next = g_textures;
    if (g_textures) g_textures->prev = t;
    g_textures = t;
}

// Through its own links: games free thousands of textures oldest first.
void Unlink(Texture* t) {
    if (t->prev) t->prev->next = t->next;
    else if (g_textures == t) g_textures = t->next;
    else return;  // not in the list
    if (t->next) t->next->prev = t->prev;
    t->next = t->prev = nullptr;
}

// Copies width x height pixels from the system copy (pitch = allocated width) to locked rows.
void CopyRows(const Texture* t, uint8_t* dst, int dstPitch, int x, int y, int w, int h, int bpp) {
    int pitch = Texture_Width(t) * bpp;
    for (int row = 0; row < h; ++row)
        std::memcpy(dst + size_t(row) * dstPitch, t->systemCopyStart + size_t(y + row) * pitch + size_t(x) * bpp,
                    size_t(w) * bpp);
}

bool UploadThroughSystemTexture(Texture* t, int bpp) {
    ShimDevice* dev = g_D3D.device;
    auto* tex = static_cast<ShimTexture*>(t->texture);
    ShimTexture* temp = nullptr;
    if (FAILED(dev->CreateTexture(tex->width, tex->height, 1, 0, tex->format, D3DPOOL_SYSTEMMEM, &temp))) {
        DebugConsole->Output("Failed CreateTexture on SystemMem\n");
        return false;
    }
    D3DLOCKED_RECT lr;
    // Every row is written below: nothing needs clearing first.
    if (FAILED(dev->LockRect(temp->level0, &lr, nullptr, D3DLOCK_NO_DIRTY_UPDATE | D3DLOCK_DISCARD))) {
        temp->Release();
        return false;
    }
    CopyRows(t, static_cast<uint8_t*>(lr.pBits), lr.Pitch, 0, 0, Texture_Width(t), Texture_Height(t), bpp);
    dev->UnlockRect(temp->level0);
    tex->AddDirtyRect(nullptr);
    dev->UpdateTexture(temp, tex);
    temp->Release();
    return true;
}

int BytesPerPixel(const Texture* t) { return t->formatCode == 11 ? 2 : 4; }

// Copies width x height packed pixels into the record's copy, cut to its
// size; with clearRest the copy's bytes outside them are cleared.
void FillCopy(Texture* t, const uint8_t* src, int width, int height, bool clearRest) {
    const int aw = Texture_Width(t), ah = Texture_Height(t), bpp = BytesPerPixel(t);
    const int cw = width < aw ? width : aw, ch = height < ah ? height : ah;
    const size_t pitch = size_t(aw) * bpp, used = size_t(cw) * bpp;
    if (width == aw) {
        std::memcpy(t->systemCopyStart, src, pitch * size_t(ch));
    } else {
        for (int row = 0; row < ch; ++row) {
            uint8_t* dst = t->systemCopyStart + size_t(row) * pitch;
            std::memcpy(dst, src + size_t(row) * width * bpp, used);
            if (clearRest) std::memset(dst + used, 0, pitch - used);
        }
    }
    if (clearRest) std::memset(t->systemCopyStart + size_t(ch) * pitch, 0, size_t(ah - ch) * pitch);
}

// Sends the record's whole copy to the device texture.
bool UploadCopy(Texture* t, int level) {
    if (!g_D3D.device || !t->texture) return false;
    auto* tex = static_cast<ShimTexture*>(t->texture);
    const int bpp = BytesPerPixel(t);
    if (t->flags & TEXTURE_FLAG_MANAGED) {
        if (level != 0) return false;
        D3DLOCKED_RECT lr;
        // Every row is written: the device need not clear its copy first.
        if (FAILED(g_D3D.device->LockRect(tex->level0, &lr, nullptr, D3DLOCK_DISCARD))) return false;
        CopyRows(t, static_cast<uint8_t*>(lr.pBits), lr.Pitch, 0, 0, Texture_Width(t), Texture_Height(t), bpp);
        g_D3D.device->UnlockRect(tex->level0);
        return true;
    }
    return UploadThroughSystemTexture(t, bpp);
}

Texture* Create(int width, int height, int levels, int flags, int formatCode, bool clearCopy);

// A texture made from packed pixels: the copy is written once, and only its
// padding to the allocated size is cleared.
Texture* CreateFilled(const void* pixels, int width, int height, int levels, int formatCode) {
    Texture* t = Create(width, height, levels, 0, formatCode, false);
    if (!t) return nullptr;
    FillCopy(t, static_cast<const uint8_t*>(pixels), width, height, true);
    UploadCopy(t, 0);
    return t;
}

// The device texture of a record that has none yet, made straight from the
// pixels (width x height, padded with cleared texels to the allocated size)
// with no system copy: nothing writes them again, and reads ask the device.
bool MakeFixed(Texture* t, const uint8_t* pixels, int width, int height) {
    const uint32_t w = uint32_t(Texture_Width(t)), h = uint32_t(Texture_Height(t));
    const uint32_t format = FormatFromCode(t->formatCode, true);
    ShimDevice* dev = g_D3D.device;
    ShimTexture* tex = nullptr;
    HRESULT hr;
    if (!g_D3D.extended) {
        hr = dev->CreateTextureFromPixels(w, h, format, pixels, uint32_t(width), uint32_t(height), &tex);
    } else {
        // The default pool is filled through a temporary texture.
        hr = dev->CreateTexture(w, h, 1, 0, format, D3DPOOL_DEFAULT, &tex);
        ShimTexture* temp = nullptr;
        if (SUCCEEDED(hr) && FAILED(dev->CreateTexture(w, h, 1, 0, format, D3DPOOL_SYSTEMMEM, &temp))) {
            DebugConsole->Output("Failed CreateTexture on SystemMem\n");
            hr = E_FAIL;
        }
        D3DLOCKED_RECT lr;
        if (temp) hr = dev->LockRect(temp->level0, &lr, nullptr, D3DLOCK_NO_DIRTY_UPDATE | D3DLOCK_DISCARD);
        if (temp && SUCCEEDED(hr)) {
            Shim_CopyRowsCleared(lr.pBits, size_t(lr.Pitch), pixels, uint32_t(width), uint32_t(height), w, h,
                                 uint32_t(BytesPerPixel(t)));
            dev->UnlockRect(temp->level0);
            tex->AddDirtyRect(nullptr);
            hr = dev->UpdateTexture(temp, tex);
        }
        if (temp) temp->Release();
        if (FAILED(hr) && tex) {
            tex->Release();
            tex = nullptr;
        }
    }
    if (FAILED(hr) || !tex) {
        DebugConsole->Output("CreateTexture failed - %08x\n", uint32_t(hr));
        return false;
    }
    ShimSurface* level = nullptr;
    tex->GetSurfaceLevel(0, &level);
    t->texture = tex;
    t->colourSurface = level;
    t->flags = tex->pool == D3DPOOL_DEFAULT ? TEXTURE_FLAG_DEFAULT_POOL : TEXTURE_FLAG_MANAGED;
    return true;
}

}  // namespace

Texture* Texture_GetList() { return g_textures; }
int Texture_GetSwapCount() { return g_swaps; }
void Texture_ResetSwapCount() { g_swaps = 0; }
void Texture_SetDecodeHook(TextureDecodeHook hook) { g_decode = hook; }
int Texture_GetMaxSize() { return kMaxSize; }

bool Texture_ImageTooLarge(int64_t width, int64_t height, bool quiet) {
    // A decode then never costs more than the largest texture's pixels.
    if (height <= kMaxSize && width <= INT32_MAX && width * height <= int64_t(kMaxSize) * kMaxSize) return false;
    if (!quiet) SayTooLarge(width, height);
    return true;
}
void Texture_Flush(Texture*) {}

Texture* Texture_Create(int width, int height, int levels, int flags, int formatCode) {
    return Create(width, height, levels, flags, formatCode, true);
}

namespace {

Texture* Create(int width, int height, int levels, int flags, int formatCode, bool clearCopy) {
    if (!g_D3D.device || width <= 0 || height <= 0) return nullptr;
    bool target = flags & 1;
    uint32_t usage = 0, pool;
    if (target) {
        if (width > kMaxTargetSize || height > kMaxTargetSize) {
            Console_Notice("CreateTexture failed - %08x\n", uint32_t(D3DERR_INVALIDCALL));
            Console_Notice("A %d x %d render target is larger than any this runtime makes (%d x %d at most)\n", width,
                           height, kMaxTargetSize, kMaxTargetSize);
            return nullptr;
        }
        usage = D3DUSAGE_RENDERTARGET;
        pool = D3DPOOL_DEFAULT;
    } else {
        width = RoundUp(width);
        height = RoundUp(height);
        pool = g_D3D.extended ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    }
    auto* t = new Texture{};
    t->sizeWord = SizeWord(width, height, levels);
    t->formatCode = formatCode;
    t->systemCopy = MemoryManager::Alloc(size_t(width) * height * 4 + 16, __FILE__, __LINE__, clearCopy);
    t->systemCopyStart = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(t->systemCopy) + 15) & ~uintptr_t(15));
    Link(t);
    ShimDevice* dev = g_D3D.device;
    uint32_t format = FormatFromCode(formatCode, true);
    ShimTexture* tex = nullptr;
    HRESULT hr = dev->CreateTexture(uint32_t(width), uint32_t(height), 1, usage, format, pool, &tex);
    if (SUCCEEDED(hr) && target) {
        ShimSurface* colour = nullptr;
        ShimSurface* depth = nullptr;
        // A single-sampled target draws straight into its texture, so binding
        // it needs no copy; a multisampled one keeps its own surface.
        if (g_D3D.multisampleType == 0) tex->GetSurfaceLevel(0, &colour);
        else dev->CreateRenderTarget(uint32_t(width), uint32_t(height), format, g_D3D.multisampleType, false, &colour);
        hr = dev->CreateDepthStencilSurface(uint32_t(width), uint32_t(height), g_D3D.depthFormat,
                                            g_D3D.multisampleType, &depth);
        t->colourSurface = colour;
        t->depthSurface = depth;
        if (!colour) hr = D3DERR_INVALIDCALL;
    } else if (SUCCEEDED(hr)) {
        ShimSurface* level = nullptr;
        tex->GetSurfaceLevel(0, &level);
        t->colourSurface = level;
    }
    t->texture = tex;
    if (FAILED(hr)) {
        // Said on the terminal too: the game only sees -1 or a missing texture.
        Console_Notice("CreateTexture failed - %08x\n", uint32_t(hr));
        const uint32_t largest = g_D3D.caps.MaxTextureWidth;
        if (largest != 0 && (uint32_t(width) > largest || uint32_t(height) > largest))
            Console_Notice("A %d x %d texture is larger than this graphics device makes (%u x %u at most)\n", width,
                           height, largest, g_D3D.caps.MaxTextureHeight);
        // Nothing half-made is left behind.
        Texture_Free(t);
        return nullptr;
    }
    t->flags = pool == D3DPOOL_DEFAULT ? TEXTURE_FLAG_DEFAULT_POOL : TEXTURE_FLAG_MANAGED;
    return t;
}

}  // namespace

Texture* Texture_CreateFromPixels(const void* pixels, int width, int height, ImageInfo* info) {
    if (!pixels || width <= 0 || height <= 0 || TooLargeForTexture(width, height)) return nullptr;
    if (info) {
        *info = ImageInfo{};
        info->width = RoundUp(width);
        info->height = RoundUp(height);
        info->bits = 32;
        info->formatCode = 6;
    }
    return CreateFilled(pixels, width, height, 1, 6);
}

Texture* Texture_CreatePending(int width, int height) {
    if (!g_D3D.device || width <= 0 || height <= 0 || TooLargeForTexture(width, height)) return nullptr;
    auto* t = new Texture{};
    t->sizeWord = SizeWord(RoundUp(width), RoundUp(height), 1);
    t->formatCode = 6;
    Link(t);
    return t;
}

void Texture_AllocPendingPixels(const Texture* t, TexturePendingPixels* px) {
    if (px->start) return;
    // Not cleared: the decoder writes every byte, padding included. Pages of
    // its own, not a heap block: a decoder thread takes it and the main
    // thread frees it, and the decoder's arena would keep the pages.
    px->length = size_t(Texture_Width(t)) * size_t(Texture_Height(t)) * 4;
    px->start = static_cast<uint8_t*>(MemoryManager::MapBlock(px->length));
}

void Texture_FreePendingPixels(TexturePendingPixels* px) {
    MemoryManager::UnmapBlock(px->start, px->length);
    *px = TexturePendingPixels{};
}

bool Texture_FinishPending(Texture* t, TexturePendingPixels* px) {
    if (!t || !px->start || !g_D3D.device || t->texture) return false;
    // The decoder wrote every byte of the allocated size, padding included.
    const bool made = MakeFixed(t, px->start, Texture_Width(t), Texture_Height(t));
    Texture_FreePendingPixels(px);
    return made;
}

Texture* Texture_CreateFixed(const void* pixels, int width, int height, int formatCode) {
    if (!pixels || !g_D3D.device || width <= 0 || height <= 0 || TooLargeForTexture(width, height)) return nullptr;
    if (formatCode != 6 && formatCode != 11) return nullptr;
    auto* t = new Texture{};
    t->sizeWord = SizeWord(RoundUp(width), RoundUp(height), 1);
    t->formatCode = formatCode;
    Link(t);
    if (!MakeFixed(t, static_cast<const uint8_t*>(pixels), width, height)) {
        Texture_Free(t);
        return nullptr;
    }
    return t;
}

Texture* Texture_LoadFromMemory(const void* data, size_t size, ImageInfo* info, int formatCode, int flags) {
    if (!data || size < 4) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (std::memcmp(bytes, "RAW ", 4) != 0) return g_decode ? g_decode(data, size, info, formatCode, flags) : nullptr;
    if (size < 16) return nullptr;
    uint32_t w, h, type;
    std::memcpy(&w, bytes + 4, 4);
    std::memcpy(&h, bytes + 8, 4);
    std::memcpy(&type, bytes + 12, 4);
    if (type > 1) return nullptr;
    // The pixels must be there and fit the largest texture.
    if (w == 0 || h == 0 || TooLargeForTexture(w, h)) return nullptr;
    size_t bpp = type == 0 ? 4 : 2;
    if ((size - 16) / bpp / w < h) return nullptr;
    ImageInfo local{};
    ImageInfo* in = info ? info : &local;
    *in = ImageInfo{};
    in->width = int(w);
    in->height = int(h);
    in->mipLevels = 0;
    in->resourceType = -1;
    in->bits = type == 0 ? 32 : 16;
    in->formatCode = type == 0 ? 6 : 11;
    in->fileFormat = in->formatCode;
    // Converted in a copy: the package's own bytes stay as they are, so a second load reads the same image.
    std::vector<uint8_t> pixels(bytes + 16, bytes + 16 + size_t(w) * h * bpp);
    if (type == 0) {
        for (size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    } else {
        for (size_t i = 0; i < pixels.size(); i += 2) {
            uint16_t p = uint16_t(pixels[i] | pixels[i + 1] << 8);
            p = uint16_t((p & 0xF) << 12 | (p & 0xF0) << 4 | (p & 0xF00) >> 4 | (p & 0xF000) >> 12);
            pixels[i] = uint8_t(p);
            pixels[i + 1] = uint8_t(p >> 8);
        }
    }
    if (flags & TEXTURE_LOAD_FIXED) return Texture_CreateFixed(pixels.data(), int(w), int(h), in->formatCode);
    return CreateFilled(pixels.data(), int(w), int(h), 0, in->formatCode);
}

bool Texture_Upload(Texture* t, int level, int width, int height, const void* pixels) {
    if (!t || !pixels || !t->systemCopyStart || width <= 0 || height <= 0) return false;
    // Never more than the allocated copy holds.
    FillCopy(t, static_cast<const uint8_t*>(pixels), width, height, false);
    return UploadCopy(t, level);
}

bool Texture_UpdateRect(Texture* t, int x, int y, int width, int height) {
    if (!t || !t->systemCopyStart) return false;
    if (!t->texture) return true;
    int aw = Texture_Width(t), ah = Texture_Height(t);
    if (x < 0) { width += x; x = 0; }
    if (y < 0) { height += y; y = 0; }
    if (x + width > aw) width = aw - x;
    if (y + height > ah) height = ah - y;
    if (width <= 0 || height <= 0) return true;
    if (!g_D3D.device) return false;
    auto* tex = static_cast<ShimTexture*>(t->texture);
    int bpp = BytesPerPixel(t);
    if (t->flags & TEXTURE_FLAG_MANAGED) {
        D3DLOCKED_RECT lr;
        RECT r{x, y, x + width, y + height};
        if (FAILED(g_D3D.device->LockRect(tex->level0, &lr, &r, 0))) return false;
        CopyRows(t, static_cast<uint8_t*>(lr.pBits), lr.Pitch, x, y, width, height, bpp);
        g_D3D.device->UnlockRect(tex->level0);
        return true;
    }
    return UploadThroughSystemTexture(t, bpp);
}

bool Texture_DrawsIntoItself(const Texture* t) {
    auto* level = static_cast<const ShimSurface*>(t->colourSurface);
    return level && level->kind == ShimSurface::TextureLevel && level->owner == t->texture;
}

void Texture_Free(Texture* t) {
    if (!t) return;
    // What the open batch holds with this texture is drawn with it first:
    // games free a sprite, background or surface right after drawing it, and
    // only forgetting the texture would draw those vertices untextured.
    if (Batch_HoldsTexture(t)) Batch_Flush();
    Batch_ForgetTexture(t);
    if (g_lastBound && g_lastBound == t->texture) g_lastBound = nullptr;
    if (t->colourSurface) static_cast<ShimSurface*>(t->colourSurface)->Release();
    if (t->depthSurface) static_cast<ShimSurface*>(t->depthSurface)->Release();
    if (t->texture) static_cast<ShimTexture*>(t->texture)->Release();
    MemoryManager::Free(t->systemCopy);
    Unlink(t);
    delete t;
}

void Texture_Preload(Texture* t) {
    if (!t || !t->texture || !g_D3D.device || !(t->flags & TEXTURE_FLAG_MANAGED)) return;
    g_D3D.device->PreLoad(static_cast<ShimTexture*>(t->texture));
}

void Texture_SetPriority(Texture* t, uint32_t priority) {
    if (!t || !t->texture || !g_D3D.device || !(t->flags & TEXTURE_FLAG_MANAGED)) return;
    g_D3D.device->SetPriority(static_cast<ShimTexture*>(t->texture), priority);
}

uint32_t Texture_GetPriority(const Texture* t) {
    if (!t || !t->texture || !(t->flags & TEXTURE_FLAG_MANAGED)) return 0;
    return static_cast<const ShimTexture*>(t->texture)->priority;
}

void Texture_Bind(int stage, Texture* t) {
    if (stage < 0 || stage > 8 || !g_D3D.device) return;
    ShimDevice* dev = g_D3D.device;
    if (!t || !t->texture) {
        dev->SetTexture(uint32_t(stage), nullptr);
        return;
    }
    auto* tex = static_cast<ShimTexture*>(t->texture);
    if ((t->flags & TEXTURE_FLAG_DIRTY_TARGET) && !Texture_DrawsIntoItself(t)) {
        t->flags &= ~uint32_t(TEXTURE_FLAG_DIRTY_TARGET);
        ShimSurface* level = nullptr;
        if (SUCCEEDED(tex->GetSurfaceLevel(0, &level))) {
            RECT r{0, 0, Texture_Width(t), Texture_Height(t)};
            dev->StretchRect(static_cast<ShimSurface*>(t->colourSurface), &r, level, &r, D3DTEXF_LINEAR);
            level->Release();
        }
    }
    dev->SetTexture(uint32_t(stage), tex);
    if (tex != g_lastBound) {
        ++g_swaps;
        g_lastBound = tex;
    }
}

void D3D_SetTextureBlending(bool on) {
    if (!g_D3D.device) return;
    ShimDevice* dev = g_D3D.device;
    uint32_t op = on ? D3DTOP_MODULATE : D3DTOP_SELECTARG1;
    dev->SetTextureStageState(0, D3DTSS_COLOROP, op);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, op);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

bool RenderTarget_Push() {
    if (g_stackDepth >= kStackLevels || !g_D3D.device) return false;
    TargetLevel& level = g_stack[g_stackDepth];
    for (int i = 0; i < 4; ++i) {
        level.colour[i] = nullptr;
        if (i < g_D3D.renderTargetLimit && FAILED(g_D3D.device->GetRenderTarget(uint32_t(i), &level.colour[i])))
            level.colour[i] = nullptr;
    }
    if (FAILED(g_D3D.device->GetDepthStencilSurface(&level.depth))) level.depth = nullptr;
    ++g_stackDepth;
    return true;
}

bool RenderTarget_Pop() {
    if (!g_D3D.device || g_stackDepth == 0) return false;
    Batch_Flush();
    --g_stackDepth;
    TargetLevel& level = g_stack[g_stackDepth];
    for (int i = 0; i < g_D3D.renderTargetLimit && i < 4; ++i) {
        if (FAILED(g_D3D.device->SetRenderTarget(uint32_t(i), level.colour[i]))) return false;
        if (level.colour[i]) level.colour[i]->Release();
        level.colour[i] = nullptr;
    }
    if (FAILED(g_D3D.device->SetDepthStencilSurface(level.depth))) return false;
    if (level.depth) level.depth->Release();
    level.depth = nullptr;
    return true;
}

void RenderTarget_PopAll() {
    while (g_stackDepth > 0) {
        if (!RenderTarget_Pop()) {
            // A level that cannot be restored is dropped, so the loop ends.
            RenderTarget_Drop();
            break;
        }
    }
}

void RenderTarget_Drop() {
    // The saved references are given back so nothing leaks.
    for (int d = 0; d < kStackLevels; ++d) {
        for (auto*& s : g_stack[d].colour) {
            if (s) s->Release();
            s = nullptr;
        }
        if (g_stack[d].depth) g_stack[d].depth->Release();
        g_stack[d].depth = nullptr;
    }
    g_stackDepth = 0;
}

int RenderTarget_GetDepth() { return g_stackDepth; }

bool RenderTarget_Set(int index, Texture* t) {
    if (!g_D3D.device) return false;
    Batch_Flush();
    if (index < 0 || index >= g_D3D.renderTargetLimit || !t || !t->colourSurface) return false;
    HRESULT hr = g_D3D.device->SetRenderTarget(uint32_t(index), static_cast<ShimSurface*>(t->colourSurface));
    if (index == 0) hr = g_D3D.device->SetDepthStencilSurface(static_cast<ShimSurface*>(t->depthSurface));
    if (!Texture_DrawsIntoItself(t)) t->flags |= TEXTURE_FLAG_DIRTY_TARGET;
    return SUCCEEDED(hr);
}
