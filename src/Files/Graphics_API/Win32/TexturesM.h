// Device textures: creation in power-of-two sizes, uploads through a system
// copy, the "RAW " image format, render-target textures, the eight-level
// render-target stack and binding to sampler stages.
#pragma once

#include <cstddef>
#include <cstdint>

// A render target drawn into and not yet copied into its texture.
constexpr uint32_t TEXTURE_FLAG_DIRTY_TARGET = 1;
constexpr uint32_t TEXTURE_FLAG_DEFAULT_POOL = 8;
constexpr uint32_t TEXTURE_FLAG_MANAGED = 16;

struct Texture {
    int32_t formatCode;
    uint32_t sizeWord;        // bits 0-12 width - 1, 13-25 height - 1, 26-31 levels - 1
    uint32_t flags;
    void* texture;            // device objects, opaque above the device layer
    void* colourSurface;
    void* depthSurface;
    void* systemCopy;         // memory-manager block of width x height x 4 + 16 bytes; none when fixed
    uint8_t* systemCopyStart; // its first 16-byte aligned address
    Texture* next;            // the list of all textures, newest first
    Texture* prev;            // the newer neighbour, so a record leaves the list at once
};

struct ImageInfo {
    int width, height, bits, mipLevels, formatCode, resourceType, fileFormat;
};

// The texture's colour surface is its own level 0: a single-sampled render
// target (drawing lands in the texture, no copy on bind) or a plain texture.
bool Texture_DrawsIntoItself(const Texture* t);

inline int Texture_Width(const Texture* t) { return int(t->sizeWord & 0x1FFF) + 1; }
inline int Texture_Height(const Texture* t) { return int((t->sizeWord >> 13) & 0x1FFF) + 1; }

Texture* Texture_Create(int width, int height, int levels, int flags, int formatCode);
Texture* Texture_CreateFromPixels(const void* pixels, int width, int height, ImageInfo* info);
// A fixed texture: its pixels (width x height, format code 6 or 11) are
// never written again, as a texture page's are. Its device texture is made
// straight from them and the record keeps no system copy, so the pixels are
// held once, by the device; reading them back asks the device
// (Texture_ReadPixels), and uploads to it are refused.
Texture* Texture_CreateFixed(const void* pixels, int width, int height, int formatCode);
// A fixed 32-bit texture whose pixels are made later, off the main thread:
// the record (sizes rounded as usual) exists at once; its device texture
// comes with Texture_FinishPending.
Texture* Texture_CreatePending(int width, int height);

// The pixels of a pending texture while they are made.
struct TexturePendingPixels {
    uint8_t* start = nullptr;  // a block of memory pages of its own
    size_t length = 0;         // the allocated size's bytes
};
// Any thread: the block, rows of the allocated width, not cleared. Its
// pages go back to the system when it is freed, whichever thread made it.
void Texture_AllocPendingPixels(const Texture* texture, TexturePendingPixels* pixels);
// Any thread: frees what has not been taken.
void Texture_FreePendingPixels(TexturePendingPixels* pixels);
// Main thread, once every byte of the block is written: the device texture
// is made from it and the block freed; false (logged as a failed creation)
// when the device refuses.
bool Texture_FinishPending(Texture* texture, TexturePendingPixels* pixels);
// Texture_LoadFromMemory's flag for a texture page: the texture is fixed.
constexpr int TEXTURE_LOAD_FIXED = 0x100;
Texture* Texture_LoadFromMemory(const void* data, size_t size, ImageInfo* info, int formatCode, int flags);
bool Texture_Upload(Texture* texture, int level, int width, int height, const void* pixels);
bool Texture_UpdateRect(Texture* texture, int x, int y, int width, int height);
void Texture_Free(Texture* texture);
void Texture_Flush(Texture* texture);
int Texture_GetMaxSize();
// True for an image of that size that no texture could hold: taller than the
// largest texture, or more pixels than it has (a strip of frames may be
// wider, each frame becoming a texture of its own). Decoders ask from the
// image's header, before decoding; the refusal is said on the terminal
// unless quiet.
bool Texture_ImageTooLarge(int64_t width, int64_t height, bool quiet = false);
void Texture_Bind(int stage, Texture* texture);
// Residency hints; only managed textures take them, as on the device.
void Texture_Preload(Texture* texture);
void Texture_SetPriority(Texture* texture, uint32_t priority);
// The priority last set on a managed texture (0 when none or not managed).
uint32_t Texture_GetPriority(const Texture* texture);
void D3D_SetTextureBlending(bool on);

bool RenderTarget_Push();
bool RenderTarget_Pop();
void RenderTarget_PopAll();
bool RenderTarget_Set(int index, Texture* texture);
int RenderTarget_GetDepth();
// Drops the saved levels without restoring them (the frame end's recovery).
void RenderTarget_Drop();

// Head of the list of all textures, newest first.
Texture* Texture_GetList();
// Texture swaps since the overlay's last frame start.
int Texture_GetSwapCount();
void Texture_ResetSwapCount();
// Image decoding for data that is not "RAW " (PNG and the like) is a later
// layer's; until it registers here such data gives null.
using TextureDecodeHook = Texture* (*)(const void* data, size_t size, ImageInfo* info, int formatCode, int flags);
void Texture_SetDecodeHook(TextureDecodeHook hook);
