// The run globals and the frame driver.
#pragma once

#include <cstdint>

#include "Platform/List.h"

class CInstance;
class CRoom;

// The main loop runs while set; the message pump clears it on quit.
extern bool g_Run_Running;
// Set by the debugger link and the debug windows; a paused frame runs no step.
extern bool g_Run_Paused;
// Set when start-up made the game wait for the remote debugger.
extern bool g_Run_WaitForDebugger;

void Run_Init();
void Run_Cleanup();
void Run_Start();
// One frame; returns the current room's speed.
int Run_Frame();
void Run_EndGame();
void Run_FreePersistentCopies();

// The room being played; null before the first room.
extern CRoom* g_Run_Room;
// Instances whose object, or whose activation, changed during this step;
// committed after each phase.
extern List<CInstance> g_Run_ObjectChanges;
extern List<CInstance> g_Run_ActivationChanges;
extern List<CInstance> g_Run_DepthChanges;
// -1 none; a room index, -100 end, -200 restart, -400 abort. 0 until the
// first room starts.
extern int32_t g_Run_RoomRequest;
// Every dispatch pass takes its stamp from here and moves it on; instances
// newer than a pass's stamp are skipped by that pass.
extern uint64_t g_Run_EventPassCounter;
