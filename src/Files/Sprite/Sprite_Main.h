// The sprite table: the package's sprites by index, their names, and the
// sprites added at run time (always appended; deleting leaves a hole).
#pragma once

#include <cstdint>

class CInstance;
class CSprite;
class CStream;

// The instance whose sprite the default draw or draw_self is drawing, else null.
extern CInstance* InstanceBeingDrawn;

bool Sprite_Load(uint8_t* data, uint32_t size, uint8_t* package);
void Sprite_Clear();
void Sprite_FreeAll();
void Sprite_InitTextures();
void Sprite_FreeTextures();
int Sprite_Count();
bool Sprite_Exists(int index);
CSprite* Sprite_Get(int index);
const char* Sprite_GetName(int index);
int Sprite_Find(const char* name);
int Sprite_AddNew();
// Deletes the sprite and its name and leaves the slot empty; false when there is none.
bool Sprite_Delete(int index);
// From a file in the save area or the game's folder, or from a web address
// (the new index at once, filled when the download completes); -1 and no new
// slot when the file is in neither place or does not decode.
int Sprite_Add(const char* name, int frames, bool precise, bool transparent, bool smooth, bool preload,
               int xOrigin, int yOrigin);
bool Sprite_Replace(int index, const char* name, int frames, bool precise, bool transparent, bool smooth,
                    bool preload, int xOrigin, int yOrigin);
// -1 for a missing sprite; a copy that holds its own frame images.
int Sprite_Duplicate(int index);
bool Sprite_Assign(int destination, int source);

// Starts the download of a sprite's image from a web address (flags: bit 0
// precise, bit 1 transparent, bit 2 smooth, bit 3 preload); false when no
// request could be made. Provided by the asynchronous requests; until then
// nothing downloads.
bool Sprite_StartDownload(int index, const char* url, int frames, int xOrigin, int yOrigin, int flags);
void Sprite_Shutdown();
bool Sprite_LoadFromStream(CStream* stream);
