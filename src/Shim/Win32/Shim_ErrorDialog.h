// The modal error dialog ("Code Error...") with Abort, Ignore, Copy and Clear,
// on an SDL message box. Without a display no dialog is shown: the error
// reporter then only logs. Tests replace the dialog, or only its box.
#pragma once

#include <functional>
#include <string>

// 1: Abort, 0: Ignore.
int Shim_ErrorDialog(const char* text, bool allowIgnore);
// Whether the dialog can be seen: a display exists, or a test answers it.
bool Shim_ErrorDialogShown();

using ErrorDialogHook = std::function<int(const std::string& text, bool allowIgnore)>;
void Shim_SetErrorDialogHook(ErrorDialogHook hook);

// Button ids a box answers with.
constexpr int SHIM_ERROR_ABORT = 3, SHIM_ERROR_IGNORE = 4, SHIM_ERROR_COPY = 1063, SHIM_ERROR_CLEAR = 1064;
// One showing of the box with the text it shows; returns the button pressed
// (-1 when it could not be shown).
using ErrorBoxHook = std::function<int(const std::string& shown, bool allowIgnore)>;
void Shim_SetErrorBoxHook(ErrorBoxHook hook);
// Repaints the game window behind the dialog before each showing of the box,
// so nothing stale stays where an earlier box stood.
void Shim_SetErrorDialogRepaint(void (*repaint)());
