// The game's 3D camera and placement: 2D/3D mode, the depth of 2D drawing,
// the game's projections, the world transform and its 51-slot stack.
#pragma once

bool GR_3D_Set_Mode(bool on);
bool GR_3D_Get_Mode();
void GR_3D_Set_Depth(float z);
float GR_3D_Get_Depth();
bool GR_3D_Get_Custom_Ortho();
void GR_3D_Set_Custom_Ortho(bool on);

void GR_3D_Set_Projection(float xfrom, float yfrom, float zfrom, float xto, float yto, float zto, float xup,
                          float yup, float zup);
void GR_3D_Set_Projection_Ext(float xfrom, float yfrom, float zfrom, float xto, float yto, float zto, float xup,
                              float yup, float zup, float angle, float aspect, float znear, float zfar);
void GR_3D_Set_Projection_Ortho(float x, float y, float w, float h, float angle);
void GR_3D_Set_Projection_Perspective(float x, float y, float w, float h, float angle);

void GR_3D_Transform_Set_Identity();
void GR_3D_Transform_Set_Translation(float x, float y, float z);
void GR_3D_Transform_Add_Translation(float x, float y, float z);
void GR_3D_Transform_Set_Scaling(float x, float y, float z);
void GR_3D_Transform_Add_Scaling(float x, float y, float z);
void GR_3D_Transform_Set_Rotation_X(float angle);
void GR_3D_Transform_Add_Rotation_X(float angle);
void GR_3D_Transform_Set_Rotation_Y(float angle);
void GR_3D_Transform_Add_Rotation_Y(float angle);
void GR_3D_Transform_Set_Rotation_Z(float angle);
void GR_3D_Transform_Add_Rotation_Z(float angle);
void GR_3D_Transform_Set_Rotation_Axis(float xa, float ya, float za, float angle);
void GR_3D_Transform_Add_Rotation_Axis(float xa, float ya, float za, float angle);

void GR_3D_Transform_Stack_Clear();
bool GR_3D_Transform_Stack_Empty();
bool GR_3D_Transform_Stack_Push();
bool GR_3D_Transform_Stack_Pop();
bool GR_3D_Transform_Stack_Top();
bool GR_3D_Transform_Stack_Discard();

void GR_3D_Transform_Vertex(float* x, float* y, float* z);

// Clear depth and stencil of the current targets to z; the second only in 3D mode, to 1.0.
void GR_3D_Clear_Depth(float z);
void GR_3D_Clear_Depth_If_3D();
