/*
 * Reads display 0's DPI through SDL and rounds the requested axis, giving -1 when the answer is
 * missing, non-positive or not finite.
 */
#include "Shim/Win32/Win32DeviceCaps.h"

#include <SDL.h>

#include <cmath>

int Shim_GetScreenLogPixels(int axis) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return -1;
    float diagonal = 0, horizontal = 0, vertical = 0;
    if (SDL_GetDisplayDPI(0, &diagonal, &horizontal, &vertical) != 0) return -1;
    const float dpi = axis == 0 ? horizontal : vertical;
    if (!(dpi > 0) || !std::isfinite(dpi)) return -1;
    return int(std::lround(dpi));
}
