// UTF-8 text one character at a time: code points below 65536, one to three
// bytes, the lead byte alone deciding the length; a four-byte character is
// read whole as U+FFFD where it becomes a 16-bit unit, but compared by its
// full code point. Nothing is validated, but no routine reads past a text's
// terminator.
#pragma once

#include <cstdint>

// Reads the character at *cursor, moves the cursor past it and returns its code point.
uint16_t UTF8_Decode(const char** cursor);
uint16_t UTF8_Decode(char** cursor);

// Writes the code point (taken as an unsigned 16-bit number) as 1 to 3 bytes
// and moves the cursor past them; writes no terminator.
void UTF8_Encode(char** cursor, uint32_t codePoint);

// Number of bytes UTF8_Encode writes for the code point.
int UTF8_CharBytes(uint32_t codePoint);

// Characters up to the terminator; 0 for null.
int UTF8_Length(const char* text);

// Compares at most n characters: 0 when equal, else code point of a minus
// code point of b (a four-byte character by its full code point).
int UTF8_CompareN(const char* a, const char* b, int n);

// First character position in s at which sub occurs, or -1.
int UTF8_Find(const char* sub, const char* s);
