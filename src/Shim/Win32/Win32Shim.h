// The few Win32 services the runtime calls, on SDL2 and POSIX: message boxes,
// process exit and the window caption. Tests replace the box and the exit.
#pragma once

#include <functional>
#include <string>

constexpr unsigned SHIM_MB_OK = 0x0;
constexpr unsigned SHIM_MB_OKCANCEL = 0x1;
constexpr unsigned SHIM_MB_YESNO = 0x4;
constexpr unsigned SHIM_MB_ICONERROR = 0x10;
constexpr unsigned SHIM_MB_TOPMOST = 0x40000;
constexpr int SHIM_IDOK = 1;
constexpr int SHIM_IDCANCEL = 2;
constexpr int SHIM_IDYES = 6;
constexpr int SHIM_IDNO = 7;

// Shows a UTF-8 message box: an SDL box when a display exists, else stderr.
int Shim_MessageBox(const char* text, const char* caption, unsigned style);
[[noreturn]] void Shim_ExitProcess(int code);

// Test seams: when set, they take the place of the real box and exit.
using MessageBoxHook = std::function<int(const std::string& text, const std::string& caption, unsigned style)>;
using ExitProcessHook = std::function<void(int code)>;
void Shim_SetMessageBoxHook(MessageBoxHook hook);
void Shim_SetExitProcessHook(ExitProcessHook hook);

// The window caption kept by the game window ("" until one is set).
const char* Shim_GetWindowCaption();
void Shim_SetWindowCaption(const char* caption);
// Called before a message box so a full-screen window can make room for it.
void Shim_ShowMessageHook();
void Shim_SetBeforeMessageBox(void (*fn)());
