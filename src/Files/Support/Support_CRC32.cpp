/*
 * Computes table-driven CRC-32 values over zero-terminated text or a byte range, starting from
 * 0xFFFFFFFF and returning the register as it stands. Both overloads feed Step, so equal bytes
 * give equal values by either route; null or empty input gives the starting value.
 */
#include "Files/Support/Support_CRC32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Entry 128 shows the loop: seven plain shifts bring it to 1, and the eighth yields
        // 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}

// Constant-initialised, so a CRC taken before start-up is still right.
constinit std::array<uint32_t, 256> g_crcTable = MakeTable();

inline uint32_t Step(uint32_t crc, unsigned char b) { return (crc >> 8) ^ g_crcTable[(crc ^ b) & 0xFF]; }

}  // namespace

void InitCRC32Table() { g_crcTable = MakeTable(); }

const uint32_t* CRC32_Table() { return g_crcTable.data(); }

uint32_t CRC32(const char* text) {
    uint32_t crc = 0xFFFFFFFFu;
    if (text == nullptr) return crc;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) crc = Step(crc, *p);
    return crc;
}

uint32_t CRC32(const void* bytes, int length) {
    uint32_t crc = 0xFFFFFFFFu;
    if (bytes == nullptr) return crc;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (int i = 0; i < length; ++i) crc = Step(crc, p[i]);
    return crc;
}
