#include "Files/Run/Run_Services.h"

#include "Files/Run/Run_Load.h"
#include "Shim/D3D9/D3D9Shim.h"

namespace {
void* g_window = nullptr;
}  // namespace

// The least of the game window the device needs: an OpenGL-capable window of
// the package's size, captioned with its display name.
void Window_Create(int width, int height) {
    if (g_window != nullptr) return;
    const char* caption = Package_DisplayName();
    g_window = Shim_CreateGameWindow(caption ? caption : "", width, height, (Package_OptionFlags() & 0x40) != 0);
    Shim_ShowGameWindow(g_window);
}
void Window_Destroy() {
    Shim_DestroyGameWindow(g_window);
    g_window = nullptr;
}
void* Window_GetHandle() { return g_window; }

// None of these tables or devices exists yet.
void IO_Init() {}
void IO_Shutdown() {}
void VirtualKey_LoadFromIni(CIniFile*) {}
