/*
 * Supplies text handling on MemoryManager blocks, number parsing and the pseudo-random generator.
 * The assigning and joining functions may reuse, move or free the block they are given, so callers
 * must go on with the updated field or the returned pointer. Trim and String_Assign both end in
 * String_AssignN, and String_ToReal cleans its text before String_ReadDecimal parses it. The
 * random functions all draw from one shared state, so each draw affects the ones after it.
 */
#include "Files/Base/Common.h"

#include <algorithm>
#include <cstring>
#include <locale.h>
#include <string>

#include "Files/Base/UTF8.h"
#include "Platform/MemoryManager.h"

// Stores length bytes and a terminator in *field, which owns its block. Null text frees the block;
// empty text keeps or makes one holding just the terminator.
void String_AssignN(char** field, const char* text, size_t length, const char* file, int line) {
    if (text == nullptr) {
        MemoryManager::Free(*field);
        *field = nullptr;
        return;
    }
    size_t need = length + 1;
    char* target = *field;
    // A block that is large enough is reused and never shrunk, so the field's pointer stays the
    // same.
    if (target != nullptr && static_cast<size_t>(MemoryManager::GetSize(target)) >= need) {
        std::memmove(target, text, length);  // text may lie inside the block
        target[length] = 0;
        return;
    }
    // Copy before freeing the old block: the text may be part of it.
    target = static_cast<char*>(MemoryManager::Alloc(need, file, line, true));
    std::memcpy(target, text, length);
    target[length] = 0;
    MemoryManager::Free(*field);
    *field = target;
}

void String_Assign(char** field, const char* text, const char* file, int line) {
    String_AssignN(field, text, text ? std::strlen(text) : 0, file, line);
}

// Joins up to ten parts, skipping null and empty ones, and takes over destination: the caller must
// use the result instead. If nothing is left to join it returns null and does not touch
// destination.
char* String_Concat(char* destination, const char* p1, const char* p2, const char* p3, const char* p4,
                    const char* p5, const char* p6, const char* p7, const char* p8, const char* p9,
                    const char* p10) {
    const char* parts[10] = {p1, p2, p3, p4, p5, p6, p7, p8, p9, p10};
    size_t lengths[10] = {};
    size_t total = 0;
    bool any = false;
    bool laterAlias = false;
    size_t destSize = static_cast<size_t>(MemoryManager::GetSize(destination));
    for (int i = 0; i < 10; ++i) {
        if (parts[i] == nullptr || parts[i][0] == 0) continue;
        any = true;
        lengths[i] = std::strlen(parts[i]);
        total += lengths[i];
        // A part inside the destination's block other than its own text in
        // first place would be overwritten or freed before it is read.
        bool inside = destination != nullptr && parts[i] >= destination && parts[i] < destination + destSize;
        // Appending to itself in first place is the cheap case. With "ab" as destination and first
        // part and "cd" second, the block is resized to 5 bytes and only "cd" is written, at
        // position 2.
        if (inside && !(i == 0 && parts[i] == destination)) laterAlias = true;
    }
    if (!any) return nullptr;

    char* out;
    size_t pos = 0;
    if (laterAlias) {
        out = static_cast<char*>(MemoryManager::Alloc(total + 1, __FILE__, __LINE__, true));
    } else {
        bool firstIsDest = destination != nullptr && parts[0] == destination;
        out = static_cast<char*>(MemoryManager::ReAlloc(destination, total + 1, __FILE__, __LINE__));
        if (firstIsDest) {
            // Already in place at the start of the (possibly moved) block.
            pos = lengths[0];
            parts[0] = nullptr;
        }
    }
    for (int i = 0; i < 10; ++i) {
        if (parts[i] == nullptr || lengths[i] == 0) continue;
        std::memcpy(out + pos, parts[i], lengths[i]);
        pos += lengths[i];
    }
    out[pos] = 0;
    // Freed only now, since the parts just copied lay inside it.
    if (laterAlias) MemoryManager::Free(destination);
    return out;
}

namespace {
// Only control characters and the space: bytes 0x80-0xFF belong to
// multi-byte characters and must survive.
inline bool IsBlank(unsigned char b) { return b >= 1 && b <= 32; }
}  // namespace

void Trim(char** field, const char* text) {
    if (text == nullptr) {
        String_AssignN(field, nullptr, 0, __FILE__, __LINE__);
        return;
    }
    const auto* begin = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = begin + std::strlen(text);
    while (begin < end && IsBlank(*begin)) ++begin;
    while (end > begin && IsBlank(end[-1])) --end;
    // The trimmed range may lie inside *field itself, which String_AssignN allows for. Text of
    // blanks alone becomes an empty text, not null.
    String_AssignN(field, reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin), __FILE__,
                   __LINE__);
}

// Reads the longest decimal number at the start and ignores the rest: "12.5e3xyz" gives 12500,
// "0x10" gives 0, and text without a digit gives 0.
double String_ReadDecimal(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    const char* digits = q;
    while (*q >= '0' && *q <= '9') ++q;
    bool any = q > digits;
    if (*q == '.') {
        const char* f = q + 1;
        while (*f >= '0' && *f <= '9') ++f;
        // A digit on either side of the point is enough: ".5" and "5." are numbers, "." is not.
        any = any || f > q + 1;
        if (any) q = f;
    }
    if (!any) return 0;
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-') ++e;
        const char* ed = e;
        while (*e >= '0' && *e <= '9') ++e;
        // An exponent counts only with digits behind it, so "1e+" is read as 1.
        if (e > ed) q = e;
    }
    // Only the prefix reaches the conversion, so it cannot take "0x" or "inf"
    // further than the grammar above does.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    const std::string number(p, static_cast<size_t>(q - p));
    // The fixed C locale keeps the point as decimal separator, whatever locale the process has
    // set.
    return strtod_l(number.c_str(), nullptr, cLocale);
}

double String_ToReal(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    std::string ascii;
    ascii.reserve(std::strlen(text));
    for (const char* p = text; *p != '\0';) {
        uint16_t c = UTF8_Decode(&p);
        // Characters beyond ASCII are dropped, not treated as an end: "1€2" becomes "12" and reads
        // as 12.
        if (c < 128) ascii.push_back(static_cast<char>(c));
    }
    size_t begin = 0, end = ascii.size();
    while (begin < end && IsBlank(static_cast<unsigned char>(ascii[begin]))) ++begin;
    while (end > begin && IsBlank(static_cast<unsigned char>(ascii[end - 1]))) --end;
    return String_ReadDecimal(ascii.substr(begin, end - begin).c_str());
}

// Rewrites the text in place and returns its length in characters. A plain # becomes a carriage
// return and \# becomes #, so a#b\#c ends as five characters. No step writes more bytes than it
// read, so out never overtakes in.
int String_HashToNewline(char* text) {
    if (text == nullptr) return 0;
    const char* in = text;
    char* out = text;
    int count = 0;
    while (*in != 0) {
        const char* start = in;
        uint16_t c = UTF8_Decode(&in);
        // Looking at the next byte stays within the text: at worst it is the terminator, and the
        // backslash is then kept as it is.
        if (c == '\\' && *in == '#') {
            ++in;
            *out++ = '#';
        } else if (c == '#') {
            *out++ = '\r';
        } else if (UTF8_CharBytes(c) != in - start) {
            // What re-encoding would not give back keeps its own bytes: a
            // sequence cut short by the terminator would grow, a four-byte
            // character would become U+FFFD.
            std::memmove(out, start, static_cast<size_t>(in - start));
            out += in - start;
        } else {
            UTF8_Encode(&out, c);
        }
        ++count;
    }
    *out = 0;
    return count;
}

namespace {
// The index stays within 0 to 15. The seed is kept only so that Random_GetSeed can report it;
// drawing does not use it.
struct RandomState {
    uint32_t words[16];
    uint32_t index;
    uint32_t seed;
};
// Seeded with 0 before anything runs, so the sequence is defined even for
// code that draws before start-up seeds it.
constexpr RandomState SeededState(uint32_t seed) {
    RandomState r{};
    uint32_t x = seed;
    for (uint32_t& w : r.words) {
        // Each word is made from the one before and holds 15 bits. Seed 0 gives 38, then 162.
        x = ((x * 214013u + 2531011u) >> 16) & 0x7FFF;
        w = x;
    }
    r.index = 0;
    r.seed = seed;
    return r;
}
RandomState g_random = SeededState(0);
}  // namespace

uint32_t Random_Seed(uint32_t seed) {
    g_random = SeededState(seed);
    return seed;
}

uint32_t Random_GetSeed() { return g_random.seed; }

// Each draw rewrites two words, the current one and the one before it, and returns the latter.
// Changing any step or its order changes the sequence that a given seed produces.
uint32_t Random_Next() {
    uint32_t* s = g_random.words;
    uint32_t i = g_random.index;
    uint32_t a = s[i];
    uint32_t c = s[(i + 13) & 15];
    uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) & 15];
    c ^= c >> 11;
    a = s[i] = b ^ c;
    uint32_t d = a ^ ((a << 5) & 0xDA442D20u);
    // Steps back by one and wraps, so 0 is followed by 15.
    i = (i + 15) & 15;
    uint32_t e = s[i];
    s[i] = e ^ b ^ d ^ (e << 2) ^ (b << 18) ^ (c << 28);
    g_random.index = i;
    return s[i];
}

// The quotient is at least 0 and below 1: a draw of 2147483648 with x at 10 gives 5.
double Random_Real(double x) { return x * (static_cast<double>(Random_Next()) / 4294967296.0); }

int Random_Int(int n) {
    // Returns without drawing, so the sequence does not advance.
    if (n == 0) return 0;
    // A negative n counts by its magnitude: -5 gives 0 to 4. Negating as unsigned also holds for
    // the lowest int, where a signed negation would overflow.
    uint32_t range = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    return static_cast<int>(Random_Next() % range);
}

char* String_Repeat(const char* s, int32_t n) {
    const size_t length = s ? std::strlen(s) : 0;
    if (n < 0 || length == 0) n = 0;  // an empty text repeated is empty at once
    // Dividing the limit avoids a product that could overflow. Null here means too long; an empty
    // result is still an allocated block.
    if (size_t(n) > STRING_MAX_LENGTH / (length == 0 ? 1 : length)) return nullptr;
    const size_t total = length * size_t(n);
    auto* t = static_cast<char*>(MemoryManager::Alloc(total + 1, __FILE__, __LINE__, false));
    if (total > 0) {
        std::memcpy(t, s, length);
        String_FillRepeated(t, length, total);
    }
    t[total] = 0;
    return t;
}

// Expects the first piece in place and doubles what is there. A piece of 3 and a total of 10
// copies 3, then the last 4. No copy is longer than what is done, so source and target never
// overlap.
void String_FillRepeated(char* out, size_t piece, size_t total) {
    for (size_t done = piece; done > 0 && done < total;) {
        const size_t n = std::min(done, total - done);
        std::memcpy(out + done, out, n);
        done += n;
    }
}

// Appends right to left and returns the block to use from now on, as left may have been moved. For
// that reason right must not point into left. A null left starts a new block.
char* String_Join(char* left, const char* right) {
    size_t nb = right ? std::strlen(right) : 0;
    if (left == nullptr) {
        auto* t = static_cast<char*>(MemoryManager::Alloc(nb + 1, __FILE__, __LINE__, false));
        if (nb) std::memcpy(t, right, nb);
        t[nb] = 0;
        return t;
    }
    size_t na = std::strlen(left);
    size_t need = na + nb + 1;
    if (!MemoryManager::IsTracked(left)) {
        auto* t = static_cast<char*>(MemoryManager::Alloc(need, __FILE__, __LINE__, false));
        std::memcpy(t, left, na);
        MemoryManager::Free(left);
        left = t;
    }
    size_t capacity = static_cast<size_t>(MemoryManager::GetSize(left));
    if (need > capacity) {
        // Double, so a text built by repeated joins is extended in place
        // rather than copied whole on every step.
        size_t doubled = capacity * 2;
        // A block of 16 that needs 20 grows to 32, while one that needs 115 grows to exactly 115.
        left = static_cast<char*>(MemoryManager::Grow(left, need > doubled ? need : doubled, __FILE__, __LINE__));
    }
    if (nb) std::memcpy(left + na, right, nb);
    left[na + nb] = 0;
    return left;
}
