// The shader compiler the graphics layer calls where Direct3D 9 games use the
// extension library: HLSL vertex and pixel programs become GLSL 3.30 for the
// device layer, with a constant table that numbers the constants in Direct3D
// registers (float, integer and bool files per stage, samplers by stage).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Shim/D3D9/D3D9Shim.h"

// Register sets.
constexpr uint32_t D3DXRS_BOOL = 0;
constexpr uint32_t D3DXRS_INT4 = 1;
constexpr uint32_t D3DXRS_FLOAT4 = 2;
constexpr uint32_t D3DXRS_SAMPLER = 3;
// Parameter classes.
constexpr uint32_t D3DXPC_SCALAR = 0;
constexpr uint32_t D3DXPC_VECTOR = 1;
constexpr uint32_t D3DXPC_MATRIX_ROWS = 2;
constexpr uint32_t D3DXPC_MATRIX_COLUMNS = 3;
constexpr uint32_t D3DXPC_OBJECT = 4;
constexpr uint32_t D3DXPC_STRUCT = 5;
// Parameter types.
constexpr uint32_t D3DXPT_VOID = 0;
constexpr uint32_t D3DXPT_BOOL = 1;
constexpr uint32_t D3DXPT_INT = 2;
constexpr uint32_t D3DXPT_FLOAT = 3;
constexpr uint32_t D3DXPT_SAMPLER1D = 11;
constexpr uint32_t D3DXPT_SAMPLER2D = 12;
constexpr uint32_t D3DXPT_SAMPLER3D = 13;
constexpr uint32_t D3DXPT_SAMPLERCUBE = 14;

// Registers of each file the device keeps per stage.
constexpr uint32_t SHIM_FLOAT_REGISTERS = 256;
constexpr uint32_t SHIM_INT_REGISTERS = 16;
constexpr uint32_t SHIM_BOOL_REGISTERS = 16;
constexpr uint32_t SHIM_SAMPLERS = 16;

struct D3DXCONSTANT_DESC {
    const char* Name;
    uint32_t RegisterSet, RegisterIndex, RegisterCount;
    uint32_t Class, Type, Rows, Columns, Elements, StructMembers, Bytes;
};

// One top-level constant: its Direct3D description and how its registers
// reach the GLSL program.
struct ShimConstant {
    std::string name;
    D3DXCONSTANT_DESC desc{};
    std::string glName;        // uniform name in the GLSL program; empty: nothing to upload
    uint32_t glColumns = 1;    // GLSL shape: columns (1 for scalars and vectors) of glRows components
    uint32_t glRows = 1;
    bool glRowMajor = false;   // matrix registers hold rows rather than columns
    bool glUnsigned = false;
};

// The constant table of one compile. Handles are 1-based indices (0 is none).
class ShimConstantTable : public ShimResource {
public:
    std::vector<ShimConstant> constants;
    // The index-th top-level constant, or 0 past the end.
    uintptr_t GetConstant(uint32_t index) const { return index < constants.size() ? uintptr_t(index) + 1 : 0; }
    HRESULT GetConstantDesc(uintptr_t handle, D3DXCONSTANT_DESC* desc) const;
};

// The output of a compile, which CreateVertexShader and CreatePixelShader take.
class ShimShaderCode : public ShimResource {
public:
    bool vertex = true;
    std::string glsl;
    std::vector<ShimConstant> constants;
};

// Compiles one program in the compiler helper process (larkspire-shaderc,
// beside the executable or where installing puts it), which is started on
// the first compile and kept for the next. A failure returns E_FAIL; messages are the compiler's
// diagnostics, which a successful compile may give too (warnings). Code and
// table come back only on success, each holding one reference.
HRESULT Shim_D3DXCompileShader(const char* text, size_t length, const char* entry, const char* profile,
                               ShimShaderCode** code, std::string* messages, ShimConstantTable** table);
// For tests: the helper to start instead of the usual places, and its time
// limit in milliseconds (0: the usual). nullptr and 0 restore both.
void Shim_D3DXSetCompilerHelper(const char* path, int timeoutMilliseconds);
// For programs of the build tree (tests, fuzz targets, benchmarks), which
// run from folders of their own: the helper the build made, looked for
// instead of the usual places (nullptr: the usual places).
void Shim_D3DXUseBuiltCompilerHelper(const char* path);
// Closes the kept helper's input and reaps it (killed if it lingers); the
// next compile starts another. Also done at exit.
void Shim_D3DXStopCompilerHelper();
// For tests: how many helpers have started, and the running one's process id (0: none).
int Shim_D3DXCompilerHelperStarts();
int Shim_D3DXCompilerHelperId();
const char* Shim_D3DXGetVertexShaderProfile(ShimDevice* device);
const char* Shim_D3DXGetPixelShaderProfile(ShimDevice* device);
// Whether the compiler runs on this machine (one small compile, remembered).
bool Shim_D3DXCompilerWorks();
