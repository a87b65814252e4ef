// The HTTP workers. A worker writes only into its own context and its
// private fields; the main thread reads the body and builds the header map
// only after it has joined the worker.
#include "Files/Networking/Http.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Networking/Http_Library.h"
#include "Files/Support/DS_Map.h"
#include "Platform/MemoryManager.h"

namespace {

enum class Kind { Get, Post, Full };

struct HTTP_REQ_CONTEXT_CURL : HTTP_REQ_CONTEXT {
    HTTP_REQ_CONTEXT_CURL(const char* url, HttpCompletion completion, HttpCleanup cleanup, void* user, Kind k)
        : HTTP_REQ_CONTEXT(url, HTTP_BUFFER_SIZE, completion, cleanup, user), kind(k) {}
    Kind kind;
    std::string method;   // general requests
    std::string headers;  // general requests: "Key: value\r\n" lines
    std::string body;
    bool hasBody = false;
    // Worker-private until joined.
    std::string rawHeaders;
    std::string errorText;
    bool headersSeen = false;
    // The speed floor: bytes moved either way, header lines included (the
    // library's counts start again at a redirect, so ours add up its steps);
    // when the current window began (steady clock, ms) and the bytes by then.
    int64_t moved = 0;
    curl_off_t lastDown = 0, lastUp = 0;
    int64_t windowStartMs = 0;
    int64_t movedAtWindowStart = 0;
    int floorBytesPerS = HTTP_SPEED_FLOOR_BYTES_PER_S;
    int windowMs = HTTP_SPEED_WINDOW_MS;
    std::string connectTo, certificates, folder;  // tests' route, taken at creation
    // Where the worker takes its trusted certificates from, decided when it
    // starts: a bundle file alone, or (the bundle unreadable) a folder.
    bool bundleAlone = false;
    std::string trustFile, trustFolder;
    // The transfer handle the worker runs on: lent by the main thread when
    // the worker starts and taken back when it is reaped; of which round of
    // kept handles.
    CURL* curl = nullptr;
    uint64_t handleRound = 0;
    std::atomic<bool> finished{false};
};

struct Worker {
    std::thread thread;
    HTTP_REQ_CONTEXT_CURL* context = nullptr;
};

Worker g_workers[HTTP_MAX_THREADS];
int g_threadCount = 0;
std::atomic<bool> g_stop{false};
std::atomic<int> g_floorBytesPerS{HTTP_SPEED_FLOOR_BYTES_PER_S};
std::atomic<int> g_windowMs{HTTP_SPEED_WINDOW_MS};
// Main thread only: copied into each request when it is made.
std::string g_testConnectTo, g_testCertificates, g_testFolder;
// Written once, by the first request that finds the library, before any
// worker starts; workers only read it.
const HttpLibrary* g_curl = nullptr;
// Transfer handles between requests, at most one per worker. A handle keeps
// the certificate store the library parsed from the bundle: a fresh handle
// for every request read and parsed the system's whole bundle each time,
// many times the cost of the rest of an https request. The library keeps
// that store for a day whatever becomes of the file, so the kept handles go
// as soon as the bundle file is another than the one they read (a
// certificate authority taken out of the system's trust is refused from the
// next request on): the round of handles is tied to the file's identity, and
// a handle of an earlier round is dropped when it comes back. Main thread only.
std::vector<CURL*> g_idleHandles;
std::string g_handleTrust;
uint64_t g_handleRound = 0;
// The library's own bundle file and certificate folder, read with the library.
std::string g_systemBundle, g_systemFolder;

std::string DefaultPath(const HttpLibrary* library, CURL* probe, CURLINFO info) {
    char* path = nullptr;
    if (library->easy_getinfo(probe, info, &path) != CURLE_OK || path == nullptr) return {};
    return path;
}

// The library keeps a parsed store only when the certificates come from a
// bundle file alone, not also from a folder of them. Where the bundle can be
// read it holds the whole trust (the system's folder is made from the same
// certificates), so the folder is left out. Where it cannot, naming it would
// fail every https request, so only the folder is named and each request
// parses what it needs from it. Returns the identity of what is trusted.
std::string DecideTrust(HTTP_REQ_CONTEXT_CURL* c) {
    const std::string& bundle = c->certificates.empty() ? g_systemBundle : c->certificates;
    struct stat st{};
    c->bundleAlone = !bundle.empty() && stat(bundle.c_str(), &st) == 0 && access(bundle.c_str(), R_OK) == 0;
    if (!c->bundleAlone) {
        c->trustFile.clear();
        c->trustFolder = c->folder.empty() ? g_systemFolder : c->folder;
        return "folder:" + c->trustFolder;
    }
    c->trustFile = bundle;
    c->trustFolder.clear();
    char identity[160];
    std::snprintf(identity, sizeof identity, ":%llu:%llu:%lld:%lld.%09ld", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
    return "bundle:" + bundle + identity;
}

void LendHandle(HTTP_REQ_CONTEXT_CURL* c) {
    const std::string trust = DecideTrust(c);
    if (trust != g_handleTrust) {
        for (CURL* curl : g_idleHandles) g_curl->easy_cleanup(curl);
        g_idleHandles.clear();
        g_handleTrust = trust;
        ++g_handleRound;
    }
    c->handleRound = g_handleRound;
    if (g_idleHandles.empty()) {
        c->curl = g_curl->easy_init();
        return;
    }
    c->curl = g_idleHandles.back();
    g_idleHandles.pop_back();
}

void TakeBackHandle(HTTP_REQ_CONTEXT_CURL* c) {
    if (c->curl == nullptr) return;
    if (c->handleRound == g_handleRound)
        g_idleHandles.push_back(c->curl);
    else
        g_curl->easy_cleanup(c->curl);
    c->curl = nullptr;
}

bool InitCurl() {
    if (g_curl != nullptr) return true;
    std::string error;
    const HttpLibrary* library = Http_Library(&error);
    if (library == nullptr) {
        DebugConsole->Output("InternetOpen: %s\n", error.c_str());
        return false;
    }
    if (CURL* probe = library->easy_init()) {
        g_systemBundle = DefaultPath(library, probe, CURLINFO_CAINFO);
        g_systemFolder = DefaultPath(library, probe, CURLINFO_CAPATH);
        library->easy_cleanup(probe);
    }
    g_curl = library;
    return true;
}

void SetError(HTTP_REQ_CONTEXT_CURL* c, const char* call, const char* message) {
    if (!c->errorText.empty()) return;
    c->errorText = std::string(call) + ": " + message + "\n";
}

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The response's headers as they arrive; a redirect starts a new block.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* c = static_cast<HTTP_REQ_CONTEXT_CURL*>(user);
    const size_t n = size * count;
    c->moved += int64_t(n);  // header lines are bytes too
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        c->rawHeaders.clear();
        c->headersSeen = false;
    }
    c->rawHeaders.append(data, n);
    return n;
}

// The headers are done when the first body byte (or the end) arrives.
void HeadersDone(HTTP_REQ_CONTEXT_CURL* c, CURL* curl) {
    if (c->headersSeen) return;
    c->headersSeen = true;
    long code = 0;
    if (g_curl->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0) c->m_status = int(code);
    curl_off_t length = -1;
    if (g_curl->easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
        c->m_contentLength = int(std::min<curl_off_t>(length, INT32_MAX));
        const curl_off_t want = std::min<curl_off_t>(length + 1, HTTP_MAX_PREALLOC);
        if (want > c->m_capacity) c->GrowBuffer(int(want));
    }
    c->m_state = HTTP_STATE_RECEIVING;
}

struct WriteState {
    HTTP_REQ_CONTEXT_CURL* context;
    CURL* curl;
};

bool Append(HTTP_REQ_CONTEXT_CURL* c, const char* data, int n) {
    const int received = c->m_received;
    if (n > HTTP_MAX_BODY - received) return false;
    if (c->m_capacity - received < n) {
        int64_t grown = int64_t(c->m_capacity) * 3 / 2;
        grown = std::max<int64_t>(grown, int64_t(received) + n);
        c->GrowBuffer(int(std::min<int64_t>(grown, HTTP_MAX_BODY + 1)));
    }
    std::memcpy(c->m_pData + received, data, size_t(n));
    c->m_received = received + n;
    return true;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* w = static_cast<WriteState*>(user);
    HeadersDone(w->context, w->curl);
    const size_t n = size * count;
    if (n > size_t(HTTP_MAX_BODY) || !Append(w->context, data, int(n))) {
        SetError(w->context, "InternetReadFile", "the response is larger than the largest body kept");
        return 0;  // aborts the transfer
    }
    return n;
}

// A transfer that moves fewer bytes than the floor asks for in a window
// (connecting, waiting for the answer or in the body) is given up. Each byte
// restarting a timer is not enough: a server that sends one byte just inside
// the timer would hold the worker, and the requests waiting behind it, for ever.
int64_t Advance(curl_off_t count, curl_off_t* last) {
    const int64_t step = count >= *last ? int64_t(count - *last) : int64_t(count);
    *last = count;
    return step;
}

int OnProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    if (g_stop) return 1;
    auto* c = static_cast<HTTP_REQ_CONTEXT_CURL*>(user);
    c->moved += Advance(down, &c->lastDown) + Advance(up, &c->lastUp);
    const int64_t now = NowMs();
    if (now - c->windowStartMs < c->windowMs) return 0;
    const int64_t moved = c->moved;
    const int64_t inWindow = moved - c->movedAtWindowStart;
    const int64_t elapsedMs = now - c->windowStartMs;
    if (inWindow * 1000 >= int64_t(c->floorBytesPerS) * elapsedMs) {
        c->windowStartMs = now;
        c->movedAtWindowStart = moved;
        return 0;
    }
    char text[128];
    if (inWindow == 0)
        std::snprintf(text, sizeof text, "no data came for %g seconds", elapsedMs / 1000.0);
    else
        std::snprintf(text, sizeof text, "%lld bytes came in %g seconds, fewer than %d a second",
                      static_cast<long long>(inWindow), elapsedMs / 1000.0, c->floorBytesPerS);
    SetError(c, "InternetReadFile", text);
    return 1;
}

const char* CallOf(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_PROXY: return "InternetConnect";
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL: return "InternetCanonicalizeUrl";
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_WRITE_ERROR: return "InternetReadFile";
        default: return "HttpSendRequest";
    }
}

// Whether "Name: value" CR LF lines name a header, in any letter case.
bool HasHeader(const std::string& headers, const char* name) {
    const size_t n = std::strlen(name);
    for (size_t start = 0; start < headers.size();) {
        size_t end = headers.find("\r\n", start);
        if (end == std::string::npos) end = headers.size();
        if (end - start > n && headers[start + n] == ':' && strncasecmp(headers.c_str() + start, name, n) == 0)
            return true;
        start = end + 2;
    }
    return false;
}

// A method name is one token of the protocol: letters, digits and the token
// punctuation, so it can never end the request line or add one.
bool IsMethodToken(const char* method) {
    if (method == nullptr || *method == '\0') return false;
    for (const char* p = method; *p; ++p) {
        const unsigned char ch = static_cast<unsigned char>(*p);
        if (!std::isalnum(ch) && !std::strchr("!#$%&'*+-.^_`|~", ch)) return false;
    }
    return true;
}

void RunRequest(HTTP_REQ_CONTEXT_CURL* c) {
    CURL* curl = c->curl;
    if (curl == nullptr) {
        SetError(c, "InternetConnect", "the transfer could not be set up");
        return;
    }
    WriteState state{c, curl};
    curl_slist* headerList = nullptr;
    curl_slist* route = nullptr;
    bool customMethod = false;
    g_curl->easy_setopt(curl, CURLOPT_URL, Http_TransferUrl(c->m_pURL).c_str());
    // Only http and https, also where a redirect leads.
    g_curl->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    g_curl->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    g_curl->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    g_curl->easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    g_curl->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    g_curl->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // A kept handle shares only the parsed certificates between requests:
    // each request still opens its own connection, closed at its end, and
    // checks the server's certificate in a full handshake (no resumed
    // session skips the check).
    g_curl->easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    g_curl->easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    const char* const none = nullptr;
    g_curl->easy_setopt(curl, CURLOPT_CAINFO, c->bundleAlone ? c->trustFile.c_str() : none);
    g_curl->easy_setopt(curl, CURLOPT_CAPATH, c->trustFolder.empty() ? none : c->trustFolder.c_str());
    if (!c->connectTo.empty()) {
        route = g_curl->slist_append(nullptr, c->connectTo.c_str());
        g_curl->easy_setopt(curl, CURLOPT_CONNECT_TO, route);
    }
    g_curl->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    g_curl->easy_setopt(curl, CURLOPT_USERAGENT, "Larkspire HTTP");
    g_curl->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    g_curl->easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    g_curl->easy_setopt(curl, CURLOPT_HEADERDATA, c);
    g_curl->easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    g_curl->easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    g_curl->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    g_curl->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    g_curl->easy_setopt(curl, CURLOPT_XFERINFODATA, c);
    c->floorBytesPerS = g_floorBytesPerS;
    c->windowMs = g_windowMs;
    c->windowStartMs = NowMs();
    g_curl->easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(HTTP_MAX_BODY));
    if (c->kind == Kind::Post) {
        headerList = g_curl->slist_append(headerList, "Content-Type: application/x-www-form-urlencoded");
        g_curl->easy_setopt(curl, CURLOPT_POST, 1L);
    } else if (c->kind == Kind::Full) {
        // Each CR LF line is one header; curl adds its own line ends.
        size_t start = 0;
        while (start < c->headers.size()) {
            size_t end = c->headers.find("\r\n", start);
            if (end == std::string::npos) end = c->headers.size();
            const std::string line = c->headers.substr(start, end - start);
            if (!line.empty()) headerList = g_curl->slist_append(headerList, line.c_str());
            start = end + 2;
        }
        // An empty body is no body: only a POST sends one anyway.
        if (c->method != "POST" && c->body.empty()) c->hasBody = false;
        if (c->method == "POST") g_curl->easy_setopt(curl, CURLOPT_POST, 1L);
        else if (c->method == "GET" && !c->hasBody) g_curl->easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        else if (c->method == "HEAD" && !c->hasBody) g_curl->easy_setopt(curl, CURLOPT_NOBODY, 1L);
        else customMethod = true;
        // A body on another method is typed only as the game's headers type it.
        if (c->method != "POST" && c->hasBody && !HasHeader(c->headers, "content-type"))
            headerList = g_curl->slist_append(headerList, "Content-Type:");
    }
    if (c->hasBody || c->kind == Kind::Post) {
        g_curl->easy_setopt(curl, CURLOPT_POSTFIELDS, c->body.data());
        g_curl->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(c->body.size()));
    }
    // The method as given, whatever the body would make of the request.
    if (customMethod) g_curl->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, c->method.c_str());
    if (headerList != nullptr) g_curl->easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
    c->m_state = (c->kind == Kind::Full && c->method == "POST") ? HTTP_STATE_SENT_POST
                 : (c->kind == Kind::Full && c->method != "GET") ? HTTP_STATE_CREATED
                                                                 : HTTP_STATE_SENT;
    const CURLcode result = g_curl->easy_perform(curl);
    if (result == CURLE_OK) {
        HeadersDone(c, curl);
        // The body ends with one counted zero byte.
        const char zero = 0;
        if (!Append(c, &zero, 1)) SetError(c, "InternetReadFile", "the response is larger than the largest body kept");
    } else {
        // A body cut short (past the largest kept, or a broken transfer) is
        // no result: the completion reports the failure.
        c->m_received = 0;
        // A response that came before the failure (a refused redirect) keeps its code.
        long code = 0;
        if (g_curl->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0) c->m_status = int(code);
        // The message names the failure, never the URL (it may carry credentials).
        if (c->errorText.empty()) SetError(c, CallOf(result), g_curl->easy_strerror(result));
    }
    // Back to the defaults before the lists and the body it points at go.
    g_curl->easy_reset(curl);
    g_curl->slist_free_all(headerList);
    g_curl->slist_free_all(route);
}

void WorkerMain(HTTP_REQ_CONTEXT_CURL* c) {
    RunRequest(c);
    c->finished = true;
}

bool StartThread(HTTP_REQ_CONTEXT_CURL* c) {
    if (g_threadCount >= HTTP_MAX_THREADS) return false;
    LendHandle(c);
    try {
        g_workers[g_threadCount].thread = std::thread(WorkerMain, c);
    } catch (const std::system_error&) {
        DebugConsole->Output("Create Http Thread: the thread could not be started\n");
        TakeBackHandle(c);
        Http_RemoveRequest(c);
        return true;
    }
    g_workers[g_threadCount].context = c;
    ++g_threadCount;
    return true;
}

void StartQueued() {
    HTTP_REQ_CONTEXT_CURL* oldest = nullptr;
    for (HTTP_REQ_CONTEXT* c = Http_ListHead(); c != nullptr; c = c->m_pNext) {
        const int s = c->m_state;
        if (c->m_active && (s == HTTP_STATE_QUEUED || s == HTTP_STATE_QUEUED_POST)) {
            if (auto* curl = dynamic_cast<HTTP_REQ_CONTEXT_CURL*>(c)) oldest = curl;
        }
    }
    if (oldest == nullptr) return;
    oldest->m_state = HTTP_STATE_CREATED;
    StartThread(oldest);
}

HTTP_REQ_CONTEXT_CURL* Make(const char* url, HttpCompletion completion, HttpCleanup cleanup, void* user, Kind kind) {
    if (!InitCurl()) {
        DebugConsole->Output("InternetOpen: the HTTP library could not be initialised\n");
        return nullptr;
    }
    auto* c = new HTTP_REQ_CONTEXT_CURL(url, completion, cleanup, user, kind);
    c->connectTo = g_testConnectTo;
    c->certificates = g_testCertificates;
    c->folder = g_testFolder;
    return c;
}

void Launch(HTTP_REQ_CONTEXT_CURL* c, int queuedState) {
    if (!StartThread(c)) c->m_state = queuedState;
}

void SetBody(HTTP_REQ_CONTEXT_CURL* c, const char* body) {
    c->hasBody = body != nullptr;
    c->body = body ? body : "";
    // The first bytes also sit in the request buffer, as the record expects.
    const size_t n = std::min(c->body.size(), size_t(HTTP_BUFFER_SIZE));
    std::memset(c->m_pData, 0, size_t(c->m_capacity));
    std::memcpy(c->m_pData, c->body.data(), n);
}

}  // namespace

// A server on port 443 speaks TLS, so a URL that names that port is sent
// secure even when it says "http://"; the scheme alone decides every other
// port (an "https://" URL on any port stays secure). The port is the one
// after the host, past any user name and password, as the transfer reads it.
std::string Http_TransferUrl(const char* url) {
    const std::string u = url ? url : "";
    constexpr size_t kScheme = 7;  // "http://"
    if (strncasecmp(u.c_str(), "http://", kScheme) != 0) return u;
    const size_t end = u.find_first_of("/?#", kScheme);
    std::string authority = u.substr(kScheme, end == std::string::npos ? std::string::npos : end - kScheme);
    if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    size_t colon = authority.find(':');
    if (!authority.empty() && authority[0] == '[') {  // an IPv6 address holds colons of its own
        const size_t close = authority.find(']');
        colon = close != std::string::npos && close + 1 < authority.size() && authority[close + 1] == ':'
                    ? close + 1
                    : std::string::npos;
    }
    if (colon == std::string::npos || colon + 1 >= authority.size()) return u;
    long port = 0;
    for (size_t i = colon + 1; i < authority.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(authority[i]))) return u;
        port = port * 10 + (authority[i] - '0');
        if (port > 65535) return u;
    }
    return port == 443 ? "https://" + u.substr(kScheme) : u;
}

void Http_SetTestRoute(const char* connectTo, const char* certificates, const char* folder) {
    g_testConnectTo = connectTo ? connectTo : "";
    g_testCertificates = certificates ? certificates : "";
    g_testFolder = folder ? folder : "";
}

bool Http_Get(const char* url, int, HttpCompletion completion, HttpCleanup cleanup, void* userData) {
    HTTP_REQ_CONTEXT_CURL* c = Make(url, completion, cleanup, userData, Kind::Get);
    if (c == nullptr) return false;
    Launch(c, HTTP_STATE_QUEUED);
    return true;
}

bool Http_Post(const char* url, const char* body, HttpCompletion completion, HttpCleanup cleanup, void* userData) {
    HTTP_REQ_CONTEXT_CURL* c = Make(url, completion, cleanup, userData, Kind::Post);
    if (c == nullptr) return false;
    SetBody(c, body ? body : "");
    Launch(c, HTTP_STATE_QUEUED_POST);
    return true;
}

bool Http_Request(const char* url, const char* method, const char* headers, const char* body,
                  HttpCompletion completion, HttpCleanup cleanup, void* userData) {
    if (method != nullptr && !IsMethodToken(method)) {
        DebugConsole->Output("http_request: the method is not a method name; nothing was sent\n");
        return false;
    }
    HTTP_REQ_CONTEXT_CURL* c = Make(url, completion, cleanup, userData, Kind::Full);
    if (c == nullptr) return false;
    c->method = method ? method : "GET";
    c->headers = headers ? headers : "";
    SetBody(c, body);
    Launch(c, HTTP_STATE_QUEUED);
    return true;
}

void Http_ReapThreads() {
    for (int i = 0; i < g_threadCount; ++i) {
        Worker& w = g_workers[i];
        if (!w.context->finished) continue;
        w.thread.join();
        HTTP_REQ_CONTEXT_CURL* c = w.context;
        TakeBackHandle(c);
        if (!c->errorText.empty()) DebugConsole->Output("HttpError:%s\n", c->errorText.c_str());
        if (c->headersSeen && !c->rawHeaders.empty()) c->ParseResponseHeaders(c->rawHeaders.c_str());
        c->m_state = HTTP_STATE_COMPLETE;
        w.context = nullptr;
        --g_threadCount;
        if (i != g_threadCount) {
            w.thread = std::move(g_workers[g_threadCount].thread);
            w.context = g_workers[g_threadCount].context;
            g_workers[g_threadCount].context = nullptr;
        }
        if (g_threadCount == HTTP_MAX_THREADS - 1) StartQueued();
    }
}

int Http_ThreadCount() { return g_threadCount; }

void Http_SetSpeedFloor(int bytesPerSecond, int windowMs) {
    const bool keep = bytesPerSecond > 0 && windowMs > 0;
    g_floorBytesPerS = keep ? bytesPerSecond : HTTP_SPEED_FLOOR_BYTES_PER_S;
    g_windowMs = keep ? windowMs : HTTP_SPEED_WINDOW_MS;
}

int Http_SpeedFloor() { return g_floorBytesPerS; }

int Http_SpeedWindow() { return g_windowMs; }

void Http_Shutdown() {
    g_stop = true;
    for (int i = 0; i < g_threadCount; ++i) {
        g_workers[i].thread.join();
        TakeBackHandle(g_workers[i].context);
        g_workers[i].context = nullptr;
    }
    g_threadCount = 0;
    for (CURL* curl : g_idleHandles) g_curl->easy_cleanup(curl);
    g_idleHandles.clear();
    g_stop = false;
    Http_FreeAllRequests();
}

int32_t Http_ImageLoadMap(HTTP_REQ_CONTEXT* c, int id) {
    const char* url = c->m_pURL ? c->m_pURL : "";
    return DS_CreateMapWithPairs(4, "filename", 0.0, url, "id", double(id), static_cast<const char*>(nullptr),
                                 "http_status", double(c->m_status.load()), static_cast<const char*>(nullptr),
                                 "status", c->m_received > 0 ? 0.0 : -1.0, static_cast<const char*>(nullptr));
}
