// What the package loader calls in the resource families, the device layer
// and the audio system: the tables it empties, the chunk readers it hands
// chunks to, and the preparation steps.
#pragma once

#include <cstdint>
#include <string>

// Chunk readers: (chunk data, chunk size, package start); false for a chunk
// that cannot be read.
using ChunkReader = bool (*)(uint8_t* data, uint32_t size, uint8_t* package);

bool EXTN_Load(uint8_t* data, uint32_t size, uint8_t* package);
bool Audio_Load(uint8_t* data, uint32_t size, uint8_t* package);
bool Sound_Init(uint8_t* data, uint32_t size, uint8_t* package);
bool Audio_WAVs(uint8_t* data, uint32_t size, uint8_t* package);
bool Wave_Init(uint8_t* data, uint32_t size, uint8_t* package);
bool Sprite_Load(uint8_t* data, uint32_t size, uint8_t* package);
bool Background_Load(uint8_t* data, uint32_t size, uint8_t* package);
bool Path_LoadChunk(uint8_t* data, uint32_t size, uint8_t* package);
bool Shader_Load(uint8_t* data, uint32_t size, uint8_t* package);
bool Font_Load(uint8_t* data, uint32_t size, uint8_t* package);
bool TimeLine_Load(uint8_t* data, uint32_t size, uint8_t* package);
bool Object_Load(uint8_t* data, uint32_t size, uint8_t* package);
bool Room_LoadChunk(uint8_t* data, uint32_t size, uint8_t* package);

// Emptied at the start of the main pass.
void Sound_Clear();
void Sprite_Clear();
void Background_Clear();
void Font_Init();
void TimeLine_Clear();
void Room_InitGlobals();

// Header values the rooms keep. The room order has been checked to lie inside
// the "GEN8" data before Room_LoadOrder reads it.
void Room_SetLastInstanceId(int32_t id);
void Room_SetLastTileId(int32_t id);
bool Room_LoadOrder(const uint8_t* gen8, int version);

// Device layer.
bool Display_SetAll(int width, int height, int frequency, int bits);
bool GR_D3D_Init(void* window, int width, int height, uint32_t displayOptions);
void D3D_PostInit();
void GR_Window_Set_Colour(uint32_t colour);
// A texture from a page image of length bytes, in any format the page
// decoder reads; the texture id, or -1 with why in *refusal (null: the
// decoder says why on the console).
int GR_Texture_Create_From_TXTR(const uint8_t* image, int length, int unused, int flags, std::string* refusal);
void Background_InitTextures();
void Sprite_InitTextures();
void Font_InitTextures();

// Extension functions called from code: by the tree interpreter (false when
// the call failed) and by the bytecode interpreter (result written in place).
class CInstance;
struct VMValue;
bool Extension_Call(int32_t index, CInstance* self, CInstance* other, int32_t argc, VMValue* args, VMValue* result);
bool Extension_CallExternal(int32_t index, int32_t argc, VMValue* args, VMValue* result);

// Preparation steps of PrepareGame.
bool Extension_Prepare();
bool TimeLine_Prepare();
bool Object_Prepare();
bool Room_Prepare();
// The sound step: run now, or put off until the device opening completes.
bool Sound_PrepareGame();
