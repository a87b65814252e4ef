#include "Files/Run/Run_Services.h"

// None of these tables or devices exists yet.
void Variable_BuiltIn_Init() {}
void Motion_FreeGrids() {}
void Instance_FreeAll() {}
