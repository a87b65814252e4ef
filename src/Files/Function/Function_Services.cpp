#include "Files/Function/Function_Services.h"

#include "Files/Function/Function_BufferAsync.h"
#include "Files/Function/Function_Http.h"

// Families not built yet register nothing (the file family only its HTTP,
// JSON and zip routines, the buffer family only its asynchronous ones).
void InitActionFunctions() {}
void InitFileFunctions() { InitHttpFunctions(); }
void InitResourceFunctions() {}
void InitD3DFunctions() {}
void InitParticleFunctions() {}
void InitBufferFunctions() { InitBufferAsyncFunctions(); }
void InitSteamFunctions() {}
void InitPushFunctions() {}
void InitWin8Functions() {}

void OS_SetAllowedOrientations(bool, bool, bool, bool) {}
void OS_PowerSaveEnable(bool) {}
void PlatformServices_Shutdown() {}
void File_CloseAll() {}

// Until the platform services exist, a pause request reaches no one.
__attribute__((weak)) void OS_RaisePauseEvent() {}
