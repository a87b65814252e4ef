// The HTTP, JSON and zip built-ins of the file family.
#pragma once

#include <cstdint>

#include "Files/Code/Value.h"

class CInstance;

// Registers the routines in their place in the file family.
void InitHttpFunctions();

// json_decode itself, also called by the purchase records.
void F_JsonDecode(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args);
