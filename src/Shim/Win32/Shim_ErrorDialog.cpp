// The error dialog's loop: Copy and Clear show the box again (Clear with a
// blank text), the game window repainted first; only Abort and Ignore leave.
#include "Shim/Win32/Shim_ErrorDialog.h"

#include <SDL.h>

#include "Shim/Win32/Win32Shim.h"
#include "Shim/Win32/Win32Signals.h"

namespace {
ErrorDialogHook g_hook;
ErrorBoxHook g_boxHook;
void (*g_repaint)() = nullptr;

int ShowBox(const std::string& shown, bool allowIgnore) {
    if (g_boxHook) return g_boxHook(shown, allowIgnore);
    SDL_MessageBoxButtonData buttons[4];
    int count = 0;
    buttons[count++] = {0, SHIM_ERROR_ABORT, "Abort"};
    if (allowIgnore) buttons[count++] = {0, SHIM_ERROR_IGNORE, "Ignore"};
    buttons[count++] = {0, SHIM_ERROR_COPY, "Copy"};
    buttons[count++] = {0, SHIM_ERROR_CLEAR, "Clear"};
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_ERROR;
    data.title = "Code Error...";
    data.message = shown.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    int pressed = -1;
    ShimModalScope modal;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return -1;
    return pressed;
}
}  // namespace

int Shim_ErrorDialog(const char* text, bool allowIgnore) {
    const std::string full = text ? text : "";
    if (g_hook) return g_hook(full, allowIgnore);
    // Nobody can answer a box that cannot be seen; the reporter asks first.
    if (!Shim_ErrorDialogShown()) return 1;
    bool cleared = false;
    for (;;) {
        if (g_repaint) g_repaint();
        const int pressed = ShowBox(cleared ? std::string(" ") : full, allowIgnore);
        if (pressed < 0 || pressed == SHIM_ERROR_ABORT) return 1;
        if (pressed == SHIM_ERROR_IGNORE && allowIgnore) return 0;
        if (pressed == SHIM_ERROR_COPY && !cleared && SDL_WasInit(SDL_INIT_VIDEO) != 0)
            SDL_SetClipboardText(full.c_str());
        if (pressed == SHIM_ERROR_CLEAR) cleared = true;
        // Escape and Enter do nothing: only Abort and Ignore leave.
    }
}

bool Shim_ErrorDialogShown() { return g_hook || g_boxHook || Shim_HaveDisplay(); }

void Shim_SetErrorDialogHook(ErrorDialogHook hook) { g_hook = std::move(hook); }
void Shim_SetErrorBoxHook(ErrorBoxHook hook) { g_boxHook = std::move(hook); }
void Shim_SetErrorDialogRepaint(void (*repaint)()) { g_repaint = repaint; }
