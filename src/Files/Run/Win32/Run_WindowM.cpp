#include "Files/Run/Win32/Run_WindowM.h"

#include <cstring>

#include "Files/Base/Console.h"
#include "Files/Function/Function_Services.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/IO/Gamepad.h"
#include "Files/IO/IO_Main.h"
#include "Files/Option/Option_Main.h"
#include "Files/Run/Run_Load.h"
#include "Files/Run/Win32/Run_JoystickM.h"
#include "Platform/MemoryManager.h"
#include "Shim/D3D9/D3D9Shim.h"
#include "Shim/Win32/Win32Input.h"
#include "Shim/Win32/Win32Window.h"

namespace {

struct WindowState {
    void* handle = nullptr;
    bool beingSized = false;
    bool skipFirstSize = true;  // the first qualifying size message only clears this
    int rightShiftScan = -1;
    char* caption = nullptr;
    int cursorConstant = -1;
    // The client size the window had when the game last asked for a size.
    int askedAtWidth = -1, askedAtHeight = -1;
};
WindowState g_window;

int16_t LowWord(intptr_t v) { return int16_t(uint16_t(uintptr_t(v) & 0xFFFF)); }
int16_t HighWord(intptr_t v) { return int16_t(uint16_t((uintptr_t(v) >> 16) & 0xFFFF)); }

// A resize from outside: the next reset keeps the window where and as large
// as the player made it. The window system also reports the runtime's own
// resizes back, at times late (sizing that ends where the runtime put the
// window); the size the runtime last gave the window itself is not the
// player's, and marking it would undo a size or place the game set meanwhile.
// Any other size is the player's, one the runtime gave the window earlier too.
// The game's steps run while the player sizes the window, so a game may have
// seen the player's size and answered it with a size of its own before the
// sizing ends: that answer, not yet taken by a reset, stands.
void MarkUserResize(int width, int height) {
    if (Shim_IsOwnWindowSize(g_window.handle, width, height)) return;
    DisplayState& ds = g_DisplayState;
    if (ds.requestedWidth != -1 && g_window.askedAtWidth == width && g_window.askedAtHeight == height) return;
    ds.requestedWidth = width;
    ds.requestedHeight = height;
    ds.keepPosition = true;
    g_WindowResetPending = true;
}

void KeyDown(uintptr_t vk, intptr_t lParam) {
    const bool repeat = (lParam & SHIM_KEY_REPEAT) != 0;
    const bool extended = (lParam & SHIM_KEY_EXTENDED) != 0;
    const int key = int(vk);
    if (key == SHIM_VK_MENU || key == SHIM_VK_CONTROL) {
        IO_OnKeyDown(key, repeat);
        if (key == SHIM_VK_MENU) IO_OnKeyDown(extended ? SHIM_VK_RMENU : SHIM_VK_LMENU, repeat);
        else IO_OnKeyDown(extended ? SHIM_VK_RCONTROL : SHIM_VK_LCONTROL, repeat);
    } else if (key == SHIM_VK_SHIFT) {
        IO_OnKeyDown(key, repeat);
        const int scan = int((lParam >> 16) & 0xFF);
        if ((Shim_GetKeyState(SHIM_VK_RSHIFT) & 0x8000) || scan == SHIM_SCAN_RSHIFT) {
            g_window.rightShiftScan = scan;
            IO_OnKeyDown(SHIM_VK_RSHIFT, repeat);
            return;
        }
        IO_OnKeyDown(SHIM_VK_LSHIFT, repeat);
    }
    IO_OnKeyDown(key, repeat);
}

void KeyUp(uintptr_t vk, intptr_t lParam) {
    const bool extended = (lParam & SHIM_KEY_EXTENDED) != 0;
    const int key = int(vk);
    if (key == SHIM_VK_MENU || key == SHIM_VK_CONTROL) {
        IO_OnKeyUp(key);
        if (key == SHIM_VK_MENU) IO_OnKeyUp(extended ? SHIM_VK_RMENU : SHIM_VK_LMENU);
        else IO_OnKeyUp(extended ? SHIM_VK_RCONTROL : SHIM_VK_LCONTROL);
    } else if (key == SHIM_VK_SHIFT) {
        IO_OnKeyUp(key);
        const int scan = int((lParam >> 16) & 0xFF);
        IO_OnKeyUp(scan == g_window.rightShiftScan ? SHIM_VK_RSHIFT : SHIM_VK_LSHIFT);
    }
    IO_OnKeyUp(key);
}

}  // namespace

void Window_HandleMessage(const ShimMessage& msg) {
    ShimWinMessage out[64];
    const int n = Shim_TranslateMessage(msg, out, 64);
    for (int i = 0; i < n; ++i) Window_Proc(out[i].message, out[i].wParam, out[i].lParam);
}

void Window_ResetState() {
    MemoryManager::Free(g_window.caption);
    void* handle = g_window.handle;
    g_window = WindowState{};
    g_window.handle = handle;
}

void Window_Create(int width, int height) {
    if (g_window.handle != nullptr) return;
    int screenW = 0, screenH = 0;
    Shim_GetScreenSize(&screenW, &screenH);
    const int clientW = width < screenW ? width : screenW;
    const int clientH = height < screenH ? height : screenH;
    const uint32_t flags = Package_OptionFlags();
    const bool popup = (flags & 0x1) != 0;
    const bool resizable = !popup && (flags & 0x40) != 0;
    DebugConsole->Output("AdjustWindowRectEx\n");
    DebugConsole->Output("RegisterClassEx\n");
    DebugConsole->Output("CreateWindowEx\n");
    g_window.handle = Shim_CreateGameWindow("", clientW, clientH, resizable);
    if (g_window.handle == nullptr) return;
    if (popup) Shim_SetWindowBordered(g_window.handle, false);
    g_window.skipFirstSize = true;
    Shim_SetMessageHandler(Window_HandleMessage);
    const char* name = Package_DisplayName();
    GR_Window_Set_Caption(name ? name : "", true);
    if (flags & 0x20) {
        g_window.cursorConstant = 0;
        Shim_SetCursorShape(0);
    } else {
        g_window.cursorConstant = -1;
        Shim_SetCursorShape(1);
    }
}

void Window_Destroy() {
    MemoryManager::Free(g_window.caption);
    g_window.caption = nullptr;
    if (g_window.handle == nullptr) return;
    Shim_SetMessageHandler(nullptr);
    Shim_FreeCursors();
    Shim_DestroyGameWindow(g_window.handle);
    g_window.handle = nullptr;
    g_DisplayState.window = nullptr;
}

void* Window_GetHandle() { return g_window.handle; }
bool Window_HasFocus() { return g_WindowActive; }
bool Window_IsActive() { return g_WindowActive; }

// A reset asked for while the player is still sizing the window (a
// display_reset in the step that first sees the new size) keeps the size the
// player has made so far: put back to the game's earlier size, the window
// would end its sizing at the runtime's own size and the player's be lost.
bool Window_TakeResetRequest() {
    if (g_WindowResetPending && g_window.beingSized && !g_DisplayState.fullScreen) {
        int w = 0, h = 0;
        Shim_GetWindowClientSize(g_window.handle, &w, &h);
        MarkUserResize(w, h);
    }
    const bool pending = g_WindowResetPending;
    g_WindowResetPending = false;
    return pending;
}
bool Window_IsBeingSized() { return g_window.beingSized; }

bool Window_Proc(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case SHIM_WM_DESTROY:
        Shim_PostQuitMessage();
        return true;
    case SHIM_WM_SIZE:
        if (g_window.beingSized || g_DisplayState.fullScreen) return false;
        if (wParam != SHIM_SIZE_RESTORED && wParam != SHIM_SIZE_MAXIMIZED) return false;
        if (g_window.skipFirstSize) g_window.skipFirstSize = false;
        else MarkUserResize(uint16_t(LowWord(lParam)), uint16_t(HighWord(lParam)));
        return false;
    case SHIM_WM_ACTIVATE:
        if ((wParam & 0xFFFF) == SHIM_WA_INACTIVE && lParam == 0) OS_RaisePauseEvent();
        return false;
    case SHIM_WM_SETFOCUS:
        g_WindowActive = true;
        return true;
    case SHIM_WM_KILLFOCUS:
        g_WindowActive = false;
        return true;
    case SHIM_WM_CLOSE:
        // The window itself goes at shutdown; closing it ends the run the same way.
        return Window_Proc(SHIM_WM_DESTROY, 0, 0);
    case SHIM_WM_ACTIVATEAPP:
        g_WindowActive = wParam != 0;
        return false;
    case SHIM_WM_KEYDOWN:
    case SHIM_WM_SYSKEYDOWN:
        KeyDown(wParam, lParam);
        return true;
    case SHIM_WM_KEYUP:
    case SHIM_WM_SYSKEYUP:
        KeyUp(wParam, lParam);
        return true;
    case SHIM_WM_CHAR:
        IO_OnChar(uint16_t(wParam));
        return true;
    case SHIM_WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SHIM_SC_KEYMENU && lParam == SHIM_VK_RETURN && g_Options.altEnterToggles)
            GR_Window_Set_Fullscreen(!GR_Window_Get_Fullscreen());
        return false;
    case SHIM_WM_MOUSEMOVE:
        // Signed, so a captured mouse left or above the window reads negative.
        IO_OnMouseMove(LowWord(lParam), HighWord(lParam));
        return true;
    case SHIM_WM_LBUTTONDOWN: IO_OnMouseDown(1); return true;
    case SHIM_WM_RBUTTONDOWN: IO_OnMouseDown(2); return true;
    case SHIM_WM_MBUTTONDOWN: IO_OnMouseDown(3); return true;
    case SHIM_WM_LBUTTONUP: IO_OnMouseUp(1); return true;
    case SHIM_WM_RBUTTONUP: IO_OnMouseUp(2); return true;
    case SHIM_WM_MBUTTONUP: IO_OnMouseUp(3); return true;
    case SHIM_WM_MOUSEWHEEL: {
        const int delta = HighWord(intptr_t(wParam));
        if (delta > 0) IO_OnWheelUp();
        else if (delta < 0) IO_OnWheelDown();
        return delta != 0;
    }
    case SHIM_WM_SIZING:
        g_window.beingSized = true;
        return true;
    case SHIM_WM_DEVICECHANGE:
        Gamepad_Detect();
        Run_RequestJoystickDetect();
        return false;
    case SHIM_WM_EXITSIZEMOVE:
        if (g_window.beingSized) {
            g_window.beingSized = false;
            int w = 0, h = 0;
            Shim_GetWindowClientSize(g_window.handle, &w, &h);
            MarkUserResize(w, h);
        }
        return true;
    default:
        return false;
    }
}

void Window_BringToFront() { Shim_RaiseWindow(g_window.handle); }

void GR_Window_Set_Fullscreen(bool fullscreen) {
    g_WindowResetPending = true;
    DisplayState& ds = g_DisplayState;
    if (!ds.fullScreen) {
        ds.restoreWidth = ds.backBufferWidth;
        ds.restoreHeight = ds.backBufferHeight;
    }
    ds.fullScreen = fullscreen;
}

bool GR_Window_Get_Fullscreen() { return g_DisplayState.fullScreen; }

void GR_Window_Set_Caption(const char* utf8, bool) {
    if (utf8 == nullptr) utf8 = "";
    const size_t length = std::strlen(utf8);
    MemoryManager::Free(g_window.caption);
    g_window.caption = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__));
    std::memcpy(g_window.caption, utf8, length + 1);
    Shim_SetWindowCaption(utf8);
    Shim_SetWindowTitle(g_window.handle, utf8);
}

const char* GR_Window_Get_Caption() { return g_window.caption ? g_window.caption : ""; }

void GR_Window_Center() {
    int l, t, r, b, w, h;
    Shim_GetWindowBorders(g_window.handle, &l, &t, &r, &b);
    Shim_GetWindowClientSize(g_window.handle, &w, &h);
    const int outerW = w + l + r, outerH = h + t + b;
    const int x = (Display_GetWidth() - outerW) / 2, y = (Display_GetHeight() - outerH) / 2;
    Shim_SetWindowOuterPosition(g_window.handle, x, y);
}

void GR_Window_Set_Position(int x, int y) { Shim_SetWindowOuterPosition(g_window.handle, x, y); }

int GR_Window_Get_X() {
    int x, y;
    Shim_GetWindowOuterPosition(g_window.handle, &x, &y);
    return x;
}

int GR_Window_Get_Y() {
    int x, y;
    Shim_GetWindowOuterPosition(g_window.handle, &x, &y);
    return y;
}

int GR_Window_Get_Width() {
    int w, h;
    Shim_GetWindowClientSize(g_window.handle, &w, &h);
    return w;
}

int GR_Window_Get_Height() {
    int w, h;
    Shim_GetWindowClientSize(g_window.handle, &w, &h);
    return h;
}

void GR_Window_Set_Mouse_Position(int x, int y) {
    // The client point goes to the window directly, so no screen mapping can miss.
    if (g_WindowActive) Shim_WarpMouseInWindow(g_window.handle, x, y);
}

void GR_Window_Set_Cursor(int constant) {
    g_window.cursorConstant = constant;
    int index;
    switch (constant) {
    case 0: case -2: index = 0; break;
    case -1: case -5: index = 1; break;
    case -3: index = 2; break;
    case -4: index = 3; break;
    case -6: index = 4; break;
    case -7: index = 5; break;
    case -8: index = 6; break;
    case -9: index = 7; break;
    case -10: index = 8; break;
    case -11: index = 9; break;
    case -12: case -21: index = 10; break;
    case -13: case -14: case -15: case -16: case -17: case -18: index = 11; break;
    case -19: index = 12; break;
    case -20: index = 13; break;
    case -22: index = 14; break;
    default: return;
    }
    Shim_SetCursorShape(index);
}

int GR_Window_Get_Cursor() { return g_window.cursorConstant; }

void GR_Window_Set_Size(int width, int height) {
    DisplayState& ds = g_DisplayState;
    if (ds.fullScreen) return;
    ds.requestedWidth = width;
    ds.requestedHeight = height;
    Shim_GetWindowClientSize(g_window.handle, &g_window.askedAtWidth, &g_window.askedAtHeight);
    // Asked for just after leaving full screen, before the reset that leaves
    // it: this size, not the one noted on entering, is the one to return to.
    ds.restoreWidth = ds.restoreHeight = -1;
    if (width != GR_Window_Get_Width() || height != GR_Window_Get_Height()) g_WindowResetPending = true;
}
