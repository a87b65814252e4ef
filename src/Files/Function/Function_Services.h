// Services of the built-in function families that start-up and shutdown
// call: the family registrations and a few platform hooks. Each family's
// own unit takes its entry over when the family is built.
#pragma once

// Family registrations, called in the fixed order of RegisterBuiltinFamilies.
void InitMathFunctions();
void InitGraphicsFunctions();
void InitActionFunctions();
void InitFileFunctions();
void InitResourceFunctions();
void InitInteractionFunctions();
void InitD3DFunctions();
void InitParticleFunctions();
void InitDSFunctions();
void InitSoundFunctions();
void InitPhysicsFunctions();
void InitGamepadFunctions();
void InitBufferFunctions();
void InitSteamFunctions();
void InitPushFunctions();
void InitUloxFunctions();
void InitWin8Functions();

// Platform hooks of the platform-services family; orientation and power
// saving mean nothing for a desktop window.
void OS_SetAllowedOrientations(bool landscape, bool portrait, bool landscapeFlipped, bool portraitFlipped);
void OS_PowerSaveEnable(bool enable);
// Writes the achievement post queue to its cache file.
void PlatformServices_Shutdown();
// The window was left for another program: os_is_paused holds for the next step.
void OS_RaisePauseEvent();
// Closes every file the file built-ins opened.
void File_CloseAll();
