/*
 * Computes SHA-1 digests from input fed in pieces. SHA1Reset prepares the context, SHA1Input
 * collects bytes and runs ProcessBlock on each full block, and SHA1Result pads once and reports
 * whether the digest is valid. The corrupted flag is sticky: once set, only a reset clears it.
 */
#include "Files/Support/Support_SHA1.h"

#include <cstring>

namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void ProcessBlock(SHA1Context* ctx) {
    uint32_t w[80];
    for (int t = 0; t < 16; ++t) {
        const unsigned char* p = ctx->block + 4 * t;
        // Message words are big-endian, the first byte being the highest.
        w[t] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }
    // Must run upwards, since each word is built from words up to 16 places earlier.
    for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = ctx->digest[0], b = ctx->digest[1], c = ctx->digest[2], d = ctx->digest[3], e = ctx->digest[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d), k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d, k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d, k = 0xCA62C1D6;
        }
        uint32_t temp = Rotl(a, 5) + f + e + w[t] + k;
        // temp is taken from the old registers first; the copies then run from e back to a so that
        // none is overwritten before it is read.
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    ctx->digest[0] += a;
    ctx->digest[1] += b;
    ctx->digest[2] += c;
    ctx->digest[3] += d;
    ctx->digest[4] += e;
    // Makes room for the next block; SHA1Input and PadMessage both rely on it.
    ctx->blockIndex = 0;
}

void PadMessage(SHA1Context* ctx) {
    ctx->block[ctx->blockIndex++] = 0x80;
    // The length needs the last 8 bytes. A tail of 55 bytes still fits with its marker, but one of
    // 56 brings the index to 57 and needs another block.
    if (ctx->blockIndex > 56) {
        while (ctx->blockIndex < 64) ctx->block[ctx->blockIndex++] = 0;
        ProcessBlock(ctx);
    }
    while (ctx->blockIndex < 56) ctx->block[ctx->blockIndex++] = 0;
    for (int i = 0; i < 4; ++i) {
        ctx->block[56 + i] = static_cast<unsigned char>(ctx->lengthHigh >> (24 - 8 * i));
        ctx->block[60 + i] = static_cast<unsigned char>(ctx->lengthLow >> (24 - 8 * i));
    }
    ProcessBlock(ctx);
}

}  // namespace

void SHA1Reset(SHA1Context* ctx) {
    std::memset(ctx, 0, sizeof *ctx);
    ctx->digest[0] = 0x67452301;
    ctx->digest[1] = 0xEFCDAB89;
    ctx->digest[2] = 0x98BADCFE;
    ctx->digest[3] = 0x10325476;
    ctx->digest[4] = 0xC3D2E1F0;
}

void SHA1Input(SHA1Context* ctx, const void* bytes, unsigned length) {
    // Tested before the flags, so an empty piece does no harm even with null bytes or after the
    // result.
    if (length == 0) return;
    if (ctx->computed || ctx->corrupted || bytes == nullptr) {
        ctx->corrupted = 1;
        return;
    }
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (unsigned i = 0; i < length && !ctx->corrupted; ++i) {
        ctx->block[ctx->blockIndex++] = p[i];
        ctx->lengthLow += 8;
        // The count grows by 8 from 0, so a wrap lands exactly on 0 and carries into the high
        // word.
        if (ctx->lengthLow == 0) {
            ctx->lengthHigh++;
            if (ctx->lengthHigh == 0) ctx->corrupted = 1;  // past 2^64 - 1 bits
        }
        if (ctx->blockIndex == 64) ProcessBlock(ctx);
    }
}

int SHA1Result(SHA1Context* ctx) {
    if (ctx->corrupted) return 0;
    // Pads only on the first call; later calls return the same digest.
    if (!ctx->computed) {
        PadMessage(ctx);
        std::memset(ctx->block, 0, sizeof ctx->block);  // the message is not kept
        ctx->computed = 1;
    }
    return 1;
}
