// DDS images in DXT1, DXT3 or DXT5 compression (the program's own built-in
// images), decoded through libsquish into 32-bit pixels.
#pragma once

#include <cstdint>

// Pixels as 0xAARRGGBB words, rows from the top, in a MemoryManager block the
// caller frees; null (width and height -1) for data that is not a whole DDS
// image of a kind we read.
uint32_t* DecodeDDS(const unsigned char* data, int size, int* width, int* height);
// The data starts like a DDS file.
bool IsDDS(const unsigned char* data, int size);
