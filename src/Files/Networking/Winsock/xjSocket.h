// One game or debugger socket over POSIX sockets: opening with its options,
// bind, listen, accept, sends that never block nor raise SIGPIPE (what the
// kernel cannot take yet waits in a bounded queue), receives that never block, connects bounded by a time-out, datagrams, broadcast, name
// resolution and the socket error log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class IBuffer;
class xjServer;

constexpr int INVALID_SOCKET_HANDLE = -1;
constexpr int SOCKET_ERROR_RESULT = -1;
// Bytes a stream socket holds for a peer that does not read; past it the
// connection is closed.
constexpr size_t SOCKET_SEND_QUEUE_CAP = size_t(4) << 20;

// Resolver failures, in the numbering games know from the other platform.
constexpr int NETWORK_HOST_NOT_FOUND = 11001;
constexpr int NETWORK_TRY_AGAIN = 11002;
constexpr int NETWORK_NO_RECOVERY = 11003;

class xjSocket {
public:
    explicit xjSocket(int kind);
    xjSocket(int acceptedHandle, int kind);
    ~xjSocket();
    xjSocket(const xjSocket&) = delete;
    xjSocket& operator=(const xjSocket&) = delete;

    void AllocBuffer(int size);

    // Opens the handle for the kind and sets its options; 0 or a negative result.
    int Create();
    // The handle only, without options.
    void CreateSocket();
    int Bind(int port);
    int Listen(int backlog);
    // The accepted handle (non-blocking), or INVALID_SOCKET_HANDLE.
    int Accept();
    // Never block: -1 with errno EAGAIN when nothing waits.
    int Receive(void* buffer, int size, int flags);
    int ReceiveFrom(void* buffer, int size, int flags, char* senderText, int* senderPort);
    int BytesWaiting();
    // Sends without waiting: on a stream, what the kernel cannot take now is
    // queued and sent by Flush; the count (all accepted) or -1. A queue that
    // would pass its cap closes the connection (m_sendOverflow) and the send
    // gives -1; so does a failed send, which shuts the connection down.
    int Write(const void* bytes, int count);
    // Sends what waits as far as the kernel takes it now; false when the
    // connection failed (it is shut down then).
    bool Flush();
    size_t QueuedBytes() const { return m_sendQueue.size() - m_sendQueueHead; }
    int SetTimeouts(int receiveMs, int sendMs);
    // 0, SOCKET_ERROR_RESULT or a resolver error. pollBetween runs while
    // the connect waits so servers of this process can accept it.
    int ConnectRaw(const char* host, int port, int timeoutMs, void (*pollBetween)());
    int SendTo(const char* host, int port, const void* bytes, int count);
    int Broadcast(int port, const void* bytes, int count);
    int Disconnect();
    void Close();
    // The port the handle is bound to, or -1.
    int LocalPort() const;

    int m_handle = INVALID_SOCKET_HANDLE;
    int m_broadcastHandle = INVALID_SOCKET_HANDLE;
    int m_kind = 0;
    int m_flags = 0;
    int m_handshakeState = 0;
    // When a server accepted it (steady clock, ms): the handshake must follow in time.
    int64_t m_acceptedAtMs = 0;
    bool m_debugger = false;
    // The local address Bind takes, in network order; 0 is every address.
    uint32_t m_bindAddress = 0;
    IBuffer* m_pReceiveBuffer = nullptr;
    uint8_t* m_pDataBuffer = nullptr;
    int m_dataBufferSize = 0;
    int m_slot = -1;
    char m_peerAddress[16] = {};
    int m_peerPort = 0;
    int m_receiveTimeout = 120;
    int m_sendTimeout = 120;
    // The server whose client this is; null for a socket of its own.
    xjServer* m_pServer = nullptr;
    // Bytes received and not yet taken as whole packets.
    std::vector<uint8_t> m_pending;
    // Bytes accepted by Write and not yet taken by the kernel, from the head on.
    std::vector<uint8_t> m_sendQueue;
    size_t m_sendQueueHead = 0;
    size_t m_sendQueueCap = SOCKET_SEND_QUEUE_CAP;
    // Closed for a peer that did not take what was sent; its poll reports it.
    bool m_sendOverflow = false;
};

void Network_StartWinsock();
bool Network_WinsockStarted();
// The last resolver or connect error.
int Network_LastSocketError();
// The IPv4 address in network order; false (last error set) when unknown.
bool Network_ResolveAddress(const char* host, uint32_t* address);
// Dotted text into out (16 bytes); false when the host cannot be resolved.
bool Network_ResolveText(const char* host, char* out);
// The dotted address and port of a connected handle's peer.
void Network_PeerText(int handle, char* out, int* port);
// Logs errno as the socket layer's error lines.
void Network_LogSocketError();
// The line for an errno value, or null for the errors that are not logged.
const char* Network_SocketErrorText(int error);
