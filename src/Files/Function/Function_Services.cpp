#include "Files/Function/Function_Services.h"

// No family is built yet, so each registers nothing.
void InitFileFunctions() {}
void InitResourceFunctions() {}
void InitD3DFunctions() {}
void InitParticleFunctions() {}
void InitBufferFunctions() {}
void InitSteamFunctions() {}
void InitPushFunctions() {}
void InitWin8Functions() {}

void OS_SetAllowedOrientations(bool, bool, bool, bool) {}
void OS_PowerSaveEnable(bool) {}
void PlatformServices_Shutdown() {}
void File_CloseAll() {}

// Until the platform services exist, a pause request reaches no one.
__attribute__((weak)) void OS_RaisePauseEvent() {}
