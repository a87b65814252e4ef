// Parts of the game model that start-up and shutdown call: the game window,
// input, built-in variables, paths, motion grids, rooms, instances, objects
// and timelines, until each is built.
#pragma once

// Creates the game window with the package's size.
void Window_Create(int width, int height);
// Destroys the game window when it exists and marks it destroyed.
void Window_Destroy();
// The window the device draws into; null before Window_Create.
void* Window_GetHandle();
void IO_Init();
void IO_Shutdown();
// Reads the virtual buttons of "options.ini"; before IO_Init no record is free.
class CIniFile;
void VirtualKey_LoadFromIni(CIniFile* ini);
void Variable_BuiltIn_Init();
void Path_Init();
void Motion_FreeGrids();
void Room_FreeAll();
void TimeLine_Shutdown();
void Run_ClearPendingLists();
