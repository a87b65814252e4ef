/*
 * Holds byte buffers that scripts' values are written to and read from, and the table that gives
 * them their indices. A typed access aligns and wraps the position, then turns the value into
 * little-endian bytes or back; Peek and Poke do the same at a given offset and leave the position
 * alone. Fast buffers replace these paths with plain bounds-checked byte access. A deleted buffer
 * leaves the table at once, but its object stays until its pending asynchronous work has ended.
 */
#include "Files/Buffer/IBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Files/Buffer/BufferRef.h"
#include "Platform/MemoryManager.h"

namespace {

// Numeric codes are encoded from this double, so a null, a text or another non-number is written
// as zero. An int64 beyond 2^53 may be rounded on the way.
double RealOf(const VMValue* v) {
    if (v == nullptr) return 0.0;
    switch (Value_Kind(v)) {
        case VALUE_REAL: return v->real;
        case VALUE_INT32: return v->v32;
        case VALUE_INT64: return static_cast<double>(v->v64);
        default: return 0.0;
    }
}

// Rounds up to a power of two between 1 and 1024, so 5 becomes 8 and zero or less becomes 1. The
// masks built from m_Alignment - 1 work only for powers of two.
int AlignmentFor(int requested) {
    int a = 1;
    while (a < requested && a < 1024) a <<= 1;
    return a;
}

// Shifting, rather than copying the integer's memory, makes the stored order the same on every
// host.
void PutLE(unsigned char* out, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint64_t GetLE(const unsigned char* in, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | in[i];
    return v;
}

// An encoded value: numbers in the small array, strings by pointer.
struct Encoded {
    unsigned char bytes[8];
    const unsigned char* data = bytes;
    // Stays -1 for a type that cannot be encoded; Write then returns -1 and Poke changes nothing.
    int64_t n = -1;
};

Encoded Encode(int type, const VMValue* value) {
    Encoded e;
    double d = RealOf(value);
    switch (type) {
        case eBuffer_U8:
        case eBuffer_S8: e.bytes[0] = static_cast<unsigned char>(Real_TruncToInt32(d)); e.n = 1; break;
        case eBuffer_U16:
        case eBuffer_S16: PutLE(e.bytes, static_cast<uint32_t>(Real_TruncToInt32(d)), 2); e.n = 2; break;
        // Values from 2^31 up do not fit a signed 32-bit number, so this truncates to 64 bits and
        // keeps the low four bytes.
        case eBuffer_U32: PutLE(e.bytes, static_cast<uint64_t>(Real_TruncToInt64(d)), 4); e.n = 4; break;
        case eBuffer_S32: PutLE(e.bytes, static_cast<uint32_t>(Real_TruncToInt32(d)), 4); e.n = 4; break;
        case eBuffer_F32: {
            float f = static_cast<float>(d);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            PutLE(e.bytes, bits, 4);
            e.n = 4;
            break;
        }
        case eBuffer_F64: {
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            PutLE(e.bytes, bits, 8);
            e.n = 8;
            break;
        }
        // The threshold is strict: exactly 0.5 is stored as 0.
        case eBuffer_Bool: e.bytes[0] = d > 0.5 ? 1 : 0; e.n = 1; break;
        case eBuffer_String: {
            static const unsigned char kEmpty[1] = {0};
            const char* text = (value && Value_Kind(value) == VALUE_STRING) ? value->str : nullptr;
            e.data = text ? reinterpret_cast<const unsigned char*>(text) : kEmpty;
            // The count includes the terminator, so "abc" takes 4 bytes; anything but a text is
            // written as an empty one, a single zero byte.
            e.n = text ? static_cast<int64_t>(std::strlen(text)) + 1 : 1;
            break;
        }
        case eBuffer_U64: {
            // The payload as it stands, but a text or array address never
            // leaves the process through a buffer.
            uint32_t k = value ? Value_Kind(value) : VALUE_REAL;
            uint64_t bits = 0;
            if (value && k != VALUE_STRING && k != VALUE_ARRAY && k != VALUE_PTR) bits = static_cast<uint64_t>(value->v64);
            PutLE(e.bytes, bits, 8);
            e.n = 8;
            break;
        }
        default: break;  // 7, 13 and unknown codes cannot be written
    }
    return e;
}

void SetReal(VMValue* out, double d) {
    if (out) Value_SetReal(out, d);
}

// Puts the eight bytes into the payload unconverted, the counterpart of the U64 case in Encode.
void SetRawReal(VMValue* out, uint64_t bits) {
    Value_SetReal(out, 0.0);
    out->v64 = static_cast<int64_t>(bits);
}

// Decodes a fixed-size code from n little-endian bytes.
void Decode(int type, const unsigned char* b, VMValue* out) {
    switch (type) {
        case eBuffer_U8: SetReal(out, b[0]); break;
        // The signed cast restores the sign the stored byte lost: FF reads as -1, where U8 gives
        // 255.
        case eBuffer_S8: SetReal(out, static_cast<int8_t>(b[0])); break;
        case eBuffer_U16: SetReal(out, static_cast<uint16_t>(GetLE(b, 2))); break;
        case eBuffer_S16: SetReal(out, static_cast<int16_t>(GetLE(b, 2))); break;
        case eBuffer_U32: SetReal(out, static_cast<uint32_t>(GetLE(b, 4))); break;
        case eBuffer_S32: SetReal(out, static_cast<int32_t>(GetLE(b, 4))); break;
        case eBuffer_F32: {
            uint32_t bits = static_cast<uint32_t>(GetLE(b, 4));
            float f;
            std::memcpy(&f, &bits, 4);
            SetReal(out, f);
            break;
        }
        case eBuffer_F64: {
            uint64_t bits = GetLE(b, 8);
            double d;
            std::memcpy(&d, &bits, 8);
            SetReal(out, d);
            break;
        }
        case eBuffer_Bool: SetReal(out, b[0]); break;
        case eBuffer_U64: SetRawReal(out, GetLE(b, 8)); break;
        default: break;
    }
}

// Gives out its own copy of the bytes, so the text does not change when the buffer is later
// written, resized or deleted. The count leaves the terminator out.
void SetText(VMValue* out, const unsigned char* bytes, int64_t n) {
    Value_Free(out);
    auto* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(n) + 1));
    if (n) std::memcpy(text, bytes, static_cast<size_t>(n));
    out->str = text;
    out->kind = VALUE_STRING;
}

// The remainder of a negative number is negative in C++; this brings it into 0 to m - 1, so -3
// with 8 gives 5.
int64_t Mod(int64_t a, int64_t m) {
    int64_t r = a % m;
    return r < 0 ? r + m : r;
}

}  // namespace

// A result of 0 marks a code without a fixed size, strings among them; Read handles strings before
// asking, and Peek refuses them.
int Buffer_SizeOf(int type) {
    switch (type) {
        case eBuffer_U8: case eBuffer_S8: case eBuffer_Bool: return 1;
        case eBuffer_U16: case eBuffer_S16: case eBuffer_F16: return 2;
        case eBuffer_U32: case eBuffer_S32: case eBuffer_F32: return 4;
        case eBuffer_F64: case eBuffer_U64: return 8;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Construction

IBuffer::IBuffer() { m_Value.kind = VALUE_REAL; }

// The storage is over-allocated by the alignment so that an aligned start with size bytes after it
// always fits. m_pRawStorage must be kept beside m_pData, as it is the address to free.
IBuffer::IBuffer(int size, int kind, int alignment) {
    m_Alignment = AlignmentFor(alignment);
    m_Type = kind;
    m_Size = std::max(size, 0);
    m_RawSize = m_Size + m_Alignment;
    m_pRawStorage = static_cast<unsigned char*>(MEM_ALLOC(static_cast<size_t>(m_RawSize)));
    uintptr_t raw = reinterpret_cast<uintptr_t>(m_pRawStorage);
    // With an alignment of 16, a block at 0x1003 gets its data at 0x1010, 13 bytes in.
    m_pData = m_pRawStorage + (((raw + m_Alignment - 1) & ~uintptr_t(m_Alignment - 1)) - raw);
    m_UsedSize = m_Size;
}

// Uses the given memory where it lies, without moving to an aligned start; the alignment then
// governs positions only. With owns set, the destructor gives the block to MemoryManager::Free, so
// it must have come from there. Null memory makes an empty buffer whatever the size says.
IBuffer::IBuffer(void* memory, int size, int kind, int alignment, bool owns) {
    m_Alignment = AlignmentFor(alignment);
    m_Type = kind;
    m_pRawStorage = static_cast<unsigned char*>(memory);
    m_pData = m_pRawStorage;
    m_Size = memory ? std::max(size, 0) : 0;
    m_RawSize = m_Size;
    m_UsedSize = m_Size;
    m_OwnsStorage = owns;
}

IBuffer::~IBuffer() {
    if (m_OwnsStorage) MemoryManager::Free(m_pRawStorage);
    Value_Free(&m_Value);
}

// ---------------------------------------------------------------------------
// Position rules

void IBuffer::AlignPosition() {
    // Rounds up the position in the whole stream, not the one in the buffer. With alignment 4,
    // position 5 and wrap offset 2, stream position 7 goes to 8, which is position 6 here.
    if (m_Alignment <= 1) return;
    int64_t p = (static_cast<int64_t>(m_Tell) + m_WrapOffset + m_Alignment - 1) & ~int64_t(m_Alignment - 1);
    m_Tell = static_cast<int>(p - m_WrapOffset);
}

// Keeps alignment measured along the whole written stream across wraps.
void IBuffer::WrapPosition() {
    if (!IsWrap()) return;
    if (m_Tell >= m_Size) {
        int64_t turns = m_Tell / m_Size;
        m_Tell = static_cast<int>(m_Tell - turns * m_Size);
        // The offset carries what the skipped turns add, modulo the alignment. With size 10 and
        // alignment 4, position 12 becomes 2 with offset 2: their sum 4 is aligned, just as 12
        // was.
        m_WrapOffset = static_cast<int>((m_WrapOffset + Mod(turns, m_Alignment) * (m_Size % m_Alignment)) % m_Alignment);
    } else if (m_Tell < 0) {
        // Rounds up, to take just enough turns to leave the negative range: at size 10, position
        // -3 needs one turn and becomes 7.
        int64_t turns = (-static_cast<int64_t>(m_Tell) + m_Size - 1) / m_Size;
        m_Tell = static_cast<int>(m_Tell + turns * m_Size);
        // Going back one turn subtracts the size; this is that step as a non-negative remainder.
        // Size 10 with alignment 4 gives 2, and 7 + 2 leaves the same remainder as -3.
        int64_t back = (m_Alignment - m_Size % m_Alignment) % m_Alignment;
        m_WrapOffset = static_cast<int>((m_WrapOffset + Mod(turns, m_Alignment) * back) % m_Alignment);
    }
}

// A high-water mark: writing earlier in the buffer does not lower it, and only a smaller m_Size
// brings it down.
void IBuffer::NoteUsed(int64_t end) {
    m_UsedSize = static_cast<int>(std::min<int64_t>(std::max<int64_t>(m_UsedSize, end), m_Size));
}

// ---------------------------------------------------------------------------
// Typed values

int IBuffer::Write(int type, const VMValue* value) {
    // Aligning comes first because rounding up can push the position to the end, which wrapping
    // then has to bring back.
    AlignPosition();
    WrapPosition();
    // Only a growing buffer may start a write at or past its end; the room is made below.
    if ((m_Tell >= m_Size || m_Tell < 0) && m_Type != eBuffer_Grow) return -2;
    // Encoding comes before growing, so a type that cannot be written never enlarges the storage.
    Encoded e = Encode(type, value);
    if (e.n < 0) return -1;
    int64_t end = static_cast<int64_t>(std::max(m_Tell, 0)) + e.n;
    if (end > m_Size) {
        if (m_Type == eBuffer_Grow) {
            // The limit leaves Resize room to add up to 1024 bytes of alignment without
            // overflowing an int.
            if (end > 0x7FFFFF00 - 1024) return -2;
            int64_t grown = std::max<int64_t>(m_Size, 1);
            while (grown < end) grown *= 2;
            // The size doubles until the value fits: size 10 with an end of 25 goes to 40. The new
            // size is at least end, which lies beyond m_Tell, so Resize does not reset the
            // position.
            Resize(static_cast<int>(std::min<int64_t>(grown, 0x7FFFFF00 - 1024)));
        } else if (!IsWrap()) {
            return -2;
        }
    }
    if (m_Tell < 0) m_Tell = 0;
    if (IsWrap() && end > m_Size) {
        // The value runs over the end and goes on at the start, byte by byte; one longer than the
        // buffer overwrites its own first bytes.
        int64_t p = m_Tell;
        for (int64_t i = 0; i < e.n; ++i) m_pData[(p + i) % m_Size] = e.data[i];
        // Kept unreduced on purpose: WrapPosition must see the full distance to count the turn
        // into m_WrapOffset.
        m_Tell = static_cast<int>(std::min<int64_t>(end, INT32_MAX));
        NoteUsed(end);
        WrapPosition();
        return 0;
    }
    std::memcpy(m_pData + m_Tell, e.data, static_cast<size_t>(e.n));
    m_Tell = static_cast<int>(end);
    NoteUsed(end);
    // A wrapping buffer filled exactly to its end goes back to 0 here.
    WrapPosition();
    return 0;
}

int IBuffer::Read(int type, VMValue* out) {
    // Sets a result before any early return, so a refused type leaves 0 and not the caller's old
    // value.
    SetReal(out, 0.0);
    AlignPosition();
    WrapPosition();
    if (m_Tell >= m_Size || m_Tell < 0) {
        // Running out of data is told through the value, -3, while the call itself returns 0.
        SetReal(out, -3.0);
        return 0;
    }
    if (type == eBuffer_String) {
        int64_t end = m_Tell;
        while (end < m_Size && m_pData[end] != 0) ++end;
        SetText(out, m_pData + m_Tell, end - m_Tell);
        // Steps over the terminator, which is not part of the text handed out.
        m_Tell = static_cast<int>(end + 1);
        return 0;
    }
    int n = Buffer_SizeOf(type);
    if (n == 0) return -1;
    if (static_cast<int64_t>(m_Tell) + n > m_Size && !IsWrap()) {
        SetReal(out, -3.0);
        return 0;
    }
    unsigned char b[8];
    // The modulo matters only for wrapping buffers; for others the check above has shown that all
    // n bytes lie inside.
    for (int i = 0; i < n; ++i) b[i] = m_pData[(static_cast<int64_t>(m_Tell) + i) % m_Size];
    m_Tell += n;
    WrapPosition();
    if (type == eBuffer_F16) return -1;
    Decode(type, b, out);
    return 0;
}

// Base 0 counts from the start, 1 from the current position and 2 back from the end; another base
// moves nothing. The result is the new position.
int IBuffer::Seek(int base, int offset) {
    switch (base) {
        case 0:
            // There is no upper limit: a position past the end is kept, and a later write to a
            // growing buffer makes the room up to it.
            m_Tell = std::max(offset, 0);
            // An absolute seek starts the stream count afresh, so alignment is measured from the
            // buffer's start again.
            m_WrapOffset = 0;
            break;
        case 1: {
            int64_t p = static_cast<int64_t>(m_Tell) + offset;
            if (IsWrap()) {
                // Reduce without losing the wrap-offset bookkeeping.
                m_Tell = static_cast<int>(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX));
                WrapPosition();
            } else {
                m_Tell = static_cast<int>(std::clamp<int64_t>(p, 0, INT32_MAX));
            }
            break;
        }
        case 2:
            // A positive offset goes back from the end: 3 in a buffer of 10 gives 7. A negative
            // one counts as 0 and gives the end itself.
            m_Tell = m_Size - std::clamp(offset, 0, m_Size);
            m_WrapOffset = 0;
            break;
        default: break;
    }
    return m_Tell;
}

void IBuffer::Peek(int offset, int type, VMValue* out) {
    SetReal(out, 0.0);
    if (offset < 0 || m_Size <= 0) return;
    int n = Buffer_SizeOf(type);
    if (n == 0 || type > eBuffer_Bool || type == eBuffer_F16) return;
    // The 64-bit signed comparison also covers a buffer smaller than the value: size 2 with a
    // 4-byte type gives a limit of -2, which refuses every offset.
    int64_t at = offset;
    if (IsWrap()) {
        at %= m_Size;
    } else if (at > static_cast<int64_t>(m_Size) - n) {
        return;
    }
    unsigned char b[8];
    for (int i = 0; i < n; ++i) b[i] = m_pData[(at + i) % m_Size];
    Decode(type, b, out);
}

// Never enlarges the buffer, not even a growing one: outside wrapping buffers, a value that does
// not fit whole is dropped without a partial write.
void IBuffer::Poke(int offset, int type, const VMValue* value) {
    if (offset < 0 || m_Size <= 0) return;
    if (type == eBuffer_F16 || type == eBuffer_U64 || type == eBuffer_Text) return;
    Encoded e = Encode(type, value);
    if (e.n < 0) return;
    int64_t at = offset;
    if (IsWrap()) {
        at %= m_Size;
    } else if (at + e.n > m_Size) {
        return;
    }
    for (int64_t i = 0; i < e.n; ++i) m_pData[(at + i) % m_Size] = e.data[i];
    NoteUsed(at + e.n);
}

// Null is stored as a marker text, so ReadString can tell it from an empty one; a text equal to
// the marker therefore also comes back as null.
int IBuffer::WriteString(const char* text) {
    Value_SetString(&m_Value, text ? text : "\x04");
    int result = Write(eBuffer_String, &m_Value);
    Value_SetReal(&m_Value, 0.0);
    return result;
}

char* IBuffer::ReadString() {
    // At the end of the data Read leaves the number -3 in m_Value, not a text, so the result is
    // null there too.
    Read(eBuffer_String, &m_Value);
    char* text = nullptr;
    if (Value_Kind(&m_Value) == VALUE_STRING && m_Value.str != nullptr && std::strcmp(m_Value.str, "\x04") != 0) {
        size_t n = std::strlen(m_Value.str);
        // The copy belongs to the caller, since m_Value is reused by the next call.
        text = static_cast<char*>(MEM_ALLOC(n + 1));
        std::memcpy(text, m_Value.str, n + 1);
    }
    Value_SetReal(&m_Value, 0.0);
    return text;
}

// Always moves to a new block, so a data pointer taken earlier is no longer valid afterwards.
// Memory lent to the buffer is left to its owner, and from then on the buffer owns its storage.
void IBuffer::Resize(int newSize) {
    newSize = std::max(newSize, 0);
    int raw = newSize + m_Alignment;
    auto* storage = static_cast<unsigned char*>(MEM_ALLOC(static_cast<size_t>(raw)));
    uintptr_t base = reinterpret_cast<uintptr_t>(storage);
    unsigned char* data = storage + (((base + m_Alignment - 1) & ~uintptr_t(m_Alignment - 1)) - base);
    int keep = std::min(m_Size, newSize);
    if (keep > 0 && m_pData) std::memcpy(data, m_pData, static_cast<size_t>(keep));
    if (m_OwnsStorage) MemoryManager::Free(m_pRawStorage);
    m_pRawStorage = storage;
    m_RawSize = raw;
    m_pData = data;
    m_Size = newSize;
    m_OwnsStorage = true;
    // A position cut off by shrinking returns to the start, with its wrap offset cleared to match.
    if (m_Tell >= newSize) {
        m_Tell = 0;
        m_WrapOffset = 0;
    }
    // After shrinking this caps the used size at the new size; growing leaves it as it was.
    NoteUsed(m_Tell);
}

// May delete the buffer, so the caller must not touch it afterwards. This happens when the last
// pending operation ends after Buffer_Delete has detached it.
void IBuffer::EndAsync() {
    if (m_pendingAsync > 0) --m_pendingAsync;
    if (m_pendingAsync == 0 && m_detached) delete this;
}

// ---------------------------------------------------------------------------
// Fast buffers

int Buffer_Fast::Write(int type, const VMValue* value) {
    // Takes single unsigned bytes only, with no alignment, wrapping, growth or change to the used
    // size.
    if (type != eBuffer_U8) return -4;
    if (m_Tell < 0 || m_Tell >= m_Size) return -2;
    m_pData[m_Tell++] = static_cast<unsigned char>(Real_TruncToInt32(RealOf(value)));
    return 0;
}

int Buffer_Fast::Read(int type, VMValue* out) {
    SetReal(out, 0.0);
    if (type != eBuffer_U8) return -4;
    // The end is reported by the return value, with 0 left in out, unlike IBuffer::Read, which
    // returns 0 and sets -3.
    if (m_Tell < 0 || m_Tell >= m_Size) return -2;
    SetReal(out, m_pData[m_Tell++]);
    return 0;
}

void Buffer_Fast::Peek(int offset, int type, VMValue* out) {
    SetReal(out, 0.0);
    if (type == eBuffer_U8 && offset >= 0 && offset < m_Size) SetReal(out, m_pData[offset]);
}

void Buffer_Fast::Poke(int offset, int type, const VMValue* value) {
    if (type == eBuffer_U8 && offset >= 0 && offset < m_Size)
        m_pData[offset] = static_cast<unsigned char>(Real_TruncToInt32(RealOf(value)));
}

// ---------------------------------------------------------------------------
// Handle table

namespace {
// A null entry is a free index. g_identities runs parallel to this array and must grow, and be
// freed, together with it.
IBuffer** g_buffers = nullptr;
// Each slot's buffer is told apart from every other of the run, also one
// that later takes the same index; 0 for an empty slot.
uint64_t* g_identities = nullptr;
int g_bufferCapacity = 0;
// Incremented before use, so the first buffer gets 1 and 0 stays free to mean none.
// Buffer_DeleteAll does not reset it, so references from before it cannot match later buffers.
uint64_t g_lastIdentity = 0;

int Store(int index, IBuffer* buffer) {
    g_buffers[index] = buffer;
    g_identities[index] = ++g_lastIdentity;
    return index;
}
}  // namespace

IBuffer* Buffer_Get(int index) {
    if (index < 0 || index >= g_bufferCapacity) return nullptr;
    return g_buffers[index];
}

BufferRef Buffer_Ref(int index) {
    // A reference taken on an empty slot stays invalid even if a buffer is later made at that
    // index.
    if (Buffer_Get(index) == nullptr) return BufferRef{index, 0};
    return BufferRef{index, g_identities[index]};
}

IBuffer* Buffer_Get(const BufferRef& ref) {
    IBuffer* b = Buffer_Get(ref.index);
    // The null test must come first: only a found buffer proves that the index is within
    // g_identities.
    return b != nullptr && ref.identity != 0 && g_identities[ref.index] == ref.identity ? b : nullptr;
}

// Returns the lowest free index but does not reserve it: a second call before Store would give the
// same one. A full table of 32 grows to 64 and returns 32.
int Buffer_AllocIndex() {
    for (int i = 0; i < g_bufferCapacity; ++i)
        if (g_buffers[i] == nullptr) return i;
    int first = g_bufferCapacity;
    int grown = g_bufferCapacity == 0 ? 32 : g_bufferCapacity * 2;
    g_buffers = static_cast<IBuffer**>(MEM_REALLOC(g_buffers, sizeof(IBuffer*) * static_cast<size_t>(grown)));
    g_identities = static_cast<uint64_t*>(MEM_REALLOC(g_identities, sizeof(uint64_t) * static_cast<size_t>(grown)));
    g_bufferCapacity = grown;
    return first;
}

int Buffer_Create(int size, int kind, int alignment) {
    int index = Buffer_AllocIndex();
    if (kind == eBuffer_Fast) return Store(index, new Buffer_Fast(size, kind, alignment));
    return Store(index, new Buffer_Standard(size, kind, alignment));
}

int Buffer_CreateFromMemory(void* memory, int size, bool owns) {
    int index = Buffer_AllocIndex();
    return Store(index, new Buffer_Standard(memory, size, eBuffer_Fixed, 1, owns));
}

// Returns -1 for no buffer, 0 when the object must wait for pending work, and 1 when it is deleted
// now.
int Buffer_Delete(int index) {
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return -1;
    // The slot is emptied in each case, so the index can be reused while a detached buffer is
    // still waiting for EndAsync.
    g_buffers[index] = nullptr;
    g_identities[index] = 0;
    if (buffer->m_pendingAsync > 0) {
        buffer->m_detached = true;
        return 0;
    }
    delete buffer;
    return 1;
}

int Buffer_TableCapacity() { return g_bufferCapacity; }

void Buffer_DeleteAll() {
    // Buffers with pending work survive this and no longer need the table: the last EndAsync
    // deletes them.
    for (int i = 0; i < g_bufferCapacity; ++i) Buffer_Delete(i);
    MemoryManager::Free(g_buffers);
    MemoryManager::Free(g_identities);
    g_buffers = nullptr;
    g_identities = nullptr;
    g_bufferCapacity = 0;
}
