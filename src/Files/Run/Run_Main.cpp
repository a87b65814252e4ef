#include "Files/Run/Run_Main.h"

bool g_Run_Running = false;
bool g_Run_Paused = false;
