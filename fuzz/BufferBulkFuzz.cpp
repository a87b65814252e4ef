// Buffer bulk loads and codecs on the fuzzer's bytes: a buffer file loaded
// from the save area into buffers of every kind, base64 text decoded into
// them, typed reads, peeks and digests over what arrived, and a fill with
// what was peeked.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Value.h"
#include "Files/IO/Win32/LoadSave.h"

namespace {
std::string g_save;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/larkspire-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    g_save = std::string(folder) + "/";
    LoadSave_SetSaveDirectory(g_save.c_str());
    return 0;
}

// Input: [kind, alignment, size, offset, type] then the file's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > (1u << 16)) return 0;
    const int kind = data[0] % 3;  // fixed, grow, wrap
    const int alignment = 1 << (data[1] % 4);
    const int bufferSize = data[2] * 4;
    const int offset = int(int8_t(data[3]));
    const int type = data[4] % 14;
    const uint8_t* bytes = data + 5;
    const size_t length = size - 5;

    Buffer_Standard buffer(bufferSize, kind, alignment);
    FILE* f = std::fopen((g_save + "b.bin").c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(bytes, 1, length, f);
    std::fclose(f);
    buffer.Load("b.bin", offset, int(length) - offset, offset);

    // The same bytes as base64 text.
    std::string text(reinterpret_cast<const char*>(bytes), length);
    buffer.Base64Decode(text.c_str(), offset, bufferSize);

    buffer.Seek(0, 0);
    for (int i = 0; i < 64; ++i) {
        VMValue v{};
        if (buffer.Read(type, &v) != 0) break;
        Value_Free(&v);
    }
    VMValue v{};
    buffer.Peek(offset, type, &v);
    Value_Free(&v);
    buffer.MD5(&v, offset, bufferSize);
    Value_Free(&v);
    // Ranges longer than a ring go round it more than once.
    buffer.SHA1(&v, offset, bufferSize * 3 + 1);
    Value_Free(&v);
    buffer.Peek(offset + 1, type, &v);
    buffer.Fill(offset, bufferSize * 3 + 1, type, &v, int(int8_t(data[2])) % 9 - 1, true);
    Value_Free(&v);
    buffer.Base64Encode(&v, offset, bufferSize);
    Value_Free(&v);
    return 0;
}
