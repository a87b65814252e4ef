// The few Win32 services the runtime calls, on SDL2 and POSIX: message boxes,
// process exit, the window caption, the message queue and the executable's
// path. Tests replace the box and the exit.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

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
// The text as a box or the terminal shows it.
std::string Shim_MessageBoxText(const std::string& text);
[[noreturn]] void Shim_ExitProcess(int code);

// A box as the display shows it: lines broken at line feeds, buttons by id
// and label (the first one answers Return, the last one Escape).
struct ShimSystemBox {
    std::string caption;
    std::string text;
    bool error = false;
    std::vector<std::pair<int, std::string>> buttons;
};
// Shows the box on the display and waits; false when it could not be shown.
// A box closed without a button gives -1.
bool Shim_ShowSystemBox(const ShimSystemBox& box, int* pressed);
// Test seam: answers in place of the display's box, seeing what it would show.
using SystemBoxHook = std::function<int(const ShimSystemBox& box)>;
void Shim_SetSystemBoxHook(SystemBoxHook hook);

// Test seams: when set, they take the place of the real box and exit.
using MessageBoxHook = std::function<int(const std::string& text, const std::string& caption, unsigned style)>;
using ExitProcessHook = std::function<void(int code)>;
void Shim_SetMessageBoxHook(MessageBoxHook hook);
// True when a message box can be seen (a display, or a test's box hook).
bool Shim_DialogsVisible();
// True when windows can be seen (a display, and SDL not told to draw off-screen).
bool Shim_HaveDisplay();
void Shim_SetExitProcessHook(ExitProcessHook hook);

// The window caption kept by the game window ("" until one is set).
const char* Shim_GetWindowCaption();
void Shim_SetWindowCaption(const char* caption);
// Called before a message box so a full-screen window can make room for it.
void Shim_ShowMessageHook();
void Shim_SetBeforeMessageBox(void (*fn)());

// The message queue: messages posted by the runtime come first, then the
// system's events (SDL). A message is opaque above the shim.
constexpr unsigned SHIM_WM_NULL = 0x0000;
constexpr unsigned SHIM_WM_QUIT = 0x0012;
constexpr unsigned SHIM_WM_SYSTEM = 0x8000;  // a system event; its data stays opaque
struct ShimMessage {
    unsigned message = SHIM_WM_NULL;
    alignas(8) unsigned char data[64] = {};
};
// Takes the next message off the queue; false when the queue is empty.
bool Shim_PeekMessage(ShimMessage* out);
// Hands a message to the handler the game window registered (if any).
void Shim_DispatchMessage(const ShimMessage& msg);
using ShimMessageHandler = void (*)(const ShimMessage& msg);
void Shim_SetMessageHandler(ShimMessageHandler handler);
void Shim_PostMessage(unsigned message);
void Shim_PostQuitMessage();
// Drops everything queued (posted and system messages).
void Shim_FlushMessages();

// Full path of the running executable ("" when it cannot be read).
const char* Shim_GetExecutablePath();
