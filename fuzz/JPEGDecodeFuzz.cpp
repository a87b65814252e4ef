// Feeds arbitrary bytes to the JPEG decoder and touches every decoded pixel.
#include <cstddef>
#include <cstdint>

#include "Files/Graphics_API/JPEG_Main.h"
#include "Platform/MemoryManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int w = 0, h = 0;
    uint32_t* pixels = DecodeJPEG(data, static_cast<int>(size), &w, &h);
    if (pixels == nullptr) return 0;
    uint32_t sum = 0;
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) sum += pixels[i];
    MemoryManager::Free(pixels);
    return static_cast<int>(sum & 0);
}
