// The game window: created from the package header's size and flags, its
// message procedure feeding input, focus and resize requests, and the window
// operations behind the window built-ins.
#pragma once

#include <cstdint>

void Window_Create(int width, int height);
void Window_Destroy();
void* Window_GetHandle();
struct ShimMessage;
// Hands a queued message to the window procedure in its window-message form.
void Window_HandleMessage(const ShimMessage& msg);
// Handles one window message; true when handled.
bool Window_Proc(unsigned message, uintptr_t wParam, intptr_t lParam);
void Window_BringToFront();
// Back to the state of a new process (tests and restarts).
void Window_ResetState();
// Whether the window has the keyboard focus (per process).
bool Window_HasFocus();
bool Window_IsActive();
// The frame driver reads and clears the graphics-reset mark here.
bool Window_TakeResetRequest();
// Set while a drag-resize is in progress.
bool Window_IsBeingSized();

void GR_Window_Set_Fullscreen(bool fullscreen);
bool GR_Window_Get_Fullscreen();
void GR_Window_Set_Caption(const char* utf8, bool force);
const char* GR_Window_Get_Caption();
void GR_Window_Center();
void GR_Window_Set_Position(int x, int y);
int GR_Window_Get_X();
int GR_Window_Get_Y();
int GR_Window_Get_Width();
int GR_Window_Get_Height();
void GR_Window_Set_Mouse_Position(int x, int y);
void GR_Window_Set_Cursor(int constant);
int GR_Window_Get_Cursor();
void GR_Window_Set_Size(int width, int height);
