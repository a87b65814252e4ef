// The debugger link's field encodings: strings, blobs and address tokens as
// they travel in reply packets, all little-endian through the typed buffer.
#pragma once

#include <cstdint>

class IBuffer;

void Debug_WriteU32(IBuffer* buffer, uint32_t value);
void Debug_WriteS32(IBuffer* buffer, int32_t value);
void Debug_WriteF32(IBuffer* buffer, float value);
void Debug_WriteF64(IBuffer* buffer, double value);
void Debug_WriteU64(IBuffer* buffer, uint64_t value);
// u32 byte count including the zero, the bytes, the zero; null goes as "<null>".
void Debug_WriteString(IBuffer* buffer, const char* text);
// u32 byte count, the bytes, zero padding up to a multiple of 4.
void Debug_WriteBlob(IBuffer* buffer, const void* bytes, uint32_t count);
// Writes a u32 0 and returns its offset, for counts known only after the list.
int32_t Debug_ReserveU32(IBuffer* buffer);
// Puts the count at the reserved offset and returns to the end of the buffer.
void Debug_PatchU32(IBuffer* buffer, int32_t offset, uint32_t value);
