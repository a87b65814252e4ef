// The SDL game window and display queries the Direct3D layer needs, until the
// window unit owns the window: it then hands its own OpenGL-capable window in.
#include <SDL.h>

#include "Shim/D3D9/D3D9Shim.h"
#include "Shim/Win32/Win32Window.h"

namespace {
bool VideoUp() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0 || SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// The client size the runtime itself last gave the game window. The window
// system reports such a change back as a resize, at times well after the call
// (leaving full screen, a window shown full screen) and at times twice; that
// report is the runtime's own change coming back, never the player's. Only
// the latest size counts: a size the runtime gave the window earlier is one
// the player may choose again, and the player's size becomes the latest as
// soon as the reset that follows a resize sets it.
struct OwnSize {
    Uint32 window = 0;  // SDL window id; 0: none
    int width = -1, height = -1;
};
OwnSize g_ownSize;

void NoteOwnSize(SDL_Window* window, int width, int height) {
    g_ownSize = OwnSize{SDL_GetWindowID(window), width, height};
}
}  // namespace

void* Shim_CreateGameWindow(const char* caption, int width, int height, bool resizable) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    // Headless, the window's surface keeps the last frame whole, alpha too,
    // so reading the screen back after a present can take it from there.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool headless = driver && SDL_strcmp(driver, "offscreen") == 0;
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, headless ? 8 : 0);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | (resizable ? SDL_WINDOW_RESIZABLE : 0);
    SDL_Window* w = SDL_CreateWindow(caption ? caption : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     width > 0 ? width : 640, height > 0 ? height : 480, flags);
    if (!w && headless) {
        // A surface without alpha still draws; the device then reads nothing back from it.
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
        w = SDL_CreateWindow(caption ? caption : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             width > 0 ? width : 640, height > 0 ? height : 480, flags);
    }
    if (!w) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // The video subsystem and the OpenGL driver stay loaded for the life of the
    // process once a window has used them: reloading the driver per window is
    // slow and loses track of what the driver keeps for itself.
    static bool pinned = false;
    if (!pinned && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        SDL_GL_LoadLibrary(nullptr);
        pinned = true;
    }
    int cw = 0, ch = 0;
    SDL_GetWindowSize(w, &cw, &ch);
    NoteOwnSize(w, cw, ch);
    return w;
}

void Shim_DestroyGameWindow(void* window) {
    if (!window) return;
    if (g_ownSize.window == SDL_GetWindowID(static_cast<SDL_Window*>(window))) g_ownSize = OwnSize{};
    SDL_DestroyWindow(static_cast<SDL_Window*>(window));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Shim_ShowGameWindow(void* window) {
    if (window) SDL_ShowWindow(static_cast<SDL_Window*>(window));
}

bool Shim_SetWindowFullscreen(void* window, bool fullscreen) {
    if (!window) return false;
    auto* w = static_cast<SDL_Window*>(window);
    if (((SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) != 0) == fullscreen) return false;
    SDL_SetWindowFullscreen(w, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // Full screen takes the desktop's size, also when it only comes about as
    // a hidden window is shown; leaving it, the window gets back the size SDL
    // kept for it, which it reports at once where the change is immediate.
    SDL_DisplayMode dm;
    const int display = SDL_GetWindowDisplayIndex(w);
    int cw = 0, ch = 0;
    if (fullscreen && SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &dm) == 0) {
        cw = dm.w;
        ch = dm.h;
    } else {
        SDL_GetWindowSize(w, &cw, &ch);
    }
    NoteOwnSize(w, cw, ch);
    return true;
}

void Shim_SetWindowClientSize(void* window, int width, int height) {
    if (!window || width <= 0 || height <= 0) return;
    SDL_SetWindowSize(static_cast<SDL_Window*>(window), width, height);
    NoteOwnSize(static_cast<SDL_Window*>(window), width, height);
}

void Shim_KeepWindowClientSize(void* window, int width, int height) {
    if (!window || width <= 0 || height <= 0) return;
    auto* w = static_cast<SDL_Window*>(window);
    int heardW = 0, heardH = 0;
    SDL_GetWindowSize(w, &heardW, &heardH);
    if (heardW != width || heardH != height) SDL_SetWindowSize(w, width, height);
    NoteOwnSize(w, width, height);
}

bool Shim_IsOwnWindowSize(void* window, int width, int height) {
    if (window == nullptr || g_ownSize.window == 0) return false;
    return g_ownSize.window == SDL_GetWindowID(static_cast<SDL_Window*>(window)) && width == g_ownSize.width &&
           height == g_ownSize.height;
}

void Shim_SetWindowPosition(void* window, int x, int y) { Shim_SetWindowClientPosition(window, x, y); }

void Shim_GetWindowClientSize(void* window, int* width, int* height) {
    *width = *height = 0;
    if (window) SDL_GetWindowSize(static_cast<SDL_Window*>(window), width, height);
}

void Shim_GetScreenSize(int* width, int* height) {
    SDL_DisplayMode dm;
    if (VideoUp() && SDL_GetDesktopDisplayMode(0, &dm) == 0) {
        *width = dm.w;
        *height = dm.h;
    } else {
        *width = 640;
        *height = 480;
    }
}

bool Shim_GetDisplaySettings(int* width, int* height, int* bits, int* frequency) {
    SDL_DisplayMode dm;
    if (!VideoUp() || SDL_GetCurrentDisplayMode(0, &dm) != 0) return false;
    *width = dm.w;
    *height = dm.h;
    uint32_t bytes = SDL_BYTESPERPIXEL(dm.format);
    *bits = bytes == 4 ? 32 : int(SDL_BITSPERPIXEL(dm.format));
    *frequency = dm.refresh_rate;
    return true;
}

bool Shim_ChangeDisplaySettings(void* window, int width, int height, int frequency, int bits, bool apply) {
    // The desktop mode is not ours to change on Linux: a mode is applied to the
    // game window's full-screen mode when the display offers it.
    SDL_DisplayMode current{}, found{};
    if (!VideoUp() || SDL_GetCurrentDisplayMode(0, &current) != 0) return false;
    const int w = width > 0 ? width : current.w, h = height > 0 ? height : current.h;
    // Only a mode the display lists, or the one it has, will do.
    bool listed = false;
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count && !listed; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) != 0 || m.w != w || m.h != h) continue;
        if (frequency > 0 && m.refresh_rate != 0 && m.refresh_rate != frequency) continue;
        found = m;
        listed = true;
    }
    if (!listed) {
        if (w != current.w || h != current.h) return false;
        found = current;
    }
    if (frequency > 0 && found.refresh_rate != 0 && found.refresh_rate != frequency) return false;
    if (bits > 0 && bits != 32 && bits != 16) return false;
    if (apply && window) SDL_SetWindowDisplayMode(static_cast<SDL_Window*>(window), &found);
    return true;
}

void Shim_GetCursorPos(int* x, int* y) {
    *x = *y = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_GetGlobalMouseState(x, y);
}

void Shim_SetCursorPos(int x, int y) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_WarpMouseGlobal(x, y);
}

void Shim_PumpEvents() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
}
