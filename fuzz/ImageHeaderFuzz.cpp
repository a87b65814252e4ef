// Feeds arbitrary bytes to the header readers that size an image without
// decoding it (PNG, JPEG, GIF; the first byte picks one). A size they give
// is positive, and where the full decoder reads the image it gives the same
// size.
#include <cstddef>
#include <cstdint>

#include "Files/Graphics_API/GIF_Main.h"
#include "Files/Graphics_API/JPEG_Main.h"
#include "Files/Graphics_API/PNG_Main.h"
#include "Platform/MemoryManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 24)) return 0;
    const int kind = data[0] % 3;
    const unsigned char* image = data + 1;
    const int length = int(size - 1);
    int w = -7, h = -7;
    const bool sized = kind == 0   ? PNG_ReadHeaderSize(image, length, &w, &h)
                       : kind == 1 ? JPEG_ReadHeaderSize(image, length, &w, &h)
                                   : GIF_ReadHeaderSize(image, length, &w, &h);
    if (!sized) {
        if (w != -7 || h != -7) __builtin_trap();  // a refusal leaves the sizes alone
        return 0;
    }
    if (w <= 0 || h <= 0) __builtin_trap();
    int dw = 0, dh = 0;
    uint32_t* pixels = kind == 0   ? PNG_DecodeQuietly(image, length, &dw, &dh)
                       : kind == 1 ? DecodeJPEG(image, length, &dw, &dh)
                                   : DecodeGIF(image, length, &dw, &dh);
    if (pixels == nullptr) return 0;
    MemoryManager::Free(pixels);
    if (dw != w || dh != h) __builtin_trap();
    return 0;
}
