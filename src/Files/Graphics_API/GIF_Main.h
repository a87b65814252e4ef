// GIF decoding: the first image of the file over its logical screen.
#pragma once

#include <cstdint>

// The size of the logical screen, which is the size decoding gives, read from
// the header without decoding; false when the data holds no readable header.
bool GIF_ReadHeaderSize(const unsigned char* data, int size, int* width, int* height);
// Null when the data is not a readable GIF.
uint32_t* DecodeGIF(const unsigned char* data, int size, int* width, int* height);
