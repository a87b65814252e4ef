// HTTP requests against a loopback server: what the event-62 maps carry for
// GET, POST, a general request, a download, 404, redirects, a body shorter
// than its announced length, the worker limit with its queue, and the speed
// floor that frees workers held by a server that stalls or trickles.
#include "Files/Networking/Http.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Files/Buffer/IBuffer.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_Http.h"
#include "Files/Function/Function_Services.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Support/DS_Map.h"
#include "Files/Networking/LoopbackServer.h"
#include "Files/Networking/TlsServer.h"
#include "support/ConsoleCapture.h"
#include "support/ScriptHarness.h"
#include "support/TestSupport.h"

using testsupport::ScriptHarness;

namespace {

using Fields = std::map<std::string, std::string>;

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A map's entries as key -> short value form.
Fields MapFields(int32_t index) {
    Fields out;
    CDS_Map* m = DS_MapFromIndex(index);
    if (m == nullptr) return out;
    for (const VMValue* k = m->FindFirst(); k != nullptr; k = m->FindNext(k))
        out[k->str ? k->str : "?"] = testsupport::ValueForm(m->Find(k)->value);
    return out;
}

class HttpRequests : public ::testing::Test {
protected:
    void SetUp() override {
        m_console = DebugConsole;
        DebugConsole = &m_capture;
        m_oldSave = LoadSave_GetSaveDirectory();
        LoadSave_SetSaveDirectory((m_dir.path() + "/").c_str());
    }
    void TearDown() override {
        Http_Shutdown();
        Http_SetSpeedFloor(0, 0);
        Http_SetTestRoute(nullptr, nullptr);
        DebugConsole = m_console;
        LoadSave_SetSaveDirectory(m_oldSave.c_str());
    }
    double Start(const std::string& call) { return h.Eval(call, true).real(); }

    // Steps the reaper until the request completes; its map's fields (the
    // request is then removed as the walk would). The wait is generous (two
    // minutes): a 64 MiB body under a thread sanitizer on a busy machine
    // takes seconds; the limit only ends a broken run.
    Fields Finish(int id, Fields* progress = nullptr) {
        for (int i = 0; i < 24000; ++i) {
            Http_ReapThreads();
            HTTP_REQ_CONTEXT* c = Http_FindRequest(id);
            if (c == nullptr) return {};
            if (c->m_state == HTTP_STATE_RECEIVING && progress != nullptr) {
                int32_t map = -1;
                Run_HttpProgressMap(c, nullptr, &map);
                *progress = MapFields(map);
                Http_DestroyMap(map);
            }
            if (c->m_state == HTTP_STATE_COMPLETE) {
                int32_t map = -1;
                EXPECT_EQ(c->m_pCompletion(c, c->m_pUserData, &map), 62);
                Fields f = MapFields(map);
                if (f.count("response_headers") && f["response_headers"] != "-1")
                    m_headers = MapFields(std::stoi(f["response_headers"]));
                Http_DestroyMap(map);
                if (c->m_pCleanup) c->m_pCleanup(c);
                Http_RemoveRequest(c);
                return f;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "request " << id << " never completed";
        return {};
    }

    testsupport::TempDir m_dir;
    LoopbackServer server;
    ScriptHarness h{{InitDSFunctions, InitFileFunctions}};
    testsupport::CaptureConsole m_capture;
    tagIConsole* m_console = nullptr;
    Fields m_headers;
    std::string m_oldSave;
};

std::string Q(const std::string& s) { return "\"" + s + "\""; }

// Accepts connections on 127.0.0.1 and holds them; they close when it goes.
// Silent, it never answers. Trickling, it sends a response head announcing
// `limit` bytes, then one body byte per interval until they are all sent.
class StallingServer {
public:
    explicit StallingServer(int intervalMs = 0, int limit = 0) : m_intervalMs(intervalMs), m_limit(limit) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_fd, 16);
        socklen_t n = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Loop(); });
    }
    ~StallingServer() {
        m_stop = true;
        m_thread.join();
        for (const Held& h : m_held) close(h.fd);
        close(m_fd);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/stall"; }

private:
    struct Held {
        int fd;
        int sent;
    };
    void Loop() {
        auto next = std::chrono::steady_clock::now();
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 5) > 0) {
                const int c = accept(m_fd, nullptr, nullptr);
                if (c < 0) continue;
                if (m_intervalMs > 0) {
                    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(m_limit) + "\r\n\r\n";
                    send(c, head.data(), head.size(), MSG_NOSIGNAL);
                }
                m_held.push_back(Held{c, 0});
            }
            if (m_intervalMs <= 0 || std::chrono::steady_clock::now() < next) continue;
            next += std::chrono::milliseconds(m_intervalMs);
            for (Held& h : m_held)
                if (h.sent < m_limit && send(h.fd, "t", 1, MSG_NOSIGNAL) == 1) ++h.sent;
        }
    }
    int m_fd = -1;
    int m_port = 0;
    int m_intervalMs;
    int m_limit;
    std::atomic<bool> m_stop{false};
    std::vector<Held> m_held;
    std::thread m_thread;
};

TEST_F(HttpRequests, GetGivesTheTextMapAndHeadersFieldByField) {
    const double id = Start("http_get(" + Q(server.Url("/page")) + ")");
    ASSERT_GE(id, 0);
    Fields f = Finish(int(id));
    EXPECT_EQ(f["id"], std::to_string(int(id)));
    EXPECT_EQ(f["url"], Q(server.Url("/page")));
    EXPECT_EQ(f["result"], "\"hello\"");
    EXPECT_EQ(f["http_status"], "200");
    EXPECT_EQ(f["status"], "0");
    EXPECT_NE(f["response_headers"], "-1");
    EXPECT_EQ(f.size(), 6u);
    EXPECT_EQ(m_headers["X-Test"], "\"one\"");
    EXPECT_EQ(m_headers["Content-Length"], "\"5\"");
    EXPECT_EQ(server.lastMethod, "GET");
}

TEST_F(HttpRequests, PostAndGeneralRequestsSendTheirBodiesAndHeaders) {
    Fields f = Finish(int(Start("http_post_string(" + Q(server.Url("/echo")) + ", \"a=1&b=2\")")));
    EXPECT_EQ(f["result"], "\"a=1&b=2\"");
    EXPECT_EQ(server.lastMethod, "POST");
    EXPECT_NE(server.lastHeaders.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);

    // The map goes by its number: each run of the harness starts with fresh
    // instance variables, so a name set in one run is unset in the next.
    const std::string headers = std::to_string(int(Start("ds_map_create()")));
    ASSERT_TRUE(h.Run("ds_map_add(" + headers + ", \"X-Game\", \"lark\");", true));
    f = Finish(int(Start("http_request(" + Q(server.Url("/echo")) + ", \"PUT\", " + headers + ", \"payload\")")));
    EXPECT_EQ(f["result"], "\"payload\"");
    EXPECT_EQ(server.lastMethod, "PUT");
    EXPECT_NE(server.lastHeaders.find("X-Game: lark"), std::string::npos) << server.lastHeaders;
    ASSERT_TRUE(h.Run("ds_map_destroy(" + headers + ");", true));
}

TEST_F(HttpRequests, GeneralRequestsSendTheMethodGivenAndOnlyAMethodName) {
    struct Case {
        const char* method;
        const char* body;
        const char* sent;
        bool typed;  // a form content type went with it
    } cases[] = {
        {"GET", "", "GET", false},
        {"DELETE", "", "DELETE", false},
        {"PATCH", "x=1", "PATCH", false},
        {"POST", "x=1", "POST", true},
    };
    for (const Case& c : cases) {
        const std::string call = "http_request(" + Q(server.Url("/echo")) + ", " + Q(c.method) + ", -1, " + Q(c.body) + ")";
        Fields f = Finish(int(Start(call)));
        EXPECT_EQ(server.lastMethod, c.sent) << c.method;
        EXPECT_EQ(server.lastBody, c.body) << c.method;
        EXPECT_EQ(server.lastHeaders.find("Content-Type") != std::string::npos, c.typed) << server.lastHeaders;
        EXPECT_EQ(f["result"], Q(c.body)) << c.method;
    }
    // Anything that is not one token never reaches the wire.
    for (const char* method : {"GET\r\nX-Smuggled: 1", "GET / HTTP/1.1\r\n\r\nGET", "G ET", "GET\n", "P\x01"}) {
        m_capture.out.clear();
        EXPECT_FALSE(Http_Request(server.Url("/echo").c_str(), method, "", "", nullptr, nullptr, nullptr));
        EXPECT_NE(m_capture.out.find("http_request: the method is not a method name"), std::string::npos);
    }
    EXPECT_EQ(Http_ListHead(), nullptr);
}

TEST_F(HttpRequests, ABodyPastTheLargestKeptIsAFailure) {
    Fields f = Finish(int(Start("http_get(" + Q(server.Url("/endless")) + ")")));
    EXPECT_EQ(f["status"], "-1");
    EXPECT_EQ(f["result"], "\"\"");
    EXPECT_NE(m_capture.out.find("larger than the largest body kept"), std::string::npos);
}

TEST_F(HttpRequests, ARequestIntoABufferWritesAtItsPosition) {
    const int b = Buffer_Create(4, 1, 1);  // grows
    Fields f = Finish(int(Start("http_request(" + Q(server.Url("/page")) + ", \"GET\", -1, " + std::to_string(b) + ")")));
    EXPECT_EQ(f["result"], "6");  // five bytes and the counted zero
    EXPECT_EQ(f["contentLength"], "6");
    EXPECT_EQ(f["sizeDownloaded"], "6");
    EXPECT_EQ(f["status"], "0");
    EXPECT_EQ(f.size(), 8u);
    IBuffer* buffer = Buffer_Get(b);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->m_pData), 5), "hello");
    Buffer_Delete(b);
}

// A 100-byte answer (101 bytes with the counted zero) into each kind of
// buffer: a grow buffer takes it all from its position, a fixed or fast one
// keeps its size and takes what fits, a wrap buffer keeps the last lap.
// "result" is the position after the copy. The position may move between
// the call and the answer; the copy starts where it is then.
TEST_F(HttpRequests, ARequestIntoABufferFillsItAsItsKindSays) {
    std::string answer;
    for (int i = 0; i < 10; ++i) answer += "0123456789";
    server.extra["/hundred"] = answer;
    const std::string full = answer + std::string(1, '\0');
    struct Case {
        const char* name;
        int kind, size, movedTo;
        int newSize, result;
        std::string bytes;
    };
    const Case cases[] = {
        {"grow", eBuffer_Grow, 4, 0, 101, 101, full},
        {"grow, position moved", eBuffer_Grow, 4, 2, 103, 103, std::string(2, '\0') + full},
        {"fixed", eBuffer_Fixed, 4, 0, 4, 4, "0123"},
        {"fixed, position moved", eBuffer_Fixed, 4, 1, 4, 4, std::string(1, '\0') + "012"},
        {"fixed, full", eBuffer_Fixed, 4, 4, 4, 4, std::string(4, '\0')},
        {"fast", eBuffer_Fast, 4, 0, 4, 4, "0123"},
        // Bytes 93..100 of the answer, laid from 93 mod 8 = 5 round the ring.
        {"wrap", eBuffer_Wrap, 8, 0, 8, 5, full.substr(96, 5) + full.substr(93, 3)},
    };
    for (const Case& c : cases) {
        const int b = Buffer_Create(c.size, c.kind, 1);
        const double id = Start("http_request(" + Q(server.Url("/hundred")) + ", \"GET\", -1, " + std::to_string(b) + ")");
        ASSERT_GE(id, 0) << c.name;
        Buffer_Get(b)->m_Tell = c.movedTo;
        Fields f = Finish(int(id));
        EXPECT_EQ(f["result"], std::to_string(c.result)) << c.name;
        EXPECT_EQ(f["contentLength"], "101") << c.name;
        EXPECT_EQ(f["sizeDownloaded"], "101") << c.name;
        EXPECT_EQ(f["status"], "0") << c.name;
        IBuffer* buffer = Buffer_Get(b);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->m_Size, c.newSize) << c.name;
        EXPECT_EQ(buffer->m_Tell, c.result) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->m_pData), size_t(buffer->m_Size)), c.bytes) << c.name;
        Buffer_Delete(b);
    }
}

// A buffer deleted while its request is on the way takes no answer, and
// neither does a buffer made since at its index (nor one made at an index
// that named no buffer when the request started): "result" is then -1.
TEST_F(HttpRequests, AnAnswerGoesOnlyIntoTheBufferItWasGiven) {
    std::string answer;
    for (int i = 0; i < 10; ++i) answer += "0123456789";
    server.extra["/hundred"] = answer;
    struct Row {
        const char* name;
        bool given, reused;
    } rows[] = {
        {"deleted, its index taken again", true, true},
        {"deleted, its index left empty", true, false},
        {"no buffer at the index, one made there since", false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int index = r.given ? Buffer_Create(8, eBuffer_Fixed, 1) : Buffer_AllocIndex();
        const double id =
            Start("http_request(" + Q(server.Url("/hundred")) + ", \"GET\", -1, " + std::to_string(index) + ")");
        ASSERT_GE(id, 0);
        if (r.given) Buffer_Delete(index);
        const int later = r.reused ? Buffer_Create(4, eBuffer_Wrap, 1) : -1;
        if (r.reused) {
            ASSERT_EQ(later, index) << "the later buffer takes the index";
        }
        Fields f = Finish(int(id));
        EXPECT_EQ(f["result"], "-1");
        EXPECT_EQ(f["status"], "0") << "the answer arrived";
        if (r.reused) {
            IBuffer* b = Buffer_Get(later);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->m_Tell, 0);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(b->m_pData), 4), std::string(4, '\0'));
            Buffer_Delete(later);
        }
    }
}

TEST_F(HttpRequests, ADownloadLandsInTheSaveArea) {
    Fields f = Finish(int(Start("http_get_file(" + Q(server.Url("/page")) + ", \"dl/page.txt\")")));
    EXPECT_EQ(f["status"], "0");
    EXPECT_EQ(f["result"], Q(m_dir.path() + "/dl/page.txt"));
    EXPECT_EQ(ReadFileText(m_dir.path() + "/dl/page.txt"), "hello");
    // A name that leaves the save area starts nothing.
    EXPECT_EQ(Start("http_get_file(" + Q(server.Url("/page")) + ", \"../escape.txt\")"), -1);
}

// The file's folders are there as soon as the download starts, before any
// byte arrives.
TEST_F(HttpRequests, ADownloadMakesItsFoldersWhenItStarts) {
    const int id = int(Start("http_get_file(" + Q(server.Url("/page")) + ", \"later/sub/page.txt\")"));
    ASSERT_GE(id, 0);
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.path() + "/later/sub"));
    EXPECT_EQ(Finish(id)["status"], "0");
}

TEST_F(HttpRequests, StatusesRedirectsAndFailuresAsTheMapsSayThem) {
    struct Case {
        const char* path;
        const char* httpStatus;
        const char* status;
        const char* result;
    } cases[] = {
        {"/missing", "404", "0", "\"not found\""},
        {"/redirect", "200", "0", "\"hello\""},
        {"/empty", "200", "0", "\"\""},     // the counted zero byte arrived
        {"/huge", "200", "-1", "\"\""},     // announced 4 GB, sent five bytes: a failed read
        {"/ftp-redirect", "302", "-1", "\"\""},  // only http and https are followed
    };
    for (const Case& c : cases) {
        Fields f = Finish(int(Start("http_get(" + Q(server.Url(c.path)) + ")")));
        EXPECT_EQ(f["http_status"], c.httpStatus) << c.path;
        EXPECT_EQ(f["status"], c.status) << c.path;
        if (std::string(c.status) == "0") {
            EXPECT_EQ(f["result"], c.result) << c.path;
        }
    }
    EXPECT_NE(m_capture.out.find("HttpError:"), std::string::npos);
    // A closed port fails in the connection and completes with status -1.
    Fields f = Finish(int(Start("http_get(\"http://127.0.0.1:1/x\")")));
    EXPECT_EQ(f["http_status"], "200");
    EXPECT_EQ(f["status"], "-1");
}

TEST_F(HttpRequests, OnlyHttpAndHttpsUrlsStartAndIdsFollowEachOther) {
    EXPECT_EQ(Start("http_get(\"ftp://host/x\")"), -1);
    EXPECT_EQ(Start("http_get(\"HTTP://host\")"), -1);
    EXPECT_EQ(Start("http_get(\"file:///etc/passwd\")"), -1);
    const double a = Start("http_get(" + Q(server.Url("/page")) + ")");
    const double b = Start("http_get(" + Q(server.Url("/page")) + ")");
    EXPECT_EQ(b, a + 1);
    Finish(int(a));
    Finish(int(b));
}

TEST_F(HttpRequests, NineRequestsRunEightAtOnceAndTheNinthWaits) {
    int ids[9];
    for (int& id : ids) id = int(Start("http_get(" + Q(server.Url("/page")) + ")"));
    EXPECT_EQ(Http_ThreadCount(), 8);
    EXPECT_EQ(Http_FindRequest(ids[8])->m_state, HTTP_STATE_QUEUED);
    for (int id : ids) EXPECT_EQ(Finish(id)["result"], "\"hello\"");
    EXPECT_EQ(Http_ThreadCount(), 0);
}

// Eight requests to a server that never answers, or that trickles a byte
// now and then, hold every worker only for one window of the speed floor:
// each fails as a failed request does, and the request waiting behind them
// then runs. The trickle (one byte per 50 ms, 60 bytes in all) would end in
// three seconds as a success if each byte restarted an idle timer.
TEST_F(HttpRequests, TransfersSlowerThanTheFloorFailWithinOneWindow) {
    EXPECT_EQ(Http_SpeedFloor(), HTTP_SPEED_FLOOR_BYTES_PER_S);
    EXPECT_EQ(Http_SpeedWindow(), HTTP_SPEED_WINDOW_MS);
    struct Case {
        int intervalMs;
        const char* logged;
    } cases[] = {
        {0, "HttpError:InternetReadFile: no data came for "},
        {50, " a second\n"},
    };
    // 100 bytes a second asks 30 in a 300 ms window; the trickle brings about 6.
    Http_SetSpeedFloor(100, 300);
    for (const Case& c : cases) {
        m_capture.out.clear();
        StallingServer stalling(c.intervalMs, 60);
        int stalled[HTTP_MAX_THREADS];
        for (int& id : stalled) id = int(Start("http_get(" + Q(stalling.Url()) + ")"));
        const int waiting = int(Start("http_get(" + Q(server.Url("/page")) + ")"));
        EXPECT_EQ(Http_FindRequest(waiting)->m_state, HTTP_STATE_QUEUED);
        for (int id : stalled) {
            Fields f = Finish(id);
            EXPECT_EQ(f["status"], "-1") << c.intervalMs;
            EXPECT_EQ(f["http_status"], "200") << c.intervalMs;  // no response, or the trickle's head
            EXPECT_EQ(f["result"], "\"\"") << c.intervalMs;
        }
        EXPECT_NE(m_capture.out.find(c.logged), std::string::npos) << m_capture.out;
        EXPECT_EQ(Finish(waiting)["result"], "\"hello\"");
    }
}

TEST_F(HttpRequests, ProgressMapsCarryTheAnnouncedAndReceivedSizes) {
    HTTP_REQ_CONTEXT* c = new HTTP_REQ_CONTEXT("http://x/", 0, nullptr, nullptr, nullptr);
    c->m_contentLength = 100;
    c->m_received = 40;
    int32_t map = -1;
    EXPECT_EQ(Run_HttpProgressMap(c, nullptr, &map), 62);
    EXPECT_EQ(MapFields(map), (Fields{{"id", std::to_string(c->m_id)},
                                      {"status", "1"},
                                      {"url", "\"http://x/\""},
                                      {"contentLength", "100"},
                                      {"sizeDownloaded", "40"}}));
    Http_DestroyMap(map);
    Http_RemoveRequest(c);
}

// Port 443 is TLS: a GET to it goes secure even when the URL says "http://",
// and every "https://" URL goes secure whatever its port; the certificate is
// checked all the same. The requests to port 443 are routed to the test
// server's port; the maps still name the game's URL.
TEST_F(HttpRequests, PortFourFourThreeAndHttpsUrlsAreSpokenOverTls) {
    TlsServer tls;
    if (!tls.ok()) GTEST_SKIP() << tls.why();
    const std::string port = std::to_string(tls.port());
    Http_SetTestRoute(("127.0.0.1:443:127.0.0.1:" + port).c_str(), tls.certificate().c_str());
    struct Case {
        std::string url;
        const char* status;
        const char* result;
    };
    const Case cases[] = {
        {"http://127.0.0.1:443/page", "0", "\"secure\""},
        {"https://127.0.0.1:" + port + "/page", "0", "\"secure\""},
        {"http://127.0.0.1:" + port + "/page", "-1", "\"\""},     // plain HTTP to a TLS port
        {"https://localhost:" + port + "/page", "-1", "\"\""},    // the certificate names another host
    };
    for (const Case& c : cases) {
        Fields f = Finish(int(Start("http_get(" + Q(c.url) + ")")));
        EXPECT_EQ(f["status"], c.status) << c.url;
        EXPECT_EQ(f["result"], c.result) << c.url;
        EXPECT_EQ(f["url"], Q(c.url));
    }
    // A general request follows the same rule.
    const std::string headers = std::to_string(int(Start("ds_map_create()")));
    Fields f = Finish(int(Start("http_request(\"http://127.0.0.1:443/page\", \"GET\", " + headers + ", \"\")")));
    EXPECT_EQ(f["result"], "\"secure\"");
    // Right after requests that trusted the server, on the transfer handles
    // they kept, a bundle without its certificate refuses it.
    Http_SetTestRoute(("127.0.0.1:443:127.0.0.1:" + port).c_str(), "/etc/ssl/certs/ca-certificates.crt");
    f = Finish(int(Start("http_get(\"https://127.0.0.1:" + port + "/page\")")));
    EXPECT_EQ(f["status"], "-1");
    EXPECT_EQ(f["result"], "\"\"");
}

// Kept transfer handles hold the certificates they parsed from the bundle.
// When the bundle file changes (an authority taken out of the system's
// trust), the next requests read it anew: eight at once, so that every kept
// handle is tried, before the change, after it (twice) and after it is undone.
TEST_F(HttpRequests, KeptHandlesReadTheBundleAgainWhenItChanges) {
    TlsServer tls;
    if (!tls.ok()) GTEST_SKIP() << tls.why();
    const std::string bundle = tls.file("bundle.pem");
    const std::string own = ReadFileText(tls.certificate());
    std::ofstream(bundle, std::ios::binary) << own;
    Http_SetTestRoute(nullptr, bundle.c_str());
    const std::string url = "https://127.0.0.1:" + std::to_string(tls.port()) + "/page";
    auto accepted = [&]() {
        std::vector<int> ids;
        for (int i = 0; i < HTTP_MAX_THREADS; ++i) ids.push_back(int(Start("http_get(" + Q(url) + ")")));
        int n = 0;
        for (int id : ids) n += Finish(id)["result"] == "\"secure\"";
        return n;
    };
    EXPECT_EQ(accepted(), HTTP_MAX_THREADS);
    // Another authority in its place (the system's, where there is a bundle).
    std::ofstream(bundle, std::ios::binary | std::ios::trunc) << ReadFileText("/etc/ssl/certs/ca-certificates.crt");
    EXPECT_EQ(accepted(), 0);
    EXPECT_EQ(accepted(), 0);
    std::ofstream(bundle, std::ios::binary | std::ios::trunc) << own;
    EXPECT_EQ(accepted(), HTTP_MAX_THREADS);
}

// Where the bundle file cannot be read, the certificate folder serves alone
// (naming the missing file would refuse every https request); where it can,
// the bundle holds the whole trust and the folder is left out.
TEST_F(HttpRequests, TheFolderServesWhereTheBundleCannotBeRead) {
    TlsServer tls;
    if (!tls.ok()) GTEST_SKIP() << tls.why();
    const std::string folder = tls.folder();
    ASSERT_FALSE(folder.empty()) << "the openssl tool made no certificate folder";
    const std::string other = tls.file("other.pem");
    std::ofstream(other, std::ios::binary) << ReadFileText("/etc/ssl/certs/ca-certificates.crt");
    const std::string missing = tls.file("missing.pem");
    const std::string url = "https://127.0.0.1:" + std::to_string(tls.port()) + "/page";
    const struct {
        const char* name;
        std::string bundle, folder;
        const char* result;
    } cases[] = {
        {"no bundle, the folder holds the server's authority", missing, folder, "\"secure\""},
        {"no bundle, a folder without it", missing, m_dir.path(), "\"\""},
        {"a bundle without it beside the folder", other, folder, "\"\""},
        {"a bundle with it", tls.certificate(), m_dir.path(), "\"secure\""},
    };
    for (const auto& c : cases) {
        Http_SetTestRoute(nullptr, c.bundle.c_str(), c.folder.c_str());
        Fields f = Finish(int(Start("http_get(" + Q(url) + ")")));
        EXPECT_EQ(f["result"], c.result) << c.name;
    }
}

TEST(HttpTransferUrl, TlsForHttpsAndForTheHttpPort443) {
    struct Row {
        const char* url;
        const char* sent;
    };
    const Row rows[] = {
        {"http://host:443/a?b", "https://host:443/a?b"},
        {"http://host:443", "https://host:443"},
        {"HTTP://Host:443/", "https://Host:443/"},
        {"http://user:pw@host:443/", "https://user:pw@host:443/"},
        {"http://[::1]:443/x", "https://[::1]:443/x"},
        {"http://host:0443/", "https://host:0443/"},
        {"http://host:443@other/", "http://host:443@other/"},  // the port is the host's, not the user's
        {"http://host/", "http://host/"},
        {"http://host:4430/", "http://host:4430/"},
        {"http://host:80/p:443", "http://host:80/p:443"},
        {"http://[::443]/", "http://[::443]/"},
        {"http://host:99999999999443/", "http://host:99999999999443/"},
        {"https://host/", "https://host/"},
        {"https://host:80/", "https://host:80/"},
    };
    for (const Row& r : rows) EXPECT_EQ(Http_TransferUrl(r.url), r.sent) << r.url;
}

}  // namespace
