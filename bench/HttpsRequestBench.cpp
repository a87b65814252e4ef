// What one https GET costs the process (every thread's processor time,
// the workers' included) against a TLS server on 127.0.0.1, trusting either
// the system's certificate bundle (with the server's certificate added) or
// that one certificate alone. Reading and parsing a bundle of a hundred and
// more certificates for every request would make the first many times the
// second; with the parsed store kept between requests they cost about the
// same. Needs the openssl tool (it makes the certificate and serves).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "Files/Networking/Http.h"
#include "Files/Networking/TlsServer.h"

namespace {

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// The server, once per run, and the system's bundle with its certificate
// added beside the certificate alone.
struct BenchServer {
    TlsServer tls;
    std::string why = tls.why();

    BenchServer() {
        if (!tls.ok()) return;
        std::ifstream system(kSystemBundle, std::ios::binary), own(tls.certificate(), std::ios::binary);
        if (!system) why = std::string("no system bundle at ") + kSystemBundle;
        std::ofstream(tls.file("system.pem"), std::ios::binary) << system.rdbuf() << own.rdbuf();
    }
};

BenchServer& Server() {
    static BenchServer server;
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
    BenchServer& server = Server();
    if (!server.why.empty()) {
        state.SkipWithError(server.why.c_str());
        return;
    }
    const std::string bundle = server.tls.file(bundleFile);
    const std::string url = "https://127.0.0.1:" + std::to_string(server.tls.port()) + "/page";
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
