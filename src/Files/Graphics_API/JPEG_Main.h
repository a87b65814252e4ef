// Decoding of run-time images that arrive as bytes in memory: JPEG here,
// GIF and PNG in their own units. Pixels come back as 0xAARRGGBB words,
// rows from the top, in a block from the memory manager.
#pragma once

#include <cstdint>

// The largest image any decoder accepts: its pixel block must stay below
// 2 GiB, and no side may exceed what a texture could hold.
constexpr int IMAGE_MAX_SIDE = 32768;
inline bool Image_SizeFits(long long width, long long height) {
    return width > 0 && height > 0 && width <= IMAGE_MAX_SIDE && height <= IMAGE_MAX_SIDE &&
           width * height * 4 <= 0x7fffffffLL;
}

// The size the header declares, read without decoding a pixel; false when
// the data holds no readable header.
bool JPEG_ReadHeaderSize(const unsigned char* data, int size, int* width, int* height);
// Null when the data is not a complete, readable JPEG.
uint32_t* DecodeJPEG(const unsigned char* data, int size, int* width, int* height);
