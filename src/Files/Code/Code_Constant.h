// Named constants: the built-in and platform constants, extension and user
// constants, and the name resolution that tries resource names first.
#pragma once

#include <cstdint>

#include "Files/Code/Value.h"

extern int32_t ConstantCount;
extern char** ConstantNames;     // owned texts, may be null
extern VMValue* ConstantValues;  // owned values

void Code_Constant_Register(const char* name, const VMValue* value);
void Code_Constant_AddReal(const char* name, double value);
// Resource names of every kind first, then constants newest first; case matters.
bool Code_Constant_Resolve(const char* name, VMValue* out);
// The newest constant whose name equals ignoring ASCII case, or null; no resources.
const VMValue* Code_Constant_Find(const char* name);
bool Code_Constant_IsIdentifier(const char* text);
// Trims the name, checks it and registers it with the value its text gives.
bool Code_Constant_Define(const char* name, const char* valueText);

// Defines the game options' constants (names and value texts, in order);
// stops at the first refused name.
bool Code_Constant_Prepare(int32_t count, const char* const* names, const char* const* values);
void Code_Constant_RegisterBuiltins();
void Code_Constant_Free();
// Drops the constants added after the first count (a tool compiling one
// project's code takes its constants back afterwards).
void Code_Constant_Truncate(int32_t count);

// The platform services' constants (os_..., device_...), registered last.
void InitPlatformConstants();

// Resource lookups by exact name, tried in this order; tests may replace them.
constexpr int CONSTANT_RESOURCE_KINDS = 10;
using ResourceFindFn = int (*)(const char* name);
extern ResourceFindFn ConstantResourceFinders[CONSTANT_RESOURCE_KINDS];
