// Window messages, virtual-key codes and the keyboard state the game window
// expects, made from SDL events: every key arrives with its Windows
// virtual-key code, typed text as UTF-16 characters, and a drag-resize as one
// sizing sequence.
#pragma once

#include <cstdint>

#include "Shim/Win32/Win32Shim.h"

constexpr unsigned SHIM_WM_DESTROY = 0x0002;
constexpr unsigned SHIM_WM_SIZE = 0x0005;
constexpr unsigned SHIM_WM_ACTIVATE = 0x0006;
constexpr unsigned SHIM_WM_SETFOCUS = 0x0007;
constexpr unsigned SHIM_WM_KILLFOCUS = 0x0008;
constexpr unsigned SHIM_WM_CLOSE = 0x0010;
constexpr unsigned SHIM_WM_ACTIVATEAPP = 0x001C;
constexpr unsigned SHIM_WM_SETCURSOR = 0x0020;
constexpr unsigned SHIM_WM_KEYDOWN = 0x0100;
constexpr unsigned SHIM_WM_KEYUP = 0x0101;
constexpr unsigned SHIM_WM_CHAR = 0x0102;
constexpr unsigned SHIM_WM_SYSKEYDOWN = 0x0104;
constexpr unsigned SHIM_WM_SYSKEYUP = 0x0105;
constexpr unsigned SHIM_WM_SYSCOMMAND = 0x0112;
constexpr unsigned SHIM_WM_MOUSEMOVE = 0x0200;
constexpr unsigned SHIM_WM_LBUTTONDOWN = 0x0201;
constexpr unsigned SHIM_WM_LBUTTONUP = 0x0202;
constexpr unsigned SHIM_WM_RBUTTONDOWN = 0x0204;
constexpr unsigned SHIM_WM_RBUTTONUP = 0x0205;
constexpr unsigned SHIM_WM_MBUTTONDOWN = 0x0207;
constexpr unsigned SHIM_WM_MBUTTONUP = 0x0208;
constexpr unsigned SHIM_WM_MOUSEWHEEL = 0x020A;
constexpr unsigned SHIM_WM_SIZING = 0x0214;
constexpr unsigned SHIM_WM_DEVICECHANGE = 0x0219;
constexpr unsigned SHIM_WM_EXITSIZEMOVE = 0x0232;

constexpr uintptr_t SHIM_SIZE_RESTORED = 0;
constexpr uintptr_t SHIM_SIZE_MAXIMIZED = 2;
constexpr uintptr_t SHIM_SC_KEYMENU = 0xF100;
constexpr uintptr_t SHIM_WA_INACTIVE = 0;
constexpr uintptr_t SHIM_MK_SHIFT = 0x4;
constexpr uintptr_t SHIM_MK_CONTROL = 0x8;
constexpr int SHIM_WHEEL_DELTA = 120;

// Virtual-key codes the runtime names.
constexpr int SHIM_VK_BACK = 8;
constexpr int SHIM_VK_TAB = 9;
constexpr int SHIM_VK_RETURN = 13;
constexpr int SHIM_VK_SHIFT = 16;
constexpr int SHIM_VK_CONTROL = 17;
constexpr int SHIM_VK_MENU = 18;
constexpr int SHIM_VK_ESCAPE = 27;
constexpr int SHIM_VK_NUMLOCK = 0x90;
constexpr int SHIM_VK_LSHIFT = 0xA0;
constexpr int SHIM_VK_RSHIFT = 0xA1;
constexpr int SHIM_VK_LCONTROL = 0xA2;
constexpr int SHIM_VK_RCONTROL = 0xA3;
constexpr int SHIM_VK_LMENU = 0xA4;
constexpr int SHIM_VK_RMENU = 0xA5;

// Hardware scan codes of the two Shift keys (the only ones the window compares).
constexpr int SHIM_SCAN_LSHIFT = 0x2A;
constexpr int SHIM_SCAN_RSHIFT = 0x36;

// lParam of a key message: scan code in bits 16-23, extended key bit 24,
// previous-state (repeat) bit 30, transition bit 31.
constexpr intptr_t SHIM_KEY_EXTENDED = intptr_t(1) << 24;
constexpr intptr_t SHIM_KEY_REPEAT = intptr_t(1) << 30;

struct ShimWinMessage {
    unsigned message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// Turns one queued message into the window messages it stands for (at most
// max); returns how many were written. A posted message passes as it is.
int Shim_TranslateMessage(const ShimMessage& msg, ShimWinMessage* out, int max);

// The virtual-key code of an SDL scancode (0: none), as the keyboard of a
// Windows machine reports it; numNumLock chooses the keypad's digit or
// navigation codes.
int Shim_ScancodeToVirtualKey(int scancode, bool numLock);
// An SDL scancode that gives the virtual key (0: none).
int Shim_VirtualKeyToScancode(int vk);

// Key state as GetKeyState reports it: bit 15 held, bit 0 toggled.
int16_t Shim_GetKeyState(int vk);
// As GetAsyncKeyState: bit 15 held now, bit 0 pressed since the last query.
int16_t Shim_GetAsyncKeyState(int vk);
// Forgets every held key (the window lost the keyboard or a test starts).
void Shim_ResetKeyState();
// Sends a key event of a virtual key into the system's input, as keybd_event
// does; it comes back through the message queue.
constexpr unsigned SHIM_KEYEVENTF_KEYUP = 0x2;
void Shim_KeybdEvent(int vk, unsigned flags);

// A drag-resize ends once no resize has arrived for this long (milliseconds).
void Shim_SetSizeMoveQuietTime(int ms);
// Called when the queue is empty: the end of a drag-resize, when due.
bool Shim_PeekSizeMoveEnd(ShimMessage* out);
