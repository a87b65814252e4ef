// 3D mode, projections and the world transform. The world matrix lives in the
// device layer's transform slot; every "add" reads it back and multiplies.
#include "Files/Graphics/Graphics_3D.h"

#include <cmath>

#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
#include "Files/Support/Support_Matrix.h"

namespace {

// Valid slots are 0 to 50. Push refuses once g_top is 50, and restoring calls refuse while g_top
// is -1, so g_stack is never indexed outside its bounds.
constexpr int kStackSlots = 51;
float g_depth = 0;
// Set by the orthographic projection and cleared by the extended and perspective ones;
// GR_3D_Set_Projection leaves it as it was.
bool g_customOrtho = false;
Matrix4 g_stack[kStackSlots];
int g_top = -1;

Matrix4 World() {
    Matrix4 m;
    D3D_GetMatrix(MATRIX_WORLD, m.m);
    return m;
}

void SetWorld(const Matrix4& m) { D3D_SetMatrix(MATRIX_WORLD, m.m); }

// The current world is the left operand and points are row vectors, so m acts after what is
// already there: adding a translation of 10 and then a scaling of 2 takes x = 1 to 22. The product
// goes to a separate matrix, so neither operand is overwritten while it is read.
void AddWorld(const Matrix4& m) {
    Matrix4 w = World(), out;
    Matrix4::Multiply(&out, &w, &m);
    SetWorld(out);
}

// At counts rows and columns from 1. The offsets belong in row 4, where GR_3D_Transform_Vertex
// adds them.
Matrix4 Translation(float x, float y, float z) {
    Matrix4 m;
    Matrix4::Identity(&m);
    m.At(4, 1) = x;
    m.At(4, 2) = y;
    m.At(4, 3) = z;
    return m;
}

Matrix4 Scaling(float x, float y, float z) {
    Matrix4 m;
    Matrix4::Identity(&m);
    m.At(1, 1) = x;
    m.At(2, 2) = y;
    m.At(3, 3) = z;
    return m;
}

Matrix4 Rotation(int axis, float angle) {
    Matrix4 m;
    if (axis == 0) Matrix4::RotationX(&m, angle);
    else if (axis == 1) Matrix4::RotationY(&m, angle);
    else Matrix4::RotationZ(&m, angle);
    return m;
}

// The axis form turns the other way, so -angle makes every rotation agree.
Matrix4 AxisRotation(float xa, float ya, float za, float angle) {
    Vector3 axis{xa, ya, za};
    Matrix4 m;
    Matrix4::RotationAxis(&m, &axis, -angle);
    return m;
}

// Writes the view matrix alone; callers that also want another projection matrix set it
// themselves.
void SetView(float xfrom, float yfrom, float zfrom, float xto, float yto, float zto, float xup, float yup, float zup) {
    Vector3 eye{xfrom, yfrom, zfrom}, target{xto, yto, zto}, up{xup, yup, zup};
    Matrix4 view;
    Matrix4::LookAt(&view, &eye, &target, &up);
    D3D_SetMatrix(MATRIX_VIEW, view.m);
}

}  // namespace

bool GR_3D_Set_Mode(bool on) {
    if (on == g_GR_3DMode) return true;
    // Vertices still queued belong to the old mode, so they are drawn before any state changes.
    Batch_Flush();
    // The flag changes ahead of the two setters below, so that whatever they look up there is the
    // new mode.
    g_GR_3DMode = on;
    GR_3D_Set_Perspective(on);
    // The game's hidden-surface flag outlives the mode: only the depth test
    // follows the mode, so d3d_set_hidden(false) before or after d3d_start holds.
    GR_3D_Set_Hidden(g_GraphicsSettings.hidden);
    return true;
}

bool GR_3D_Get_Mode() { return g_GR_3DMode; }

// Outside 3D mode any request stores 0. Inside it the value is held to -16000..16000, so 20000
// becomes 16000.
void GR_3D_Set_Depth(float z) {
    if (!g_GR_3DMode) {
        g_depth = 0;
        return;
    }
    // NaN falls to 0 rather than travelling into every vertex.
    g_depth = z > 16000.0f ? 16000.0f : z < -16000.0f ? -16000.0f : (z == z ? z : 0.0f);
}

float GR_3D_Get_Depth() { return g_depth; }
bool GR_3D_Get_Custom_Ortho() { return g_customOrtho; }
void GR_3D_Set_Custom_Ortho(bool on) { g_customOrtho = on; }

// Moves the camera but keeps the projection matrix in force, along with the custom-ortho flag.
void GR_3D_Set_Projection(float xfrom, float yfrom, float zfrom, float xto, float yto, float zto, float xup,
                          float yup, float zup) {
    SetView(xfrom, yfrom, zfrom, xto, yto, zto, xup, yup, zup);
}

void GR_3D_Set_Projection_Ext(float xfrom, float yfrom, float zfrom, float xto, float yto, float zto, float xup,
                              float yup, float zup, float angle, float aspect, float znear, float zfar) {
    SetView(xfrom, yfrom, zfrom, xto, yto, zto, xup, yup, zup);
    GR_D3D_Set_Orthographic(false, znear, zfar);
    Matrix4 proj;
    // The factor is pi / 180: an angle of 60 degrees goes in as about 1.047 radians.
    Matrix4::PerspectiveFov(&proj, angle * 0.017453292f, aspect, znear, zfar);
    D3D_SetMatrix(MATRIX_PROJECTION, proj.m);
    g_customOrtho = false;
}

void GR_3D_Set_Projection_Ortho(float x, float y, float w, float h, float angle) {
    float a = -angle * 0.017453292f;
    // The eye sits over the middle of the area at z = -16000, looking towards positive z. With
    // near 1 and far 32000, depths from -15999 to 16000 are in view. The up vector turns with the
    // angle: 0 gives (0, 1, 0) and 90 gives (-1, 0, 0).
    SetView(x + w / 2, y + h / 2, -16000, x + w / 2, y + h / 2, 0, std::sin(a), std::cos(a), 0);
    GR_D3D_Set_Orthographic(true, 1, 32000);
    Matrix4 proj;
    // The negative height flips the vertical axis, so y grows downwards on the screen.
    Matrix4::Ortho(&proj, w, -h, 1, 32000);
    D3D_SetMatrix(MATRIX_PROJECTION, proj.m);
    g_customOrtho = true;
}

void GR_3D_Set_Projection_Perspective(float x, float y, float w, float h, float angle) {
    float a = -angle * 0.017453292f;
    SetView(x + w / 2, y + h / 2, -w, x + w / 2, y + h / 2, 0, std::sin(a), std::cos(a), 0);
    GR_D3D_Set_Orthographic(false, 1, 32000);
    Matrix4 proj;
    // The view is 1 by h / w at distance 1 and the eye stands w away from z = 0, so the area fills
    // the view exactly there: 640 by 480 starts as 1 by 0.75 and is 640 by 480 at distance 640.
    Matrix4::Perspective(&proj, 1, h / w, 1, 32000);
    D3D_SetMatrix(MATRIX_PROJECTION, proj.m);
    g_customOrtho = false;
}

void GR_3D_Transform_Set_Identity() {
    Matrix4 m;
    Matrix4::Identity(&m);
    SetWorld(m);
}

void GR_3D_Transform_Set_Translation(float x, float y, float z) { SetWorld(Translation(x, y, z)); }
void GR_3D_Transform_Add_Translation(float x, float y, float z) { AddWorld(Translation(x, y, z)); }
void GR_3D_Transform_Set_Scaling(float x, float y, float z) { SetWorld(Scaling(x, y, z)); }
void GR_3D_Transform_Add_Scaling(float x, float y, float z) { AddWorld(Scaling(x, y, z)); }
void GR_3D_Transform_Set_Rotation_X(float angle) { SetWorld(Rotation(0, angle)); }
void GR_3D_Transform_Add_Rotation_X(float angle) { AddWorld(Rotation(0, angle)); }
void GR_3D_Transform_Set_Rotation_Y(float angle) { SetWorld(Rotation(1, angle)); }
void GR_3D_Transform_Add_Rotation_Y(float angle) { AddWorld(Rotation(1, angle)); }
void GR_3D_Transform_Set_Rotation_Z(float angle) { SetWorld(Rotation(2, angle)); }
void GR_3D_Transform_Add_Rotation_Z(float angle) { AddWorld(Rotation(2, angle)); }
void GR_3D_Transform_Set_Rotation_Axis(float xa, float ya, float za, float angle) {
    SetWorld(AxisRotation(xa, ya, za, angle));
}
void GR_3D_Transform_Add_Rotation_Axis(float xa, float ya, float za, float angle) {
    AddWorld(AxisRotation(xa, ya, za, angle));
}

// Forgets the saved matrices without touching the current world transform.
void GR_3D_Transform_Stack_Clear() { g_top = -1; }
bool GR_3D_Transform_Stack_Empty() { return g_top < 0; }

// Saves a copy and leaves the world as it is. With 51 matrices saved, the next push returns false
// and changes nothing.
bool GR_3D_Transform_Stack_Push() {
    if (g_top >= kStackSlots - 1) return false;
    g_stack[++g_top] = World();
    return true;
}

bool GR_3D_Transform_Stack_Pop() {
    if (g_top < 0) return false;
    SetWorld(g_stack[g_top--]);
    return true;
}

// Restores like a pop but keeps the slot, so the same matrix can be restored again.
bool GR_3D_Transform_Stack_Top() {
    if (g_top < 0) return false;
    SetWorld(g_stack[g_top]);
    return true;
}

// Drops the newest saved matrix while the current world stays in force.
bool GR_3D_Transform_Stack_Discard() {
    if (g_top < 0) return false;
    --g_top;
    return true;
}

void GR_3D_Transform_Vertex(float* x, float* y, float* z) {
    Matrix4 w = World();
    // The inputs are copied first because *x is overwritten before *y and *z are worked out from
    // it.
    float px = *x, py = *y, pz = *z;
    *x = px * w.At(1, 1) + py * w.At(2, 1) + pz * w.At(3, 1) + w.At(4, 1);
    *y = px * w.At(1, 2) + py * w.At(2, 2) + pz * w.At(3, 2) + w.At(4, 2);
    *z = px * w.At(1, 3) + py * w.At(2, 3) + pz * w.At(3, 3) + w.At(4, 3);
}

// Flags 6 are Direct3D's depth (2) and stencil (4) bits; without the target bit (1) the colours
// stay.
void GR_3D_Clear_Depth(float z) { D3D_Clear(0, z, 0, 6); }

void GR_3D_Clear_Depth_If_3D() {
    if (g_GR_3DMode) D3D_Clear(0, 1.0f, 0, 6);
}
