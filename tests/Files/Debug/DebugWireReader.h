// A reader of the debugger's reply encodings, written from their byte
// layout, for tests that check what the runtime sends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "Files/Buffer/IBuffer.h"

namespace debugtest {

// Packets as a debugger writes them: little-endian words.
using Bytes = std::vector<uint8_t>;
// Shifting out the low byte first fixes the order whatever the host's own is: 0x01020304 is
// appended as 04 03 02 01.
inline void Put(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(uint8_t(v >> (8 * i)));
}
inline Bytes Words(std::initializer_list<uint32_t> words) {
    Bytes b;
    for (uint32_t w : words) Put(&b, w);
    return b;
}

// A grow buffer to write replies into; its bytes as written.
struct ReplyBuffer {
    Buffer_Standard buffer{64, eBuffer_Grow, 1};
    // Copies the data up to the write position, so unused capacity stays out of a comparison and
    // the result outlives the buffer.
    std::vector<uint8_t> Bytes() const { return {buffer.m_pData, buffer.m_pData + buffer.m_Tell}; }
};

// A bounds-checked cursor over its own copy of the reply. The numeric getters copy raw bytes into
// a host value, so they match the layout on a little-endian host. On a short read they give zero,
// which ends a loop that takes its count from the reply.
class Reader {
public:
    explicit Reader(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    bool Has(size_t n) const { return m_at + n <= m_bytes.size(); }
    size_t Left() const { return m_bytes.size() - m_at; }
    size_t At() const { return m_at; }

    uint32_t U32() {
        uint32_t v = 0;
        Take(&v, 4);
        return v;
    }
    int32_t S32() { return int32_t(U32()); }
    uint64_t U64() {
        uint64_t v = 0;
        Take(&v, 8);
        return v;
    }
    float F32() {
        float v = 0;
        Take(&v, 4);
        return v;
    }
    double F64() {
        double v = 0;
        Take(&v, 8);
        return v;
    }
    // u32 length with the zero, the bytes, the zero.
    std::string String() {
        // The length counts the ending zero: "hi" arrives as 3, then h, i, 0. A length of 0 is
        // refused because n - 1 below would wrap.
        uint32_t n = U32();
        if (n == 0 || !Has(n)) {
            ADD_FAILURE() << "string of " << n << " bytes at " << m_at;
            m_at = m_bytes.size();
            return {};
        }
        std::string s(reinterpret_cast<const char*>(&m_bytes[m_at]), n - 1);
        EXPECT_EQ(m_bytes[m_at + n - 1], 0) << "string not ended by a zero";
        m_at += n;
        return s;
    }
    // The bytes are padded to a multiple of four, and the length leaves the padding out. For n = 5
    // the last loop sees 5, 6 and 7, reads three zero bytes and stops at 8; for n = 8 it reads
    // none.
    std::vector<uint8_t> Blob() {
        uint32_t n = U32();
        std::vector<uint8_t> out;
        if (!Has(n)) {
            ADD_FAILURE() << "blob of " << n << " bytes at " << m_at;
            m_at = m_bytes.size();
            return out;
        }
        out.assign(m_bytes.begin() + long(m_at), m_bytes.begin() + long(m_at + n));
        m_at += n;
        while (n++ % 4) EXPECT_EQ(U8(), 0) << "blob padding";
        return out;
    }
    uint8_t U8() {
        uint8_t v = 0;
        Take(&v, 1);
        return v;
    }
    // On a short read this returns an empty vector and leaves the position alone, unlike the
    // private overload.
    std::vector<uint8_t> Take(size_t n) {
        std::vector<uint8_t> out;
        if (!Has(n)) {
            ADD_FAILURE() << "wanted " << n << " bytes at " << m_at;
            return out;
        }
        out.assign(m_bytes.begin() + long(m_at), m_bytes.begin() + long(m_at + n));
        m_at += n;
        return out;
    }

private:
    // Moving to the end on failure makes later reads of one byte or more fail too, rather than
    // decode from a misplaced position.
    void Take(void* out, size_t n) {
        if (!Has(n)) {
            ADD_FAILURE() << "read past the end at " << m_at;
            m_at = m_bytes.size();
            return;
        }
        std::memcpy(out, &m_bytes[m_at], n);
        m_at += n;
    }
    std::vector<uint8_t> m_bytes;
    size_t m_at = 0;
};

// Little-endian bytes of u32 words and strings, for golden arrays.
struct Golden {
    std::vector<uint8_t> bytes;
    Golden& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Golden& U64(uint64_t v) {
        for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Golden& Str(const std::string& s) {
        U32(uint32_t(s.size() + 1));
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return *this;
    }
};

}  // namespace debugtest
