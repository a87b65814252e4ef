// The drawing core's life cycle over the device layer: start-up, the drawing
// size, viewport and 2D projection, the frame, resets and shutdown.
#pragma once

#include <cstdint>

#include "Files/Debug/Profiler.h"

class TBitmap;
struct Texture;

bool GR_D3D_Init(void* window, int width, int height, uint32_t displayOptions);
bool GR_D3D_Reset();
void GR_D3D_Shutdown();
void GR_D3D_Get_Size(int* width, int* height);
void GR_D3D_Set_Size(int width, int height);
void GR_D3D_Set_Viewport(int x, int y, int width, int height);
void GR_D3D_Get_Viewport(int* x, int* y, int* width, int* height);
void GR_D3D_Set_View_Projection(float x, float y, float w, float h, float angle);
bool GR_D3D_Start_Frame();
bool GR_D3D_Finish_Frame(bool present);
bool GR_D3D_Empty_Frame();
uint32_t GR_D3D_Get_Pixel(int x, int y);
// A new 32-bit bitmap of a rectangle of the current target, clipped to the
// area being drawn; null when nothing of it is left.
TBitmap* GR_D3D_Screen_Grab(int x, int y, int width, int height);
void GR_D3D_Error(int32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool GR_D3D_Is_Up();
void GR_D3D_Clear_All();

// The current projection: orthographic or not, and its planes (read by fog).
bool GR_D3D_Get_Orthographic();
void GR_D3D_Set_Orthographic(bool on, float znear, float zfar);
float GR_D3D_Get_ZNear();
float GR_D3D_Get_ZFar();
// The view rectangle of the current 2D projection.
void GR_D3D_Get_View_Rect(float* x, float* y, float* w, float* h, float* angle);
// Microseconds the last present took.
int64_t GR_D3D_Get_Present_Time();
// The 1x1 white texture sprite drawing uses.
Texture* GR_D3D_Get_White_Texture();

// Calls into neighbours that are not here yet; each stays a no-op until its
// owner registers it (script vertex buffers and the overlay).
struct GraphicsHooks {
    void (*freeScriptVertexBuffers)() = nullptr;
    void (*overlayInit)() = nullptr;
    void (*overlayBeginFrame)() = nullptr;
    void (*overlayDraw)() = nullptr;
    void (*overlayLogFPSStats)() = nullptr;
    void (*overlayShutdown)() = nullptr;
    void (*dialogDraw)() = nullptr;  // the entry dialogs, over everything
};
extern GraphicsHooks g_GraphicsHooks;
