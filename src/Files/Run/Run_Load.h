// The game package: reading it, its header pass (which registers the
// built-in functions), the graphics start-up between the passes, the main
// pass and the preparation of every resource family; the scripts' and the
// highscore table's start-up and shutdown.
#pragma once

#include <cstdint>

void RunnerLoadGame();
void Package_HeaderPass(const unsigned char* start, int size);
bool Graphics_Startup();
bool LoadGameData();
bool PrepareGame();
void Package_Free();

// The package block as read, and the header values start-up needs.
const unsigned char* Package_Start();
int Package_Size();
const char* Package_GameName();
uint32_t Package_OptionFlags();
int Package_WindowWidth();
int Package_WindowHeight();
// The debug byte of the header: 0 when the package was built for debugging.
int Package_DebugByte();

void Script_Shutdown();
void Score_Init();
void Score_LoadOnStart();
void Score_SaveOnExit();
