/*
 * Moves socket bytes to game events: what arrives collects in a socket's m_pending, is split into
 * packets, and becomes a list of NetEvent entries that are raised as other event 68. Finding
 * events and raising them are separate steps, because the game code an event runs may close
 * sockets the poll is still using. The slot table ties an id to a socket or a server, while a
 * server also lists its accepted clients, so dropping a client has to undo both links. A connect
 * blocks, so it keeps the servers running and parks their events in g_waitEvents until its own
 * socket work is over.
 */
#include "Files/Networking/Network_Main.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Files/Base/Console.h"
#include "Files/Buffer/BufferRef.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Object/Event_Class.h"
#include "Files/Support/DS_Map.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Run/Run_Main.h"

const char NETWORK_GREETING[18] = "Larkspire Desktop";
// Written letter by letter because a string literal would bring a seventh element, its zero, which
// C++ does not let an array of 6 leave out.
const char NETWORK_REFUSAL[6] = {'Z', 'Q', ':', 'B', 'Y', 'E'};
NetworkDebugHooks g_NetworkDebugHooks;

namespace {

// The index is the id the game uses. A slot can be used while both its pointers are still null,
// between Network_AllocSlot and the caller filling one in.
NetworkSlot g_slots[NETWORK_SLOTS];
// One map serves every event: made at the first one, then cleared and filled again for each.
int g_eventMap = -1;
// Events the servers found while a connect waited: raised once the connect is
// done with its socket, so no game code runs (and destroys it) meanwhile.
NetEvents g_waitEvents;

// Larger than the biggest UDP payload over IPv4 (65507 bytes), so one read takes a whole datagram.
constexpr int kReadChunk = 65536;

// Built byte by byte, so neither the alignment of p nor the byte order of the machine matters: 0C
// 00 00 00 gives 12.
uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The inverse of ReadU32: lowest byte first, so 44 is stored as 2C 00 00 00.
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Whether bytes could still grow into the given little-endian words.
bool IsPrefixOf(const uint8_t* data, size_t size, std::initializer_list<uint32_t> words) {
    // Room for four words; a longer list would write past the end.
    uint8_t expected[16];
    size_t n = 0;
    for (uint32_t w : words) PutU32(expected + 4 * n++, w);
    // Strictly shorter: a complete match is not a prefix, while zero bytes are a prefix of
    // anything.
    return size < 4 * n && std::memcmp(data, expected, size) == 0;
}

// The steady clock does not jump when the system time is changed, so deadlines hold. Only
// differences between two results mean anything.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Dotted addresses fit in 16 bytes; longer text is cut.
void CopyText(char* out, const char* text) {
    // At most 15 characters and the closing zero are written; out must have room for 16 bytes.
    std::snprintf(out, 16, "%s", text);
}

// Builds the connect (1) and disconnect (2) events. id is the server's slot and socket the
// client's; port and data keep their defaults, as these types do not use them.
NetEvent ConnectEvent(int type, int server, int client, const char* ip) {
    NetEvent e;
    e.type = type;
    e.id = server;
    e.socket = client;
    CopyText(e.ip, ip);
    return e;
}

// Reads what waits, at most the read cap, into the pending bytes; false once
// the peer has closed or the connection failed.
bool ReadStream(xjSocket* socket, int* total) {
    *total = 0;
    auto& pending = socket->m_pending;
    // The cap is tested between reads, so a peer that sends without pause cannot hold the game
    // here; what is left stays in the system's socket buffer for a later poll.
    while (*total < NETWORK_READ_CAP) {
        const size_t before = pending.size();
        // The vector grows first so that Receive writes straight into it, then shrinks to what
        // came: with 100 bytes pending and 30 arriving, the size goes 100, 65636, 130. The pointer
        // is taken after the resize because growing may move the block.
        pending.resize(before + kReadChunk);
        const int n = socket->Receive(pending.data() + before, kReadChunk, 0);
        pending.resize(before + size_t(n > 0 ? n : 0));
        if (n > 0) {
            *total += n;
            continue;
        }
        // Nothing more to read for now, or a signal cut in: the connection is still open. A result
        // of 0 is the peer's orderly close and returns false without logging an error.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
        if (n < 0) Network_LogSocketError();
        return false;
    }
    return true;
}

// Each datagram on its own: framing never spans two of them.
void ReadDatagrams(xjSocket* socket, NetEvents* events) {
    std::vector<uint8_t> datagram(kReadChunk);
    for (int total = 0; total < NETWORK_READ_CAP;) {
        // The sender is stored on the shared socket and overwritten by the next datagram, so each
        // one is turned into events before another is received.
        const int n = socket->ReceiveFrom(datagram.data(), kReadChunk, 0, socket->m_peerAddress, &socket->m_peerPort);
        if (n <= 0) break;
        total += n;
        socket->m_pending.assign(datagram.begin(), datagram.begin() + n);
        Network_ProcessData(socket, false, events);
        socket->m_pending.clear();
    }
}

// Waits until the socket holds at least count pending bytes.
bool WaitForBytes(xjSocket* socket, size_t count, int timeoutMs) {
    // The limit covers the whole wait and is not extended when some bytes arrive.
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        // Writes the peer could not take at once go out here; without this the peer might never
        // get the bytes it has to answer.
        socket->Flush();
        int read = 0;
        const bool open = ReadStream(socket, &read);
        // Tested before open, so a peer that sent enough and then closed still counts as having
        // answered. More than count bytes may be pending.
        if (socket->m_pending.size() >= count) return true;
        if (!open) return false;
        if (NowMs() >= deadline) {
            DebugConsole->Output("Error: no answer from %s within %d ms\n", socket->m_peerAddress, timeoutMs);
            return false;
        }
        Network_PollServersDuringWait();
        pollfd pfd = {socket->m_handle, POLLIN, 0};
        // Wakes at once when data comes, and after 5 ms at the latest, so the servers keep being
        // polled.
        poll(&pfd, 1, 5);
    }
}

void RunEvent68() {
    // The count is taken once, so objects added to the list by an event are not visited in this
    // round; it is compared again each turn in case the list has become shorter.
    const int32_t count = g_ObjectEventCount[EVENT_OTHER][68];
    for (int32_t i = 0; i < count && i < g_ObjectEventCount[EVENT_OTHER][68]; ++i) {
        CObject* object = Object_Get(g_ObjectEventList[EVENT_OTHER][68].items[i]);
        if (object == nullptr) continue;
        // The object's list: destroyed instances hear it until they are
        // removed before drawing, deactivated ones only until the commit
        // after the phase that deactivated them takes them off the list.
        for (auto* node = object->m_Instances.GetFirst(); node != nullptr;) {
            // Taken before the event, because its code may unlink this node.
            auto* next = node->next;
            CInstance* inst = node->item;
            PerformEvent(inst, inst, inst->i_objindex, EVENT_OTHER, 68);
            node = next;
        }
    }
}

}  // namespace

// --- packet splitting ----------------------------------------------------------

NetSplit Network_NextPacket(const uint8_t* data, size_t size, bool stream, NetPacket* out) {
    if (size == 0) return NetSplit::NeedMore;
    // Both words must match, so bytes DE C0 AD DE 0C 00 00 00 open a framed packet. The tag
    // followed by any other size counts as plain data.
    const bool framed = size >= 8 && ReadU32(data) == NETWORK_PACKET_TAG && ReadU32(data + 4) == NETWORK_HEADER_SIZE;
    // Plain data has no length, so one packet is whatever has been received so far. Five bytes
    // that match the start of a header wait on a stream, but are a packet of 5 in a datagram.
    if (!framed) {
        // The start of a header whose rest is still on the way.
        if (stream && IsPrefixOf(data, size, {NETWORK_PACKET_TAG, uint32_t(NETWORK_HEADER_SIZE)}))
            return NetSplit::NeedMore;
        *out = NetPacket{0, size, size};
        return NetSplit::Packet;
    }
    // With 8 to 11 bytes the header is recognised but its length field is not complete.
    if (size < size_t(NETWORK_HEADER_SIZE)) return stream ? NetSplit::NeedMore : NetSplit::Truncated;
    const uint32_t length = ReadU32(data + 8);
    // Judged from the header alone, before any waiting, so an oversized body is never collected. A
    // length equal to the limit passes.
    if (length > NETWORK_MAX_PACKET) return NetSplit::TooLarge;
    // The subtraction cannot wrap, since size is at least 12 here. With size 20 and length 10,
    // only 8 payload bytes are present, so a stream waits.
    if (size - NETWORK_HEADER_SIZE < length) return stream ? NetSplit::NeedMore : NetSplit::Truncated;
    *out = NetPacket{size_t(NETWORK_HEADER_SIZE), length, NETWORK_HEADER_SIZE + size_t(length)};
    // A length of 5 gives offset 12, size 5 and consumed 17. A length of 0 is valid and gives an
    // empty payload with consumed 12.
    return NetSplit::Packet;
}

// Returns false when the connection must be dropped.
static bool SplitPending(xjSocket* socket, bool stream, NetEvents* events) {
    auto& pending = socket->m_pending;
    // Only pos moves while packets are taken, and the bytes are erased once at the end, which
    // avoids shifting the rest for each packet. Every packet consumes at least one byte, so the
    // loop ends.
    size_t pos = 0;
    bool keep = true;
    while (pos < pending.size()) {
        NetPacket packet;
        const NetSplit split = Network_NextPacket(pending.data() + pos, pending.size() - pos, stream, &packet);
        // The incomplete rest stays in pending and is tried again when more bytes have been joined
        // to it.
        if (split == NetSplit::NeedMore) break;
        if (split == NetSplit::TooLarge) {
            DebugConsole->Output("Error: packet from %s is larger than %u bytes; connection dropped\n",
                                 socket->m_peerAddress, NETWORK_MAX_PACKET);
            // Discards everything from this header on. Packets split before it are already in
            // events and are still delivered.
            pos = pending.size();
            keep = false;
            break;
        }
        if (split == NetSplit::Truncated) {
            DebugConsole->Output("Error: datagram from %s is shorter than its header says; dropped\n",
                                 socket->m_peerAddress);
            pos = pending.size();
            break;
        }
        NetEvent e;
        e.type = 3;
        // For datagrams this is the main socket's slot, which SetSlot has made the server's id.
        e.id = socket->m_slot;
        CopyText(e.ip, socket->m_peerAddress);
        e.port = socket->m_peerPort;
        const uint8_t* payload = pending.data() + pos + packet.offset;
        // Copied, because pending is erased below, long before the event is raised.
        e.data.assign(payload, payload + packet.size);
        events->push_back(std::move(e));
        pos += packet.consumed;
    }
    // Two packets of 17 bytes followed by 5 bytes of a third erase 34 and keep 5.
    pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(pos));
    // A large packet taken leaves no large block behind: the held bytes are what waits.
    if (pending.capacity() > size_t(4 * kReadChunk) && pending.size() < pending.capacity() / 4) pending.shrink_to_fit();
    return keep;
}

void Network_ProcessData(xjSocket* socket, bool stream, NetEvents* events) {
    if (!SplitPending(socket, stream, events)) {
        socket->m_pending.clear();
        // Only a stream is closed. A datagram socket is shared by many senders, so one bad
        // datagram costs just itself.
        if (stream) socket->Disconnect();
    }
}

void Network_ReadSocket(xjSocket* socket, NetEvents* events) {
    if (socket->m_handle == INVALID_SOCKET_HANDLE) return;
    if (socket->m_kind == 1) {
        ReadDatagrams(socket, events);
        return;
    }
    // What the peer could not take before goes now, as far as it takes it.
    socket->Flush();
    int read = 0;
    const bool open = ReadStream(socket, &read);
    // Handled before the close, so the last packets a peer sent ahead of closing are still
    // delivered. The handle is tested again afterwards because Network_ProcessData may have
    // disconnected the socket already.
    if (read > 0) Network_ProcessData(socket, true, events);
    if (!open && socket->m_handle != INVALID_SOCKET_HANDLE) {
        DebugConsole->Output("Connection to %s closed\n", socket->m_peerAddress);
        socket->Disconnect();
        // A packet cut off by the close can never be completed, and its start must not be joined
        // to the bytes of a later connection.
        socket->m_pending.clear();
    }
}

// --- sending ---------------------------------------------------------------------

int Network_SendPacket(xjSocket* socket, const uint8_t* bytes, int count) {
    // Header and payload go out in one Write: 5 payload bytes are handed over as 17. count must
    // not be negative, as the cast to size_t would turn it into a huge size.
    std::vector<uint8_t> packet(size_t(NETWORK_HEADER_SIZE) + size_t(count));
    PutU32(packet.data(), NETWORK_PACKET_TAG);
    PutU32(packet.data() + 4, NETWORK_HEADER_SIZE);
    PutU32(packet.data() + 8, uint32_t(count));
    // With a count of 0, bytes is not touched and may be null; only the header is sent.
    if (count > 0) std::memcpy(packet.data() + NETWORK_HEADER_SIZE, bytes, size_t(count));
    return socket->Write(packet.data(), int(packet.size()));
}

// Framed as in Network_SendPacket. Header and payload have to share one datagram, because the
// receiver does not join two.
int Network_SendPacketTo(xjSocket* socket, const char* host, int port, const uint8_t* bytes, int count) {
    std::vector<uint8_t> packet(size_t(NETWORK_HEADER_SIZE) + size_t(count));
    PutU32(packet.data(), NETWORK_PACKET_TAG);
    PutU32(packet.data() + 4, NETWORK_HEADER_SIZE);
    PutU32(packet.data() + 8, uint32_t(count));
    if (count > 0) std::memcpy(packet.data() + NETWORK_HEADER_SIZE, bytes, size_t(count));
    return socket->SendTo(host, port, packet.data(), int(packet.size()));
}

int Network_SendDebugPacket(xjSocket* socket, uint32_t value) {
    // Zero-filled, so the 32 bytes after the tag, size and value go out as zeros.
    uint8_t packet[NETWORK_DEBUG_PACKET_SIZE] = {};
    PutU32(packet, NETWORK_DEBUG_TAG);
    PutU32(packet + 4, NETWORK_DEBUG_PACKET_SIZE);
    PutU32(packet + 8, value);
    return socket->Write(packet, NETWORK_DEBUG_PACKET_SIZE);
}

static int Handshake(xjSocket* socket, const char* host, int port);

int Network_Connect(xjSocket* socket, const char* host, int port) {
    // The result is kept first and the socket is not touched after the events are raised, since
    // their code may have destroyed it. They are raised on failure too, as they belong to the
    // servers.
    const int r = Handshake(socket, host, port);
    Network_RaiseWaitEvents();
    return r;
}

int Network_ConnectRaw(xjSocket* socket, const char* host, int port) {
    const int r = socket->ConnectRaw(host, port, NETWORK_CONNECT_TIMEOUT_MS, Network_PollServersDuringWait);
    Network_RaiseWaitEvents();
    return r;
}

// Collects only and raises nothing, so it can be called in the middle of a connect. The events
// stay in g_waitEvents until Network_RaiseWaitEvents.
void Network_PollServersDuringWait() {
    for (int i = 0; i < NETWORK_SLOTS; ++i)
        if (g_slots[i].used && g_slots[i].server != nullptr) g_slots[i].server->Process(&g_waitEvents);
}

void Network_RaiseWaitEvents() {
    NetEvents events;
    // Emptied before any event runs: a connect made inside an event then collects into a fresh
    // list, not the one being walked.
    events.swap(g_waitEvents);
    Network_RaiseEvents(&events);
}

// Steps in fixed order: TCP connect, wait for the 18 greeting bytes, send a 16-byte block, wait
// for the 12-byte answer. A failed TCP connect returns its own code, and any later failure gives
// -1.
static int Handshake(xjSocket* socket, const char* host, int port) {
    const int r = socket->ConnectRaw(host, port, NETWORK_CONNECT_TIMEOUT_MS, Network_PollServersDuringWait);
    if (r != 0) return r;
    // Bytes left from an earlier connection would be read as the greeting.
    socket->m_pending.clear();
    auto& pending = socket->m_pending;
    // The wait comes first in the condition, which guarantees that memcmp has enough bytes. The
    // closing zero is compared as well.
    bool ok = WaitForBytes(socket, sizeof NETWORK_GREETING, NETWORK_HANDSHAKE_TIMEOUT_MS) &&
              std::memcmp(pending.data(), NETWORK_GREETING, sizeof NETWORK_GREETING) == 0;
    if (ok) {
        // Only the greeting is removed, so the answer then starts at the front of pending.
        pending.erase(pending.begin(), pending.begin() + sizeof NETWORK_GREETING);
        uint8_t block[16];
        PutU32(block, NETWORK_HANDSHAKE_ID0);
        PutU32(block + 4, NETWORK_HANDSHAKE_ID1);
        // The third word is the size of the block itself, which the server checks.
        PutU32(block + 8, 16);
        PutU32(block + 12, 0);
        // A short write counts as failure. The answer is read only once 12 bytes are there, and
        // its third word must be its own size.
        ok = socket->Write(block, 16) == 16 && WaitForBytes(socket, 12, NETWORK_HANDSHAKE_TIMEOUT_MS) &&
             ReadU32(pending.data()) == NETWORK_ANSWER_ID0 && ReadU32(pending.data() + 4) == NETWORK_ANSWER_ID1 &&
             ReadU32(pending.data() + 8) == 12;
    }
    if (!ok) {
        socket->Disconnect();
        pending.clear();
        return -1;
    }
    // What the server sent after its answer is delivered by the next poll.
    pending.erase(pending.begin(), pending.begin() + 12);
    return 0;
}

// --- server ------------------------------------------------------------------------

xjServer::xjServer() = default;

xjServer::~xjServer() {
    // A client the game was told of keeps its slot: the game may still send
    // to it, and destroys it itself. One still in its handshake was never
    // named to the game, and one without a slot (the debugger's) has no
    // other owner, so those go with the server.
    std::vector<xjSocket*> clients;
    // Emptied before any client is freed, so the walk runs over a list nothing else changes.
    clients.swap(m_clients);
    for (xjSocket* client : clients) {
        // Cleared first so that Network_CloseSlot does not call RemoveClient on a server being
        // destroyed; for a client that stays, it also keeps no pointer to freed memory.
        client->m_pServer = nullptr;
        NetworkSlot* slot = Network_Slot(client->m_slot);
        const bool inSlot = slot != nullptr && slot->used && slot->socket == client;
        if (inSlot && client->m_handshakeState == 2) continue;
        if (inSlot)
            Network_CloseSlot(client->m_slot);
        else
            delete client;
    }
    delete m_pMainSocket;
}

int xjServer::Init(int kind, int port, int clientLimit, bool debugger) {
    // Returns 0 on success, -1 for an unknown kind or a socket that did not open, and otherwise
    // the result of Bind or Listen. m_pMainSocket is set only at the very end, so after a failure
    // Process does nothing.
    m_clientLimit = clientLimit;
    m_kind = kind;
    if (kind != 0 && kind != 1) return -1;
    auto* main = new xjSocket(kind);
    main->m_debugger = debugger;
    // Copied at this point, so m_bindAddress has to be set before Init.
    main->m_bindAddress = m_bindAddress;
    main->Create();
    if (main->m_handle == INVALID_SOCKET_HANDLE) {
        DebugConsole->Output("Error: Can't open main server socket\n");
        delete main;
        return -1;
    }
    int r = main->Bind(port);
    if (r != 0) {
        DebugConsole->Output("cannot bind port ");
        delete main;
        return r;
    }
    if (kind == 0) {
        r = main->Listen(5);
        if (r != 0) {
            DebugConsole->Output("cannot listen on selected port");
            delete main;
            return r;
        }
    } else {
        // Datagrams have no accepted clients, so the main socket gets the buffer that Accept gives
        // to each stream client.
        main->m_pReceiveBuffer = new Buffer_Standard(m_clientBufferSize, eBuffer_Grow, 1);
    }
    m_pMainSocket = main;
    return 0;
}

// Call it after Init: before that there is no main socket to receive the slot, and Init does not
// copy it later.
void xjServer::SetSlot(int slot) {
    m_slot = slot;
    if (m_pMainSocket) m_pMainSocket->m_slot = slot;
}

// Only unlinks; freeing the socket is left to the caller. The list and the count change together,
// and a socket not in the list changes nothing.
void xjServer::RemoveClient(xjSocket* socket) {
    for (size_t i = 0; i < m_clients.size(); ++i) {
        if (m_clients[i] == socket) {
            m_clients.erase(m_clients.begin() + std::ptrdiff_t(i));
            --m_clientCount;
            socket->m_pServer = nullptr;
            return;
        }
    }
}

void xjServer::Process(NetEvents* events) {
    if (m_pMainSocket == nullptr) return;
    // This and the flush come before the list to poll is built, so no client they delete ends up
    // in it.
    DropLateHandshakes();
    FlushClients(events);
    // A copy, because Accept adds to m_clients and drops remove from it during the loop. Entry i
    // here belongs to entry i of fds.
    std::vector<xjSocket*> work;
    std::vector<pollfd> fds;
    work.push_back(m_pMainSocket);
    for (xjSocket* client : m_clients) work.push_back(client);
    for (xjSocket* s : work) fds.push_back(pollfd{s->m_handle, POLLIN, 0});
    // In nanoseconds: 100 * 1000 is a tenth of a millisecond, so an idle server hardly delays the
    // frame.
    const timespec wait = {0, 100 * 1000};
    if (ppoll(fds.data(), fds.size(), &wait, nullptr) < 1) return;
    for (size_t i = 0; i < work.size(); ++i) {
        // Hang-ups and errors are reported without being asked for; they have to reach the read
        // below, which is where a lost connection is noticed.
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        xjSocket* socket = work[i];
        if (socket == m_pMainSocket) {
            // A client accepted here is not in work, so its first bytes are read by the next
            // Process.
            if (m_kind == 0)
                Accept(events);
            else
                ReadDatagrams(events);
            continue;
        }
        int read = 0;
        const bool open = ReadStream(socket, &read);
        // False means the socket is already deleted, so nothing below may touch it. Bytes are
        // handled before the close, which puts a client's last data ahead of its disconnect event.
        if (read > 0 && !ProcessClientDataKeeps(socket, events)) continue;
        if (!open) {
            DebugConsole->Output("Client(%d) Disconnected: %s\n", socket->m_slot, socket->m_peerAddress);
            // One that left in its handshake was never named to the game.
            DropClient(socket, events, socket->m_handshakeState == 2);
        }
    }
    LimitHeldBytes(events);
}

void xjServer::DropLateHandshakes() {
    const int64_t now = NowMs();
    // Gathered first and dropped in a second loop, because DropClient removes entries from
    // m_clients.
    std::vector<xjSocket*> late;
    // Only state 1, still waiting for the handshake. Accepted at 1000 with a timeout of 5000, a
    // client is late from 6000 on.
    for (xjSocket* client : m_clients)
        if (client->m_handshakeState == 1 && now - client->m_acceptedAtMs >= m_handshakeTimeoutMs) late.push_back(client);
    for (xjSocket* client : late) {
        DebugConsole->Output("Client(%d) dropped: no handshake within %d ms: %s\n", client->m_slot, m_handshakeTimeoutMs,
                             client->m_peerAddress);
        // The null list is allowed only because no disconnect event is asked for: DropClient then
        // leaves events alone.
        DropClient(client, nullptr, false);
    }
}

void xjServer::FlushClients(NetEvents* events) {
    // Two passes for the same reason as in DropLateHandshakes. A disconnect event is made only for
    // clients in state 2, which the game has heard of.
    std::vector<xjSocket*> overflowed;
    for (xjSocket* client : m_clients) {
        if (client->m_sendOverflow)
            overflowed.push_back(client);
        else
            client->Flush();
    }
    for (xjSocket* client : overflowed) {
        DebugConsole->Output("Client(%d) Disconnected: %s\n", client->m_slot, client->m_peerAddress);
        DropClient(client, events, client->m_handshakeState == 2);
    }
}

void xjServer::LimitHeldBytes(NetEvents* events) {
    // Counts afresh after each drop and ends at the latest when no client is left. With a cap of
    // 64 MB and clients holding 40, 20 and 10, the one with 40 goes and 30 remain.
    for (;;) {
        size_t held = 0;
        xjSocket* largest = nullptr;
        for (xjSocket* client : m_clients) {
            // Capacity, not size: the memory actually held is what is limited.
            held += client->m_pending.capacity();
            if (largest == nullptr || client->m_pending.capacity() > largest->m_pending.capacity()) largest = client;
        }
        if (held <= m_heldCap || largest == nullptr) return;
        DebugConsole->Output("Client(%d) dropped: the server holds %zu bytes of unfinished packets, more than %zu: %s\n",
                             largest->m_slot, held, m_heldCap, largest->m_peerAddress);
        DropClient(largest, events, largest->m_handshakeState == 2);
    }
}

void xjServer::Accept(NetEvents* events) {
    // Taken from the queue even when the server is full; left there, it would keep the main socket
    // readable and the peer would get no refusal.
    const int handle = m_pMainSocket->Accept();
    if (handle == INVALID_SOCKET_HANDLE) return;
    auto* socket = new xjSocket(handle, m_kind);
    // The peer port names the sender of the last datagram: a stream has
    // none, so its data events carry port 0.
    int streamPort = 0;
    Network_PeerText(handle, socket->m_peerAddress, &streamPort);
    if (m_clientCount >= m_clientLimit) {
        DebugConsole->Output("Client Refused: %s\n", socket->m_peerAddress);
        if (socket->Write(NETWORK_REFUSAL, sizeof NETWORK_REFUSAL) < int(sizeof NETWORK_REFUSAL))
            DebugConsole->Output("send error");
        delete socket;
        return;
    }
    int slot = -1;
    if (m_pMainSocket->m_debugger) {
        socket->m_debugger = true;
    } else {
        // The slot is taken before the handshake, so unfinished clients use up slots as well until
        // they are dropped.
        slot = Network_AllocSlot();
        if (slot < 0) {
            DebugConsole->Output("Client dropped: all %d socket slots are in use: %s\n", NETWORK_SLOTS,
                                 socket->m_peerAddress);
            delete socket;
            return;
        }
        Network_Slot(slot)->socket = socket;
    }
    socket->m_slot = slot;
    socket->m_pServer = this;
    // Raised along with the list entry; RemoveClient undoes both.
    ++m_clientCount;
    m_clients.push_back(socket);
    DebugConsole->Output("Client(%d) Connected: %s\n", slot, socket->m_peerAddress);
    socket->m_pReceiveBuffer = new Buffer_Standard(m_clientBufferSize, eBuffer_Grow, 1);
    // State 1 waits for the handshake, 2 has finished it, and 3 is set when the client is dropped.
    socket->m_handshakeState = 1;
    socket->m_acceptedAtMs = NowMs();
    if (socket->Write(NETWORK_GREETING, sizeof NETWORK_GREETING) < int(sizeof NETWORK_GREETING)) {
        DebugConsole->Output("send error");
        // No event, since the game has not been told of this client yet.
        DropClient(socket, events, false);
    }
}

// The :: is needed, because inside the class the plain name finds this method, which hides the
// free function.
void xjServer::ReadDatagrams(NetEvents* events) { ::ReadDatagrams(m_pMainSocket, events); }

void xjServer::DropClient(xjSocket* socket, NetEvents* events, bool disconnectEvent) {
    if (socket->m_debugger && disconnectEvent && g_NetworkDebugHooks.disconnected) g_NetworkDebugHooks.disconnected();
    // Comes before the slot is freed: it clears m_pServer, so Network_CloseSlot has no list left
    // to update.
    RemoveClient(socket);
    socket->Disconnect();
    socket->m_handshakeState = 3;
    if (socket->m_debugger) {
        delete socket;
        return;
    }
    // This also deletes the socket when it has a slot; from here on only the slot number may be
    // used.
    const int slot = Network_ClearSlotOf(socket);
    if (slot < 0) delete socket;  // not in a slot: nothing else holds it
    if (disconnectEvent) events->push_back(ConnectEvent(2, m_slot, slot, ""));
}

// Drops the result, so a caller cannot tell from it whether the socket still exists.
void xjServer::ProcessClientData(xjSocket* socket, NetEvents* events) { ProcessClientDataKeeps(socket, events); }

bool xjServer::ProcessClientDataKeeps(xjSocket* socket, NetEvents* events) {
    if (socket->m_pReceiveBuffer) socket->m_pReceiveBuffer->Seek(0, 0);
    auto& pending = socket->m_pending;
    if (socket->m_handshakeState == 1) {
        const bool whole = pending.size() >= 16;
        if (!whole && IsPrefixOf(pending.data(), pending.size(), {NETWORK_HANDSHAKE_ID0, NETWORK_HANDSHAKE_ID1, 16u}))
            return true;
        if (!whole || ReadU32(pending.data()) != NETWORK_HANDSHAKE_ID0 ||
            ReadU32(pending.data() + 4) != NETWORK_HANDSHAKE_ID1 || ReadU32(pending.data() + 8) != 16) {
            DropClient(socket, events, false);
            return false;
        }
        // Only the block itself is taken: bytes that came in the same read
        // after it are the client's first data and go on as such below, as
        // dropping them would lose what a client sends straight away.
        pending.erase(pending.begin(), pending.begin() + 16);
        uint8_t answer[12];
        PutU32(answer, NETWORK_ANSWER_ID0);
        PutU32(answer + 4, NETWORK_ANSWER_ID1);
        PutU32(answer + 8, 12);
        if (socket->m_pReceiveBuffer) socket->m_pReceiveBuffer->WriteBytes(answer, 1, 12);
        // Sent before anything else on this connection, since the connecting side expects the
        // answer right behind the greeting.
        socket->Write(answer, 12);
        socket->m_handshakeState = 2;
        if (socket->m_debugger) {
            if (g_NetworkDebugHooks.connected) g_NetworkDebugHooks.connected();
        } else {
            // Added before the code below splits any data, so the game hears of the connect before
            // the client's first packet.
            events->push_back(ConnectEvent(1, m_slot, socket->m_slot, socket->m_peerAddress));
        }
    }
    if (socket->m_debugger) {
        // Command packets; a debugger client has no slot for anything else.
        // Bytes that are no packet are skipped up to the next header, so
        // junk never takes the commands that follow it with it.
        for (;;) {
            if (pending.size() >= 8 && (ReadU32(pending.data()) != NETWORK_DEBUG_TAG ||
                                        ReadU32(pending.data() + 4) != NETWORK_DEBUG_PACKET_SIZE)) {
                // Looks for the next place where both header words match: 3 junk bytes before a
                // header erase 3. If there is none, the last 7 bytes stay, as they could start
                // one: of 20 junk bytes, 13 go.
                size_t next = 1;
                while (next + 8 <= pending.size() && (ReadU32(pending.data() + next) != NETWORK_DEBUG_TAG ||
                                                      ReadU32(pending.data() + next + 4) != NETWORK_DEBUG_PACKET_SIZE))
                    ++next;
                pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(std::min(next, pending.size())));
            }
            if (pending.size() < 8) break;
            // A payload packet may be shorter than 44 bytes: the link says when it is whole.
            if (pending.size() < size_t(NETWORK_DEBUG_PACKET_SIZE) && !g_NetworkDebugHooks.handleCommand) return true;
            // The preset stands if the hook leaves it alone, and also without a hook, when a whole
            // command is simply discarded.
            int consumed = NETWORK_DEBUG_PACKET_SIZE;
            if (g_NetworkDebugHooks.handleCommand)
                g_NetworkDebugHooks.handleCommand(socket, socket->m_pReceiveBuffer, pending.data(), int(pending.size()),
                                                  &consumed);
            // The hook wants more bytes, so pending stays as it is and is offered again after the
            // next read.
            if (consumed <= 0) return true;
            // Limited to what is pending, as the hook may report more than has arrived.
            pending.erase(pending.begin(), pending.begin() + std::min<std::ptrdiff_t>(consumed, std::ptrdiff_t(pending.size())));
        }
        // Keep only what may begin a header still arriving.
        while (!pending.empty() && !IsPrefixOf(pending.data(), pending.size(), {NETWORK_DEBUG_TAG, 44u}))
            pending.erase(pending.begin());
        return true;
    }
    if (!SplitPending(socket, true, events)) {
        DebugConsole->Output("Client(%d) Disconnected: %s\n", socket->m_slot, socket->m_peerAddress);
        // The packets split before the bad one are already in events, so the game gets them ahead
        // of the disconnect.
        DropClient(socket, events, true);
        return false;
    }
    return true;
}

// --- slot table ----------------------------------------------------------------------

NetworkSlot* Network_Slot(int slot) { return slot >= 0 && slot < NETWORK_SLOTS ? &g_slots[slot] : nullptr; }

// Gives the lowest free index, so ids are reused soon after a close. The slot is marked used at
// once and the caller puts in the socket or server; -1 means the table is full.
int Network_AllocSlot() {
    for (int i = 0; i < NETWORK_SLOTS; ++i) {
        if (!g_slots[i].used) {
            g_slots[i] = NetworkSlot{true, nullptr, nullptr};
            return i;
        }
    }
    return -1;
}

void Network_CloseSlot(int slot) {
    NetworkSlot* s = Network_Slot(slot);
    if (s == nullptr || !s->used) return;
    // The entry is copied and cleared before anything is deleted: destroying a server may close
    // further slots, and a lookup made meanwhile finds this one free. Closing an unused slot does
    // nothing.
    xjServer* server = s->server;
    xjSocket* socket = s->socket;
    *s = NetworkSlot{};
    delete server;
    if (socket != nullptr) {
        // An accepted client leaves its server's watch list and count.
        if (socket->m_pServer) socket->m_pServer->RemoveClient(socket);
        delete socket;
    }
}

// Despite its name it closes the slot, which deletes the socket. The index returned is already
// free again and serves only to name the slot in an event.
int Network_ClearSlotOf(xjSocket* socket) {
    for (int i = 0; i < NETWORK_SLOTS; ++i) {
        if (g_slots[i].used && g_slots[i].socket == socket) {
            Network_CloseSlot(i);
            return i;
        }
    }
    return -1;
}

void Network_ResetSlots() {
    // Nothing is deleted, so a socket or server still in the table would be lost; Network_Shutdown
    // is the one that frees them.
    for (NetworkSlot& s : g_slots) s = NetworkSlot{};
}

void Network_Shutdown() {
    // Closing a server may free later slots on the way, which Network_CloseSlot then skips.
    // Clients that outlive their server are closed when their own index comes up.
    for (int i = 0; i < NETWORK_SLOTS; ++i) Network_CloseSlot(i);
    // The event map is the runtime's own: it goes with the networking, so a
    // next game does not find it in the data-structure table.
    if (g_eventMap >= 0 && DS_MapFromIndex(g_eventMap) != nullptr) DS_MapDestroy(g_eventMap);
    // The next event then makes a new map.
    g_eventMap = -1;
}

xjSocket* Network_SocketOf(int slot) {
    NetworkSlot* s = Network_Slot(slot);
    if (s == nullptr || !s->used) return nullptr;
    // The slot's own socket comes first. The result is null for a slot not filled in yet, or a
    // server whose Init failed.
    if (s->socket) return s->socket;
    return s->server ? s->server->m_pMainSocket : nullptr;
}

static void PollSlots(bool serversOnly) {
    for (int i = 0; i < NETWORK_SLOTS; ++i) {
        // Each slot has its own list, raised before the next slot is looked at. Game code may
        // therefore close or fill later slots, and s is not used after the raise.
        NetEvents events;
        NetworkSlot& s = g_slots[i];
        if (!s.used) continue;
        // A client whose server still exists matches none of these branches: the server reads it,
        // and a second reader here would take bytes away from it.
        if (s.server != nullptr)
            s.server->Process(&events);
        else if (!serversOnly && s.socket != nullptr && s.socket->m_pDataBuffer != nullptr)
            Network_ReadSocket(s.socket, &events);
        else if (!serversOnly && s.socket != nullptr && s.socket->m_pServer == nullptr)
            s.socket->Flush();  // a client whose server is gone: nothing is read, queued sends still go
        Network_RaiseEvents(&events);
    }
}

void Network_Poll() { PollSlots(false); }
void Network_PollServers() { PollSlots(true); }

// --- events ------------------------------------------------------------------------

int Network_EventMap() { return g_eventMap; }

void Network_RaiseEvents(NetEvents* events) {
    // The list must not grow while game code runs, as that could move the entries being walked;
    // callers pass a list that no event can reach.
    for (NetEvent& e : *events) {
        VMValue unused = {};
        // Checked for every event, because the code run by the one before may have destroyed the
        // map.
        if (g_eventMap < 0 || DS_MapFromIndex(g_eventMap) == nullptr) {
            VMValue buckets = {};
            buckets.real = 8;
            F_DsMapCreate(&unused, nullptr, nullptr, 1, &buckets);
            g_eventMap = int(unused.real);
        } else {
            VMValue map = {};
            map.real = g_eventMap;
            // Without this, keys of an earlier event such as "buffer" would still be there in a
            // connect event.
            F_DsMapClear(&unused, nullptr, nullptr, 1, &map);
        }
        DS_Map_AddReal(g_eventMap, "type", e.type);
        DS_Map_AddReal(g_eventMap, "id", e.id);
        int buffer = -1;
        BufferRef made;
        if (e.type == 3) {
            // Lives only as long as the event, so game code has to copy what it wants to keep. An
            // empty packet still gets a buffer, with nothing copied into it.
            buffer = Buffer_Create(int(e.data.size()), eBuffer_Fixed, 1);
            if (!e.data.empty()) std::memcpy(Buffer_Get(buffer)->m_pData, e.data.data(), e.data.size());
            // Remembers this particular buffer, where the plain index could later belong to
            // another.
            made = Buffer_Ref(buffer);
            DS_Map_AddReal(g_eventMap, "buffer", buffer);
            DS_Map_AddReal(g_eventMap, "size", double(e.data.size()));
            DS_Map_AddString(g_eventMap, "ip", e.ip);
            DS_Map_AddReal(g_eventMap, "port", e.port);
        } else {
            DS_Map_AddReal(g_eventMap, "socket", e.socket);
            DS_Map_AddString(g_eventMap, "ip", e.ip);
        }
        // Restored rather than set to -1: a connect inside an event raises events of its own.
        const int32_t saved = g_Run_AsyncMap;
        g_Run_AsyncMap = g_eventMap;
        RunEvent68();
        g_Run_AsyncMap = saved;
        // Only the event's own buffer: one the event made after deleting it
        // may have taken its index.
        if (Buffer_Get(made) != nullptr) Buffer_Delete(made.index);
    }
    // Lets the caller use the list again without raising the same events twice.
    events->clear();
}
