// The background table: the package's backgrounds by index, their names, and
// the backgrounds added, copied and replaced at run time.
#pragma once

#include <cstdint>

class CBackground;

void Background_Clear();
bool Background_Load(uint8_t* data, uint32_t size, uint8_t* package);
void Background_InitTextures();
void Background_FreeTextures();
void Background_FreeAll();
int Background_Count();
bool Background_Exists(int index);
CBackground* Background_Get(int index);
const char* Background_GetName(int index);
int Background_Find(const char* name);
int Background_AddNew();
// From a file in the save area or the game's folder, or from a web address.
int Background_Add(const char* name, bool transparent, bool smooth, bool preload);
bool Background_Replace(int index, const char* name, bool transparent, bool smooth, bool preload);
int Background_AddAlpha(const char* name, bool preload);
bool Background_ReplaceAlpha(int index, const char* name, bool preload);
bool Background_Delete(int index);
int Background_Duplicate(int index);
bool Background_Assign(int destination, int source);
void Background_Shutdown();

// Starts the download of a background's image from a web address (flags: bit
// 0 transparent, bit 1 smooth, bit 2 preload); false when no request could be
// made. The completion raises the image-load event (60).
bool Background_StartDownload(int index, const char* url, int flags);
