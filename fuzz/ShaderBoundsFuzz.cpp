// The bounds check the game runs on every shader source before it goes to
// the compiler helper: it reads the text in the game's own process, so no
// source may crash it or run it past its budgets. Runs in process, without
// the helper, to try many sources a second.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Shim/D3DX/ShaderSourceBounds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of just the input's length, so a read past the end is caught.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string why;
    if (!ShaderSource_WithinBounds(text.data(), text.size(), &why) && why.empty()) __builtin_trap();
    std::string name;
    if (ShaderSource_DeclaresGlobalTwice(text.data(), text.size(), &name) && name.empty()) __builtin_trap();
    return 0;
}
