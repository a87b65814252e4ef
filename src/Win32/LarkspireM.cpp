#include "Win32/LarkspireM.h"

#include <cstdio>

#include "Files/Run/Run_Main.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Win32Shim.h"

char* g_GameFileName = nullptr;

int Larkspire_Main(int, char**) {
    MemoryManager_InstallHandlers();
    std::fprintf(stderr, "larkspire: no game package given (use -game <file>) and no data.win found\n");
    return 1;
}

void ProcessMessages() {
    ShimMessage msg;
    while (Shim_PeekMessage(&msg)) {
        if (msg.message == SHIM_WM_QUIT) {
            g_Run_Running = false;
            return;
        }
        Shim_DispatchMessage(msg);
    }
}
