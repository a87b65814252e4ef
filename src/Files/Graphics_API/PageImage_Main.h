// Texture-page images in the formats other than PNG, JPEG, GIF and DDS that
// the page loader reads: BMP (and a packed DIB, a BMP without its file
// header), TGA, binary PPM and PGM, and Radiance HDR, decoded by stb_image;
// run-length BMPs (8-bit and 4-bit) by a reader of their own, which refuses
// a page whose codes cannot account for its size. PFM has no decoder here
// and is refused by name.
#pragma once

#include <cstdint>
#include <string>

enum class PageImageFormat { None, BMP, DIB, TGA, PNM, HDR, PFM };

// The format the data's first bytes name; TGA, which has no signature, when
// its header reads as one; None for anything else.
PageImageFormat PageImage_Identify(const unsigned char* data, int size);
const char* PageImage_FormatName(PageImageFormat format);

// Pixels as 0xAARRGGBB words, rows from the top, in a MemoryManager block the
// caller frees. Null on failure, with *why saying what is wrong; an image
// whose data ends before its last pixel fails rather than coming out part
// black, and its decode stops where the data ends. Safe on any thread.
uint32_t* DecodePageImage(const unsigned char* data, int size, int* width, int* height, std::string* why);
