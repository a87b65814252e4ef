// Compiles a shader record's HLSL vertex and pixel programs into device
// shaders, builds its uniform table from the two constant tables and writes
// uniform values into the constant registers of the current shader.
#include "Files/Graphics_API/Win32/ShaderM.h"

#include <cstring>
#include <string>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Value.h"
#include "Files/Graphics/Graphics_Shader.h"
#include "Files/Object/Event_Class.h"
#include "Platform/MemoryManager.h"
#include "Shim/D3D9/D3DDeviceState.h"
#include "Shim/D3DX/D3DXShader.h"

namespace {

// The shader whose failure the error report names.
const char* g_errorShaderName = "";
bool g_errorFragment = false;

// Called back through g_CodeErrorServices while an error is reported. The name is the record's own
// string, not a copy, so the record has to outlive the report.
void ShaderInfo(const char** name, bool* fragment) {
    *name = g_errorShaderName;
    *fragment = g_errorFragment;
}

// Reports a shader's error text as a fatal run-time error located in that shader.
void ReportShaderError(const ShaderRecord* record, bool fragment, const char* text) {
    g_errorShaderName = record->name;
    g_errorFragment = fragment;
    g_CodeErrorServices.shaderInfo = ShaderInfo;
    const int savedType = Event_CurrentType;
    // The event type is -1 for the length of the report and then put back, so code that goes on
    // afterwards still sees its own event.
    Event_CurrentType = -1;
    Code_Error_Report(text, 1);
    Event_CurrentType = savedType;
}

// Uses MEM_ALLOC because Shader_FreeCompiled returns the names through MemoryManager::Free. The
// copied length includes the final zero.
char* CopyText(const char* text) {
    const size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(MEM_ALLOC(n + 1));
    std::memcpy(copy, text, n + 1);
    return copy;
}

// One compile; false with *messages set when it failed or gave any message.
bool CompileStage(const char* text, bool vertex, ShimShaderCode** code, ShimConstantTable** table,
                  std::string* messages) {
    const char* profile = vertex ? Shim_D3DXGetVertexShaderProfile(g_D3D.device)
                                 : Shim_D3DXGetPixelShaderProfile(g_D3D.device);
    const HRESULT hr = Shim_D3DXCompileShader(text, std::strlen(text), "main", profile, code, messages, table);
    // A failure without text still gets a message, so callers can rely on a non-empty one whenever
    // this returns false.
    if (FAILED(hr) && messages->empty()) *messages = "D3DXCompile failed - result\n";
    if (SUCCEEDED(hr) && messages->empty()) return true;
    // Warnings refuse the program as errors do.
    if (*code) (*code)->Release();
    // The pointers are cleared after release, so Shader_FreeCompiled does not release the table a
    // second time.
    if (*table) (*table)->Release();
    *code = nullptr;
    *table = nullptr;
    return false;
}

void Release(ShimResource* r) {
    if (r) r->Release();
}

// Indexes count into the shader now current, so one looked up in another shader may name a
// different uniform here. Null covers an uncompiled record, a missing device and an index out of
// range.
ShaderUniform* UniformOf(int index) {
    ShaderRecord* current = Shader_GetCurrent();
    if (!current || !current->compiled || !g_D3D.device) return nullptr;
    if (index < 0 || index >= current->compiled->uniformCount) return nullptr;
    return &current->compiled->uniforms[index];
}

}  // namespace

// Attaches the result only when both stages succeed. A vertex failure (failingStage 0) is stored
// and printed, and Shader_Set reports it when the shader is used; a pixel failure (1) is also
// reported here at once. Missing or empty text or no device gives false without storing an error.
bool Shader_Compile(ShaderRecord* record) {
    const char* vertexText = record->sources[SHADER_SOURCE_VERTEX];
    const char* pixelText = record->sources[SHADER_SOURCE_PIXEL];
    if (!vertexText || !pixelText || !*vertexText || !*pixelText || !g_D3D.device) return false;
    auto* compiled = new CompiledShader();
    std::string messages;
    ShimShaderCode* code = nullptr;

    if (!CompileStage(vertexText, true, &code, &compiled->vertexConstants, &messages)) {
        record->error = messages;
        record->failingStage = 0;
        Console_Notice("Error in vertex shader \"%s\":\n\n %s\n", record->name, messages.c_str());
        Release(code);
        Shader_FreeCompiled(compiled);
        return false;
    }
    HRESULT hr = g_D3D.device->CreateVertexShader(code, &compiled->vertexShader);
    code->Release();
    code = nullptr;
    if (FAILED(hr)) {
        // The translated program did not compile on this device: as a compile error.
        record->error = g_D3D.device->shaderCreateLog;
        record->failingStage = 0;
        Console_Notice("Error in vertex shader \"%s\":\n\n %s\n", record->name, record->error->c_str());
        Shader_FreeCompiled(compiled);
        return false;
    }

    messages.clear();
    if (CompileStage(pixelText, false, &code, &compiled->pixelConstants, &messages)) {
        hr = g_D3D.device->CreatePixelShader(code, &compiled->pixelShader);
        code->Release();
        if (FAILED(hr)) messages = g_D3D.device->shaderCreateLog;
    }
    // A null pixelShader covers both kinds of failure, the compile and the creation on the device;
    // messages holds the text of whichever came up.
    if (!compiled->pixelShader) {
        record->error = messages;
        record->failingStage = 1;
        // The report that follows carries the messages to the terminal.
        Console_OutputOffTerminal(DebugConsole, "Error in fragment shader \"%s\"\n\n %s\n", record->name,
                                  messages.c_str());
        Shader_FreeCompiled(compiled);
        ReportShaderError(record, true, messages.c_str());
        return false;
    }
    // Must be attached first, because Shader_CollectConstants works on record->compiled.
    record->compiled = compiled;
    Shader_CollectConstants(record);
    return true;
}

// Makes two passes, one to size the table and one to fill it, vertex constants ahead of pixel
// constants. Three vertex and two pixel constants take entries 0 to 2 and 3 to 4. A name used by
// both programs has two entries, and searches by name return the vertex one.
void Shader_CollectConstants(ShaderRecord* record) {
    CompiledShader* c = record->compiled;
    if (!c) return;
    const ShimConstantTable* tables[2] = {c->vertexConstants, c->pixelConstants};
    int32_t count = 0;
    for (const ShimConstantTable* t : tables)
        for (uint32_t i = 0; t && t->GetConstant(i) != 0; ++i) ++count;
    c->uniforms = count ? static_cast<ShaderUniform*>(MEM_ALLOC(sizeof(ShaderUniform) * size_t(count))) : nullptr;
    c->uniformCount = count;
    int32_t n = 0;
    for (int stage = 0; stage < 2; ++stage) {
        const ShimConstantTable* t = tables[stage];
        for (uint32_t i = 0; t; ++i) {
            const uintptr_t handle = t->GetConstant(i);
            if (handle == 0) break;
            D3DXCONSTANT_DESC d{};
            t->GetConstantDesc(handle, &d);
            ShaderUniform& u = c->uniforms[n++];
            u.name = CopyText(d.Name ? d.Name : "");
            u.handle = handle;
            u.vertex = stage == 0 ? 1 : 0;
            u.registerIndex = int32_t(d.RegisterIndex);
            u.registerCount = int32_t(d.RegisterCount);
            u.cls = int32_t(d.Class);
            u.type = int32_t(d.Type);
            u.bytes = int32_t(d.Bytes);
            u.columns = int32_t(d.Columns);
            u.elements = int32_t(d.Elements);
            u.registerSet = int32_t(d.RegisterSet);
        }
    }
    // These names are looked up once here. The sampler is kept as its register number, while the
    // handles are indexes into the uniform table; a name the shader lacks gives -1.
    record->baseTextureSampler = Shader_FindSamplerIndex(record, "zq_BaseTexture");
    record->matricesHandle = Shader_FindUniform(record, "zq_Matrices");
    record->lightsDirectionHandle = Shader_FindUniform(record, "zq_Lights_Direction");
    record->lightsPosRangeHandle = Shader_FindUniform(record, "zq_Lights_PosRange");
    record->lightsColourHandle = Shader_FindUniform(record, "zq_Lights_Colour");
    record->ambientColourHandle = Shader_FindUniform(record, "zq_AmbientColour");
    record->lightingEnabledHandle = Shader_FindUniform(record, "zq_LightingEnabled");
}

int Shader_FindUniform(const ShaderRecord* record, const char* name) {
    if (!record || !record->compiled || !name) return -1;
    const CompiledShader* c = record->compiled;
    // The name with an underscore in front wins over the plain one.
    char underscored[1024];
    const size_t length = std::strlen(name);
    // Room is needed for the underscore and the final zero, so names up to 1022 characters get
    // this search and longer ones only the plain one.
    if (length + 2 <= sizeof underscored) {
        underscored[0] = '_';
        std::memcpy(underscored + 1, name, length + 1);
        for (int32_t i = 0; i < c->uniformCount; ++i)
            if (std::strcmp(c->uniforms[i].name, underscored) == 0) return i;
    }
    for (int32_t i = 0; i < c->uniformCount; ++i)
        if (std::strcmp(c->uniforms[i].name, name) == 0) return i;
    return -1;
}

// Gives the register, which for a sampler is its stage number, not the table index.
int Shader_FindSamplerIndex(const ShaderRecord* record, const char* name) {
    const int index = Shader_FindUniform(record, name);
    return index < 0 ? -1 : record->compiled->uniforms[index].registerIndex;
}

// Null returns both stages to the fixed pipeline. A record with a stored error reports it on each
// call and leaves the bound shaders as they are.
void Shader_Set(ShaderRecord* record) {
    if (!g_D3D.device) return;
    if (!record) {
        g_D3D.device->SetVertexShader(nullptr);
        g_D3D.device->SetPixelShader(nullptr);
        return;
    }
    if (record->error) {
        ReportShaderError(record, record->failingStage == 1, record->error->c_str());
        return;
    }
    if (!record->compiled) return;
    g_D3D.device->SetVertexShader(record->compiled->vertexShader);
    g_D3D.device->SetPixelShader(record->compiled->pixelShader);
}

// Also takes a half-built set, as Shader_Compile passes after a failure: parts not made are null
// and skipped. Names go before the array that holds their pointers.
void Shader_FreeCompiled(CompiledShader* compiled) {
    if (!compiled) return;
    Release(compiled->vertexShader);
    Release(compiled->vertexConstants);
    Release(compiled->pixelShader);
    Release(compiled->pixelConstants);
    for (int32_t i = 0; i < compiled->uniformCount; ++i) MemoryManager::Free(compiled->uniforms[i].name);
    if (compiled->uniforms) MemoryManager::Free(compiled->uniforms);
    delete compiled;
}

namespace {

// The first n values (as integers or floats), the rest 0, into one register.
template <typename T>
void FillRegister(T out[4], int count, const double* values, T (*convert)(double)) {
    // Two values 1.5 and 2 give 1.5, 2, 0, 0; values past the fourth are dropped, and a null list
    // gives four zeros.
    for (int i = 0; i < 4; ++i) out[i] = i < count && values ? convert(values[i]) : T(0);
}

int32_t TruncInt(double d) { return Real_TruncToInt32(d); }
float ToFloat(double d) { return float(d); }

// Writes registers of one uniform's file; count registers from data.
bool WriteFloats(const ShaderUniform& u, const float* data, uint32_t count) {
    ShimDevice* d = g_D3D.device;
    // Vertex and pixel programs number their registers separately, so the uniform's stage decides
    // the call. count is in registers of four floats.
    const HRESULT hr = u.vertex ? d->SetVertexShaderConstantF(uint32_t(u.registerIndex), data, count)
                                : d->SetPixelShaderConstantF(uint32_t(u.registerIndex), data, count);
    return SUCCEEDED(hr);
}
bool WriteInts(const ShaderUniform& u, const int32_t* data, uint32_t count) {
    ShimDevice* d = g_D3D.device;
    const HRESULT hr = u.vertex ? d->SetVertexShaderConstantI(uint32_t(u.registerIndex), data, count)
                                : d->SetPixelShaderConstantI(uint32_t(u.registerIndex), data, count);
    return SUCCEEDED(hr);
}
// Boolean registers hold one value each, so count is in single values here, unlike the float and
// integer calls. That is why Shader_SetUniformB offers four registers and its siblings one.
bool WriteBools(const ShaderUniform& u, const int32_t* data, uint32_t count) {
    ShimDevice* d = g_D3D.device;
    const HRESULT hr = u.vertex ? d->SetVertexShaderConstantB(uint32_t(u.registerIndex), data, count)
                                : d->SetPixelShaderConstantB(uint32_t(u.registerIndex), data, count);
    return SUCCEEDED(hr);
}

// A uniform's register count, kept to at least one register and to what is given.
uint32_t RegistersOf(const ShaderUniform& u, int available) {
    // A register count of 0 is raised to 1. With 3 declared and 1 available the result is 1, which
    // keeps the read within the caller's data; with 2 declared and 8 available it is 2, which
    // leaves the next uniform alone.
    uint32_t n = u.registerCount > 0 ? uint32_t(u.registerCount) : 1;
    if (available >= 0 && uint32_t(available) < n) n = uint32_t(available);
    return n;
}

}  // namespace

// True means the uniform was found; the device's own answer is not passed on. The same holds for
// the setters below.
bool Shader_SetUniformB(int index, int count, const double* values) {
    ShaderUniform* u = UniformOf(index);
    if (!u) return false;
    int32_t v[4];
    FillRegister<int32_t>(v, count, values, TruncInt);
    WriteBools(*u, v, RegistersOf(*u, 4));
    return true;
}

bool Shader_SetUniformI(int index, int count, const double* values) {
    ShaderUniform* u = UniformOf(index);
    if (!u) return false;
    int32_t v[4];
    FillRegister<int32_t>(v, count, values, TruncInt);
    WriteInts(*u, v, RegistersOf(*u, 1));
    return true;
}

bool Shader_SetUniformF(int index, int count, const double* values) {
    ShaderUniform* u = UniformOf(index);
    if (!u) return false;
    float v[4];
    FillRegister<float>(v, count, values, ToFloat);
    WriteFloats(*u, v, RegistersOf(*u, 1));
    return true;
}

// values must hold four integers for each vector. A null or empty array writes nothing and still
// returns true when the uniform exists.
bool Shader_SetUniformIArray(int index, const int32_t* values, int vectors) {
    ShaderUniform* u = UniformOf(index);
    if (!u || !values || vectors <= 0) return u != nullptr;
    WriteInts(*u, values, RegistersOf(*u, vectors));
    return true;
}

bool Shader_SetUniformFArray(int index, const float* values, int vectors) {
    ShaderUniform* u = UniformOf(index);
    if (!u || !values || vectors <= 0) return u != nullptr;
    WriteFloats(*u, values, RegistersOf(*u, vectors));
    return true;
}

bool Shader_SetUniformMatrices(int index, int count, const float* matrices) {
    ShaderUniform* u = UniformOf(index);
    if (!u || !matrices || count <= 0) return u != nullptr;
    // Each matrix takes four registers, so two matrices send eight and read 32 floats.
    WriteFloats(*u, matrices, uint32_t(count) * 4);
    return true;
}

bool Shader_Supported() {
    // The low 16 bits hold the major and minor version, so 0xFFFE0300 masks to 0x300 and passes
    // the 2.0 limit of 0x200. Both stages must pass before the compiler is tried.
    const bool model = (g_D3D.caps.VertexShaderVersion & 0xFFFF) >= 0x200 &&
                       (g_D3D.caps.PixelShaderVersion & 0xFFFF) >= 0x200;
    return model && Shim_D3DXCompilerWorks();
}
