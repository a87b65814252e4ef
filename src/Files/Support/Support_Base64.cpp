/*
 * Converts between raw bytes and Base64 text through 24-bit groups: three bytes become four
 * characters of six bits each, and back. Encoding pads a short last group with '=' and terminates
 * the text. Decoding stops at the first character outside the alphabet, or when the output limit
 * is reached, and does not report how many bytes it wrote.
 */
#include "Files/Support/Support_Base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0-63 for alphabet characters, -1 for anything else (padding included).
int Sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

// output needs 4 characters per started group of 3 bytes plus the terminator, so 5 bytes take 9.
// With a length of 0 nothing is written, not even the terminator.
void Base64_Encode(const void* bytes, int length, char* output) {
    if (length <= 0 || bytes == nullptr || output == nullptr) return;
    const auto* in = static_cast<const unsigned char*>(bytes);
    char* out = output;
    int i = 0;
    for (; i + 3 <= length; i += 3) {
        unsigned v = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8 | in[i + 2];
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    int rest = length - i;
    if (rest > 0) {
        // Missing bytes count as zero bits: "M" gives "TQ==" and "Ma" gives "TWE=".
        unsigned v = unsigned(in[i]) << 16 | (rest == 2 ? unsigned(in[i + 1]) << 8 : 0u);
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out = 0;
}

void Base64_Decode(const char* text, int outputSize, void* output, bool addTerminator) {
    if (text == nullptr || output == nullptr || outputSize <= 0) return;
    auto* out = static_cast<unsigned char*>(output);
    const int limit = outputSize - 1;
    int written = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    int group[4];
    bool done = false;
    while (!done && written < limit) {
        int k = 0;
        while (k < 4) {
            // The terminating zero also yields -1, which keeps the scan inside the text.
            int s = Sextet(*p);
            if (s < 0) {
                done = true;
                break;
            }
            group[k++] = s;
            ++p;
        }
        // A group of k characters carries k - 1 bytes (k >= 2).
        unsigned v = 0;
        for (int j = 0; j < k; ++j) v |= unsigned(group[j]) << (18 - 6 * j);
        // "TWE=" stops with k = 3 and v = 0x4D6100, giving the two bytes "Ma"; a lone leftover
        // character gives none.
        for (int j = 0; j + 1 < k && written < limit; ++j) out[written++] = static_cast<unsigned char>(v >> (16 - 8 * j));
    }
    if (addTerminator && written < limit) out[written] = 0;
}
