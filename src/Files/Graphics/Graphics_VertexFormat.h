// Vertex formats made by game code: the table of finished formats (handles
// carry bit 24), the one format under construction, and the vertex_format_*
// built-ins.
#pragma once

#include <cstdint>
#include <vector>

#include "Files/Graphics_API/Win32/Graphics_BatchM.h"

constexpr int VERTEX_TYPE_FLOAT1 = 1, VERTEX_TYPE_FLOAT2 = 2, VERTEX_TYPE_FLOAT3 = 3, VERTEX_TYPE_FLOAT4 = 4,
              VERTEX_TYPE_COLOUR = 5, VERTEX_TYPE_UBYTE4 = 6;
constexpr int VERTEX_USAGE_POSITION = 1, VERTEX_USAGE_COLOUR = 2, VERTEX_USAGE_NORMAL = 3, VERTEX_USAGE_TEXCOORD = 4;
constexpr int VERTEX_USAGE_LAST = 14;

struct VertexFormat {
    int32_t handle = 0;  // 0 while under construction
    int32_t elementCount = 0;
    std::vector<VertexFormatElement> elements;
    void* declaration = nullptr;  // device declaration, made once a device exists
    uint32_t mask = 0;            // OR of every element's bit
    int32_t stride = 0;

    // Appends (type, usage) after the current elements; returns the new stride.
    int32_t AddElement(int type, int usage, uint32_t bit);
};

// Bytes of an element type; 0 for codes outside 1..6.
int VertexFormat_TypeSize(int type);
// Appends the format to the table and gives it its handle.
VertexFormat* VertexFormat_Register(VertexFormat* format);
// The finished format of a handle, or null when the handle names none.
VertexFormat* VertexFormat_Get(int32_t handle);
// Whether the handle's slot holds a format (no other test of the handle).
bool VertexFormat_Exists(int32_t handle);
// Empties every slot that holds the format and frees it.
void VertexFormat_Free(VertexFormat* format);
// Frees every format, their declarations and the construction state; at shutdown.
void VertexFormat_FreeAll();
void InitVertexFormatFunctions();
