#include "Win32/LarkspireM.h"

#include <cstdio>

#include "Platform/MemoryManager.h"

int Larkspire_Main(int, char**) {
    MemoryManager_InstallHandlers();
    std::fprintf(stderr, "larkspire: no game package given (use -game <file>) and no data.win found\n");
    return 1;
}
