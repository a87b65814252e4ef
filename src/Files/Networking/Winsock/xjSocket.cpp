/*
 * Opens, drives and closes one IPv4 socket of stream kind (0) or datagram kind (1), and resolves
 * host names for it. A server side goes through Create, Bind, Listen and Accept, and each accepted
 * handle is wrapped in an object of its own; a client side goes through ConnectRaw, which makes
 * its own handle. Stream output passes through Write, which sends what the kernel takes and queues
 * the rest for Flush, so somebody has to keep calling Flush or Write until the queue is empty.
 * Resolver and connect results land in a shared last-error value, while the other calls report
 * through errno and the log.
 */
#include "Files/Networking/Winsock/xjSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "Files/Base/Console.h"
#include "Files/Buffer/IBuffer.h"
#include "Platform/MemoryManager.h"

namespace {

bool g_started = false;
// Written by a failed name lookup and by the outcome of ConnectRaw, where success sets it back to
// 0. Failed sends and receives leave it alone and report through errno or their result.
int g_lastError = 0;

// The handle is reset after closing, so a second call does nothing. Without that reset, a later
// close could hit an unrelated descriptor that was given the same number.
void CloseHandle(int* handle) {
    if (*handle == INVALID_SOCKET_HANDLE) return;
    shutdown(*handle, SHUT_RDWR);
    close(*handle);
    *handle = INVALID_SOCKET_HANDLE;
}

int SetInt(int handle, int level, int name, int value) {
    return setsockopt(handle, level, name, &value, sizeof value);
}

void DottedText(uint32_t networkAddress, char* out) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&networkAddress);
    std::snprintf(out, 16, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

// The address is expected in network order already, as the resolver gives it; only the port is
// swapped here.
sockaddr_in MakeAddress(uint32_t networkAddress, int port) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = networkAddress;
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// The steady clock does not jump when the system time is set, so a deadline built from it keeps
// its length.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Gives a status and not a byte count: 0 when the whole datagram was taken, -2 when sendto failed,
// -3 when fewer bytes went out than asked.
int SendToAddress(int handle, const sockaddr_in& to, const void* bytes, int count) {
    const ssize_t sent = sendto(handle, bytes, size_t(count), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent < 0) return -2;
    return sent < count ? -3 : 0;
}

}  // namespace

// Opens nothing: the handle stays invalid until Create, CreateSocket or ConnectRaw makes one.
xjSocket::xjSocket(int kind) : m_kind(kind) {}

// Takes ownership of an open handle, such as one from Accept; the destructor closes it, so the
// caller must not close it as well.
xjSocket::xjSocket(int acceptedHandle, int kind) : m_handle(acceptedHandle), m_kind(kind) {}

xjSocket::~xjSocket() {
    // What still waits gets one more try, without waiting, before the close.
    if (m_kind != 1 && QueuedBytes() > 0) Flush();
    // Must come after the Flush above, which can send nothing once the handle is closed.
    Close();
    delete m_pReceiveBuffer;
    if (m_pDataBuffer) MemoryManager::Free(m_pDataBuffer);
}

// The old block is freed before the new one is made, so its contents are not carried over and
// pointers into it become invalid.
void xjSocket::AllocBuffer(int size) {
    if (m_pDataBuffer) MemoryManager::Free(m_pDataBuffer);
    m_pDataBuffer = static_cast<uint8_t*>(MEM_ALLOC(size_t(size)));
    m_dataBufferSize = size;
}

void xjSocket::CreateSocket() {
    m_handle = socket(AF_INET, (m_kind == 1 ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
}

int xjSocket::Create() {
    if (m_kind != 0 && m_kind != 1) return -1;
    CreateSocket();
    if (m_handle == INVALID_SOCKET_HANDLE) {
        DebugConsole->Output("Error: Can't create socket\n");
        return -1;
    }
    int r = SetInt(m_handle, IPPROTO_TCP, TCP_NODELAY, 1);
    if (r != 0) return r;
    // With linger off, close returns at once and the kernel goes on delivering what it already
    // holds in the background.
    linger off = {0, 0};
    r = setsockopt(m_handle, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    if (r != 0) return r;
    // Receive and the stream sends pass MSG_DONTWAIT themselves, but Accept depends on this flag:
    // on a blocking listener it would wait until a client comes. The old flags are read first so
    // that only O_NONBLOCK is added.
    const int flags = fcntl(m_handle, F_GETFL);
    if (flags < 0 || fcntl(m_handle, F_SETFL, flags | O_NONBLOCK) != 0)
        DebugConsole->Output("Error: Can't put sopcket into ASYNC mode\n");
    return SetTimeouts(m_receiveTimeout, m_sendTimeout);
}

int xjSocket::Bind(int port) {
    // A restarted server may bind again while old connections linger.
    if (m_kind == 0) SetInt(m_handle, SOL_SOCKET, SO_REUSEADDR, 1);
    // Port 0 lets the kernel choose a free port, which LocalPort can then read back.
    sockaddr_in a = MakeAddress(m_bindAddress, port);
    const int r = bind(m_handle, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (r != 0) DebugConsole->Output("Error: Can't bind port\n");
    return r;
}

int xjSocket::Listen(int backlog) {
    const int r = listen(m_handle, backlog);
    if (r != 0) DebugConsole->Output("Error: Can't listen to socket\n");
    return r;
}

int xjSocket::Accept() {
    sockaddr_in a = {};
    socklen_t length = sizeof a;
    // Both flags are set in the same call because an accepted handle does not inherit O_NONBLOCK
    // from the listener on Linux. The peer address received here is not kept; Network_PeerText
    // asks the handle for it.
    const int h = accept4(m_handle, reinterpret_cast<sockaddr*>(&a), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (h < 0) {
        Network_LogSocketError();
        return INVALID_SOCKET_HANDLE;
    }
    SetInt(h, IPPROTO_TCP, TCP_NODELAY, 1);
    return h;
}

int xjSocket::Receive(void* buffer, int size, int flags) {
    // Setting errno keeps a caller from reading a stale EAGAIN and taking a closed socket for an
    // idle one. A result of 0 from a stream means that the peer has ended its side.
    if (m_handle == INVALID_SOCKET_HANDLE) {
        errno = EBADF;
        return -1;
    }
    return int(recv(m_handle, buffer, size_t(size), flags | m_flags | MSG_DONTWAIT));
}

int xjSocket::ReceiveFrom(void* buffer, int size, int flags, char* senderText, int* senderPort) {
    if (m_handle == INVALID_SOCKET_HANDLE) {
        errno = EBADF;
        return -1;
    }
    sockaddr_in from = {};
    socklen_t length = sizeof from;
    const int r = int(recvfrom(m_handle, buffer, size_t(size), flags | m_flags | MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &length));
    // The sender outputs are filled only when a datagram was received, an empty one included; on
    // failure they keep their old values. senderText needs 16 bytes.
    if (r >= 0) {
        DottedText(from.sin_addr.s_addr, senderText);
        *senderPort = ntohs(from.sin_port);
    }
    return r;
}

// A failed query answers 1, so the socket does not pass for an idle one and a read that follows
// can meet the real error.
int xjSocket::BytesWaiting() {
    int count = 1;
    if (ioctl(m_handle, FIONREAD, &count) != 0) {
        Network_LogSocketError();
        return 1;
    }
    return count;
}

int xjSocket::Write(const void* bytes, int count) {
    if (m_handle == INVALID_SOCKET_HANDLE || count < 0) return -1;
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (m_kind == 1) {
        // A datagram goes whole or not at all.
        const ssize_t n = send(m_handle, p, size_t(count), m_flags | MSG_NOSIGNAL | MSG_DONTWAIT);
        return n < 0 ? -1 : int(n);
    }
    // Bytes already waiting go first, so the stream keeps its order.
    if (!Flush()) return -1;
    int done = 0;
    // Sends directly only while nothing is queued. If Flush left bytes behind, the loop is skipped
    // and the new data goes to the end of the queue.
    while (QueuedBytes() == 0 && done < count) {
        const ssize_t n = send(m_handle, p + done, size_t(count - done), m_flags | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (done == 0) return -1;
        // The peer would read a broken stream.
        DebugConsole->Output("Error: send cut short after %d of %d bytes; connection closed\n", done, count);
        shutdown(m_handle, SHUT_RDWR);
        return done;
    }
    // What the kernel did not take. With count 1000 and 600 sent, the last 400 bytes are queued,
    // and the caller still gets 1000 because all of them were accepted.
    const size_t rest = size_t(count - done);
    if (rest == 0) return count;
    // A peer is judged by what it has left waiting: one packet larger than the
    // cap still goes to a peer that keeps up.
    if (QueuedBytes() > 0 && QueuedBytes() + rest > m_sendQueueCap) {
        DebugConsole->Output("Error: %s does not take what is sent: more than %zu bytes wait; connection closed\n",
                             m_peerAddress, m_sendQueueCap);
        // The queue is emptied before Disconnect, so the destructor finds nothing left to flush.
        m_sendQueue.clear();
        m_sendQueueHead = 0;
        m_sendOverflow = true;
        Disconnect();
        return -1;
    }
    m_sendQueue.insert(m_sendQueue.end(), p + done, p + count);
    return count;
}

// Returns true also when bytes remain because the kernel is full; QueuedBytes tells the two apart.
// On an invalid handle it drops the queue and returns false, even if nothing was waiting.
bool xjSocket::Flush() {
    while (QueuedBytes() > 0 && m_handle != INVALID_SOCKET_HANDLE) {
        const ssize_t n = send(m_handle, m_sendQueue.data() + m_sendQueueHead, QueuedBytes(),
                               m_flags | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_sendQueueHead += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The peer went: what waits can never arrive, and the read side sees the end.
        m_sendQueue.clear();
        m_sendQueueHead = 0;
        shutdown(m_handle, SHUT_RDWR);
        return false;
    }
    if (m_handle == INVALID_SOCKET_HANDLE) {
        m_sendQueue.clear();
        m_sendQueueHead = 0;
        return false;
    }
    if (QueuedBytes() == 0) {
        m_sendQueue.clear();
        m_sendQueueHead = 0;
        // A queue that held a burst gives its block back.
        if (m_sendQueue.capacity() > size_t(1) << 20) m_sendQueue.shrink_to_fit();
    } else if (m_sendQueueHead > m_sendQueue.size() / 2) {
        m_sendQueue.erase(m_sendQueue.begin(), m_sendQueue.begin() + std::ptrdiff_t(m_sendQueueHead));
        m_sendQueueHead = 0;
    }
    return true;
}

int xjSocket::SetTimeouts(int receiveMs, int sendMs) {
    m_receiveTimeout = receiveMs;
    m_sendTimeout = sendMs;
    // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us. A value
    // of 0 turns the time-out off, as POSIX defines it.
    timeval r = {receiveMs / 1000, (receiveMs % 1000) * 1000};
    int result = setsockopt(m_handle, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
    if (result != 0) return result;
    timeval s = {sendMs / 1000, (sendMs % 1000) * 1000};
    return setsockopt(m_handle, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s);
}

int xjSocket::ConnectRaw(const char* host, int port, int timeoutMs, void (*pollBetween)()) {
    uint32_t address = 0;
    // The resolver's own code is passed on, so a failure here is a positive number such as
    // NETWORK_HOST_NOT_FOUND and a test for negative results would miss it.
    if (!Network_ResolveAddress(host, &address)) return g_lastError;
    DottedText(address, m_peerAddress);
    // An object can connect again: its earlier handle is closed first, so it does not leak.
    CloseHandle(&m_handle);
    m_handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_handle < 0) {
        m_handle = INVALID_SOCKET_HANDLE;
        Network_LogSocketError();
        return g_lastError = SOCKET_ERROR_RESULT;
    }
    SetInt(m_handle, IPPROTO_TCP, TCP_NODELAY, 1);
    sockaddr_in to = MakeAddress(address, port);
    int result = connect(m_handle, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (result != 0 && errno == EINPROGRESS) {
        // Wait in short slices so servers of this process can accept meanwhile.
        const int64_t deadline = NowMs() + timeoutMs;
        // Counts as timed out until poll reports an outcome; a time-out of 0 therefore fails
        // without one poll.
        result = SOCKET_ERROR_RESULT;
        errno = ETIMEDOUT;
        while (NowMs() < deadline) {
            if (pollBetween) pollBetween();
            pollfd pfd = {m_handle, POLLOUT, 0};
            if (poll(&pfd, 1, 5) > 0) {
                // poll also wakes for a refused connection, so readiness alone proves nothing;
                // SO_ERROR holds the real outcome, with 0 for connected.
                int error = 0;
                socklen_t length = sizeof error;
                getsockopt(m_handle, SOL_SOCKET, SO_ERROR, &error, &length);
                result = error == 0 ? 0 : SOCKET_ERROR_RESULT;
                errno = error;
                break;
            }
        }
    }
    if (result != 0) {
        // Logged before the close, because the log line is chosen from errno and closing may
        // change it.
        Network_LogSocketError();
        CloseHandle(&m_handle);
        result = SOCKET_ERROR_RESULT;
    }
    g_lastError = result;
    return result;
}

// Three kinds of result: a positive resolver code, a negative send failure, or 0 for success.
int xjSocket::SendTo(const char* host, int port, const void* bytes, int count) {
    uint32_t address = 0;
    if (!Network_ResolveAddress(host, &address)) return g_lastError;
    if (m_handle == INVALID_SOCKET_HANDLE) return -2;
    return SendToAddress(m_handle, MakeAddress(address, port), bytes, count);
}

int xjSocket::Broadcast(int port, const void* bytes, int count) {
    // The broadcast socket is opened at the first use and kept for later calls until Close; it is
    // separate from m_handle, so a stream socket can broadcast too.
    if (m_broadcastHandle == INVALID_SOCKET_HANDLE) {
        m_broadcastHandle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_broadcastHandle < 0) {
            m_broadcastHandle = INVALID_SOCKET_HANDLE;
            return -1;
        }
        SetInt(m_broadcastHandle, SOL_SOCKET, SO_BROADCAST, 1);
    }
    return SendToAddress(m_broadcastHandle, MakeAddress(htonl(INADDR_BROADCAST), port), bytes, count);
}

// Closes the main handle only and leaves the broadcast socket open, unlike Close.
int xjSocket::Disconnect() {
    if (m_handle == INVALID_SOCKET_HANDLE) return -1;
    shutdown(m_handle, SHUT_RDWR);
    const int r = close(m_handle);
    m_handle = INVALID_SOCKET_HANDLE;
    return r;
}

void xjSocket::Close() {
    CloseHandle(&m_handle);
    CloseHandle(&m_broadcastHandle);
}

int xjSocket::LocalPort() const {
    sockaddr_in a = {};
    socklen_t length = sizeof a;
    if (m_handle == INVALID_SOCKET_HANDLE || getsockname(m_handle, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return -1;
    return ntohs(a.sin_port);
}

// --- module ----------------------------------------------------------------------

void Network_StartWinsock() {
    // POSIX sockets need no start; the flag keeps the once-only rule visible.
    g_started = true;
}

bool Network_WinsockStarted() { return g_started; }

int Network_LastSocketError() { return g_lastError; }

bool Network_ResolveAddress(const char* host, uint32_t* address) {
    if (host == nullptr) host = "";
    if (std::strcmp(host, "localhost") == 0) host = "127.0.0.1";
    in_addr dotted = {};
    // Dotted text is converted without a lookup; other names go to getaddrinfo, which can block
    // the caller while it asks the name server.
    if (inet_pton(AF_INET, host, &dotted) == 1) {
        *address = dotted.s_addr;
        return true;
    }
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    const int r = getaddrinfo(host, nullptr, &hints, &found);
    if (r != 0 || found == nullptr) {
        // A temporary failure becomes 11002, an unknown name or permanent failure 11001, and
        // whatever else went wrong 11003.
        g_lastError = r == EAI_AGAIN ? NETWORK_TRY_AGAIN
                      : (r == EAI_NONAME || r == EAI_FAIL) ? NETWORK_HOST_NOT_FOUND
                                                           : NETWORK_NO_RECOVERY;
        if (found) freeaddrinfo(found);
        return false;
    }
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

bool Network_ResolveText(const char* host, char* out) {
    uint32_t address = 0;
    if (!Network_ResolveAddress(host, &address)) return false;
    DottedText(address, out);
    return true;
}

// The Winsock names are kept in the text although the values are POSIX ones. Errors without a
// case, such as ECONNRESET, give null and so produce no log line.
const char* Network_SocketErrorText(int error) {
    switch (error) {
        case EINTR: return "Error (WSAEINTR): interrupted system call\r\n";
        case EBADF: return "Error (WSAEBADF): bad file number\r\n";
        case EACCES: return "Error (WSAEACCES): permission denied\r\n";
        case EFAULT: return "Error (WSAEFAULT): bad address\r\n";
        case EINVAL: return "Error (WSAEINVAL): invalid argument\r\n";
        case EMFILE: return "Error (WSAEMFILE): too many open files\r\n";
        case EWOULDBLOCK: return "Error (WSAEWOULDBLOCK): operation would block\r\n";
        case EINPROGRESS: return "Error (WSAEINPROGRESS): operation now in progress\r\n";
        case EALREADY: return "Error (WSAEALREADY): operation already in progress\r\n";
        case ENOTSOCK: return "Error (WSAENOTSOCK): socket operation on non-socket\r\n";
        case EDESTADDRREQ: return "Error (WSAEDESTADDRREQ): destination address required\r\n";
        case EMSGSIZE: return "Error (WSAEMSGSIZE): message too long\r\n";
        case EPROTOTYPE: return "Error (WSAEPROTOTYPE): protocol wrong type for socket\r\n";
        case ENOPROTOOPT: return "Error (WSAENOPROTOOPT): bad protocol option\r\n";
        case EPROTONOSUPPORT: return "Error (WSAEPROTONOSUPPORT): protocol not suppported\r\n";
        case EOPNOTSUPP: return "Error (WSAEOPNOTSUPP): operation not supported on socket\r\n";
        case ETIMEDOUT: return "Error (WSAETIMEDOUT): Connection timed out.\r\n";
        case ECONNREFUSED: return "Error (WSAECONNREFUSED): Connection refused.\r\n";
        default: return nullptr;
    }
}

// If the handle has no peer, out becomes empty text and the port keeps the value the caller gave
// it.
void Network_PeerText(int handle, char* out, int* port) {
    sockaddr_in a = {};
    socklen_t length = sizeof a;
    out[0] = 0;
    if (getpeername(handle, reinterpret_cast<sockaddr*>(&a), &length) != 0) return;
    DottedText(a.sin_addr.s_addr, out);
    *port = ntohs(a.sin_port);
}

// Call it right after the failing call, since another library call in between may replace errno.
void Network_LogSocketError() {
    const char* text = Network_SocketErrorText(errno);
    if (text) DebugConsole->Output("%s", text);
}
