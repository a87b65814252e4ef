// The 3D family: the script face of the 3D layer. Most routines convert their
// arguments and call one back-end operation; the light routines also keep the
// light state for shaders, and the matrix routines check their arguments.
#include "Files/Function/Function_D3D.h"

#include <cmath>

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_D3DPrimitive.h"
#include "Files/Graphics/Graphics_3D.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
#include "Files/Support/Support_Matrix.h"

// Gives scripts the projection, transform, light, matrix and frustum calls, each a small routine
// that InitD3DFunctions registers by name. Arguments arrive as script values, are narrowed to
// floats, flags or integers, and go on to the graphics layer. Two globals outlive a call: the
// light state, written by the light and lighting routines beside what they send to the device, and
// the frustum planes. The planes are a snapshot of the view and projection matrices taken by
// frustum_build, so a script sets those matrices first and builds again after changing them.
// Routines that can fail write a default result before checking, so an early return leaves a plain
// number.
LightState g_LightState;
// Left, right, top, bottom, near and far, each as a normal (x, y, z) and d, with the inside on the
// positive side. They stay zero until the first frustum_build; a sphere with a radius of 0 or more
// passes every test until then.
float g_FrustumPlanes[6][4] = {};

// The signature the registration tables store. The self and other instances are left unnamed
// because no routine here uses them.
#define ROUTINE(name) void name(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args)

namespace {

// Narrows to single precision, so large whole numbers lose their last digits: 16777217 becomes
// 16777216. A text or an array gives 0, as in Arg_Real.
float F(const VMValue* args, int i) { return float(Arg_Real(args, i)); }
bool IsArray(const VMValue* args, int i) { return Value_Kind(&args[i]) == VALUE_ARRAY; }

ROUTINE(F_D3DStart) {
    (void)argc, (void)args;
    Result_Real(result, GR_3D_Set_Mode(true) ? 1 : 0);
}
ROUTINE(F_D3DEnd) {
    (void)argc, (void)args;
    Result_Real(result, GR_3D_Set_Mode(false) ? 1 : 0);
}
ROUTINE(F_D3DSetPerspective) {
    (void)argc, (void)result;
    GR_3D_Set_Perspective(Arg_Flag(args, 0));
}
ROUTINE(F_D3DSetHidden) {
    (void)argc, (void)result;
    GR_3D_Set_Hidden(Arg_Flag(args, 0));
}
ROUTINE(F_D3DSetDepth) {
    (void)argc, (void)result;
    GR_3D_Set_Depth(F(args, 0));
}
ROUTINE(F_D3DSetLighting) {
    (void)argc, (void)result;
    // The flag is stored as well as sent on, so the kept light state agrees with what the 3D layer
    // was told.
    g_LightState.enabled = Arg_Flag(args, 0);
    GR_3D_Set_Lighting(g_LightState.enabled);
}
ROUTINE(F_D3DSetShading) {
    (void)argc, (void)result;
    GR_3D_Set_Shading(Arg_Flag(args, 0));
}
// The colour is rounded, with halves to even, but both ends of the range are truncated: 99.9 gives
// 99.
ROUTINE(F_D3DSetFog) {
    (void)argc, (void)result;
    // The range is kept as 16-bit numbers: 40000 wraps to 40000 - 65536.
    GR_3D_Set_Fog(Arg_Flag(args, 0), Arg_Int(args, 1), int16_t(Arg_IntTrunc(args, 2)),
                  int16_t(Arg_IntTrunc(args, 3)));
}
ROUTINE(F_D3DSetCulling) {
    (void)argc, (void)result;
    GR_3D_Set_Culling(Arg_Flag(args, 0));
}
ROUTINE(F_D3DSetZWriteEnable) {
    (void)argc, (void)result;
    GR_3D_Set_ZWriteEnable(Arg_Flag(args, 0));
}
// Registered under two names. It checks its own count and argument kind, and the result is 0 on
// success and on error alike.
ROUTINE(F_DrawEnableAlphaBlend) {
    Result_Real(result, 0);
    if (argc != 1) {
        Code_Error_Report("Illegal argument count", 0);
        return;
    }
    if (!Arg_IsNumber(args, 0)) {
        Code_Error_Report("Illegal argument type: true/false expected", 0);
        return;
    }
    // The value is truncated rather than read as a flag: 0.7 sends 0 here, where Arg_Flag would
    // call it true.
    g_RenderStateManager.SetRenderState(12, Arg_IntTrunc(args, 0));
}
ROUTINE(F_DrawTextureFlush) {
    (void)argc, (void)args, (void)result;
    // Drawing still waiting in the batch goes out before the textures are flushed, so keep this
    // order.
    Batch_Flush();
    GR_Texture_Flush();
}

ROUTINE(F_D3DSetProjection) {
    (void)argc, (void)result;
    GR_3D_Set_Projection(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                         F(args, 7), F(args, 8));
}
ROUTINE(F_D3DSetProjectionExt) {
    (void)argc, (void)result;
    GR_3D_Set_Projection_Ext(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                             F(args, 7), F(args, 8), F(args, 9), F(args, 10), F(args, 11), F(args, 12));
}
ROUTINE(F_D3DSetProjectionOrtho) {
    (void)argc, (void)result;
    GR_3D_Set_Projection_Ortho(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
ROUTINE(F_D3DSetProjectionPerspective) {
    (void)argc, (void)result;
    GR_3D_Set_Projection_Perspective(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}

ROUTINE(F_TransformSetIdentity) {
    (void)argc, (void)args, (void)result;
    GR_3D_Transform_Set_Identity();
}
// The back-end operation is a template argument, so each use becomes a separate function with the
// registered signature, and the table can name it directly without a wrapper per operation.
template <void (*Op)(float, float, float)>
ROUTINE(F_Transform3) {
    (void)argc, (void)result;
    Op(F(args, 0), F(args, 1), F(args, 2));
}
template <void (*Op)(float)>
ROUTINE(F_Transform1) {
    (void)argc, (void)result;
    Op(F(args, 0));
}
template <void (*Op)(float, float, float, float)>
ROUTINE(F_Transform4) {
    (void)argc, (void)result;
    Op(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
ROUTINE(F_StackClear) {
    (void)argc, (void)args, (void)result;
    GR_3D_Transform_Stack_Clear();
}
// For the stack operations that take nothing and answer a bool, which the script sees as 1 or 0.
template <bool (*Op)()>
ROUTINE(F_Stack) {
    (void)argc, (void)args;
    Result_Bool(result, Op());
}
ROUTINE(F_TransformVertex) {
    Result_Real(result, 0);
    if (argc != 3) {
        Code_Error_Report("Illegal argument count or type", 1);
        return;
    }
    for (int i = 0; i < 3; ++i) {
        if (!Arg_IsNumber(args, i)) {
            Code_Error_Report("Illegal argument type", 1);
            return;
        }
    }
    // Local copies, because the transform writes its answer back through the pointers; the
    // script's own arguments stay as they were.
    float x = F(args, 0), y = F(args, 1), z = F(args, 2);
    GR_3D_Transform_Vertex(&x, &y, &z);
    // Replaces the 0 written at the start with a one-row array of three reals, so a script can
    // tell success from an error by the kind of the result.
    MakeRealArray(result, {x, y, z});
}

// The light routines answer -1 whatever happens; a bad index is reported.
bool LightIndex(VMValue* result, const VMValue* args, int* index) {
    // Written before the check, so callers can return at once on false and still answer -1.
    Result_Real(result, -1);
    *index = Arg_IntTrunc(args, 0);
    // The index has already been truncated toward zero: 7.9 is light 7 and -0.5 is light 0, while
    // 8 and -1 are refused. The per-light arrays are indexed with it, so nothing may be stored
    // before this passes.
    if (*index >= 0 && *index <= 7) return true;
    Code_Error_Report("Light index out of range - must be between 0 and 7 (inclusive)", 0);
    return false;
}
// Splits a colour into four floats from 0 to 1, lowest byte first: 0xFF8000 gives 0, about 0.502,
// 1. The top byte is ignored and the fourth float is fixed at 1.
void KeepColour(int index, uint32_t colour) {
    float* c = g_LightState.colour[index];
    c[0] = float(colour & 0xFF) / 255.0f;
    c[1] = float((colour >> 8) & 0xFF) / 255.0f;
    c[2] = float((colour >> 16) & 0xFF) / 255.0f;
    c[3] = 1.0f;
}
void SetFour(float* out, float a, float b, float c, float d) {
    out[0] = a, out[1] = b, out[2] = c, out[3] = d;
}

ROUTINE(F_LightDefineAmbient) {
    (void)argc;
    Result_Real(result, 0);
    // Only a value of kind real is taken; for any other kind, integer kinds included, the ambient
    // light stays as it was.
    if (Value_Kind(&args[0]) != VALUE_REAL) return;
    g_LightState.ambient = uint32_t(Arg_IntTrunc(args, 0));
    D3D_SetAmbientLight(g_LightState.ambient);
}
ROUTINE(F_LightDefineDirection) {
    (void)argc;
    int index;
    if (!LightIndex(result, args, &index)) return;
    float x = F(args, 1), y = F(args, 2), z = F(args, 3);
    const float length = std::sqrt(x * x + y * y + z * z);
    // Brings the direction to unit length: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    x /= length, y /= length, z /= length;
    const uint32_t colour = uint32_t(Arg_IntTrunc(args, 4));
    // The kept copy points the opposite way from the one given to the device, back toward the
    // light: (0.6, 0, 0.8) is kept as (-0.6, 0, -0.8). The fourth value is 1 for a directional
    // light and 0 for a point light.
    SetFour(g_LightState.direction[index], -x, -y, -z, 1);
    // Clears the position and range that an earlier point light may have left under this index.
    // Defining a light does not touch its on flag.
    SetFour(g_LightState.posRange[index], 0, 0, 0, 0);
    KeepColour(index, colour);
    // The device gets the colour with its top byte set to 0xFF, whatever the script passed there.
    D3D_DefineDirectionalLight(index, x, y, z, colour | 0xFF000000u);
}
ROUTINE(F_LightDefinePoint) {
    (void)argc;
    int index;
    if (!LightIndex(result, args, &index)) return;
    const uint32_t colour = uint32_t(Arg_IntTrunc(args, 5));
    // All four zero, so a directional light defined earlier under this index leaves nothing
    // behind.
    SetFour(g_LightState.direction[index], 0, 0, 0, 0);
    SetFour(g_LightState.posRange[index], F(args, 1), F(args, 2), F(args, 3), F(args, 4));
    KeepColour(index, colour);
    D3D_DefinePointLight(index, F(args, 1), F(args, 2), F(args, 3), F(args, 4), colour | 0xFF000000u);
}
ROUTINE(F_LightEnable) {
    (void)argc;
    int index;
    if (!LightIndex(result, args, &index)) return;
    const bool on = Arg_Flag(args, 1);
    // Kept as a float, 1 or 0, beside the other per-light values.
    g_LightState.on[index] = on ? 1.0f : 0.0f;
    D3D_EnableLight(index, on);
}

// Matrices: script arrays of 16 reals, row by row.
bool MatrixType(const VMValue* args, int* type) {
    *type = Arg_IntTrunc(args, 0);
    if (*type >= 0 && *type <= 2) return true;
    Code_Error_Report("Illegal matrix type", 1);
    return false;
}
// Copies a script array into a matrix. Only the first row is looked at, and it must hold exactly
// 16 cells; a cell that is not a number reads as 0. On false an error has been reported and out is
// untouched.
bool ReadMatrix(const VMValue& v, Matrix4* out) {
    const VMArray* a = v.arr;
    if (a == nullptr || a->rowCount < 1 || a->rows[0].length != 16) {
        Code_Error_Report("Illegal matrix", 1);
        return false;
    }
    for (int i = 0; i < 16; ++i) out->m[i] = float(Arg_Real(a->rows[0].cells, i));
    return true;
}
// Widens the 16 floats to reals and hands the script a new array, so changing that array later
// does not change the device's matrix.
void ResultMatrix(VMValue* result, const Matrix4& m) {
    double values[16];
    for (int i = 0; i < 16; ++i) values[i] = m.m[i];
    MakeRealArray(result, 16, values);
}
// The script's type codes 0 view, 1 projection, 2 world are the device layer's slots.
static_assert(MATRIX_VIEW == 0 && MATRIX_PROJECTION == 1 && MATRIX_WORLD == 2);

ROUTINE(F_MatrixGet) {
    Result_Real(result, 0);
    if (argc != 1) return Code_Error_Report("Illegal argument count", 1);
    if (!Arg_IsNumber(args, 0)) return Code_Error_Report("Illegal argument type", 1);
    int type;
    if (!MatrixType(args, &type)) return;
    Matrix4 m;
    D3D_GetMatrix(type, m.m);
    ResultMatrix(result, m);
}
ROUTINE(F_MatrixSet) {
    Result_Real(result, 0);
    if (argc != 2) return Code_Error_Report("Illegal argument count", 1);
    if (!Arg_IsNumber(args, 0) || !IsArray(args, 1)) return Code_Error_Report("Illegal argument type", 1);
    int type;
    Matrix4 m;
    // The checks run left to right and stop at the first failure, so one error is reported and the
    // device matrix is replaced only when type and array are both good.
    if (!MatrixType(args, &type) || !ReadMatrix(args[1], &m)) return;
    D3D_SetMatrix(type, m.m);
}
// Arguments 0 to 2 are the translation, 3 to 5 the angles in degrees about x, y and z, and 6 to 8
// the scale.
ROUTINE(F_MatrixBuild) {
    Result_Real(result, 0);
    if (argc != 9) return Code_Error_Report("Illegal argument count or type", 1);
    for (int i = 0; i < 9; ++i)
        if (!Arg_IsNumber(args, i)) return Code_Error_Report("Illegal argument type", 1);
    const float rad = 0.01745329238474369f;
    // Degrees to radians, with the sign turned. With only the z angle at 90 and a scale of 1, the
    // matrix takes the point (1, 0, 0) to (0, -1, 0).
    const float a = -(F(args, 3) * rad), b = -(F(args, 4) * rad), c = -(F(args, 5) * rad);
    const double sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b), sc = std::sin(c),
                 cc = std::cos(c);
    const double xs = F(args, 6), ys = F(args, 7), zs = F(args, 8);
    // Each factor is single precision; the products are formed in double.
    auto f = [](double v) { return double(float(v)); };
    const double fsa = f(sa), fca = f(ca), fsb = f(sb), fcb = f(cb), fsc = f(sc), fcc = f(cc);
    // Row by row, with points taken as row vectors. Each scale factor multiplies one column of the
    // upper three rows; the translation is the last row and is not scaled. With angles of 0 and a
    // scale of 1 the upper part is the identity.
    const double m[16] = {f((fcc * fcb - fsb * fsa * fsc) * xs), f((fsb * fsa * fcc + fsc * fcb) * ys),
                          f(-fsb * fca * zs), 0,
                          f(-fsc * fca * xs), f(fcc * fca * ys), f(fsa * zs), 0,
                          f((fsa * fsc * fcb + fcc * fsb) * xs), f((fsc * fsb - fsa * fcc * fcb) * ys),
                          f(fcb * fca * zs), 0,
                          F(args, 0), F(args, 1), F(args, 2), 1};
    MakeRealArray(result, 16, m);
}
ROUTINE(F_MatrixMultiply) {
    Result_Real(result, 0);
    if (argc != 2) return Code_Error_Report("Illegal argument count", 1);
    if (!IsArray(args, 0) || !IsArray(args, 1)) return Code_Error_Report("Illegal argument type", 1);
    Matrix4 a, b, out;
    if (!ReadMatrix(args[0], &a) || !ReadMatrix(args[1], &b)) return;
    // The product goes to a third matrix, so neither operand is overwritten while it is still
    // being read.
    Matrix4::Multiply(&out, &a, &b);
    ResultMatrix(result, out);
}
ROUTINE(F_FrustumBuild) {
    (void)args;
    Result_Real(result, 0);
    if (argc != 0) return Code_Error_Report("Illegal argument count or type", 1);
    Matrix4 v, p, m;
    D3D_GetMatrix(MATRIX_VIEW, v.m);
    D3D_GetMatrix(MATRIX_PROJECTION, p.m);
    Matrix4::Multiply(&m, &v, &p);
    // For a row vector, column 1, 2 or 3 of the combined matrix gives clip x, y or z, and column 4
    // gives w. A point is inside when -w <= x <= w, so the left plane is w + x >= 0 and the right
    // one w - x >= 0. At counts from 1, the planes from 0; row 4 supplies d.
    auto set = [&](int plane, int column, float sign) {
        for (int row = 1; row <= 4; ++row)
            g_FrustumPlanes[plane][row - 1] = m.At(row, 4) + sign * m.At(row, column);
    };
    set(0, 1, 1);   // left
    set(1, 1, -1);  // right
    set(2, 2, -1);  // top
    set(3, 2, 1);   // bottom
    // Clip depth runs from 0 to w, not from -w, so the near plane is z >= 0: column 3 alone,
    // without adding w.
    for (int row = 1; row <= 4; ++row) g_FrustumPlanes[4][row - 1] = m.At(row, 3);  // near
    set(5, 3, -1);  // far
    // d is scaled with the normal: a plane with only its normal made unit
    // length would sit elsewhere (the far plane would move to the near one)
    // and radii would not be in room units.
    for (auto& plane : g_FrustumPlanes) {
        // Measured over the normal only, then applied to all four values: (0, 0, 2, -4) has length
        // 2 and becomes (0, 0, 1, -2). After this, the plane equation gives a distance that can be
        // compared with a radius.
        const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        for (float& v : plane) v /= length;
    }
}
ROUTINE(F_FrustumTestSphere) {
    Result_Real(result, 0);
    if (argc != 4) return Code_Error_Report("Illegal argument count", 1);
    if (!Arg_IsNumber(args, 0)) return Code_Error_Report("Illegal argument type", 1);
    const float x = F(args, 0), y = F(args, 1), z = F(args, 2), r = F(args, 3);
    // A sphere is out once it lies wholly behind one plane. For the plane (0, 0, 1, -2) and a
    // centre at z = 1, a radius of 0.5 gives -0.5 and answers 0; a radius of 1 gives 0, which
    // still counts as touching. A sphere near a corner can lie outside and still answer 1, since
    // no single plane rejects it.
    for (const auto& p : g_FrustumPlanes)
        if (p[0] * x + p[1] * y + p[2] * z + p[3] + r < 0.0f) return;
    Result_Real(result, 1);
}

}  // namespace

void InitD3DFunctions() {
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        // The number of arguments given at registration. Many routines read their arguments
        // without looking at argc, so this count and the indices a routine reads must change
        // together.
        int32_t count;
    };
    static const Entry mode[] = {
        {"d3d_start", F_D3DStart, 0},
        {"d3d_end", F_D3DEnd, 0},
        {"d3d_set_perspective", F_D3DSetPerspective, 1},
        {"d3d_set_hidden", F_D3DSetHidden, 1},
        {"d3d_set_depth", F_D3DSetDepth, 1},
        {"d3d_set_lighting", F_D3DSetLighting, 1},
        {"d3d_set_shading", F_D3DSetShading, 1},
        {"d3d_set_fog", F_D3DSetFog, 4},
        {"d3d_set_culling", F_D3DSetCulling, 1},
        {"d3d_set_zwriteenable", F_D3DSetZWriteEnable, 1},
        {"draw_enable_alphablend", F_DrawEnableAlphaBlend, 1},
        {"Ulox_EnableAlphaBlend", F_DrawEnableAlphaBlend, 1},
        {"draw_texture_flush", F_DrawTextureFlush, 0},
        {"d3d_set_projection", F_D3DSetProjection, 9},
        {"d3d_set_projection_ext", F_D3DSetProjectionExt, 13},
        {"d3d_set_projection_ortho", F_D3DSetProjectionOrtho, 5},
        {"d3d_set_projection_perspective", F_D3DSetProjectionPerspective, 5},
        {"d3d_transform_set_identity", F_TransformSetIdentity, 0},
        {"d3d_transform_set_translation", F_Transform3<GR_3D_Transform_Set_Translation>, 3},
        {"d3d_transform_set_scaling", F_Transform3<GR_3D_Transform_Set_Scaling>, 3},
        {"d3d_transform_set_rotation_x", F_Transform1<GR_3D_Transform_Set_Rotation_X>, 1},
        {"d3d_transform_set_rotation_y", F_Transform1<GR_3D_Transform_Set_Rotation_Y>, 1},
        {"d3d_transform_set_rotation_z", F_Transform1<GR_3D_Transform_Set_Rotation_Z>, 1},
        {"d3d_transform_set_rotation_axis", F_Transform4<GR_3D_Transform_Set_Rotation_Axis>, 4},
        {"d3d_transform_add_translation", F_Transform3<GR_3D_Transform_Add_Translation>, 3},
        {"d3d_transform_add_scaling", F_Transform3<GR_3D_Transform_Add_Scaling>, 3},
        {"d3d_transform_add_rotation_x", F_Transform1<GR_3D_Transform_Add_Rotation_X>, 1},
        {"d3d_transform_add_rotation_y", F_Transform1<GR_3D_Transform_Add_Rotation_Y>, 1},
        {"d3d_transform_add_rotation_z", F_Transform1<GR_3D_Transform_Add_Rotation_Z>, 1},
        {"d3d_transform_add_rotation_axis", F_Transform4<GR_3D_Transform_Add_Rotation_Axis>, 4},
        {"d3d_transform_stack_clear", F_StackClear, 0},
        {"d3d_transform_stack_empty", F_Stack<GR_3D_Transform_Stack_Empty>, 0},
        {"d3d_transform_stack_push", F_Stack<GR_3D_Transform_Stack_Push>, 0},
        {"d3d_transform_stack_pop", F_Stack<GR_3D_Transform_Stack_Pop>, 0},
        {"d3d_transform_stack_top", F_Stack<GR_3D_Transform_Stack_Top>, 0},
        {"d3d_transform_stack_discard", F_Stack<GR_3D_Transform_Stack_Discard>, 0},
        {"d3d_transform_vertex", F_TransformVertex, 3},
        {"d3d_light_define_ambient", F_LightDefineAmbient, 1},
        {"d3d_light_define_direction", F_LightDefineDirection, 5},
        {"d3d_light_define_point", F_LightDefinePoint, 6},
        {"d3d_light_enable", F_LightEnable, 2},
    };
    static const Entry matrix[] = {
        {"matrix_get", F_MatrixGet, 1},
        {"matrix_set", F_MatrixSet, 2},
        {"matrix_build", F_MatrixBuild, 9},
        {"matrix_multiply", F_MatrixMultiply, 2},
        {"frustum_build", F_FrustumBuild, 0},
        {"frustum_test_sphere", F_FrustumTestSphere, 4},
    };
    for (const Entry& e : mode) Code_Function_Register(e.name, e.routine, e.count);
    // The tables are split in two so that the primitive routines are registered between them;
    // merging the tables would change the order of registration.
    InitD3DPrimitiveFunctions();
    for (const Entry& e : matrix) Code_Function_Register(e.name, e.routine, e.count);
}
