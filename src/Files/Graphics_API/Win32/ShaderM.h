// Game shaders on the device: compiling a record's vertex and pixel programs,
// the table of their constants (uniforms), uniform lookups by name, making a
// shader current and writing uniform values into the constant registers.
#pragma once

#include <cstdint>

struct ShaderRecord;
class ShimVertexShader;
class ShimPixelShader;
class ShimConstantTable;

// One top-level constant of a compiled shader: the vertex program's first,
// in their table order, then the pixel program's.
struct ShaderUniform {
    char* name;             // memory-manager copy
    uintptr_t handle;       // the constant in its table
    uint8_t vertex;         // 1 vertex constant, 0 pixel constant
    int32_t registerIndex;
    int32_t registerCount;
    int32_t cls;
    int32_t type;
    int32_t bytes;
    int32_t columns;
    int32_t elements;
    int32_t registerSet;    // which register file holds it
};

struct CompiledShader {
    ShimVertexShader* vertexShader = nullptr;
    ShimConstantTable* vertexConstants = nullptr;
    ShimPixelShader* pixelShader = nullptr;
    ShimConstantTable* pixelConstants = nullptr;
    ShaderUniform* uniforms = nullptr;  // memory-manager block
    int32_t uniformCount = 0;
};

bool Shader_Compile(ShaderRecord* record);
void Shader_CollectConstants(ShaderRecord* record);
// Uniform index of the name ("_" + name first), -1 when absent or not compiled.
int Shader_FindUniform(const ShaderRecord* record, const char* name);
// The same search, giving the uniform's register index (a sampler's stage).
int Shader_FindSamplerIndex(const ShaderRecord* record, const char* name);
void Shader_Set(ShaderRecord* record);
void Shader_FreeCompiled(CompiledShader* compiled);

// Setters on the current shader; false when the index is outside its table or
// no compiled shader is current. Values beyond count are written as 0.
bool Shader_SetUniformB(int index, int count, const double* values);
bool Shader_SetUniformI(int index, int count, const double* values);
bool Shader_SetUniformF(int index, int count, const double* values);
// Four values per register, at most the uniform's register count and at most
// the vectors given.
bool Shader_SetUniformIArray(int index, const int32_t* values, int vectors);
bool Shader_SetUniformFArray(int index, const float* values, int vectors);
// Count matrices of sixteen floats, four registers each.
bool Shader_SetUniformMatrices(int index, int count, const float* matrices);

// The graphics start-up's answer to shaders_are_supported: the device's shader
// model and a working compiler.
bool Shader_Supported();
