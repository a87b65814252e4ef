#pragma once
// Records of one size handed out from blocks that double in size up to a
// bound and are freed only all together: a package of thousands of records
// takes a handful of allocations. A record is never reused, so a pointer to
// one stays good until the blocks go.
#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

class RecordBlocks {
public:
    // Room for one record of recordSize bytes (the same size on every call),
    // aligned as operator new aligns; nothing is constructed in it.
    void* Next(size_t recordSize) {
        // The open block's free room is a whole number of records.
        if (m_next == m_end) Grow(recordSize);
        void* record = m_next;
        m_next += recordSize;
        return record;
    }
    // Frees every block; the records' owners have destroyed what needed it.
    void FreeAll() {
        for (const Block& block : m_blocks) ::operator delete(block.records);
        m_blocks.clear();
        m_next = m_end = nullptr;
    }

private:
    static constexpr size_t kFirst = 32, kLargest = 4096;
    struct Block {
        unsigned char* records;
        size_t capacity;
    };
    void Grow(size_t recordSize) {
        const size_t capacity = m_blocks.empty() ? kFirst : std::min(m_blocks.back().capacity * 2, kLargest);
        m_blocks.push_back({static_cast<unsigned char*>(::operator new(capacity * recordSize)), capacity});
        m_next = m_blocks.back().records;
        m_end = m_next + capacity * recordSize;
    }
    std::vector<Block> m_blocks;
    unsigned char* m_next = nullptr;
    unsigned char* m_end = nullptr;
};
