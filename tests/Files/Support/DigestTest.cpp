/*
 * Checks the CRC-32, MD5, SHA-1 and base64 routines against published vectors, zlib and their own
 * round trips. Md5Hex() and Sha1Hex() run a whole init, update, finish cycle and return the digest
 * as hex, optionally feeding the data in pieces so that block buffering is exercised. The base64
 * tests fill their output with a marker byte first, which shows how far the routines really write.
 * Random input comes from fixed seeds, so a failure repeats on the next run.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Files/Support/Support_Base64.h"
#include "Files/Support/Support_CRC32.h"
#include "Files/Support/Support_MD5.h"
#include "Files/Support/Support_SHA1.h"

namespace {

// Two lower-case digits per byte, in memory order; buf has room for the pair and its terminator.
std::string Hex(const unsigned char* bytes, int n) {
    std::string s;
    char buf[3];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
        s += buf;
    }
    return s;
}

// A chunk of 0 means one single update. With chunk 64 and 1000 bytes there are 15 full updates and
// a last one of 40. Empty data skips the loop, so the digest comes from init and final alone.
std::string Md5Hex(const std::string& data, size_t chunk = 0) {
    MD5Context ctx;
    MD5Init(&ctx);
    if (chunk == 0) chunk = data.size() + 1;
    for (size_t i = 0; i < data.size(); i += chunk)
        MD5Update(&ctx, data.data() + i, static_cast<unsigned>(std::min(chunk, data.size() - i)));
    MD5Final(&ctx);
    return Hex(ctx.digest, 16);
}

// The digest is five 32-bit words, printed as numbers, so the text doesn't depend on the machine's
// byte order. Five times eight digits plus the terminator make 41.
std::string Sha1Words(const SHA1Context& ctx) {
    char buf[41];
    std::snprintf(buf, sizeof buf, "%08x%08x%08x%08x%08x", ctx.digest[0], ctx.digest[1], ctx.digest[2],
                  ctx.digest[3], ctx.digest[4]);
    return buf;
}

// Splits the data like Md5Hex(), but the finish step reports success as 1, which is checked here
// for each caller.
std::string Sha1Hex(const std::string& data, size_t chunk = 0) {
    SHA1Context ctx;
    SHA1Reset(&ctx);
    if (chunk == 0) chunk = data.size() + 1;
    for (size_t i = 0; i < data.size(); i += chunk)
        SHA1Input(&ctx, data.data() + i, static_cast<unsigned>(std::min(chunk, data.size() - i)));
    EXPECT_EQ(SHA1Result(&ctx), 1);
    return Sha1Words(ctx);
}

// ---- CRC-32 -------------------------------------------------------------------

TEST(CRC32, KnownValuesAndTable) {
    // This is the usual CRC-32 check value 0xCBF43926 with its bits flipped: the final inversion
    // is left out. For the same reason empty and null text give 0xFFFFFFFF instead of 0.
    EXPECT_EQ(CRC32("123456789"), 0x340BC6D9u);
    EXPECT_EQ(CRC32(""), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32(static_cast<const char*>(nullptr)), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32("123456789", 9), 0x340BC6D9u);
    EXPECT_EQ(CRC32_Table()[1], 0x77073096u);
    EXPECT_EQ(CRC32_Table()[255], 0x2D02EF8Du);
}

TEST(CRC32, IsZlibsValueInverted) {
    std::mt19937 rng(11);
    for (int len : {1, 2, 7, 64, 1000, 4097}) {
        std::vector<unsigned char> data(static_cast<size_t>(len));
        for (auto& b : data) b = static_cast<unsigned char>(rng());
        // uLong may be 64 bits wide. XOR with a 32-bit mask flips the low half alone, where ~
        // would also set the upper bits and break the comparison.
        uLong expected = crc32(0L, data.data(), static_cast<uInt>(data.size())) ^ 0xFFFFFFFFu;
        EXPECT_EQ(CRC32(data.data(), len), expected) << len;
    }
    // Both forms agree on a text's bytes, including bytes from 0x80 up.
    const char* text = "caf\xC3\xA9 key";
    // C3 and A9 are negative where char is signed, so a table index made without going through
    // unsigned char would differ between the two forms.
    EXPECT_EQ(CRC32(text), CRC32(text, static_cast<int>(std::strlen(text))));
}

// ---- MD5 ----------------------------------------------------------------------

TEST(MD5, RfcVectors) {
    struct Case {
        const char* in;
        const char* hex;
    };
    // The lengths matter: 62 characters plus one padding byte and the eight-byte length exceed a
    // 64-byte block, so padding spills into a second one, and 80 characters fill more than one
    // block by themselves.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) EXPECT_EQ(Md5Hex(c.in), c.hex) << c.in;
}

TEST(Digests, ChunkedInputMatchesOneShot) {
    std::mt19937 rng(3);
    std::string data(1000, '\0');
    for (char& ch : data) ch = static_cast<char>(rng());
    std::string md5 = Md5Hex(data), sha1 = Sha1Hex(data);
    // Sizes lie around the 64-byte block. With 63, the first call leaves a block one byte short,
    // and the second completes it and leaves 62 bytes buffered.
    for (size_t chunk : {1u, 55u, 56u, 63u, 64u, 65u, 127u}) {
        EXPECT_EQ(Md5Hex(data, chunk), md5) << chunk;
        EXPECT_EQ(Sha1Hex(data, chunk), sha1) << chunk;
    }
}

// ---- SHA-1 --------------------------------------------------------------------

TEST(SHA1, FipsVectors) {
    EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // At 56 bytes the padding byte and eight-byte length no longer fit the first block (56 + 1 + 8
    // = 65).
    EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // A million bytes in pieces of 4096 take 245 calls, the last with 576 bytes.
    EXPECT_EQ(Sha1Hex(std::string(1000000, 'a'), 4096), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(SHA1, ResultTwiceThenInputCorrupts) {
    SHA1Context ctx;
    SHA1Reset(&ctx);
    SHA1Input(&ctx, "abc", 3);
    SHA1Input(&ctx, "ignored", 0);  // a length of 0 does nothing
    ASSERT_EQ(SHA1Result(&ctx), 1);
    std::string first = Sha1Words(ctx);
    // Asking again must not pad or hash a second time, so the digest stays the same.
    EXPECT_EQ(SHA1Result(&ctx), 1);
    EXPECT_EQ(Sha1Words(ctx), first);
    // Input after the result spoils the context, and the next SHA1Result() reports it with 0.
    SHA1Input(&ctx, "x", 1);
    EXPECT_EQ(SHA1Result(&ctx), 0);
}

// ---- base64 -------------------------------------------------------------------

TEST(Base64, EncodeRfcVectors) {
    const char* cases[][2] = {{"f", "Zg=="},   {"fo", "Zm8="},      {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (auto& c : cases) {
        char out[16];
        // The marker fill means EXPECT_STREQ passes only if the encoder wrote its own terminator.
        std::memset(out, 'X', sizeof out);
        int n = static_cast<int>(std::strlen(c[0]));
        Base64_Encode(c[0], n, out);
        EXPECT_STREQ(out, c[1]);
        // Groups of three round up: for n = 4, (4 + 2) / 3 is 2 groups, hence 8 characters.
        EXPECT_EQ(std::strlen(out), static_cast<size_t>(4 * ((n + 2) / 3)));
    }
    char untouched[4] = {'X', 'X', 'X', 'X'};
    Base64_Encode("", 0, untouched);  // not even a terminator
    EXPECT_EQ(untouched[0], 'X');
}

TEST(Base64, EncodeBinaryRoundTrip) {
    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
    // 256 bytes make (256 + 2) / 3 = 86 groups of four characters, plus the terminator.
    std::vector<char> text(4 * 86 + 1);
    Base64_Encode(all.data(), 256, text.data());
    std::vector<unsigned char> back(257, 0xAA);
    // The size is one more than the data because decoding stops at size - 1 bytes.
    Base64_Decode(text.data(), 257, back.data(), false);
    EXPECT_TRUE(std::equal(all.begin(), all.end(), back.begin()));
}

TEST(Base64, DecodeTable) {
    struct Case {
        const char* text;
        int size;
        bool terminate;
        std::string expected;  // bytes written, including a terminator
    };
    // Explicit lengths keep the embedded zero in the expected strings. A partial group gives its
    // whole bytes: the three characters "Zm9" carry 18 bits, so two bytes, while a lone character
    // has six bits and gives none.
    const Case cases[] = {
        {"Zm9vYmFy", 16, true, std::string("foobar\0", 7)},
        {"Zm9vYg==", 16, true, std::string("foob\0", 5)},
        {"Zm9vYmE", 16, false, "fooba"},           // unpadded final group of 3
        {"Zm9 vYmFy", 16, false, "fo"},             // stops at the space
        {"Zm9vY", 16, false, "foo"},               // a single leftover character gives nothing
        {"Zm9vYmFy", 4, true, "foo"},               // at most size - 1 bytes, no room for a terminator
        {"Zm9vYmFy", 1, true, ""},
        {"=Zm9v", 16, true, std::string("\0", 1)},
        {"", 16, true, std::string("\0", 1)},
    };
    for (const Case& c : cases) {
        std::vector<char> out(17, '#');
        Base64_Decode(c.text, c.size, out.data(), c.terminate);
        EXPECT_EQ(std::string(out.data(), c.expected.size()), c.expected) << c.text << " " << c.size;
        // The byte right after the expected output must still be the marker, which catches one
        // byte too many or an unwanted terminator.
        EXPECT_EQ(out[c.expected.size()], '#') << c.text << " " << c.size;
    }
}

}  // namespace
