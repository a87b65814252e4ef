// Shader sources as a package may hold them, compiled by the shader layer:
// the first byte picks the stage. Hostile macros, nesting and statement
// lengths are refused before the compiler libraries; everything else
// compiles or fails with a message, never a crash or a runaway.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Shim/D3DX/D3DXShader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool vertex = data[0] & 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    ShimShaderCode* code = nullptr;
    ShimConstantTable* table = nullptr;
    std::string messages;
    const HRESULT hr = Shim_D3DXCompileShader(text.c_str(), text.size(), "main", vertex ? "vs_3_0" : "ps_3_0", &code,
                                              &messages, &table);
    if (SUCCEEDED(hr) && (!code || code->glsl.empty())) __builtin_trap();
    if (FAILED(hr) && messages.empty()) __builtin_trap();
    if (code) code->Release();
    if (table) table->Release();
    return 0;
}
