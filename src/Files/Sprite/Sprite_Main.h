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
void Sprite_Shutdown();
bool Sprite_LoadFromStream(CStream* stream);
