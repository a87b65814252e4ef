#include "Shim/Win32/Win32System.h"

#include <SDL.h>
#include <sys/resource.h>

namespace {

bool VideoUp() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

// The window system calls an empty text no text at all, but an empty text the
// game put there is still a text on the clipboard: remember it until a text
// of someone else's shows.
bool g_setEmpty = false;

}  // namespace

bool Shim_ClipboardHasText() {
    if (!VideoUp()) return false;
    if (SDL_HasClipboardText() == SDL_TRUE) {
        g_setEmpty = false;
        return true;
    }
    return g_setEmpty;
}

std::string Shim_GetClipboardText() {
    if (!VideoUp()) return {};
    char* text = SDL_GetClipboardText();
    std::string out = text != nullptr ? text : "";
    SDL_free(text);
    return out;
}

bool Shim_SetClipboardText(const char* text) {
    if (text == nullptr) text = "";
    const bool set = VideoUp() && SDL_SetClipboardText(text) == 0;
    g_setEmpty = set && text[0] == '\0';
    return set;
}

// On Linux the nice value of PRIO_PROCESS 0 is the calling thread's.
bool Shim_SetThreadNice(int nice) { return setpriority(PRIO_PROCESS, 0, nice) == 0; }
