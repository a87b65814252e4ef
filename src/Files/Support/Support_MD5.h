// MD5 message digest (RFC 1321) behind the md5 built-ins and buffer digests.
#pragma once

#include <cstdint>

struct MD5Context {
    uint32_t bits[2];  // message length in bits, low word first
    uint32_t state[4];
    unsigned char in[64];
    unsigned char digest[16];
};

void MD5Init(MD5Context* ctx);
void MD5Update(MD5Context* ctx, const void* bytes, unsigned length);
// Pads, and leaves the 16-byte digest in ctx->digest.
void MD5Final(MD5Context* ctx);
