// Draws the table of built-in images (the particle shapes and the bitmap
// font) in the layout EmbeddedImages_Set reads.
#pragma once

#include <vector>

std::vector<unsigned char> EmbeddedImages_MakeTable();

// The table as the build drew it, compiled into the program.
extern const unsigned char kEmbeddedImageTable[];
extern const int kEmbeddedImageTableSize;
