// larkspire-shaderc: compiles shaders for the game, one request after another
// until its input closes. Requests come on standard input, replies go to
// standard output; the game bounds the time and the reply of each and takes
// a crash here as a refusal of that shader (and starts a fresh helper).
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Shim/D3DX/HlslCompile.h"
#include "Shim/D3DX/ShaderCompilerWire.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LARKSPIRE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LARKSPIRE_SANITIZED 1
#endif
#endif

// Under a sanitizer a crash in the compiler library still ends the helper
// on its signal, which is what the game reports.
extern "C" const char* __asan_default_options() { return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0"; }
extern "C" const char* __tsan_default_options() { return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0"; }

namespace {

// Reads exactly n bytes. False at the end of the input or on an error;
// *clean when the input ended before the first byte.
bool ReadExactly(int fd, char* out, size_t n, bool* clean) {
    *clean = false;
    for (size_t at = 0; at < n;) {
        const ssize_t r = read(fd, out + at, n - at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            *clean = r == 0 && at == 0;
            return false;
        }
        at += size_t(r);
    }
    return true;
}

// The next request. False at the end of the input (*clean) or on a broken one.
bool ReadRequest(std::string* bytes, ShaderRequest* request, bool* clean) {
    char head[kShaderWireHead];
    if (!ReadExactly(STDIN_FILENO, head, sizeof head, clean)) return false;
    const size_t length = ShaderWire_RequestLength(head);
    if (length < kShaderWireHead || length > kShaderWireMaxRequest) return false;
    bytes->assign(head, sizeof head);
    bytes->resize(length);
    bool ended = false;
    return ReadExactly(STDIN_FILENO, bytes->data() + kShaderWireHead, length - kShaderWireHead, &ended) &&
           ShaderWire_DecodeRequest(*bytes, request);
}

bool WriteAll(int fd, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

}  // namespace

int main() {
    // A crash here is expected now and then: it leaves no core behind.
    prctl(PR_SET_DUMPABLE, 0);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
#ifndef LARKSPIRE_SANITIZED
    // Address space for the compiles: the compiler's own stack (256 MB) and
    // its trees for the largest source the bounds let through, many times
    // over. The sanitizers reserve terabytes up front, so go without.
    constexpr rlim_t kAddressSpace = rlim_t(2) << 30;
    const rlimit space{kAddressSpace, kAddressSpace};
    setrlimit(RLIMIT_AS, &space);
#endif
    for (;;) {
        std::string bytes;
        ShaderRequest request;
        bool clean = false;
        // No exit handlers: the compiler library's leftovers die with the process.
        if (!ReadRequest(&bytes, &request, &clean)) _exit(clean ? 0 : 2);
        bytes = std::string();
        HlslResult result;
        Hlsl_Compile(request.source.data(), request.source.size(), request.entry.c_str(), request.vertex, &result);
        if (!WriteAll(STDOUT_FILENO, ShaderWire_EncodeReply(result))) _exit(3);
    }
}
