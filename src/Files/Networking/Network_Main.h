// Game sockets: the table of 64 socket slots, servers with their poll, the
// connect greeting and handshake, the 12-byte packet header, the joining of
// received bytes into packets and the networking event (other event 68).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Files/Networking/Winsock/xjSocket.h"

constexpr int NETWORK_SLOTS = 64;
constexpr uint32_t NETWORK_PACKET_TAG = 0xDEADC0DE;
constexpr int NETWORK_HEADER_SIZE = 12;
constexpr uint32_t NETWORK_DEBUG_TAG = 0xBE11C0DE;
constexpr int NETWORK_DEBUG_PACKET_SIZE = 44;
// The greeting a server sends right after accepting: 17 characters and a zero.
extern const char NETWORK_GREETING[18];
// The client's handshake block and the server's answer.
constexpr uint32_t NETWORK_HANDSHAKE_ID0 = 0xCAFEBABE, NETWORK_HANDSHAKE_ID1 = 0xDEADB00B;
constexpr uint32_t NETWORK_ANSWER_ID0 = 0xDEAFBEAD, NETWORK_ANSWER_ID1 = 0xF00DBEEB;
extern const char NETWORK_REFUSAL[6];  // "ZQ:BYE", without a zero

// A framed packet longer than this drops its connection.
constexpr uint32_t NETWORK_MAX_PACKET = 16u * 1024 * 1024;
// At most this many bytes are read from one socket in one poll.
constexpr int NETWORK_READ_CAP = 1024 * 1024;
// Bounds of the waits of a connect; the game is held at most this long.
constexpr int NETWORK_CONNECT_TIMEOUT_MS = 5000;
constexpr int NETWORK_HANDSHAKE_TIMEOUT_MS = 5000;
// Most bytes of unfinished packets one server holds across its connections:
// past it the connection holding most is dropped.
constexpr size_t NETWORK_SERVER_HELD_CAP = size_t(64) << 20;

// The next packet of received bytes.
enum class NetSplit { NeedMore, Packet, TooLarge, Truncated };
struct NetPacket {
    size_t offset = 0;    // where its payload starts
    size_t size = 0;      // payload bytes
    size_t consumed = 0;  // bytes taken, header included
};
// Bytes that start with a header (tag, 12) are a framed packet of the header's
// length; anything else is one packet of all the bytes. A stream waits for
// the rest of a packet (NeedMore); a datagram cannot (Truncated).
NetSplit Network_NextPacket(const uint8_t* data, size_t size, bool stream, NetPacket* out);

// An event waiting to be raised once the poll that found it is done.
struct NetEvent {
    int type = 0;  // 1 connect, 2 disconnect, 3 data
    int id = -1;
    int socket = -1;
    char ip[16] = {};
    int port = 0;
    std::vector<uint8_t> data;
};
using NetEvents = std::vector<NetEvent>;

// What the debugger link is told of its server's client.
struct NetworkDebugHooks {
    // A command packet; consumed is preset to the packet size and may be set
    // larger (the bytes it took) or to 0 (wait for more).
    void (*handleCommand)(xjSocket* socket, IBuffer* reply, const uint8_t* packet, int available, int* consumed) = nullptr;
    void (*connected)() = nullptr;
    void (*disconnected)() = nullptr;
};
extern NetworkDebugHooks g_NetworkDebugHooks;

class xjServer {
public:
    xjServer();
    ~xjServer();
    xjServer(const xjServer&) = delete;
    xjServer& operator=(const xjServer&) = delete;

    int Init(int kind, int port, int clientLimit, bool debugger);
    void SetSlot(int slot);
    // One poll; events found are appended.
    void Process(NetEvents* events);
    void ProcessClientData(xjSocket* socket, NetEvents* events);
    // Forgets a client whose slot is being freed elsewhere.
    void RemoveClient(xjSocket* socket);

    xjSocket* m_pMainSocket = nullptr;
    std::vector<xjSocket*> m_clients;
    int m_clientBufferSize = 131072;
    int m_slot = -1;
    int m_kind = 0;
    int m_clientLimit = 1014;
    int m_clientCount = 0;
    uint32_t m_bindAddress = 0;  // network order; 0 is every address
    // A client that has not finished its handshake this long after its
    // accept is dropped, freeing its place.
    int m_handshakeTimeoutMs = NETWORK_HANDSHAKE_TIMEOUT_MS;
    size_t m_heldCap = NETWORK_SERVER_HELD_CAP;

private:
    void Accept(NetEvents* events);
    void DropLateHandshakes();
    // Sends what waits for each client; drops those closed for not reading.
    void FlushClients(NetEvents* events);
    void LimitHeldBytes(NetEvents* events);
    // false when the client was dropped (and deleted).
    bool ProcessClientDataKeeps(xjSocket* socket, NetEvents* events);
    void DropClient(xjSocket* socket, NetEvents* events, bool disconnectEvent);
    void ReadDatagrams(NetEvents* events);
};

struct NetworkSlot {
    bool used = false;
    xjSocket* socket = nullptr;
    xjServer* server = nullptr;
};

// Empties the socket table and registers the network built-ins.
void InitNetworkingFunctions();
NetworkSlot* Network_Slot(int slot);
int Network_AllocSlot();
void Network_CloseSlot(int slot);
int Network_ClearSlotOf(xjSocket* socket);
void Network_Shutdown();
// Marks every slot unused without closing anything (start-up).
void Network_ResetSlots();
void Network_Poll();
void Network_PollServers();
// The socket a game id names: the slot's socket or its server's main socket.
xjSocket* Network_SocketOf(int slot);

// Greeting and handshake after the TCP connect; 0 on success. While a
// connect waits, the servers of this process are polled (so a game can join
// its own server) and what they find is raised when the connect is done.
int Network_Connect(xjSocket* socket, const char* host, int port);
int Network_ConnectRaw(xjSocket* socket, const char* host, int port);
void Network_PollServersDuringWait();
void Network_RaiseWaitEvents();
// Splits the socket's pending bytes into data events.
void Network_ProcessData(xjSocket* socket, bool stream, NetEvents* events);
// Reads what waits on a socket of its own into its pending bytes and splits it.
void Network_ReadSocket(xjSocket* socket, NetEvents* events);
int Network_SendPacket(xjSocket* socket, const uint8_t* bytes, int count);
int Network_SendPacketTo(xjSocket* socket, const char* host, int port, const uint8_t* bytes, int count);
int Network_SendDebugPacket(xjSocket* socket, uint32_t value);

// Raises each event as other event 68 with its map as async_load.
void Network_RaiseEvents(NetEvents* events);
// The map the networking events fill; -1 before the first.
int Network_EventMap();
