// The table of built-in routines, the one id space shared with scripts and
// extension functions, and the argument helpers built-in routines use.
#pragma once

#include <cstdint>

#include "Files/Code/Value.h"

class CInstance;

// Writes its result in place; the caller preset it to the real 0 and owns the arguments.
using BuiltinRoutine = void (*)(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args);

struct BuiltinFunction {
    char name[64];
    BuiltinRoutine routine;
    int32_t argCount;   // -1: any number
    int32_t callCount;  // -1 at registration; kept by the tree interpreter
};

constexpr int32_t FUNCTION_ID_SCRIPT = 100000;
constexpr int32_t FUNCTION_ID_EXTENSION = 500000;
constexpr int32_t FUNCTION_ARGCOUNT_UNKNOWN = -100;

extern BuiltinFunction* BuiltinFunctionTable;
extern int32_t BuiltinFunctionCount;
extern int32_t BuiltinFunctionCapacity;
// The built-in the bytecode interpreter called last; names argument errors.
extern BuiltinFunction* CurrentBuiltin;

// Returns the new number of entries: the new entry's id is that minus 1.
int32_t Code_Function_Register(const char* name, BuiltinRoutine routine, int32_t argCount);
// Room for count entries at once, in whole steps of the table's growth.
void Code_Function_Reserve(int32_t count);
// Scripts first, then extension functions, then built-ins; false and -1 when unknown.
bool Code_Function_Find(const char* name, int32_t* id);
void Code_Function_Replace(const char* name, BuiltinRoutine routine);
int32_t Code_Function_GetArgCount(int32_t id);
void Code_Function_Free();

// The entry of a built-in id, or null outside the table.
inline BuiltinFunction* Code_Function_Get(int32_t id) {
    return (id >= 0 && id < BuiltinFunctionCount) ? &BuiltinFunctionTable[id] : nullptr;
}

// Lookups in the script and extension tables; tests may replace them.
struct FunctionNameLookups {
    int (*scriptFind)(const char* name);
    int (*extensionFind)(const char* name);
    int (*extensionArgCount)(int index);
};
extern FunctionNameLookups CodeFunctionLookups;

// Argument readers: a wrong kind is reported and the fallback shown returned.
int32_t Arg_GetInt32(const VMValue* args, int32_t index);            // 0
int64_t Arg_GetPointerOrInt(const VMValue* args, int32_t index);     // -1; pointers keep all 64 bits
const char* Arg_GetString(const VMValue* args, int32_t index);       // null; a string without text gives ""
