// PNG reading and writing through libpng. libpng reports errors by longjmp,
// so the functions that set the jump point hold only plain data.
#include "Files/Graphics_API/PNG_Main.h"

#include <atomic>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <png.h>
#include <zlib.h>

#include "Files/Base/Console.h"
#include "Files/Graphics_API/JPEG_Main.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Platform/MemoryManager.h"

namespace {

struct PNGCache {
    const unsigned char* data = nullptr;
    int size = 0;
    int position = 0;
    int width = 0;
    int height = 0;
    uint32_t* pixels = nullptr;
    bool quiet = false;  // no log lines: a worker thread's decode
    // Set: rows go straight into this block (pitch bytes apart), which must
    // hold exactly width x height pixels; the cancel flag stops the decode.
    uint8_t* into = nullptr;
    size_t pitch = 0;
    int intoWidth = 0, intoHeight = 0;
    const std::atomic<bool>* cancel = nullptr;
    char reason[160] = {};  // why the decode failed
};

PNGCache* g_PNGCache = nullptr;
// Why the last DecodePNG that failed did (main thread, as that decode is).
char g_lastFailure[160] = {};

void SetReason(PNGCache* cache, const char* format, ...) __attribute__((format(printf, 2, 3)));
void SetReason(PNGCache* cache, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(cache->reason, sizeof cache->reason, format, args);
    va_end(args);
}

void PNGRead(png_structp png, png_bytep out, size_t count) {
    auto* cache = static_cast<PNGCache*>(png_get_io_ptr(png));
    if (count > static_cast<size_t>(cache->size - cache->position)) png_error(png, "data ends early");
    std::memcpy(out, cache->data + cache->position, count);
    cache->position += static_cast<int>(count);
}

void PNGWarning(png_structp, png_const_charp) {}
// A read's error says why in libpng's words; a write's has no cache.
void PNGError(png_structp png, png_const_charp message) {
    if (auto* cache = static_cast<PNGCache*>(png_get_error_ptr(png)))
        SetReason(cache, "%s", message != nullptr ? message : "libpng gave no reason");
    png_longjmp(png, 1);
}

// Largest block libpng may allocate for one ancillary chunk (texts, colour
// profiles, unknown chunks), compressed ones after inflating.
constexpr png_alloc_size_t kChunkMax = 8u << 20;
constexpr png_uint_32 kChunkCacheMax = 256;

// The whole file is in memory, so a chunk that claims more bytes than are
// left is broken: refuse it before libpng allocates what it claims.
bool ChunksFit(PNGCache* cache) {
    const unsigned char* data = cache->data;
    const int size = cache->size;
    size_t at = 8;
    const size_t end = static_cast<size_t>(size);
    while (end - at >= 8) {
        const unsigned char* p = data + at;
        const uint32_t length = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        if (length > end - at - 8 || end - at - 8 - length < 4) {
            SetReason(cache, "chunk %.4s claims %u bytes, more than the data holds",
                      reinterpret_cast<const char*>(p + 4), length);
            if (!cache->quiet) DebugConsole->Output("ReadPNG :: %s\n", cache->reason);
            return false;
        }
        if (std::memcmp(p + 4, "IEND", 4) == 0) break;
        at += 12 + static_cast<size_t>(length);
    }
    return true;
}

// Every PNG comes out as 8-bit B, G, R, A.
bool ReadPNG(PNGCache* cache) {
    if (cache->size < 8 || png_sig_cmp(cache->data, 0, 8) != 0) {
        SetReason(cache, "not a PNG");
        if (!cache->quiet) DebugConsole->Output("Not a PNG\n");
        return false;
    }
    if (!ChunksFit(cache)) {
        if (!cache->quiet) DebugConsole->Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, cache, PNGError, PNGWarning);
    if (png == nullptr) {
        SetReason(cache, "libpng could not start a read");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    png_bytep* volatile rows = nullptr;
    uint32_t* volatile pixels = nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        if (rows != nullptr) MemoryManager::Free(rows);
        if (pixels != nullptr) MemoryManager::Free(pixels);
        if (!cache->quiet) DebugConsole->Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    cache->position = 8;
    png_set_read_fn(png, cache, PNGRead);
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
    png_set_chunk_malloc_max(png, kChunkMax);
    png_set_chunk_cache_max(png, kChunkCacheMax);
    png_read_info(png, info);
    // Refused from the header, before a pixel is decoded: a small file may
    // declare an image of gigabytes.
    if (Texture_ImageTooLarge(png_get_image_width(png, info), png_get_image_height(png, info), cache->quiet)) {
        SetReason(cache, "a %u x %u image is larger than the largest texture", png_get_image_width(png, info),
                  png_get_image_height(png, info));
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const int type = png_get_color_type(png, info);
    // Palettes, low-depth grey and transparency chunks expand to full
    // channels; 16-bit channels drop to 8 so every caller sees 4 bytes a pixel.
    // A transparency chunk on a grey or RGB image clears its key colour too:
    // an image that names a see-through colour is never drawn solid.
    png_set_expand(png);
    png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    if (!Image_SizeFits(w, h) || png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4)
        png_error(png, "unsupported size");
    if (cache->into != nullptr) {
        if (w != png_uint_32(cache->intoWidth) || h != png_uint_32(cache->intoHeight)) png_error(png, "size changed");
        // Row by row so a decode can stop between rows when the game ends.
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < h; ++y) {
                if ((y & 63) == 0 && cache->cancel != nullptr && cache->cancel->load(std::memory_order_relaxed))
                    png_error(png, "cancelled");
                png_read_row(png, cache->into + y * cache->pitch, nullptr);
            }
        png_destroy_read_struct(&png, &info, nullptr);
        cache->width = static_cast<int>(w);
        cache->height = static_cast<int>(h);
        return true;
    }
    // Every row is written by the decoder (or the block is dropped on error).
    pixels = static_cast<uint32_t*>(MemoryManager::Alloc(static_cast<size_t>(w) * h * 4, __FILE__, __LINE__, false));
    rows = static_cast<png_bytep*>(MEM_ALLOC(sizeof(png_bytep) * h));
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = reinterpret_cast<png_bytep>(pixels + static_cast<size_t>(y) * w);
    png_read_image(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    MemoryManager::Free(rows);
    cache->width = static_cast<int>(w);
    cache->height = static_cast<int>(h);
    cache->pixels = pixels;
    return true;
}

void PNGAppend(png_structp png, png_bytep data, size_t count) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), count);
}
void PNGFlush(png_structp) {}

bool WritePNG(std::string* out, const unsigned char* pixels, int width, int height, bool bgra) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGError, PNGWarning);
    if (png == nullptr) {
        DebugConsole->Output("[write_png_file] png_create_write_struct failed\n");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        DebugConsole->Output("[write_png_file] png_create_info_struct failed\n");
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    png_bytep* volatile rows = nullptr;
    const char* volatile stage = "[write_png_file] Error during init_io\n";
    if (setjmp(png_jmpbuf(png))) {
        DebugConsole->Output("%s", stage);
        png_destroy_write_struct(&png, &info);
        if (rows != nullptr) MemoryManager::Free(rows);
        return false;
    }
    png_set_write_fn(png, out, PNGAppend, PNGFlush);
    stage = "[write_png_file] Error during writing header\n";
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (bgra) png_set_bgr(png);
    stage = "[write_png_file] Error during writing bytes\n";
    rows = static_cast<png_bytep*>(MEM_ALLOC(sizeof(png_bytep) * static_cast<size_t>(height)));
    for (int y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(pixels + static_cast<size_t>(y) * width * 4);
    png_write_image(png, rows);
    stage = "[write_png_file] Error during end of write";
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    MemoryManager::Free(rows);
    return true;
}

}  // namespace

uint32_t* DecodePNG(const unsigned char* data, int size, int* width, int* height, bool /*reduce*/) {
    // No texture reduction is ever asked of this program: the divisor is 1.
    if (g_PNGCache == nullptr) {
        g_PNGCache = new PNGCache();
        g_PNGCache->data = data;
        g_PNGCache->size = data != nullptr && size > 0 ? size : 0;
        if (!ReadPNG(g_PNGCache)) {
            std::memcpy(g_lastFailure, g_PNGCache->reason, sizeof g_lastFailure);
            delete g_PNGCache;
            g_PNGCache = nullptr;
            if (width != nullptr) *width = -1;
            if (height != nullptr) *height = -1;
            return nullptr;
        }
    }
    if (width != nullptr) *width = g_PNGCache->width;
    if (height != nullptr) *height = g_PNGCache->height;
    return g_PNGCache->pixels;
}

const char* PNG_LastFailure() { return g_lastFailure; }

uint32_t* PNG_DecodeQuietly(const unsigned char* data, int size, int* width, int* height) {
    PNGCache cache;
    cache.data = data;
    cache.size = data != nullptr && size > 0 ? size : 0;
    cache.quiet = true;
    if (!ReadPNG(&cache)) return nullptr;
    *width = cache.width;
    *height = cache.height;
    return cache.pixels;
}

namespace {

// The signature, then the header chunk: length 13, "IHDR", width, height,
// five bytes of format and its checksum (checked when asked).
bool HeaderChunk(const unsigned char* data, int size, bool checked, uint32_t* width, uint32_t* height) {
    if (data == nullptr || size < (checked ? 33 : 24) || png_sig_cmp(data, 0, 8) != 0 ||
        std::memcmp(data + 12, "IHDR", 4) != 0)
        return false;
    const auto word = [&](int at) {
        return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
    };
    if (word(8) != 13) return false;
    if (checked && word(29) != uint32_t(crc32(0, data + 12, 17))) return false;
    *width = word(16);
    *height = word(20);
    return true;
}

}  // namespace

bool PNG_ReadSize(const unsigned char* data, int size, int* width, int* height) {
    uint32_t w = 0, h = 0;
    if (!HeaderChunk(data, size, false, &w, &h) || !Image_SizeFits(w, h)) return false;
    *width = int(w);
    *height = int(h);
    return true;
}

bool PNG_ReadHeaderSize(const unsigned char* data, int size, int* width, int* height) {
    uint32_t w = 0, h = 0;
    if (width == nullptr || height == nullptr || !HeaderChunk(data, size, true, &w, &h) || w == 0 || h == 0 ||
        w > PNG_UINT_31_MAX || h > PNG_UINT_31_MAX)
        return false;
    *width = int(w);
    *height = int(h);
    return true;
}

bool PNG_DecodeInto(const unsigned char* data, int size, uint8_t* pixels, size_t pitch, int width, int height,
                    const std::atomic<bool>* cancel) {
    PNGCache cache;
    cache.data = data;
    cache.size = data != nullptr && size > 0 ? size : 0;
    cache.quiet = true;
    cache.into = pixels;
    cache.pitch = pitch;
    cache.intoWidth = width;
    cache.intoHeight = height;
    cache.cancel = cancel;
    return pixels != nullptr && pitch >= size_t(width) * 4 && ReadPNG(&cache);
}

void FreeDecodedPNG() {
    if (g_PNGCache == nullptr) return;
    if (g_PNGCache->pixels != nullptr) MemoryManager::Free(g_PNGCache->pixels);
    delete g_PNGCache;
    g_PNGCache = nullptr;
}

bool PNG_WriteFile(const char* path, const unsigned char* pixels, int width, int height, bool bgra) {
    if (path == nullptr || pixels == nullptr || !Image_SizeFits(width, height)) return false;
    // Encoded whole first, then written by the file layer: a failed write
    // leaves no half image, and the save area's links are never followed.
    std::string png;
    if (!WritePNG(&png, pixels, width, height, bgra)) return false;
    if (png.size() > 0x7FFFFF00u || !_WriteFile(path, png.data(), static_cast<int>(png.size()))) {
        DebugConsole->Output("[write_png_file] File %s could not be opened for writing\n", path);
        return false;
    }
    return true;
}

bool write_png_file(const char* name, const unsigned char* pixels, int width, int height) {
    if (name == nullptr) return false;
    char path[2048];
    LoadSave_GetSavePath(path, name);
    if (path[0] == '\0') return false;
    return PNG_WriteFile(path, pixels, width, height, false);
}
