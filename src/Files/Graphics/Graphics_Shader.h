// The package's shaders: the "SHDR" chunk read into shader records, which
// shader is pending and which is current, the built-in uniforms loaded when a
// shader becomes current, and the shader and texture-stage built-ins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CompiledShader;

struct ShaderRecord {
    int32_t index = -1;
    const char* name = "";
    int32_t type = 1;
    const char* sources[8] = {"", "", "", "", "", "", "", ""};  // text 5 vertex, text 6 pixel
    struct Blob {
        const uint8_t* data = nullptr;
        int32_t size = 0;
    } blobs[4];
    std::optional<std::string> error;  // none while the shader compiled
    uint8_t failingStage = 0;          // 0 vertex, 1 pixel
    int32_t attributeCount = 0;
    std::vector<const char*> attributeNames;
    CompiledShader* compiled = nullptr;
    int32_t baseTextureSampler = -1;
    int32_t matricesHandle = -1;
    int32_t lightsDirectionHandle = -1;
    int32_t lightsPosRangeHandle = -1;
    int32_t lightsColourHandle = -1;
    int32_t ambientColourHandle = -1;
    int32_t lightingEnabledHandle = -1;
};

constexpr int SHADER_SOURCE_VERTEX = 4;  // text 5
constexpr int SHADER_SOURCE_PIXEL = 5;   // text 6

bool Shader_Load(uint8_t* data, uint32_t size, uint8_t* package);
ShaderRecord* Shader_Get(int index);
bool Shader_Exists(int index);
int Shader_Count();
// Forgets every record and its compiled shader (a new package, or the end).
void Shader_FreeAll();

void Shader_SetPending(ShaderRecord* record);
void Shader_Apply();
ShaderRecord* Shader_GetPending();
ShaderRecord* Shader_GetCurrent();
// Sends zq_Matrices of the current shader again (a matrix changed).
void Shader_SendMatrices();

void InitShaderFunctions();
