// Device creation, adapters and modes, resets and the frame brackets.
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Graphics_API/Win32/ShaderM.h"
#include "Platform/MemoryManager.h"
#include "Shim/D3D9/D3DDeviceState.h"
#include "Shim/Win32/Win32Shim.h"
#include "Shim/Win32/Win32Window.h"

// Holds the Direct3D 9 device together with the window and display state it is built from, and
// moves both between windowed and full screen. D3D_CreateDevice picks an adapter, fills the
// present parameters in g_D3D and makes the device; WindowedMode later edits those same parameters
// and resets the device with them. Setters such as D3D_SetMultisample only store a wish that the
// next reset applies. D3D_BeginFrame and D3D_EndFrame bracket a frame through sceneCount, which is
// 0 outside a scene and 1 inside, and D3D_Present follows them. The Display_ functions ask the
// desktop directly and need no device.
D3DDeviceState g_D3D;
DisplayState g_DisplayState;
// Starts true. Its reader here is Display_MouseSet, which leaves the cursor alone while this is
// false.
bool g_WindowActive = true;
bool g_WindowResetPending = false;

namespace {

// Set by D3D_SetCommandLineOptions and read while the device is being created, so a later change
// has no effect on a device that already exists.
bool g_optSoftware = false, g_optManualClears = false, g_optSmallBuffers = false, g_optVanilla = false;

// Window styles the reset switches between, as numbers the window code understands.
constexpr uint32_t kStyleVisible = 0x10000000u, kStyleOverlapped = 0x00CF0000u;
// The fixed style adds up to 0x00CA0000, which is kStyleOverlapped without the bits 0x00050000.
constexpr uint32_t kStyleFixed = 0x00C00000u | 0x00080000u | 0x00020000u, kStylePopup = 0x80000000u;

// The text goes through "%s", so a percent sign in it is printed and not read as a format.
void Log(const char* text) { DebugConsole->Output("%s\n", text); }

// Each kept record owns its mode list, so the lists go before the array that points to them.
// Clearing the pointer and the count lets both a new enumeration and D3D_Shutdown call this
// without freeing anything twice.
void FreeAdapters() {
    for (int i = 0; i < g_D3D.adapterCount; ++i) MemoryManager::Free(g_D3D.adapters[i].modes);
    MemoryManager::Free(g_D3D.adapters);
    g_D3D.adapters = nullptr;
    g_D3D.adapterCount = 0;
}

// Fills the adapter table in two passes: the first keeps hardware adapters with their desktop and
// modes, the second links the outputs of one card. The array has room for every ordinal, so it
// never moves and the records can point at each other.
void D3D_EnumerateAdapters() {
    FreeAdapters();
    ShimD3D* d3d = g_D3D.d3d;
    uint32_t count = d3d->GetAdapterCount();
    if (count == 0) return;
    g_D3D.adapters = static_cast<AdapterRecord*>(MEM_ALLOC(sizeof(AdapterRecord) * count));
    int kept = 0;
    for (uint32_t ordinal = 0; ordinal < count; ++ordinal) {
        // The slot index is kept, not ordinal. An adapter skipped below does not advance it, so
        // the next one reuses the slot: if ordinal 0 is skipped, ordinal 1 lands in adapters[0].
        // That is why the record stores its own ordinal.
        AdapterRecord& r = g_D3D.adapters[kept];
        // The array is raw memory, and a skipped adapter may have left its caps here, so the
        // record is reset before use.
        r = AdapterRecord{};
        if (FAILED(d3d->GetDeviceCaps(ordinal, &r.caps)) || r.caps.DeviceType != D3DDEVTYPE_HAL) continue;
        D3DADAPTER_IDENTIFIER9 id;
        if (SUCCEEDED(d3d->GetAdapterIdentifier(ordinal, &id))) {
            std::snprintf(r.description, sizeof r.description, "%s", id.Description);
            std::snprintf(r.deviceName, sizeof r.deviceName, "%s", id.DeviceName);
        }
        r.adaptersInGroup = int32_t(r.caps.NumberOfAdaptersInGroup);
        r.ordinal = int32_t(ordinal);
        D3DDISPLAYMODE desk;
        int32_t dx = 0, dy = 0;
        if (d3d->GetAdapterDesktop(ordinal, &dx, &dy, &desk)) {
            r.desktopX = dx;
            r.desktopY = dy;
            r.desktopWidth = int32_t(desk.Width);
            r.desktopHeight = int32_t(desk.Height);
            r.desktopBits = int32_t(desk.Format);
            r.desktopFrequency = int32_t(desk.RefreshRate);
        } else {
            r.desktopWidth = 640;
            r.desktopHeight = 480;
            r.desktopBits = 8;
            r.desktopFrequency = 60;
        }
        D3DDISPLAYMODE m;
        int n = 0;
        // First pass over the modes, only to count the 16 and 32 bit ones, so the list can be
        // allocated at its exact size. The bound on i ends the loop even if the enumeration never
        // does.
        for (uint32_t i = 0; d3d->EnumAdapterMode(ordinal, i, &m) && i < 100000; ++i)
            if (m.Format == 16 || m.Format == 32) ++n;
        r.modeCount = n;
        r.modes = n ? static_cast<DisplayModeEntry*>(MEM_ALLOC(sizeof(DisplayModeEntry) * size_t(n))) : nullptr;
        int k = 0;
        // Second pass with the same filter. Testing k < n first keeps it inside the allocation
        // even if more modes are reported this time. The entry stores i, the index in the
        // unfiltered list: if mode 0 is 8 bit and mode 1 is 32 bit, modes[0] holds index 1.
        for (uint32_t i = 0; k < n && d3d->EnumAdapterMode(ordinal, i, &m); ++i) {
            if (m.Format != 16 && m.Format != 32) continue;
            r.modes[k++] = DisplayModeEntry{int16_t(m.Width), int16_t(m.Height), uint8_t(m.Format),
                                            uint8_t(m.RefreshRate), int16_t(i), ordinal};
        }
        // Bit 1 marks a desktop taller than it is wide. Bit 2 marks a subordinate output of a
        // multi-head card, for which Direct3D 9 reports a group size of 0.
        if (r.desktopWidth < r.desktopHeight) r.flags |= 1;
        if (r.adaptersInGroup == 0) r.flags |= 2;
        ++kept;
    }
    g_D3D.adapterCount = kept;
    // Linking waits until all records exist, because a master may be listed after its
    // subordinates. Each subordinate goes in directly behind its master, so the chain runs in
    // reverse order: subordinates 1 and 2 of master 0 give 0, 2, 1.
    for (int i = 0; i < kept; ++i) {
        AdapterRecord& r = g_D3D.adapters[i];
        if (!(r.flags & 2)) continue;
        for (int j = 0; j < kept; ++j) {
            if (g_D3D.adapters[j].ordinal != int32_t(r.caps.MasterAdapterOrdinal) || j == i) continue;
            AdapterRecord& master = g_D3D.adapters[j];
            r.master = &master;
            r.nextInGroup = master.nextInGroup;
            master.nextInGroup = &r;
            break;
        }
    }
}

void D3D_DetectIntelAdapter() {
    // "-intel" switches the workarounds on without the test. The log says
    // so as it does for an adapter found by name, so a player who gave the
    // switch can see that it took.
    if (g_optManualClears) g_D3D.manualClears = true;
    if (g_optSmallBuffers) g_D3D.smallBuffers = true;
    if (g_optManualClears) Log("Switching to manual clears");
    // Any of the three switches settles the matter, so the name test below runs only when none was
    // given. The count check also guards the read of adapters[0].
    if (g_optManualClears || g_optSmallBuffers || g_optVanilla || g_D3D.adapterCount == 0) return;
    std::string d = g_D3D.adapters[0].description;
    // The character is taken as unsigned because tolower is undefined for negative values other
    // than EOF, which a plain char above 127 can give.
    std::transform(d.begin(), d.end(), d.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (d.find("intel") != std::string::npos) {
        g_D3D.manualClears = g_D3D.smallBuffers = true;
        Log("Switching to manual clears");
    }
}

uint32_t Interval() { return g_D3D.vsync ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE; }

// Gives the desktop size recorded when the adapters were enumerated, not the present one. Without
// any adapter it asks the window layer for the screen size instead.
void FirstDesktop(int* w, int* h) {
    if (g_D3D.adapterCount > 0) {
        *w = g_D3D.adapters[0].desktopWidth;
        *h = g_D3D.adapters[0].desktopHeight;
    } else {
        Shim_GetScreenSize(w, h);
    }
}

}  // namespace

// Call this before D3D_CreateDevice, which reads all four values.
void D3D_SetCommandLineOptions(bool software, bool manualClears, bool smallBuffers, bool vanillaGFX) {
    g_optSoftware = software;
    g_optManualClears = manualClears;
    g_optSmallBuffers = smallBuffers;
    g_optVanilla = vanillaGFX;
}

// Returns an index into the first adapter's modes, or -1 if there are none. It looks first for a
// mode that covers the request and then for the nearest in area.
int D3D_FindDisplayMode(int width, int height) {
    if (g_D3D.adapterCount == 0) return -1;
    const AdapterRecord& r = g_D3D.adapters[0];
    int choice = -1;
    long bestW = 999999999, bestH = 999999999;
    for (int i = 0; i < r.modeCount; ++i) {
        long sh = long(r.modes[i].height) - height, sw = long(r.modes[i].width) - width;
        // A mode replaces the choice only if both its spare width and its spare height shrink. For
        // 1024x768, 1920x1080 leaves 896 and 312, then 1280x1024 leaves 256 and 256 and wins.
        // Among modes of equal size the first listed stays.
        if (sh >= 0 && sw >= 0 && sh < bestH && sw < bestW) {
            choice = i;
            bestH = sh;
            bestW = sw;
        }
    }
    if (choice >= 0) return choice;
    double best = 99999999.0, asked = double(width) * double(height);
    for (int i = 0; i < r.modeCount; ++i) {
        const DisplayModeEntry& m = r.modes[i];
        // Reached when no mode is large enough both ways. The distance is the relative difference
        // in pixel count: for 1920x1080, a 1600x900 mode has 0.694 of the pixels and scores 0.306.
        // The zero test avoids a division by zero.
        double dist = asked != 0 ? std::fabs(1.0 - double(m.width) * double(m.height) / asked) : 0;
        bool better = dist < best;
        // On equal distance, 32 bit beats 16 bit, and between two 32 bit modes the refresh rate
        // nearer 60 wins: 75 replaces 100, being 15 away instead of 40.
        if (!better && dist == best && choice >= 0) {
            const DisplayModeEntry& c = r.modes[choice];
            if (m.bits == 32 && c.bits != 32) better = true;
            else if (m.bits == 32 && c.bits == 32 && std::abs(int(m.refresh) - 60) < std::abs(int(c.refresh) - 60))
                better = true;
        }
        if (better) {
            best = dist;
            choice = i;
        }
    }
    return choice;
}

// Reads displayFlags as bits: 1 full screen, 2 vsync, 4 software vertex processing, 8
// interpolation, so 11 means full screen with vsync and interpolation. Returns false if the
// interface or the desktop mode cannot be had, but ends the process if both attempts at a device
// fail.
bool D3D_CreateDevice(void* window, int width, int height, uint32_t displayFlags) {
    g_D3D.window = window;
    g_DisplayState.window = window;
    g_DisplayState.displayFlags = displayFlags;
    g_D3D.vsync = (displayFlags & 2) != 0;
    g_GameInterpolation = (displayFlags & 8) != 0;
    bool software = (displayFlags & 4) || g_optSoftware;
    g_D3D.extended = false;

    Log("Create D3D9 interface");
    g_D3D.d3d = Shim_Direct3DCreate9();
    if (!g_D3D.d3d) {
        D3D_MessageBox("Failed to create Direct3D 9 device");
        return false;
    }
    Log("Enumerate Adapters");
    D3D_EnumerateAdapters();
    // Needs the enumeration above, since it reads the description of the first adapter.
    D3D_DetectIntelAdapter();
    int mode = D3D_FindDisplayMode(width, height);
    // The mode found serves only to name the adapter. The back buffer size comes from the caller,
    // or from the desktop in full screen.
    uint32_t adapter = mode >= 0 ? g_D3D.adapters[0].modes[mode].adapterOrdinal
                                 : (g_D3D.adapterCount > 0 ? uint32_t(g_D3D.adapters[0].ordinal) : 0u);
    bool fullScreen = displayFlags & 1;
    // The window size the game asked for, which leaving full screen returns to.
    g_DisplayState.gameWidth = width;
    g_DisplayState.gameHeight = height;
    if (fullScreen) FirstDesktop(&width, &height);
    g_DisplayState.fullScreen = fullScreen;
    DebugConsole->Output("Selected Resolution: %dx%d\n", width, height);

    Log("Get Current Desktop Display Mode");
    D3DDISPLAYMODE desktop;
    if (FAILED(g_D3D.d3d->GetAdapterDisplayMode(adapter, &desktop))) {
        D3D_MessageBox("Failed to retrieve display mode.");
        return false;
    }
    Log("Prepare to create device");
    // A reference, not a copy: WindowedMode passes the same structure to Reset, so fields it does
    // not touch, such as the depth format, keep the values set here.
    D3DPRESENT_PARAMETERS& pp = g_D3D.pp;
    pp = D3DPRESENT_PARAMETERS{};
    pp.BackBufferWidth = uint32_t(width);
    pp.BackBufferHeight = uint32_t(height);
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.MultiSampleType = 0;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = nullptr;
    pp.Windowed = fullScreen ? 0 : 1;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = Interval();
    g_D3D.multisampleType = 0;
    g_D3D.swapEffect = D3DSWAPEFFECT_COPY;
    g_D3D.depthFormat = D3DFMT_D24S8;

    DebugConsole->Output("Creating D3D device - ARGB=32bit, D24S8, SwapEffect=Copy, %s\n",
                         software ? "Software vertex processing" : "Hardware vertex processing");
    ShimDevice* device = nullptr;
    if (FAILED(g_D3D.d3d->CreateDevice(adapter, window, software ? 1u : 0u, &pp, &device))) {
        // The second attempt asks for less: 16 bit depth, the discard swap effect and software
        // vertex processing, whatever the caller wanted. The swap effect is also stored in g_D3D
        // because WindowedMode copies it back into pp at every reset.
        pp.AutoDepthStencilFormat = D3DFMT_D16;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        g_D3D.depthFormat = D3DFMT_D16;
        g_D3D.swapEffect = D3DSWAPEFFECT_DISCARD;
        Log("Creating D3D device - ARGB=32bit, D16, SwapEffect=Discard, Software Vertex Processing");
        if (FAILED(g_D3D.d3d->CreateDevice(adapter, window, 1u, &pp, &device))) {
            D3D_MessageBox(
                "Failed to create Direct3D Screen requirements and that your drivers are up-to-date. If your "
                "graphics card has little memory, try switching your computer to a lower resolution.");
            Shim_ExitProcess(-1);
        }
    }
    g_D3D.device = device;
    Log("Creating screen render target");
    g_DisplayState.backBufferWidth = width;
    g_DisplayState.backBufferHeight = height;
    if (!fullScreen) {
        g_DisplayState.clientWidth = width;
        g_DisplayState.clientHeight = height;
    }
    Log("Get Device Caps");
    device->GetCaps(&g_D3D.caps);
    g_D3D.multisampleSupport = 0;
    // Support is kept as a mask with bit n set for n samples: 2 gives 4, 4 gives 16 and 8 gives
    // 256, so a device with just those three reports 276.
    for (uint32_t n : {2u, 4u, 8u, 16u})
        if (SUCCEEDED(g_D3D.d3d->CheckDeviceMultiSampleType(0, desktop.Format, true, n))) g_D3D.multisampleSupport |= 1u << n;
    // Clamped to 1 through 4: a device that reports 0 counts as 1, and one that reports 8 counts
    // as 4.
    g_D3D.renderTargetLimit = int(std::min<uint32_t>(std::max<uint32_t>(g_D3D.caps.NumSimultaneousRTs, 1), 4));
    // Minus one means that no size change is waiting for the next reset.
    g_DisplayState.requestedWidth = g_DisplayState.requestedHeight = -1;
    // Message boxes and the error dialog first bring a full-screen game back to a window.
    Shim_SetBeforeMessageBox([] { D3D_ShowWindowed(); });
    g_CodeErrorServices.showWindowed = [] { D3D_ShowWindowed(); };
    Log("Graphics initialisation end...");
    return true;
}

void D3D_InitFrameState() {
    g_D3D.sceneCount = 0;
    if (g_GraphicsHooks.overlayInit) g_GraphicsHooks.overlayInit();
    D3D_StartFrameClock();
    // The caches hold "unknown", so whatever is asked next reaches the device.
    D3D_ZeroStateCaches();
}

void D3D_PostInit() {}

// Applies the wanted display state by a device reset, in either direction: ds.fullScreen decides,
// despite the name. A false return leaves a requested size in place, so the next call tries it
// again; only success clears it.
bool WindowedMode() {
    DisplayState& ds = g_DisplayState;
    // A stored restore size is turned into an ordinary size request once the game is windowed,
    // then set to -1 so that it is used a single time.
    if (!ds.fullScreen && ds.restoreWidth != -1) {
        ds.requestedWidth = ds.restoreWidth;
        ds.requestedHeight = ds.restoreHeight;
        ds.restoreWidth = ds.restoreHeight = -1;
    }
    Log("--Reset Begin");
    Log("Restore Target");
    RenderTarget_PopAll();
    if (!g_D3D.device) return false;
    Log("Check Display Mode");
    D3DDISPLAYMODE mode;
    if (FAILED(g_D3D.d3d->GetAdapterDisplayMode(0, &mode))) return false;
    // The chosen sample count may not suit the present desktop format. Dropping it here, with the
    // swap effect that goes with no multisampling, spares a reset that would fail.
    if (FAILED(g_D3D.d3d->CheckDeviceMultiSampleType(0, mode.Format, true, g_D3D.multisampleType))) {
        g_D3D.multisampleType = 0;
        g_D3D.swapEffect = D3DSWAPEFFECT_COPY;
    }
    D3DPRESENT_PARAMETERS& pp = g_D3D.pp;
    pp.PresentationInterval = Interval();
    Log("Free Screen Texture");
    Log("Toggle Fullscreen/windowed mode settings");
    bool requested = ds.requestedWidth != -1;
    int w = requested ? ds.requestedWidth : ds.backBufferWidth;
    int h = requested ? ds.requestedHeight : ds.backBufferHeight;
    bool leftFullScreen = false;
    if (!ds.fullScreen) {
        pp.Windowed = 1;
        // A window style of 0 and a maximised window are both left as they are. Otherwise bit 64
        // of the display flags selects the overlapped style over the fixed one.
        if (ds.windowStyle != 0 && !ds.maximised) {
            ds.windowStyle = kStyleVisible | ((ds.displayFlags & 64) ? kStyleOverlapped : kStyleFixed);
        }
        leftFullScreen = Shim_SetWindowFullscreen(ds.window, false);
        // Without a request the window returns to the size the game last asked for, not to the
        // back buffer size, which in full screen was the desktop's.
        if (!requested) {
            w = ds.gameWidth;
            h = ds.gameHeight;
            ds.clientWidth = w;
            ds.clientHeight = h;
        }
    } else {
        pp.Windowed = 0;
        ds.windowStyle = kStylePopup | kStyleVisible;
        FirstDesktop(&w, &h);
        ds.backBufferWidth = w;
        ds.backBufferHeight = h;
    }
    pp.SwapEffect = g_D3D.swapEffect;
    // Direct3D 9 reads a zero size in windowed mode as "use the window's own", so the size is held
    // to at least 1.
    pp.BackBufferWidth = uint32_t(w > 0 ? w : 1);
    pp.BackBufferHeight = uint32_t(h > 0 ? h : 1);
    pp.MultiSampleType = g_D3D.multisampleType;
    Log("Execute Reset()");
    HRESULT hr = g_D3D.device->Reset(&pp);
    if (FAILED(hr)) {
        DebugConsole->Output("Reset() Failed: %X\n", uint32_t(hr));
        // The fallback is written to g_D3D as well as pp, so later resets begin from the settings
        // that worked instead of failing first each time.
        g_D3D.multisampleType = 0;
        g_D3D.swapEffect = D3DSWAPEFFECT_DISCARD;
        pp.MultiSampleType = 0;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        Log("Change SWAP+Multisample type effect, try Reset() again");
        if (FAILED(g_D3D.device->Reset(&pp))) return false;
    }
    // A reset puts the device's samplers back to their defaults, so the cache must forget them.
    D3D_ZeroStateCaches();
    if (requested) {
        ds.backBufferWidth = ds.requestedWidth;
        ds.backBufferHeight = ds.requestedHeight;
        GR_D3D_Set_Size(ds.requestedWidth, ds.requestedHeight);
    }
    if (!ds.fullScreen) {
        Log("WindowedMode: Setup window prefs");
        if (requested) {
            ds.gameWidth = ds.requestedWidth;
            ds.gameHeight = ds.requestedHeight;
        }
        // In a window the game size rules: client area and back buffer are both made equal to it.
        ds.clientWidth = ds.backBufferWidth = ds.gameWidth;
        ds.clientHeight = ds.backBufferHeight = ds.gameHeight;
        // A reset that keeps the window's size (display_reset, or the one that
        // takes the player's size) must not put it back over a newer size the
        // player gave the window meanwhile. Leaving full screen, what the
        // window reports is not yet the size it will have: it is set anyway.
        if (leftFullScreen) Shim_SetWindowClientSize(ds.window, ds.gameWidth, ds.gameHeight);
        else Shim_KeepWindowClientSize(ds.window, ds.gameWidth, ds.gameHeight);
        // There are three outcomes: centred by default, moved to placedX and placedY if a place
        // was given, or left where it is if only keepPosition is set. Centring 1280x720 on
        // 1920x1080 gives 320, 180. Both flags are cleared afterwards, so they count for one
        // reset.
        if (!ds.keepPosition) {
            int sw, sh;
            Shim_GetScreenSize(&sw, &sh);
            // The frame's corner goes where a client area of this size would be centred.
            Shim_SetWindowOuterPosition(ds.window, (sw - ds.gameWidth) / 2, (sh - ds.gameHeight) / 2);
        } else if (ds.placed) {
            Shim_SetWindowOuterPosition(ds.window, ds.placedX, ds.placedY);
        }
        GR_D3D_Set_Size(ds.backBufferWidth, ds.backBufferHeight);
        ds.keepPosition = ds.placed = false;
    } else {
        Shim_SetWindowFullscreen(ds.window, true);
        if (requested) {
            ds.gameWidth = ds.requestedWidth;
            ds.gameHeight = ds.requestedHeight;
        }
    }
    D3D_Clear(0, 1.0f, 0, 7);
    // Cleared only now, after the last use of the requested size above.
    ds.requestedWidth = ds.requestedHeight = -1;
    Log("--Reset End");
    // A reset loses the device's render states, so the settings are initialised after it and not
    // before.
    GR_D3D_Settings_Init();
    return true;
}

// Does nothing inside an open scene, so a second call cannot begin another or clear the counters
// halfway through a frame.
void D3D_BeginFrame() {
    if (!g_D3D.device || g_D3D.sceneCount != 0) return;
    HRESULT hr = g_D3D.device->TestCooperativeLevel();
    // A lost device cannot be reset until it reports "not reset", so a plain device waits for that
    // answer. An extended one is reset on either.
    if (hr == D3DERR_DEVICENOTRESET || (g_D3D.extended && hr == D3DERR_DEVICELOST)) GR_D3D_Reset();
    g_D3D.device->BeginScene();
    RenderTarget_PopAll();
    // Read anew each frame, so a window the player has resized is noticed without a reset.
    Shim_GetWindowClientSize(g_D3D.window, &g_DisplayState.clientWidth, &g_DisplayState.clientHeight);
    // The overlay's frame start resets the per-frame counters.
    Batch_ResetCounters();
    Texture_ResetSwapCount();
    if (g_GraphicsHooks.overlayBeginFrame) g_GraphicsHooks.overlayBeginFrame();
    g_D3D.sceneCount = 1;
}

// Does nothing unless a scene is open. The order matters: the game's vertices are flushed before
// the overlay and dialogs so that these lie on top, and all drawing must be flushed before
// EndScene.
void D3D_EndFrame() {
    if (!g_D3D.device || g_D3D.sceneCount != 1) return;
    Batch_Flush();
    if (g_GraphicsHooks.overlayDraw) g_GraphicsHooks.overlayDraw();
    if (g_GraphicsHooks.dialogDraw) g_GraphicsHooks.dialogDraw();
    D3D_AdvanceFrameClock();
    g_D3D.sceneCount = 0;
    Batch_Flush();
    // A depth other than 1 means the game left its target pushes and pops unbalanced, so the stack
    // is dropped before the final pop.
    if (RenderTarget_GetDepth() != 1) RenderTarget_Drop();
    RenderTarget_Pop();
    Batch_Flush();
    Batch_EndFrame();
    g_D3D.device->EndScene();
    RenderTarget_PopAll();
}

bool D3D_Present() {
    if (!g_D3D.device) return false;
    D3D_ShowWindowIfHidden();
    return SUCCEEDED(g_D3D.device->Present());
}

void D3D_DiscardBackContent() {
    if (g_D3D.device) g_D3D.device->DiscardBackContent();
}

// Returns true only if this call did the showing. Events are pumped after each request so the
// window system can act on it, and the flag then turns later calls into a plain test.
bool D3D_ShowWindowIfHidden() {
    if (!g_DisplayState.windowHidden) return false;
    for (int i = 0; i < 10; ++i) {
        Shim_ShowGameWindow(g_DisplayState.window);
        Shim_PumpEvents();
    }
    g_DisplayState.windowHidden = false;
    return true;
}

bool D3D_ShowWindowed() {
    bool shown = D3D_ShowWindowIfHidden();
    if (!g_DisplayState.fullScreen) return shown;
    g_DisplayState.fullScreen = false;
    // A reset must not fall inside an open scene, so during a frame the frame is finished first
    // and a new one started afterwards. fullScreen is already false here, which is what makes
    // WindowedMode choose the window.
    if (g_D3D.sceneCount == 1) {
        GR_D3D_Finish_Frame(false);
        WindowedMode();
        return GR_D3D_Start_Frame();
    }
    return WindowedMode();
}

void D3D_SetViewport(int x, int y, int width, int height) {
    if (!g_D3D.device) return;
    // Negative values become 0 before the unsigned conversion, which would turn -10 into
    // 4294967286. The size is not reduced to match: x -10 with width 100 becomes x 0 with width
    // 100.
    D3DVIEWPORT9 vp{uint32_t(std::max(x, 0)), uint32_t(std::max(y, 0)), uint32_t(std::max(width, 0)),
                    uint32_t(std::max(height, 0)), 0.0f, 1.0f};
    g_D3D.device->SetViewport(&vp);
}

void D3D_SetMultisample(int type) {
    if (type == 2 || type == 4 || type == 8 || type == 16) {
        g_D3D.multisampleType = uint32_t(type);
        // Direct3D 9 allows multisampling only with the discard swap effect, so the two are always
        // changed together. The device sees them at the next reset.
        g_D3D.swapEffect = D3DSWAPEFFECT_DISCARD;
    } else {
        g_D3D.multisampleType = 0;
        g_D3D.swapEffect = D3DSWAPEFFECT_COPY;
    }
}

// Only stored here; WindowedMode turns it into a presentation interval at the next reset.
void D3D_SetVSync(bool on) { g_D3D.vsync = on; }

bool D3D_ShadersSupported() {
    // The caps say what the device could run; the compiler must work as well.
    return Shader_Supported();
}

void D3D_Shutdown() {
    // The hooks go first, so a message box raised during the teardown cannot call back into a
    // reset of a device being deleted.
    Shim_SetBeforeMessageBox(nullptr);
    g_CodeErrorServices.showWindowed = nullptr;
    RenderTarget_PopAll();
    RenderTarget_Drop();
    // The device goes before the interface that created it, and the pointers are cleared so that
    // D3D_HasDevice and the null tests above give the right answer.
    delete g_D3D.device;
    g_D3D.device = nullptr;
    delete g_D3D.d3d;
    g_D3D.d3d = nullptr;
    FreeAdapters();
    g_D3D.sceneCount = 0;
}

void D3D_MessageBox(const char* text) { Shim_MessageBox(text, Shim_GetWindowCaption(), SHIM_MB_OK); }

void D3D_LogFrameStats() {
    if (g_GraphicsHooks.overlayLogFPSStats) g_GraphicsHooks.overlayLogFPSStats();
}

bool D3D_HasDevice() { return g_D3D.device != nullptr; }
// The caller borrows this pointer; it is no longer valid after D3D_Shutdown.
void* D3D_GetDeviceHandle() { return g_D3D.device; }
bool D3D_IsExtended() { return g_D3D.extended; }
bool D3D_InScene() { return g_D3D.sceneCount == 1; }
int D3D_GetMultisampleSupport() { return int(g_D3D.multisampleSupport); }
int D3D_GetMultisampleType() { return int(g_D3D.multisampleType); }
int32_t GR_MultisampleSupport() { return int32_t(g_D3D.multisampleSupport); }
bool D3D_GetVSync() { return g_D3D.vsync; }
bool D3D_GetManualClears() { return g_D3D.manualClears; }
int D3D_GetRenderTargetLimit() { return g_D3D.renderTargetLimit; }
// Counts the hardware adapters kept by the enumeration, which can be fewer than the system
// reports.
int D3D_GetAdapterCount() { return g_D3D.adapterCount; }
void D3D_GetFirstAdapterDesktop(int* width, int* height) { FirstDesktop(width, height); }

// Asks for the screen size at the time of the call, unlike D3D_GetFirstAdapterDesktop, which
// prefers the size recorded at enumeration.
int Display_GetWidth() {
    int w, h;
    Shim_GetScreenSize(&w, &h);
    return w;
}

int Display_GetHeight() {
    int w, h;
    Shim_GetScreenSize(&w, &h);
    return h;
}

int Display_GetFrequency() {
    int w, h, bits, freq;
    // A display that does not say its rate (0) cannot be read either.
    return Shim_GetDisplaySettings(&w, &h, &bits, &freq) && freq > 0 ? freq : -1;
}

int Display_GetColourDepth() {
    int w, h, bits, freq;
    return Shim_GetDisplaySettings(&w, &h, &bits, &freq) ? bits : -1;
}

// Differs from Display_TestAll only in the last argument: true here to apply the mode, false there
// to try it.
bool Display_SetAll(int width, int height, int frequency, int bits) {
    return Shim_ChangeDisplaySettings(g_DisplayState.window, width, height, frequency, bits, true);
}

bool Display_TestAll(int width, int height, int frequency, int bits) {
    return Shim_ChangeDisplaySettings(g_DisplayState.window, width, height, frequency, bits, false);
}

// This and the two setters below pass -1 for each value the caller did not name.
bool Display_SetSize(int width, int height) { return Display_SetAll(width, height, -1, -1); }
bool Display_SetFrequency(int frequency) { return Display_SetAll(-1, -1, frequency, -1); }
bool Display_SetColourDepth(int bits) { return Display_SetAll(-1, -1, -1, bits); }

int Display_MouseGetX() {
    int x, y;
    Shim_GetCursorPos(&x, &y);
    return x;
}

int Display_MouseGetY() {
    int x, y;
    Shim_GetCursorPos(&x, &y);
    return y;
}

void Display_MouseSet(int x, int y) {
    if (g_WindowActive) Shim_SetCursorPos(x, y);
}
