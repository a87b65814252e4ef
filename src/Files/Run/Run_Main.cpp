#include "Files/Run/Run_Main.h"

#include "Files/Base/Console.h"
#include "Files/Platform/Timing.h"
#include "Files/Sound/Sound_Services.h"
#include "Platform/MemoryManager.h"
#include "Win32/LarkspireM.h"

bool g_Run_Running = false;
bool g_Run_Paused = false;
bool g_Run_WaitForDebugger = false;

void Run_Init() {
    g_Run_Running = false;
    g_Run_Paused = false;
}

void Run_Cleanup() {
    MemoryManager::Free(g_GameFileName);
    g_GameFileName = nullptr;
}

void Run_Start() {
    g_Run_Running = true;
    g_Run_Paused = false;
    if (g_Run_WaitForDebugger) {
        g_Run_Paused = true;
        OutputConsole->Output("...Waiting for debugger to connect...\n");
    }
}

// Until rooms and instances exist there is no room to run: the one frame
// waits a frame's time and ends the run.
int Run_Frame() {
    Timing_Sleep(1000000 / 60);
    Sound_Tick();
    g_Run_Running = false;
    return 60;
}

void Run_EndGame() {}
void Run_FreePersistentCopies() {}
CRoom* g_Run_Room = nullptr;
List<CInstance> g_Run_ObjectChanges;
List<CInstance> g_Run_ActivationChanges;
List<CInstance> g_Run_DepthChanges;
int32_t g_Run_RoomRequest = 0;
uint64_t g_Run_EventPassCounter = 0;
