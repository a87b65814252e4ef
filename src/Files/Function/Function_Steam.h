// The steam_* built-ins over the Steam layer.
#pragma once

#include <cstdint>

#include "Files/Code/Value.h"

// True when the argument count and each argument's whole kind word match
// ("s" a string, "r" a real); reports the first difference (not fatal).
bool Steam_CheckArgs(int32_t argc, const VMValue* args, int32_t expected, const char* kinds);
