// The font table: the package's fonts from the FONT chunk and those game
// code adds, by index; the FreeType library; the chunk's character table.
#pragma once

#include <cstdint>

class CFontZQ;

// Starts FreeType once and empties the table (start of a package's main pass).
void Font_Init();
bool Font_Load(uint8_t* data, uint32_t size, uint8_t* package);
bool Font_Exists(int index);
const char* Font_GetName(int index);
int Font_Find(const char* name);
CFontZQ* Font_Get(int index);
int Font_Count();

int Font_Add(const char* fileName, int size, bool bold, bool italic, int first, int last);
// Frame i of the sprite becomes the character at position first + i of the
// chunk's character table.
int Font_AddSprite(int sprite, int first, bool proportional, int separation);
int Font_AddSpriteExt(int sprite, const char* characters, bool proportional, int separation);
bool Font_Replace(int index, const char* fileName, int size, bool bold, bool italic, int first, int last);
// Frame i of the sprite becomes the character code first + i.
bool Font_ReplaceSprite(int index, int sprite, int first, bool proportional, int separation);
bool Font_ReplaceSpriteExt(int index, int sprite, const char* characters, bool proportional, int separation);
bool Font_Delete(int index);

void Font_InitTextures();
void Font_FreeTextures();
void Font_Shutdown();

// The character table entry at a position; the position itself where the
// package carried no table or the position lies outside it.
uint16_t Font_CharacterTableEntry(int position);
// The FreeType library object, or null when it could not start.
void* Font_FreeTypeLibrary();
