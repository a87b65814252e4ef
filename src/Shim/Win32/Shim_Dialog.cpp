// Dialogs over SDL: message boxes for messages and questions, and a small
// text-entry window of ours whose title line shows the prompt and what was
// typed (Tab moves from user name to password; the password shows as stars).
#include "Shim/Win32/Shim_Dialog.h"

#include <SDL2/SDL.h>

#include "Shim/Win32/Win32Signals.h"

#include <cstdlib>
#include <cstring>

namespace {
DialogHook g_hook;

bool HaveDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return false;
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

// Drops the last UTF-8 character.
void PopChar(std::string& s) {
    while (!s.empty()) {
        const unsigned char c = static_cast<unsigned char>(s.back());
        s.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}

ShimDialogAnswer EntryWindow(const ShimDialogRequest& request) {
    ShimDialogAnswer answer;
    const bool login = request.kind == ShimDialogKind::Login;
    ShimModalScope modal;
    SDL_Window* window = SDL_CreateWindow(request.caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 480,
                                          32, SDL_WINDOW_SHOWN | SDL_WINDOW_ALWAYS_ON_TOP);
    if (window == nullptr) return answer;
    std::string fields[2] = {request.text, request.password};
    int field = 0;
    SDL_StartTextInput();
    bool done = false;
    while (!done) {
        std::string title = login ? (field == 0 ? "Username: " + fields[0] + "_"
                                                : "Password: " + std::string(fields[1].size(), '*') + "_")
                                  : request.prompt + " " + fields[0] + "_";
        SDL_SetWindowTitle(window, title.c_str());
        SDL_Event e;
        if (SDL_WaitEvent(&e) == 0) break;
        switch (e.type) {
            case SDL_QUIT: done = true; break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE && e.window.windowID == SDL_GetWindowID(window))
                    done = true;
                break;
            case SDL_TEXTINPUT:
                if (fields[field].size() < 8190) fields[field] += e.text.text;
                break;
            case SDL_KEYDOWN:
                if (e.key.keysym.sym == SDLK_ESCAPE) done = true;
                else if (e.key.keysym.sym == SDLK_BACKSPACE) PopChar(fields[field]);
                else if (e.key.keysym.sym == SDLK_TAB && login) field = 1 - field;
                else if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) {
                    answer.ok = true;
                    done = true;
                }
                break;
            default: break;
        }
    }
    SDL_StopTextInput();
    SDL_DestroyWindow(window);
    if (answer.ok) {
        answer.text = fields[0];
        answer.password = fields[1];
    }
    return answer;
}

ShimDialogAnswer Box(const ShimDialogRequest& request, bool question) {
    ShimDialogAnswer answer;
    SDL_MessageBoxButtonData buttons[2];
    int count = 0;
    if (question) {
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"};
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"};
    } else {
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, "OK"};
    }
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.title = request.caption.c_str();
    data.message = request.prompt.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    int pressed = -1;
    ShimModalScope modal;
    if (SDL_ShowMessageBox(&data, &pressed) == 0) answer.ok = pressed == 1;
    // A message box that closes in any way was acknowledged.
    if (!question) answer.ok = true;
    return answer;
}
}  // namespace

ShimDialogAnswer Shim_ShowDialog(const ShimDialogRequest& request) {
    if (g_hook) return g_hook(request);
    if (!HaveDisplay()) {
        // Closed by the player: a message counts as seen, anything else as cancelled.
        ShimDialogAnswer closed;
        closed.ok = request.kind == ShimDialogKind::Message;
        return closed;
    }
    switch (request.kind) {
        case ShimDialogKind::Message: return Box(request, false);
        case ShimDialogKind::Question: return Box(request, true);
        default: return EntryWindow(request);
    }
}

void Shim_SetDialogHook(DialogHook hook) { g_hook = std::move(hook); }
