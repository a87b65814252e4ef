// The page formats stb_image reads for us. Only its BMP, TGA, PNM and HDR
// readers are built, inside this unit, so no other format it knows is
// reachable from a page's bytes. Run-length BMPs, which it does not read,
// go to SDL's BMP reader.
#include "Files/Graphics_API/PageImage_Main.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Platform/MemoryManager.h"

namespace {

// The reader's blocks, counted while a decode runs: a decode stopped part
// way (its data ended) gives back whatever the reader held.
thread_local std::vector<void*>* t_blocks = nullptr;

void Forget(void* block) {
    auto it = std::find(t_blocks->begin(), t_blocks->end(), block);
    if (it != t_blocks->end()) t_blocks->erase(it);
}

void* ReaderAlloc(size_t size) {
    void* block = std::malloc(size);
    if (block != nullptr && t_blocks != nullptr) t_blocks->push_back(block);
    return block;
}

// The readers built here never grow a block; the reader's interface asks
// for this all the same.
[[maybe_unused]] void* ReaderRealloc(void* old, size_t size) {
    if (old != nullptr && t_blocks != nullptr) Forget(old);
    void* block = std::realloc(old, size);
    if (t_blocks != nullptr) {
        if (block != nullptr) t_blocks->push_back(block);
        else if (old != nullptr && size != 0) t_blocks->push_back(old);
    }
    return block;
}

void ReaderFree(void* block) {
    if (block != nullptr && t_blocks != nullptr) Forget(block);
    std::free(block);
}

}  // namespace

#define STBI_MALLOC(size) ReaderAlloc(size)
#define STBI_REALLOC(block, size) ReaderRealloc(block, size)
#define STBI_FREE(block) ReaderFree(block)
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PNM
#define STBI_ONLY_HDR
// The largest texture's side (checked against Texture_GetMaxSize below): no
// reader allocates for more, whatever a header says.
#define STBI_MAX_DIMENSIONS 4096
#include <stb/stb_image.h>

namespace {

uint32_t Get32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t Get16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

bool HeaderSizeIsDIB(uint32_t size) { return size == 12 || size == 40 || size == 56 || size == 108 || size == 124; }

// A packed DIB: a bitmap header of a size the reader knows, one plane.
bool IsDIB(const unsigned char* data, int size) {
    if (size < 12 || !HeaderSizeIsDIB(Get32(data))) return false;
    const uint32_t header = Get32(data);
    if (header == 12) return Get16(data + 8) == 1;
    return size >= 16 && Get16(data + 12) == 1;
}

// The file header a packed DIB lacks, so the BMP reader takes it: the pixels
// start after the bitmap header, its colour masks and its colour table.
bool AddFileHeader(const unsigned char* data, int size, std::vector<unsigned char>* out, std::string* why) {
    const uint32_t header = Get32(data);
    uint64_t start = 14 + uint64_t(header);
    if (header == 12) {
        const uint32_t bits = Get16(data + 10);
        if (bits <= 8) start += 3ull << bits;
    } else {
        if (size < 36) {
            *why = "its bitmap header is cut short";
            return false;
        }
        const uint32_t bits = Get16(data + 14), compression = Get32(data + 16), used = Get32(data + 32);
        if (header == 40 && compression == 3) start += 12;  // the three colour masks
        start += 4 * uint64_t(used != 0 ? used : bits <= 8 ? 1u << bits : 0u);
    }
    if (start > uint64_t(size) + 14) {
        *why = "its colour table runs past the end of the data";
        return false;
    }
    const uint32_t total = uint32_t(size) + 14;
    const unsigned char file[14] = {'B', 'M', uint8_t(total), uint8_t(total >> 8), uint8_t(total >> 16),
                                    uint8_t(total >> 24), 0, 0, 0, 0, uint8_t(start), uint8_t(start >> 8),
                                    uint8_t(start >> 16), uint8_t(start >> 24)};
    out->assign(file, file + 14);
    out->insert(out->end(), data, data + size);
    return true;
}

// Thrown from the byte source when the image needs bytes the data does not
// have: the reader would go on to its last pixel on made-up bytes (for a
// large header, hundreds of megabytes of them), so it is stopped there.
struct DataEnded {};

// The reader's byte source. Its first read fills the reader's own look-ahead
// buffer, as every later refill does: a refill that finds nothing left means
// more was wanted, while its buffer is allowed to come back part full near
// the end. Any other read is for bytes the image needs, all of them.
constexpr int64_t kMostPixelsPerByte = 128;

struct Source {
    const unsigned char* data;
    int size, at;
    const char* refillBuffer;
};

int SourceRead(void* user, char* into, int count) {
    auto* s = static_cast<Source*>(user);
    if (s->refillBuffer == nullptr) s->refillBuffer = into;
    if (count <= 0) return 0;
    const int left = s->size - s->at;
    if (into == s->refillBuffer ? left <= 0 : count > left) throw DataEnded{};
    const int n = std::min(count, left);
    std::memcpy(into, s->data + s->at, size_t(n));
    s->at += n;
    return n;
}

void SourceSkip(void* user, int count) {
    auto* s = static_cast<Source*>(user);
    if (count > 0) s->at += std::min(count, s->size - s->at);
}

int SourceEnd(void* user) {
    const auto* s = static_cast<const Source*>(user);
    return s->at >= s->size;
}

// Two faults of the PNM reader are kept from it here: it adds up a header
// number's digits in an int without a bound, and it converts samples of
// more than 8 bits with its 8-bit routine, reading past their block. Such
// headers are refused before it sees them.
bool IsPNMSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool PNMHeaderReadable(const unsigned char* data, int size, std::string* why) {
    int at = 2;
    for (int number = 0; number < 3; ++number) {
        for (;;) {
            while (at < size && IsPNMSpace(data[at])) ++at;
            if (at >= size || data[at] != '#') break;
            while (at < size && data[at] != '\n' && data[at] != '\r') ++at;
        }
        int digits = 0, value = 0;
        for (; at < size && data[at] >= '0' && data[at] <= '9' && digits <= 9; ++at, ++digits)
            if (digits < 9) value = value * 10 + (data[at] - '0');
        if (digits > 9) {
            *why = "a number in its header is longer than any image size";
            return false;
        }
        if (digits == 0) return true;  // the reader says what is wrong
        if (number == 2 && value > 255) {
            *why = "PPM and PGM images of more than 8 bits a sample are not read";
            return false;
        }
    }
    return true;
}

uint8_t ToByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return uint8_t(v * 255.0f + 0.5f);
}

// A page is one texture: a size the header gives is refused when no texture
// holds it, or when the data is too short for it. No format but run lengths
// packs more than 128 pixels into a byte (1-bit BMP rows hold 8, a TGA run
// of 128 takes at least 2 bytes), so such a header is refused before a large
// image is read from nothing; a run-length BMP may skip whole rows with two
// bytes, and its reader stops where its data does.
bool SizeAllowed(int w, int h, int size, bool runLengths, std::string* why) {
    char text[160];
    if (w <= 0 || h <= 0) {
        std::snprintf(text, sizeof text, "its header gives no size (%d x %d)", w, h);
    } else if (w > Texture_GetMaxSize() || h > Texture_GetMaxSize()) {
        std::snprintf(text, sizeof text, "a %d x %d image is larger than the largest texture (%d x %d)", w, h,
                      Texture_GetMaxSize(), Texture_GetMaxSize());
    } else if (!runLengths && int64_t(w) * h > int64_t(size) * kMostPixelsPerByte) {
        std::snprintf(text, sizeof text, "its data (%d bytes) is too short for a %d x %d image", size, w, h);
    } else {
        return true;
    }
    *why = text;
    return false;
}

constexpr const char* kDataEnded = "its image data ends before its last pixel";

// --- run-length BMP, through SDL's reader --------------------------------

// A BMP (with its file header) whose pixels are run lengths: compression 1
// (8-bit indices) or 2 (4-bit). The oldest header has no such field.
uint32_t BMPCompression(const unsigned char* data, int size) {
    if (size < 34 || Get32(data + 14) < 40) return 0;
    return Get32(data + 30);
}

// SDL's reader reads through this span, which notes when it asked for bytes
// past the end: SDL's own words for that are about streams.
struct Span {
    const unsigned char* data;
    Sint64 size, at;
    bool ended;
};

Span* SpanOf(SDL_RWops* rw) { return static_cast<Span*>(rw->hidden.unknown.data1); }

Sint64 SpanSize(SDL_RWops* rw) { return SpanOf(rw)->size; }

Sint64 SpanSeek(SDL_RWops* rw, Sint64 offset, int whence) {
    Span* s = SpanOf(rw);
    const Sint64 base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? s->at : s->size;
    if (offset < -base) s->at = 0;
    else if (offset > s->size - base) s->at = s->size;
    else s->at = base + offset;
    return s->at;
}

size_t SpanRead(SDL_RWops* rw, void* into, size_t size, size_t count) {
    Span* s = SpanOf(rw);
    if (size == 0 || count == 0) return 0;
    const size_t whole = std::min(count, size_t(s->size - s->at) / size);
    if (whole < count) s->ended = true;
    std::memcpy(into, s->data + s->at, whole * size);
    s->at += Sint64(whole * size);
    return whole;
}

size_t SpanWrite(SDL_RWops*, const void*, size_t, size_t) { return 0; }

int SpanClose(SDL_RWops* rw) {
    SDL_FreeRW(rw);
    return 0;
}

uint32_t* DecodeRunLengthBMP(const unsigned char* data, int size, int* width, int* height, std::string* why) {
    const uint32_t compression = BMPCompression(data, size), bits = Get16(data + 28);
    if (bits != (compression == 1 ? 8u : 4u)) {
        char text[96];
        std::snprintf(text, sizeof text, "its run lengths are of %u-bit pixels, which no BMP has", bits);
        *why = text;
        return nullptr;
    }
    const int w = int(Get32(data + 18)), h = int(Get32(data + 22));
    if (!SizeAllowed(w, h, size, true, why)) return nullptr;
    Span span{data, size, 0, false};
    SDL_RWops* rw = SDL_AllocRW();
    if (rw == nullptr) {
        *why = SDL_GetError();
        return nullptr;
    }
    rw->size = SpanSize;
    rw->seek = SpanSeek;
    rw->read = SpanRead;
    rw->write = SpanWrite;
    rw->close = SpanClose;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = &span;
    SDL_Surface* read = SDL_LoadBMP_RW(rw, 1);
    SDL_Surface* argb = read != nullptr ? SDL_ConvertSurfaceFormat(read, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
    if (argb == nullptr) *why = span.ended ? kDataEnded : SDL_GetError();
    else if (argb->w != w || argb->h != h) *why = "its size changed while it was read";
    uint32_t* pixels = nullptr;
    if (why->empty()) {
        pixels = static_cast<uint32_t*>(MemoryManager::Alloc(size_t(w) * size_t(h) * 4, __FILE__, __LINE__, false));
        for (int y = 0; y < h; ++y)
            std::memcpy(pixels + size_t(y) * size_t(w), static_cast<const uint8_t*>(argb->pixels) + size_t(y) * size_t(argb->pitch),
                        size_t(w) * 4);
        *width = w;
        *height = h;
    }
    SDL_FreeSurface(argb);
    SDL_FreeSurface(read);
    return pixels;
}

// --- stb_image's readers ----------------------------------------------------

// The reader's pixels, or null with *why set. A decode whose data ends is
// stopped there and gives back what the reader held.
void* ReadWithStb(const unsigned char* data, int size, bool light, int* w, int* h, std::string* why) {
    Source source{data, size, 0, nullptr};
    const stbi_io_callbacks callbacks{SourceRead, SourceSkip, SourceEnd};
    std::vector<void*> blocks;
    blocks.reserve(16);
    t_blocks = &blocks;
    void* decoded = nullptr;
    int comp = 0;
    try {
        if (light) decoded = stbi_loadf_from_callbacks(&callbacks, &source, w, h, &comp, 4);
        else decoded = stbi_load_from_callbacks(&callbacks, &source, w, h, &comp, 4);
    } catch (const DataEnded&) {
        for (void* block : blocks) std::free(block);
        t_blocks = nullptr;
        *why = kDataEnded;
        return nullptr;
    }
    t_blocks = nullptr;
    if (decoded == nullptr) *why = stbi_failure_reason();
    return decoded;
}

}  // namespace

PageImageFormat PageImage_Identify(const unsigned char* data, int size) {
    if (data == nullptr || size < 2) return PageImageFormat::None;
    if (data[0] == 'B' && data[1] == 'M') return PageImageFormat::BMP;
    if (data[0] == 'P' && (data[1] == 'F' || data[1] == 'f')) return PageImageFormat::PFM;
    if (data[0] == 'P' && data[1] >= '1' && data[1] <= '7') return PageImageFormat::PNM;
    if (data[0] == '#' && data[1] == '?') return PageImageFormat::HDR;
    if (IsDIB(data, size)) return PageImageFormat::DIB;
    int w, h, comp;
    if (stbi_info_from_memory(data, size, &w, &h, &comp)) return PageImageFormat::TGA;
    return PageImageFormat::None;
}

const char* PageImage_FormatName(PageImageFormat format) {
    switch (format) {
        case PageImageFormat::BMP: return "BMP";
        case PageImageFormat::DIB: return "DIB";
        case PageImageFormat::TGA: return "TGA";
        case PageImageFormat::PNM: return "PNM";
        case PageImageFormat::HDR: return "HDR";
        case PageImageFormat::PFM: return "PFM";
        case PageImageFormat::None: break;
    }
    return "unknown";
}

uint32_t* DecodePageImage(const unsigned char* data, int size, int* width, int* height, std::string* why) {
    std::string local;
    if (why == nullptr) why = &local;
    why->clear();
    *width = *height = -1;
    const PageImageFormat format = PageImage_Identify(data, size);
    switch (format) {
        case PageImageFormat::None:
            *why = "not an image of a format this runtime reads";
            return nullptr;
        case PageImageFormat::PFM:
            *why = "PFM (floating-point) images have no decoder in this runtime";
            return nullptr;
        case PageImageFormat::PNM:
            if (data[1] != '5' && data[1] != '6') {
                *why = std::string("only binary PPM and PGM images (P6, P5) are read, not P") + char(data[1]);
                return nullptr;
            }
            if (!PNMHeaderReadable(data, size, why)) return nullptr;
            break;
        default: break;
    }
    std::vector<unsigned char> withHeader;
    if (format == PageImageFormat::DIB) {
        if (!AddFileHeader(data, size, &withHeader, why)) return nullptr;
        data = withHeader.data();
        size = int(withHeader.size());
    }
    if (format == PageImageFormat::BMP || format == PageImageFormat::DIB) {
        const uint32_t compression = BMPCompression(data, size);
        if (compression == 1 || compression == 2) return DecodeRunLengthBMP(data, size, width, height, why);
    }
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, size, &w, &h, &comp)) {
        // The size reader only says no format matched; the pixel reader
        // stops at the same header check and says what it found wrong.
        int lw, lh, lc;
        stbi_uc* none = stbi_load_from_memory(data, size, &lw, &lh, &lc, 4);
        *why = none == nullptr ? stbi_failure_reason() : "its header cannot be read";
        stbi_image_free(none);
        return nullptr;
    }
    // A BMP whose rows run from the top gives its height negative.
    if ((format == PageImageFormat::BMP || format == PageImageFormat::DIB) && h < 0 && h > INT_MIN) h = -h;
    if (!SizeAllowed(w, h, size, false, why)) return nullptr;
    int dw = 0, dh = 0;
    const bool light = format == PageImageFormat::HDR;
    void* decoded = ReadWithStb(data, size, light, &dw, &dh, why);
    if (decoded == nullptr) return nullptr;
    if (dw != w || dh != h) {
        stbi_image_free(decoded);
        *why = "its size changed while it was read";
        return nullptr;
    }
    const size_t count = size_t(w) * size_t(h);
    auto* pixels = static_cast<uint32_t*>(MemoryManager::Alloc(count * 4, __FILE__, __LINE__, false));
    if (light) {
        // Light values are clamped to what a byte holds, as a conversion to
        // an 8-bit texture does.
        const float* f = static_cast<const float*>(decoded);
        for (size_t i = 0; i < count; ++i, f += 4)
            pixels[i] = uint32_t(ToByte(f[3])) << 24 | uint32_t(ToByte(f[0])) << 16 | uint32_t(ToByte(f[1])) << 8 |
                        ToByte(f[2]);
    } else {
        const auto* p = static_cast<const unsigned char*>(decoded);
        for (size_t i = 0; i < count; ++i, p += 4)
            pixels[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    stbi_image_free(decoded);
    *width = w;
    *height = h;
    return pixels;
}
