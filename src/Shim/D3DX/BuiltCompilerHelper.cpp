// Linked into the programs of the build tree (tests, fuzz targets,
// benchmarks), never the game: they run from folders of their own, so they
// point the shader layer at the helper the build made.
#include "Shim/D3DX/D3DXShader.h"

namespace {

struct UseBuiltCompilerHelper {
    UseBuiltCompilerHelper() { Shim_D3DXUseBuiltCompilerHelper(LARKSPIRE_SHADERC_BUILT); }
} g_useBuilt;

}  // namespace
