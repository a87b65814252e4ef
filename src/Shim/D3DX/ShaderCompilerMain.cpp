// larkspire-shaderc: compiles one shader for the game. The request comes on
// standard input, the reply goes to standard output; the game bounds the
// time and the reply and takes a crash here as a refusal of that shader.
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

bool ReadAll(int fd, std::string* out, size_t most) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || out->size() + size_t(n) > most) return false;
        out->append(buffer, size_t(n));
    }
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
    std::string bytes;
    ShaderRequest request;
    if (!ReadAll(STDIN_FILENO, &bytes, kShaderWireMaxSource + kShaderWireMaxEntry + 64) ||
        !ShaderWire_DecodeRequest(bytes, &request))
        return 2;
    bytes.clear();
    bytes.shrink_to_fit();
#ifndef LARKSPIRE_SANITIZED
    // Address space for the compile: the compiler's own stack (256 MB) and
    // its trees for the largest source the bounds let through, many times
    // over. The sanitizers reserve terabytes up front, so go without.
    constexpr rlim_t kAddressSpace = rlim_t(2) << 30;
    const rlimit space{kAddressSpace, kAddressSpace};
    setrlimit(RLIMIT_AS, &space);
#endif
    HlslResult result;
    Hlsl_Compile(request.source.data(), request.source.size(), request.entry.c_str(), request.vertex, &result);
    // No exit handlers: the compiler library's leftovers die with the process.
    _exit(WriteAll(STDOUT_FILENO, ShaderWire_EncodeReply(result)) ? 0 : 3);
}
