// The maths family of built-in routines: arithmetic, rounding and random
// numbers, trigonometry and geometry, strings, arrays and kind tests.
#pragma once

#include "Files/Code/Value.h"

void InitMathFunctions();

// The text form `string` gives of any value, as a new memory-manager string.
char* Value_ToString(const VMValue* v);
