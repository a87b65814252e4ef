// The compile itself: HLSL through the compiler libraries to GLSL and a
// constant table. Only the compiler helper process links it: the libraries
// crash on some malformed sources, which must not take the game with them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Shim/D3DX/D3DXShader.h"

struct HlslResult {
    bool ok = false;
    std::string glsl;
    std::vector<ShimConstant> constants;
    std::string messages;  // diagnostics; a successful compile may give warnings
};

// Compiles one program on a thread with a stack deep enough for any source
// the bounds let through. True on success.
bool Hlsl_Compile(const char* text, size_t length, const char* entry, bool vertex, HlslResult* out);
