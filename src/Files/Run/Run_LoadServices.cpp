#include "Files/Run/Run_LoadServices.h"

// Stand-ins: weak, so the owning unit's definition wins once it exists.
#define LOADER_STANDIN __attribute__((weak))

LOADER_STANDIN bool Shader_Load(uint8_t*, uint32_t, uint8_t*) { return true; }
