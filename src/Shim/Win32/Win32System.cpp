#include "Shim/Win32/Win32System.h"

#include <SDL.h>
#include <sys/resource.h>

#include <atomic>

namespace {

bool VideoUp() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

// The window system calls an empty text no text at all, but an empty text the
// game put there is still a text on the clipboard until another program takes
// the clipboard over, whatever it puts there: the window system tells of that
// change as an event.
std::atomic<bool> g_setEmpty{false};

int ForgetEmptyText(void*, SDL_Event* event) {
    if (event->type == SDL_CLIPBOARDUPDATE) g_setEmpty = false;
    return 1;
}

}  // namespace

bool Shim_ClipboardHasText() {
    if (!VideoUp()) return false;
    if (SDL_HasClipboardText() == SDL_TRUE) {
        g_setEmpty = false;
        return true;
    }
    // A change of owner waiting to be read is taken in first.
    if (g_setEmpty) SDL_PumpEvents();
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
    if (!VideoUp()) return false;
    // Changes that came before this text are not about it.
    SDL_PumpEvents();
    const bool set = SDL_SetClipboardText(text) == 0;
    g_setEmpty = set && text[0] == '\0';
    if (g_setEmpty) {
        // Once only, also when the video layer was started again since.
        SDL_DelEventWatch(ForgetEmptyText, nullptr);
        SDL_AddEventWatch(ForgetEmptyText, nullptr);
    }
    return set;
}

// On Linux the nice value of PRIO_PROCESS 0 is the calling thread's.
bool Shim_SetThreadNice(int nice) { return setpriority(PRIO_PROCESS, 0, nice) == 0; }
