#include "Files/Run/Run_LoadServices.h"

// Stand-ins: weak, so the owning unit's definition wins once it exists.
#define LOADER_STANDIN __attribute__((weak))

LOADER_STANDIN bool EXTN_Load(uint8_t*, uint32_t, uint8_t*) { return true; }
LOADER_STANDIN bool Extension_Prepare() { return true; }
LOADER_STANDIN bool Extension_Call(int32_t, CInstance*, CInstance*, int32_t, VMValue*, VMValue*) { return false; }
LOADER_STANDIN bool Extension_CallExternal(int32_t, int32_t, VMValue*, VMValue*) { return false; }
