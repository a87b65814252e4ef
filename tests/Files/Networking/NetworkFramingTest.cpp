// How received bytes become packets: framed, raw, waiting for the rest,
// refused lengths, and datagrams that cannot wait.
#include <gtest/gtest.h>

#include <vector>

#include "Files/Networking/Network_Main.h"

namespace {

// Feeds hand-built byte strings to Network_NextPacket and checks how it splits them. Framed()
// writes the 12 byte header (tag, header size, payload length) and then as many payload bytes as
// asked, so a row can announce more than it holds. Each row of the table is one independent call.
std::vector<uint8_t> Framed(uint32_t length, size_t present) {
    std::vector<uint8_t> b = {0xDE, 0xC0, 0xAD, 0xDE, 12, 0, 0, 0};
    // Lowest byte first: a length of 3 becomes 3, 0, 0, 0.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(length >> (8 * i)));
    for (size_t i = 0; i < present; ++i) b.push_back(uint8_t(i));
    return b;
}

// The last three fields describe the packet found; rows that expect no packet leave them 0, and
// they are not compared.
struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool stream;
    NetSplit split;
    size_t offset, size, consumed;
};

TEST(NetworkFraming, SplitsFramedRawAndPartialBytes) {
    // 15 and 14 bytes. The row expects 15 consumed, which puts the second packet at the start of
    // what remains.
    std::vector<uint8_t> twoPackets = Framed(3, 3);
    auto second = Framed(2, 2);
    twoPackets.insert(twoPackets.end(), second.begin(), second.end());
    const std::vector<Case> cases = {
        {"whole framed packet", Framed(5, 5), true, NetSplit::Packet, 12, 5, 17},
        {"first of two packets", twoPackets, true, NetSplit::Packet, 12, 3, 15},
        {"empty framed packet", Framed(0, 0), true, NetSplit::Packet, 12, 0, 12},
        {"payload still coming", Framed(10, 4), true, NetSplit::NeedMore, 0, 0, 0},
        {"header still coming", {0xDE, 0xC0, 0xAD, 0xDE, 12, 0, 0, 0, 5}, true, NetSplit::NeedMore, 0, 0, 0},
        {"start of a tag", {0xDE, 0xC0, 0xAD}, true, NetSplit::NeedMore, 0, 0, 0},
        {"raw bytes", {1, 2, 3, 4, 5, 6, 7, 8, 9}, true, NetSplit::Packet, 0, 9, 9},
        {"tag with another header size", {0xDE, 0xC0, 0xAD, 0xDE, 16, 0, 0, 0, 1}, true, NetSplit::Packet, 0, 9, 9},
        {"huge length", Framed(0xFFFFFFF0u, 4), true, NetSplit::TooLarge, 0, 0, 0},
        {"one past the limit", Framed(NETWORK_MAX_PACKET + 1, 0), true, NetSplit::TooLarge, 0, 0, 0},
        {"short datagram", Framed(10, 4), false, NetSplit::Truncated, 0, 0, 0},
        {"datagram of a tag start", {0xDE, 0xC0}, false, NetSplit::Packet, 0, 2, 2},
    };
    for (const Case& c : cases) {
        NetPacket p;
        // The stream flag decides what missing bytes mean: Framed(10, 4) is NeedMore on a stream,
        // where the rest can follow, and Truncated as a datagram.
        const NetSplit split = Network_NextPacket(c.bytes.data(), c.bytes.size(), c.stream, &p);
        EXPECT_EQ(split, c.split) << c.what;
        if (split == NetSplit::Packet) {
            EXPECT_EQ(p.offset, c.offset) << c.what;
            EXPECT_EQ(p.size, c.size) << c.what;
            EXPECT_EQ(p.consumed, c.consumed) << c.what;
        }
    }
}

}  // namespace
