// A small HTTP/1.0 server on 127.0.0.1 for the request tests: one thread,
// one connection at a time, answers chosen by path.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>

// Listens on a loopback port picked by the kernel and answers requests from a background thread,
// one connection at a time. The constructor has the port listening before it returns, so Url()
// works at once. Loop() accepts a connection and passes it to Serve(), which reads one request,
// records its method, headers and body, replies by path and closes. The recorded strings and extra
// carry no lock: they are stored before the reply goes out, so a client reads them only once it
// has its answer.
class LoopbackServer {
public:
    LoopbackServer() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in a is still 0, which lets the kernel choose a free one; getsockname() below
        // reads back which it was.
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_fd, 16);
        socklen_t n = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
        // Started last, because Loop() uses m_fd as soon as it runs.
        m_thread = std::thread([this] { Loop(); });
    }
    ~LoopbackServer() {
        // Loop() sees the flag after its current poll or request, and the join comes before
        // close() so the thread never polls a closed descriptor.
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // Further bodies by path; set before any request is made.
    std::map<std::string, std::string> extra;
    std::string lastBody;    // of the last request (read after its answer arrived)
    std::string lastMethod;
    std::string lastHeaders;

private:
    void Loop() {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const int c = accept(m_fd, nullptr, nullptr);
            if (c >= 0) Serve(c);
        }
    }
    // send() may take only part of the string, so the rest is offered again. MSG_NOSIGNAL turns a
    // client that hung up into a false return instead of a SIGPIPE that would end the test
    // process.
    static bool Send(int c, const std::string& s) {
        size_t off = 0;
        while (off < s.size()) {
            const ssize_t n = send(c, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return false;
            off += size_t(n);
        }
        return true;
    }
    void Serve(int c) {
        std::string in;
        char buf[4096];
        size_t headerEnd;
        // A request may arrive in several pieces; headerEnd stays npos if the peer closes before
        // the blank line.
        while ((headerEnd = in.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            in.append(buf, size_t(n));
        }
        if (headerEnd == std::string::npos) {
            close(c);
            return;
        }
        size_t length = 0;
        const size_t cl = in.find("Content-Length: ");
        // The match must lie before headerEnd, so the same text inside a body is not taken for the
        // header; 16 is the length of "Content-Length: ".
        if (cl != std::string::npos && cl < headerEnd) length = std::stoul(in.substr(cl + 16));
        // The 4 is the blank line itself. Body bytes that came along with the headers are already
        // in the buffer and count here.
        while (in.size() < headerEnd + 4 + length) {
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            in.append(buf, size_t(n));
        }
        lastMethod = in.substr(0, in.find(' '));
        lastHeaders = in.substr(0, headerEnd);
        lastBody = in.substr(headerEnd + 4);
        const size_t s1 = in.find(' ');
        // For "GET /page HTTP/1.0" the spaces are at 3 and 9, so this takes 5 characters from 4:
        // "/page".
        const std::string path = in.substr(s1 + 1, in.find(' ', s1 + 1) - s1 - 1);
        // Looked up first, so an entry in extra replaces a built-in path of the same name.
        if (extra.count(path)) {
            const std::string& body = extra[path];
            Send(c, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        } else if (path == "/page") {
            Send(c, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nX-Test: one\r\nContent-Length: 5\r\n\r\nhello");
        } else if (path == "/json") {
            const std::string body = R"({"name":"lark","n":3,"list":[1,2]})";
            Send(c, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        } else if (path == "/echo") {
            Send(c, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(lastBody.size()) + "\r\n\r\n" + lastBody);
        } else if (path == "/empty") {
            Send(c, "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
        } else if (path == "/redirect") {
            Send(c, "HTTP/1.0 302 Found\r\nLocation: /page\r\nContent-Length: 0\r\n\r\n");
        } else if (path == "/ftp-redirect") {
            Send(c, "HTTP/1.0 302 Found\r\nLocation: ftp://127.0.0.1/x\r\nContent-Length: 0\r\n\r\n");
        } else if (path == "/endless") {
            // Chunks until the client hangs up (at most 96 MiB).
            const std::string chunk = "100000\r\n" + std::string(1 << 20, 'e') + "\r\n";
            // The chunk size is hexadecimal: 100000 is 1 << 20 bytes, the length of the filler. A
            // failed Send() ends the loop.
            bool open = Send(c, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
            for (int i = 0; open && i < 96; ++i) open = Send(c, chunk);
        } else if (path == "/huge") {
            // Announces far more than it sends, then closes.
            Send(c, "HTTP/1.0 200 OK\r\nContent-Length: 4000000000\r\n\r\nshort");
        } else {
            Send(c, "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
        }
        shutdown(c, SHUT_WR);
        close(c);
    }
    int m_fd = -1;
    int m_port = 0;
    // Atomic because the destructor sets it while the server thread reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
