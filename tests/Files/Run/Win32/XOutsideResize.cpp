// Resizes a shown window from another client of the X server, as a window
// manager does for the player. Apart from the tests, so Xlib's macros meet no
// other header.
#include <dlfcn.h>

#include <SDL.h>
#include <SDL_syswm.h>

// False where the window is not an X window or no X connection can be made.
bool XResizeFromOutside(void* window, int width, int height) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(window), &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    // The test program does not link Xlib: SDL has it loaded already.
    static void* xlib = dlopen("libX11.so.6", RTLD_LAZY);
    using Open = Display* (*)(const char*);
    using Resize = int (*)(Display*, Window, unsigned, unsigned);
    using Sync = int (*)(Display*, Bool);
    using Close = int (*)(Display*);
    auto open = xlib ? reinterpret_cast<Open>(dlsym(xlib, "XOpenDisplay")) : nullptr;
    auto resize = xlib ? reinterpret_cast<Resize>(dlsym(xlib, "XResizeWindow")) : nullptr;
    auto sync = xlib ? reinterpret_cast<Sync>(dlsym(xlib, "XSync")) : nullptr;
    auto close = xlib ? reinterpret_cast<Close>(dlsym(xlib, "XCloseDisplay")) : nullptr;
    if (!open || !resize || !sync || !close) return false;
    Display* outside = open(nullptr);
    if (outside == nullptr) return false;
    resize(outside, info.info.x11.window, unsigned(width), unsigned(height));
    sync(outside, False);
    close(outside);
    return true;
}
