// The room table: one template per room index with its name, the room order
// from the package header, compiling room code of text packages, and the
// editing behind the room built-ins.
#pragma once

#include <cstdint>

class CRoom;

// Loader entry points (the ROOM chunk, the room order inside "GEN8").
bool Room_LoadChunk(uint8_t* data, uint32_t size, uint8_t* package);
bool Room_LoadOrder(const uint8_t* gen8, int version);
void Room_InitGlobals();
bool Room_Prepare();
void Room_FreeAll();

int32_t Room_GetCount();
bool Room_Exists(int32_t index);
CRoom* Room_Get(int32_t index);
// "<undefined>" when the index holds no room.
const char* Room_GetName(int32_t index);
int32_t Room_Find(const char* name);

// The room order; -1 where there is no such room.
int32_t Room_First();
int32_t Room_Last();
int32_t Room_Previous(int32_t room);
int32_t Room_Next(int32_t room);
int32_t Room_OrderCount();

int32_t Room_Add();
int32_t Room_Duplicate(int32_t index);
bool Room_Assign(int32_t index, int32_t source);
