#include "Files/Run/Run_Services.h"

// None of these tables or devices exists yet.
void Window_Create(int, int) {}
void Window_Destroy() {}
void IO_Init() {}
void IO_Shutdown() {}
void VirtualKey_LoadFromIni(CIniFile*) {}
void Variable_BuiltIn_Init() {}
void Motion_FreeGrids() {}
void Room_FreeAll() {}
void Instance_FreeAll() {}
void Run_ClearPendingLists() {}
