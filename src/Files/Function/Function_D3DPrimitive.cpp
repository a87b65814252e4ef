// The 3D primitive and shape built-ins: each converts its arguments and calls
// the 3D primitive builder one to one.
#include "Files/Function/Function_D3DPrimitive.h"

#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Common.h"
#include "Files/Graphics/Graphics_3DPrimitive.h"

// Exposes immediate 3D drawing to game code as d3d_* built-ins. A script begins a primitive, sends
// vertices and ends it, or draws a whole shape with one call. The routines hold no state between
// calls: each reads its arguments by position and passes them to the builder, which keeps the
// primitive in progress. InitD3DPrimitiveFunctions registers them all and then the model family
// too.
#define ROUTINE(name) void name(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args)

namespace {

float F(const VMValue* args, int i) { return float(Arg_Real(args, i)); }

ROUTINE(F_PrimitiveBegin) {
    (void)argc, (void)result;
    // Passes -1 in the place where F_PrimitiveBeginTexture passes its texture argument, so this
    // form starts without one.
    GR_3D_Primitive_Begin(Arg_Int(args, 0), -1);
}
ROUTINE(F_PrimitiveBeginTexture) {
    (void)argc, (void)result;
    // The texture may be a pointer or a plain integer, so it is not cut down to an int.
    GR_3D_Primitive_Begin(Arg_Int(args, 0), Arg_GetPointerOrInt(args, 1));
}
ROUTINE(F_PrimitiveEnd) {
    (void)argc, (void)args, (void)result;
    GR_3D_Primitive_End();
}
ROUTINE(F_Vertex) {
    (void)argc, (void)result;
    GR_3D_Vertex(F(args, 0), F(args, 1), F(args, 2));
}
ROUTINE(F_VertexColour) {
    (void)argc, (void)result;
    GR_3D_Vertex_Colour(F(args, 0), F(args, 1), F(args, 2), Arg_Int(args, 3), F(args, 4));
}
ROUTINE(F_VertexTexture) {
    (void)argc, (void)result;
    GR_3D_Vertex_Texture(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
ROUTINE(F_VertexTextureColour) {
    (void)argc, (void)result;
    GR_3D_Vertex_Texture_Colour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), Arg_Int(args, 5),
                                F(args, 6));
}
ROUTINE(F_VertexNormal) {
    (void)argc, (void)result;
    GR_3D_Vertex_Normal(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5));
}
ROUTINE(F_VertexNormalColour) {
    (void)argc, (void)result;
    GR_3D_Vertex_Normal_Colour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                               Arg_Int(args, 6), F(args, 7));
}
ROUTINE(F_VertexNormalTexture) {
    (void)argc, (void)result;
    GR_3D_Vertex_Normal_Texture(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                                F(args, 7));
}
ROUTINE(F_VertexNormalTextureColour) {
    (void)argc, (void)result;
    // Three position values, three for the normal, two for the texture, then an integer colour and
    // a float: 3 + 3 + 2 + 2 = 10 arguments. There is no model index in front, so each position is
    // one lower than in the matching model routine.
    GR_3D_Vertex_Normal_Texture_Colour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                       F(args, 6), F(args, 7), Arg_Int(args, 8), F(args, 9));
}

// One body for block, wall and floor, with the target chosen at compile time. The texture is
// argument 6, between the six coordinates and the last two floats; the model shapes have no such
// argument, and take a model index first instead.
template <void (*Draw)(float, float, float, float, float, float, int64_t, float, float)>
ROUTINE(F_Shape) {
    (void)argc, (void)result;
    Draw(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Arg_GetPointerOrInt(args, 6),
         F(args, 7), F(args, 8));
}
// As F_Shape, plus a flag and an integer, for cylinder and cone.
template <void (*Draw)(float, float, float, float, float, float, int64_t, float, float, bool, int)>
ROUTINE(F_RoundShape) {
    (void)argc, (void)result;
    Draw(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Arg_GetPointerOrInt(args, 6),
         F(args, 7), F(args, 8), Arg_Flag(args, 9), Arg_Int(args, 10));
}
// Takes the last integer without the flag, so it cannot be an instance of F_RoundShape.
ROUTINE(F_DrawEllipsoid) {
    (void)argc, (void)result;
    GR_3D_Draw_Ellipsoid(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                         Arg_GetPointerOrInt(args, 6), F(args, 7), F(args, 8), Arg_Int(args, 9));
}

}  // namespace

void InitD3DPrimitiveFunctions() {
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int32_t count;
    };
    // The count is one more than the highest index the routine reads: F_Vertex reads args[0] to
    // args[2], so 3. A routine that gains an argument needs its count raised here, under both
    // spellings of colour.
    static const Entry entries[] = {
        {"d3d_primitive_begin", F_PrimitiveBegin, 1},
        {"d3d_primitive_begin_texture", F_PrimitiveBeginTexture, 2},
        {"d3d_primitive_end", F_PrimitiveEnd, 0},
        {"d3d_vertex", F_Vertex, 3},
        {"d3d_vertex_colour", F_VertexColour, 5},
        {"d3d_vertex_color", F_VertexColour, 5},
        {"d3d_vertex_texture", F_VertexTexture, 5},
        {"d3d_vertex_texture_colour", F_VertexTextureColour, 7},
        {"d3d_vertex_texture_color", F_VertexTextureColour, 7},
        {"d3d_vertex_normal", F_VertexNormal, 6},
        {"d3d_vertex_normal_colour", F_VertexNormalColour, 8},
        {"d3d_vertex_normal_color", F_VertexNormalColour, 8},
        {"d3d_vertex_normal_texture", F_VertexNormalTexture, 8},
        {"d3d_vertex_normal_texture_colour", F_VertexNormalTextureColour, 10},
        {"d3d_vertex_normal_texture_color", F_VertexNormalTextureColour, 10},
        {"d3d_draw_block", F_Shape<GR_3D_Draw_Block>, 9},
        {"d3d_draw_cylinder", F_RoundShape<GR_3D_Draw_Cylinder>, 11},
        {"d3d_draw_cone", F_RoundShape<GR_3D_Draw_Cone>, 11},
        {"d3d_draw_ellipsoid", F_DrawEllipsoid, 10},
        {"d3d_draw_wall", F_Shape<GR_3D_Draw_Wall>, 9},
        {"d3d_draw_floor", F_Shape<GR_3D_Draw_Floor>, 9},
    };
    for (const Entry& e : entries) Code_Function_Register(e.name, e.routine, e.count);
    // The model built-ins are registered from here, so a caller of this function should not call
    // InitD3DModelFunctions again.
    InitD3DModelFunctions();
}
