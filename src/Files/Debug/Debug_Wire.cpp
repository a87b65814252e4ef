// The debugger link's field encodings.
#include "Files/Debug/Debug_Wire.h"

#include <cstring>

#include "Files/Buffer/IBuffer.h"

namespace {
// Fields of 32 bits and floats travel as a real inside a VMValue, which the buffer converts to the
// given wire type; a double holds every 32-bit integer exactly.
void WriteTyped(IBuffer* buffer, int type, double real) {
    VMValue v{};
    v.real = real;
    buffer->Write(type, &v);
}
}  // namespace

void Debug_WriteU32(IBuffer* buffer, uint32_t value) { WriteTyped(buffer, eBuffer_U32, double(value)); }
void Debug_WriteS32(IBuffer* buffer, int32_t value) { WriteTyped(buffer, eBuffer_S32, double(value)); }
void Debug_WriteF32(IBuffer* buffer, float value) { WriteTyped(buffer, eBuffer_F32, double(value)); }
void Debug_WriteF64(IBuffer* buffer, double value) { WriteTyped(buffer, eBuffer_F64, value); }

void Debug_WriteU64(IBuffer* buffer, uint64_t value) {
    // Type 12 takes the payload bytes as they are.
    VMValue v{};
    // A double is exact only up to 2^53, so a 64-bit token would lose low bits through WriteTyped;
    // the integer goes in unconverted.
    v.v64 = int64_t(value);
    v.kind = VALUE_INT64;
    buffer->Write(eBuffer_U64, &v);
}

void Debug_WriteString(IBuffer* buffer, const char* text) {
    if (text == nullptr) text = "<null>";
    uint32_t length = uint32_t(std::strlen(text)) + 1;
    Debug_WriteU32(buffer, length);
    buffer->WriteBytes(text, 1, int(length));
}

void Debug_WriteBlob(IBuffer* buffer, const void* bytes, uint32_t count) {
    static const uint8_t kZeros[4] = {};
    Debug_WriteU32(buffer, count);
    if (count > 0) buffer->WriteBytes(bytes, 1, int(count));
    // The count stays unpadded, so the reader must skip the padding itself: count 5 is followed by
    // 3 zeros, count 8 by none.
    if (count % 4) buffer->WriteBytes(kZeros, 1, int(4 - count % 4));
}

int32_t Debug_ReserveU32(IBuffer* buffer) {
    int32_t at = buffer->m_Tell;
    Debug_WriteU32(buffer, 0);
    return at;
}

void Debug_PatchU32(IBuffer* buffer, int32_t offset, uint32_t value) {
    // Call this with the position at the end of the data: that position is restored, and later
    // writes continue from it.
    int32_t end = buffer->m_Tell;
    buffer->Seek(0, offset);
    Debug_WriteU32(buffer, value);
    buffer->Seek(0, end);
}
