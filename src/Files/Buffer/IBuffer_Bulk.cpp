// Range operations of the typed buffers: raw byte transfer, copies between
// buffers and from memory, fills, files, base64 and digests.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Files/Buffer/IBuffer.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Platform/MemoryManager.h"

namespace {

// C++ gives % the sign of the dividend, so a negative remainder is lifted by m: Mod(-3, 10) is 7.
// m must be above zero.
int64_t Mod(int64_t a, int64_t m) {
    int64_t r = a % m;
    return r < 0 ? r + m : r;
}

}  // namespace

// Returns the number of bytes stored, not of elements. A growing buffer is enlarged to take them
// all, a ring runs on round its end, and the others store only what fits from the position to the
// end.
int IBuffer::WriteBytes(const void* data, int elementSize, int count) {
    if (data == nullptr || count <= 0 || elementSize <= 0) return 0;
    int64_t n = static_cast<int64_t>(elementSize) * count;
    // The product is taken in 64 bits and checked here, so the later casts to int cannot overflow.
    if (n > 0x7FFFFF00 - 1024) return 0;
    const auto* src = static_cast<const unsigned char*>(data);
    if (m_Tell < 0) m_Tell = 0;
    if (m_Type == eBuffer_Grow) {
        int64_t end = static_cast<int64_t>(m_Tell) + n;
        if (end > 0x7FFFFF00 - 1024) return 0;
        if (end > m_Size) Resize(static_cast<int>(end));
    } else if (IsWrap()) {
        int64_t at = Mod(m_Tell, m_Size);
        // The index is reduced for each byte: with size 8, position 6 and four bytes they land at
        // 6, 7, 0 and 1, and the position becomes 2.
        for (int64_t i = 0; i < n; ++i) m_pData[(at + i) % m_Size] = src[i];
        m_Tell = static_cast<int>((at + n) % m_Size);
        m_UsedSize = m_Size;
        return static_cast<int>(n);
    } else {
        if (m_Tell >= m_Size) return 0;
        n = std::min<int64_t>(n, m_Size - m_Tell);
    }
    std::memcpy(m_pData + m_Tell, src, static_cast<size_t>(n));
    m_Tell += static_cast<int>(n);
    NoteUsed(m_Tell);
    return static_cast<int>(n);
}

// The counterpart of WriteBytes: a ring always delivers the full count, repeating its bytes if
// need be, while the others stop at the end, so the caller must look at the returned byte count.
int IBuffer::ReadBytes(void* data, int elementSize, int count) {
    if (data == nullptr || count <= 0 || elementSize <= 0 || m_Size <= 0) return 0;
    int64_t n = static_cast<int64_t>(elementSize) * count;
    auto* dst = static_cast<unsigned char*>(data);
    if (m_Tell < 0) m_Tell = 0;
    if (IsWrap()) {
        int64_t at = Mod(m_Tell, m_Size);
        for (int64_t i = 0; i < n; ++i) dst[i] = m_pData[(at + i) % m_Size];
        m_Tell = static_cast<int>((at + n) % m_Size);
        return static_cast<int>(n);
    }
    if (m_Tell >= m_Size) return 0;
    n = std::min<int64_t>(n, m_Size - m_Tell);
    std::memcpy(dst, m_pData + m_Tell, static_cast<size_t>(n));
    m_Tell += static_cast<int>(n);
    return static_cast<int>(n);
}

// Hands out a fresh copy that the caller must free, or null with length 0 when there is nothing to
// copy. The range never runs round the end, even for a ring.
unsigned char* IBuffer::GetRange(int offset, int size, int* length) {
    if (length) *length = 0;
    if (m_Size <= 0) return nullptr;
    offset = std::clamp(offset, 0, m_Size - 1);
    // A negative size means up to the end, and a size too large is cut: offset 7 and size 5 in a
    // buffer of 10 give the 3 bytes 7 to 9. Subtracting, not adding, keeps the test from
    // overflowing.
    if (size < 0 || size > m_Size - offset) size = m_Size - offset;
    if (size <= 0) return nullptr;
    auto* copy = static_cast<unsigned char*>(MEM_ALLOC(static_cast<size_t>(size)));
    std::memcpy(copy, m_pData + offset, static_cast<size_t>(size));
    if (length) *length = size;
    return copy;
}

// Leaves the read/write position alone. An empty buffer of whatever kind is copied to with growing
// on, because the non-growing path returns at once for size 0.
bool IBuffer::WriteFromMemory(const void* data, int length, int sourceOffset, int size, int destinationOffset) {
    if (data == nullptr) return false;
    Buffer_CopyMemory(this, data, length, sourceOffset, size, destinationOffset, m_Type == eBuffer_Grow || m_Size == 0,
                      m_Type == eBuffer_Wrap, false);
    return true;
}

// Settles the source range first, then the destination range, and only then moves bytes, so the
// resize already knows the final length.
int Buffer_CopyMemory(IBuffer* dst, const void* source, int sourceLength, int sourceOffset, int size,
                      int destinationOffset, bool grow, bool wrapDestination, bool wrapSource) {
    if (dst == nullptr || source == nullptr || sourceLength <= 0) return -1;
    const auto* src = static_cast<const unsigned char*>(source);
    int64_t n = size < 0 ? sourceLength : size;
    int64_t from = sourceOffset;
    if (wrapSource) {
        from = Mod(from, sourceLength);
        // A range that ends before the source does needs no wrapping, which lets the single move
        // below handle it.
        if (from + n <= sourceLength) wrapSource = false;
    }
    if (!wrapSource) {
        // An offset outside the source is pulled to its nearest byte, then the length is cut to
        // what follows it.
        from = std::clamp<int64_t>(from, 0, sourceLength - 1);
        n = std::min<int64_t>(n, sourceLength - from);
    }
    int64_t to = destinationOffset;
    if (grow) {
        // A growing destination is extended instead of wrapped. Its data pointer is read only
        // after the resize, which may replace the storage.
        wrapDestination = false;
        to = std::max<int64_t>(to, 0);
        if (to + n > 0x7FFFFF00 - 1024) return -1;
        if (to + n > dst->m_Size) dst->Resize(static_cast<int>(to + n));
    } else {
        if (dst->m_Size <= 0) return 0;
        if (wrapDestination) {
            to = Mod(to, dst->m_Size);
            // Only the last lap of a copy longer than the ring survives.
            if (n > dst->m_Size) {
                // With a ring of 8, 20 bytes and destination 3, the first 12 are skipped: the last
                // 8 start at (3 + 12) % 8 = 7, just where the full copy would have put them.
                int64_t skip = n - dst->m_Size;
                from = wrapSource ? Mod(from + skip, sourceLength) : from + skip;
                to = Mod(to + skip, dst->m_Size);
                n = dst->m_Size;
            }
        } else {
            to = std::clamp<int64_t>(to, 0, dst->m_Size - 1);
            n = std::min<int64_t>(n, dst->m_Size - to);
        }
    }
    if (n <= 0) return static_cast<int>(to);
    int64_t dsize = dst->m_Size;
    if (!wrapSource && !wrapDestination) {
        std::memmove(dst->m_pData + to, src + from, static_cast<size_t>(n));
        to += n;
        dst->m_UsedSize = static_cast<int>(std::min<int64_t>(std::max<int64_t>(dst->m_UsedSize, to), dsize));
        return static_cast<int>(to);
    }
    while (n > 0) {
        int64_t piece = n;
        // Each piece stops at the nearer edge, of the ring or of the source: 5 bytes to offset 6
        // of a ring of 8 go as 2 bytes, then 3 at offset 0.
        if (wrapDestination) piece = std::min(piece, dsize - to);
        if (wrapSource) piece = std::min<int64_t>(piece, sourceLength - from);
        std::memmove(dst->m_pData + to, src + from, static_cast<size_t>(piece));
        n -= piece;
        to += piece;
        from += piece;
        // Must come before the offset returns to 0, or a piece reaching the end would not count
        // the whole buffer as used.
        dst->m_UsedSize = static_cast<int>(std::min<int64_t>(std::max<int64_t>(dst->m_UsedSize, to), dsize));
        if (wrapDestination && to >= dsize) to = 0;
        if (wrapSource && from >= sourceLength) from = 0;
    }
    return static_cast<int>(dsize > 0 ? to % dsize : to);
}

void IBuffer::CopyTo(int sourceOffset, int size, IBuffer* destination, int destinationOffset) {
    if (destination == nullptr || m_Size <= 0) return;
    const unsigned char* source = m_pData;
    unsigned char* snapshot = nullptr;
    if (destination == this) {
        // Growing the destination would free the bytes being read.
        snapshot = static_cast<unsigned char*>(MEM_ALLOC(static_cast<size_t>(m_Size)));
        std::memcpy(snapshot, m_pData, static_cast<size_t>(m_Size));
        source = snapshot;
    }
    Buffer_CopyMemory(destination, source, m_Size, sourceOffset, size, destinationOffset,
                      destination->m_Type == eBuffer_Grow || destination->m_Size == 0,
                      destination->m_Type == eBuffer_Wrap, m_Type == eBuffer_Wrap);
    MemoryManager::Free(snapshot);
}

void IBuffer::Fill(int offset, int size, int type, const VMValue* value, int stride, bool zeroGaps) {
    if (m_Size <= 0 || type == eBuffer_F16 || type == eBuffer_U64 || type == eBuffer_Text) return;
    // Encode one copy through a scratch buffer so every code shares Write's rules.
    Buffer_Standard scratch(0, eBuffer_Grow, 1);
    if (scratch.Write(type, value) != 0) return;
    // The scratch has alignment 1 and starts empty, so its used size is the length of one encoded
    // value.
    int64_t n = scratch.m_UsedSize;
    const unsigned char* bytes = scratch.m_pData;

    int64_t start = offset;
    int64_t range = size < 0 ? m_Size : size;
    if (IsWrap()) {
        // A range longer than the ring runs on round it: later laps overwrite earlier ones.
        start = Mod(start, m_Size);
    } else {
        if (start < 0 || start >= m_Size) return;
        range = std::min<int64_t>(range, m_Size - start);
    }
    auto put = [&](int64_t r, unsigned char b) {
        int64_t at = start + r;
        if (IsWrap()) at %= m_Size;
        m_pData[at] = b;
        NoteUsed(at + 1);
    };
    int64_t r = 0;
    if (stride > 0) {
        // Copies start every stride bytes, without regard to alignment, and a value longer than
        // the stride is cut to it. A 2-byte value with stride 4 over a range of 10 lands at 0, 4
        // and 8, with 2-3 and 6-7 as gaps.
        int64_t copy = std::min<int64_t>(n, stride);
        while (r + copy <= range) {
            for (int64_t i = 0; i < copy; ++i) put(r + i, bytes[i]);
            if (zeroGaps)
                for (int64_t i = copy; i < stride && r + i < range; ++i) put(r + i, 0);
            r += stride;
        }
        return;
    }
    int64_t a = m_Alignment;
    while (r < range) {
        int64_t at = start + r;
        // Rounds the buffer offset, not the offset within the range, up to the alignment: with
        // alignment 4, start 2 and a 2-byte value, copies go to offsets 4 and 8.
        int64_t gap = ((at + a - 1) / a) * a - at;
        for (int64_t i = 0; i < gap && r + i < range; ++i)
            if (zeroGaps) put(r + i, 0);
        r += gap;
        // A value that would not fit whole is left out, though the gap before it has already been
        // zeroed if asked for.
        if (r + n > range) break;
        for (int64_t i = 0; i < n; ++i) put(r + i, bytes[i]);
        r += n;
    }
}

bool IBuffer::Save(const char* name, int offset, int size) {
    int length = 0;
    unsigned char* range = GetRange(offset, size, &length);
    bool ok = LoadSave_WriteSaveFile(name, range, length);
    MemoryManager::Free(range);
    return ok;
}

// A save file takes precedence over a bundled file of the same name. The bytes read belong to this
// method, which frees them after the copy.
bool IBuffer::Load(const char* name, int sourceOffset, int size, int destinationOffset) {
    if (name == nullptr) return false;
    // Buffers load files only; downloads go through the HTTP requests.
    if (strncasecmp(name, "http://", 7) == 0 || strncasecmp(name, "https://", 8) == 0) return false;
    int length = 0;
    unsigned char* bytes = nullptr;
    if (LoadSave_SaveFileExists(name))
        bytes = LoadSave_ReadSaveFile(name, &length);
    else
        bytes = LoadSave_ReadBundleFile(name, &length);
    if (bytes == nullptr) return false;
    WriteFromMemory(bytes, length, sourceOffset, size, destinationOffset);
    MemoryManager::Free(bytes);
    return true;
}
