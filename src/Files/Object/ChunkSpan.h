// Bounded reads of the package block for the object, time-line and path
// readers: every offset taken from the package is checked before it is used.
#pragma once

#include <cstdint>
#include <cstring>

struct ChunkSpan {
    const uint8_t* base;
    uint32_t size;

    bool Has(uint32_t offset, uint32_t length) const { return offset <= size && length <= size - offset; }
    bool U32(uint32_t offset, uint32_t* value) const {
        if (!Has(offset, 4)) return false;
        std::memcpy(value, base + offset, 4);
        return true;
    }
    bool S32(uint32_t offset, int32_t* value) const {
        uint32_t v;
        if (!U32(offset, &v)) return false;
        *value = int32_t(v);
        return true;
    }
    bool F32(uint32_t offset, float* value) const {
        if (!Has(offset, 4)) return false;
        std::memcpy(value, base + offset, 4);
        return true;
    }
    // The NUL-terminated text at an offset; null for 0 or a text that runs off the end.
    const char* Text(uint32_t offset) const {
        if (offset == 0 || offset >= size) return nullptr;
        return std::memchr(base + offset, 0, size - offset) != nullptr ? reinterpret_cast<const char*>(base + offset)
                                                                       : nullptr;
    }
};

// The loader's header values the readers follow.
int Package_FormatVersion();
bool Package_HasBytecode();

// The loaded package as a span: the block the loader read.
ChunkSpan Package_Span(const uint8_t* package);
