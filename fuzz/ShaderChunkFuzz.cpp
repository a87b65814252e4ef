// The SHDR chunk reader on damaged packages: patches applied to a package the
// writer made with shaders (one with a data block), read by the main pass
// without a device. The read succeeds or fails cleanly, every record it kept
// has readable texts, and its sources go through the shader compiler as the
// device would take them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Files/Graphics/Graphics_Shader.h"
#include "ChunkPatch.h"
#include "Files/Run/Run_Load.h"
#include "PackageWriter.h"
#include "Platform/MemoryManager.h"
#include "Shim/D3DX/D3DXShader.h"

namespace {

void Compile(const char* text, const char* profile) {
    if (!text) return;
    ShimShaderCode* code = nullptr;
    std::string messages;
    const HRESULT hr = Shim_D3DXCompileShader(text, std::strlen(text), "main", profile, &code, &messages, nullptr);
    if (FAILED(hr) && messages.empty()) __builtin_trap();
    if (code) code->Release();
}

std::string Seed() {
    packwriter::Project p;
    packwriter::Shader a;
    a.name = "sh_a";
    a.vertex = "float4 main() : POSITION { return 0; }";
    a.pixel = "float4 main() : COLOR0 { return 1; }";
    a.attributes = {"in_Position"};
    packwriter::Shader b = a;
    b.name = "sh_b";
    b.blockVersion = 1;
    b.blobs = {"blob", "", "more"};
    p.shaders = {a, b};
    packwriter::Output out;
    std::string error;
    packwriter::Write(p, {}, &out, &error);
    return out.package;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string seed = Seed();
    LoadPatchedPackage(seed, "SHDR", data, size);
    size_t total = 0;
    for (int i = 0; i < Shader_Count(); ++i) {
        const ShaderRecord* r = Shader_Get(i);
        total += std::strlen(r->name);
        for (const char* s : r->sources) total += std::strlen(s);
        Compile(r->sources[SHADER_SOURCE_VERTEX], "vs_3_0");
        Compile(r->sources[SHADER_SOURCE_PIXEL], "ps_3_0");
        for (const char* s : r->attributeNames) total += std::strlen(s);
        for (const auto& blob : r->blobs)
            if (blob.data && blob.size > 0) total += blob.data[blob.size - 1];
    }
    FreePatchedPackage();
    return total == size_t(-1);
}
