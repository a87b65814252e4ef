// Parts of the game model that start-up and shutdown call: the game window,
// input, built-in variables, paths, motion grids, rooms, instances, objects
// and timelines, until each is built.
#pragma once

#include "Files/IO/IO_Main.h"
#include "Files/Run/Win32/Run_WindowM.h"

void Variable_BuiltIn_Init();
void Path_Init();
void Motion_FreeGrids();
void Room_FreeAll();
void TimeLine_Shutdown();
void Run_ClearPendingLists();
