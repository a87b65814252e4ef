#include "Files/Base/UTF8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(UTF8, DecodeTable) {
    struct Case {
        const char* text;
        uint16_t code;
        int bytes;
    };
    const Case cases[] = {
        {"A", 65, 1},
        {"\xC3\xA9", 233, 2},
        {"\xE2\x82\xAC", 8364, 3},
        {"\xF0\x9F\x98\x80", 0xFFFD, 4},  // past 16 bits: read whole as U+FFFD
        {"\xC3", 0xC0, 1},                  // cut short: stops at the terminator
        {"\xE2\x82", 0x2080, 2},
        {"\xF0\x9F", 0xFFFD, 2},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        const char* p = c.text;
        EXPECT_EQ(UTF8_Decode(&p), c.code) << c.text;
        EXPECT_EQ(p - c.text, c.bytes) << c.text;
    }
}

TEST(UTF8, EncodeTable) {
    struct Case {
        uint32_t code;
        std::string bytes;
    };
    const Case cases[] = {
        {65, "A"},
        {233, "\xC3\xA9"},
        {2047, "\xDF\xBF"},
        {2048, "\xE0\xA0\x80"},
        {8364, "\xE2\x82\xAC"},
        {70000, "\xE1\x85\xB0"},  // taken as 16 bits: 4464
    };
    for (const Case& c : cases) {
        char buf[4] = {};
        char* p = buf;
        UTF8_Encode(&p, c.code);
        EXPECT_EQ(std::string(buf, p), c.bytes) << c.code;
        EXPECT_EQ(UTF8_CharBytes(c.code), static_cast<int>(c.bytes.size())) << c.code;
    }
}

TEST(UTF8, RoundTripOfEveryCodePoint) {
    for (uint32_t c = 1; c < 0x10000; ++c) {
        char buf[4] = {};
        char* w = buf;
        UTF8_Encode(&w, c);
        const char* r = buf;
        ASSERT_EQ(UTF8_Decode(&r), c);
        ASSERT_EQ(r, w);
    }
}

TEST(UTF8, Length) {
    EXPECT_EQ(UTF8_Length("h\xC3\xA9llo"), 5);
    EXPECT_EQ(UTF8_Length("\xF0\x9F\x98\x80"), 1);
    EXPECT_EQ(UTF8_Length(""), 0);
    EXPECT_EQ(UTF8_Length(nullptr), 0);
    EXPECT_EQ(UTF8_Length("ab\xE2"), 3);  // never past the terminator
}

// Read as three bytes, a four-byte character left its last byte to start a
// two-byte character that took the next character with it.
TEST(UTF8, AFourByteCharacterKeepsTheTextAfterIt) {
    const char* text = "a\xF0\x9F\x98\x80" "b\xC3\xA9";
    std::vector<uint16_t> codes;
    for (const char* p = text; *p != 0;) codes.push_back(UTF8_Decode(&p));
    EXPECT_EQ(codes, (std::vector<uint16_t>{'a', 0xFFFD, 'b', 0xE9}));
    EXPECT_EQ(UTF8_Length(text), 4);
    EXPECT_EQ(UTF8_Find("b", text), 2);
    EXPECT_EQ(UTF8_CompareN(text, "a\xF0\x9F\x98\x80" "c", 3), 'b' - 'c');
}

// U+FFFD is what a four-byte character becomes as a 16-bit unit, not what it
// is: two different ones, or one and a real U+FFFD, are told apart, and one
// cut short by the terminator matches no whole character.
TEST(UTF8, FourByteCharactersCompareByTheirOwnCodePoint) {
    const char* grin = "\xF0\x9F\x98\x80";  // U+1F600
    const char* clef = "\xF0\x9D\x84\x9E";  // U+1D11E
    const std::string cut = "\xF0\x9F\x98";    // its first three bytes, then the end
    const struct {
        std::string sub, s;
        int found;
    } finds[] = {
        {grin, std::string("a") + clef + "b", -1},
        {grin, std::string("a") + clef + grin, 2},
        {clef, std::string("a") + grin + "b" + clef, 3},
        {grin, "a\xEF\xBF\xBD", -1},  // a real U+FFFD
        {"\xEF\xBF\xBD", std::string("a") + grin, -1},
        {grin, "a" + cut, -1},
        {cut, std::string("a") + grin, -1},
        {grin, "a\xF0\x9F", -1},
        {"\xF0\x9F", "a\xF0\x9F", 1},  // the same bytes cut alike
    };
    for (const auto& f : finds) EXPECT_EQ(UTF8_Find(f.sub.c_str(), f.s.c_str()), f.found) << f.sub << " in " << f.s;

    EXPECT_GT(UTF8_CompareN(grin, clef, 1), 0);
    EXPECT_LT(UTF8_CompareN(clef, grin, 1), 0);
    EXPECT_EQ(UTF8_CompareN(grin, grin, 1), 0);
    EXPECT_GT(UTF8_CompareN(grin, "\xEF\xBF\xBF", 1), 0);  // above every 16-bit code point
    EXPECT_NE(UTF8_CompareN(grin, cut.c_str(), 1), 0);
    EXPECT_NE(UTF8_CompareN(cut.c_str(), grin, 1), 0);
    // Still read whole as one character when compared.
    EXPECT_EQ(UTF8_CompareN((std::string(grin) + "b").c_str(), (std::string(grin) + "c").c_str(), 2), 'b' - 'c');
}

TEST(UTF8, CompareAndFind) {
    EXPECT_EQ(UTF8_CompareN("abc", "abd", 2), 0);
    EXPECT_EQ(UTF8_CompareN("abc", "abd", 3), -1);
    EXPECT_EQ(UTF8_CompareN("ab", "abc", 3), -'c');
    EXPECT_EQ(UTF8_CompareN("x", "y", 0), 0);
    EXPECT_GT(UTF8_CompareN("\xE2\x82\xAC", "z", 1), 0);  // by code point, not by signed byte

    EXPECT_EQ(UTF8_Find("lo", "hello"), 3);
    EXPECT_EQ(UTF8_Find("", "hello"), -1);
    EXPECT_EQ(UTF8_Find("hello!", "hello"), -1);
    EXPECT_EQ(UTF8_Find("l", "h\xC3\xA9llo"), 2);  // a character position, not a byte offset
    EXPECT_EQ(UTF8_Find(nullptr, "a"), -1);
}

}  // namespace
