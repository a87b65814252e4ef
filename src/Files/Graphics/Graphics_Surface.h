// Surfaces: off-screen render targets by id, the stack that switches drawing
// into a surface and back, and the draw forms that put a surface on screen.
// The application surface is one of them; its id and size live with the run.
#pragma once

#include <cstdint>

class TBitmap;

struct Surface {
    int32_t id = 0;
    int32_t texture = -1;  // render-target texture id; -1 once freed
    int32_t width = 0, height = 0;
};

// The id the application surface holds once every surface has been freed.
constexpr int32_t SURFACE_NONE = int32_t(0xFEEEDEAD);

// id below 0: a new id from the counter; else that id's record is re-created.
int GR_Surface_Create(int width, int height, int id);
bool GR_Surface_Exists(int id);
Surface* GR_Surface_Get(int id);
bool GR_Surface_Free(int id, bool force);
bool GR_Surface_Resize(int id, int width, int height);
int GR_Surface_Get_Width(int id);
int GR_Surface_Get_Height(int id);
int GR_Surface_Get_Texture(int id);
bool GR_Surface_Set_Target(int index, int id);
bool GR_Surface_Set_Target_Default(int id);
bool GR_Surface_Reset_Target();
Surface* GR_Surface_Release(int id);
bool GR_Surface_Free_Texture(int id);
// Device reset and shutdown: every surface goes.
void GR_Surface_Free_All();
bool GR_Surface_Is_Target();
// The current target id of index 0..3 (-1: the back buffer or nothing).
int GR_Surface_Get_Target(int index);
// Frames on the target stack.
int GR_Surface_Stack_Depth();

// Colours are script colours 0xBBGGRR, angles in degrees, alpha 0..1.
void GR_Surface_Draw(int id, float x, float y);
void GR_Surface_Draw_Ext(int id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                         double alpha);
void GR_Surface_Draw_Stretched(int id, float x, float y, float width, float height, uint32_t colour, double alpha);
void GR_Surface_Draw_Part(int id, float left, float top, float width, float height, float x, float y, float xscale,
                          float yscale, uint32_t colour, double alpha);
void GR_Surface_Draw_General(int id, float left, float top, float width, float height, float x, float y,
                             float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, double alpha);
void GR_Surface_Draw_Tiled(int id, float x, float y, float xscale, float yscale, bool htiled, bool vtiled, float viewX,
                           float viewY, float viewWidth, float viewHeight, uint32_t colour, double alpha);
// A new 32-bit bitmap of the rectangle, or null; the caller owns it.
TBitmap* GR_Surface_Grab(int id, int x, int y, int width, int height);

// The application surface's id (SURFACE_NONE when there is none).
int32_t GR_ApplicationSurface_GetId();
