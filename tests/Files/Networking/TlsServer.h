// An https server on 127.0.0.1 for the request tests and the https
// benchmark: the openssl tool's test server on a free port, with a
// certificate made for it that names that address. It serves the files of
// its own temporary folder, each holding its own response head; "page"
// answers "secure".
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

extern char** environ;

class TlsServer {
public:
    TlsServer() {
        char made[] = "/tmp/larkspire-tls-XXXXXX";
        if (mkdtemp(made) == nullptr) {
            m_why = "no temporary folder could be made";
            return;
        }
        m_dir = made;
        const pid_t req = Spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                 "-nodes", "-keyout", "key.pem", "-out", "cert.pem", "-days", "1", "-subj",
                                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        int status = -1;
        if (req == 0 || waitpid(req, &status, 0) != req || status != 0) {
            m_why = "the openssl tool is missing or made no certificate";
            return;
        }
        std::ofstream(file("page"), std::ios::binary) << "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nsecure";
        m_port = FreePort();
        m_pid = Spawn({"openssl", "s_server", "-quiet", "-HTTP", "-accept", "127.0.0.1:" + std::to_string(m_port),
                       "-cert", "cert.pem", "-key", "key.pem"});
        if (m_pid != 0) testsupport::WaitUntil([this] { return Listening(); });
        if (m_pid == 0 || !Listening()) m_why = "the openssl test server did not start";
    }
    ~TlsServer() {
        if (getpid() != m_owner) return;  // a forked child ending is not this server ending
        if (m_pid != 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        std::error_code ignored;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
    }
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    bool ok() const { return m_why.empty(); }
    const std::string& why() const { return m_why; }
    int port() const { return m_port; }
    std::string file(const std::string& name) const { return m_dir + "/" + name; }
    std::string certificate() const { return file("cert.pem"); }
    // A certificate folder as the TLS library reads one, holding the
    // server's certificate under its subject-hash name (the openssl tool's
    // rehash); empty when it could not be made.
    std::string folder() const {
        std::error_code error;
        std::filesystem::create_directories(file("certs"), error);
        std::filesystem::copy_file(certificate(), file("certs/cert.pem"),
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error) return {};
        const pid_t rehash = Spawn({"openssl", "rehash", "certs"});
        int status = -1;
        if (rehash == 0 || waitpid(rehash, &status, 0) != rehash || status != 0) return {};
        return file("certs");
    }

private:
    // Runs a program found on the PATH in the server's folder, silent.
    pid_t Spawn(const std::vector<std::string>& args) const {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, m_dir.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    static sockaddr_in Loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        return a;
    }
    static int FreePort() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = Loopback(0);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        close(fd);
        return ntohs(a.sin_port);
    }
    bool Listening() const {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in a = Loopback(m_port);
        const bool up = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        return up;
    }

    std::string m_dir;
    std::string m_why;
    int m_port = 0;
    pid_t m_pid = 0;
    pid_t m_owner = getpid();
};
