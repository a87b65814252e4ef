// The display, window and screen-capture built-ins of the graphics family.
#pragma once

// Registers display, the draw-event switch, window and screen capture, in that order.
void InitDisplayFunctions();
