/*
 * Checks the helpers for heap-allocated text and the random number generator. The text helpers may
 * reuse, move or free the block behind a char pointer, so the tests carry on with the pointer that
 * comes back and look at block sizes where reuse matters. Several cases pass text that lies in the
 * destination's own block, where a wrong order of freeing and copying would destroy the source.
 * The generator keeps its state between calls, so the random tests seed it before they draw.
 */
#include "Files/Base/Common.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/MemoryManager.h"

namespace {

// Starts from a null field, so the assignment has to allocate. The block fits the text and its
// terminator exactly, which the tests on growth and reuse rely on. The caller frees it.
char* NewText(const char* s) {
    char* p = nullptr;
    STRING_ASSIGN(&p, s);
    return p;
}

// ---- assignment -------------------------------------------------------------

TEST(StringAssign, ReusesALargeEnoughBlockAndReplacesASmallOne) {
    char* field = NewText("a fairly long text");
    char* block = field;
    STRING_ASSIGN(&field, "short");
    EXPECT_EQ(field, block);
    EXPECT_STREQ(field, "short");
    // 19 is the 18 characters of the first text and its terminator; the shorter text left the size
    // as it was.
    EXPECT_EQ(MemoryManager::GetSize(field), 19);  // never shrinks

    STRING_ASSIGN(&field, "a text that is much longer than the block");
    EXPECT_STREQ(field, "a text that is much longer than the block");
    // Assigning null frees the block and clears the field, so nothing is left to free at the end.
    STRING_ASSIGN(&field, nullptr);
    EXPECT_EQ(field, nullptr);
}

TEST(StringAssign, TextInsideTheFieldsOwnBlock) {
    char* field = NewText("0123456789");
    // The text moves three bytes down within one block, so source and target overlap and a plain
    // forward-only memcpy would not be allowed.
    STRING_ASSIGN(&field, field + 3);  // reused block, overlapping copy
    EXPECT_STREQ(field, "3456789");
    char* small = NewText("ab");
    // The length excludes the terminator: 8 characters need 9 bytes, more than the 3 that "ab"
    // occupies.
    String_AssignN(&small, "abcdefgh", 8, __FILE__, __LINE__);
    EXPECT_STREQ(small, "abcdefgh");
    MemoryManager::Free(field);
    MemoryManager::Free(small);
}

// ---- String_Concat ----------------------------------------------------------

TEST(StringConcat, JoinsPartsSkippingNullAndEmpty) {
    // The first argument is the destination, and null there asks for a new block. A null among the
    // parts is skipped and does not end the list.
    char* out = String_Concat(nullptr, "ab", nullptr, "", "cd", "e");
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "abcde");
    MemoryManager::Free(out);
}

TEST(StringConcat, NoPartsLeavesDestinationAlone) {
    char* dest = NewText("keep");
    // With nothing to join the result is null while the destination stays valid, so a caller who
    // stores the result over its only pointer would lose the block.
    EXPECT_EQ(String_Concat(dest, nullptr, "", nullptr), nullptr);
    EXPECT_STREQ(dest, "keep");
    EXPECT_EQ(String_Concat(nullptr, ""), nullptr);
    MemoryManager::Free(dest);
}

TEST(StringConcat, AppendsOntoTheDestinationsOwnText) {
    // dest is passed twice below, once as the block to write and once as text to read, and the
    // result must be stored back because the block can move.
    char* dest = NewText("abc");
    // Grows several times, so the block moves while its own text is the first part.
    for (int i = 0; i < 5; ++i) dest = String_Concat(dest, dest, "0123456789");
    std::string expected = "abc";
    for (int i = 0; i < 5; ++i) expected += "0123456789";
    EXPECT_EQ(std::string(dest), expected);
    MemoryManager::Free(dest);
}

TEST(StringJoin, ConsumesTheLeftTextAndGivesTheJoinedOne) {
    struct Case {
        const char* left;  // null: no left text
        const char* right;
        const char* joined;
    };
    const Case cases[] = {
        {nullptr, "x", "x"}, {nullptr, nullptr, ""}, {"", "", ""}, {"ab", nullptr, "ab"}, {"ab", "cd", "abcd"},
    };
    for (const Case& c : cases) {
        // The left text belongs to String_Join from here on, so each case needs a fresh one and
        // only the result is freed. Unlike String_Concat, two nulls give an empty text and not
        // null.
        char* out = String_Join(c.left ? NewText(c.left) : nullptr, c.right);
        EXPECT_STREQ(out, c.joined);
        EXPECT_TRUE(MemoryManager::IsTracked(out));
        MemoryManager::Free(out);
    }
    // A left text from the system heap is taken over as well.
    char* foreign = static_cast<char*>(std::malloc(3));
    // Three bytes, to include the terminator. The result comes from the tracked heap, and foreign
    // must not be used or freed after the join.
    std::memcpy(foreign, "ab", 3);
    char* out = String_Join(foreign, "c");
    EXPECT_STREQ(out, "abc");
    MemoryManager::Free(out);
}

TEST(StringJoin, RepeatedJoinsGrowTheBlockGeometrically) {
    // Taken before the first allocation, so the comparison at the end finds a block lost in any of
    // the 5000 joins.
    int64_t blocks = MemoryManager::BlocksInUse();
    char* s = NewText("");
    std::string expected;
    int growths = 0;
    for (int i = 0; i < 5000; ++i) {
        int before = MemoryManager::GetSize(s);
        s = String_Join(s, i % 2 ? "x" : "y");
        expected += i % 2 ? "x" : "y";
        if (MemoryManager::GetSize(s) != before) ++growths;
    }
    EXPECT_EQ(std::string(s), expected);
    // Doubling from 1 byte passes the needed 5001 after 13 steps (8192), so 16 leaves some room,
    // while growing by one byte each time would need thousands.
    EXPECT_LE(growths, 16) << "one growth per append copies the text quadratically";
    MemoryManager::Free(s);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

TEST(StringConcat, KeepsALargeEnoughBlock) {
    // Two characters and a terminator fit easily in 64 bytes, so the same pointer must come back.
    char* dest = static_cast<char*>(MEM_ALLOC(64));
    char* out = String_Concat(dest, "x", "y");
    EXPECT_EQ(out, dest);
    EXPECT_STREQ(out, "xy");
    MemoryManager::Free(out);
}

TEST(StringConcat, DestinationAsALaterPartIsReadBeforeItIsOverwritten) {
    // The block has 5 bytes and "head-tail" needs 10. The old text must be read before its block
    // is released or "head-" is written over it.
    char* dest = NewText("tail");
    dest = String_Concat(dest, "head-", dest);
    EXPECT_STREQ(dest, "head-tail");
    MemoryManager::Free(dest);
}

// ---- Trim -------------------------------------------------------------------

TEST(Trim, Table) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Control bytes such as \x01 are trimmed like spaces. Bytes of multi-byte characters are 0x80
    // and up, negative where char is signed, so a signed comparison with the space would trim them
    // as well.
    const Case cases[] = {
        {"  a b  ", "a b"},
        {"   ", ""},
        {"", ""},
        {"\t\r\nx\x01", "x"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},                     // trailing multi-byte character survives
        {"\xE2\x82\xAC 5 \xE2\x82\xAC", "\xE2\x82\xAC 5 \xE2\x82\xAC"},  // leading one too
    };
    for (const Case& c : cases) {
        char* field = nullptr;
        Trim(&field, c.in);
        // Text of nothing but blanks gives an empty string; only a null source gives a null field.
        ASSERT_NE(field, nullptr) << c.in;
        EXPECT_STREQ(field, c.out) << c.in;
        MemoryManager::Free(field);
    }
}

TEST(Trim, NullFreesTheFieldAndTheSourceStaysUnchanged) {
    char* field = NewText("old");
    Trim(&field, nullptr);
    EXPECT_EQ(field, nullptr);

    char source[] = "  x  ";
    Trim(&field, source);
    EXPECT_STREQ(source, "  x  ");
    // The field already holds "x", so source and destination are the same block and the text must
    // survive the assignment.
    Trim(&field, field);  // trimming a field onto itself
    EXPECT_STREQ(field, "x");
    MemoryManager::Free(field);
}

// ---- String_HashToNewline ---------------------------------------------------

TEST(HashToNewline, Table) {
    struct Case {
        const char* in;
        const char* out;
        int count;
    };
    // The count is in characters, not bytes: the 6 bytes of the accented letter, the hash and the
    // euro sign count as 3. A backslash right before a hash makes it literal and disappears, so
    // two backslashes and a hash give one backslash and a hash, 2 characters. Other backslashes
    // stay.
    const Case cases[] = {
        {"a#b", "a\rb", 3},
        {"a\\#b", "a#b", 3},
        {"##", "\r\r", 2},
        {"\\\\#", "\\#", 2},
        {"a\\b", "a\\b", 3},
        {"\xC3\xA9#\xE2\x82\xAC", "\xC3\xA9\r\xE2\x82\xAC", 3},
        {"", "", 0},
        {"x\xE2", "x\xE2", 2},  // cut-short character is kept, not grown past the terminator
        {"a\xF0\x9F\x98\x80#b", "a\xF0\x9F\x98\x80\rb", 4},  // a four-byte character keeps its bytes
    };
    for (const Case& c : cases) {
        // The function rewrites its argument, so each case gets a writable copy. It is exactly as
        // long as the text and its terminator, as the result must not be longer than the input.
        std::vector<char> buf(c.in, c.in + std::strlen(c.in) + 1);
        EXPECT_EQ(String_HashToNewline(buf.data()), c.count) << c.in;
        EXPECT_STREQ(buf.data(), c.out) << c.in;
    }
    EXPECT_EQ(String_HashToNewline(nullptr), 0);
}

// ---- random -----------------------------------------------------------------

TEST(Random, SeedZeroGoldenSequence) {
    EXPECT_EQ(Random_Seed(0), 0u);
    // Later outputs cross the index wrap of the sixteen words.
    const uint32_t expected[] = {667285549u, 363950863u, 3029101428u};
    for (uint32_t e : expected) EXPECT_EQ(Random_Next(), e);
    std::vector<uint32_t> rest;
    for (int i = 3; i < 40; ++i) rest.push_back(Random_Next());
    // rest begins with output 3, counted from 0, so the output with number n is at rest[n - 3].
    EXPECT_EQ(rest[15 - 3], 777314467u);
    EXPECT_EQ(rest[16 - 3], 42313454u);
    EXPECT_EQ(rest[31 - 3], 96758777u);
    EXPECT_EQ(rest[39 - 3], 1128226730u);
}

TEST(Random, OtherSeedsAndReseeding) {
    Random_Seed(12345);
    EXPECT_EQ(Random_GetSeed(), 12345u);
    EXPECT_EQ(Random_Next(), 3527472578u);
    EXPECT_EQ(Random_Next(), 1874148488u);
    Random_Seed(0xFFFFFFFFu);
    EXPECT_EQ(Random_Next(), 589101529u);
    Random_Seed(12345);
    EXPECT_EQ(Random_Next(), 3527472578u);  // same seed, same sequence
}

TEST(Random, IntUsesTheMagnitudeOfItsRange) {
    Random_Seed(7);
    std::vector<int> a, b;
    for (int i = 0; i < 200; ++i) a.push_back(Random_Int(10));
    // Reseeding replays the same words, so any difference between the two lists could only come
    // from the sign of the range.
    Random_Seed(7);
    for (int i = 0; i < 200; ++i) b.push_back(Random_Int(-10));
    EXPECT_EQ(a, b);
    for (int v : a) {
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 10);
    }
    // A range of zero gives 0; a remainder by zero would be undefined.
    EXPECT_EQ(Random_Int(0), 0);
    // The magnitude of INT32_MIN is 2147483648, which does not fit in an int, so negating it as an
    // int would overflow.
    int extreme = Random_Int(INT32_MIN);
    EXPECT_GE(extreme, 0);
}

TEST(Random, RealScalesTheNextWord) {
    Random_Seed(0);
    // The word is divided by 2 to the 32nd, so the result stays below the range. The next call
    // uses the next word, 363950863, so each call takes one.
    EXPECT_DOUBLE_EQ(Random_Real(1.0), 667285549.0 / 4294967296.0);
    EXPECT_DOUBLE_EQ(Random_Real(10.0), 10.0 * 363950863.0 / 4294967296.0);
}

}  // namespace
