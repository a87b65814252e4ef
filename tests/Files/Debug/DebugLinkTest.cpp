// The debugger link in-process: replies read back from the other end of a
// socket pair, and the server's own socket for connect, announce and
// disconnect.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM.h"
#include "Files/Code/Value.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Debug/Debug_Views.h"
#include "Files/Networking/Network_Main.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Option/CommandLine.h"
#include "Files/Platform/Timing.h"
#include "Files/Run/Run_Main.h"
#include "Files/Support/DS_Stack.h"
#include "Platform/MemoryManager.h"
#include "VMAssembler.h"
#include "support/ConsoleCapture.h"
#include "Files/Debug/DebugWireReader.h"
#include "Files/Debug/PlacedStructure.h"

namespace {

using debugtest::Bytes;
using debugtest::Golden;
using debugtest::Placed;
using debugtest::Put;
using debugtest::Words;

void Append(Bytes* b, const Bytes& more) { b->insert(b->end(), more.begin(), more.end()); }
Bytes Plain(uint32_t command, uint32_t param = 0, uint32_t param2 = 0) {
    Bytes b = Words({0xBE11C0DE, 44, command, param, param2});
    b.resize(44, 0);
    return b;
}
Bytes WithPayload(uint32_t command, const Bytes& payload) {
    Bytes b = Words({0xBE11C0DE, 44, command, uint32_t(16 + payload.size())});
    Append(&b, payload);
    return b;
}
uint32_t WordAt(const Bytes& b, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
}
bool Contains(const Bytes& b, const std::string& text) {
    return std::search(b.begin(), b.end(), text.begin(), text.end()) != b.end();
}

class DebugLink : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds), 0);
        m_connection = new xjSocket(m_fds[0], 0);
        m_savedPaused = g_Run_Paused;
        m_savedWait = g_Run_WaitForDebugger;
    }
    void TearDown() override {
        Debug_ResetForTest();
        delete m_connection;
        close(m_fds[1]);
        g_Run_Paused = m_savedPaused;
        g_Run_WaitForDebugger = m_savedWait;
        VMInit();
    }

    // Hands the bytes to the link; returns what it consumed.
    int Command(const Bytes& packet) {
        int consumed = 44;
        Debug_HandleCommand(m_connection, &m_reply, packet.data(), int(packet.size()), &consumed);
        return consumed;
    }
    // Everything the link sent since the last call.
    Bytes Sent() {
        Bytes out;
        uint8_t chunk[65536];
        for (;;) {
            const ssize_t got = recv(m_fds[1], chunk, sizeof chunk, MSG_DONTWAIT);
            if (got <= 0) break;
            out.insert(out.end(), chunk, chunk + got);
        }
        return out;
    }
    // The body of one reply, checking its header.
    Bytes Reply(const Bytes& packet, uint32_t type) {
        Command(packet);
        const Bytes all = Sent();
        EXPECT_GE(all.size(), 12u);
        if (all.size() < 12) return {};
        EXPECT_EQ(WordAt(all, 0), 0xBE11C0DEu);
        EXPECT_EQ(WordAt(all, 4), all.size()) << "the length field is the whole packet";
        EXPECT_EQ(WordAt(all, 8), type);
        return Bytes(all.begin() + 12, all.end());
    }

    int m_fds[2] = {-1, -1};
    xjSocket* m_connection = nullptr;
    Buffer_Standard m_reply{1024, eBuffer_Grow, 1};
    bool m_savedPaused = false;
    bool m_savedWait = false;
};

TEST_F(DebugLink, StatusCarriesTheOutputTextOnce) {
    g_Run_Paused = true;
    Debug_AppendOutput("first line\n");
    Debug_AppendOutput(std::string(32767, 'x').c_str());  // never fits: dropped whole
    Debug_AppendOutput("0123456789");                     // still fits afterwards
    Bytes body = Reply(Plain(1, 0xABCD), 1);
    ASSERT_GE(body.size(), 20u);
    EXPECT_EQ(WordAt(body, 0), 1u) << "paused";
    EXPECT_EQ(WordAt(body, 4), 0xABCDu) << "the echo word";
    EXPECT_EQ(WordAt(body, 8), 0u) << "no unpaused poll: an average of 0";
    const std::string text = "first line\n0123456789";
    EXPECT_EQ(WordAt(body, 16), text.size() + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data() + 20), text.size() + 1),
              std::string(text.c_str(), text.size() + 1));

    body = Reply(Plain(1, 0), 1);
    EXPECT_EQ(WordAt(body, 16), 1u) << "emptied by the first status";
}

TEST_F(DebugLink, BytesTakenAndCommandsWithoutReply) {
    Bytes hundred = WithPayload(7, Words({1, 100001}));
    hundred.resize(100, 0);
    hundred[12] = 100;
    EXPECT_EQ(Command(hundred), 100);
    Sent();
    for (uint32_t command : {5u, 77u, 0u}) {
        EXPECT_EQ(Command(Plain(command, 9999)), 44) << command;
        EXPECT_TRUE(Sent().empty()) << command;
    }
    Bytes half = WithPayload(7, Words({1, 100001}));
    EXPECT_EQ(Command(Bytes(half.begin(), half.end() - 1)), 0) << "waits for the rest";
    EXPECT_EQ(Command(Words({0xBE11C0DE, 44, 7, 0x7FFFFFFF})), 16) << "a huge length is skipped, not awaited";
    EXPECT_TRUE(Sent().empty());
}

TEST_F(DebugLink, PauseResumeAndStepMoveTheRunState) {
    g_Run_Paused = false;
    Command(Plain(3));
    EXPECT_TRUE(g_Run_Paused);
    Command(Plain(6, 1));
    EXPECT_FALSE(g_Run_Paused);
    EXPECT_EQ(StepRequest.mode, 1);
    EXPECT_EQ(StepRequest.line, -1) << "no code running";
    StepRequest = VMStepRequest{};
    Command(Plain(3));
    Command(Plain(4));
    EXPECT_FALSE(g_Run_Paused);
    EXPECT_EQ(StepRequest.mode, -1);
    // A step word of -1 is no step: the game runs on.
    Command(Plain(3));
    Command(Plain(6, 0xFFFFFFFF));
    EXPECT_FALSE(g_Run_Paused);
    EXPECT_EQ(StepRequest.mode, -1);
}

// The commands no other test sends through the link, each with its reply.
TEST_F(DebugLink, ArraysStructuresRestartAndInstanceUnderMouse) {
    Debug_TrackArrays(true);
    VMValue array{};
    for (auto [index, number] : {std::pair{0, 1.0}, {32000, 5.0}, {32001, 6.0}}) {
        VMValue v{};
        v.real = number;
        Array_SetElement(&array, &v, index);
    }
    const uint64_t token = Debug_ArrayAddress(array.arr);
    ASSERT_NE(token, 0u);
    auto* stack = new CDS_Stack();
    for (double d : {1.0, 2.0, 3.0}) {
        VMValue v{};
        v.real = d;
        stack->Push(&v);
    }
    Placed<CDS_Stack> placed(DS_StackTable, stack);
    const uint32_t index = uint32_t(placed.index());
    auto real = [](Golden& g, double d) -> Golden& {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        return g.U32(0).U64(bits);
    };
    const uint64_t unknown = token + 1;  // not handed out
    Bytes arrays;
    Put(&arrays, 2);
    for (uint64_t t : {token, unknown}) {
        Put(&arrays, uint32_t(t));
        Put(&arrays, uint32_t(t >> 32));
        Put(&arrays, t == token ? 0xFFFFFFFF : 3);
    }
    Golden arrayRows;
    arrayRows.U32(2).U64(token).U32(2).U32(0).U32(2).U32(1);
    real(arrayRows, 1).U32(2);
    real(real(arrayRows, 5), 6).U64(unknown).U32(0).U32(3).U32(0);
    Golden window;
    window.U32(2).U32(2).U32(index).U32(0).U32(3).U32(3);
    real(real(real(window, 3), 2), 1).U32(2).U32(index + 1).U32(0).U32(0xFFFFFFFF);

    struct Row {
        const char* what;
        Bytes packet;
        uint32_t type;  // 0: no reply
        Bytes body;
    };
    const Row cases[] = {
        {"arrays: all rows of a small array; an unknown token has none",
         WithPayload(11, arrays), 11, arrayRows.bytes},
        {"structures: a stack from its top; a missing one",
         WithPayload(12, Words({2, 2, index, 0, 2, index + 1, 0xFFFFFFFF})), 12, window.bytes},
        {"instance under the mouse: none yet", Plain(14), 14, Words({0xFFFFFFFF})},
        {"restart", Plain(13), 0, {}},
    };
    const int32_t savedRequest = g_Run_RoomRequest;
    g_Run_RoomRequest = ROOM_REQUEST_NONE;
    for (const Row& row : cases) {
        if (row.type == 0) {
            Command(row.packet);
            EXPECT_TRUE(Sent().empty()) << row.what;
        } else {
            EXPECT_EQ(Reply(row.packet, row.type), row.body) << row.what;
        }
    }
    EXPECT_EQ(g_Run_RoomRequest, ROOM_REQUEST_RESTART);
    g_Run_RoomRequest = savedRequest;
    Value_Free(&array);
    Debug_TrackArrays(false);
}

TEST_F(DebugLink, UpdateOutsideAPauseHoldsTwoFields) {
    g_Run_Paused = false;
    const Bytes body = Reply(Plain(10, 1), 10);
    EXPECT_EQ(body.size(), 8u);
    EXPECT_EQ(WordAt(body, 0), 0u);
}

TEST_F(DebugLink, TheGameStructureReplyNamesItsSizeOnTheConsole) {
    testsupport::CaptureConsole console;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &console;
    Command(Plain(2));
    DebugConsole = saved;
    const Bytes all = Sent();
    ASSERT_GE(all.size(), 12u);
    EXPECT_EQ(WordAt(all, 8), 2u);
    EXPECT_EQ(WordAt(all, 4), all.size());
    EXPECT_NE(console.out.find("Debug_SendGameStructure: packet size " + std::to_string(all.size()) + "\n"),
              std::string::npos)
        << console.out;
}

TEST_F(DebugLink, BufferWindows) {
    const int index = Buffer_Create(3000, eBuffer_Fixed, 1);
    IBuffer* buffer = Buffer_Get(index);
    for (int i = 0; i < 3000; ++i) buffer->m_pData[i] = uint8_t(i);
    const int empty = Buffer_Create(0, eBuffer_Grow, 1);
    Bytes payload = Words({4, uint32_t(index), 1000, uint32_t(index), 1, 4242, 0, uint32_t(empty), 3});
    const Bytes body = Reply(WithPayload(15, payload), 15);
    size_t at = 0;
    EXPECT_EQ(WordAt(body, at), 4u);
    // Block 1000 of 3000 bytes: the last partial block.
    EXPECT_EQ(WordAt(body, at += 4), uint32_t(index));
    EXPECT_EQ(WordAt(body, at += 4), 3000u);
    EXPECT_EQ(WordAt(body, at += 16), 2048u);
    EXPECT_EQ(WordAt(body, at += 4), 952u);
    EXPECT_EQ(body[at + 4], uint8_t(2048 & 0xFF));
    at += 4 + 952;
    EXPECT_EQ(WordAt(body, at), uint32_t(index));
    EXPECT_EQ(WordAt(body, at += 20), 1024u) << "block 1";
    EXPECT_EQ(WordAt(body, at += 4), 1024u);
    at += 4 + 1024;
    EXPECT_EQ(WordAt(body, at), 4242u);
    EXPECT_EQ(WordAt(body, at += 4), 0xFFFFFFFFu) << "no such buffer";
    EXPECT_EQ(WordAt(body, at += 4), uint32_t(empty));
    EXPECT_EQ(WordAt(body, at += 20), 0u) << "an empty buffer's window starts at 0";
    EXPECT_EQ(WordAt(body, at += 4), 0u);
    EXPECT_EQ(body.size(), at + 4);
    Buffer_Delete(index);
    Buffer_Delete(empty);
}

// Watch code: word 0 becomes the push of a watch string, word 1 its index.
Bytes WatchEntry(uint32_t id, const Bytes& code, const char* variable, const char* text) {
    Bytes w = Words({id, 2});
    w.push_back('w');
    w.push_back(0);
    Put(&w, uint32_t(code.size()));
    Append(&w, code);
    Put(&w, variable ? 1 : 0);
    if (variable) {
        Put(&w, uint32_t(std::strlen(variable) + 1));
        w.insert(w.end(), variable, variable + std::strlen(variable) + 1);
        Append(&w, Words({1, 0}));
    }
    Put(&w, 0);  // no functions
    Put(&w, text ? 1 : 0);
    if (text) {
        Put(&w, uint32_t(std::strlen(text) + 1));
        w.insert(w.end(), text, text + std::strlen(text) + 1);
        Append(&w, Words({1, 4}));
    } else {
        Put(&w, 0);
    }
    return w;
}

Bytes Assembled(const char* text) {
    std::string error;
    auto code = vmasm::Assemble(text, &error);
    EXPECT_NE(code, nullptr) << error;
    if (!code) return {};
    return Bytes(code->m_pBuffer, code->m_pBuffer + code->m_size);
}

TEST_F(DebugLink, WatchesRunThroughTheInterpreter) {
    Debug_StartServer();
    ASSERT_NE(g_DebugServer, nullptr);
    g_Run_WaitForDebugger = false;
    ASSERT_EQ(Code_Variable_FindExisting("watch_only_name"), -1);
    Bytes payload = Words({3});
    Append(&payload, WatchEntry(1, Assembled("word 0\nword 0\nconv.s.v\n"), nullptr, "hello"));
    // Reads a variable the game never set: an error, which the watch reports.
    Append(&payload, WatchEntry(2, Assembled("push.v -1 0\n"), "watch_only_name", nullptr));
    // Bytes that are no instruction at all.
    Append(&payload, WatchEntry(3, Words({0x7E000000, 0}), nullptr, nullptr));
    const Bytes body = Reply(WithPayload(9, payload), 9);
    EXPECT_EQ(WordAt(body, 0), 3u);
    EXPECT_EQ(WordAt(body, 4), 1u);
    EXPECT_TRUE(Contains(body, "hello"));
    EXPECT_TRUE(Contains(body, "Unable to evaluate"));
    EXPECT_GE(Code_Variable_FindExisting("watch_only_name"), 0) << "the name is registered before the run";
    EXPECT_EQ(CurrentContext, nullptr);
}

// Code that is no whole instruction words refuses its own watch only: the
// watches sent with it are answered, and the next reply answers the next
// request.
TEST_F(DebugLink, AWatchWithBrokenCodeIsRefusedAloneAndTheOthersAnswered) {
    Debug_StartServer();
    ASSERT_NE(g_DebugServer, nullptr);
    g_Run_WaitForDebugger = false;
    const Bytes text = Assembled("word 0\nword 0\nconv.s.v\n");
    Bytes payload = Words({4});
    Append(&payload, WatchEntry(1, text, nullptr, "first"));
    Append(&payload, WatchEntry(2, Bytes{}, nullptr, nullptr));
    // Six bytes, with a variable and a string placed past them.
    Append(&payload, WatchEntry(3, Bytes(6, 0), "refused_watch_name", "never"));
    Append(&payload, WatchEntry(4, text, nullptr, "last"));
    debugtest::Reader reply(Reply(WithPayload(9, payload), 9));
    EXPECT_EQ(reply.U32(), 4u);
    const struct {
        uint32_t id;
        const char* value;
    } expected[] = {{1, "first"}, {2, "Unable to evaluate"}, {3, "Unable to evaluate"}, {4, "last"}};
    for (const auto& e : expected) {
        EXPECT_EQ(reply.U32(), e.id);
        EXPECT_EQ(reply.U32() & 0x0FFFFFFFu, VALUE_STRING) << e.id;
        EXPECT_EQ(reply.String(), e.value) << e.id;
    }
    EXPECT_EQ(reply.Left(), 0u);
    EXPECT_EQ(Code_Variable_FindExisting("refused_watch_name"), -1) << "a refused watch applies nothing";
    EXPECT_EQ(WordAt(Reply(Plain(1, 0x77), 1), 4), 0x77u) << "the status reply follows";
}

// The shortest watch a debugger sends: no code and a text of up to two
// characters, 29 to 31 bytes. Alone it is answered; four beside a good watch
// leave the good one answered, and the next reply answers the next request.
Bytes ShortWatch(uint32_t id, const char* text) {
    Bytes w = Words({id, uint32_t(std::strlen(text) + 1)});
    w.insert(w.end(), text, text + std::strlen(text) + 1);
    Append(&w, Words({0, 0, 0, 0, 0}));
    return w;
}

TEST_F(DebugLink, ShortestWatchesAreAnsweredAloneAndInABatch) {
    Debug_StartServer();
    ASSERT_NE(g_DebugServer, nullptr);
    g_Run_WaitForDebugger = false;
    for (const char* text : {"", "a", "ab"}) {
        Bytes alone = Words({1});
        Append(&alone, ShortWatch(5, text));
        debugtest::Reader reply(Reply(WithPayload(9, alone), 9));
        EXPECT_EQ(reply.U32(), 1u) << '"' << text << '"';
        EXPECT_EQ(reply.U32(), 5u);
        EXPECT_EQ(reply.U32() & 0x0FFFFFFFu, VALUE_STRING);
        EXPECT_EQ(reply.String(), "Unable to evaluate");
        EXPECT_EQ(reply.Left(), 0u);
    }
    Bytes batch = Words({5});
    Append(&batch, ShortWatch(1, ""));
    Append(&batch, WatchEntry(2, Assembled("word 0\nword 0\nconv.s.v\n"), nullptr, "good"));
    Append(&batch, ShortWatch(3, "ab"));
    Append(&batch, ShortWatch(4, "a"));
    Append(&batch, ShortWatch(5, ""));
    debugtest::Reader reply(Reply(WithPayload(9, batch), 9));
    ASSERT_EQ(reply.U32(), 5u);
    for (uint32_t id = 1; id <= 5; ++id) {
        EXPECT_EQ(reply.U32(), id);
        EXPECT_EQ(reply.U32() & 0x0FFFFFFFu, VALUE_STRING) << id;
        EXPECT_EQ(reply.String(), id == 2 ? "good" : "Unable to evaluate") << id;
    }
    EXPECT_EQ(reply.Left(), 0u);
    EXPECT_EQ(WordAt(Reply(Plain(1, 0x78), 1), 4), 0x78u) << "the status reply follows";
}

TEST_F(DebugLink, AWatchThatLoopsIsStoppedByItsBudget) {
    Debug_StartServer();
    ASSERT_NE(g_DebugServer, nullptr);
    g_Run_WaitForDebugger = false;
    Bytes payload = Words({2});
    Append(&payload, WatchEntry(1, Assembled("top:\nb top\n"), nullptr, nullptr));
    // The budget is the watch's own: the next watch runs as usual.
    Append(&payload, WatchEntry(2, Assembled("word 0\nword 0\nconv.s.v\n"), nullptr, "after"));
    const Bytes body = Reply(WithPayload(9, payload), 9);
    EXPECT_EQ(WordAt(body, 0), 2u);
    EXPECT_TRUE(Contains(body, "Unable to evaluate"));
    EXPECT_TRUE(Contains(body, "after"));
    EXPECT_LT(VMBranchBudget, 0) << "game code runs without a budget again";
}

TEST_F(DebugLink, AWatchThatStopsKeepsNoTextOfItsStack) {
    Debug_StartServer();
    ASSERT_NE(g_DebugServer, nullptr);
    g_Run_WaitForDebugger = false;
    // Each watch stops with its empty text on the stack, as a string entry
    // and as a full value (or an argument): the stop releases them all.
    const char* const stops[] = {
        "word 0\nword 0\ndup.s 0\nconv.s.v\nword 0xB7000010\n",    // a branch outside the code
        "word 0\nword 0\ndup.s 0\nconv.s.v\ntop:\nb top\n",         // the budget
        "word 0\nword 0\ndup.s 0\npush.e 1\nadd.i.s\n",              // an error
        "word 0\nword 0\ndup.s 0\nconv.s.v\npopz.v\npopz.v\n",      // a stack underflow
        "word 0\nword 0\ndup.s 0\nconv.s.v\ncall.i 100077 1\n",      // a missing script
        // An exchange that overwrites one of its texts, then a malformed stop.
        "word 0\nword 0\ndup.s 17\npop.e.b 9 0\nword 0xB7000010\n",
    };
    Bytes payload = Words({uint32_t(std::size(stops))});
    uint32_t id = 1;
    for (const char* code : stops) Append(&payload, WatchEntry(id++, Assembled(code), nullptr, ""));
    // The first round warms what the link keeps; the second must keep nothing more.
    Reply(WithPayload(9, payload), 9);
    const int64_t before = MemoryManager::BlocksInUse();
    const Bytes body = Reply(WithPayload(9, payload), 9);
    EXPECT_EQ(MemoryManager::BlocksInUse(), before);
    EXPECT_EQ(VM_LiveStringSlots(), 0);
    EXPECT_EQ(WordAt(body, 0), uint32_t(std::size(stops)));
    const std::string text(body.begin(), body.end());
    size_t unable = 0;
    for (size_t at = text.find("Unable to evaluate"); at != std::string::npos; at = text.find("Unable to evaluate", at + 1))
        ++unable;
    EXPECT_EQ(unable, std::size(stops)) << "every stopped watch says so";
    EXPECT_EQ(CurrentContext, nullptr);
}

TEST(DebugListenAddress, OneAddressFacingTheDebuggerNeverEvery) {
    testsupport::CaptureConsole console;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &console;
    for (const char* host : {static_cast<const char*>(nullptr), "", "127.0.0.1", "localhost", "0.0.0.0"})
        EXPECT_EQ(ntohl(Debug_ListenAddress(host)), INADDR_LOOPBACK) << (host ? host : "(none)");
    // Another loopback address of this machine is itself.
    EXPECT_EQ(ntohl(Debug_ListenAddress("127.0.0.2")), 0x7F000002u);
    DebugConsole = saved;
}

// A client of the link's real server on this machine.
int ConnectToServer() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(DEBUG_SERVER_PORT);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
}

// Polls until the condition holds; the limit only ends a broken run (a
// loaded machine may take seconds to pass a few bytes over loopback).
template <typename F>
bool PollUntil(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done() && std::chrono::steady_clock::now() < end) {
        Debug_Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

TEST_F(DebugLink, ServerListensOnLoopbackAndReleasesTheGameOnDisconnect) {
    // A debugger named on this machine keeps the server on loopback.
    char* savedAddress = g_DebuggerAddress;
    char named[] = "127.0.0.1";
    g_DebuggerAddress = named;
    Debug_StartServer();
    g_DebuggerAddress = savedAddress;
    ASSERT_NE(g_DebugServer, nullptr);
    g_Run_WaitForDebugger = false;
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ASSERT_EQ(getsockname(g_DebugServer->m_pServer->m_pMainSocket->m_handle, reinterpret_cast<sockaddr*>(&bound),
                          &length),
              0);
    EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);

    const int fd = ConnectToServer();
    char greeting[18] = {};
    ASSERT_TRUE(PollUntil([&] { return recv(fd, greeting, sizeof greeting, MSG_DONTWAIT | MSG_PEEK) == 18; }));
    // Nothing is served before the handshake: a command first closes the client.
    const Bytes early = Plain(3);
    ASSERT_EQ(send(fd, early.data(), early.size(), MSG_NOSIGNAL), ssize_t(early.size()));
    g_Run_Paused = false;
    uint8_t sink[64];
    ASSERT_TRUE(PollUntil([&] { return recv(fd, sink, sizeof sink, MSG_DONTWAIT) == 0; }));
    EXPECT_FALSE(g_Run_Paused);
    EXPECT_FALSE(Debug_IsConnected());
    close(fd);

    const int good = ConnectToServer();
    const Bytes hello = Words({0xCAFEBABE, 0xDEADB00B, 16, 0});
    ASSERT_EQ(send(good, hello.data(), hello.size(), MSG_NOSIGNAL), 16);
    ASSERT_TRUE(PollUntil([] { return Debug_IsConnected(); }));

    // Held with a breakpoint set: the debugger goes away.
    uint32_t code[2] = {0x11111111, 0x22222222};
    VM_AddBreakpoint(&code[1]);
    VM_ApplyBreakpoints();
    g_Run_Paused = true;
    close(good);
    ASSERT_TRUE(PollUntil([] { return !Debug_IsConnected(); }));
    EXPECT_FALSE(g_Run_Paused);
    VM_RemoveBreakpoints();
    VM_ApplyBreakpoints();
    EXPECT_EQ(code[1], 0x22222222u) << "every breakpoint is gone";
    EXPECT_TRUE(Debug_FrameWaitEnabled());
}

int g_interpreterPolls = 0;
void (*g_linkPoll)() = nullptr;
void CountedPoll() {
    ++g_interpreterPolls;
    if (g_linkPoll) g_linkPoll();
}
int64_t g_clock = 0;
int64_t TestClock() { return g_clock; }

// Long code polls the link only when half a second has passed since the
// link's last poll of any kind, the frame's included.
TEST_F(DebugLink, LongCodePollsHalfASecondAfterTheLastPollOfAnyKind) {
    Debug_StartServer();
    ASSERT_NE(g_DebugServer, nullptr);
    g_Run_WaitForDebugger = false;
    g_linkPoll = g_VMServices.debugPoll;
    g_VMServices.debugPoll = CountedPoll;
    g_interpreterPolls = 0;
    Timing_SetCounter(TestClock);
    const auto at = [](int64_t microseconds) { g_clock = Timing_GetStartValue() + microseconds; };
    // 30000 passes of five instructions: past the 20000 the interpreter counts.
    std::string error;
    auto loop = vmasm::Assemble("push.i 30000\ntop:\npush.i 1\nsub.i.i\ndup.i\nconv.i.b\nbt top\npopz.i\n", &error);
    ASSERT_NE(loop, nullptr) << error;
    CInstance self(0, 0, 0, 0, false);
    const auto run = [&] {
        VMValue result{};
        VMRunCode("loop", &self, &self, loop.get(), &result, nullptr, nullptr);
        Value_Free(&result);
    };

    at(100000000);
    Debug_Poll();  // the frame's poll
    at(100100000);
    run();
    EXPECT_EQ(g_interpreterPolls, 0) << "a tenth of a second after the frame's poll";
    at(100600001);
    run();
    EXPECT_EQ(g_interpreterPolls, 1) << "past half a second";
    run();
    EXPECT_EQ(g_interpreterPolls, 1) << "its own poll counts as the last";

    Timing_SetCounter(nullptr);
    g_VMServices.debugPoll = g_linkPoll;
}

// A debugger past the handshake with the link's real server.
int ConnectedDebugger() {
    Debug_StartServer();
    EXPECT_NE(g_DebugServer, nullptr);
    g_Run_WaitForDebugger = false;
    const int fd = ConnectToServer();
    char greeting[18] = {};
    EXPECT_TRUE(PollUntil([&] { return recv(fd, greeting, sizeof greeting, MSG_DONTWAIT | MSG_PEEK) == 18; }));
    EXPECT_EQ(recv(fd, greeting, sizeof greeting, 0), 18);
    const Bytes hello = Words({0xCAFEBABE, 0xDEADB00B, 16, 0});
    EXPECT_EQ(send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), 16);
    EXPECT_TRUE(PollUntil([] { return Debug_IsConnected(); }));
    return fd;
}

// The interpreter reads the held instruction back after a hold: serving the
// link must not plant the break word there again, or the instruction would be
// taken for a compiled stop and skipped.
TEST_F(DebugLink, AHoldLeavesTheWordsAsItsCallerHadThem) {
    const int fd = ConnectedDebugger();
    uint32_t code[2] = {0x11111111, 0x22222222};
    VM_AddBreakpoint(&code[0]);  // the interpreter's hold: lifted
    const Bytes step = Plain(6, 0);
    ASSERT_EQ(send(fd, step.data(), step.size(), MSG_NOSIGNAL), 44);
    EXPECT_EQ(Debug_WaitWhilePaused(), 1);
    EXPECT_EQ(code[0], 0x11111111u) << "still as compiled";
    EXPECT_EQ(StepRequest.mode, 0);
    StepRequest = VMStepRequest{};

    // A run-time error holds with the words planted: they are planted again after.
    VM_ApplyBreakpoints();
    const Bytes resume = Plain(4);
    ASSERT_EQ(send(fd, resume.data(), resume.size(), MSG_NOSIGNAL), 44);
    ASSERT_NE(g_CodeErrorServices.debugWaitWhilePaused, nullptr);
    g_CodeErrorServices.debugWaitWhilePaused();
    EXPECT_FALSE(g_Run_Paused);
    EXPECT_EQ(code[0], VM_WORD_BREAKPOINT);
    VM_RemoveBreakpoints();
    VM_ClearAllBreakpoints();
    close(fd);
}

}  // namespace
