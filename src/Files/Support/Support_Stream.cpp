/*
 * Implements a memory stream with a read and write position, plus zlib packing between streams. A
 * stream either owns its buffer, which grows on writing, or is a view into another stream's
 * buffer, which it neither grows nor frees. Numbers are stored little-endian whatever the host,
 * and strings, nested streams and packed blocks carry a 4-byte length in front. Reads and writes
 * share one position, so a stream just written must be rewound before it is read.
 */
#include "Files/Support/Support_Stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Files/Base/Console.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Platform/MemoryManager.h"

namespace {

// Size of the stack buffers through which zlib data passes, one for input and one for output.
constexpr int kPass = 16384;
// One tracking-heap block holds at most this much.
constexpr int64_t kMaxStream = 0x7FFFFF00;
// Most bytes one ZInflateStream call may produce, so a small packed block cannot fill memory. The
// initial limit is 536870912 bytes.
int64_t g_inflateLimit = 512 * 1024 * 1024;

}  // namespace

void Stream_SetInflateLimit(int64_t bytes) { g_inflateLimit = bytes; }
int64_t Stream_GetInflateLimit() { return g_inflateLimit; }

CStream::CStream(int64_t size) {
    // Other sizes allocate nothing; the first write then gets its buffer from Reserve.
    if (size > 0 && size <= kMaxStream) {
        m_data = static_cast<unsigned char*>(MEM_ALLOC(static_cast<size_t>(size)));
        m_size = size;
    }
}

CStream::~CStream() {
    // A view's bytes belong to its source, which must therefore outlive the view.
    if (!m_borrowed) MemoryManager::Free(m_data);
}

void CStream_Delete(CStream* stream) { delete stream; }

int64_t CStream::Seek(int64_t offset, int origin) {
    // origin 0 counts from the start, 1 from the position and 2 from the end; others change
    // nothing. The result is not clamped: outside the data ReadBuffer returns 0, and Reserve
    // refuses a negative position.
    switch (origin) {
        case 0: m_position = offset; break;
        case 1: m_position += offset; break;
        case 2: m_position = m_size + offset; break;
        default: break;
    }
    return m_position;
}

int64_t CStream::ReadBuffer(void* destination, int64_t length) {
    if (destination == nullptr || length <= 0 || m_position < 0 || m_position >= m_size) return 0;
    // Near the end the read is short; callers must look at the returned count.
    int64_t n = std::min(length, m_size - m_position);
    std::memcpy(destination, m_data + m_position, static_cast<size_t>(n));
    m_position += n;
    return n;
}

// Makes room for length bytes at the position; a view never grows.
bool CStream::Reserve(int64_t length) {
    // Comparing with the space left avoids overflowing m_position + length.
    if (m_position < 0 || length > kMaxStream - m_position) return false;
    int64_t need = m_position + length;
    if (need <= m_size) return true;
    if (m_borrowed) return false;
    // Doubling keeps many small writes cheap: at size 100, a need of 101 grows to 200 and a need
    // of 500 to 500. m_size is thus the buffer's size, which can exceed the bytes written;
    // m_position marks the end of sequential writing.
    int64_t grown = std::min(std::max(2 * m_size, need), kMaxStream);
    m_data = static_cast<unsigned char*>(MEM_REALLOC(m_data, static_cast<size_t>(grown)));
    m_size = grown;
    return true;
}

int64_t CStream::WriteBuffer(const void* source, int64_t length) {
    // A write happens whole or not at all, so the result is length or 0.
    if (source == nullptr || length <= 0 || !Reserve(length)) return 0;
    std::memmove(m_data + m_position, source, static_cast<size_t>(length));
    m_position += length;
    return length;
}

int CStream::ReadInteger() {
    // When the value does not fit, the result is 0 and the position stays, which a caller cannot
    // tell from a stored 0.
    if (!Fits(4)) return 0;
    // The bytes 10 27 00 00 (hex) read as 10000.
    uint32_t v = uint32_t(m_data[m_position]) | uint32_t(m_data[m_position + 1]) << 8 |
                 uint32_t(m_data[m_position + 2]) << 16 | uint32_t(m_data[m_position + 3]) << 24;
    m_position += 4;
    return static_cast<int>(v);
}

double CStream::ReadReal() {
    if (!Fits(8)) return 0.0;
    uint64_t bits = 0;
    // Starts at the highest byte, so the first stored byte ends up lowest; memcpy then
    // reinterprets the bits without a numeric conversion.
    for (int i = 7; i >= 0; --i) bits = bits << 8 | m_data[m_position + i];
    m_position += 8;
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// A boolean takes four bytes, and any non-zero value counts as true.
bool CStream::ReadBoolean() { return ReadInteger() != 0; }

void CStream::WriteInteger(int value) {
    uint32_t v = static_cast<uint32_t>(value);
    unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    WriteBuffer(b, 4);
}

void CStream::WriteReal(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(bits >> (8 * i));
    WriteBuffer(b, 8);
}

void CStream::WriteBoolean(bool flag) { WriteInteger(flag ? 1 : 0); }

void CStream::WriteString(const char* text) {
    // The terminator is not counted or stored. Null is written like the empty text, as a length of
    // 0.
    int n = text ? static_cast<int>(std::strlen(text)) : 0;
    WriteInteger(n);
    if (n > 0) WriteBuffer(text, n);
}

char* CStream::ReadNewString() {
    if (!Fits(4)) return nullptr;
    int64_t n = ReadInteger();
    // An empty string therefore reads back as null. Any other result is a new block that the
    // caller must free.
    if (n <= 0) return nullptr;
    // A broken length cannot ask for more than the stream still holds.
    n = std::min(n, m_size - m_position);
    auto* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(n) + 1));
    ReadBuffer(text, n);
    return text;
}

void CStream::ReadString(char** text) {
    // Overwrites the pointer without freeing what it held.
    if (text) *text = ReadNewString();
}

// Has three modes: a non-zero length with borrow makes this stream a view, a non-zero length
// without it copies from the source's position, and length 0 copies the whole source from its
// start, whatever borrow says. In each, the source ends up behind the bytes covered.
int64_t CStream::CopyFrom(CStream* source, int64_t length, bool borrow) {
    if (source == nullptr) return 0;
    if (length != 0 && borrow) {
        // A view may only cover bytes the source really has.
        int64_t start = std::clamp<int64_t>(source->m_position, 0, source->m_size);
        length = std::clamp<int64_t>(length, 0, source->m_size - start);
        // An owned buffer is dropped before the view replaces it; a borrowed one is simply
        // forgotten.
        if (!m_borrowed) MemoryManager::Free(m_data);
        m_data = length ? source->m_data + start : nullptr;
        m_size = length;
        // The view starts at its end, so it must be rewound before reading, as ZDecompressStream
        // does.
        m_position = length;
        m_borrowed = true;
        source->m_position = start + length;
        return length;
    }
    if (length != 0) {
        int64_t start = std::clamp<int64_t>(source->m_position, 0, source->m_size);
        length = std::clamp<int64_t>(length, 0, source->m_size - start);
        int64_t written = WriteBuffer(source->m_data + start, length);
        source->m_position = start + length;
        return written;
    }
    int64_t written = WriteBuffer(source->m_data, source->m_size);
    source->m_position = source->m_size;
    return written;
}

CStream* CStream::ReadStream() {
    int64_t n = ReadInteger();
    auto* stream = new CStream(0);
    // An empty or broken length gives an empty stream rather than the whole source.
    if (n > 0) stream->CopyFrom(this, n, false);
    // Copying left the position at the end; the caller receives the stream rewound and owns it.
    stream->m_position = 0;
    return stream;
}

int CStream::ConvertToHex(char** text) {
    static const char kDigits[] = "0123456789ABCDEF";
    if (text == nullptr) return 0;
    *text = nullptr;
    // Converts only what lies before the position, so a stream just written gives its contents
    // without the spare room behind them.
    int64_t n = std::min(m_position, m_size);
    if (n <= 0) return 0;
    auto* out = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(2 * n + 1)));
    for (int64_t i = 0; i < n; ++i) {
        out[2 * i] = kDigits[m_data[i] >> 4];
        out[2 * i + 1] = kDigits[m_data[i] & 15];
    }
    *text = out;
    // Counts bytes, not characters: 0A FF gives the digits 0AFF and the result 2.
    return static_cast<int>(n);
}

namespace {
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

void CStream::ConvertFromHex(const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    size_t length = std::strlen(text);
    int64_t count = 0;
    // Works in pairs, so an odd last digit is ignored: "0AF" counts as one byte.
    for (size_t i = 0; i + 1 < length; i += 2)
        if (HexValue(text[i]) >= 0 && HexValue(text[i + 1]) >= 0) ++count;
    if (m_borrowed) {
        // Forgets the borrowed pointer first, or the reallocation below would act on the source's
        // buffer.
        m_data = nullptr;
        m_borrowed = false;
    }
    if (count > 0) m_data = static_cast<unsigned char*>(MEM_REALLOC(m_data, static_cast<size_t>(count)));
    m_size = count;
    m_position = 0;
    for (int64_t i = 0; i < count; ++i) {
        int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
        m_data[i] = static_cast<unsigned char>((hi < 0 ? 0 : hi) << 4 | (lo < 0 ? 0 : lo));
    }
}

void CStream::SaveToFile(const char* path) {
    if (m_data == nullptr || path == nullptr) return;
    // Saves the bytes before the position, not the whole buffer; a rewound stream has none to
    // save.
    const int64_t n = std::clamp<int64_t>(m_position, 0, std::min<int64_t>(m_size, 0x7FFFFF00));
    _WriteFile(path, m_data, static_cast<int>(n));
}

void CStream::LoadFromFile(const char* name, int64_t offset) {
    // The old contents go before the lookup, so a missing file leaves the stream empty. A save
    // file takes precedence over a bundled one of the same name.
    if (!m_borrowed) MemoryManager::Free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_borrowed = false;
    int size = 0;
    unsigned char* bytes = nullptr;
    if (LoadSave_SaveFileExists(name))
        bytes = LoadSave_ReadSaveFile(name, &size);
    else if (LoadSave_BundleFileExists(name))
        bytes = LoadSave_ReadBundleFile(name, &size);
    if (bytes == nullptr) return;
    // An offset past the end leaves an empty buffer, not a negative size.
    offset = std::clamp<int64_t>(offset, 0, size);
    int64_t keep = size - offset;
    if (offset == 0) {
        // With no offset the loaded block is taken over without a copy, and the stream now owns
        // it.
        m_data = bytes;
    } else {
        // Asks for at least one byte, so a file skipped entirely still has a buffer.
        m_data = static_cast<unsigned char*>(MEM_ALLOC(keep ? static_cast<size_t>(keep) : 1));
        if (keep) std::memcpy(m_data, bytes + offset, static_cast<size_t>(keep));
        MemoryManager::Free(bytes);
    }
    m_size = keep;
}

bool CStream::Descramble(int, int, int) {
    // Reports and fails without touching the data, whatever the arguments.
    DebugConsole->Output("Scrambled data cannot be read by this runtime\n");
    return false;
}

namespace {

voidpf ZAlloc(voidpf, uInt items, uInt size) {
    uint64_t n = uint64_t(items) * size;
    // The product is formed in 64 bits so it cannot wrap. Z_NULL makes zlib report a memory error
    // instead of passing an excessive size to the heap.
    if (n == 0 || n > uint64_t(kMaxStream)) return Z_NULL;
    return MEM_ALLOC(static_cast<size_t>(n));
}

void ZFree(voidpf, voidpf p) { MemoryManager::Free(p); }

}  // namespace

// Unpacks from the source's position and appends at the destination's. Returns Z_OK only when the
// zlib stream reached its end marker; on failure the destination may already hold part of the
// output.
int ZInflateStream(CStream* source, CStream* destination) {
    z_stream z{};
    z.zalloc = ZAlloc;
    z.zfree = ZFree;
    int ret = inflateInit(&z);
    if (ret != Z_OK) return ret;
    unsigned char in[kPass];
    unsigned char out[kPass];
    int64_t produced = 0;
    ret = Z_OK;
    do {
        z.avail_in = static_cast<uInt>(source->ReadBuffer(in, kPass));
        // Input that runs out before the end marker leaves ret short of Z_STREAM_END and is
        // reported as Z_DATA_ERROR below.
        if (z.avail_in == 0) break;
        z.next_in = in;
        do {
            z.avail_out = kPass;
            z.next_out = out;
            ret = inflate(&z, Z_NO_FLUSH);
            // No preset dictionary is supplied, so a stream asking for one cannot be decoded.
            if (ret == Z_NEED_DICT) ret = Z_DATA_ERROR;
            if (ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR) {
                inflateEnd(&z);
                return ret;
            }
            int64_t have = kPass - z.avail_out;
            produced += have;
            // Checked before writing, so the destination never receives more than the limit.
            if (produced > g_inflateLimit) {
                inflateEnd(&z);
                return Z_MEM_ERROR;
            }
            if (destination->WriteBuffer(out, have) != have && have != 0) {
                inflateEnd(&z);
                return -1;
            }
        } while (z.avail_out == 0);
    } while (ret != Z_STREAM_END);
    inflateEnd(&z);
    return ret == Z_STREAM_END ? Z_OK : Z_DATA_ERROR;
}

int ZDeflateStream(CStream* source, CStream* destination, int level) {
    z_stream z{};
    int ret = deflateInit(&z, level);
    if (ret != Z_OK) return ret;
    unsigned char in[kPass];
    unsigned char out[kPass];
    int flush;
    do {
        z.avail_in = static_cast<uInt>(source->ReadBuffer(in, kPass));
        // An empty read marks the end of the source, and one last round with Z_FINISH flushes what
        // zlib still holds. An empty source thus still gives a complete zlib stream.
        flush = z.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = in;
        do {
            z.avail_out = kPass;
            z.next_out = out;
            deflate(&z, flush);
            int64_t have = kPass - z.avail_out;
            if (destination->WriteBuffer(out, have) != have && have != 0) {
                deflateEnd(&z);
                return -1;
            }
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return Z_OK;
}

CStream* ZDecompressStream(CStream* source) {
    int64_t n = source->ReadInteger();
    if (n <= 0) return nullptr;
    CStream view(0);
    // The view stops zlib at the end of the packed block and has already moved source past it, so
    // whatever follows can be read next, even if unpacking fails.
    view.CopyFrom(source, n, true);
    view.SetPosition(0);
    DebugConsole->Output("ZDecompressStream %d\n", static_cast<int>(n));
    auto* out = new CStream(0);
    if (ZInflateStream(&view, out) != Z_OK) {
        // Partly unpacked data is discarded; the caller gets either a complete stream, which it
        // owns, or null.
        delete out;
        return nullptr;
    }
    DebugConsole->Output("Done ZDecompressStream\n");
    out->SetPosition(0);
    return out;
}

void ZCompressStream(CStream* destination, CStream* source) {
    int64_t kept = source->GetPosition();
    // Packs the source from its start whatever its position, which is put back at the end.
    source->SetPosition(0);
    CStream packed(0);
    ZDeflateStream(source, &packed, Z_DEFAULT_COMPRESSION);
    // The length goes first and is known only after packing, hence the temporary stream.
    // ZDecompressStream reads this same layout.
    destination->WriteInteger(static_cast<int>(packed.GetSize()));
    destination->WriteBuffer(packed.GetData(), packed.GetSize());
    source->SetPosition(kept);
}
