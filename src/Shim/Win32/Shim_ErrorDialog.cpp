#include "Shim/Win32/Shim_ErrorDialog.h"

#include <SDL.h>

#include "Shim/Win32/Win32Signals.h"

#include <cstdio>
#include <cstdlib>

namespace {
ErrorDialogHook g_hook;

bool HaveDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::string(driver) == "offscreen" || std::string(driver) == "dummy")) return false;
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

enum { kAbort = 3, kIgnore = 4, kCopy = 1063, kClear = 1064 };
}  // namespace

int Shim_ErrorDialog(const char* text, bool allowIgnore) {
    std::string shown = text ? text : "";
    if (g_hook) return g_hook(shown, allowIgnore);
    if (HaveDisplay()) {
        bool cleared = false;
        for (;;) {
            SDL_MessageBoxButtonData buttons[4];
            int count = 0;
            buttons[count++] = {0, kAbort, "Abort"};
            if (allowIgnore) buttons[count++] = {0, kIgnore, "Ignore"};
            buttons[count++] = {0, kCopy, "Copy"};
            buttons[count++] = {0, kClear, "Clear"};
            SDL_MessageBoxData data{};
            data.flags = SDL_MESSAGEBOX_ERROR;
            data.title = "Code Error...";
            data.message = cleared ? " " : shown.c_str();
            data.numbuttons = count;
            data.buttons = buttons;
            int pressed = -1;
            ShimModalScope modal;
            if (SDL_ShowMessageBox(&data, &pressed) != 0) break;
            if (pressed == kAbort) return 1;
            if (pressed == kIgnore) return 0;
            if (pressed == kCopy && !cleared) SDL_SetClipboardText(shown.c_str());
            if (pressed == kClear) cleared = true;
            // Escape and Enter do nothing: only Abort and Ignore leave.
        }
    }
    // No display: the report itself reaches stderr through the error reporter.
    return 1;
}

void Shim_SetErrorDialogHook(ErrorDialogHook hook) { g_hook = std::move(hook); }
