// Feeds arbitrary bytes to the stream's readers: compressed blocks, sub-blocks,
// strings and hexadecimal text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Stream_SetInflateLimit(8 << 20);
    CStream in(0);
    in.WriteBuffer(data, static_cast<int64_t>(size));
    in.SetPosition(0);
    // A run of blocks, as the resource readers take them.
    for (int i = 0; i < 8 && in.GetPosition() < in.GetSize(); ++i) {
        CStream* block = ZDecompressStream(&in);
        if (block == nullptr) break;
        char* text = block->ReadNewString();
        MemoryManager::Free(text);
        CStream* sub = block->ReadStream();
        CStream_Delete(sub);
        CStream_Delete(block);
    }
    in.SetPosition(0);
    while (in.GetPosition() < in.GetSize()) {
        int64_t before = in.GetPosition();
        MemoryManager::Free(in.ReadNewString());
        in.ReadReal();
        if (in.GetPosition() == before) break;
    }
    CStream hex(0);
    hex.ConvertFromHex(std::string(reinterpret_cast<const char*>(data), size).c_str());
    return 0;
}
