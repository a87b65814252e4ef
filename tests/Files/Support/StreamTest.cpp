/*
 * Checks the byte stream: typed reads and writes, copies and views, hex text, compressed blocks
 * and files. Reads and writes share one position, so tests write, set the position back and then
 * read. GetSize() is the storage size, which grows by doubling and can exceed the bytes written,
 * so many expectations are phrased against it or compare just the written part. Compressed blocks
 * are a four-byte length followed by zlib data, checked both against the stream's own reader and
 * against Python. Strings and streams that a read returns belong to the caller and must be freed.
 */
#include "Files/Support/Support_Stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Platform/MemoryManager.h"
#include "support/FileAreas.h"
#include "support/TestSupport.h"

namespace {

// Reads the storage directly and leaves the position alone; from and n must lie inside the stream,
// as nothing here checks them.
std::string Bytes(const CStream& s, int64_t from, int64_t n) {
    return std::string(reinterpret_cast<const char*>(s.GetData()) + from, static_cast<size_t>(n));
}

// Runs in dir, so scripts can use bare file names. A failing script is reported with its error
// output, and whatever it printed is still returned.
std::string Python(const std::string& script, const testsupport::TempDir& dir) {
    auto r = testsupport::Run({"/usr/bin/python3", "-c", script}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

TEST(StreamRecords, GrowthDoublesAndKeepsZeroTail) {
    CStream s(0);
    EXPECT_EQ(s.GetData(), nullptr);
    s.WriteInteger(1);
    EXPECT_EQ(s.GetSize(), 4);
    s.WriteInteger(2);
    EXPECT_EQ(s.GetSize(), 8);
    s.WriteInteger(-3);
    // Storage goes 4, 8, 16 while just 12 bytes are written; the last four must read as zero.
    EXPECT_EQ(s.GetSize(), 16);
    EXPECT_EQ(s.GetPosition(), 12);
    EXPECT_EQ(Bytes(s, 0, 16), std::string("\1\0\0\0\2\0\0\0\xFD\xFF\xFF\xFF\0\0\0\0", 16));
}

TEST(StreamRecords, LittleEndianRoundTripAndReadsPastTheEnd) {
    CStream s(0);
    s.WriteInteger(0x12345678);
    s.WriteReal(-2.5);
    s.WriteBoolean(true);
    s.WriteBoolean(2);  // only 1 counts as true when written
    s.WriteString("héllo");
    s.WriteString("");
    s.WriteString(nullptr);
    // Kept because the storage may be larger than what was written, so GetSize() can't serve as
    // the end of the records.
    int64_t end = s.GetPosition();
    EXPECT_EQ(Bytes(s, 0, 4), "\x78\x56\x34\x12");
    // -2.5 is 0xC004000000000000, stored lowest byte first. The explicit length is needed because
    // of the zero bytes.
    EXPECT_EQ(Bytes(s, 4, 8), std::string("\0\0\0\0\0\0\x04\xC0", 8));

    s.SetPosition(0);
    EXPECT_EQ(s.ReadInteger(), 0x12345678);
    EXPECT_EQ(s.ReadReal(), -2.5);
    EXPECT_TRUE(s.ReadBoolean());
    EXPECT_FALSE(s.ReadBoolean());
    char* text = s.ReadNewString();
    EXPECT_STREQ(text, "héllo");
    MemoryManager::Free(text);
    // Empty and null strings both come back as null, yet their records are consumed, as the
    // position check below confirms.
    EXPECT_EQ(s.ReadNewString(), nullptr);
    EXPECT_EQ(s.ReadNewString(), nullptr);
    EXPECT_EQ(s.GetPosition(), end);

    s.SetPosition(s.GetSize());
    // Reading at the very end gives zero values and leaves the position where it is.
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.ReadReal(), 0.0);
    EXPECT_EQ(s.GetPosition(), s.GetSize());
    EXPECT_EQ(s.ReadNewString(), nullptr);
    // Two bytes left: too few for an integer, and nothing moves.
    s.SetPosition(s.GetSize() - 2);
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.GetPosition(), s.GetSize() - 2);
}

TEST(StreamRecords, BrokenLengthsAreBoundedByTheData) {
    CStream s(0);
    s.WriteInteger(0x7FFFFFF0);  // claims far more than follows
    s.WriteBuffer("abc", 3);
    s.SetPosition(0);
    char* text = s.ReadNewString();
    ASSERT_NE(text, nullptr);
    // The length is cut to what follows the four-byte prefix, zero tail included, plus one byte
    // for a terminator.
    EXPECT_EQ(MemoryManager::GetSize(text), static_cast<int>(s.GetSize() - 4 + 1));
    EXPECT_EQ(std::string(text, 3), "abc");
    MemoryManager::Free(text);

    s.SetPosition(0);
    CStream* sub = s.ReadStream();
    EXPECT_EQ(sub->GetSize(), s.GetSize() - 4);
    CStream_Delete(sub);

    s.SetPosition(0);
    // Overwrites the length in place; "abc" still follows it.
    s.WriteInteger(-5);
    s.SetPosition(0);
    EXPECT_EQ(s.ReadNewString(), nullptr);
    s.SetPosition(0);
    sub = s.ReadStream();
    // Unlike the string read, a negative length here gives an empty stream object, not null, and
    // it still has to be deleted.
    EXPECT_EQ(sub->GetSize(), 0);
    CStream_Delete(sub);

    // A negative position is accepted, but reads then give 0 and writes store nothing.
    s.SetPosition(-4);
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.WriteBuffer("x", 1), 0);
}

TEST(StreamRecords, CopyFromWholeSourceAndViews) {
    CStream src(0);
    src.WriteBuffer("0123456789", 10);
    src.SetPosition(3);
    CStream whole(0);
    // Length 0 means the whole source from its start, whatever its position (3 here), and leaves
    // the source at its end.
    EXPECT_EQ(whole.CopyFrom(&src, 0, false), src.GetSize());
    EXPECT_EQ(src.GetPosition(), src.GetSize());
    EXPECT_EQ(Bytes(whole, 0, 10), "0123456789");

    src.SetPosition(2);
    CStream part(0);
    // A nonzero length copies from the source's position and advances it, here from 2 to 5.
    EXPECT_EQ(part.CopyFrom(&src, 3, false), 3);
    EXPECT_EQ(Bytes(part, 0, 3), "234");
    EXPECT_EQ(src.GetPosition(), 5);

    CStream view(0);
    EXPECT_EQ(view.CopyFrom(&src, 4, true), 4);
    EXPECT_TRUE(view.IsBorrowed());
    // The view points into src's own memory at the old position 5, so src has to outlive it.
    EXPECT_EQ(view.GetData(), src.GetData() + 5);
    EXPECT_EQ(view.GetSize(), 4);
    EXPECT_EQ(src.GetPosition(), 9);
    // A view cannot reach past its source, whatever length it is asked for.
    CStream tail(0);
    src.SetPosition(8);
    EXPECT_EQ(tail.CopyFrom(&src, 1000, true), src.GetSize() - 8);
}

TEST(StreamHex, ConvertsBothWays) {
    CStream s(0);
    s.WriteBuffer("\x00\xAB\x10", 3);
    char* hex = nullptr;
    // The return value counts bytes, not digits; the digits are upper case.
    EXPECT_EQ(s.ConvertToHex(&hex), 3);
    EXPECT_STREQ(hex, "00AB10");
    MemoryManager::Free(hex);

    struct Case {
        const char* text;
        std::string bytes;
    };
    // The number of valid pairs sets the size. In "123" the odd last digit has no partner and is
    // dropped.
    const Case cases[] = {
        {"00ab10", std::string("\x00\xAB\x10", 3)},
        {"0G12", std::string("\x00", 1)},  // one valid pair, and the first pair is the one decoded
        {"123", "\x12"},
    };
    for (const auto& c : cases) {
        CStream t(0);
        t.ConvertFromHex(c.text);
        EXPECT_EQ(t.GetSize(), static_cast<int64_t>(c.bytes.size())) << c.text;
        EXPECT_EQ(t.GetPosition(), 0);
        EXPECT_EQ(Bytes(t, 0, t.GetSize()), c.bytes) << c.text;
    }
    CStream empty(0);
    // hex still holds the pointer freed above, so the null check proves that the call overwrote
    // it.
    EXPECT_EQ(empty.ConvertToHex(&hex), 0);
    EXPECT_EQ(hex, nullptr);
    empty.ConvertFromHex("");
    EXPECT_EQ(empty.GetSize(), 0);
}

// Of each 97 bytes, 60 are a repeating run of letters and 37 are random, so the data shrinks but
// not to almost nothing. The fixed seed gives the same bytes each time.
std::string Pattern(size_t n) {
    std::mt19937 rng(7);
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 97 < 60 ? 'a' + i % 7 : rng() & 0xFF);
    return s;
}

TEST(StreamBlocks, CompressedBlockRoundTripsAcrossManyPasses) {
    // About 38,000 of these bytes are random and can't shrink, so the compressed side also needs
    // more than two passes.
    std::string data = Pattern(100000);  // several 16384-byte passes both ways
    CStream src(0);
    src.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    src.SetPosition(17);
    CStream block(0);
    // A leading integer shows that the block is written at the current position and not at the
    // start.
    block.WriteInteger(99);
    ZCompressStream(&block, &src);
    // Compression covers the whole source despite its position of 17, and then leaves that
    // position as it was.
    EXPECT_EQ(src.GetPosition(), 17);

    block.SetPosition(0);
    EXPECT_EQ(block.ReadInteger(), 99);
    CStream* out = ZDecompressStream(&block);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetPosition(), 0);
    ASSERT_GE(out->GetSize(), src.GetSize());
    EXPECT_EQ(Bytes(*out, 0, src.GetSize()), Bytes(src, 0, src.GetSize()));
    CStream_Delete(out);
}

TEST(StreamBlocks, AgreesWithPythonZlib) {
    testsupport::TempDir dir;
    std::string data = Pattern(50000);
    testsupport::WriteFile(dir.file("plain"), data);
    // Python compresses; we inflate.
    Python("import zlib;open('z','wb').write(zlib.compress(open('plain','rb').read(),9))", dir);
    std::string z = testsupport::ReadFile(dir.file("z"));
    CStream in(0);
    // Builds the block by hand: the length word first, then the zlib data.
    in.WriteInteger(static_cast<int>(z.size()));
    in.WriteBuffer(z.data(), static_cast<int64_t>(z.size()));
    in.SetPosition(0);
    CStream* out = ZDecompressStream(&in);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Bytes(*out, 0, static_cast<int64_t>(data.size())), data);
    CStream_Delete(out);

    // We compress; Python inflates the block, ignoring its zero padding.
    CStream src(0);
    src.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    CStream block(0);
    ZCompressStream(&block, &src);
    testsupport::WriteFile(dir.file("block"), Bytes(block, 0, block.GetPosition()));
    std::string out2 = Python(
        "import zlib,struct,sys;b=open('block','rb').read();n=struct.unpack('<i',b[:4])[0];"
        "d=zlib.decompressobj();r=d.decompress(b[4:4+n]);sys.stdout.write(str(len(r))+' '+str(d.eof))",
        dir);
    // The whole storage was compressed, zero tail included, hence GetSize() and not data.size().
    // "True" means the zlib stream ended properly within the stated length.
    EXPECT_EQ(out2, std::to_string(src.GetSize()) + " True");
}

TEST(StreamBlocks, BrokenBlocksGiveNull) {
    std::string data = Pattern(40000);
    // Goes in as the buffer's capacity; compress() replaces it with the real size, which the cases
    // below use.
    uLongf zlen = compressBound(static_cast<uLong>(data.size()));
    std::vector<unsigned char> z(zlen);
    ASSERT_EQ(compress(z.data(), &zlen, reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())),
              Z_OK);
    struct Case {
        const char* what;
        int length;
        size_t bytes;
        bool corrupt;
    };
    const Case cases[] = {
        {"cut short", static_cast<int>(zlen / 2), zlen / 2, false},
        {"length beyond the data", 0x7FFFFFFF, zlen / 2, false},
        {"zero length", 0, zlen, false},
        {"negative length", -8, zlen, false},
        {"garbage", static_cast<int>(zlen), zlen, true},
    };
    for (const auto& c : cases) {
        CStream in(0);
        in.WriteInteger(c.length);
        std::vector<unsigned char> body(z.begin(), z.begin() + static_cast<long>(c.bytes));
        // Starting at 2 leaves zlib's two-byte header intact, so the damage is met in the
        // compressed data and not at the first check.
        if (c.corrupt)
            for (size_t i = 2; i < body.size(); i += 3) body[i] ^= 0x5A;
        in.WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
        in.SetPosition(0);
        EXPECT_EQ(ZDecompressStream(&in), nullptr) << c.what;
    }
}

TEST(StreamBlocks, InflateStopsAtItsOutputLimit) {
    // One MiB of zeros compresses to very little, so a small block can exceed the 64 KiB output
    // limit.
    std::string zeros(1 << 20, '\0');
    CStream src(0);
    src.WriteBuffer(zeros.data(), static_cast<int64_t>(zeros.size()));
    CStream block(0);
    ZCompressStream(&block, &src);
    // The limit is shared by all streams, so it is saved and put back before the second attempt;
    // otherwise later inflates would fail too.
    int64_t old = Stream_GetInflateLimit();
    Stream_SetInflateLimit(64 * 1024);
    block.SetPosition(0);
    EXPECT_EQ(ZDecompressStream(&block), nullptr);
    Stream_SetInflateLimit(old);
    // The refused attempt may have moved the position, so the second one starts again from the
    // block's beginning.
    block.SetPosition(0);
    CStream* out = ZDecompressStream(&block);
    ASSERT_NE(out, nullptr);
    CStream_Delete(out);
}

TEST(StreamFiles, SaveWritesUpToThePositionAndLoadPrefersTheSaveArea) {
    testsupport::FileAreas areas;
    std::filesystem::create_directories(areas.save);
    CStream s(0);
    s.WriteBuffer("abcdef", 6);
    s.SetPosition(4);
    s.SaveToFile((areas.save + "s.bin").c_str());
    // The position, not the size, decides how much is saved: four of six bytes.
    EXPECT_EQ(testsupport::ReadFile(areas.save + "s.bin"), "abcd");

    areas.PutGame("s.bin", "bundle");
    areas.PutGame("only.bin", "0123456789");
    CStream t(0);
    t.LoadFromFile("s.bin", 1);
    ASSERT_NE(t.GetData(), nullptr);
    // The second argument is a start offset. "bcd" comes from the saved "abcd"; the bundled file
    // would have given "undle".
    EXPECT_EQ(Bytes(t, 0, t.GetSize()), "bcd");
    t.LoadFromFile("only.bin", 6);
    EXPECT_EQ(Bytes(t, 0, t.GetSize()), "6789");
    // An offset past the end of the file gives an empty stream.
    t.LoadFromFile("only.bin", 99);
    EXPECT_EQ(t.GetSize(), 0);
    t.LoadFromFile("missing.bin", 0);
    // A missing file also drops what the stream held before, leaving null data.
    EXPECT_EQ(t.GetData(), nullptr);
}

TEST(StreamFiles, ScrambledDataIsRefused) {
    CStream s(4);
    // Just the refusal is checked, not the stream's bytes afterwards.
    EXPECT_FALSE(s.Descramble(1, 0, 4));
}

}  // namespace
