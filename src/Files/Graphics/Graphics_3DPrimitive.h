// The 3D primitive builder (lit, textured vertices between a begin and an
// end, long strips and fans carried across its vertex limit) and the six
// ready-made shapes built on it.
#pragma once

#include <cstdint>

struct VertexXYZNCUV;

constexpr int GR_3D_PRIMITIVE_MAX_VERTICES = 1001;

// texture: a texture id, -1 for none, or a page-entry handle; anything else
// is the fatal "Illegal texture supplied." error and the primitive is untextured.
void GR_3D_Primitive_Begin(int kind, int64_t texture);
void GR_3D_Vertex(float x, float y, float z);
void GR_3D_Vertex_Colour(float x, float y, float z, int32_t colour, float alpha);
void GR_3D_Vertex_Texture(float x, float y, float z, float u, float v);
void GR_3D_Vertex_Texture_Colour(float x, float y, float z, float u, float v, int32_t colour, float alpha);
void GR_3D_Vertex_Normal(float x, float y, float z, float nx, float ny, float nz);
void GR_3D_Vertex_Normal_Colour(float x, float y, float z, float nx, float ny, float nz, int32_t colour, float alpha);
void GR_3D_Vertex_Normal_Texture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void GR_3D_Vertex_Normal_Texture_Colour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                        int32_t colour, float alpha);
void GR_3D_Primitive_End();

// Where finished primitives go instead of the batch while set (model recording);
// drawColoured[i] is 1 where vertex i took the draw colour, 0 where it has its own.
using GR_3D_PrimitiveSink = void (*)(void* context, int kind, int count, const VertexXYZNCUV* vertices,
                                     const uint8_t* drawColoured);
void GR_3D_Set_Primitive_Sink(GR_3D_PrimitiveSink sink, void* context);

void GR_3D_Draw_Block(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                      float vrepeat);
void GR_3D_Draw_Cylinder(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                         float vrepeat, bool closed, int steps);
void GR_3D_Draw_Cone(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                     float vrepeat, bool closed, int steps);
void GR_3D_Draw_Ellipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                          float vrepeat, int steps);
void GR_3D_Draw_Wall(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                     float vrepeat);
void GR_3D_Draw_Floor(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                      float vrepeat);
