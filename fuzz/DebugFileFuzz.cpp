// The debug file beside the package: its chunks, read after the package,
// from the fuzzer's bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Files/Run/Run_Load.h"
#include "Platform/MemoryManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // The loader keeps the block until the next debug file or the end.
    auto* block = static_cast<unsigned char*>(MEM_ALLOC(size > 0 ? size : 1));
    if (size > 0) std::memcpy(block, data, size);
    DebugFile_Load(block, int(size));
    DebugFile_Load(nullptr, 0);
    return 0;
}
