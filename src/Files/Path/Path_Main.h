// The path table: the package's paths by index, their names, and the paths
// made at run time.
#pragma once

#include <cstdint>

class CPath;

void Path_Init();
bool Path_LoadChunk(uint8_t* data, uint32_t size, uint8_t* package);
bool Path_Exists(int index);
CPath* Path_Get(int index);
const char* Path_GetName(int index);
int Path_Find(const char* name);
int Path_GetCount();
int Path_Add();
int Path_Duplicate(int index);
bool Path_Assign(int target, int source);
bool Path_Delete(int index);
