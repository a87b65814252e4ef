// A debugger client, written from the wire layouts, drives a writer-made game
// run headless through the executable: handshake, dump, breakpoint, steps
// into, over and out, locals read and changed, views, resume to the game's
// end; hostile packets and a second client leave the game running; the
// announce goes to the address options.ini names until a debugger connects.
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
#include <map>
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

uint32_t WordAt(const Bytes& bytes, uint32_t offset) {
    uint32_t w = 0;
    if (offset + 4 <= bytes.size()) std::memcpy(&w, bytes.data() + offset, 4);
    return w;
}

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
        EXPECT_EQ(WordAt(head, 0), kTag);
        const uint32_t length = WordAt(head, 4);
        EXPECT_EQ(WordAt(head, 8), type);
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

// A value as the update carries it; reals keep their number.
struct Value {
    uint32_t kind = 5;
    double real = 0;
};

Value ReadValue(debugtest::Reader& r) {
    Value v;
    v.kind = r.U32();
    switch (v.kind & 0x0FFFFFFF) {
        case 0: v.real = r.F64(); break;
        case 1: r.String(); break;
        case 2:
        case 3:
        case 6: r.U64(); break;
        case 4: v.real = r.S32(); break;
        default: break;
    }
    return v;
}

struct Update {
    bool paused = false;
    bool inCode = false;
    uint64_t code = 0;
    uint32_t pc = 0;
    uint32_t self = 0;
    std::map<uint32_t, Value> locals;
};

Update AskUpdate(Client& c) {
    debugtest::Reader r(c.Ask(Plain(10, 1), 10));
    Update u;
    u.paused = r.U32() == 1;
    r.U32();  // memory in use
    if (!u.paused) return u;
    u.code = r.U64();
    u.inCode = u.code != ~0ull;
    if (u.inCode) {
        u.pc = r.U32();
        u.self = r.U32();
        r.U32();  // other
        const uint32_t count = r.U32();
        for (uint32_t i = 0; i < count && !::testing::Test::HasFailure(); ++i) {
            const uint32_t id = r.U32();
            u.locals[id] = ReadValue(r);
        }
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
    ADD_FAILURE() << "the game never stopped in its code";
    return u;
}

// What the client takes from the game-structure dump.
struct Dump {
    std::map<uint64_t, Bytes> code;  // by code address: the code's bytes
    std::map<std::string, uint64_t> events;   // "object kind number" -> code address
    std::map<std::string, uint64_t> scripts;  // name -> code address
    std::map<std::string, uint32_t> variables;  // name -> variable id
};

std::string EventKey(const std::string& object, uint32_t kind, uint32_t number) {
    return object + " " + std::to_string(kind) + " " + std::to_string(number);
}

Dump ReadDump(const Bytes& bytes) {
    debugtest::Reader r(bytes);
    Dump d;
    EXPECT_EQ(r.U32(), 0x5645525Fu);  // VER_
    EXPECT_EQ(r.U32(), 4u);
    r.U32();
    EXPECT_EQ(r.U32(), 0x434F4445u);  // CODE
    std::map<uint32_t, Bytes> byIndex;
    const uint32_t codes = r.U32();
    EXPECT_GT(codes, 0u);
    for (uint32_t i = 0; i < codes && !::testing::Test::HasFailure(); ++i) {
        const uint32_t index = r.U32();
        r.String();
        byIndex[index] = r.Blob();
    }
    auto keep = [&](uint32_t index, uint64_t address) {
        if (byIndex.count(index)) d.code[address] = byIndex[index];
    };
    EXPECT_EQ(r.U32(), 0x4F424A5Fu);  // OBJ_
    const uint32_t objects = r.U32();
    for (uint32_t o = 0; o < objects && !::testing::Test::HasFailure(); ++o) {
        for (int k = 0; k < 6; ++k) r.U32();
        const std::string name = r.String();
        for (uint32_t kind = 0; kind < 11; ++kind) {
            const uint32_t events = r.U32();
            for (uint32_t e = 0; e < events && !::testing::Test::HasFailure(); ++e) {
                const uint32_t number = r.U32();
                const uint32_t index = r.U32();
                const uint64_t address = r.U64();
                r.String();
                d.events[EventKey(name, kind, number)] = address;
                keep(index, address);
            }
        }
    }
    EXPECT_EQ(r.U32(), 0x53435254u);  // SCRT
    const uint32_t scripts = r.U32();
    for (uint32_t s = 0; s < scripts && !::testing::Test::HasFailure(); ++s) {
        const uint32_t index = r.U32();
        const uint64_t address = r.U64();
        d.scripts[r.String()] = address;
        keep(index, address);
    }
    EXPECT_EQ(r.U32(), 0x46554E43u);  // FUNC: built-in names, then the variables
    for (int table = 0; table < 2; ++table) {
        const uint32_t n = r.U32();
        for (uint32_t i = 0; i < n && !::testing::Test::HasFailure(); ++i) r.String();
    }
    const uint32_t named = r.U32();
    for (uint32_t i = 0; i < named && !::testing::Test::HasFailure(); ++i) {
        const uint32_t id = r.U32();
        d.variables[r.String()] = id;
    }
    return d;
}

// Whether the two words stand together, in that order, in code[from, to).
bool HasWords(const Bytes& code, uint32_t from, uint32_t to, uint32_t first, uint32_t second) {
    for (uint32_t at = from; at + 8 <= to; at += 4)
        if (WordAt(code, at) == first && WordAt(code, at + 4) == second) return true;
    return false;
}

void PutString(Bytes* b, const std::string& text) {
    Put(b, uint32_t(text.size() + 1));
    b->insert(b->end(), text.begin(), text.end());
    b->push_back(0);
}

// One watch that stores a real into a local of the held code: push.d, then a
// pop into instance -7 whose operand word the link fills with the name's id.
Bytes SetLocalWatch(const std::string& name, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    const Bytes code = Words({0xC0000000, uint32_t(bits), uint32_t(bits >> 32), 0x4105FFF9, 0xA0000000});
    Bytes w = Words({1, 7});  // one watch, id 7
    PutString(&w, "k = value");
    Put(&w, uint32_t(code.size()));
    w.insert(w.end(), code.begin(), code.end());
    Put(&w, 1);  // one variable, named at the pop (byte 12)
    PutString(&w, name);
    Put(&w, 1);
    Put(&w, 12);
    for (int none = 0; none < 3; ++none) Put(&w, 0);  // functions, strings, string references
    return w;
}

// Each step, then where it stops.
Update StepAndHold(Client& c, uint32_t mode) {
    c.Send(Plain(6, mode));
    return AwaitHold(c);
}

// A probe whose step event sets a local, calls a script on two lines and
// prints what it got; its list's first value is what the debugger sets.
packwriter::Project Probe() {
    packwriter::Project p;
    p.name = "Probe";
    p.debug = true;
    p.scripts.push_back({"scr_twice", testsupport::CodeText("return argument0 * 2;\n")});
    packwriter::Object probe;
    probe.name = "obj_probe";
    probe.events = {
        OnEvent(0, 0, "list = ds_list_create();\nds_list_add(list, 7);\nn = 0;\n"),
        OnEvent(3, 0,
                "var k;\n"
                "k = n * 10 + 5;\n"
                "n += 1;\n"
                "k = scr_twice(k);\n"
                "k = scr_twice(k);\n"
                "total = k + 1;\n"
                "show_debug_message(\"= k \" + string(k));\n"
                "if (n >= 3) {\n"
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

// Waiting before its first room: status, a second client, hostile packets.
void BeforeTheFirstRoom(Client& c, uint64_t step) {
    // Paused, the echo word back, the log so far.
    debugtest::Reader status(c.Ask(Plain(1, 0x55, 1), 1));
    EXPECT_EQ(status.U32(), 1u);
    EXPECT_EQ(status.U32(), 0x55u);
    status.U32();
    status.U32();
    EXPECT_NE(status.String().find("...Waiting for debugger to connect..."), std::string::npos);

    // A second debugger is turned away while this one is connected.
    Client second;
    ASSERT_TRUE(second.Connect(120));
    EXPECT_EQ(second.Read(6, 120), Bytes({'Z', 'Q', ':', 'B', 'Y', 'E'}));

    // Bad tokens, a misaligned and a far offset, a count beyond the bytes, a
    // huge length, a short string, junk.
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
    EXPECT_EQ(WordAt(c.Ask(Plain(1, 0x66), 1), 0), 1u) << "the link still answers";
}

void SetBreakpoint(Client& c, uint64_t address, bool on) {
    Bytes set;
    Put(&set, 1);
    Put64(&set, address);
    Put(&set, on ? 1 : 0);
    c.Send(WithPayload(8, set));
}

Bytes SetListEntry(uint32_t index, double value) {
    Bytes b = Words({0, index, 0, 0, 0});
    b.insert(b.end(), reinterpret_cast<uint8_t*>(&value), reinterpret_cast<uint8_t*>(&value) + 8);
    return b;
}

// Held at the top of the step event: every step kind, locals read and
// changed, the instance view and a list value.
// *lineStart is where the first step landed.
void StepThrough(Client& c, const Dump& dump, uint64_t step, uint32_t* lineStart) {
    const uint64_t twice = dump.scripts.count("scr_twice") ? dump.scripts.at("scr_twice") : 0;
    ASSERT_NE(twice, 0u);
    ASSERT_EQ(dump.variables.count("k"), 1u);
    const uint32_t k = dump.variables.at("k");
    ASSERT_EQ(dump.code.count(step), 1u);
    const Bytes& code = dump.code.at(step);

    const Update top = AwaitHold(c);
    ASSERT_TRUE(top.inCode);
    EXPECT_EQ(top.code, step) << "the held code is named as the dump names it";
    EXPECT_EQ(top.pc, 0u);

    // The instance that holds the code, and an id that names none.
    const Bytes instances = c.Ask(WithPayload(7, Words({2, top.self, 12345678})), 7);
    EXPECT_EQ(WordAt(instances, 0), 2u);
    EXPECT_EQ(WordAt(instances, 4), top.self);
    ASSERT_GE(instances.size(), 12u);
    EXPECT_EQ(WordAt(instances, uint32_t(instances.size() - 4)), 0xFFFFFFFFu);

    // Into: the next line of the same code; the local its first line set reads back.
    const Update second = StepAndHold(c, 0);
    EXPECT_EQ(second.code, step);
    EXPECT_GT(second.pc, 0u);
    ASSERT_EQ(second.locals.count(k), 1u);
    EXPECT_EQ(second.locals.at(k).kind, 0u);
    EXPECT_EQ(second.locals.at(k).real, 5.0);
    *lineStart = second.pc;

    // A watch run in the held code changes the local.
    const Bytes watched = c.Ask(WithPayload(9, SetLocalWatch("k", 100)), 9);
    EXPECT_EQ(WordAt(watched, 0), 1u);
    EXPECT_EQ(WordAt(watched, 4), 7u);
    const Update changed = AskUpdate(c);
    ASSERT_EQ(changed.locals.count(k), 1u);
    EXPECT_EQ(changed.locals.at(k).real, 100.0);

    const Update third = StepAndHold(c, 0);
    EXPECT_EQ(third.code, step);
    EXPECT_GT(third.pc, second.pc);

    // Into again: the line's call takes the step into the script.
    const Update inScript = StepAndHold(c, 0);
    EXPECT_EQ(inScript.code, twice);
    EXPECT_EQ(inScript.pc, 0u);

    // Out: back in the caller, just after the call.
    const Update back = StepAndHold(c, 2);
    EXPECT_EQ(back.code, step);
    ASSERT_GE(back.pc, third.pc + 8);
    const uint32_t call = WordAt(code, back.pc - 8), callee = WordAt(code, back.pc - 4);
    EXPECT_EQ(call >> 24, 0xDAu) << "a call stands just before";

    const Update fourth = StepAndHold(c, 0);
    EXPECT_EQ(fourth.code, step);
    EXPECT_GT(fourth.pc, back.pc);

    // Over: the line's call runs whole and the step lands on the next line.
    const Update fifth = StepAndHold(c, 1);
    EXPECT_EQ(fifth.code, step);
    EXPECT_TRUE(HasWords(code, fourth.pc, fifth.pc, call, callee)) << "the step went over the call";

    // The list's first entry becomes 42; a list that does not exist is refused.
    EXPECT_EQ(c.Ask(WithPayload(16, SetListEntry(0, 42)), 16), Words({1}));
    EXPECT_EQ(c.Ask(WithPayload(16, SetListEntry(999, 42)), 16), Words({0}));
}

// The whole session; done is set only when every step went through.
void DriveSession(bool* done) {
    Client c;
    ASSERT_TRUE(c.Connect(120)) << "the game never listened on " << kPort;
    ASSERT_TRUE(c.Handshake());
    const Dump dump = ReadDump(c.Ask(Plain(2), 2));
    const std::string key = EventKey("obj_probe", 3, 0);
    ASSERT_EQ(dump.events.count(key), 1u);
    const uint64_t step = dump.events.at(key);

    BeforeTheFirstRoom(c, step);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    SetBreakpoint(c, step, true);
    c.Send(Plain(4));  // resume: the first room starts and the step event runs into the breakpoint
    uint32_t lineStart = 0;
    StepThrough(c, dump, step, &lineStart);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // A breakpoint inside the code, where the first step landed: the next
    // frame holds there, with the local its line before set for that frame.
    SetBreakpoint(c, step, false);
    SetBreakpoint(c, step + lineStart, true);
    c.Send(Plain(4));
    const Update later = AwaitHold(c);
    EXPECT_EQ(later.code, step);
    EXPECT_EQ(later.pc, lineStart);
    const uint32_t k = dump.variables.at("k");
    ASSERT_EQ(later.locals.count(k), 1u);
    EXPECT_EQ(later.locals.at(k).real, 15.0);

    // Clear it and let the game run to its end.
    SetBreakpoint(c, step + lineStart, false);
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
    EXPECT_EQ(run.debug.find("PingIP"), std::string::npos) << "no announce without debugIP";
    // The changed local went through both calls on the held frame; later frames are the game's own.
    EXPECT_EQ(testsupport::MarkedLines(run.output), std::vector<std::string>({"k 400", "k 60", "k 100", "list 42"}))
        << run.output;
}

// A UDP socket on a free loopback port, where options.ini sends the announce.
class AnnounceListener {
public:
    AnnounceListener() {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~AnnounceListener() { close(m_fd); }
    int port() const { return m_port; }
    // The next datagram, or nothing when none comes within the wait.
    Bytes Next(int milliseconds) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, milliseconds) <= 0) return {};
        uint8_t datagram[2048];
        const ssize_t got = recv(m_fd, datagram, sizeof datagram, 0);
        return got > 0 ? Bytes(datagram, datagram + got) : Bytes{};
    }
    // Datagrams that arrive within the wait.
    int CountFor(int milliseconds) {
        int count = 0;
        const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
        for (auto now = Clock::now(); now < end; now = Clock::now()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
            if (!Next(int(left) + 1).empty()) ++count;
        }
        return count;
    }
    void Drain() {
        while (!Next(0).empty()) {
        }
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

TEST(DebugSession, AnnouncesEveryHalfSecondUntilADebuggerConnects) {
    AnnounceListener listener;
    ASSERT_NE(listener.port(), 0);
    packwriter::Project p = Probe();
    p.files.push_back({"options.ini", "[DEFAULT]\ndebugIP=127.0.0.1:" + std::to_string(listener.port()) + "\n"});
    Bytes ping = Words({0xDEADC0DE, 12, 8});
    for (char ch : std::string("ZQV:Ping")) ping.push_back(uint8_t(ch));
    bool done = false;
    const GameRun run = testsupport::RunGame(p, {}, [&](int pid) {
        [&] {
            // The game framed text, from its start on, twice.
            ASSERT_EQ(listener.Next(120000), ping);
            ASSERT_EQ(listener.Next(120000), ping);
            // Every half second, not every frame: what arrives in 1.5 s was sent in it.
            listener.Drain();
            EXPECT_LE(listener.CountFor(1500), 4);

            Client c;
            ASSERT_TRUE(c.Connect(120));
            ASSERT_TRUE(c.Handshake());
            // Anything sent before the handshake's answer is queued by now.
            listener.Drain();
            EXPECT_EQ(listener.CountFor(1500), 0) << "the announce stops for a connected debugger";
            c.Send(Plain(4));
            EXPECT_FALSE(AskUpdate(c).paused);
            done = true;
        }();
        if (!done) kill(pid, SIGKILL);
    });
    EXPECT_TRUE(done);
    EXPECT_EQ(run.exitCode, 0) << run.err << run.debug;
    EXPECT_EQ(testsupport::MarkedLines(run.output), std::vector<std::string>({"k 20", "k 60", "k 100", "list 7"}));
}

TEST(DebugSession, NoServerWhenThePackageDisablesDebugging) {
    packwriter::Project p = Probe();
    p.debug = false;
    p.files.push_back({"options.ini", "[DEFAULT]\nNewDebugger=1\n"});
    const GameRun run = testsupport::RunGame(p);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.output.find("Start debug server"), std::string::npos);
    EXPECT_EQ(testsupport::MarkedLines(run.output), std::vector<std::string>({"k 20", "k 60", "k 100", "list 7"}));
}

}  // namespace
