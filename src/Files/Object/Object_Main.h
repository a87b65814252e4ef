// The table of object types, keyed by object index, and the OBJT reader.
#pragma once

#include <cstdint>

#include "Platform/Hash.h"

class CObject;

extern CHash<CObject>* g_ObjectHash;
// Slots in the OBJT chunk plus the types added at run time.
extern int32_t g_ObjectCount;

// Starts an empty table (512 buckets), deleting the records of the old one.
void Object_InitTable();
bool Object_Load(uint8_t* data, uint32_t size, uint8_t* package);
void Object_LinkParents();
bool Object_Prepare();
// The record of an object index, or null.
CObject* Object_Get(int32_t index);
bool Object_Exists(int32_t index);
const char* Object_GetName(int32_t index);
int32_t Object_Find(const char* name);
int32_t Object_Add();
bool Object_Delete(int32_t index);
void Object_ClearAllInstanceLists();
// Deletes every record and the table (shutdown).
void Object_FreeAll();
// The longest parent chain a walk follows: a longer one can only be a cycle.
int32_t Object_WalkLimit();
