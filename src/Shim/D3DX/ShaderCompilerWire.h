// What the game and the shader compiler helper say to each other over the
// helper's standard input and output, one request and its reply after
// another. A message opens with its magic and the length of the rest, so the
// reader knows where it ends; every field is length-prefixed, and a reader
// checks each one against the bytes it has and the bounds below: a short or
// malformed message is refused whole, never partly trusted.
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
// Largest request: the source, the entry name and the fields around them.
constexpr size_t kShaderWireMaxRequest = kShaderWireMaxSource + kShaderWireMaxEntry + 64;
// A message's magic and length.
constexpr size_t kShaderWireHead = 8;

struct ShaderRequest {
    std::string source;
    std::string entry;
    bool vertex = true;
};

// The whole length of the message whose first kShaderWireHead bytes are head,
// or 0 when head is not the start of a request (reply).
size_t ShaderWire_RequestLength(const char* head);
size_t ShaderWire_ReplyLength(const char* head);
std::string ShaderWire_EncodeRequest(const ShaderRequest& request);
// True when bytes hold exactly one well-formed request.
bool ShaderWire_DecodeRequest(const std::string& bytes, ShaderRequest* request);
std::string ShaderWire_EncodeReply(const HlslResult& result);
// True when bytes hold exactly one well-formed reply whose constants keep to
// the device's register files.
bool ShaderWire_DecodeReply(const std::string& bytes, HlslResult* result);
