// The bottom of the graphics stack: the Direct3D interface and device, the
// display adapters and their modes, device resets for window, full-screen,
// anti-aliasing and vertical-sync changes, and the frame's begin, end and
// present. Also the back ends of the display built-ins.
#pragma once

#include <cstdint>

// Window and display sizes shared with the window code.
struct DisplayState {
    void* window = nullptr;
    int backBufferWidth = 0, backBufferHeight = 0;
    int clientWidth = 0, clientHeight = 0;
    int gameWidth = 640, gameHeight = 480;
    int requestedWidth = -1, requestedHeight = -1;
    int restoreWidth = -1, restoreHeight = -1;
    bool fullScreen = false;
    bool keepPosition = false;
    // Where window_set_rectangle put the window (outer left and top). A
    // window still full screen does not move, so the reset that keeps the
    // position puts it there once the window is back.
    bool placed = false;
    int placedX = 0, placedY = 0;
    uint32_t windowStyle = 0;
    bool windowHidden = true;
    bool maximised = false;
    uint32_t displayFlags = 0;   // the package's display flags word
};
extern DisplayState g_DisplayState;

// Command-line switches "-software", "-intel" (the two driver workarounds:
// clears by drawing and small vertex buffers) and "-vanillaGFX", read when
// the device is made.
void D3D_SetCommandLineOptions(bool software, bool manualClears, bool smallBuffers, bool vanillaGFX);

bool D3D_CreateDevice(void* window, int width, int height, uint32_t displayFlags);
void D3D_InitFrameState();
void D3D_PostInit();
bool WindowedMode();
void D3D_BeginFrame();
void D3D_EndFrame();
bool D3D_Present();
// The back buffer is wholly cleared before it is read or drawn on again.
void D3D_DiscardBackContent();
bool D3D_ShowWindowed();
bool D3D_ShowWindowIfHidden();
void D3D_SetViewport(int x, int y, int width, int height);
void D3D_SetMultisample(int type);
void D3D_SetVSync(bool on);
bool D3D_ShadersSupported();
void D3D_Shutdown();
void D3D_MessageBox(const char* text);
void D3D_LogFrameStats();

bool D3D_HasDevice();
// The device object for game code that asks for it (null before it exists).
void* D3D_GetDeviceHandle();
bool D3D_IsExtended();
bool D3D_InScene();
int D3D_GetMultisampleSupport();
int D3D_GetMultisampleType();
bool D3D_GetVSync();
bool D3D_GetManualClears();
int D3D_GetRenderTargetLimit();
int D3D_GetAdapterCount();
// Desktop size of the first adapter (read by the window-centring code).
void D3D_GetFirstAdapterDesktop(int* width, int* height);
// The entry D3D_FindDisplayMode picks (index in the first adapter's list), -1 for none.
int D3D_FindDisplayMode(int width, int height);

int Display_GetWidth();
int Display_GetHeight();
int Display_GetFrequency();
int Display_GetColourDepth();
bool Display_SetAll(int width, int height, int frequency, int bits);
bool Display_TestAll(int width, int height, int frequency, int bits);
bool Display_SetSize(int width, int height);
bool Display_SetFrequency(int frequency);
bool Display_SetColourDepth(int bits);
int Display_MouseGetX();
int Display_MouseGetY();
void Display_MouseSet(int x, int y);

// Set by the window code while the game window has the focus.
extern bool g_WindowActive;
// Pending reset (window size, full screen, display_reset), carried out at the next frame start.
extern bool g_WindowResetPending;
