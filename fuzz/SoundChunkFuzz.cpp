// The legacy system's sound chunks: the input is the whole package, its
// first four bytes the place and length of "SOND" and "AUDO" inside it.
#include <cstddef>
#include <cstdint>

#include "Files/Sound/CSound.h"
#include "Platform/MemoryManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 20)) return 0;
    const uint8_t* pkg = data + 4;
    uint32_t n = uint32_t(size - 4);
    uint32_t sond = n ? data[0] % n : 0, sondSize = n ? data[1] % (n - sond + 1) : 0;
    uint32_t audo = n ? data[2] % n : 0, audoSize = n ? data[3] % (n - audo + 1) : 0;
    if (Sound_InitChunk(pkg + sond, sondSize, pkg, n)) {
        Wave_InitChunk(pkg + audo, audoSize, pkg, n);
        Sound_Find("a");
        for (int i = 0; i < Sound_Count(); i++) MemoryManager::Free(Sound_GetName(i));
    }
    Sound_DeleteAll();
    return 0;
}
