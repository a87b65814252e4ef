/*
 * Checks the conversion of UTF-8 text to UTF-16 and back. Both functions return a block that the
 * caller must free, so Wide and Narrow copy the text before freeing it. Null gives null, which is
 * tested directly because the helpers build a string from the result.
 */
#include "Files/Base/VCL.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/MemoryManager.h"

namespace {

std::u16string Wide(const char* text) {
    char16_t* w = String_ToWide(text);
    std::u16string s(w);
    MemoryManager::Free(w);
    return s;
}

std::string Narrow(const std::u16string& text) {
    char* n = String_FromWide(text.c_str());
    std::string s(n);
    MemoryManager::Free(n);
    return s;
}

TEST(TextConversion, ToWideDecodesUtf8) {
    EXPECT_EQ(Wide("abc"), u"abc");
    EXPECT_EQ(Wide("caf\xC3\xA9 \xE2\x82\xAC"), u"caf\u00E9 \u20AC");
    // U+1F600 lies past 16 bits, so it takes two units, D83D and DE00.
    EXPECT_EQ(Wide("\xF0\x9F\x98\x80"), u"\U0001F600");  // surrogate pair
    EXPECT_EQ(Wide(""), u"");
    EXPECT_EQ(String_ToWide(nullptr), nullptr);
}

TEST(TextConversion, MalformedBytesBecomeReplacementCharacters) {
    EXPECT_EQ(Wide("a\xE9z"), u"a\uFFFDz");
    EXPECT_EQ(Wide("\xC3"), u"\uFFFD");  // cut short by the terminator
    // Each rejected byte gets its own U+FFFD: two here, three for the surrogate below.
    EXPECT_EQ(Wide("\xC0\x80"), u"\uFFFD\uFFFD");  // overlong
    EXPECT_EQ(Wide("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
}

TEST(TextConversion, FromWideEncodesUtf8AndRoundTrips) {
    const char* texts[] = {"plain", "caf\xC3\xA9", "\xE2\x82\xAC\xF0\x9F\x98\x80!", ""};
    for (const char* t : texts) EXPECT_EQ(Narrow(Wide(t)), t);
    EXPECT_EQ(Narrow(u"a\xD800z"), "a\xEF\xBF\xBDz");  // lone surrogate
    EXPECT_EQ(String_FromWide(nullptr), nullptr);
}

}  // namespace
