// Damaged packages for chunk readers: a writer-made package whose chunk is
// patched word by word from the fuzzer's bytes, then read as start-up reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Files/Run/Run_Load.h"
#include "Larkspire.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Win32Shim.h"

// Every 5 input bytes: a word position in the chunk and the word to put there.
// A package the main pass refuses ends its load as the runtime would, without
// ending the process. The caller releases everything with FreePatchedPackage.
inline void LoadPatchedPackage(const std::string& seed, const char* tag, const uint8_t* data, size_t size) {
    struct Stopped {};
    static const bool hooked = [] {
        setenv("XDG_DATA_HOME", "/tmp/larkspire-fuzz-data", 1);
        Shim_SetExitProcessHook([](int) { throw Stopped{}; });
        Shim_SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return SHIM_IDOK; });
        return true;
    }();
    (void)hooked;
    std::string bytes = seed;
    const size_t chunk = bytes.find(tag);
    uint32_t chunkSize;
    std::memcpy(&chunkSize, bytes.data() + chunk + 4, 4);
    // Only the chunk's own words: damage elsewhere is other readers' business.
    const size_t words = chunkSize / 4;
    for (size_t i = 0; words > 0 && i + 5 <= size; i += 5) {
        const size_t at = chunk + 8 + size_t(data[i]) % words * 4;
        std::memcpy(bytes.data() + at, data + i + 1, 4);
    }
    auto* block = static_cast<unsigned char*>(MEM_ALLOC(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    try {
        Package_HeaderPass(block, int(bytes.size()));
        Package_MainPass(Package_Start(), Package_Size());
    } catch (const Stopped&) {
    }
}

// What the main pass made and the package block, as a game's end releases them.
inline void FreePatchedPackage() { ShutdownRunner(); }
