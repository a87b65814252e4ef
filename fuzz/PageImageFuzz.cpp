// Feeds arbitrary bytes to the page decoder of the BMP (run-length ones
// too), DIB, TGA, PPM/PGM and HDR formats and touches every decoded pixel. The first byte picks a
// signature to put in front, so most inputs reach a format's header checks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Files/Graphics_API/PageImage_Main.h"
#include "Platform/MemoryManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 24)) return 0;
    static const std::string kPrefixes[] = {"", "BM", "P6", "P5", "#?RADIANCE\n", std::string("(\0\0\0", 4)};
    const std::string& prefix = kPrefixes[data[0] % (sizeof kPrefixes / sizeof kPrefixes[0])];
    std::vector<unsigned char> bytes(prefix.begin(), prefix.end());
    bytes.insert(bytes.end(), data + 1, data + size);
    int w = 0, h = 0;
    std::string why;
    uint32_t* pixels = DecodePageImage(bytes.data(), int(bytes.size()), &w, &h, &why);
    if (pixels == nullptr) {
        if (why.empty() || w != -1 || h != -1) __builtin_trap();  // a refusal says why
        return 0;
    }
    if (w <= 0 || h <= 0 || !why.empty()) __builtin_trap();
    uint32_t sum = 0;
    for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i) sum += pixels[i];
    MemoryManager::Free(pixels);
    return int(sum & 0);
}
