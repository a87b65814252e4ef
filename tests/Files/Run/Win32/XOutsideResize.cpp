// Resizes a shown window from another client of the X server, as a window
// manager does for the player, and asks the server what size the window has.
// Apart from the tests, so Xlib's macros meet no other header.
#include <dlfcn.h>

#include <SDL.h>
#include <SDL_syswm.h>

namespace {

// The test program does not link Xlib: SDL has it loaded already.
struct Xlib {
    using Open = Display* (*)(const char*);
    using Resize = int (*)(Display*, Window, unsigned, unsigned);
    using Attributes = Status (*)(Display*, Window, XWindowAttributes*);
    using Sync = int (*)(Display*, Bool);
    using Close = int (*)(Display*);
    Open open = nullptr;
    Resize resize = nullptr;
    Attributes attributes = nullptr;
    Sync sync = nullptr;
    Close close = nullptr;

    Xlib() {
        void* xlib = dlopen("libX11.so.6", RTLD_LAZY);
        if (xlib == nullptr) return;
        open = reinterpret_cast<Open>(dlsym(xlib, "XOpenDisplay"));
        resize = reinterpret_cast<Resize>(dlsym(xlib, "XResizeWindow"));
        attributes = reinterpret_cast<Attributes>(dlsym(xlib, "XGetWindowAttributes"));
        sync = reinterpret_cast<Sync>(dlsym(xlib, "XSync"));
        close = reinterpret_cast<Close>(dlsym(xlib, "XCloseDisplay"));
    }
    bool Whole() const { return open && resize && attributes && sync && close; }
};

const Xlib& TheXlib() {
    static const Xlib xlib;
    return xlib;
}

// The X window of a game window; 0 where it is none.
Window XWindowOf(void* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(window), &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

}  // namespace

// False where the window is not an X window or no X connection can be made.
bool XResizeFromOutside(void* window, int width, int height) {
    const Xlib& x = TheXlib();
    const Window target = XWindowOf(window);
    if (target == 0 || !x.Whole()) return false;
    Display* outside = x.open(nullptr);
    if (outside == nullptr) return false;
    x.resize(outside, target, unsigned(width), unsigned(height));
    x.sync(outside, False);
    x.close(outside);
    return true;
}

// The size the X server holds for the window, asked from another client:
// newer than what the window's own client has taken in. False where the
// window is not an X window or no X connection can be made.
bool XServerWindowSize(void* window, int* width, int* height) {
    const Xlib& x = TheXlib();
    const Window target = XWindowOf(window);
    if (target == 0 || !x.Whole()) return false;
    Display* outside = x.open(nullptr);
    if (outside == nullptr) return false;
    XWindowAttributes attributes{};
    const bool got = x.attributes(outside, target, &attributes) != 0;
    x.close(outside);
    *width = attributes.width;
    *height = attributes.height;
    return got;
}
