#include "Files/Graphics/Graphics_Services.h"

namespace {
int g_circlePrecision = 24;
}

void GR_Set_Circle_Precision(int precision) {
    if (precision < 4) precision = 4;
    if (precision > 64) precision = 64;
    g_circlePrecision = precision & ~3;
}

int GR_Get_Circle_Precision() { return g_circlePrecision; }

// Nothing below has a device, textures or views to work on yet.
void GR_View_ClearAll() {}
void GR_Texture_FreeAll() {}
void GR_Font_Release() {}
void VertexFormat_FreeAll() {}
void InitVertexFunctions() {}
void InitShaderFunctions() {}
void InitVertexFormatFunctions() {}
void Vertex_SetReleaseMode(bool) {}
