// The one process-wide table of variable names: every named variable's id is
// 100000 plus its index here, the same on instances, globals and locals.
#pragma once

#include <cstdint>

constexpr int32_t VARIABLE_ID_NAMED = 100000;

// A built-in variable's registry index, else the named id (added when new).
int32_t Code_Variable_Find(const char* name);
int32_t Code_Variable_Add(const char* name);
// The named id, or -1; never adds.
int32_t Code_Variable_FindExisting(const char* name);
const char* Code_Variable_GetName(int32_t id);
int32_t Code_Variable_GetCount();
// Shutdown hook: the names stay, ids given out stay valid for the process.
void Code_Variable_Free();
