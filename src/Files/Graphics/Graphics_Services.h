// Services of the graphics back end that start-up and shutdown call, until
// the device layer provides them.
#pragma once

#include "Files/Graphics/Graphics_Frame.h"

// Segments used for circles: clamped to 4..64, rounded down to a multiple of 4.
void GR_Set_Circle_Precision(int precision);
int GR_Get_Circle_Precision();
// Empties the table of 32 registered views.
void GR_View_ClearAll();
void GR_Texture_FreeAll();
void GR_Font_Release();
void VertexFormat_FreeAll();
void InitVertexFunctions();
void InitShaderFunctions();
void InitVertexFormatFunctions();
// Points the vertex-buffer write built-ins at their unchecked or checked routines.
void Vertex_SetReleaseMode(bool release);
