// PNG decoding from memory into one cached decode, and PNG writing for
// screenshots, saved surfaces and bitmaps.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The pixels stay valid until FreeDecodedPNG. While a decode is cached a
// second call returns it again whatever data it is given. On failure width
// and height become -1 and the result is null.
uint32_t* DecodePNG(const unsigned char* data, int size, int* width, int* height, bool reduce);
void FreeDecodedPNG();
// Why the last DecodePNG that failed did, in a few words ("IDAT: incorrect
// data check"); the main thread's, as that decode is.
const char* PNG_LastFailure();
// A decode of its own, safe on any thread, that logs nothing: null on any
// failure (the ordinary decode then says why). The caller frees the pixels
// with MemoryManager::Free.
uint32_t* PNG_DecodeQuietly(const unsigned char* data, int size, int* width, int* height);
// The size its header gives, without decoding; false when there is no
// readable header or the size is beyond any image.
bool PNG_ReadSize(const unsigned char* data, int size, int* width, int* height);
// The size a well-formed header declares, any size the format allows (up to
// 2^31 - 1 a side), read quietly without decoding a pixel; false when the
// data does not begin as a PNG.
bool PNG_ReadHeaderSize(const unsigned char* data, int size, int* width, int* height);
// Decodes quietly into rows pitch bytes apart; the image must be exactly
// width x height. Stops with false once the cancel flag is set.
bool PNG_DecodeInto(const unsigned char* data, int size, uint8_t* pixels, size_t pitch, int width, int height,
                    const std::atomic<bool>* cancel);

// Writes R, G, B, A bytes as an 8-bit RGBA PNG under the save area.
bool write_png_file(const char* name, const unsigned char* pixels, int width, int height);

// Writes to the path as given; bgra says the pixels are 0xAARRGGBB words.
bool PNG_WriteFile(const char* path, const unsigned char* pixels, int width, int height, bool bgra);
