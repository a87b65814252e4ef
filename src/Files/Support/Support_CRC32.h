// CRC-32 of the reflected polynomial 0xEDB88320, without the final inversion:
// the data-structure map hashes its keys with it, so the value is part of
// saved map files and iteration order.
#pragma once

#include <cstdint>

// Builds the table; the table is also ready before this runs.
void InitCRC32Table();
const uint32_t* CRC32_Table();

// Over a zero-terminated text, not counting the terminator (null counts as empty).
uint32_t CRC32(const char* text);
// Over a byte range.
uint32_t CRC32(const void* bytes, int length);
