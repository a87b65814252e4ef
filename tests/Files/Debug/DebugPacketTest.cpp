// Reading the debugger's command packets: how many bytes each takes, and
// that counts, lengths, strings and watch offsets never reach past what the
// peer sent.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "Files/Debug/Debug_Packet.h"
#include "Files/Debug/DebugWireReader.h"

namespace {

using debugtest::Bytes;
using debugtest::Put;
using debugtest::Words;

Bytes Text(const char* s, size_t n) { return Bytes(s, s + n); }
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// A payload command: the offset-12 word is the whole length.
Bytes Payload(uint32_t command, const Bytes& payload) {
    return Cat({Words({0xBE11C0DE, 44, command, uint32_t(16 + payload.size())}), payload});
}
Bytes Plain(uint32_t command, uint32_t param, uint32_t param2 = 0) {
    Bytes b = Words({0xBE11C0DE, 44, command, param, param2});
    b.resize(44, 0);
    return b;
}

DebugParse Parse(const Bytes& b, DebugRequest* r, size_t available = size_t(-1)) {
    std::string error;
    return Debug_ParseCommand(b.data(), available == size_t(-1) ? b.size() : available, r, &error);
}

TEST(DebugPacket, GoldenStatusPacket) {
    // Status asking for profiling with the frame wait off, echo word 0x1234.
    const Bytes golden = {0xDE, 0xC0, 0x11, 0xBE, 0x2C, 0, 0, 0, 0x01, 0, 0, 0, 0x34, 0x12, 0, 0, 0x03, 0, 0, 0,
                          0,    0,    0,    0,    0,    0, 0, 0, 0,    0, 0, 0, 0,    0,    0, 0, 0,    0, 0, 0,
                          0,    0,    0,    0};
    DebugRequest r;
    ASSERT_EQ(Parse(golden, &r), DebugParse::Ok);
    EXPECT_EQ(r.command, 1u);
    EXPECT_EQ(r.param, 0x1234u);
    EXPECT_EQ(r.param2, 3u);
    EXPECT_EQ(r.length, 44u);
}

TEST(DebugPacket, BytesTakenByEachPacket) {
    struct Case {
        const char* name;
        Bytes bytes;
        DebugParse result;
        uint32_t length;
    };
    Bytes hundred = Payload(7, Cat({Words({1, 100001}), Bytes(76, 0)}));
    Bytes step = Plain(6, 99999);  // a payload-free command's offset-12 word is not a length
    const Case cases[] = {
        {"payload of 100 bytes", hundred, DebugParse::Ok, 100},
        {"payload-free with a large word", step, DebugParse::Ok, 44},
        {"payload shorter than 44", Payload(7, Words({1, 5})), DebugParse::Ok, 24},
        {"unknown command", Plain(77, 0), DebugParse::Ok, 44},
        {"payload still arriving", Payload(7, Words({1, 5})), DebugParse::NeedMore, 0},
        {"header still arriving", Plain(1, 0), DebugParse::NeedMore, 0},
        {"length below the header", Words({0xBE11C0DE, 44, 7, 12}), DebugParse::Malformed, 0},
        {"length of 4 GB", Words({0xBE11C0DE, 44, 9, 0xFFFFFFF0}), DebugParse::Malformed, 0},
    };
    for (const Case& c : cases) {
        DebugRequest r;
        const size_t available = std::string(c.name).find("arriving") != std::string::npos ? c.bytes.size() - 1
                                                                                              : c.bytes.size();
        EXPECT_EQ(Parse(c.bytes, &r, available), c.result) << c.name;
        EXPECT_EQ(r.length, c.length) << c.name;
    }
}

TEST(DebugPacket, PayloadsRead) {
    DebugRequest r;
    ASSERT_EQ(Parse(Payload(8, Cat({Words({2}), Words({0x10, 0x1, 1}), Words({0x14, 0x1, 0})})), &r), DebugParse::Ok);
    ASSERT_EQ(r.breakpoints.size(), 2u);
    EXPECT_EQ(r.breakpoints[0].address, 0x100000010ull);
    EXPECT_EQ(r.breakpoints[0].enable, 1u);
    EXPECT_EQ(r.breakpoints[1].enable, 0u);

    ASSERT_EQ(Parse(Payload(16, Cat({Words({1, 3, 2, 0, 1, 3}), Text("ab\0", 3)})), &r), DebugParse::Ok);
    EXPECT_EQ(r.set.kind, 1);
    EXPECT_EQ(r.set.index, 3);
    EXPECT_EQ(r.set.position, 2);
    EXPECT_EQ(r.set.text, "ab");

    ASSERT_EQ(Parse(Payload(15, Words({0xFFFFFFFF})), &r), DebugParse::Ok);  // a negative count asks for nothing
    EXPECT_TRUE(r.buffers.empty());

    // A watch with a variable reference, a string and a string reference.
    const Bytes watch = Cat({Words({1, 9, 2}), Text("x\0", 2), Words({12, 0xC0050000, 0, 0, 1, 2}), Text("x\0", 2),
                             Words({1, 0, 0, 1, 3}), Text("hi\0", 3), Words({1, 4})});
    ASSERT_EQ(Parse(Payload(9, watch), &r), DebugParse::Ok);
    ASSERT_EQ(r.watches.size(), 1u);
    EXPECT_EQ(r.watches[0].id, 9u);
    EXPECT_EQ(r.watches[0].code.size(), 12u);
    EXPECT_EQ(r.watches[0].variables[0].name, "x");
    EXPECT_EQ(r.watches[0].strings[0], "hi");
    EXPECT_EQ(r.watches[0].stringOffsets[0], 4u);
}

// The shortest watches: no code and a text of 0 to 3 characters take 29 to
// 32 bytes each. A count is checked against the smallest, so they are read
// alone and in a batch, and a count one past what the bytes hold is refused.
Bytes ShortWatch(uint32_t id, const std::string& text) {
    return Cat({Words({id, uint32_t(text.size() + 1)}), Text(text.c_str(), text.size() + 1), Words({0, 0, 0, 0, 0})});
}

TEST(DebugPacket, ShortestWatchesFitTheirCount) {
    const Bytes good = Cat({Words({7, 2}), Text("g\0", 2), Words({8, 0, 0, 0, 0, 0, 0})});
    for (const std::string text : {"", "a", "ab", "abc"}) {
        DebugRequest r;
        const Bytes alone = Cat({Words({1}), ShortWatch(1, text)});
        ASSERT_EQ(Parse(Payload(9, alone), &r), DebugParse::Ok) << '"' << text << '"';
        ASSERT_EQ(r.watches.size(), 1u);
        EXPECT_EQ(r.watches[0].text, text);
        EXPECT_TRUE(r.watches[0].refused) << "no code";
        for (uint32_t shorts = 1; shorts <= 6; ++shorts) {
            Bytes batch = Cat({Words({shorts + 1}), good});
            for (uint32_t i = 0; i < shorts; ++i) batch = Cat({batch, ShortWatch(10 + i, text)});
            ASSERT_EQ(Parse(Payload(9, batch), &r), DebugParse::Ok) << '"' << text << "\" with " << shorts;
            ASSERT_EQ(r.watches.size(), shorts + 1);
            EXPECT_FALSE(r.watches[0].refused);
            EXPECT_EQ(r.watches[shorts].id, 10 + shorts - 1);
            // One watch more than the bytes hold.
            Bytes over = batch;
            over[0] = uint8_t(shorts + 2);
            EXPECT_EQ(Parse(Payload(9, over), &r), DebugParse::Malformed) << '"' << text << "\" with " << shorts;
        }
    }
}

TEST(DebugPacket, HostilePayloadsRefusedWhole) {
    const Bytes watchHead = Words({1, 9, 2});
    const struct {
        const char* name;
        Bytes packet;
    } cases[] = {
        {"count beyond the bytes", Payload(7, Words({0x40000000, 1}))},
        {"breakpoint cut short", Payload(8, Words({1, 0x10, 0}))},
        {"string longer than the packet", Payload(16, Words({0, 0, 0, 0, 1, 0x7FFFFFFF}))},
        {"string without its zero", Payload(16, Cat({Words({0, 0, 0, 0, 1, 2}), Text("ab", 2)}))},
        {"code of a refused watch, then the packet ends", Payload(9, Cat({watchHead, Text("x\0", 2), Words({6, 0, 0})}))},
        {"variable reference past the code",
         Payload(9, Cat({watchHead, Text("x\0", 2), Words({8, 0, 0, 1, 2}), Text("v\0", 2), Words({1, 4, 0, 0, 0})}))},
        {"string reference at the first word",
         Payload(9, Cat({watchHead, Text("x\0", 2), Words({8, 0, 0, 0, 0, 0, 1, 0})}))},
        {"array request cut short", Payload(11, Words({2, 1, 0, 0}))},
        {"set value missing its real", Payload(16, Words({0, 0, 0, 0, 0, 1}))},
    };
    for (const auto& c : cases) {
        DebugRequest r;
        EXPECT_EQ(Parse(c.packet, &r), DebugParse::Malformed) << c.name;
        // The whole packet is skipped, nothing after it.
        EXPECT_EQ(r.length, c.packet.size()) << c.name;
        // What was read before the fault keeps no offset outside its code.
        for (const DebugWatchRequest& w : r.watches) {
            for (const DebugNameReference& ref : w.variables)
                for (uint32_t offset : ref.offsets) EXPECT_LE(offset + 8u, w.code.size()) << c.name;
            for (uint32_t offset : w.stringOffsets) EXPECT_LE(offset + 4u, w.code.size()) << c.name;
        }
    }
}

}  // namespace
