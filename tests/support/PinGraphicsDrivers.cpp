// The leak check at exit walks each thread's dynamic TLS, which keeps stale
// entries once the graphics driver has been unloaded (a window closed and
// reopened by a test unloads and reloads it) and then crashes the check.
// Every test program keeps the driver's libraries loaded to its end.
#include <dlfcn.h>

namespace {

struct PinGraphicsDrivers {
    PinGraphicsDrivers() {
        const char* const names[] = {"libglapi.so.0", "libEGL_mesa.so.0", "libGLX_mesa.so.0",
                                     "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"};
        for (const char* name : names) dlopen(name, RTLD_LAZY | RTLD_NODELETE);
    }
} g_pin;

}  // namespace
