// The game's side of shader compiles. The compiler libraries crash on some
// malformed sources that pass every bound, so compiles run in a helper
// process, kept for one request after another: a crash, a runaway or a bad
// reply there refuses that one shader, a fresh helper takes the next, and
// the game goes on.
#include "Shim/D3DX/D3DXShader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "Shim/D3DX/ShaderCompilerWire.h"
#include "Shim/D3DX/ShaderSourceBounds.h"

extern char** environ;

HRESULT ShimConstantTable::GetConstantDesc(uintptr_t handle, D3DXCONSTANT_DESC* desc) const {
    if (!desc || handle == 0 || handle > constants.size()) return D3DERR_INVALIDCALL;
    *desc = constants[handle - 1].desc;
    desc->Name = constants[handle - 1].name.c_str();
    return D3D_OK;
}

const char* Shim_D3DXGetVertexShaderProfile(ShimDevice*) { return "vs_3_0"; }
const char* Shim_D3DXGetPixelShaderProfile(ShimDevice*) { return "ps_3_0"; }

namespace {

constexpr char kHelperName[] = "larkspire-shaderc";
// Far above any compile the bounds let through, even under a sanitizer.
constexpr int kCompileMilliseconds = 20000;
// How long a helper whose input has closed may take to end before it is killed.
constexpr int kStopMilliseconds = 500;

std::atomic<const char*> g_helperOverride{nullptr};
std::atomic<const char*> g_builtHelper{nullptr};
std::atomic<int> g_timeoutOverride{0};

// The running helper and its end of the socket pair. It does not grow from
// compile to compile (each runs on its own thread, whose pools go with it),
// so it serves until it fails or the graphics stop. Compiles come from the
// main thread in the game, from any thread in tests and fuzz targets: one
// exchange at a time.
struct Helper {
    pid_t pid = 0;
    int fd = -1;
    std::string path;
};
std::mutex g_helperLock;
Helper g_helper;
std::atomic<int> g_helperStarts{0};

int64_t NowMilliseconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Beside the running executable first, then where installing puts it; never
// a build folder, which a copy of the executable taken elsewhere would still
// run a helper from.
std::vector<std::string> HelperPlaces() {
    if (const char* path = g_helperOverride.load()) return {path};
    if (const char* path = g_builtHelper.load()) return {path};
    std::vector<std::string> places;
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
    if (n > 0 && size_t(n) < sizeof exe) {
        const std::string path(exe, size_t(n));
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) places.push_back(path.substr(0, slash + 1) + kHelperName);
    }
#ifdef LARKSPIRE_SHADERC_INSTALLED
    if (places.empty() || places[0] != LARKSPIRE_SHADERC_INSTALLED) places.push_back(LARKSPIRE_SHADERC_INSTALLED);
#endif
    return places;
}

// Reaps the child, killing it once the deadline has passed (*killed then
// set). False when the status is unknown: a game that ignores SIGCHLD has
// its children reaped for it.
bool Reap(pid_t pid, int64_t deadline, int* status, bool* killed) {
    *killed = false;
    for (;;) {
        const pid_t r = waitpid(pid, status, *killed ? 0 : WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return false;
        if (r == 0 && NowMilliseconds() >= deadline) {
            kill(pid, SIGKILL);
            *killed = true;
        } else if (r == 0) {
            const timespec pause{0, 200000};
            nanosleep(&pause, nullptr);
        }
    }
}

// Closes the helper's input and reaps it by the deadline (0: kill it now).
// The status is set when known.
bool StopHelper(int64_t deadline, int* status, bool* killed) {
    close(g_helper.fd);
    const bool known = Reap(g_helper.pid, deadline, status, killed);
    g_helper = Helper{};
    return known;
}

// Stops the helper, if one runs, by the deadline.
void EndHelper(int64_t deadline) {
    int status = 0;
    bool killed = false;
    if (g_helper.pid > 0) StopHelper(deadline, &status, &killed);
}

void EndHelperAtExit() {
    // A compile still running on another thread keeps its helper, which ends
    // when its input closes with the process.
    std::unique_lock<std::mutex> lock(g_helperLock, std::try_to_lock);
    if (lock.owns_lock()) EndHelper(NowMilliseconds() + kStopMilliseconds);
}

// Starts the helper on one end of a socket pair (its standard input and
// output). Empty on success, else why the shader is refused.
std::string StartHelper(const std::string& path) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return std::string("the compiler could not start: ") + std::strerror(errno);
    // Above the standard descriptors, so that dup2 onto 0 and 1 always makes
    // fresh ones without close-on-exec.
    int child = fds[1];
    if (child <= STDERR_FILENO) {
        child = fcntl(fds[1], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int error = errno;
        close(fds[1]);
        if (child < 0) {
            close(fds[0]);
            return std::string("the compiler could not start: ") + std::strerror(error);
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, child, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, child, STDOUT_FILENO);
    // The game's blocked and ignored signals (a broken pipe among them) are not the helper's.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int error = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(child);
    if (error != 0) {
        close(fds[0]);
        return "the compiler " + path + " could not start: " + std::strerror(error);
    }
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(EndHelperAtExit); });
    g_helper = Helper{pid, fds[0], path};
    g_helperStarts.fetch_add(1);
    return "";
}

// A helper kept from an earlier request that has ended or written out of
// turn since: it cannot serve this one.
bool HelperGone() {
    pollfd p{g_helper.fd, POLLIN, 0};
    return poll(&p, 1, 0) != 0;
}

std::string TookTooLong(int timeout) { return "the compiler took longer than " + std::to_string(timeout) + " ms"; }

bool CrashSignal(int signal) {
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL || signal == SIGABRT ||
           signal == SIGTRAP || signal == SIGSYS;
}

// Sends the request to the running helper and reads its reply. Empty on a
// good reply, the helper kept for the next; otherwise why the shader is
// refused, the helper stopped and reaped. *quiet: it ended without a word
// and not on a crash or the time-out, as a helper ended from outside does.
std::string Exchange(const std::string& request, int timeout, HlslResult* result, bool* quiet) {
    *quiet = false;
    const int64_t deadline = NowMilliseconds() + timeout;
    const int fd = g_helper.fd;
    size_t sent = 0;
    size_t want = kShaderWireHead;
    std::string reply;
    std::string why;
    for (bool open = true; open && why.empty() && reply.size() < want;) {
        const int64_t left = deadline - NowMilliseconds();
        pollfd p{fd, short(POLLIN | (sent < request.size() ? POLLOUT : 0)), 0};
        const int n = left > 0 ? poll(&p, 1, int(left)) : 0;
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) why = TookTooLong(timeout);
        if (n <= 0) break;
        if ((p.revents & POLLOUT) && sent < request.size()) {
            const ssize_t w = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (w > 0) sent += size_t(w);
            // A child that stops reading has stopped: its status says how.
            else if (errno != EAGAIN && errno != EINTR) sent = request.size();
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            // Never past this reply: what follows would be the next one's.
            char buffer[65536];
            const ssize_t r = recv(fd, buffer, std::min(sizeof buffer, want - reply.size()), 0);
            if (r > 0) reply.append(buffer, size_t(r));
            else if (r == 0 || (errno != EAGAIN && errno != EINTR)) open = false;
            if (reply.size() == kShaderWireHead && want == kShaderWireHead) {
                want = ShaderWire_ReplyLength(reply.data());
                if (want > kShaderWireMaxReply) why = "the compiler's reply is too large";
                else if (want <= kShaderWireHead) why = "the compiler's reply is malformed";
            }
        }
    }
    if (why.empty() && reply.size() == want) {
        // A reply before the whole request was read is out of turn.
        if (sent == request.size() && ShaderWire_DecodeReply(reply, result)) return "";
        why = "the compiler's reply is malformed";
    }
    int status = 0;
    bool killed = false;
    const bool known = StopHelper(why.empty() ? deadline : 0, &status, &killed);
    if (!why.empty()) return why;
    if (killed) return TookTooLong(timeout);
    *quiet = reply.empty() && !(known && WIFSIGNALED(status) && CrashSignal(WTERMSIG(status)));
    if (known && WIFSIGNALED(status)) return "the compiler stopped on signal " + std::to_string(WTERMSIG(status));
    if (known && WEXITSTATUS(status) != 0) return "the compiler stopped with status " + std::to_string(WEXITSTATUS(status));
    return "the compiler's reply is malformed";
}

// One compile on the kept helper, started (or replaced) as needed. Empty on
// a good reply, else the refusal.
std::string Compile(const std::string& path, const std::string& request, HlslResult* result) {
    std::lock_guard<std::mutex> lock(g_helperLock);
    if (g_helper.pid > 0 && (g_helper.path != path || HelperGone())) EndHelper(0);
    const int timeout = g_timeoutOverride.load() > 0 ? g_timeoutOverride.load() : kCompileMilliseconds;
    // A kept helper ended from outside since the last request gets one fresh
    // start; a fresh helper's failure is the shader's.
    for (;;) {
        bool fresh = false;
        if (g_helper.pid <= 0) {
            const std::string why = StartHelper(path);
            if (!why.empty()) return why;
            fresh = true;
        }
        bool quiet = false;
        const std::string why = Exchange(request, timeout, result, &quiet);
        if (why.empty() || fresh || !quiet) return why;
    }
}

}  // namespace

void Shim_D3DXSetCompilerHelper(const char* path, int timeoutMilliseconds) {
    std::lock_guard<std::mutex> lock(g_helperLock);
    EndHelper(0);
    g_helperOverride.store(path);
    g_timeoutOverride.store(timeoutMilliseconds);
}

void Shim_D3DXUseBuiltCompilerHelper(const char* path) {
    std::lock_guard<std::mutex> lock(g_helperLock);
    EndHelper(0);
    g_builtHelper.store(path);
}

void Shim_D3DXStopCompilerHelper() {
    std::lock_guard<std::mutex> lock(g_helperLock);
    EndHelper(NowMilliseconds() + kStopMilliseconds);
}

int Shim_D3DXCompilerHelperStarts() { return g_helperStarts.load(); }

int Shim_D3DXCompilerHelperId() {
    std::lock_guard<std::mutex> lock(g_helperLock);
    return int(g_helper.pid);
}

HRESULT Shim_D3DXCompileShader(const char* text, size_t length, const char* entry, const char* profile,
                               ShimShaderCode** code, std::string* messages, ShimConstantTable** table) {
    if (code) *code = nullptr;
    if (table) *table = nullptr;
    std::string ignored;
    if (!messages) messages = &ignored;
    messages->clear();
    if (!text || !profile || !entry || length > kShaderWireMaxSource || std::strlen(entry) > kShaderWireMaxEntry)
        return D3DERR_INVALIDCALL;
    const bool vertex = profile[0] == 'v';
    if (!vertex && profile[0] != 'p') return D3DERR_INVALIDCALL;
    std::string why;
    if (!ShaderSource_WithinBounds(text, length, &why)) {
        *messages = "shader refused: " + why + "\n";
        return E_FAIL;
    }
    const std::vector<std::string> places = HelperPlaces();
    const std::string* helper = nullptr;
    for (const std::string& place : places)
        if (!helper && access(place.c_str(), X_OK) == 0) helper = &place;
    if (!helper) {
        std::string looked;
        for (const std::string& place : places) looked += (looked.empty() ? "" : ", ") + place;
        *messages = "shader refused: the shader compiler " + std::string(kHelperName) + " is not in " + looked + "\n";
        return E_FAIL;
    }
    HlslResult result;
    why = Compile(*helper, ShaderWire_EncodeRequest({std::string(text, length), entry, vertex}), &result);
    if (!why.empty()) {
        *messages = "shader refused: " + why + "\n";
        return E_FAIL;
    }
    *messages = result.messages;
    if (!result.ok) return E_FAIL;
    auto* out = new ShimShaderCode();
    out->vertex = vertex;
    out->glsl = std::move(result.glsl);
    out->constants = std::move(result.constants);
    if (table) {
        auto* t = new ShimConstantTable();
        t->constants = out->constants;
        *table = t;
    }
    if (code) *code = out;
    else out->Release();
    return D3D_OK;
}

bool Shim_D3DXCompilerWorks() {
    static const bool works = [] {
        static const char kProbe[] = "float4 main(float4 p : POSITION) : POSITION { return p; }";
        ShimShaderCode* code = nullptr;
        std::string messages;
        const bool ok = SUCCEEDED(Shim_D3DXCompileShader(kProbe, sizeof kProbe - 1, "main", "vs_3_0", &code,
                                                         &messages, nullptr));
        if (code) code->Release();
        return ok && messages.empty();
    }();
    return works;
}
