#include "Shim/Win32/Win32Shim.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
MessageBoxHook g_boxHook;
ExitProcessHook g_exitHook;
std::string g_caption;
void (*g_beforeBox)() = nullptr;

bool HaveDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::string(driver) == "offscreen" || std::string(driver) == "dummy")) return false;
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}
}  // namespace

int Shim_MessageBox(const char* text, const char* caption, unsigned style) {
    std::string t = text ? text : "";
    std::string c = caption ? caption : "";
    if (g_boxHook) return g_boxHook(t, c, style);
    const bool question = (style & 0xF) == SHIM_MB_YESNO || (style & 0xF) == SHIM_MB_OKCANCEL;
    if (HaveDisplay()) {
        SDL_MessageBoxButtonData buttons[2];
        int count = 0;
        if ((style & 0xF) == SHIM_MB_YESNO) {
            buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, SHIM_IDYES, "Yes"};
            buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, SHIM_IDNO, "No"};
        } else if ((style & 0xF) == SHIM_MB_OKCANCEL) {
            buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, SHIM_IDOK, "OK"};
            buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, SHIM_IDCANCEL, "Cancel"};
        } else {
            buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                                SHIM_IDOK, "OK"};
        }
        SDL_MessageBoxData data{};
        data.flags = (style & SHIM_MB_ICONERROR) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
        data.title = c.c_str();
        data.message = t.c_str();
        data.numbuttons = count;
        data.buttons = buttons;
        int pressed = 0;
        if (SDL_ShowMessageBox(&data, &pressed) == 0) return pressed;
    }
    // No display: the text goes to stderr and the default answer is taken.
    std::fprintf(stderr, "%s%s%s\n", c.c_str(), c.empty() ? "" : ": ", t.c_str());
    std::fflush(stderr);
    if (!question) return SHIM_IDOK;
    return (style & 0xF) == SHIM_MB_YESNO ? SHIM_IDYES : SHIM_IDOK;
}

void Shim_ExitProcess(int code) {
    if (g_exitHook) g_exitHook(code);
    std::fflush(nullptr);
    std::_Exit(code);
}

void Shim_SetMessageBoxHook(MessageBoxHook hook) { g_boxHook = std::move(hook); }
void Shim_SetExitProcessHook(ExitProcessHook hook) { g_exitHook = std::move(hook); }
const char* Shim_GetWindowCaption() { return g_caption.c_str(); }
void Shim_SetWindowCaption(const char* caption) { g_caption = caption ? caption : ""; }
void Shim_ShowMessageHook() {
    if (g_beforeBox) g_beforeBox();
}
void Shim_SetBeforeMessageBox(void (*fn)()) { g_beforeBox = fn; }
