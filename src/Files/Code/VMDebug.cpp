/*
 * Turns a bytecode offset into a place in the source text. The lookup finds the debug pair
 * covering the offset; that pair then goes to the line number function or the line text function,
 * which both start from its byte position. Pairs are copied out with memcpy, so their bytes need
 * no particular alignment. The line text lives in one static buffer shared by successive calls.
 */
#include "Files/Code/VMDebug.h"

#include <cstdlib>
#include <cstring>

#include "Files/Code/VMBuffer.h"

namespace {
char g_sourceLine[256];

VMDebugPair PairAt(const uint8_t* bytes, int32_t i) {
    VMDebugPair p;
    std::memcpy(&p, bytes + size_t(i) * 8, 8);
    return p;
}

bool IsSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f'; }
}  // namespace

const VMDebugPair* VMFindDebugEntry(const VMBuffer* debugPairs, int32_t offset) {
    if (debugPairs == nullptr || debugPairs->m_pBuffer == nullptr || debugPairs->m_size < 8) return nullptr;
    int32_t count = debugPairs->m_size / 8;
    int32_t found = -1;
    for (int32_t i = 0; i < count; ++i) {
        // Stopping at the first larger offset relies on pairs in ascending order. With offsets 0,
        // 8 and 20, a lookup of 12 stops at 20 and yields the pair at 8.
        if (PairAt(debugPairs->m_pBuffer, i).codeOffset > offset) break;
        found = i;
    }
    if (found < 0) return nullptr;
    // Points into the buffer's own bytes, so it lasts only as long as they do.
    return reinterpret_cast<const VMDebugPair*>(debugPairs->m_pBuffer + size_t(found) * 8);
}

int32_t VMGetLineNumber(const VMDebugPair* pair, const char* source, char** fileName) {
    if (pair == nullptr) return -1;
    VMDebugPair p;
    std::memcpy(&p, pair, sizeof p);
    const char* text = source ? source : "";
    int32_t length = int32_t(std::strlen(text));
    int32_t pos = p.sourcePosition;
    if (pos > length) pos = length - 1;
    if (pos < 0) return -1;
    int32_t lineFeeds = 0;
    // Line feeds never occur inside a multi-byte character, so walking bytes
    // meets the same line feeds as walking characters.
    for (int32_t i = pos; i >= 0; --i) {
        if (text[i] != '\n') continue;
        const char* after = text + i + 1;
        if (std::strncmp(after, "#line ", 6) == 0) {
            const char* name = after + 6;
            const char* end = name;
            while (*end && !IsSpace(*end)) ++end;
            const char* num = end;
            while (*num && IsSpace(*num) && *num != '\n') ++num;
            int32_t number = int32_t(std::strtol(num, nullptr, 10));
            // Without a directive *fileName is not written, so the caller must set it beforehand;
            // a failed malloc stores null.
            if (fileName) {
                size_t n = size_t(end - name);
                char* copy = static_cast<char*>(std::malloc(n + 1));
                if (copy) {
                    std::memcpy(copy, name, n);
                    copy[n] = 0;
                }
                *fileName = copy;
            }
            // The line right after the directive takes its number: for "#line a 10", the one line
            // feed crossed gives 10 + 1 - 1 = 10.
            return number + lineFeeds - 1;
        }
        ++lineFeeds;
    }
    return lineFeeds + 1;
}

const char* VMGetSourceLine(const VMDebugPair* pair, const char* source) {
    if (pair == nullptr) return "<unknown source line>";
    VMDebugPair p;
    std::memcpy(&p, pair, sizeof p);
    const unsigned char* text = reinterpret_cast<const unsigned char*>(source ? source : "");
    auto charLength = [](unsigned char lead) -> int32_t {
        if (lead < 0x80) return 1;
        if ((lead & 0xE0) == 0xC0) return 2;
        if ((lead & 0xF0) == 0xE0) return 3;
        if ((lead & 0xF8) == 0xF0) return 4;
        return 1;
    };
    auto step = [&](const unsigned char* s) {
        int32_t n = charLength(*s);
        // A character cut short by the terminator ends there, which keeps the copy inside the
        // text.
        for (int32_t k = 1; k < n; ++k)
            if (s[k] == 0) return s + k;
        return s + n;
    };
    // The position is a byte offset, the unit the compiler's positions and
    // the line-number lookup use; counting characters here would name a later
    // line than the line number after non-ASCII text.
    const int32_t length = int32_t(std::strlen(reinterpret_cast<const char*>(text)));
    int32_t n = p.sourcePosition;
    if (n > length) n = length - 1;
    if (n < 0) n = 0;
    const unsigned char* lineStart = text;
    for (int32_t i = 0; i < n; ++i)
        if (text[i] == '\n') lineStart = text + i + 1;
    const unsigned char* s;
    size_t used = 0;
    for (s = lineStart; *s && *s != '\r' && *s != '\n';) {
        const unsigned char* next = step(s);
        size_t len = size_t(next - s);
        // Only whole characters are copied: with 254 bytes used, a two-byte one would make 256,
        // over the limit of 255.
        if (used + len > sizeof g_sourceLine - 1) break;
        std::memcpy(g_sourceLine + used, s, len);
        used += len;
        s = next;
    }
    g_sourceLine[used] = 0;
    return g_sourceLine;
}

int32_t VMTypeSize(int32_t typeNibble) {
    // Only the low four bits count, so 0x52 is sized as type 2, 4 bytes.
    switch (typeNibble & 0xF) {
        case 0:
        case 3: return 8;
        case 1:
        case 2:
        case 4:
        case 5:
        case 6: return 4;
        default: return 0;
    }
}
