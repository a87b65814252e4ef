// A debugger client, written from the wire layouts, drives a writer-made game
// run headless through the executable: handshake, dump, breakpoint, views, a
// changed value, resume to the game's end; hostile packets and a
// second client leave the game running.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "PackageWriter.h"
#include "support/GameExecutable.h"
#include "Files/Debug/DebugWireReader.h"

namespace {

using testsupport::GameRun;
using testsupport::OnEvent;
using debugtest::Bytes;
using debugtest::Put;
using debugtest::Words;
using Clock = std::chrono::steady_clock;

constexpr int kPort = 6502;
constexpr uint32_t kTag = 0xBE11C0DE;

void Put64(Bytes* b, uint64_t v) {
    Put(b, uint32_t(v));
    Put(b, uint32_t(v >> 32));
}
Bytes Plain(uint32_t command, uint32_t param = 0, uint32_t param2 = 0) {
    Bytes b = Words({kTag, 44, command, param, param2});
    b.resize(44, 0);
    return b;
}
Bytes WithPayload(uint32_t command, const Bytes& payload) {
    Bytes b = Words({kTag, 44, command, uint32_t(16 + payload.size())});
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Reads fields of a reply in order; a read past the end fails the test.
struct Reader {
    const Bytes& b;
    size_t pos = 0;
    uint32_t u32() {
        if (pos + 4 > b.size()) {
            ADD_FAILURE() << "reply too short at " << pos;
            pos = b.size();
            return 0;
        }
        uint32_t v;
        std::memcpy(&v, b.data() + pos, 4);
        pos += 4;
        return v;
    }
    uint64_t u64() {
        const uint64_t lo = u32();
        return lo | (uint64_t(u32()) << 32);
    }
    std::string text() {
        const uint32_t n = u32();
        if (n == 0 || pos + n > b.size()) {
            ADD_FAILURE() << "bad string at " << pos;
            pos = b.size();
            return {};
        }
        std::string s(reinterpret_cast<const char*>(b.data() + pos), n - 1);
        pos += n;
        return s;
    }
    void blob() {
        const uint32_t n = u32();
        pos += (n + 3) / 4 * 4;
    }
};

class Client {
public:
    ~Client() { Close(); }

    // Connects while the game starts up; false when it never listens.
    bool Connect(int seconds) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(kPort);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
            Close();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void Close() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }
    void Send(const Bytes& b) { ASSERT_EQ(send(m_fd, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size())); }
    // Exactly n bytes, or fewer when the peer closes or the wait runs out.
    Bytes Read(size_t n, int seconds = 30) {
        Bytes out;
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (out.size() < n && Clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            uint8_t chunk[65536];
            const ssize_t got = recv(m_fd, chunk, std::min(sizeof chunk, n - out.size()), 0);
            if (got <= 0) break;
            out.insert(out.end(), chunk, chunk + got);
        }
        return out;
    }
    bool Handshake() {
        const Bytes greeting = Read(18);
        if (greeting.size() != 18 || greeting.back() != 0) return false;
        Send(Words({0xCAFEBABE, 0xDEADB00B, 16, 0}));
        return Read(12) == Words({0xDEAFBEAD, 0xF00DBEEB, 12});
    }
    // The body of the next reply, which must be of this type.
    Bytes Reply(uint32_t type) {
        const Bytes head = Read(12);
        if (head.size() != 12) {
            ADD_FAILURE() << "no reply of type " << type;
            return {};
        }
        Reader r{head};
        EXPECT_EQ(r.u32(), kTag);
        const uint32_t length = r.u32();
        EXPECT_EQ(r.u32(), type);
        if (length < 12 || length > 64u * 1024 * 1024) {
            ADD_FAILURE() << "reply length " << length;
            return {};
        }
        Bytes body = Read(length - 12);
        EXPECT_EQ(body.size(), length - 12);
        return body;
    }
    Bytes Ask(const Bytes& packet, uint32_t type) {
        Send(packet);
        return Reply(type);
    }

    int m_fd = -1;
};

struct Update {
    bool paused = false;
    bool inCode = false;
    uint64_t code = 0;
    uint32_t pc = 0;
    uint32_t self = 0;
};

Update AskUpdate(Client& c) {
    const Bytes body = c.Ask(Plain(10, 1), 10);
    Reader r{body};
    Update u;
    u.paused = r.u32() == 1;
    r.u32();  // memory in use
    if (!u.paused) return u;
    u.code = r.u64();
    u.inCode = u.code != ~0ull;
    if (u.inCode) {
        u.pc = r.u32();
        u.self = r.u32();
    }
    return u;
}

// Waits until the game is held inside code.
Update AwaitHold(Client& c) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    Update u;
    while (Clock::now() < end) {
        u = AskUpdate(c);
        if (u.inCode || ::testing::Test::HasFailure()) return u;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the game never stopped at the breakpoint";
    return u;
}

// The code address of an object's event, read from the dump.
uint64_t EventAddress(const Bytes& dump, const std::string& objectName, uint32_t kind, uint32_t number) {
    Reader r{dump};
    EXPECT_EQ(r.u32(), 0x5645525Fu);  // VER_
    EXPECT_EQ(r.u32(), 4u);
    r.u32();
    EXPECT_EQ(r.u32(), 0x434F4445u);  // CODE
    const uint32_t codes = r.u32();
    EXPECT_GT(codes, 0u);
    for (uint32_t i = 0; i < codes && !::testing::Test::HasFailure(); ++i) {
        r.u32();
        r.text();
        r.blob();
    }
    EXPECT_EQ(r.u32(), 0x4F424A5Fu);  // OBJ_
    const uint32_t objects = r.u32();
    for (uint32_t o = 0; o < objects && !::testing::Test::HasFailure(); ++o) {
        for (int k = 0; k < 6; ++k) r.u32();
        const std::string name = r.text();
        for (uint32_t k = 0; k < 11; ++k) {
            const uint32_t events = r.u32();
            for (uint32_t e = 0; e < events && !::testing::Test::HasFailure(); ++e) {
                const uint32_t n = r.u32();
                r.u32();
                const uint64_t address = r.u64();
                r.text();
                if (name == objectName && k == kind && n == number) return address;
            }
        }
    }
    ADD_FAILURE() << "no event " << kind << "," << number << " of " << objectName << " in the dump";
    return 0;
}

// A probe counts its steps; its list's first value is what the debugger sets.
packwriter::Project Probe() {
    packwriter::Project p;
    p.name = "Probe";
    p.debug = true;
    packwriter::Object probe;
    probe.name = "obj_probe";
    probe.events = {
        OnEvent(0, 0, "list = ds_list_create();\nds_list_add(list, 7);\nn = 0;\n"),
        OnEvent(3, 0,
                "n += 1;\n"
                "total = n * 2;\n"
                "if (n >= 20) {\n"
                "    show_debug_message(\"= list \" + string(ds_list_find_value(list, 0)));\n"
                "    game_end();\n"
                "}\n"),
    };
    p.objects.push_back(probe);
    packwriter::Room room;
    room.name = "rm_probe";
    room.speed = 60;
    packwriter::Instance here;
    here.object = "obj_probe";
    room.instances.push_back(here);
    p.rooms.push_back(room);
    return p;
}

// The whole session; done is set only when every step went through.
void DriveSession(bool* done) {
        Client c;
        ASSERT_TRUE(c.Connect(120)) << "the game never listened on " << kPort;
        ASSERT_TRUE(c.Handshake());

        // Waiting before its first room: paused, the echo word back, the log so far.
        Bytes body = c.Ask(Plain(1, 0x55, 1), 1);
        {
            Reader r{body};
            EXPECT_EQ(r.u32(), 1u);
            EXPECT_EQ(r.u32(), 0x55u);
            r.u32();
            r.u32();
            EXPECT_NE(r.text().find("...Waiting for debugger to connect..."), std::string::npos);
        }

        // A second debugger is turned away while this one is connected.
        Client second;
        ASSERT_TRUE(second.Connect(10));
        EXPECT_EQ(second.Read(6, 10), Bytes({'Z', 'Q', ':', 'B', 'Y', 'E'}));

        const uint64_t step = EventAddress(c.Ask(Plain(2), 2), "obj_probe", 3, 0);
        ASSERT_NE(step, 0u);

        // Hostile packets: bad tokens, a misaligned and a far offset, a count
        // beyond the bytes, a huge length, a short string, junk.
        Bytes bad;
        Put(&bad, 4);
        for (uint64_t address : std::initializer_list<uint64_t>{0xDEADBEEF00000004ull, step + 2, step + 0x100000, 0}) {
            Put64(&bad, address);
            Put(&bad, 1);
        }
        c.Send(WithPayload(8, bad));
        c.Send(WithPayload(7, Words({0x40000000, 1})));
        c.Send(WithPayload(16, Words({0, 0, 0, 0, 1, 0x7FFFFFFF})));
        c.Send(Words({kTag, 44, 9, 0xFFFFFFF0}));
        c.Send(Bytes(100, 0xAB));
        body = c.Ask(Plain(1, 0x66), 1);
        EXPECT_EQ(Reader{body}.u32(), 1u) << "the link still answers";

        Bytes set;
        Put(&set, 1);
        Put64(&set, step);
        Put(&set, 1);
        c.Send(WithPayload(8, set));
        c.Send(Plain(4));  // resume: the first room starts and the step event runs into the breakpoint

        Update held = AwaitHold(c);
        ASSERT_TRUE(held.inCode);
        EXPECT_EQ(held.code, step) << "the held code is named as the dump names it";
        EXPECT_EQ(held.pc, 0u);

        // The instance that holds the code, and an id that names none.
        body = c.Ask(WithPayload(7, Words({2, held.self, 12345678})), 7);
        {
            Reader r{body};
            EXPECT_EQ(r.u32(), 2u);
            EXPECT_EQ(r.u32(), held.self);
            ASSERT_GE(body.size(), 12u);
            uint32_t last;
            std::memcpy(&last, body.data() + body.size() - 4, 4);
            EXPECT_EQ(last, 0xFFFFFFFFu);
        }

        // The list's first entry becomes 42; a list that does not exist is refused.
        Bytes value = Words({0, 0, 0, 0, 0});
        double real = 42;
        value.insert(value.end(), reinterpret_cast<uint8_t*>(&real), reinterpret_cast<uint8_t*>(&real) + 8);
        EXPECT_EQ(c.Ask(WithPayload(16, value), 16), Words({1}));
        Bytes missing = Words({0, 999, 0, 0, 0});
        missing.insert(missing.end(), reinterpret_cast<uint8_t*>(&real), reinterpret_cast<uint8_t*>(&real) + 8);
        EXPECT_EQ(c.Ask(WithPayload(16, missing), 16), Words({0}));

        // Clear the breakpoint and let the game run to its end.
        Bytes clear;
        Put(&clear, 1);
        Put64(&clear, step);
        Put(&clear, 0);
        c.Send(WithPayload(8, clear));
        c.Send(Plain(4));
        EXPECT_FALSE(AskUpdate(c).paused);
        *done = true;
}

TEST(DebugSession, ClientDrivesTheGameToItsEnd) {
    bool done = false;
    const GameRun run = testsupport::RunGame(Probe(), {}, [&](int pid) {
        DriveSession(&done);
        // A game left waiting for its debugger would never end.
        if (!done) kill(pid, SIGKILL);
    });
    EXPECT_TRUE(done);
    EXPECT_EQ(run.exitCode, 0) << run.err << run.debug;
    EXPECT_EQ(testsupport::MarkedLines(run.output), std::vector<std::string>({"list 42"})) << run.output;
}

TEST(DebugSession, NoServerWhenThePackageDisablesDebugging) {
    packwriter::Project p = Probe();
    p.debug = false;
    p.files.push_back({"options.ini", "[DEFAULT]\nNewDebugger=1\n"});
    const GameRun run = testsupport::RunGame(p);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.output.find("Start debug server"), std::string::npos);
    EXPECT_EQ(testsupport::MarkedLines(run.output), std::vector<std::string>({"list 7"}));
}

}  // namespace
