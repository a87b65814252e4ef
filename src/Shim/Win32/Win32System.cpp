#include "Shim/Win32/Win32System.h"

#include <SDL.h>
#include <sys/resource.h>

namespace {

bool VideoUp() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

}  // namespace

bool Shim_ClipboardHasText() { return VideoUp() && SDL_HasClipboardText() == SDL_TRUE; }

std::string Shim_GetClipboardText() {
    if (!VideoUp()) return {};
    char* text = SDL_GetClipboardText();
    std::string out = text != nullptr ? text : "";
    SDL_free(text);
    return out;
}

bool Shim_SetClipboardText(const char* text) {
    return VideoUp() && SDL_SetClipboardText(text != nullptr ? text : "") == 0;
}

// On Linux the nice value of PRIO_PROCESS 0 is the calling thread's.
bool Shim_SetThreadNice(int nice) { return setpriority(PRIO_PROCESS, 0, nice) == 0; }
