// Variable access for the interpreters: the registry of built-in variables,
// named variables by instance, globals and the instance codes, and the
// declared-global flags.
#pragma once

#include <cstdint>

#include "Files/Code/Code_Variable.h"
#include "Files/Code/Value.h"
#include "Files/Variable/Variable_Class.h"

class CInstance;
class IBuffer;

using BuiltinVariableGetter = bool (*)(CInstance* instance, int32_t index, VMValue* out);
using BuiltinVariableSetter = bool (*)(CInstance* instance, int32_t index, VMValue* value);

struct BuiltinVariable {
    char* name;
    BuiltinVariableGetter getter;
    BuiltinVariableSetter setter;
    uint8_t settable;
    // A getter that reads one float field of the instance, widened: the
    // interpreter reads the field straight while the getter is still this one.
    BuiltinVariableGetter fieldGetter;
    float CInstance::*field;
    // A setter that only moves the instance along one axis (0 x, 1 y) to
    // the real it is given: the interpreter moves it straight while the
    // setter is still this one.
    BuiltinVariableSetter moveSetter;
    int32_t moveAxis;
};

constexpr int32_t BUILTIN_VARIABLE_MAX = 500;
// Every id below this is treated as a built-in variable.
constexpr int32_t BUILTIN_VARIABLE_ID_LIMIT = 10000;

extern BuiltinVariable BuiltinVariableTable[BUILTIN_VARIABLE_MAX];
extern int32_t BuiltinVariableCount;
// Changes with every entry added and when the registry is emptied: what was
// worked out from the entries (the interpreter's decoded code) is made again.
extern uint32_t BuiltinVariableGeneration;

// Instance codes of variable owners.
constexpr int32_t OWNER_SELF = -1;
constexpr int32_t OWNER_OTHER = -2;
constexpr int32_t OWNER_ALL = -3;
constexpr int32_t OWNER_NOONE = -4;
constexpr int32_t OWNER_GLOBAL = -5;
constexpr int32_t OWNER_BUILTIN_GLOBAL = -6;
constexpr int32_t OWNER_LOCAL = -7;
constexpr int32_t INSTANCE_ID_FIRST = 100000;

// The game option: reading a variable never assigned fails with this value.
extern bool Variable_UninitialisedIsError;
constexpr double VARIABLE_UNINITIALISED_VALUE = 12345678.9;

void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter);
// Says that the entries with this getter read that field of the instance and nothing else.
void Variable_BuiltIn_SetField(BuiltinVariableGetter getter, float CInstance::*field);
// Says that the entries with this setter call CInstance::SetPosition with the new x (axis 0) or y (1) and nothing else.
void Variable_BuiltIn_SetMove(BuiltinVariableSetter setter, int32_t axis);
int32_t Variable_BuiltIn_Find(const char* name);
const char* Variable_BuiltIn_GetName(int32_t index);

bool Variable_GetValue(CInstance* instance, int32_t id, int32_t index, VMValue* out);
bool Variable_SetValue(CInstance* instance, int32_t id, int32_t index, VMValue* value);

extern CVariableList* GlobalVariables;
extern uint8_t* GlobalDeclaredFlags;
extern int32_t GlobalDeclaredFlagCount;

bool Variable_Global_Get(int32_t id, int32_t index, VMValue* out);
void Variable_Global_Set(int32_t id, int32_t index, const VMValue* value);
// Inline: the interpreter asks on every access of a variable named without an instance.
[[gnu::always_inline]] inline bool Variable_Global_IsDeclared(int32_t id) {
    const int32_t i = id - VARIABLE_ID_NAMED;
    return id >= VARIABLE_ID_NAMED && i < GlobalDeclaredFlagCount && GlobalDeclaredFlags[i] != 0;
}
void Variable_Global_Declare(int32_t id);
void Variable_Global_Init();
void Variable_Global_Save(IBuffer* buffer);
bool Variable_Global_Load(IBuffer* buffer);
void Variable_Shutdown();

bool Variable_GetByOwner(int32_t owner, int32_t id, int32_t index, VMValue* out);
bool Variable_SetByOwner(int32_t owner, int32_t id, int32_t index, VMValue* value);
