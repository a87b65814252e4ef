/*
 * Recognises DDS data and unpacks its first image into 32-bit pixels. DecodeDDS checks the header,
 * picks the squish format from the four-character code and makes sure all blocks are present
 * before it allocates. Each failure therefore returns null with nothing to free.
 */
#include "Files/Graphics_API/DDS_Main.h"

#include <squish.h>

#include <cstring>

#include "Platform/MemoryManager.h"

namespace {

constexpr int kHeaderSize = 128;  // magic and the 124-byte header
constexpr int kMaxSide = 8192;

uint32_t Get32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

bool IsDDS(const unsigned char* data, int size) {
    return data != nullptr && size >= 4 && std::memcmp(data, "DDS ", 4) == 0;
}

uint32_t* DecodeDDS(const unsigned char* data, int size, int* width, int* height) {
    *width = *height = -1;
    if (!IsDDS(data, size) || size < kHeaderSize || Get32(data + 4) != 124) return nullptr;
    // The header stores height before width. The side limit also keeps the sizes below within int.
    const uint32_t h = Get32(data + 12), w = Get32(data + 16);
    if (w == 0 || h == 0 || w > uint32_t(kMaxSide) || h > uint32_t(kMaxSide)) return nullptr;
    // Only compressed images named by a four-character code.
    if ((Get32(data + 80) & 0x4) == 0) return nullptr;
    int flags = 0;
    if (std::memcmp(data + 84, "DXT1", 4) == 0) flags = squish::kDxt1;
    else if (std::memcmp(data + 84, "DXT3", 4) == 0) flags = squish::kDxt3;
    else if (std::memcmp(data + 84, "DXT5", 4) == 0) flags = squish::kDxt5;
    else return nullptr;
    // Partial blocks count as whole ones: a 5x5 DXT1 image needs four blocks, 32 bytes. Data after
    // them is ignored.
    const int need = squish::GetStorageRequirements(int(w), int(h), flags);
    if (need > size - kHeaderSize) return nullptr;
    // Block by block on this thread: the library's whole-image call starts
    // a team of threads that spin long after these small images are done.
    auto* pixels = static_cast<uint32_t*>(MemoryManager::Alloc(size_t(w) * h * 4, __FILE__, __LINE__, false));
    const unsigned char* block = data + kHeaderSize;
    const size_t blockBytes = flags == squish::kDxt1 ? 8 : 16;
    unsigned char rgba[16 * 4];
    for (uint32_t by = 0; by < h; by += 4)
        for (uint32_t bx = 0; bx < w; bx += 4, block += blockBytes) {
            squish::Decompress(rgba, block, flags);
            // Each block decodes to 4x4 pixels, so those past the right or bottom edge are
            // dropped; at width 5 the second block gives one column.
            for (uint32_t py = 0; py < 4 && by + py < h; ++py)
                for (uint32_t px = 0; px < 4 && bx + px < w; ++px) {
                    // squish writes bytes in the order R, G, B, A; they are repacked as
                    // 0xAARRGGBB.
                    const unsigned char* p = &rgba[(py * 4 + px) * 4];
                    pixels[size_t(by + py) * w + bx + px] =
                        uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                }
        }
    *width = int(w);
    *height = int(h);
    return pixels;
}
