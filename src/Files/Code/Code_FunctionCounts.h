// The counts that routines registered for any number of values accept. Such
// a routine refuses every other count itself when it runs, so its rule is
// kept in one table, by function id, that the routine and whatever checks
// calls before they run (the package writer) both read.
#pragma once

#include <cstdint>

#include "Files/Code/Code_Function.h"

// The most values a compiled call passes.
constexpr int32_t FUNCTION_MAX_ARGUMENTS = 16;

struct BuiltinCounts {
    int32_t least = 0;
    // INT32_MAX: no bound of its own. Script text passes at most 16 values,
    // but the package's compiled code is not held to that.
    int32_t most = INT32_MAX;
    // The argument whose rounded value plus `beyond` the count must equal; -1: none.
    int32_t countArgument = -1;
    int32_t beyond = 0;
    // What the routine reports for another count; null: it does nothing.
    const char* refusal = nullptr;
};
// The rule of a routine that takes any count.
inline constexpr BuiltinCounts BUILTIN_ANY_COUNT{};

// Gives the first entry of that name its rule (kept by address, never copied).
void Code_Function_SetCounts(const char* name, const BuiltinCounts* counts);
// The rule of a built-in id; null for a registered count or no rule.
const BuiltinCounts* Code_Function_GetCounts(int32_t id);
