// Base64 and digests of buffer ranges.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Files/Buffer/IBuffer.h"
#include "Files/Support/Support_Base64.h"
#include "Files/Support/Support_MD5.h"
#include "Files/Support/Support_SHA1.h"
#include "Platform/MemoryManager.h"

namespace {

// Brings a negative offset into the ring: Mod(-2, 10) is 8.
int64_t Mod(int64_t a, int64_t m) {
    int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// Replaces the value by its own copy of text. The old value is released before the copy, so text
// must not point into it.
void SetNewText(VMValue* out, const char* text) {
    if (out == nullptr) return;
    Value_Free(out);
    size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(MEM_ALLOC(n + 1));
    std::memcpy(copy, text, n + 1);
    out->str = copy;
    out->kind = VALUE_STRING;
}

}  // namespace

void IBuffer::Base64Encode(VMValue* out, int offset, int size) {
    int length = 0;
    unsigned char* range = GetRange(offset, size, &length);
    // Four characters for each started group of three bytes, plus the terminator: 5 bytes need 4 *
    // 2 + 1 = 9.
    auto* text = static_cast<char*>(MEM_ALLOC(4 * ((static_cast<size_t>(length) + 2) / 3) + 1));
    if (length > 0) Base64_Encode(range, length, text);
    SetNewText(out, text);
    MemoryManager::Free(text);
    MemoryManager::Free(range);
}

bool IBuffer::Base64Decode(const char* text, int offset, int size) {
    if (text == nullptr) text = "";
    int64_t n = static_cast<int64_t>(std::strlen(text));
    // Four characters carry at most three bytes, and 4 bytes are added on top: 8 characters give a
    // block of 10.
    int64_t blockSize = 3 * n / 4 + 4;
    if (blockSize > 0x7FFFFF00 - 1024) return false;
    auto* block = static_cast<unsigned char*>(MEM_ALLOC(static_cast<size_t>(blockSize)));
    Base64_Decode(text, static_cast<int>(blockSize), block, false);
    WriteFromMemory(block, static_cast<int>(blockSize), 0, size, offset);
    MemoryManager::Free(block);
    return true;
}

namespace {

// The digest range: wrap buffers read across their end, lap after lap for a
// range longer than the ring; others are clamped.
template <typename Feed>
bool DigestRange(IBuffer* b, int offset, int size, Feed feed) {
    if (b->m_Size <= 0) return false;
    int64_t from = offset;
    int64_t n = size < 0 ? b->m_Size : size;
    if (b->m_Type == eBuffer_Wrap) {
        from = Mod(from, b->m_Size);
        while (n > 0) {
            // A ring of 10 read from offset 8 for 15 bytes is fed as pieces of 2, 10 and 3, which
            // the digest takes as one continuous run.
            const int64_t piece = std::min<int64_t>(n, b->m_Size - from);
            feed(b->m_pData + from, piece);
            n -= piece;
            from = 0;
        }
        return true;
    }
    from = std::clamp<int64_t>(from, 0, b->m_Size - 1);
    n = std::min<int64_t>(n, b->m_Size - from);
    if (n > 0) feed(b->m_pData + from, n);
    return true;
}

}  // namespace

void IBuffer::MD5(VMValue* out, int offset, int size) {
    MD5Context ctx;
    MD5Init(&ctx);
    if (!DigestRange(this, offset, size, [&](const unsigned char* p, int64_t n) {
            MD5Update(&ctx, p, static_cast<unsigned>(n));
        }))
        return;  // an empty buffer leaves the value as it was
    MD5Final(&ctx);
    char hex[33];
    // Each call writes two digits and a terminator that the next call overwrites, so 32 digits and
    // the last terminator fill the 33 bytes exactly.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", ctx.digest[i]);
    SetNewText(out, hex);
}

// Unlike MD5, this sets the value for an empty buffer too: nothing is fed, and the result is the
// digest of no bytes.
void IBuffer::SHA1(VMValue* out, int offset, int size) {
    SHA1Context ctx;
    SHA1Reset(&ctx);
    DigestRange(this, offset, size, [&](const unsigned char* p, int64_t n) {
        SHA1Input(&ctx, p, static_cast<unsigned>(n));
    });
    SHA1Result(&ctx);
    char hex[41];
    // Five words of eight digits each. The zero padding keeps the length at 40, so a word of 0x1f
    // becomes 0000001f.
    for (int i = 0; i < 5; ++i) std::snprintf(hex + 8 * i, 9, "%08x", static_cast<unsigned>(ctx.digest[i]));
    SetNewText(out, hex);
}
