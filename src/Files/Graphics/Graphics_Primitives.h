// The draw colour and alpha, and untextured 2D shapes written straight into
// the vertex batcher. Script colours are 0xBBGGRR; the draw colour is ARGB.
#pragma once

#include <cstdint>

// Colour conversions.
uint32_t Colour_Make_RGB(int r, int g, int b);
uint32_t Colour_To_ARGB(uint32_t colour, int alphaByte);
int Colour_Alpha_To_Byte(double alpha);
uint32_t Colour_Set_Alpha_Byte(uint32_t argb, int alphaByte);
uint32_t Colour_Lerp(uint32_t a, uint32_t b, double t);
uint32_t Colour_MakeARGB(uint32_t colour, double alpha);
uint32_t Colour_Make_ARGB_Bytes(int r, int g, int b, int a);

// Draw colour and alpha.
void GR_Set_Colour(uint32_t colour);
void GR_Set_Alpha(double alpha);
uint32_t GR_Get_Colour();
double GR_Get_Alpha();
int GR_Get_Alpha_Byte();
void GR_Set_Colour_RGB(int r, int g, int b);
void GR_Set_Colour_RGBA(int r, int g, int b, double alpha);
int GR_Get_Colour_Red();
int GR_Get_Colour_Green();
int GR_Get_Colour_Blue();
uint32_t GR_Get_Colour_ARGB();
// Back to opaque black and the default circle precision.
void GR_Primitives_Reset();

// Clears colour, depth and stencil of the current target; colour is 0xAABBGGRR.
void GR_Draw_Clear(uint32_t colour);
void GR_Draw_Clear_Alpha(uint32_t colour, double alpha);

// Shapes.
void GR_Draw_Point(float x, float y);
void GR_Draw_Point_Colour(float x, float y, uint32_t colour);
void GR_Draw_Line(float x1, float y1, float x2, float y2);
void GR_Draw_Line_Colour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
void GR_Draw_Line_Width(float x1, float y1, float x2, float y2, float width);
void GR_Draw_Line_Width_Colour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2);
void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void GR_Draw_Triangle_Colour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                             uint32_t c3, bool outline);
void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_Rectangle_Colour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                              uint32_t c4, bool outline);

constexpr int GR_CIRCLE_PRECISION_DEFAULT = 24;
void GR_Set_Circle_Precision(int n);
void GR_Set_Circle_Precision_Default();
int GR_Get_Circle_Precision();
// Centre and edge colours here are ARGB words.
void GR_Build_Ellipse(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
void GR_Draw_Circle(float x, float y, float r, bool outline);
void GR_Draw_Circle_Colour(float x, float y, float r, uint32_t c1, uint32_t c2, bool outline);
void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_Ellipse_Colour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, bool outline);
void GR_Build_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre, uint32_t edge,
                        bool outline);
void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline);
void GR_Draw_RoundRect_Colour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t c1, uint32_t c2,
                              bool outline);
void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up);
void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, double amount, uint32_t back, uint32_t minColour,
                       uint32_t midColour, uint32_t maxColour, int direction, bool showBack, bool showBorder);

// The user-built primitive: up to 1001 vertices of one Direct3D primitive
// kind (1..6), optionally textured by a texture id or a page-entry handle.
constexpr int GR_PRIMITIVE_MAX_VERTICES = 1001;
// A texture value that is neither -1, a texture id nor a page-entry handle
// is the fatal "Illegal texture supplied." error.
void GR_Primitive_Begin(int kind, int64_t texture);
void GR_Primitive_Vertex(float x, float y);
void GR_Primitive_Vertex_Colour(float x, float y, uint32_t colour, double alpha);
void GR_Primitive_Vertex_Texture(float x, float y, float u, float v);
void GR_Primitive_Vertex_Texture_Colour(float x, float y, float u, float v, uint32_t colour, double alpha);
void GR_Primitive_End();
int GR_Primitive_Get_Count();
