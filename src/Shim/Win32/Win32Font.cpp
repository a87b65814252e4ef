/*
 * Makes each font a heap copy of its request, released through Shim_DeleteFont.
 */
#include "Shim/Win32/Win32Font.h"

ShimFont* Shim_CreateFont(const ShimFont& request) {
    auto* font = new ShimFont(request);
    font->faceName[sizeof font->faceName - 1] = '\0';
    return font;
}

void Shim_DeleteFont(ShimFont* font) { delete font; }
