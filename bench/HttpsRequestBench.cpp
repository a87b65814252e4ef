// What one https GET costs the process (every thread's processor time,
// the workers' included) against a TLS server on 127.0.0.1, trusting either
// the system's certificate bundle (with the server's certificate added) or
// that one certificate alone. Reading and parsing a bundle of a hundred and
// more certificates for every request would make the first many times the
// second; with the parsed store kept between requests they cost about the
// same. Needs the openssl tool (it makes the certificate and serves).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Files/Networking/Http.h"

extern char** environ;

namespace {

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

pid_t Spawn(const std::vector<std::string>& args, const std::string& dir) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

bool Listening(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return up;
}

// The server, its certificate and the two bundles, made once per run.
struct TlsServer {
    std::string dir, why;
    int port = 0;
    pid_t pid = 0;
    pid_t owner = getpid();

    TlsServer() {
        char made[] = "/tmp/larkspire-httpsbench-XXXXXX";
        if (mkdtemp(made) == nullptr) {
            why = "no temporary folder";
            return;
        }
        dir = made;
        const pid_t req = Spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                 "-nodes", "-keyout", "key.pem", "-out", "cert.pem", "-days", "1", "-subj",
                                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                                dir);
        int status = -1;
        if (req == 0 || waitpid(req, &status, 0) != req || status != 0) {
            why = "the openssl tool could not make a certificate";
            return;
        }
        std::ifstream system(kSystemBundle, std::ios::binary), own(dir + "/cert.pem", std::ios::binary);
        if (!system) {
            why = std::string("no system bundle at ") + kSystemBundle;
            return;
        }
        std::ofstream(dir + "/system.pem", std::ios::binary) << system.rdbuf() << own.rdbuf();
        std::ofstream(dir + "/page", std::ios::binary) << "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nsecure";
        port = FreePort();
        pid = Spawn({"openssl", "s_server", "-quiet", "-HTTP", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                     "cert.pem", "-key", "key.pem"},
                    dir);
        for (int i = 0; pid != 0 && i < 500 && !Listening(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (pid == 0 || !Listening(port)) why = "the openssl test server did not start";
    }
    ~TlsServer() {
        if (getpid() != owner) return;
        if (pid != 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
};

TlsServer& Server() {
    static TlsServer server;
    return server;
}

// One GET to its end: false when it did not bring the page.
bool GetOnce(const std::string& url) {
    const int id = Http_NextAsyncId();
    if (!Http_Get(url.c_str(), 0, nullptr, nullptr, nullptr)) return false;
    for (;;) {
        Http_ReapThreads();
        HTTP_REQ_CONTEXT* c = Http_FindRequest(id);
        if (c == nullptr) return false;
        if (c->m_state == HTTP_STATE_COMPLETE) {
            const bool ok = c->m_status == 200 && c->m_received == 7;  // "secure" and the counted zero
            Http_RemoveRequest(c);
            return ok;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// The bundle trusted: the system's with the server's certificate, or that certificate alone.
void BM_HttpsGet(benchmark::State& state, const char* bundleFile) {
    TlsServer& server = Server();
    if (!server.why.empty()) {
        state.SkipWithError(server.why.c_str());
        return;
    }
    const std::string bundle = server.dir + "/" + bundleFile;
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port) + "/page";
    Http_SetTestRoute(nullptr, bundle.c_str());
    for (auto _ : state) {
        if (!GetOnce(url)) {
            state.SkipWithError("the request failed");
            break;
        }
    }
    Http_Shutdown();
    Http_SetTestRoute(nullptr, nullptr);
}
BENCHMARK_CAPTURE(BM_HttpsGet, system_bundle, "system.pem")->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HttpsGet, one_certificate, "cert.pem")->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
