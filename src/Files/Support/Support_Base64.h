// Base64 with the standard alphabet, "=" padding and no line breaks.
#pragma once

// Writes 4 characters per 3 bytes and a terminator; a length of 0 writes
// nothing at all. output must hold 4 * ceil(length / 3) + 1 bytes.
void Base64_Encode(const void* bytes, int length, char* output);

// Decodes up to the first "=", the first character outside the alphabet or
// the end, writing at most outputSize - 1 bytes; with addTerminator a zero
// byte follows when there is room before the last byte.
void Base64_Decode(const char* text, int outputSize, void* output, bool addTerminator);
