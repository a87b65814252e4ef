// GIF decoding: the first image of the file over its logical screen.
#pragma once

#include <cstdint>

// Null when the data is not a readable GIF.
uint32_t* DecodeGIF(const unsigned char* data, int size, int* width, int* height);
