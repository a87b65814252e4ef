// What the game and the shader compiler helper say to each other over the
// helper's standard input and output. Every field is length-prefixed, and a
// reader checks each one against the bytes it has and the bounds below: a
// short or malformed message is refused whole, never partly trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Shim/D3DX/HlslCompile.h"

// Largest source and entry name a request carries.
constexpr size_t kShaderWireMaxSource = size_t(1) << 26;
constexpr size_t kShaderWireMaxEntry = 1024;
// Largest reply the game reads, and most constants in one.
constexpr size_t kShaderWireMaxReply = size_t(16) << 20;
constexpr size_t kShaderWireMaxConstants = 4096;

struct ShaderRequest {
    std::string source;
    std::string entry;
    bool vertex = true;
};

std::string ShaderWire_EncodeRequest(const ShaderRequest& request);
// True when bytes hold exactly one well-formed request.
bool ShaderWire_DecodeRequest(const std::string& bytes, ShaderRequest* request);
std::string ShaderWire_EncodeReply(const HlslResult& result);
// True when bytes hold exactly one well-formed reply whose constants keep to
// the device's register files.
bool ShaderWire_DecodeReply(const std::string& bytes, HlslResult* result);
