// The frame's drawing of the current room: views that follow their
// instances, backgrounds, tiles, instances and particle systems by depth into
// the application surface, that surface into the window, then the GUI pass.
#pragma once

#include <cstdint>

class CInstance;

// The room area being drawn {left, top, right, bottom}; sprite culling reads it.
extern int32_t DrawRegion[4];
// The view being drawn (0 when views are off).
extern int32_t g_View_Current;
// Set while the GUI events run.
extern bool g_Room_GUIPass;
// The texture of the surface the current view draws into; -1 for the application surface.
extern int32_t g_Room_ViewSurfaceTexture;

// Set by display_set_gui_size and display_set_gui_maximise.
constexpr double GUI_OFFSET_NONE = 2147483648.0;
struct RoomGUISettings {
    int32_t width = -1, height = -1;  // -1: the window's
    bool maximise = false;
    double scaleX = 1, scaleY = 1;
    double offsetX = GUI_OFFSET_NONE, offsetY = GUI_OFFSET_NONE;
};
extern RoomGUISettings g_Room_GUI;

// Start values of the drawing globals (room table start-up).
void Room_InitDrawGlobals();

void Room_Draw();
void Room_DrawView(const int32_t rect[4]);
void Room_UpdateViews();
void Room_PerformDrawEvent(const int32_t rect[4], int number);
bool Room_PerformDrawEventWithClear(const int32_t rect[4], int number, bool clear);
void Room_SetupGUIView();
void Room_DrawApplicationSurface(int surface, int x, int y, int width, int height, bool keepAspect, bool setStates);
void Room_SetWindowSize();
// Asks the next frame to re-create the application surface at this size.
void Room_RequestApplicationSurfaceSize(int width, int height);

// Particle systems drawn automatically, interleaved by depth; -1e9 means none.
float ParticleSystem_MaxDrawDepth();
float ParticleSystem_NextDrawDepth(float depth);
void ParticleSystem_DrawAtDepth(float depth);
