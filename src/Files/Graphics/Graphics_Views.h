// The views drawn this frame and the letterboxed place of the application
// surface in the window: together they take window pixels (the mouse) back
// to room coordinates and room points out to the window. Also the window colour.
#pragma once

#include <cstdint>

constexpr int GR_VIEW_SLOTS = 32;

struct RegisteredView {
    bool active = false;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    float portX = 0, portY = 0, portWidth = 0, portHeight = 0;
    float angle = 0;
    int32_t word = 0;  // kept from the room's view record, not used here
};

// Application-surface pixels per port pixel for the frame being drawn;
// room drawing keeps them (1 outside the views).
extern float g_GR_PortScaleX;
extern float g_GR_PortScaleY;

int GR_Screen_Get_Width();
int GR_Screen_Get_Height();
void GR_Application_Get_Position(int* left, int* top, int* right, int* bottom);
void GR_Window_To_Screen(int x, int y, int* outX, int* outY);

void GR_View_Register(int index, float portX, float portY, float portWidth, float portHeight, float viewX,
                      float viewY, float viewWidth, float viewHeight, float angle, int32_t word);
void GR_View_Unregister(int index);
void GR_View_Clear_All();
const RegisteredView* GR_View_Get(int index);
int GR_View_Active_Count();

// x and y are a window point less the application area's left and top.
void GR_View_Window_To_Room_Index(int index, int x, int y, int* outX, int* outY);
void GR_View_Window_To_Room(int x, int y, int* outX, int* outY);
void GR_View_Room_To_Window(int index, float x, float y, int* outX, int* outY);
void GR_View_Set_Mouse(int index, float x, float y);
void GR_Views_Set_Mouse(float x, float y);

int GR_Window_Mouse_Get_X();
int GR_Window_Mouse_Get_Y();
int GR_View_Mouse_Get_X(int view);
int GR_View_Mouse_Get_Y(int view);
void GR_Mouse_Get_Room(int* x, int* y, int device);
int GR_Mouse_Get_Room_X(int device);
int GR_Mouse_Get_Room_Y(int device);

// Script colour 0xBBGGRR; kept with alpha 255.
void GR_Window_Set_Colour(uint32_t colour);
uint32_t GR_Window_Get_Colour();
void GR_Window_Set_Rectangle(int x, int y, int width, int height);
