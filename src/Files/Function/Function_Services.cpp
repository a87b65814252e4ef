#include "Files/Function/Function_Services.h"

// No family is built yet, so each registers nothing.
void InitSteamFunctions() {}

