// Window operations of the game window beyond what the device layer needs:
// frame style, title, outer position, cursor shapes, focus and mouse warp.
#pragma once

void Shim_SetWindowBordered(void* window, bool bordered);
void Shim_SetWindowTitle(void* window, const char* utf8);
// Frame widths around the client area (0 when the window has none).
void Shim_GetWindowBorders(void* window, int* left, int* top, int* right, int* bottom);
// Client-area position on the desktop.
void Shim_GetWindowClientPosition(void* window, int* x, int* y);
void Shim_SetWindowClientPosition(void* window, int x, int y);
// Position of the frame's outer corner on the desktop. What a move set is
// what is read back until the window is moved again, even while the window
// system has not yet told the frame's new widths (as after leaving full
// screen).
void Shim_SetWindowOuterPosition(void* window, int x, int y);
void Shim_GetWindowOuterPosition(void* window, int* x, int* y);
bool Shim_WindowHasFocus(void* window);
void Shim_RaiseWindow(void* window);
void Shim_WarpMouseInWindow(void* window, int x, int y);

// The runtime's cursor table: 0 arrow, 1 none, 2 cross, 3 I-beam, 4 size
// NE-SW, 5 size N-S, 6 size NW-SE, 7 size W-E, 8 up arrow, 9 wait, 10 hand,
// 11 no, 12 app starting, 13 help, 14 size all.
constexpr int SHIM_CURSOR_COUNT = 15;
void Shim_SetCursorShape(int index);
void Shim_FreeCursors();
