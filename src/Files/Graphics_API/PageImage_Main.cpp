// The page formats stb_image reads for us. Only its BMP, TGA, PNM and HDR
// readers are built, inside this unit, so no other format it knows is
// reachable from a page's bytes. Run-length BMPs, which it does not read,
// are read here.
#include "Files/Graphics_API/PageImage_Main.h"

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
// holds it, or when the data is too short for it. No format packs more than
// 128 pixels into a byte (1-bit BMP rows hold 8, a TGA run of 128 takes at
// least 2 bytes, a BMP run of 255 two), so such a header is refused before a
// large image is read from nothing. A run-length BMP may also skip whole
// rows with two bytes: its codes are counted first (DecodeRunLengthBMP), and
// what its skips stand for comes on top of those 128 pixels a byte.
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

// --- run-length BMP -------------------------------------------------------

// A BMP (with its file header) whose pixels are run lengths: compression 1
// (8-bit indices) or 2 (4-bit). The oldest header has no such field.
uint32_t BMPCompression(const unsigned char* data, int size) {
    if (size < 34 || Get32(data + 14) < 40) return 0;
    return Get32(data + 30);
}

// A run-length image's codes, rows from the bottom: a run (a count, then one
// byte whose index, or for 4-bit pixels whose two indices in turn, it
// repeats), or a zero and an escape: 0 ends the row, 1 the image, 2 moves
// right and up by the next two bytes, and 3-255 is a stretch of that many
// indices, padded to an even number of bytes.
struct RunImage {
    const unsigned char* codes;
    size_t size;
    int bits;
    uint64_t width, height;
    uint32_t colours[256];  // past the colour table: 0, clear black
};

// Walks the codes once: with `out` null it only counts, else it also writes
// the pixels (rows from the top; the caller filled them with colour 0, which
// a skipped pixel keeps). A run or stretch that runs past its row's end is
// cut there: the rest of its pixels are dropped, as is whatever else the
// row's codes place. Null, or what is wrong.
//
// *counted gets what the codes account for: every pixel a run or stretch
// places, and every pixel a row end, move or image end passes over, but no
// more than one row's width for each two bytes of such a code. A few bytes
// of skips would otherwise stand for a whole 4096 x 4096 page; an image that
// skips its empty rows one row end at a time is counted whole.
const char* WalkRuns(const RunImage& image, uint32_t* out, uint64_t* counted) {
    const uint64_t w = image.width, h = image.height, whole = w * h;
    uint64_t x = 0, y = 0;  // x may pass the row's end, y the last row
    size_t at = 0;
    const auto position = [&] { return std::min(y * w + std::min(x, w), whole); };
    const auto passed = [&](uint64_t from, uint64_t codeBytes) {
        *counted += std::min(position() - from, w * codeBytes / 2);
    };
    // n pixels from index(i), i = 0..n-1, at the cursor.
    const auto place = [&](uint64_t n, auto index) {
        const uint64_t shown = y < h && x < w ? std::min(n, w - x) : 0;
        *counted += shown;
        if (out != nullptr && shown != 0) {  // the row exists only then
            uint32_t* row = out + (h - 1 - y) * w + x;
            for (uint64_t i = 0; i < shown; ++i) row[i] = image.colours[index(i)];
        }
        x += n;
    };
    for (;;) {
        if (image.size - at < 2) return kDataEnded;
        const unsigned first = image.codes[at], second = image.codes[at + 1];
        at += 2;
        if (first != 0) {
            if (image.bits == 8) place(first, [&](uint64_t) { return second; });
            else place(first, [&](uint64_t i) { return i % 2 == 0 ? second >> 4 : second & 15u; });
            continue;
        }
        const uint64_t from = position();
        if (second == 0) {  // the row's end
            x = 0;
            ++y;
            passed(from, 2);
        } else if (second == 1) {  // the image's end
            x = w;
            y = h;
            passed(from, 2);
            return nullptr;
        } else if (second == 2) {  // a move right and up
            if (image.size - at < 2) return kDataEnded;
            x += image.codes[at];
            y += image.codes[at + 1];
            at += 2;
            passed(from, 4);
        } else {  // a stretch of indices
            const size_t bytes = image.bits == 8 ? second : (second + 1u) / 2;
            if (image.size - at < bytes + bytes % 2) return kDataEnded;
            const unsigned char* p = image.codes + at;
            if (image.bits == 8) place(second, [&](uint64_t i) { return p[i]; });
            else place(second, [&](uint64_t i) { return i % 2 == 0 ? p[i / 2] >> 4 : p[i / 2] & 15u; });
            at += bytes + bytes % 2;
        }
    }
}

uint32_t* DecodeRunLengthBMP(const unsigned char* data, int size, int* width, int* height, std::string* why) {
    const uint32_t compression = BMPCompression(data, size), bits = Get16(data + 28);
    char text[200];
    if (bits != (compression == 1 ? 8u : 4u)) {
        std::snprintf(text, sizeof text, "its run lengths are of %u-bit pixels, which no BMP has", bits);
        *why = text;
        return nullptr;
    }
    if (size < 14 + 40) {
        *why = "its bitmap header is cut short";
        return nullptr;
    }
    const int w = int(Get32(data + 18)), h = int(Get32(data + 22));
    // Run lengths run from the bottom row only; a negative height, which
    // marks rows from the top in other BMPs, has no meaning here.
    if (w > 0 && h < 0) {
        std::snprintf(text, sizeof text,
                      "its negative height (%d x %d) makes it top-down, which a run-length BMP cannot be", w, h);
        *why = text;
        return nullptr;
    }
    if (!SizeAllowed(w, h, size, true, why)) return nullptr;
    RunImage image{};
    image.bits = int(bits);
    image.width = uint64_t(w);
    image.height = uint64_t(h);
    // The colour table follows the bitmap header, up to where the pixels
    // begin; an index past its end gives clear black.
    const uint64_t table = 14 + uint64_t(Get32(data + 14)), pixels = Get32(data + 10), used = Get32(data + 46);
    const uint64_t listed = std::min<uint64_t>(used != 0 ? used : 1u << bits, 1u << bits);
    const uint64_t end = std::min<uint64_t>(pixels, uint64_t(size));
    const uint64_t room = end > table ? (end - table) / 4 : 0;
    for (uint64_t i = 0; i < std::min(listed, room); ++i) {
        const unsigned char* c = data + table + 4 * i;
        image.colours[i] = 0xFF000000u | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0];
    }
    if (pixels > uint64_t(size)) {
        *why = kDataEnded;
        return nullptr;
    }
    image.codes = data + pixels;
    image.size = size_t(uint64_t(size) - pixels);
    uint64_t counted = 0;
    if (const char* fault = WalkRuns(image, nullptr, &counted)) {
        *why = fault;
        return nullptr;
    }
    // Every other format holds at most 128 pixels a byte; what this image's
    // skips stand for comes on top of that, so a page that skips its empty
    // rows loads while a few bytes cannot make a page of millions of pixels.
    const uint64_t whole = image.width * image.height;
    if (whole > counted + uint64_t(size) * kMostPixelsPerByte) {
        std::snprintf(text, sizeof text,
                      "its data (%d bytes) is too short for a %d x %d image: its runs and skips account for %llu "
                      "pixels",
                      size, w, h, static_cast<unsigned long long>(counted));
        *why = text;
        return nullptr;
    }
    auto* out = static_cast<uint32_t*>(MemoryManager::Alloc(size_t(whole) * 4, __FILE__, __LINE__, false));
    std::fill(out, out + whole, image.colours[0]);
    counted = 0;
    WalkRuns(image, out, &counted);  // it read these codes to the end above
    *width = w;
    *height = h;
    return out;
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
