#include "Files/Function/Function_Services.h"
#include "Files/Function/Function_Text.h"

#include "Files/Function/Function_SoundResource.h"

// No family is built yet, so each registers nothing.
void InitActionFunctions() {}
void InitResourceFunctions() {
    InitSoundResourceFunctions();
    InitFontResourceFunctions();
}
void InitD3DFunctions() {}
void InitSteamFunctions() {}
void InitPushFunctions() {}
void InitWin8Functions() {}

void OS_SetAllowedOrientations(bool, bool, bool, bool) {}
void OS_PowerSaveEnable(bool) {}
void PlatformServices_Shutdown() {}

// Until the platform services exist, a pause request reaches no one.
__attribute__((weak)) void OS_RaisePauseEvent() {}
