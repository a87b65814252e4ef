// The images that come with the program itself: the particle shapes and the
// overlay's picture, as DXT5 textures in one table.
#pragma once

// The table: an int32 count, then per image an int32 byte size and an int32
// offset from the table's start; the first image starts at offset 256.
void EmbeddedImages_Set(const void* table, int tableSize);
// An image's bytes and size; null and 0 for an index outside the table.
const unsigned char* EmbeddedImages_Get(int index, int* size);

struct Texture;
// Decodes one image into a new texture through the texture loader; the
// loader gets a null pointer and size 0 for an index outside the table.
Texture* EmbeddedImages_CreateTexture(int index);

// The program's own table, built on first use: 17 images, 0 to 14 of 64 × 64
// (1 to 14 the particle shapes pixel, disk, square, line, star, circle, ring,
// sphere, flare, spark, explosion, cloud, smoke and snow), 15 the overlay's
// 256 × 128 picture, 16 carried but unused.
const unsigned char* EmbeddedImages_BuiltinTable(int* tableSize);
