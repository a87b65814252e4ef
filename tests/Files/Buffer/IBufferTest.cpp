/*
 * Drives the buffers through their public calls and checks the raw bytes, the position and the
 * result code after each step. Values enter as a VMValue built by small helpers, are encoded
 * little-endian at m_Tell, and come back through a read after a seek. Fixed expectations cover the
 * types, the three stream kinds, the fast buffer, the slot table, bulk copies and the codecs,
 * while a seeded random run compares the stream rules with an independent model. The slot table is
 * shared by the whole process, so the tests that use it clear it or delete what they create.
 */
#include "Files/Buffer/IBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Platform/MemoryManager.h"
#include "support/FileAreas.h"

namespace {

// The value is zeroed before the two fields are set, so the members left alone hold no stray data
// when a buffer encodes it.
VMValue Real(double d) {
    VMValue v = {};
    v.real = d;
    v.kind = VALUE_REAL;
    return v;
}

// Owns a text value for the length of a scope. The member initialiser of v runs before the
// constructor body, so Value_SetString gets a zeroed value and not stray memory.
struct Text {
    explicit Text(const char* t) { Value_SetString(&v, t); }
    ~Text() { Value_Free(&v); }
    VMValue v = {};
};

// The explicit length keeps embedded zero bytes in the result, so padding and terminators take
// part in a comparison. Nothing checks the range: from + n has to stay inside the storage.
std::string Bytes(const IBuffer& b, int from, int n) {
    return std::string(reinterpret_cast<const char*>(b.m_pData) + from, static_cast<size_t>(n));
}

// Reads at the current position and moves it. The number is copied out before Value_Free releases
// the value, and the return code goes to result when the caller wants it, because a failed read
// reports partly through the number itself.
double ReadReal(IBuffer& b, int type, int* result = nullptr) {
    VMValue v = {};
    int r = b.Read(type, &v);
    if (result) *result = r;
    double d = v.real;
    Value_Free(&v);
    return d;
}

// Numbers are truncated toward zero and then cut to the width of the type: 300.9 becomes 300, and
// 300 - 256 = 44 = 0x2C. A -1 stored as U32 reads back as 4294967295, NaN becomes the smallest
// 32-bit integer, and a Bool is true above one half, not at it. U64 keeps the bit pattern of the
// double, so 1.5 survives.
TEST(BufferTypes, EveryCodeEncodesAndDecodes) {
    struct Case {
        int type;
        double written;
        // Encodings that contain zero bytes are built with an explicit length in the table, since
        // a plain literal would end at the first zero and the size comparison would then be wrong.
        std::string bytes;
        double read;
    };
    const Case cases[] = {
        {eBuffer_U8, 300.9, "\x2C", 44},
        {eBuffer_S8, -1.9, "\xFF", -1},
        {eBuffer_U16, 65537, std::string("\x01\x00", 2), 1},
        {eBuffer_S16, -2, "\xFE\xFF", -2},
        {eBuffer_U32, 4294967295.0, "\xFF\xFF\xFF\xFF", 4294967295.0},
        {eBuffer_U32, -1, "\xFF\xFF\xFF\xFF", 4294967295.0},
        {eBuffer_S32, 2.7, std::string("\x02\x00\x00\x00", 4), 2},
        {eBuffer_S32, -2.7, "\xFE\xFF\xFF\xFF", -2},
        {eBuffer_S32, NAN, std::string("\x00\x00\x00\x80", 4), -2147483648.0},
        {eBuffer_F32, 0.1, "\xCD\xCC\xCC\x3D", static_cast<double>(0.1f)},
        {eBuffer_F64, -2.5, std::string("\x00\x00\x00\x00\x00\x00\x04\xC0", 8), -2.5},
        {eBuffer_Bool, 0.5, std::string("\x00", 1), 0},
        {eBuffer_Bool, 0.51, "\x01", 1},
        {eBuffer_U64, 1.5, std::string("\x00\x00\x00\x00\x00\x00\xF8\x3F", 8), 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.written);
        // A new buffer per case starts at position 0 with alignment 1, so m_Tell after the write
        // equals the encoded size with no padding in it.
        Buffer_Standard b(16, eBuffer_Fixed, 1);
        VMValue v = Real(c.written);
        EXPECT_EQ(b.Write(c.type, &v), 0);
        EXPECT_EQ(b.m_Tell, static_cast<int>(c.bytes.size()));
        EXPECT_EQ(Bytes(b, 0, static_cast<int>(c.bytes.size())), c.bytes);
        b.Seek(0, 0);
        // Starts at a value that a successful read does not return, so the later 0 must have been
        // stored by this read.
        int result = -9;
        EXPECT_EQ(ReadReal(b, c.type, &result), c.read);
        EXPECT_EQ(result, 0);
    }
    // The half float has a size although it can't be encoded, and that size is what lets a read
    // step over it. Texts have no fixed size and give 0, as does an unknown code.
    EXPECT_EQ(Buffer_SizeOf(eBuffer_F16), 2);
    EXPECT_EQ(Buffer_SizeOf(eBuffer_String), 0);
    EXPECT_EQ(Buffer_SizeOf(eBuffer_Text), 0);
    EXPECT_EQ(Buffer_SizeOf(99), 0);
}

TEST(BufferTypes, UnsupportedCodes) {
    Buffer_Standard b(16, eBuffer_Fixed, 1);
    VMValue v = Real(1);
    // A refused type has to leave the position alone, which the m_Tell check after the loop
    // confirms for the five codes together.
    for (int type : {eBuffer_F16, eBuffer_Text, 0, 14, -1}) EXPECT_EQ(b.Write(type, &v), -1) << type;
    EXPECT_EQ(b.m_Tell, 0);
    int result = 0;
    EXPECT_EQ(ReadReal(b, eBuffer_F16, &result), 0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(b.m_Tell, 2);  // a half float is stepped over
    // A text code has size 0, so unlike the half float above it moves the position by nothing and
    // m_Tell stays at 2.
    ReadReal(b, eBuffer_Text, &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(b.m_Tell, 2);
}

// For a number this code stores the eight bytes of the double. A text value has no number to
// store, so eight zero bytes are written in its place and the write still counts as successful.
TEST(BufferTypes, TextAddressesNeverLeakThroughCode12) {
    Buffer_Standard b(8, eBuffer_Fixed, 1);
    Text t("secret");
    EXPECT_EQ(b.Write(eBuffer_U64, &t.v), 0);
    EXPECT_EQ(Bytes(b, 0, 8), std::string(8, '\0'));
}

TEST(BufferStream, AlignmentAndKinds) {
    {  // alignment 4: the 32-bit value lands at 4, bytes 1..3 untouched
        Buffer_Standard b(8, eBuffer_Fixed, 4);
        // The 0xAA filler makes skipped bytes visible: alignment moves the position over them
        // without writing zeros.
        std::memset(b.m_pData, 0xAA, 8);
        VMValue one = Real(1), big = Real(0x01020304);
        b.Write(eBuffer_U8, &one);
        b.Write(eBuffer_S32, &big);
        EXPECT_EQ(Bytes(b, 0, 8), "\x01\xAA\xAA\xAA\x04\x03\x02\x01");
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.m_pData) % 4, 0u);
    }
    {  // wrap of 10 at alignment 4: writes at 0, 4, 8..9 + 0..1, then at 2
        Buffer_Standard b(10, eBuffer_Wrap, 4);
        // The third value starts at 8 and is split: two bytes go to 8 and 9, the other two to 0
        // and 1, over the first value. The position becomes 12 - 10 = 2.
        for (double d : {0x11111111, 0x22222222, 0x33333333}) {
            VMValue v = Real(d);
            EXPECT_EQ(b.Write(eBuffer_S32, &v), 0);
        }
        EXPECT_EQ(b.m_Tell, 2);
        const char expected[] = {0x33, 0x33, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0x33, 0x33};
        EXPECT_EQ(Bytes(b, 0, 10), std::string(expected, 10));
        // Position 2 isn't a multiple of 4, yet no padding is added. Alignment counts the bytes
        // passed since the start, kept in m_WrapOffset: one lap of 10 leaves 10 % 4 = 2, and 2 + 2
        // = 4 is aligned.
        VMValue v = Real(0x44444444);
        b.Write(eBuffer_S32, &v);
        EXPECT_EQ(Bytes(b, 2, 4), "\x44\x44\x44\x44");
        EXPECT_EQ(b.m_Tell, 6);
    }
    {  // grow of 4 receiving a double at 4 doubles to 16
        Buffer_Standard b(4, eBuffer_Grow, 1);
        std::memcpy(b.m_pData, "abcd", 4);
        // Position 4 is the end of the data. The write needs 4 + 8 = 12 bytes, so the size doubles
        // from 4 to 8 to 16, and the old bytes have to survive the growth.
        b.Seek(0, 4);
        VMValue v = Real(1.0);
        EXPECT_EQ(b.Write(eBuffer_F64, &v), 0);
        EXPECT_EQ(b.m_Size, 16);
        EXPECT_EQ(Bytes(b, 0, 4), "abcd");
    }
    {  // fixed of 5: no room for 4 bytes at 3
        Buffer_Standard b(5, eBuffer_Fixed, 1);
        b.Seek(0, 3);
        VMValue v = Real(-1);
        // A typed write is all or nothing: two bytes would still fit at 3, but none is stored and
        // the position doesn't move.
        EXPECT_EQ(b.Write(eBuffer_S32, &v), -2);
        EXPECT_EQ(b.m_Tell, 3);
        EXPECT_EQ(Bytes(b, 0, 5), std::string(5, '\0'));
        // A read beyond the end returns 0 as its code and puts -3 in the value. Callers who test
        // the code alone would take it for a success.
        int result = 0;
        EXPECT_EQ(ReadReal(b, eBuffer_S32, &result), -3);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(b.m_Tell, 3);
    }
    {  // an empty grow buffer takes what it needs
        Buffer_Standard b;
        VMValue v = Real(7);
        EXPECT_EQ(b.Write(eBuffer_F64, &v), 0);
        // The exact size after the first growth is left open here; what counts is that the eight
        // bytes fit and that m_UsedSize follows the data and not the storage.
        EXPECT_GE(b.m_Size, 8);
        EXPECT_EQ(b.m_UsedSize, 8);
    }
}

TEST(BufferStream, SeekRules) {
    Buffer_Standard b(10, eBuffer_Fixed, 1);
    // Base 2 counts back from the end with the offset clamped to 0..10: 3 gives 7, 20 gives 0 and
    // -5 gives 10. Base 0 raises a negative offset to 0.
    EXPECT_EQ(b.Seek(2, 3), 7);
    EXPECT_EQ(b.Seek(2, 20), 0);
    EXPECT_EQ(b.Seek(2, -5), 10);
    EXPECT_EQ(b.Seek(0, -4), 0);
    EXPECT_EQ(b.Seek(0, 15), 15);  // past the end is allowed
    EXPECT_EQ(ReadReal(b, eBuffer_U8), -3);
    VMValue v = Real(1);
    EXPECT_EQ(b.Write(eBuffer_U8, &v), -2);
    EXPECT_EQ(b.Seek(1, -100), 0);
    EXPECT_EQ(b.Seek(7, 5), 0);  // unknown base: no change

    Buffer_Standard w(10, eBuffer_Wrap, 1);
    // A relative seek on a ring is reduced by its size: 23 becomes 3, and from there 3 - 5 = -2
    // becomes 8.
    EXPECT_EQ(w.Seek(1, 23), 3);
    EXPECT_EQ(w.Seek(1, -5), 8);
}

TEST(BufferStream, StringsAndNullStrings) {
    Buffer_Standard b(32, eBuffer_Fixed, 1);
    // A null text is stored as the byte 4 and a terminator, an empty one as the terminator alone.
    // That is how ReadString can return null for the first and an allocated empty text for the
    // second.
    EXPECT_EQ(b.WriteString(nullptr), 0);
    EXPECT_EQ(Bytes(b, 0, 2), std::string("\x04\x00", 2));
    EXPECT_EQ(b.WriteString(""), 0);
    EXPECT_EQ(b.WriteString("héllo"), 0);
    b.Seek(0, 0);
    EXPECT_EQ(b.ReadString(), nullptr);
    char* empty = b.ReadString();
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    // The texts ReadString returns belong to the caller and have to go back through MemoryManager,
    // the allocator they came from.
    MemoryManager::Free(empty);
    char* text = b.ReadString();
    EXPECT_STREQ(text, "héllo");
    MemoryManager::Free(text);

    // At the end of the data there is no text to read, so the result is null and the position
    // stays. A caller can't tell this from a stored null text by the result alone.
    b.Seek(2, 0);
    EXPECT_EQ(b.ReadString(), nullptr);
    EXPECT_EQ(b.m_Tell, 32);

    // A string that runs to the end of a buffer over foreign memory stops there.
    char raw[4] = {'a', 'b', 'c', 'd'};
    // The buffer works directly on the stack array and must not free it, which the last argument
    // says.
    Buffer_Standard over(raw, 4, eBuffer_Fixed, 1, false);
    char* cut = over.ReadString();
    EXPECT_STREQ(cut, "abcd");
    MemoryManager::Free(cut);
}

TEST(BufferStream, ResizeKeepsBytesAndResetsAPositionBeyond) {
    Buffer_Standard b(10, eBuffer_Wrap, 4);
    std::memcpy(b.m_pData, "0123456789", 10);
    b.Seek(0, 8);
    VMValue v = Real(1);
    b.Write(eBuffer_U8, &v);  // position 9
    // Position 9 no longer exists in 6 bytes, so both the position and the alignment offset start
    // over. Resetting one without the other would misplace the next aligned access.
    b.Resize(6);
    EXPECT_EQ(b.m_Tell, 0);
    EXPECT_EQ(b.m_WrapOffset, 0);
    EXPECT_EQ(Bytes(b, 0, 6), "012345");
    EXPECT_EQ(b.m_pData[6], 0);  // the storage keeps a zero byte after the data
    b.Resize(0);
    EXPECT_EQ(b.Write(eBuffer_U8, &v), -2);  // an empty ring behaves as a fixed buffer
    EXPECT_EQ(ReadReal(b, eBuffer_U8), -3);
    // An empty ring has no size to reduce a position by, so a relative seek just adds: 0 + 5 stays
    // 5.
    b.Seek(1, 5);
    EXPECT_EQ(b.m_Tell, 5);
}

// Peek and Poke take their own offset and leave m_Tell alone. An access that doesn't fit is
// dropped as a whole by Poke, while Peek overwrites the output with 0, so an old value can't be
// mistaken for data.
TEST(BufferPeekPoke, BoundsAndWrap) {
    Buffer_Standard b(8, eBuffer_Fixed, 1);
    VMValue v = Real(0x0A0B0C0D);
    b.Poke(4, eBuffer_S32, &v);
    b.Poke(5, eBuffer_S32, &v);   // would cross the end: nothing
    b.Poke(-1, eBuffer_U8, &v);   // negative: nothing
    b.Poke(0, eBuffer_U64, &v);   // code 12 is not poked
    EXPECT_EQ(Bytes(b, 0, 8), std::string("\0\0\0\0\x0D\x0C\x0B\x0A", 8));
    EXPECT_EQ(b.m_Tell, 0);
    VMValue out = Real(99);
    b.Peek(4, eBuffer_S32, &out);
    EXPECT_EQ(out.real, 0x0A0B0C0D);
    b.Peek(5, eBuffer_S32, &out);
    EXPECT_EQ(out.real, 0);
    b.Peek(0, eBuffer_String, &out);
    EXPECT_EQ(out.real, 0);

    Buffer_Standard w(6, eBuffer_Wrap, 1);
    // Offset 10 on a ring of 6 is 10 % 6 = 4, so 0D 0C land at 4 and 5 and 0B 0A at 0 and 1. The
    // peek at 16 reaches the same place, as 16 % 6 is 4 too.
    w.Poke(10, eBuffer_S32, &v);  // offset 4, across the end
    EXPECT_EQ(Bytes(w, 0, 6), std::string("\x0B\x0A\0\0\x0D\x0C", 6));
    w.Peek(16, eBuffer_S32, &out);
    EXPECT_EQ(out.real, 0x0A0B0C0D);
    Text t("hi");
    // A poked text includes its terminator, so three bytes change and the 0A left at byte 1 is
    // replaced.
    w.Poke(1, eBuffer_String, &t.v);
    EXPECT_EQ(Bytes(w, 1, 3), std::string("hi\0", 3));
}

TEST(BufferFast, BytesOnly) {
    // The alignment of 8 has no effect here: two byte writes fit into the two bytes one after the
    // other, where an aligned stream would have skipped past the end.
    int index = Buffer_Create(2, eBuffer_Fast, 8);
    IBuffer* b = Buffer_Get(index);
    ASSERT_NE(dynamic_cast<Buffer_Fast*>(b), nullptr);
    EXPECT_EQ(b->m_Type, eBuffer_Fast);
    // 258 is 0x102, and the single byte stored is its low one, 2. Types other than U8 give -4
    // before anything moves, even S8, which has the same width.
    VMValue v = Real(258);
    EXPECT_EQ(b->Write(eBuffer_S32, &v), -4);
    EXPECT_EQ(b->Write(eBuffer_U8, &v), 0);
    EXPECT_EQ(b->Write(eBuffer_U8, &v), 0);
    EXPECT_EQ(b->Write(eBuffer_U8, &v), -2);
    b->Seek(0, 0);
    VMValue out = Real(5);
    EXPECT_EQ(b->Read(eBuffer_S8, &out), -4);
    EXPECT_EQ(b->Read(eBuffer_U8, &out), 0);
    EXPECT_EQ(out.real, 2);
    b->Seek(0, 2);
    // Unlike the standard buffer, a fast read past the end says so in its return code, -2, and
    // sets the value to 0.
    EXPECT_EQ(b->Read(eBuffer_U8, &out), -2);
    EXPECT_EQ(out.real, 0);
    b->Poke(1, eBuffer_U8, &v);
    b->Poke(2, eBuffer_U8, &v);
    b->Peek(1, eBuffer_U8, &out);
    EXPECT_EQ(out.real, 2);
    Buffer_Delete(index);
}

TEST(BufferTable, SlotsGrowAndAreReused) {
    // Other tests may have left slots or a grown table behind. The indices and capacities below
    // hold just for a table that starts from nothing.
    Buffer_DeleteAll();
    for (int i = 0; i < 32; ++i) EXPECT_EQ(Buffer_Create(4, eBuffer_Grow, 1), i);
    EXPECT_EQ(Buffer_TableCapacity(), 32);
    // With the 32 slots taken, asking for an index doubles the table to 64 and gives the first new
    // slot.
    EXPECT_EQ(Buffer_AllocIndex(), 32);
    EXPECT_EQ(Buffer_TableCapacity(), 64);
    EXPECT_EQ(Buffer_Delete(5), 1);
    EXPECT_EQ(Buffer_Get(5), nullptr);
    // The lowest free slot is handed out first, so index 5 comes back for a different buffer. An
    // index kept after a delete may therefore name something else later.
    EXPECT_EQ(Buffer_Create(1, eBuffer_Fixed, 1), 5);
    EXPECT_EQ(Buffer_Get(-1), nullptr);
    EXPECT_EQ(Buffer_Get(64), nullptr);
    EXPECT_EQ(Buffer_Delete(40), -1);

    unsigned char packet[3] = {1, 2, 3};
    // The buffer uses packet itself without copying it. Since it doesn't own the memory, the array
    // must outlive the buffer and is still intact after the delete.
    int over = Buffer_CreateFromMemory(packet, 3, false);
    EXPECT_EQ(Buffer_Get(over)->m_pData, packet);
    EXPECT_EQ(Buffer_Get(over)->m_Type, eBuffer_Fixed);
    Buffer_Delete(over);
    EXPECT_EQ(packet[2], 3);
    Buffer_DeleteAll();
    EXPECT_EQ(Buffer_TableCapacity(), 0);
}

TEST(BufferTable, PendingAsyncRequestKeepsTheBufferAlive) {
    int index = Buffer_Create(4, eBuffer_Grow, 1);
    IBuffer* b = Buffer_Get(index);
    // The open request holds the buffer. Delete then returns 0 and clears the slot, but the object
    // lives on until EndAsync, after which b must not be used.
    b->BeginAsync();
    EXPECT_EQ(Buffer_Delete(index), 0);
    EXPECT_EQ(Buffer_Get(index), nullptr);
    VMValue v = Real(9);
    EXPECT_EQ(b->Write(eBuffer_U8, &v), 0);  // still usable by the request
    b->EndAsync();                             // frees it (the sanitizer sees any leak)
    Buffer_DeleteAll();
}

// A plain reference for the stream rules of non-fast buffers, written from
// the rules with loops where the buffer uses arithmetic.
struct Model {
    std::vector<unsigned char> d;
    // wrap is how far the laps so far have shifted alignment, kept in 0..align-1. pos + wrap is
    // the sum that has to be a multiple of align, not pos alone.
    int kind, align, pos = 0, wrap = 0;
    Model(int size, int k, int a) : d(static_cast<size_t>(size)), kind(k), align(a) {}
    int size() const { return static_cast<int>(d.size()); }
    // Rounds pos + wrap up and takes wrap off again. With align 4, wrap 2 and pos 3 the sum 5
    // becomes 8, so pos becomes 6.
    void Align() { pos = ((pos + wrap + align - 1) / align) * align - wrap; }
    void Wrap() {
        if (kind != eBuffer_Wrap || d.empty()) return;
        while (pos >= size()) {
            pos -= size();
            wrap = (wrap + size()) % align;
        }
        // Going back over the start undoes what a forward lap added. The extra align keeps the sum
        // from going negative before the remainder is taken.
        while (pos < 0) {
            pos += size();
            wrap = (wrap + align - size() % align) % align;
        }
    }
    // Covers the four types the random run uses; another type would give no bytes. Integers go
    // through int first, because converting a negative double straight to an unsigned type is
    // undefined, while int to uint8_t wraps: -1 gives 255.
    static std::vector<unsigned char> Encode(int type, double v) {
        std::vector<unsigned char> out;
        auto put = [&](auto x) {
            unsigned char b[sizeof x];
            std::memcpy(b, &x, sizeof x);
            out.assign(b, b + sizeof x);
        };
        if (type == eBuffer_U8) put(static_cast<uint8_t>(static_cast<int>(v)));
        if (type == eBuffer_S16) put(static_cast<int16_t>(static_cast<int>(v)));
        if (type == eBuffer_S32) put(static_cast<int32_t>(v));
        if (type == eBuffer_F64) put(v);
        return out;
    }
    // Alignment comes first and isn't undone on failure, so a refused write can still move pos to
    // the next aligned place. The early return also covers an empty buffer, which would otherwise
    // reach the remainder by size 0 below.
    int Write(int type, double v) {
        Align();
        Wrap();
        if (pos >= size() && kind != eBuffer_Grow) return -2;
        auto bytes = Encode(type, v);
        int n = static_cast<int>(bytes.size());
        if (pos + n > size()) {
            if (kind == eBuffer_Grow) {
                // Growth starts from at least 1, since doubling 0 would never end.
                int s = std::max(size(), 1);
                while (s < pos + n) s *= 2;
                d.resize(static_cast<size_t>(s));
            } else if (kind != eBuffer_Wrap) {
                return -2;
            }
        }
        // The remainder matters for rings alone. In a ring shorter than the value, later bytes
        // overwrite earlier ones: four bytes in a ring of 1 leave just the fourth.
        for (int i = 0; i < n; ++i) d[static_cast<size_t>((pos + i) % size())] = bytes[static_cast<size_t>(i)];
        pos += n;
        Wrap();
        return 0;
    }
    // Gives -3 as the number when the value doesn't fit, the same way ReadReal shows a failed read
    // of the real buffer.
    double Read(int type) {
        Align();
        Wrap();
        int n = Buffer_SizeOf(type);
        if (pos >= size() || (pos + n > size() && kind != eBuffer_Wrap)) return -3;
        unsigned char b[8];
        for (int i = 0; i < n; ++i) b[i] = d[static_cast<size_t>((pos + i) % size())];
        pos += n;
        Wrap();
        if (type == eBuffer_U8) return b[0];
        if (type == eBuffer_S16) {
            int16_t x;
            std::memcpy(&x, b, 2);
            return x;
        }
        if (type == eBuffer_S32) {
            int32_t x;
            std::memcpy(&x, b, 4);
            return x;
        }
        double x;
        std::memcpy(&x, b, 8);
        return x;
    }
    // Absolute seeks clear wrap because alignment counts from the start again, and they don't
    // reduce pos, even on a ring. A relative seek on a ring keeps count of the laps it crosses.
    // Any base other than 0 and 1 is taken as the end here, so the caller must keep to 0..2.
    void Seek(int base, int offset) {
        if (base == 0) {
            pos = std::max(offset, 0);
            wrap = 0;
        } else if (base == 1) {
            pos += offset;
            if (kind == eBuffer_Wrap && !d.empty())
                Wrap();
            else
                pos = std::max(pos, 0);
        } else {
            pos = size() - std::clamp(offset, 0, size());
            wrap = 0;
        }
    }
};

TEST(BufferStream, RandomOperationsMatchTheReference) {
    // The fixed seed repeats the same operations on every run, so a failing round and step can be
    // reached again.
    std::mt19937 rng(12345);
    const int types[] = {eBuffer_U8, eBuffer_S16, eBuffer_S32, eBuffer_F64};
    for (int round = 0; round < 60; ++round) {
        int kind = round % 3;
        int align = 1 << (rng() % 4);
        int size = 1 + static_cast<int>(rng() % 23);
        Buffer_Standard b(size, kind, align);
        Model m(size, kind, align);
        for (int step = 0; step < 200; ++step) {
            SCOPED_TRACE(testing::Message() << "round " << round << " step " << step << " kind " << kind
                                            << " align " << align);
            int op = static_cast<int>(rng() % 10);
            int type = types[rng() % 4];
            if (op < 5) {
                // The cast to int comes before the subtraction, as rng() is unsigned and would
                // wrap below zero. The range -30000..29999 fits S16, so just the U8 case loses
                // bits.
                double v = static_cast<int>(rng() % 60000) - 30000;
                VMValue value = Real(v);
                ASSERT_EQ(b.Write(type, &value), m.Write(type, v));
            } else if (op < 8) {
                double got = ReadReal(b, type), want = m.Read(type);
                // Reading eight arbitrary bytes as a double can give NaN, which doesn't equal
                // itself, so two NaNs are accepted as a match.
                ASSERT_TRUE(got == want || (std::isnan(got) && std::isnan(want))) << got << " " << want;
            } else {
                int base = static_cast<int>(rng() % 3);
                int offset = static_cast<int>(rng() % 40) - 15;
                b.Seek(base, offset);
                m.Seek(base, offset);
            }
            // State is compared after every step and the first difference stops the test, because
            // once the two have diverged later mismatches say nothing about their cause.
            ASSERT_EQ(b.m_Tell, m.pos);
            ASSERT_EQ(b.m_WrapOffset, m.wrap);
            ASSERT_EQ(b.m_Size, m.size());
            ASSERT_EQ(0, std::memcmp(b.m_pData, m.d.data(), m.d.size()));
        }
    }
}

// ---------------------------------------------------------------------------
// Bulk operations

TEST(BufferBulk, ByteTransfers) {
    // WriteBytes grows a buffer to exactly what it needs, 5 here, while a typed write doubles.
    Buffer_Standard grow;
    EXPECT_EQ(grow.WriteBytes("hello", 1, 5), 5);
    EXPECT_EQ(grow.m_Size, 5);
    EXPECT_EQ(grow.m_UsedSize, 5);
    grow.Seek(0, 1);
    char out[8] = {};
    // Asks for 2 * 3 = 6 bytes where 4 are left and gets those 4. The count is in bytes, not
    // items, so half an item can come back.
    EXPECT_EQ(grow.ReadBytes(out, 2, 3), 4);
    EXPECT_STREQ(out, "ello");
    EXPECT_EQ(grow.ReadBytes(out, 1, 1), 0);

    Buffer_Standard fixed(4, eBuffer_Fixed, 1);
    fixed.Seek(0, 2);
    // Raw bytes are cut at the end of a fixed buffer, two of six here, in contrast to typed
    // writes, which are refused whole.
    EXPECT_EQ(fixed.WriteBytes("abcdef", 1, 6), 2);
    EXPECT_EQ(fixed.WriteBytes("x", 1, 1), 0);
    EXPECT_EQ(fixed.WriteBytes(nullptr, 1, 1), 0);

    Buffer_Standard ring(4, eBuffer_Wrap, 1);
    ring.Seek(0, 3);
    // One byte goes to 3 and three to 0..2, so the position comes round to 3 again. The read of 6
    // then passes the start twice, as it is longer than the ring.
    EXPECT_EQ(ring.WriteBytes("wxyz", 2, 2), 4);
    EXPECT_EQ(Bytes(ring, 0, 4), "xyzw");
    EXPECT_EQ(ring.m_Tell, 3);
    EXPECT_EQ(ring.ReadBytes(out, 1, 6), 6);
    EXPECT_EQ(std::string(out, 6), "wxyzwx");
}

TEST(BufferBulk, CopyMemoryClampsGrowsAndWraps) {
    // wrap source of 10 from offset 4, 8 bytes, into a grow buffer of 2
    Buffer_Standard src(10, eBuffer_Wrap, 1);
    std::memcpy(src.m_pData, "0123456789", 10);
    Buffer_Standard dst(2, eBuffer_Grow, 1);
    src.CopyTo(4, 8, &dst, 0);
    EXPECT_EQ(dst.m_Size, 8);
    EXPECT_EQ(Bytes(dst, 0, 8), "45678901");

    struct Case {
        const char* what;
        int kind;
        int size;
        int srcOffset, n, dstOffset;
        std::string expected;
        // The position just after the last byte written, not the number of bytes copied. On a ring
        // it is reduced: ten bytes from offset 1 end at 11 % 4 = 3.
        int result;
    };
    const Case cases[] = {
        {"fixed cuts at its end", eBuffer_Fixed, 4, 0, 10, 2, "..01", 4},
        {"negative source offset clamps to 0", eBuffer_Fixed, 4, -3, 2, 0, "01..", 2},
        {"source offset past its end clamps to the last byte", eBuffer_Fixed, 4, 50, 5, 0, "9...", 1},
        {"destination offset past its end clamps", eBuffer_Fixed, 4, 0, 3, 9, "...0", 4},
        {"whole source into a ring", eBuffer_Wrap, 4, 0, -1, 1, "7896", 3},
        {"ring destination wraps its offset", eBuffer_Wrap, 4, 0, 2, 7, "1..0", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Buffer_Standard d(c.size, c.kind, 1);
        std::memset(d.m_pData, '.', static_cast<size_t>(c.size));
        // The flag that makes the destination wrap has to agree with the kind of the buffer. The
        // source is plain memory, so it is cut at its end and not read round.
        int r = Buffer_CopyMemory(&d, "0123456789", 10, c.srcOffset, c.n, c.dstOffset, false, c.kind == eBuffer_Wrap,
                                  false);
        EXPECT_EQ(Bytes(d, 0, c.size), c.expected);
        EXPECT_EQ(r, c.result);
    }
    Buffer_Standard any(4, eBuffer_Fixed, 1);
    // Missing source, no source bytes and no destination are errors and give -1. A destination
    // without room is valid, and there 0 is simply the end position.
    EXPECT_EQ(Buffer_CopyMemory(&any, nullptr, 4, 0, 4, 0, false, false, false), -1);
    EXPECT_EQ(Buffer_CopyMemory(&any, "x", 0, 0, 4, 0, false, false, false), -1);
    EXPECT_EQ(Buffer_CopyMemory(nullptr, "x", 1, 0, 1, 0, false, false, false), -1);
    Buffer_Standard empty(0, eBuffer_Fixed, 1);
    EXPECT_EQ(Buffer_CopyMemory(&empty, "x", 1, 0, 1, 0, false, false, false), 0);
}

TEST(BufferBulk, CopyIntoItselfWhileGrowing) {
    Buffer_Standard b(4, eBuffer_Grow, 1);
    std::memcpy(b.m_pData, "abcd", 4);
    // Source and destination overlap, and the growth from 4 to 6 may move the storage the source
    // points into. A plain forward byte copy would read bytes it had just written and give
    // "ababab".
    b.CopyTo(0, 4, &b, 2);
    EXPECT_EQ(b.m_Size, 6);
    EXPECT_EQ(Bytes(b, 0, 6), "ababcd");
}

TEST(BufferBulk, FillWithAlignmentAndStride) {
    struct Case {
        const char* what;
        int size, alignment, kind;
        int offset, range, type;
        double value;
        int stride;
        bool zeroGaps;
        std::string expected;
    };
    // A range of -1 runs to the end. In the stride case 0x4142 is stored as "BA", a stride of 3
    // adds one zero, and bytes 1..8 are filled. On the ring of 10 the second lap starts with byte
    // 10 of the pattern 04 03 02 01, and 10 % 4 = 2 makes that 02.
    const Case cases[] = {
        {"aligned copies with zeroed gaps", 10, 4, eBuffer_Fixed, 0, -1, eBuffer_U8, 7, -1, true,
         std::string("\x07\0\0\0\x07\0\0\0\x07\0", 10)},
        {"unaligned start begins with a gap", 10, 4, eBuffer_Fixed, 1, -1, eBuffer_U8, 7, -1, true,
         std::string(".\0\0\0\x07\0\0\0\x07\0", 10)},
        {"gaps kept without zeroing", 10, 4, eBuffer_Fixed, 0, -1, eBuffer_U8, 7, 0, false,
         std::string("\x07...\x07...\x07.", 10)},
        {"only whole copies fit", 10, 1, eBuffer_Fixed, 0, -1, eBuffer_S32, -1, -1, true,
         std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF..", 10)},
        {"positive stride cuts the value", 10, 1, eBuffer_Fixed, 1, 8, eBuffer_S16, 0x4142, 3, true,
         std::string(".BA\0BA\0BA.", 10)},
        {"range cut at the end", 6, 1, eBuffer_Fixed, 4, 100, eBuffer_U8, 1, -1, true, "....\x01\x01"},
        {"offset outside: nothing", 6, 1, eBuffer_Fixed, 6, 2, eBuffer_U8, 1, -1, true, "......"},
        {"ring continues at byte 0", 6, 1, eBuffer_Wrap, 10, 4, eBuffer_U8, 1, -1, true, "\x01\x01..\x01\x01"},
        // 20 bytes of 04 03 02 01 on a 10-byte ring: the second lap overwrites the first.
        {"ring runs on lap after lap", 10, 1, eBuffer_Wrap, 0, 20, eBuffer_U32, 16909060, -1, true,
         "\x02\x01\x04\x03\x02\x01\x04\x03\x02\x01"},
        {"code 12 is not filled", 6, 1, eBuffer_Fixed, 0, -1, eBuffer_U64, 1, -1, true, "......"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Buffer_Standard b(c.size, c.kind, c.alignment);
        std::memset(b.m_pData, '.', static_cast<size_t>(c.size));
        VMValue v = Real(c.value);
        b.Fill(c.offset, c.range, c.type, &v, c.stride, c.zeroGaps);
        EXPECT_EQ(Bytes(b, 0, c.size), c.expected);
        EXPECT_EQ(b.m_Tell, 0);
    }
    Buffer_Standard s(9, eBuffer_Fixed, 1);
    Text t("ab");
    // The terminator is part of each copy, so "ab" takes three bytes and fits three times in nine.
    s.Fill(0, -1, eBuffer_String, &t.v, -1, true);
    EXPECT_EQ(Bytes(s, 0, 9), std::string("ab\0ab\0ab\0", 9));
}

TEST(BufferBulk, SaveAndLoadThroughTheSaveArea) {
    testsupport::FileAreas areas;
    Buffer_Standard b(6, eBuffer_Fixed, 1);
    std::memcpy(b.m_pData, "abcdef", 6);
    // The backslash works as a folder separator, and the range 2, 3 selects "cde". A negative
    // offset is raised to 0 and -1 takes the rest, while a path that climbs out of the save area
    // is refused.
    EXPECT_TRUE(b.Save("saves\\b.bin", 2, 3));
    EXPECT_EQ(testsupport::ReadFile(areas.save + "saves/b.bin"), "cde");
    EXPECT_TRUE(b.Save("all.bin", -5, -1));
    EXPECT_EQ(testsupport::ReadFile(areas.save + "all.bin"), "abcdef");
    EXPECT_FALSE(b.Save("../outside.bin", 0, -1));

    areas.PutGame("all.bin", "bundle copy");
    areas.PutGame("game.bin", "XYZ");
    Buffer_Standard in;
    EXPECT_TRUE(in.Load("all.bin", 0, -1, 0));  // the save-area copy first
    EXPECT_EQ(Bytes(in, 0, in.m_Size), "abcdef");
    // Takes two bytes from offset 1 of the file and puts them at 4, so the earlier content stays
    // in front of them.
    EXPECT_TRUE(in.Load("game.bin", 1, 2, 4));
    EXPECT_EQ(Bytes(in, 0, in.m_Size), "abcdYZ");
    EXPECT_FALSE(in.Load("missing.bin", 0, -1, 0));
    for (const char* url : {"http://example.com/a", "HTTPS://example.com/a"}) EXPECT_FALSE(in.Load(url, 0, -1, 0));
}

// Copies the text before freeing the value, so a result can be looked at once. The placeholder
// makes a missing text differ from an empty one.
std::string TextOf(VMValue& v) {
    std::string out = Value_Kind(&v) == VALUE_STRING && v.str ? v.str : "<not a text>";
    Value_Free(&v);
    return out;
}

TEST(BufferCodecs, Base64BothWays) {
    Buffer_Standard in;
    EXPECT_TRUE(in.Base64Decode("YWJj", 0, -1));  // three bytes, then four zero bytes
    EXPECT_EQ(in.m_Size, 7);
    EXPECT_EQ(Bytes(in, 0, 7), std::string("abc\0\0\0\0", 7));

    Buffer_Standard b(5, eBuffer_Fixed, 1);
    std::memcpy(b.m_pData, "hello", 5);
    VMValue out = {};
    b.Base64Encode(&out, 0, -1);
    EXPECT_EQ(TextOf(out), "aGVsbG8=");
    b.Base64Encode(&out, 1, 3);
    EXPECT_EQ(TextOf(out), "ZWxs");
    Buffer_Standard empty(0, eBuffer_Grow, 1);
    // An empty buffer still gives a text value, of length 0, and doesn't leave the output unset.
    empty.Base64Encode(&out, 0, -1);
    EXPECT_EQ(TextOf(out), "");

    Buffer_Standard into(4, eBuffer_Fixed, 1);
    // Offset and size apply to the decoded bytes: "he" from "hello" is placed at 1, and the bytes
    // around it stay zero.
    into.Base64Decode("aGVsbG8=", 1, 2);
    EXPECT_EQ(Bytes(into, 0, 4), std::string("\0he\0", 4));
}

TEST(BufferCodecs, DigestsOfRanges) {
    VMValue out = {};
    Buffer_Standard empty(0, eBuffer_Grow, 1);
    empty.SHA1(&out, 0, -1);
    EXPECT_EQ(TextOf(out), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // For an empty buffer SHA1 gives the digest of no input, but MD5 doesn't touch the output at
    // all, so the earlier text is still there.
    Value_SetString(&out, "kept");
    empty.MD5(&out, 0, -1);
    EXPECT_EQ(TextOf(out), "kept");

    Buffer_Standard b(5, eBuffer_Fixed, 1);
    std::memcpy(b.m_pData, "xabcx", 5);
    b.MD5(&out, 1, 3);
    EXPECT_EQ(TextOf(out), "900150983cd24fb0d6963f7d28e17f72");
    b.SHA1(&out, 1, 3);
    EXPECT_EQ(TextOf(out), "a9993e364706816aba3e25717850c26c9cd0d89d");
    b.MD5(&out, -7, 100);  // clamped to the whole buffer
    Buffer_Standard whole(5, eBuffer_Fixed, 1);
    std::memcpy(whole.m_pData, "xabcx", 5);
    VMValue again = {};
    whole.MD5(&again, 0, -1);
    EXPECT_EQ(TextOf(out), TextOf(again));

    // A ring reads its range across the end: "bc" + "a".
    Buffer_Standard ring(3, eBuffer_Wrap, 1);
    std::memcpy(ring.m_pData, "abc", 3);
    // Offset 4 on a ring of 3 is 1, so the bytes read are "bca". The expected digest comes from a
    // flat buffer holding the same bytes.
    ring.MD5(&out, 4, 3);
    Buffer_Standard plain(3, eBuffer_Fixed, 1);
    std::memcpy(plain.m_pData, "bca", 3);
    plain.MD5(&again, 0, -1);
    EXPECT_EQ(TextOf(out), TextOf(again));

    // A range longer than the ring goes round it again: "abcabc", "bcabcab".
    struct Lap {
        int offset, size;
        const char* bytes;
    } const laps[] = {{0, 6, "abcabc"}, {1, 7, "bcabcab"}};
    for (const Lap& l : laps) {
        SCOPED_TRACE(l.bytes);
        const int n = int(std::strlen(l.bytes));
        Buffer_Standard flat(n, eBuffer_Fixed, 1);
        std::memcpy(flat.m_pData, l.bytes, size_t(n));
        ring.SHA1(&out, l.offset, l.size);
        flat.SHA1(&again, 0, -1);
        EXPECT_EQ(TextOf(out), TextOf(again));
        ring.MD5(&out, l.offset, l.size);
        flat.MD5(&again, 0, -1);
        EXPECT_EQ(TextOf(out), TextOf(again));
    }
    // A literal digest is checked as well, since the loop above compares two results of the same
    // code and would miss a mistake common to both.
    ring.SHA1(&out, 0, 6);
    EXPECT_EQ(TextOf(out), "f8c1d87006fbf7e5cc4b026c3138bc046883dc71");
}

}  // namespace
