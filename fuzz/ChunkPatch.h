// Damaged packages for chunk readers: a writer-made package whose chunk is
// patched word by word from the fuzzer's bytes, then read as start-up reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Files/Run/Run_Load.h"
#include "Platform/MemoryManager.h"

// Every 5 input bytes: a word position in the chunk and the word to put there.
// The caller frees the package with Package_Free.
inline void LoadPatchedPackage(const std::string& seed, const char* tag, const uint8_t* data, size_t size) {
    std::string bytes = seed;
    const size_t chunk = bytes.find(tag);
    for (size_t i = 0; i + 5 <= size; i += 5) {
        const size_t at = chunk + 8 + size_t(data[i]) * 4 % (bytes.size() - chunk - 8 - 4);
        std::memcpy(bytes.data() + at, data + i + 1, 4);
    }
    auto* block = static_cast<unsigned char*>(MEM_ALLOC(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    Package_HeaderPass(block, int(bytes.size()));
    Package_MainPass(Package_Start(), Package_Size());
}
