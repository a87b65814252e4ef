#include "Shim/Win32/Win32Window.h"

#include <SDL.h>

#include <cstdint>

namespace {

SDL_Window* W(void* window) { return static_cast<SDL_Window*>(window); }
SDL_Cursor* g_cursors[SHIM_CURSOR_COUNT] = {};

// Nearest SDL system cursor of each table entry; none has no shape.
const SDL_SystemCursor kShapes[SHIM_CURSOR_COUNT] = {
    SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_ARROW,     SDL_SYSTEM_CURSOR_CROSSHAIR,
    SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_SIZENESW,  SDL_SYSTEM_CURSOR_SIZENS,
    SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZEWE,    SDL_SYSTEM_CURSOR_ARROW,
    SDL_SYSTEM_CURSOR_WAIT,     SDL_SYSTEM_CURSOR_HAND,      SDL_SYSTEM_CURSOR_NO,
    SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_SIZEALL,
};

// The outer corner the last outer move asked for, and where that move left
// the client area. The frame's widths come from the window system later than
// the move itself: leaving full screen, a frame of none is still told while
// the window manager has already framed the window at the asked corner.
struct OuterPlace {
    uint32_t window = 0;  // 0: no outer move stands
    int x = 0, y = 0, clientX = 0, clientY = 0;
} g_outerPlace;

}  // namespace

void Shim_SetWindowBordered(void* window, bool bordered) {
    if (window) SDL_SetWindowBordered(W(window), bordered ? SDL_TRUE : SDL_FALSE);
}

void Shim_SetWindowTitle(void* window, const char* utf8) {
    if (window) SDL_SetWindowTitle(W(window), utf8 ? utf8 : "");
}

void Shim_GetWindowBorders(void* window, int* left, int* top, int* right, int* bottom) {
    *left = *top = *right = *bottom = 0;
    if (window && SDL_GetWindowBordersSize(W(window), top, left, bottom, right) != 0)
        *left = *top = *right = *bottom = 0;
}

void Shim_GetWindowClientPosition(void* window, int* x, int* y) {
    *x = *y = 0;
    if (window) SDL_GetWindowPosition(W(window), x, y);
}

void Shim_SetWindowClientPosition(void* window, int x, int y) {
    g_outerPlace.window = 0;
    if (window) SDL_SetWindowPosition(W(window), x, y);
}

void Shim_SetWindowOuterPosition(void* window, int x, int y) {
    g_outerPlace.window = 0;
    if (!window) return;
    int l, t, r, b;
    Shim_GetWindowBorders(window, &l, &t, &r, &b);
    // The frame's widths as told now are also what the window system takes
    // from the client position to place the frame: the corner lands at (x, y)
    // whether or not they are up to date.
    SDL_SetWindowPosition(W(window), x + l, y + t);
    g_outerPlace = {SDL_GetWindowID(W(window)), x, y, 0, 0};
    SDL_GetWindowPosition(W(window), &g_outerPlace.clientX, &g_outerPlace.clientY);
}

void Shim_GetWindowOuterPosition(void* window, int* x, int* y) {
    *x = *y = 0;
    if (!window) return;
    int cx = 0, cy = 0;
    SDL_GetWindowPosition(W(window), &cx, &cy);
    // Until the client area moves again the window is where the move put it,
    // whatever frame widths are told meanwhile.
    const OuterPlace& p = g_outerPlace;
    if (p.window != 0 && p.window == SDL_GetWindowID(W(window)) && cx == p.clientX && cy == p.clientY) {
        *x = p.x;
        *y = p.y;
        return;
    }
    int l, t, r, b;
    Shim_GetWindowBorders(window, &l, &t, &r, &b);
    *x = cx - l;
    *y = cy - t;
}

bool Shim_WindowHasFocus(void* window) {
    return window && (SDL_GetWindowFlags(W(window)) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void Shim_RaiseWindow(void* window) {
    if (!window) return;
    SDL_ShowWindow(W(window));
    SDL_RaiseWindow(W(window));
}

void Shim_WarpMouseInWindow(void* window, int x, int y) {
    if (window) SDL_WarpMouseInWindow(W(window), x, y);
}

void Shim_SetCursorShape(int index) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) || index < 0 || index >= SHIM_CURSOR_COUNT) return;
    if (index == 1) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    if (g_cursors[index] == nullptr) g_cursors[index] = SDL_CreateSystemCursor(kShapes[index]);
    if (g_cursors[index]) SDL_SetCursor(g_cursors[index]);
    SDL_ShowCursor(SDL_ENABLE);
}

void Shim_FreeCursors() {
    for (SDL_Cursor*& c : g_cursors) {
        if (c && SDL_WasInit(SDL_INIT_VIDEO)) SDL_FreeCursor(c);
        c = nullptr;
    }
}
