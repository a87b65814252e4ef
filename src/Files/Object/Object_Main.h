// The table of object types, keyed by object index.
#pragma once

#include <cstdint>

#include "Platform/Hash.h"

class CObject;

extern CHash<CObject>* g_ObjectHash;

// Starts an empty table (512 buckets), deleting the records of the old one.
void Object_InitTable();
// The record of an object index, or null.
CObject* Object_Get(int32_t index);
