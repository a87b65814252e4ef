// Text held in MemoryManager blocks (zero-terminated UTF-8, null for none),
// the few string routines the whole runtime shares, and the process-wide
// WELL512a random-number generator.
#pragma once

#include <cstddef>
#include <cstdint>

// Assigns a copy of text to a string field: null frees the field; a block at
// least as long as the text plus its terminator is reused (it never shrinks),
// a smaller one is replaced. The text may point into the field's own block.
void String_Assign(char** field, const char* text, const char* file, int line);
// As String_Assign with the first length bytes of text.
void String_AssignN(char** field, const char* text, size_t length, const char* file, int line);
#define STRING_ASSIGN(field, text) String_Assign((field), (text), __FILE__, __LINE__)

// Appends the non-empty parts, in order, into destination (grown with
// MemoryManager::ReAlloc) and returns the possibly moved block. With no
// non-empty part the result is null and destination is left alone. The first
// part may be destination's own text.
char* String_Concat(char* destination, const char* p1, const char* p2 = nullptr,
                    const char* p3 = nullptr, const char* p4 = nullptr, const char* p5 = nullptr,
                    const char* p6 = nullptr, const char* p7 = nullptr, const char* p8 = nullptr,
                    const char* p9 = nullptr, const char* p10 = nullptr);

// Assigns to field a copy of text without its leading and trailing blanks
// (bytes 1 to 32); bytes of multi-byte characters are never blanks.
void Trim(char** field, const char* text);

// The decimal number at the start of text, after any white space: sign,
// digits, fraction and exponent, the longest such prefix; 0 when there is
// none or no text. No hexadecimal, infinities or NaN, whatever the locale.
double String_ReadDecimal(const char* text);
// A text read as the real() built-in reads it: characters from 128 up are
// dropped and blanks cut from both ends before the decimal number is read.
double String_ToReal(const char* text);

// Rewrites a message text in place: "#" becomes a carriage return, a
// backslash followed by "#" becomes "#". Returns the characters written.
int String_HashToNewline(char* text);

// The generator: sixteen words, an index and the last seed.
uint32_t Random_Seed(uint32_t seed);
uint32_t Random_GetSeed();
uint32_t Random_Next();
// x times a fraction in [0, 1).
double Random_Real(double x);
// A value in [0, |n|); 0 when n is 0.
int Random_Int(int n);

// The string operator's join: left (a tracked block the caller owns, or
// null) is consumed and extended in place where it can be; the joined text
// comes back in a block the caller owns. right must not point into left.
char* String_Join(char* left, const char* right);

// The longest text a repeat may make: texts are held in 31-bit blocks.
constexpr size_t STRING_MAX_LENGTH = 0x7FFFFFFF - 64;
// The text s repeated n times (none for n <= 0) in a block the caller owns;
// null when the result would pass STRING_MAX_LENGTH ("String too long.").
char* String_Repeat(const char* s, int32_t n);
// Fills out[0, total) by repeating its first piece bytes, which the caller
// has written: doubling copies, so a one-byte text repeated millions of
// times costs a few dozen copies.
void String_FillRepeated(char* out, size_t piece, size_t total);
