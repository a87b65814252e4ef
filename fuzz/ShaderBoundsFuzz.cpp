// The bounds check the game runs on every shader source before it goes to
// the compiler helper: it reads the text in the game's own process, so no
// source may crash it or run it past its budgets. Runs in process, without
// the helper, and with smaller size budgets than the game's (same paths,
// same depth bounds), so that a source that fills them costs milliseconds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Shim/D3DX/ShaderSourceBounds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of just the input's length, so a read past the end is caught.
    const std::string text(reinterpret_cast<const char*>(data), size);
    ShaderSourceLimits limits;
    limits.tokens = size_t(1) << 12;
    limits.statementTokens = size_t(1) << 9;
    limits.work = size_t(1) << 15;
    limits.sourceTokens = size_t(1) << 13;
    limits.pastedBytes = size_t(1) << 16;
    std::string why;
    if (!ShaderSource_WithinLimits(text.data(), text.size(), limits, &why) && why.empty()) __builtin_trap();
    std::string name;
    if (ShaderSource_DeclaresGlobalTwice(text.data(), text.size(), &name) && name.empty()) __builtin_trap();
    return 0;
}
