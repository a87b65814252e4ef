#include "Files/Code/VMDebug.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Code/VMBuffer.h"

namespace {

// Pairs (code offset, source position) as the debug file stores them.
struct Pairs {
    explicit Pairs(std::vector<int32_t> words) : data(std::move(words)), buffer(reinterpret_cast<const uint8_t*>(data.data()), int32_t(data.size() * 4)) {}
    std::vector<int32_t> data;
    VMBuffer buffer;
};

VMDebugPair At(int32_t position) { return {0, position}; }

TEST(DebugPairs, FindTheLastPairAtOrBeforeTheOffset) {
    Pairs pairs({0, 10, 8, 20, 16, 30});
    EXPECT_EQ(VMFindDebugEntry(&pairs.buffer, 0)->sourcePosition, 10);
    EXPECT_EQ(VMFindDebugEntry(&pairs.buffer, 12)->sourcePosition, 20);
    EXPECT_EQ(VMFindDebugEntry(&pairs.buffer, 400)->sourcePosition, 30);
    Pairs late({8, 1});
    EXPECT_EQ(VMFindDebugEntry(&late.buffer, 4), nullptr);
    EXPECT_EQ(VMFindDebugEntry(nullptr, 4), nullptr);
    Pairs empty({});
    EXPECT_EQ(VMFindDebugEntry(&empty.buffer, 0), nullptr);
}

TEST(DebugPairs, LineNumbersCountLineFeedsAndFollowLineDirectives) {
    const char* plain = "a = 1;\nb = 2;\nc = 3;\n";
    VMDebugPair third = At(int32_t(std::strstr(plain, "c =") - plain));
    EXPECT_EQ(VMGetLineNumber(&third, plain, nullptr), 3);

    const char* directed = "x = 0;\n#line obj_step 10\nA\nB\n";
    char* name = nullptr;
    VMDebugPair inB = At(int32_t(std::strchr(directed, 'B') - directed));
    EXPECT_EQ(VMGetLineNumber(&inB, directed, &name), 11);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "obj_step");
    std::free(name);
    VMDebugPair inA = At(int32_t(std::strchr(directed, 'A') - directed));
    EXPECT_EQ(VMGetLineNumber(&inA, directed, nullptr), 10);

    // A directive at the very start is not one.
    const char* atStart = "#line obj 50\nA\n";
    name = nullptr;
    VMDebugPair first = At(13);
    EXPECT_EQ(VMGetLineNumber(&first, atStart, &name), 2);
    EXPECT_EQ(name, nullptr);

    EXPECT_EQ(VMGetLineNumber(nullptr, plain, nullptr), -1);
    VMDebugPair beyond = At(5);
    EXPECT_EQ(VMGetLineNumber(&beyond, "", nullptr), -1);
    VMDebugPair past = At(1000);
    EXPECT_EQ(VMGetLineNumber(&past, "a\nb\nc", nullptr), 3) << "past the end counts from the last character";
}

TEST(DebugPairs, SourceLinesAreCutAtWholeCharacters) {
    const char* text = "first\r\nsecond line\nthird";
    VMDebugPair inSecond = At(9);
    EXPECT_STREQ(VMGetSourceLine(&inSecond, text), "second line");
    VMDebugPair inFirst = At(2);
    EXPECT_STREQ(VMGetSourceLine(&inFirst, text), "first");
    EXPECT_STREQ(VMGetSourceLine(nullptr, text), "<unknown source line>");

    // 254 ASCII bytes and then a two-byte character: the character does not fit in 255.
    std::string longLine(254, 'x');
    longLine += "\xc3\xa9tail";
    VMDebugPair start = At(0);
    EXPECT_EQ(std::string(VMGetSourceLine(&start, longLine.c_str())), std::string(254, 'x'));

}

// A pair's position is a byte offset, as the compiler's positions are: the
// line number and the line's text name the same line after non-ASCII text.
TEST(DebugPairs, LineNumberAndTextNameOneLineAfterNonAsciiText) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "\xc3\xa9";
    text += "\nsecond\nthird\nfourth = bad;\nfifth\nsixth\n";
    VMDebugPair inFourth = At(int32_t(text.find("bad")));
    EXPECT_EQ(VMGetLineNumber(&inFourth, text.c_str(), nullptr), 4);
    EXPECT_STREQ(VMGetSourceLine(&inFourth, text.c_str()), "fourth = bad;");

    // The first byte after "é\n" is the 'a' of line 2.
    VMDebugPair a = At(3);
    EXPECT_EQ(VMGetLineNumber(&a, "\xc3\xa9\nab", nullptr), 2);
    EXPECT_STREQ(VMGetSourceLine(&a, "\xc3\xa9\nab"), "ab");
    // Past the end: the last byte's line, for both.
    VMDebugPair past = At(1000);
    EXPECT_EQ(VMGetLineNumber(&past, "\xc3\xa9\nab", nullptr), 2);
    EXPECT_STREQ(VMGetSourceLine(&past, "\xc3\xa9\nab"), "ab");
}

TEST(DebugPairs, LoaderOperandSizes) {
    const int32_t expected[16] = {8, 4, 4, 8, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int32_t t = 0; t < 16; ++t) EXPECT_EQ(VMTypeSize(t), expected[t]) << t;
    EXPECT_EQ(VMTypeSize(0x13), 8) << "only the low four bits count";
}

}  // namespace
