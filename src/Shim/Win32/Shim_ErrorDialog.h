// The modal error dialog ("Code Error...") with Abort, Ignore, Copy and Clear,
// on an SDL message box; without a display the text goes to stderr and the
// answer is Abort. Tests replace the dialog.
#pragma once

#include <functional>
#include <string>

// 1: Abort, 0: Ignore.
int Shim_ErrorDialog(const char* text, bool allowIgnore);

using ErrorDialogHook = std::function<int(const std::string& text, bool allowIgnore)>;
void Shim_SetErrorDialogHook(ErrorDialogHook hook);
