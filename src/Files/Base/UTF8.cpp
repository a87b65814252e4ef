#include "Files/Base/UTF8.h"

namespace {

// Length announced by a lead byte. A four-byte lead (F0 to F7) takes its
// whole sequence: read as three bytes, its last byte would become the lead of
// a two-byte character and swallow the character after it.
inline int LeadBytes(unsigned char b0) {
    if (b0 < 0x80) return 1;
    if ((b0 & 0xF8) == 0xF0) return 4;
    return (b0 & 0x20) ? 3 : 2;
}

}  // namespace

uint16_t UTF8_Decode(const char** cursor) {
    const auto* p = reinterpret_cast<const unsigned char*>(*cursor);
    unsigned char b0 = p[0];
    int n = LeadBytes(b0);
    if (n == 1) {
        *cursor += (b0 != 0) ? 1 : 0;  // the terminator is never stepped over
        return b0;
    }
    // A sequence cut short by the terminator ends there; missing bytes read as 0.
    int used = 1;
    while (used < n && p[used] != 0) ++used;
    *cursor += used;
    // Code points past 16 bits have no place in a 16-bit character.
    if (n == 4) return 0xFFFD;
    unsigned char b1 = used > 1 ? p[1] : 0;
    unsigned char b2 = used > 2 ? p[2] : 0;
    if (n == 2) return static_cast<uint16_t>(((b0 & 0x1F) << 6) | (b1 & 0x3F));
    return static_cast<uint16_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
}

uint16_t UTF8_Decode(char** cursor) {
    const char* p = *cursor;
    uint16_t c = UTF8_Decode(&p);
    *cursor += p - *cursor;
    return c;
}

void UTF8_Encode(char** cursor, uint32_t codePoint) {
    uint16_t c = static_cast<uint16_t>(codePoint);
    auto* p = reinterpret_cast<unsigned char*>(*cursor);
    if (c < 0x80) {
        p[0] = static_cast<unsigned char>(c);
        *cursor += 1;
    } else if (c < 0x800) {
        p[0] = static_cast<unsigned char>(0xC0 | ((c >> 6) & 0x1F));
        p[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        *cursor += 2;
    } else {
        p[0] = static_cast<unsigned char>(0xE0 | ((c >> 12) & 0x0F));
        p[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        p[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        *cursor += 3;
    }
}

int UTF8_CharBytes(uint32_t codePoint) {
    uint16_t c = static_cast<uint16_t>(codePoint);
    if (c < 0x80) return 1;
    return c < 0x800 ? 2 : 3;
}

int UTF8_Length(const char* text) {
    if (text == nullptr) return 0;
    int count = 0;
    while (*text != 0) {
        UTF8_Decode(&text);
        ++count;
    }
    return count;
}

namespace {

// A character as comparisons see it: its code point, a four-byte one in
// full (U+FFFD belongs only where text becomes 16-bit units, and would make
// every such character match every other), and for a four-byte lead the
// bytes it actually has, so one cut short by the terminator matches no
// whole character.
struct Compared {
    uint32_t code;
    int bytes;
};

Compared DecodeForCompare(const char** cursor) {
    const auto* p = reinterpret_cast<const unsigned char*>(*cursor);
    const char* start = *cursor;
    const uint16_t code = UTF8_Decode(cursor);
    const int used = static_cast<int>(*cursor - start);
    if (LeadBytes(p[0]) != 4) return {code, 0};
    uint32_t full = p[0] & 0x07u;
    for (int i = 1; i < 4; ++i) full = (full << 6) | (i < used ? (p[i] & 0x3Fu) : 0u);
    return {full, used};
}

// Code point of a minus code point of b; between equal code points the
// shorter (cut short) character sorts first.
int Difference(Compared a, Compared b) {
    if (a.code != b.code) return static_cast<int>(a.code) - static_cast<int>(b.code);
    return a.bytes - b.bytes;
}

}  // namespace

int UTF8_CompareN(const char* a, const char* b, int n) {
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    while (n > 0 && *a != 0 && *b != 0) {
        const char* ca = a;
        const char* cb = b;
        if (Difference(DecodeForCompare(&ca), DecodeForCompare(&cb)) != 0) break;
        a = ca;
        b = cb;
        --n;
    }
    if (n == 0) return 0;
    return Difference(DecodeForCompare(&a), DecodeForCompare(&b));
}

int UTF8_Find(const char* sub, const char* s) {
    if (sub == nullptr || s == nullptr || *sub == 0 || *s == 0) return -1;
    int n = UTF8_Length(sub);
    for (int pos = 0; *s != 0; ++pos) {
        if (UTF8_CompareN(s, sub, n) == 0) return pos;
        UTF8_Decode(&s);
    }
    return -1;
}
