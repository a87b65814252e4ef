// Services of the graphics back end that start-up and shutdown call.
#pragma once

#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Primitives.h"

void GR_Texture_FreeAll();
void GR_Font_Release();
void VertexFormat_FreeAll();
void InitVertexFunctions();
void InitShaderFunctions();
void InitVertexFormatFunctions();
// Points the vertex-buffer write built-ins at their unchecked or checked routines.
void Vertex_SetReleaseMode(bool release);
