#include "Files/Run/Run_LoadServices.h"

// Stand-ins: weak, so the owning unit's definition wins once it exists.
#define LOADER_STANDIN __attribute__((weak))

LOADER_STANDIN bool EXTN_Load(uint8_t*, uint32_t, uint8_t*) { return true; }
LOADER_STANDIN bool Audio_Load(uint8_t*, uint32_t, uint8_t*) { return true; }
LOADER_STANDIN bool Sound_Init(uint8_t*, uint32_t, uint8_t*) { return true; }
LOADER_STANDIN bool Audio_WAVs(uint8_t*, uint32_t, uint8_t*) { return true; }
LOADER_STANDIN bool Wave_Init(uint8_t*, uint32_t, uint8_t*) { return true; }
LOADER_STANDIN bool Path_LoadChunk(uint8_t*, uint32_t, uint8_t*) { return true; }
LOADER_STANDIN bool Shader_Load(uint8_t*, uint32_t, uint8_t*) { return true; }
LOADER_STANDIN bool Font_Load(uint8_t*, uint32_t, uint8_t*) { return true; }
LOADER_STANDIN bool TimeLine_Load(uint8_t*, uint32_t, uint8_t*) { return true; }
LOADER_STANDIN bool Object_Load(uint8_t*, uint32_t, uint8_t*) { return true; }
LOADER_STANDIN void Sound_Clear() {}
LOADER_STANDIN void Font_Init() {}
LOADER_STANDIN void TimeLine_Clear() {}
LOADER_STANDIN bool Display_SetAll(int, int, int, int) { return true; }
LOADER_STANDIN bool GR_D3D_Init(void*, int, int, uint32_t) { return true; }
LOADER_STANDIN void D3D_PostInit() {}
LOADER_STANDIN void GR_Window_Set_Colour(uint32_t) {}
LOADER_STANDIN void Font_InitTextures() {}
LOADER_STANDIN bool Extension_Prepare() { return true; }
LOADER_STANDIN bool TimeLine_Prepare() { return true; }
LOADER_STANDIN bool Object_Prepare() { return true; }
LOADER_STANDIN void Sound_InitHardware() {}
LOADER_STANDIN bool Sound_Prepare() { return true; }
LOADER_STANDIN void Audio_PrepareSounds() {}
