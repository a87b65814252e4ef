#include "Files/Graphics/Graphics_Services.h"

// Nothing below has a device, textures or views to work on yet.
void VertexFormat_FreeAll() {}
void InitVertexFunctions() {}
void InitVertexFormatFunctions() {}
void Vertex_SetReleaseMode(bool) {}
