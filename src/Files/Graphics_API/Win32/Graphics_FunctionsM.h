// The device layer between the drawing core and the device for everything
// that is not a texture or a vertex: the raw render-state and sampler caches,
// the view, projection and world matrices, clears, pixel read-back and lights.
#pragma once

#include <cstdint>

struct Texture;

// Matrix slots: 0 view, 1 projection, 2 world, 3 world x view, 4 world x view x projection.
// Matrices are sixteen floats row by row, row vectors multiplied on the left.
constexpr int MATRIX_VIEW = 0;
constexpr int MATRIX_PROJECTION = 1;
constexpr int MATRIX_WORLD = 2;
constexpr int MATRIX_WV = 3;
constexpr int MATRIX_WVP = 4;

void D3D_ApplyRenderState(int id, int32_t value);
void D3D_SetRawRenderState(int state, uint32_t value);
void D3D_ResetRenderStates();
void D3D_SaveRenderStates();
void D3D_ApplySamplerState(int stage, int type, int32_t value);
void D3D_SetMatrix(int index, const float* matrix);
void D3D_GetMatrix(int index, float* out);
void D3D_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags);
// Pixel blocks are memory-manager blocks (B, G, R, A per pixel, rows top first); the caller frees them.
uint8_t* D3D_ReadScreenPixels(int targetWidth, int targetHeight, int x, int y, int* width, int* height);
uint8_t* D3D_ReadTexturePixels(Texture* texture, int x, int y, int width, int height);
uint8_t* Texture_ReadPixels(Texture* texture, int x, int y, int width, int height);
void D3D_CopyTextureRect(Texture* dest, int dx, int dy, Texture* source, int sx, int sy, int width, int height);
// Puts a texture of the back buffer's size onto the whole back buffer as one
// copy, when the states in force would draw its quad as an exact copy: no
// shader, blending, alpha, depth or stencil test, fog, lighting, culling,
// masked channel or wireframe, and no other target bound. False when it did
// nothing, so the caller draws the quad.
bool D3D_CopyToBackBuffer(Texture* source);
void D3D_SetAmbientLight(uint32_t colour);
void D3D_DefineDirectionalLight(int index, float dx, float dy, float dz, uint32_t colour);
void D3D_DefinePointLight(int index, float x, float y, float z, float range, uint32_t colour);
void D3D_EnableLight(int index, bool on);
int D3D_GetFogSupport();

// Raw cache entry of a Direct3D state number (-1 when unknown or out of range).
int32_t D3D_GetRawRenderState(int state);
// While set, a projection gets the half-pixel shift.
void D3D_SetHalfPixel(bool on);
bool D3D_GetHalfPixel();

// Values kept for the overlay, which saves and restores them around its drawing.
struct D3DOverlayStates {
    bool zEnable, fogEnable, lighting;
    int32_t cull;
};
D3DOverlayStates D3D_GetOverlayStates();

// Frame clock, started by the device set-up and advanced at each frame end.
void D3D_StartFrameClock();
void D3D_AdvanceFrameClock();
double D3D_GetFrameSeconds();

// The drawing core's 2D pixel offsets, set to 1.0 by each shifted projection.
extern float g_GR_PixelOffsetX;
extern float g_GR_PixelOffsetY;

// Forgets the caches of a gone device (all -1) and the sampler cache (zero).
void D3D_ZeroStateCaches();
