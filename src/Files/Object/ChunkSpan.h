// Bounded reads of the package block for the object, time-line and path
// readers: every offset taken from the package is checked before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct ChunkSpan {
    const uint8_t* base;
    uint32_t size;

    bool Has(uint32_t offset, uint32_t length) const { return offset <= size && length <= size - offset; }
    // Room for count items of itemSize bytes; a count from the package cannot wrap the product.
    bool HasItems(uint32_t offset, uint32_t count, uint32_t itemSize) const {
        return offset <= size && uint64_t(count) * itemSize <= size - offset;
    }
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

// A resource chunk's list: a count word, then that many entry offsets (0
// for an empty slot). Open refuses a count the chunk cannot hold.
struct ChunkList {
    const uint8_t* data = nullptr;
    uint32_t count = 0;

    bool Open(const uint8_t* chunk, uint32_t size) {
        if (size < 4) return false;
        std::memcpy(&count, chunk, 4);
        if (count > (size - 4) / 4) return false;
        data = chunk;
        return true;
    }
    uint32_t Entry(uint32_t i) const {
        uint32_t entry;
        std::memcpy(&entry, data + 4 + 4 * size_t(i), 4);
        return entry;
    }
};

// Reads each entry of a resource list whose records start with their name's
// offset into a fresh T (T::LoadFromChunk reads the record) and hands it to
// place(index, record, name). A name offset of 0 reads as an empty name when
// allowed; any damaged entry fails the whole chunk.
template <class T, class Place>
bool ChunkList_LoadNamed(const ChunkSpan& pkg, const ChunkList& list, bool unnamedAllowed, Place place) {
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint32_t entry = list.Entry(i);
        if (entry == 0) continue;
        uint32_t nameOffset;
        if (!pkg.U32(entry, &nameOffset)) return false;
        const char* name = nameOffset == 0 && unnamedAllowed ? "" : pkg.Text(nameOffset);
        auto* record = new T;
        if (name == nullptr || !record->LoadFromChunk(pkg, entry)) {
            delete record;
            return false;
        }
        place(int(i), record, name);
    }
    return true;
}

// The loader's header values the readers follow.
int Package_FormatVersion();
bool Package_HasBytecode();

// The loaded package as a span: the block the loader read.
ChunkSpan Package_Span(const uint8_t* package);
