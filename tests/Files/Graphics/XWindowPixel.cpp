// Reads a pixel of a shown window back from the X server: what a real
// window shows after a present. Apart from the tests, so Xlib's macros meet
// no other header.
#include <dlfcn.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdint>

// 0xRRGGBB, or 0xDEADBEEF where the window is not an X window.
uint32_t XWindowPixel(void* window, int x, int y) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(window), &info) || info.subsystem != SDL_SYSWM_X11)
        return 0xDEADBEEF;
    // The test program does not link Xlib: SDL has it loaded already.
    static void* xlib = dlopen("libX11.so.6", RTLD_LAZY);
    using GetImage = XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int);
    using Sync = int (*)(Display*, Bool);
    auto getImage = xlib ? reinterpret_cast<GetImage>(dlsym(xlib, "XGetImage")) : nullptr;
    auto sync = xlib ? reinterpret_cast<Sync>(dlsym(xlib, "XSync")) : nullptr;
    if (!getImage || !sync) return 0xDEADBEEF;
    sync(info.info.x11.display, False);
    XImage* image = getImage(info.info.x11.display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xDEADBEEF;
    const unsigned long pixel = image->f.get_pixel(image, 0, 0);
    image->f.destroy_image(image);
    return uint32_t(pixel & 0xFFFFFF);  // a 24-bit true-colour visual: red, green, blue
}
