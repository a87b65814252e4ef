// PNG decoding from memory into one cached decode, and PNG writing for
// screenshots, saved surfaces and bitmaps.
#pragma once

#include <cstdint>

// The pixels stay valid until FreeDecodedPNG. While a decode is cached a
// second call returns it again whatever data it is given. On failure width
// and height become -1 and the result is null.
uint32_t* DecodePNG(const unsigned char* data, int size, int* width, int* height, bool reduce);
void FreeDecodedPNG();
// A decode of its own, safe on any thread, that logs nothing: null on any
// failure (the ordinary decode then says why). The caller frees the pixels
// with MemoryManager::Free.
uint32_t* PNG_DecodeQuietly(const unsigned char* data, int size, int* width, int* height);

// Writes R, G, B, A bytes as an 8-bit RGBA PNG under the save area.
bool write_png_file(const char* name, const unsigned char* pixels, int width, int height);

// Writes to the path as given; bgra says the pixels are 0xAARRGGBB words.
bool PNG_WriteFile(const char* path, const unsigned char* pixels, int width, int height, bool bgra);
