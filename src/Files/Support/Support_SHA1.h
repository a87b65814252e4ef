// SHA-1 message digest (FIPS 180-1) behind the sha1 built-ins and buffer digests.
#pragma once

#include <cstdint>

struct SHA1Context {
    uint32_t digest[5];
    uint32_t lengthLow;   // message length in bits
    uint32_t lengthHigh;
    unsigned char block[64];
    int blockIndex;
    int computed;
    int corrupted;
};

void SHA1Reset(SHA1Context* ctx);
// Input after the result was taken, or a message longer than 2^64 - 1 bits,
// marks the context corrupted.
void SHA1Input(SHA1Context* ctx, const void* bytes, unsigned length);
// 1 with the digest in ctx->digest; 0 for a corrupted context.
int SHA1Result(SHA1Context* ctx);
