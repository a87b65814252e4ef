/*
 * Converts text between UTF-8 and UTF-16 in both directions, one code point at a time. Going to
 * UTF-16, a strict decoder hands over whole code points, which are then stored as one unit or as a
 * surrogate pair. Going back, pairs are joined first and the code point is then spread over one to
 * four bytes. Each direction sizes its block once for the worst case, so the loops write without
 * checking for room.
 */
#include "Files/Base/VCL.h"

#include <cstdint>
#include <cstring>

#include "Platform/MemoryManager.h"

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Decodes one well-formed UTF-8 sequence; anything else yields U+FFFD for its
// first byte so no text is ever read past its terminator.
uint32_t DecodeStrict(const unsigned char*& p) {
    // The lead byte is consumed before any check, so a failed sequence still moves p by one and
    // the caller's loop always ends.
    unsigned char b0 = *p++;
    if (b0 < 0x80) return b0;
    int extra;
    uint32_t cp;
    uint32_t min;
    // C0 and C1 could only begin overlong forms and 80 to BF are continuation bytes, so they fall
    // through to the replacement.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        return kReplacement;
    }
    // Reading ahead through q leaves p just after the lead on failure: E2 82 41 gives U+FFFD
    // twice, then A.
    const unsigned char* q = p;
    for (int i = 0; i < extra; ++i) {
        if ((q[i] & 0xC0) != 0x80) return kReplacement;  // also stops at the terminator
        cp = (cp << 6) | (q[i] & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below 0x800), values past the last code point, and
    // encoded surrogates (ED A0 80 gives D800).
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    p = q + extra;
    return cp;
}

}  // namespace

char16_t* String_ToWide(const char* text) {
    if (text == nullptr) return nullptr;
    // Never more units than bytes: a 4-byte sequence gives two units.
    size_t bytes = std::strlen(text);
    auto* out = static_cast<char16_t*>(MEM_ALLOC((bytes + 1) * sizeof(char16_t)));
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t n = 0;
    while (*p != 0) {
        uint32_t cp = DecodeStrict(p);
        if (cp >= 0x10000) {
            // U+1F600 becomes F600 here, whose upper ten bits give D83D and lower ten DE00.
            cp -= 0x10000;
            out[n++] = static_cast<char16_t>(0xD800 | (cp >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
        } else {
            out[n++] = static_cast<char16_t>(cp);
        }
    }
    out[n] = 0;
    return out;
}

char* String_FromWide(const char16_t* text) {
    if (text == nullptr) return nullptr;
    size_t units = 0;
    while (text[units] != 0) ++units;
    // At most three bytes per unit (a surrogate pair gives four for two units).
    auto* out = static_cast<unsigned char*>(MEM_ALLOC(units * 3 + 1));
    size_t n = 0;
    for (size_t i = 0; i < units; ++i) {
        uint32_t cp = text[i];
        // A high surrogate in the last place has no partner to look at, so it falls to the lone
        // case below.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out[n++] = static_cast<unsigned char>(cp);
        } else if (cp < 0x800) {
            out[n++] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            out[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out[n++] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            out[n++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            out[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else {
            // D83D DE00, joined to 1F600 above, comes out as F0 9F 98 80.
            out[n++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            out[n++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            out[n++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            out[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        }
    }
    out[n] = 0;
    return reinterpret_cast<char*>(out);
}
