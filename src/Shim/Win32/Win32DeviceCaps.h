// What the screen's device context tells about the display: its logical
// pixels per inch.
#pragma once

// Logical pixels per inch of the main display on one axis (0 horizontal,
// 1 vertical), rounded; -1 when no display can be asked.
int Shim_GetScreenLogPixels(int axis);
