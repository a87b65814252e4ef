// The language's operators on reals and strings, as the tree interpreter and
// constant folding apply them. The bytecode instructions have their own,
// wider rules (integer types, the comparison epsilon).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Files/Code/Value.h"

class CCode;

// The longest text an operator makes: below the memory manager's 31-bit block size.
constexpr size_t CODE_TEXT_MAX_LENGTH = 0x7FFFFF00u;

// left <op> right into left; on a wrong operand records a compile-style
// error at the position and returns false, leaving left unchanged.
bool Code_Operator_Binary(CCode* code, int32_t position, int32_t op, VMValue* left, const VMValue* right);
// <op> value in place; false (with the error recorded) on a wrong operand.
bool Code_Operator_Unary(CCode* code, int32_t position, int32_t op, VMValue* value);

// Rounds to nearest with halves to even; NaN and values out of range give
// INT32_MIN, as the x86 conversion instructions do.
int32_t Code_RoundToInt32(double d);
