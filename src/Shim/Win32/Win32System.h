// The clipboard text and the game thread's scheduling priority, on SDL2 and
// POSIX.
#pragma once

#include <string>

// The clipboard needs the video layer; without it there is no text.
bool Shim_ClipboardHasText();
// The clipboard's text, or the empty string.
std::string Shim_GetClipboardText();
bool Shim_SetClipboardText(const char* text);

// Sets the calling thread's nice value (-20 highest .. 19 lowest); false when
// the system refuses (raising it needs the right to).
bool Shim_SetThreadNice(int nice);
