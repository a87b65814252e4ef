#include "Files/Function/Function_Services.h"

// No family is built yet, so each registers nothing.
void InitActionFunctions() {}
void InitFileFunctions() {}
void InitResourceFunctions() {}
void InitD3DFunctions() {}
void InitParticleFunctions() {}
void InitBufferFunctions() {}
void InitSteamFunctions() {}

void File_CloseAll() {}
