// A package's "EXTN" chunk from damaged bytes: the reader either takes the
// packages or refuses the chunk; preparing and the lookups then run over
// whatever was taken, and clearing leaves nothing behind.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Files/Base/Globals.h"
#include "Files/Extension/Extension_Main.h"
#include "Files/Object/ChunkSpan.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Globals_Construct();
    return 0;
}

// The input is a whole package; every "EXTN" chunk in it is read in turn.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24)) return 0;
    const ChunkSpan span{data, uint32_t(size)};
    for (uint32_t at = 8; span.Has(at, 8);) {
        uint32_t chunkSize;
        span.U32(at + 4, &chunkSize);
        if (std::memcmp(data + at, "EXTN", 4) == 0 && EXTN_LoadSpan(span, at + 8, chunkSize) && Extension_Prepare()) {
            // Ids come from the package: try the low ones and the ends, not every one up to a huge id.
            const int largest = Extension_LargestId();
            for (int id = -1; id <= largest + 1; id = (id == 64 && largest > 66) ? largest - 1 : id + 1) {
                if (Extension_GetArgCount(id) < -100) __builtin_trap();
                VMValue result{};
                Extension_CallExternal(id, 0, nullptr, &result);
                Value_Free(&result);
            }
            Extension_FindFunction("f");
        }
        Extension_Clear();
        if (chunkSize > size) break;
        at += 8 + chunkSize;
    }
    if (Extension_PackageCount() != 0) __builtin_trap();
    return 0;
}
