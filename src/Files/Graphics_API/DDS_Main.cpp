#include "Files/Graphics_API/DDS_Main.h"

#include <squish.h>

#include <cstring>
#include <vector>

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
    const uint32_t h = Get32(data + 12), w = Get32(data + 16);
    if (w == 0 || h == 0 || w > uint32_t(kMaxSide) || h > uint32_t(kMaxSide)) return nullptr;
    // Only compressed images named by a four-character code.
    if ((Get32(data + 80) & 0x4) == 0) return nullptr;
    int flags = 0;
    if (std::memcmp(data + 84, "DXT1", 4) == 0) flags = squish::kDxt1;
    else if (std::memcmp(data + 84, "DXT3", 4) == 0) flags = squish::kDxt3;
    else if (std::memcmp(data + 84, "DXT5", 4) == 0) flags = squish::kDxt5;
    else return nullptr;
    const int need = squish::GetStorageRequirements(int(w), int(h), flags);
    if (need > size - kHeaderSize) return nullptr;
    std::vector<unsigned char> rgba(size_t(w) * h * 4);
    squish::DecompressImage(rgba.data(), int(w), int(h), data + kHeaderSize, flags);
    auto* pixels = static_cast<uint32_t*>(MEM_ALLOC(size_t(w) * h * 4));
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const unsigned char* p = &rgba[i * 4];
        pixels[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    *width = int(w);
    *height = int(h);
    return pixels;
}
