// What the frame and the game step reach in other areas: input, drawing,
// particles, views, networking, the debugger and platform services, each
// defined by its owning unit.
#pragma once

#include <cstdint>

class CRoom;
class IBuffer;

// Input (keyboard, mouse, gamepads, virtual buttons).
void IO_StartStep();
void IO_Clear();
int IO_KeyDown(int key);
int IO_KeyPressed(int key);
int IO_KeyReleased(int key);
int IO_MouseButtonDown(int button, int device);
int IO_MouseButtonPressed(int button, int device);
int IO_MouseButtonReleased(int button, int device);
int IO_WheelUp(int device);
int IO_WheelDown(int device);
void Run_PollJoysticks();
void VirtualKey_Draw();
void VirtualKey_ClearAll();
void VirtualKey_Save(IBuffer* buffer);
bool VirtualKey_Load(IBuffer* buffer);

// The game window.
// True when the game window has the input focus.
bool Window_IsActive();
// True once when a size or full-screen change asks for a device reset.
bool Window_TakeResetRequest();
void GR_Window_Set_Cursor(int cursor);
int GR_Mouse_Get_Room_X(int device);  // whole room pixels
int GR_Mouse_Get_Room_Y(int device);

// Drawing, views and particles.
void Room_Draw();
void Room_SetWindowSize();
void ParticleSystem_UpdateAll();
void Effect_Clear();

// Networking, services, extensions and the debugger.
void Network_Poll();
void Steam_Tick();
void PlatformServices_Tick();
void IAP_ProcessEvents();
void Push_ProcessEvents();
void ScriptCallbacks_Process();
bool Extension_RunInit();
bool Extension_RunFinal();
