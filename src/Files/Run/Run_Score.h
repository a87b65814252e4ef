// The highscore table: ten names and scores, kept in "hiscore.dat" in the
// save area.
#pragma once

#include <cstdint>

constexpr int SCORE_ENTRIES = 10;

void Score_Init();
void Score_Clear();
// Entries are numbered 1 to 10; other numbers read 0 and "" and change nothing.
void Score_Set(int entry, const char* name, int32_t score);
int32_t Score_GetValue(int entry);
const char* Score_GetName(int entry);
void Score_Insert(const char* name, int32_t score);
// There is no highscore window on this platform: showing does nothing.
void Score_Show(int32_t score);
// The name that clearing and the start-up reset give every place.
void Score_SetEmptyName(const char* name);
const char* Score_GetEmptyName();
bool Score_Changed();
void Score_Save(const char* path);
void Score_Load(const char* path);
void Score_LoadOnStart();
void Score_SaveOnExit();
// Releases the names at shutdown.
void Score_Free();
