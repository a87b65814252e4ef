// Feeds arbitrary bytes to the PNG decoder and touches every decoded pixel.
#include <cstddef>
#include <cstdint>

#include "Files/Graphics_API/PNG_Main.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int w = 0, h = 0;
    uint32_t* pixels = DecodePNG(data, static_cast<int>(size), &w, &h, false);
    uint32_t sum = 0;
    if (pixels != nullptr)
        for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) sum += pixels[i];
    else if (w != -1 || h != -1)
        __builtin_trap();  // a failed decode reports -1 sizes
    FreeDecodedPNG();
    return static_cast<int>(sum & 0);
}
