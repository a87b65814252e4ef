// Game sockets over loopback in one process: servers and clients made by the
// built-ins, polled by hand so each test sees the events a poll finds.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Networking/Network_Main.h"
#include "support/ConsoleCapture.h"
#include "support/ScriptHarness.h"

namespace {

using testsupport::ScriptHarness;

class NetworkLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = DebugConsole;
        DebugConsole = &m_log;
    }
    void TearDown() override {
        Network_Shutdown();
        Buffer_DeleteAll();
        DebugConsole = m_saved;
    }

    double Eval(const std::string& expression) { return m_vm.Eval(expression, true).real(); }

    // A TCP or UDP server on a port the system picks; its slot.
    int Server(int kind, int limit) {
        const int slot = int(Eval("network_create_server(" + std::to_string(kind) + ", 0, " + std::to_string(limit) + ")"));
        EXPECT_GE(slot, 0);
        return slot;
    }
    int PortOf(int slot) { return Network_SocketOf(slot)->LocalPort(); }

    // A client connected with the greeting and handshake.
    int Client(int serverSlot) {
        const int slot = int(Eval("network_create_socket(0)"));
        EXPECT_EQ(Network_Connect(Network_SocketOf(slot), "127.0.0.1", PortOf(serverSlot)), 0);
        return slot;
    }

    // One poll of every slot, keeping the events instead of raising them.
    NetEvents PollOnce() {
        NetEvents events;
        for (int i = 0; i < NETWORK_SLOTS; ++i) {
            NetworkSlot* s = Network_Slot(i);
            if (!s->used) continue;
            if (s->server)
                s->server->Process(&events);
            else if (s->socket && s->socket->m_pDataBuffer)
                Network_ReadSocket(s->socket, &events);
        }
        return events;
    }
    // Polls until done() holds, keeping the events found. The limit only
    // ends a broken run: a loaded machine (a sanitizer run of every test at
    // once) may take many seconds to move a few megabytes over loopback.
    template <typename Done>
    NetEvents PollUntil(Done done) {
        NetEvents all;
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done(all) && std::chrono::steady_clock::now() < end) {
            for (auto& e : PollOnce()) all.push_back(std::move(e));
            if (!done(all)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return all;
    }
    // Polls until count events came.
    NetEvents PollFor(size_t count) {
        return PollUntil([count](const NetEvents& all) { return all.size() >= count; });
    }
    // Polls for a while where nothing is to come: what arrives meanwhile is
    // a fault. A slow machine can only hide such a fault, never make one.
    NetEvents PollQuiet() {
        NetEvents all;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
            for (auto& e : PollOnce()) all.push_back(std::move(e));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return all;
    }

    static std::vector<uint8_t> Bytes(size_t n, int seed) {
        std::vector<uint8_t> b(n);
        for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + size_t(seed));
        return b;
    }
    static std::vector<uint8_t> Frame(const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> b = {0xDE, 0xC0, 0xAD, 0xDE, 12, 0, 0, 0};
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(payload.size() >> (8 * i)));
        b.insert(b.end(), payload.begin(), payload.end());
        return b;
    }

    ScriptHarness m_vm{{InitDSFunctions, InitNetworkingFunctions}};
    testsupport::CaptureConsole m_log;
    tagIConsole* m_saved = nullptr;
};

TEST_F(NetworkLoopback, ConnectRaisesTheServerConnectEvent) {
    const int server = Server(0, 4);
    const int client = Client(server);
    // The connect event was raised while the client waited for its answer.
    const int map = Network_EventMap();
    ASSERT_GE(map, 0);
    CDS_Map* m = DS_MapFromIndex(map);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Eval("ds_map_find_value(" + std::to_string(map) + ", \"type\")"), 1);
    EXPECT_EQ(Eval("ds_map_find_value(" + std::to_string(map) + ", \"id\")"), server);
    const int accepted = int(Eval("ds_map_find_value(" + std::to_string(map) + ", \"socket\")"));
    EXPECT_NE(accepted, client);
    EXPECT_EQ(m_vm.Eval("ds_map_find_value(" + std::to_string(map) + ", \"ip\")", true).text(), "127.0.0.1");
    EXPECT_NE(m_log.out.find("Client(" + std::to_string(accepted) + ") Connected: 127.0.0.1"), std::string::npos);
}

TEST_F(NetworkLoopback, ShutdownTakesItsEventMapAlong) {
    Client(Server(0, 4));
    const int map = Network_EventMap();
    ASSERT_GE(map, 0);
    ASSERT_NE(DS_MapFromIndex(map), nullptr);
    Network_Shutdown();
    EXPECT_EQ(Network_EventMap(), -1);
    EXPECT_EQ(DS_MapFromIndex(map), nullptr) << "no map of the runtime's is left for the next game";
}

TEST_F(NetworkLoopback, FramedPacketsAreSplitJoinedAndDelivered) {
    const int server = Server(0, 4);
    const int client = Client(server);
    xjSocket* out = Network_SocketOf(client);

    // Two packets and unframed bytes in one write: three events, in order.
    std::vector<uint8_t> wire = Frame(Bytes(5, 1));
    auto second = Frame(Bytes(3, 2));
    wire.insert(wire.end(), second.begin(), second.end());
    ASSERT_EQ(out->Write(wire.data(), int(wire.size())), int(wire.size()));
    NetEvents events = PollFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, 3);
    EXPECT_EQ(events[0].data, Bytes(5, 1));
    EXPECT_EQ(events[1].data, Bytes(3, 2));
    EXPECT_EQ(std::string(events[0].ip), "127.0.0.1");
    EXPECT_EQ(events[0].port, 0) << "a stream has no datagram sender";

    // A packet cut across writes comes out whole, once.
    const std::vector<uint8_t> split = Frame(Bytes(40, 3));
    ASSERT_EQ(out->Write(split.data(), 7), 7);
    EXPECT_TRUE(PollQuiet().empty());
    ASSERT_EQ(out->Write(split.data() + 7, 20), 20);
    EXPECT_TRUE(PollQuiet().empty());
    ASSERT_EQ(out->Write(split.data() + 27, int(split.size()) - 27), int(split.size()) - 27);
    events = PollFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data, Bytes(40, 3));

    // And the other way: the server's answer reaches the client's own slot.
    const int accepted = events[0].id;
    const std::vector<uint8_t> reply = Bytes(9, 4);
    EXPECT_EQ(Network_SendPacket(Network_SocketOf(accepted), reply.data(), 9), 21);
    events = PollFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, client);
    EXPECT_EQ(events[0].data, reply);
}

TEST_F(NetworkLoopback, PacketsLargerThan64KiBArriveWhole) {
    const int server = Server(0, 4);
    const int client = Client(server);
    // The second is larger than a connection's send queue: a peer that reads
    // still gets it whole.
    for (const size_t size : {size_t(300000), size_t(12) << 20}) {
        const std::vector<uint8_t> big = Bytes(size, 5);
        // The send never waits for the reader: what the kernel cannot take goes
        // out in the polls.
        const int sent = Network_SendPacket(Network_SocketOf(client), big.data(), int(big.size()));
        EXPECT_EQ(sent, int(big.size()) + 12) << size;
        const NetEvents events = PollFor(1);
        ASSERT_EQ(events.size(), 1u) << size;
        EXPECT_EQ(events[0].data.size(), big.size());
        EXPECT_TRUE(events[0].data == big) << size;
    }
}

TEST_F(NetworkLoopback, RawConnectionsSendWithoutHeader) {
    const int server = Server(0, 4);
    const int client = Client(server);
    NetEvents none = PollFor(0);
    // A raw client of the game server: its bytes are read as they come.
    const int raw = int(Eval("network_create_socket(0)"));
    EXPECT_EQ(Eval("network_connect_raw(" + std::to_string(raw) + ", \"localhost\", " + std::to_string(PortOf(server)) + ")"), 0);
    NetEvents greeting = PollFor(1);
    ASSERT_EQ(greeting.size(), 1u);
    EXPECT_EQ(greeting[0].id, raw);
    EXPECT_EQ(greeting[0].data.size(), 18u);

    // network_send_raw from the game client: no header on the wire.
    const int buffer = Buffer_Create(4, eBuffer_Fixed, 1);
    std::memcpy(Buffer_Get(buffer)->m_pData, "ping", 4);
    EXPECT_EQ(Eval("network_send_raw(" + std::to_string(client) + ", " + std::to_string(buffer) + ", 4)"), 4);
    NetEvents events = PollFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::string(events[0].data.begin(), events[0].data.end()), "ping");
}

TEST_F(NetworkLoopback, UdpDatagramsCarryTheirSender) {
    const int server = Server(1, 4);
    const int client = int(Eval("network_create_socket(1)"));
    const int buffer = Buffer_Create(6, eBuffer_Fixed, 1);
    std::memcpy(Buffer_Get(buffer)->m_pData, "hello!", 6);
    const std::string args = std::to_string(client) + ", \"127.0.0.1\", " + std::to_string(PortOf(server)) + ", " +
                             std::to_string(buffer);
    EXPECT_EQ(Eval("network_send_udp(" + args + ", 6)"), 0);
    // A size past the buffer sends only the buffer's bytes.
    EXPECT_EQ(Eval("network_send_udp(" + args + ", 5000)"), 0);
    NetEvents events = PollFor(2);
    ASSERT_EQ(events.size(), 2u);
    for (const NetEvent& e : events) {
        EXPECT_EQ(e.id, server);
        EXPECT_EQ(std::string(e.data.begin(), e.data.end()), "hello!");
        EXPECT_EQ(std::string(e.ip), "127.0.0.1");
        EXPECT_GT(e.port, 0);
    }

    // A framed datagram claiming more than it holds is dropped, with a line.
    std::vector<uint8_t> liar = Frame(Bytes(100, 6));
    liar.resize(40);
    EXPECT_EQ(Network_SocketOf(client)->SendTo("127.0.0.1", PortOf(server), liar.data(), int(liar.size())), 0);
    EXPECT_TRUE(PollQuiet().empty());
    EXPECT_NE(m_log.out.find("shorter than its header says"), std::string::npos);
}

TEST_F(NetworkLoopback, BroadcastReachesALocalServerWhereTheMachineAllowsIt) {
    const int server = Server(1, 4);
    const int client = int(Eval("network_create_socket(1)"));
    const int buffer = Buffer_Create(3, eBuffer_Fixed, 1);
    std::memcpy(Buffer_Get(buffer)->m_pData, "all", 3);
    const double r = Eval("network_send_broadcast(" + std::to_string(client) + ", " + std::to_string(PortOf(server)) +
                          ", " + std::to_string(buffer) + ", 3)");
    if (r != 0) GTEST_SKIP() << "this machine has no route for broadcast (" << r << ")";
    NetEvents events = PollFor(1);
    if (events.empty()) GTEST_SKIP() << "broadcast is not looped back here";
    EXPECT_EQ(std::string(events[0].data.begin(), events[0].data.end()), "all");
    // The broadcast handle stays open for the next one.
    const int handle = Network_SocketOf(client)->m_broadcastHandle;
    EXPECT_EQ(Network_SocketOf(client)->Broadcast(PortOf(server), "x", 1), 0);
    EXPECT_EQ(Network_SocketOf(client)->m_broadcastHandle, handle);
}

TEST_F(NetworkLoopback, AServerRefusesClientsPastItsLimit) {
    const int server = Server(0, 1);
    const int first = Client(server);
    const int second = int(Eval("network_create_socket(0)"));
    EXPECT_EQ(Network_Connect(Network_SocketOf(second), "127.0.0.1", PortOf(server)), -1);
    EXPECT_NE(m_log.out.find("Client Refused: 127.0.0.1"), std::string::npos);
    EXPECT_EQ(Network_Slot(server)->server->m_clientCount, 1);
    // The first one is still served.
    const std::vector<uint8_t> b = Bytes(4, 7);
    EXPECT_EQ(Network_SendPacket(Network_SocketOf(first), b.data(), 4), 16);
    NetEvents events = PollFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data, b);
}

TEST_F(NetworkLoopback, DisconnectsAreSeenFromBothSides) {
    const int server = Server(0, 4);
    const int client = Client(server);
    const int accepted = int(Eval("ds_map_find_value(" + std::to_string(Network_EventMap()) + ", \"socket\")"));

    // The client goes: the server frees the slot and says which it was.
    Eval("network_destroy(" + std::to_string(client) + ")");
    NetEvents events = PollFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 2);
    EXPECT_EQ(events[0].id, server);
    EXPECT_EQ(events[0].socket, accepted);
    EXPECT_STREQ(events[0].ip, "");
    EXPECT_FALSE(Network_Slot(accepted)->used);
    EXPECT_EQ(Network_Slot(server)->server->m_clientCount, 0);

    // The server drops a client: the client's handle closes, sends fail
    // without a signal, and the server's count is right.
    const int again = Client(server);
    const int dropped = int(Eval("ds_map_find_value(" + std::to_string(Network_EventMap()) + ", \"socket\")"));
    Eval("network_destroy(" + std::to_string(dropped) + ")");
    EXPECT_EQ(Network_Slot(server)->server->m_clientCount, 0);
    xjSocket* closing = Network_SocketOf(again);
    EXPECT_TRUE(PollUntil([closing](const NetEvents&) { return closing->m_handle == INVALID_SOCKET_HANDLE; }).empty());
    EXPECT_EQ(closing->m_handle, INVALID_SOCKET_HANDLE);
    const std::vector<uint8_t> b = Bytes(4, 8);
    EXPECT_EQ(Network_SendPacket(Network_SocketOf(again), b.data(), 4), -1);
}

// A server goes alone: the clients it accepted keep their slots, can still be
// sent to, and go when the game destroys them.
TEST_F(NetworkLoopback, DestroyingAServerLeavesItsClientsTheirSlots) {
    const int server = Server(0, 4);
    const int client = Client(server);
    const int held = int(Eval("ds_map_find_value(" + std::to_string(Network_EventMap()) + ", \"socket\")"));
    Eval("network_destroy(" + std::to_string(server) + ")");
    EXPECT_FALSE(Network_Slot(server)->used);
    ASSERT_TRUE(Network_Slot(held)->used);
    xjSocket* accepted = Network_SocketOf(held);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(accepted->m_pServer, nullptr);

    // The next socket takes another slot.
    const int next = int(Eval("network_create_socket(0)"));
    EXPECT_NE(next, held);
    EXPECT_EQ(next, server);

    const std::vector<uint8_t> b = Bytes(6, 9);
    EXPECT_EQ(Network_SendPacket(accepted, b.data(), 6), 18);
    NetEvents events = PollFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, client);
    EXPECT_EQ(events[0].data, b);
    // A poll of the game's slots leaves the server's former client alone.
    Network_Poll();
    EXPECT_TRUE(Network_Slot(held)->used);

    Eval("network_destroy(" + std::to_string(held) + ")");
    EXPECT_FALSE(Network_Slot(held)->used);
}

TEST_F(NetworkLoopback, HostilePeersAreDroppedAndTheServerGoesOn) {
    const int server = Server(0, 4);
    const int port = PortOf(server);

    // Garbage in place of the handshake: dropped, no event.
    xjSocket raw(0);
    ASSERT_EQ(raw.ConnectRaw("127.0.0.1", port, 2000, Network_PollServers), 0);
    const std::vector<uint8_t> junk = Bytes(64, 9);
    raw.Write(junk.data(), int(junk.size()));
    EXPECT_TRUE(PollQuiet().empty());
    EXPECT_EQ(Network_Slot(server)->server->m_clientCount, 0);

    // After a good handshake, a length of almost 4 GiB: dropped with a line.
    const int client = Client(server);
    std::vector<uint8_t> huge = {0xDE, 0xC0, 0xAD, 0xDE, 12, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    Network_SocketOf(client)->Write(huge.data(), int(huge.size()));
    NetEvents events = PollFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 2);
    EXPECT_NE(m_log.out.find("is larger than"), std::string::npos);

    // The server still serves a newcomer.
    const int next = Client(server);
    const std::vector<uint8_t> b = Bytes(10, 10);
    Network_SendPacket(Network_SocketOf(next), b.data(), 10);
    events = PollFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data, b);
}

// The time-out is moved by hand between the stages, so no stage hangs on
// how fast a busy machine gets from one connect or poll to the next.
TEST_F(NetworkLoopback, ClientsThatNeverHandshakeLoseTheirPlaceAfterTheTimeOut) {
    const int server = Server(0, 2);
    xjServer* s = Network_Slot(server)->server;
    s->m_handshakeTimeoutMs = 600000;
    // Two peers connect and say nothing: every place is taken.
    xjSocket quiet[2] = {xjSocket(0), xjSocket(0)};
    for (xjSocket& q : quiet) ASSERT_EQ(q.ConnectRaw("127.0.0.1", PortOf(server), 60000, Network_PollServers), 0);
    EXPECT_TRUE(PollUntil([&](const NetEvents&) { return s->m_clientCount == 2; }).empty());
    EXPECT_EQ(s->m_clientCount, 2);
    // Past the time-out, a poll frees their places.
    s->m_handshakeTimeoutMs = 150;
    EXPECT_TRUE(PollUntil([&](const NetEvents&) { return s->m_clientCount == 0; }).empty())
        << "they never joined, so their leaving raises nothing";
    EXPECT_EQ(s->m_clientCount, 0);
    EXPECT_NE(m_log.out.find("dropped: no handshake within 150 ms: 127.0.0.1"), std::string::npos);
    // A real client gets in, and is kept past the time-out once it has
    // handshaken: with none left at all, every poll drops a client still in
    // its handshake.
    s->m_handshakeTimeoutMs = 600000;
    const int client = Client(server);
    s->m_handshakeTimeoutMs = 0;
    const std::vector<uint8_t> b = Bytes(6, 3);
    Network_SendPacket(Network_SocketOf(client), b.data(), 6);
    NetEvents events = PollFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data, b);
    EXPECT_EQ(s->m_clientCount, 1);
}

// A peer that hangs up before its handshake was never named to the game:
// its leaving raises no disconnect (of a socket the game never heard of)
// and frees its place.
TEST_F(NetworkLoopback, APeerLeavingInItsHandshakeRaisesNothing) {
    const int server = Server(0, 1);
    xjServer* s = Network_Slot(server)->server;
    xjSocket quiet(0);
    ASSERT_EQ(quiet.ConnectRaw("127.0.0.1", PortOf(server), 60000, Network_PollServers), 0);
    EXPECT_TRUE(PollUntil([&](const NetEvents&) { return s->m_clientCount == 1; }).empty());
    ASSERT_EQ(s->m_clientCount, 1);
    quiet.Disconnect();
    EXPECT_TRUE(PollUntil([&](const NetEvents&) { return s->m_clientCount == 0; }).empty())
        << "it never joined, so its leaving raises nothing";
    EXPECT_EQ(s->m_clientCount, 0);
    // Its place is free for a real client.
    const int client = Client(server);
    const std::vector<uint8_t> b = Bytes(4, 1);
    Network_SendPacket(Network_SocketOf(client), b.data(), 4);
    const NetEvents events = PollFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 3);
}

TEST_F(NetworkLoopback, AServerHoldsBoundedUnfinishedBytesDroppingTheLargest) {
    const int server = Server(0, 4);
    xjServer* s = Network_Slot(server)->server;
    s->m_heldCap = size_t(4) << 20;
    const int big = Client(server);
    const int accepted = int(Eval("ds_map_find_value(" + std::to_string(Network_EventMap()) + ", \"socket\")"));
    const int small = Client(server);
    // Sends bytes in pieces, polling the server between them; the events
    // found, waiting for as many as are expected.
    auto send = [&](int slot, const std::vector<uint8_t>& bytes, size_t expected) {
        NetEvents all;
        for (size_t at = 0; at < bytes.size(); at += 128 * 1024) {
            const size_t n = std::min(bytes.size() - at, size_t(128 * 1024));
            if (Network_SocketOf(slot)->Write(bytes.data() + at, int(n)) != int(n)) break;
            for (int i = 0; i < 4; ++i)
                for (NetEvent& e : PollOnce()) all.push_back(std::move(e));
        }
        if (all.size() < expected) {
            for (NetEvent& e : PollFor(expected - all.size())) all.push_back(std::move(e));
        } else if (expected == 0) {
            for (NetEvent& e : PollQuiet()) all.push_back(std::move(e));
        }
        return all;
    };
    // Each announces a packet it has only begun: one of 12 MiB, one of 1.5 MiB.
    std::vector<uint8_t> smallPacket = Frame(Bytes(3 << 19, 5));
    const std::vector<uint8_t> smallHead(smallPacket.begin(), smallPacket.begin() + (1 << 20));
    EXPECT_TRUE(send(small, smallHead, 0).empty());
    std::vector<uint8_t> bigHead = Frame(Bytes(12 << 20, 4));
    bigHead.resize(4 << 20);
    NetEvents events = send(big, bigHead, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 2);
    EXPECT_EQ(events[0].socket, accepted);
    EXPECT_NE(m_log.out.find("bytes of unfinished packets, more than 4194304: 127.0.0.1"), std::string::npos);
    // The other connection keeps its bytes and its packet arrives whole.
    const std::vector<uint8_t> rest(smallPacket.begin() + (1 << 20), smallPacket.end());
    events = send(small, rest, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 3);
    EXPECT_EQ(events[0].data.size(), size_t(3 << 19));
    EXPECT_EQ(s->m_clientCount, 1);
}

// A server's sends to a client never wait: what the kernel cannot take is
// queued and goes out in the polls while the client reads; a client that
// never reads is closed once its queue would pass the cap, with a console
// line and the disconnect event.
TEST_F(NetworkLoopback, SendsQueueForASlowReaderAndCloseAtTheCapForOneThatNeverReads) {
    const int server = Server(0, 4);
    xjServer* s = Network_Slot(server)->server;
    const int reader = Client(server);
    const int readerSide = int(Eval("ds_map_find_value(" + std::to_string(Network_EventMap()) + ", \"socket\")"));
    const int idle = Client(server);
    const int idleSide = int(Eval("ds_map_find_value(" + std::to_string(Network_EventMap()) + ", \"socket\")"));
    (void)idle;
    const size_t size = 256 * 1024;

    // Sends until some bytes wait in the queue (the kernel's buffers are full),
    // polling only the server: the client reads nothing meanwhile.
    xjSocket* readerSocket = Network_SocketOf(readerSide);
    int sent = 0;
    for (; sent < 256 && readerSocket->QueuedBytes() == 0; ++sent) {
        const std::vector<uint8_t> payload = Bytes(size, sent);
        ASSERT_EQ(Network_SendPacket(readerSocket, payload.data(), int(size)), int(size) + NETWORK_HEADER_SIZE);
        NetEvents none;
        s->Process(&none);
    }
    ASSERT_GT(readerSocket->QueuedBytes(), 0u) << "the kernel took " << sent << " packets";
    // The reader catches up: every packet arrives, in order, and the queue empties.
    NetEvents events = PollFor(size_t(sent));
    ASSERT_EQ(events.size(), size_t(sent));
    for (int i = 0; i < sent; ++i) {
        EXPECT_EQ(events[size_t(i)].id, reader);
        EXPECT_EQ(events[size_t(i)].data, Bytes(size, i)) << "packet " << i;
    }
    EXPECT_EQ(readerSocket->QueuedBytes(), 0u);

    // The client that never reads: each send is taken until the queue would
    // pass its cap; that send fails and the connection closes.
    xjSocket* stuck = Network_SocketOf(idleSide);
    int accepted = 0;
    int last = 0;
    for (; accepted < 256; ++accepted) {
        const std::vector<uint8_t> payload = Bytes(size, accepted);
        last = Network_SendPacket(stuck, payload.data(), int(size));
        if (last != int(size) + NETWORK_HEADER_SIZE) break;
    }
    EXPECT_EQ(last, -1);
    EXPECT_GT(size_t(accepted) * size, SOCKET_SEND_QUEUE_CAP);
    EXPECT_NE(m_log.out.find("127.0.0.1 does not take what is sent: more than 4194304 bytes wait; connection closed"),
              std::string::npos)
        << m_log.out;
    EXPECT_EQ(m_log.out.find("cut short"), std::string::npos);
    NetEvents dropped;
    s->Process(&dropped);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].type, 2);
    EXPECT_EQ(dropped[0].id, server);
    EXPECT_EQ(dropped[0].socket, idleSide);
    EXPECT_FALSE(Network_Slot(idleSide)->used);
    EXPECT_NE(m_log.out.find("Client(" + std::to_string(idleSide) + ") Disconnected: 127.0.0.1"), std::string::npos);
    EXPECT_EQ(s->m_clientCount, 1);
}

TEST_F(NetworkLoopback, ConnectingToNothingFailsWithinItsTimeOut) {
    // A port nobody listens on: refused at once, the handle gone, the slot kept.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    const int port = ntohs(a.sin_port);
    close(fd);
    const int client = int(Eval("network_create_socket(0)"));
    EXPECT_EQ(Eval("network_connect(" + std::to_string(client) + ", \"127.0.0.1\", " + std::to_string(port) + ")"), -1);
    EXPECT_EQ(Network_SocketOf(client)->m_handle, INVALID_SOCKET_HANDLE);
    EXPECT_NE(m_log.out.find("Connection refused"), std::string::npos);

    // A listener that never greets: the wait ends and the connect fails.
    fd = socket(AF_INET, SOCK_STREAM, 0);
    a.sin_port = 0;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    listen(fd, 1);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Network_Connect(Network_SocketOf(client), "127.0.0.1", ntohs(a.sin_port)), -1);
    // The wait ends with its time-out; the wide margin is a loaded machine's.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(NETWORK_HANDSHAKE_TIMEOUT_MS) * 12);
    close(fd);
}

TEST_F(NetworkLoopback, DataEventsFillTheMapAndFreeTheirBuffer) {
    NetEvents events(1);
    events[0].type = 3;
    events[0].id = 7;
    std::strcpy(events[0].ip, "10.1.2.3");
    events[0].port = 4242;
    events[0].data = {1, 2, 3};
    Network_RaiseEvents(&events);
    const std::string map = std::to_string(Network_EventMap());
    EXPECT_EQ(Eval("ds_map_find_value(" + map + ", \"type\")"), 3);
    EXPECT_EQ(Eval("ds_map_find_value(" + map + ", \"id\")"), 7);
    EXPECT_EQ(Eval("ds_map_find_value(" + map + ", \"size\")"), 3);
    EXPECT_EQ(Eval("ds_map_find_value(" + map + ", \"port\")"), 4242);
    EXPECT_EQ(m_vm.Eval("ds_map_find_value(" + map + ", \"ip\")", true).text(), "10.1.2.3");
    EXPECT_EQ(Buffer_Get(int(Eval("ds_map_find_value(" + map + ", \"buffer\")"))), nullptr);
}

}  // namespace
