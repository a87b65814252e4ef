// Binary and unary operators on values for the tree interpreter and folding.
#include "Files/Code/Code_Operator.h"

#include <cmath>
#include <cstring>

#include "Files/Base/Common.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Tree.h"

namespace {

constexpr size_t kMaxTextLength = CODE_TEXT_MAX_LENGTH;

bool IsReal(const VMValue* v) { return v->kind == VALUE_REAL; }
bool IsString(const VMValue* v) { return v->kind == VALUE_STRING; }
// Lets a string value without a buffer count as empty text.
const char* Text(const VMValue* v) { return v->str != nullptr ? v->str : ""; }

// Returns false so that a failing operator can record its error and leave in one statement.
bool Fail(CCode* code, int32_t position, const char* message) {
    Code_Error_Compile(code, position, message);
    return false;
}

// Replaces the left value's content with a new text of the given parts.
void SetText(VMValue* left, const char* a, size_t lengthA, const char* b, size_t lengthB, size_t repeat) {
    if (lengthA + lengthB == 0) repeat = 0;  // nothing to copy, however often
    // Callers check the size first, so this product cannot overflow. For "ab" three times, the
    // total is 6 and 7 bytes are allocated.
    size_t total = (lengthA + lengthB) * repeat;
    char* text = static_cast<char*>(MEM_ALLOC(total + 1));
    if (repeat > 0) {
        std::memcpy(text, a, lengthA);
        std::memcpy(text + lengthA, b, lengthB);
        String_FillRepeated(text, lengthA + lengthB, total);
    }
    text[total] = '\0';
    // Freed only after the copy, because a may point into left's own text, as it does when +
    // appends to it.
    Value_Free(left);
    left->str = text;
    left->kind = VALUE_STRING;
}

// Turns both kinds of operand into a signed difference, so one switch serves reals and strings. A
// real against a string is an error, even for = and !=. Strings compare byte by byte, so "B" comes
// before "a".
bool Compare(CCode* code, int32_t position, int32_t op, VMValue* left, const VMValue* right) {
    if (!((IsReal(left) && IsReal(right)) || (IsString(left) && IsString(right))))
        return Fail(code, position, "Cannot compare arguments.");
    double difference;
    if (IsReal(left)) {
        difference = Real_Difference(left->real, right->real);
    } else {
        int c = std::strcmp(Text(left), Text(right));
        difference = c < 0 ? -1.0 : (c > 0 ? 1.0 : 0.0);
    }
    bool result = false;
    switch (op) {
        // Inside an expression a single "=" arrives as TOKEN_ASSIGN and means equality.
        case TOKEN_ASSIGN:
        case TOKEN_EQUAL: result = difference == 0.0; break;
        // A NaN difference answers every comparison false, != included, as
        // the bytecode's comparisons do.
        case TOKEN_NOTEQUAL: result = difference < 0.0 || difference > 0.0; break;
        case TOKEN_LESS: result = difference < 0.0; break;
        case TOKEN_LESSEQUAL: result = difference <= 0.0; break;
        case TOKEN_GREATEREQUAL: result = difference >= 0.0; break;
        default: result = difference > 0.0; break;  // TOKEN_GREATER
    }
    // Left is overwritten only here, once its text or number is no longer needed.
    Value_SetReal(left, result ? 1.0 : 0.0);
    return true;
}

}  // namespace

int32_t Code_RoundToInt32(double d) {
    // The bounds follow the rounding: -2147483648.5 goes to the even -2147483648 and still fits,
    // while 2147483647.5 would round up out of range. The test is negated so that NaN, which fails
    // every comparison, is caught as well.
    if (!(d >= -2147483648.5 && d < 2147483647.5)) return INT32_MIN;
    // Uses the current floating-point rounding mode; halves go to even only while that is the
    // default, giving 2 for 2.5 and 4 for 3.5.
    return static_cast<int32_t>(std::nearbyint(d));
}

// Left is both operand and result. Each case checks types and sizes before it writes, which keeps
// left unchanged on an error.
bool Code_Operator_Binary(CCode* code, int32_t position, int32_t op, VMValue* left, const VMValue* right) {
    bool reals = IsReal(left) && IsReal(right);
    switch (op) {
        case TOKEN_ASSIGN:
        case TOKEN_EQUAL:
        case TOKEN_NOTEQUAL:
        case TOKEN_LESS:
        case TOKEN_LESSEQUAL:
        case TOKEN_GREATEREQUAL:
        case TOKEN_GREATER:
            return Compare(code, position, op, left, right);
        case TOKEN_AND:
            if (!reals) return Fail(code, position, "Wrong type of arguments for &&.");
            // A real counts as true from 0.5 upwards, so 0.4, negative numbers and NaN are false.
            // The result is exactly 1 or 0.
            left->real = (left->real >= 0.5 && right->real >= 0.5) ? 1.0 : 0.0;
            return true;
        case TOKEN_OR:
            if (!reals) return Fail(code, position, "Wrong type of arguments for ||.");
            left->real = (left->real >= 0.5 || right->real >= 0.5) ? 1.0 : 0.0;
            return true;
        case TOKEN_XOR:
            if (!reals) return Fail(code, position, "Wrong type of arguments for ^^.");
            left->real = ((left->real >= 0.5) != (right->real >= 0.5)) ? 1.0 : 0.0;
            return true;
        case TOKEN_PLUS:
            if (reals) {
                left->real += right->real;
                return true;
            }
            if (IsString(left) && IsString(right)) {
                size_t a = std::strlen(Text(left)), b = std::strlen(Text(right));
                if (a + b > kMaxTextLength) return Fail(code, position, "String too long.");
                SetText(left, Text(left), a, Text(right), b, 1);
                return true;
            }
            return Fail(code, position, "Wrong type of arguments to +.");
        case TOKEN_MINUS:
            if (!reals) return Fail(code, position, "Wrong type of arguments to -.");
            left->real -= right->real;
            return true;
        case TOKEN_TIMES:
            if (reals) {
                left->real *= right->real;
                return true;
            }
            // Repeats a text, with the count on the left only: 3 * "ab" gives "ababab", while "ab"
            // * 3 is an error.
            if (IsReal(left) && IsString(right)) {
                // The count is rounded, so 2.5 repeats twice. Zero, negative and NaN counts all
                // end as 0 repeats and give an empty text.
                int32_t n = Code_RoundToInt32(left->real);
                size_t length = std::strlen(Text(right));
                size_t repeat = n > 0 ? static_cast<size_t>(n) : 0;
                // Divides instead of multiplying, so the test itself cannot overflow; the length
                // test before it keeps an empty text from dividing by 0.
                if (length > 0 && repeat > kMaxTextLength / length) return Fail(code, position, "String too long.");
                SetText(left, Text(right), length, "", 0, repeat);
                return true;
            }
            return Fail(code, position, "Wrong type of arguments to *.");
        case TOKEN_DIVIDE:
            if (!reals) return Fail(code, position, "Wrong type of arguments to /.");
            if (right->real == 0.0) return Fail(code, position, "Division by 0.");
            left->real /= right->real;
            return true;
        case TOKEN_DIV: {
            if (!reals) return Fail(code, position, "Wrong type of arguments to div.");
            // Both operands lose their fraction before dividing, so a divisor such as 0.5 also
            // counts as 0. 7.9 div 2.9 becomes 7 / 2 = 3.
            int64_t divisor = Real_TruncToInt32(right->real);
            if (divisor == 0) return Fail(code, position, "Division by 0.");
            // In 64 bits, so INT32_MIN div -1 cannot trap.
            left->real = static_cast<double>(Real_TruncToInt32(left->real) / divisor);
            return true;
        }
        case TOKEN_MOD: {
            if (!reals) return Fail(code, position, "Wrong type of arguments to mod.");
            if (right->real == 0.0) return Fail(code, position, "Modulo by 0.");
            // Works on reals, so fractions survive: 5.5 mod 2 is 1.5. Truncating the quotient
            // gives the result the sign of the left operand: for -7 mod 3, q is -2 and the result
            // is -7 + 6 = -1.
            double q = std::trunc(left->real / right->real);
            left->real = left->real - right->real * q;
            return true;
        }
        case TOKEN_BITOR:
        case TOKEN_BITAND:
        case TOKEN_BITXOR: {
            if (!reals) {
                const char* message = op == TOKEN_BITOR    ? "Wrong type of arguments for |."
                                      : op == TOKEN_BITAND ? "Wrong type of arguments for &."
                                                           : "Wrong type of arguments for ^.";
                return Fail(code, position, message);
            }
            // Operands are rounded, not truncated: 5.5 & 3 is computed as 6 & 3 = 2.
            int32_t a = Code_RoundToInt32(left->real), b = Code_RoundToInt32(right->real);
            int32_t r = op == TOKEN_BITOR ? (a | b) : op == TOKEN_BITAND ? (a & b) : (a ^ b);
            left->real = r;
            return true;
        }
        case TOKEN_SHIFTLEFT:
        case TOKEN_SHIFTRIGHT: {
            if (!reals) {
                return Fail(code, position,
                            op == TOKEN_SHIFTLEFT ? "Wrong type of arguments for <<." : "Wrong type of arguments for >>.");
            }
            int32_t a = Code_RoundToInt32(left->real);
            // Only the low five bits count, since shifting an int32_t by 32 or more is undefined:
            // 33 shifts by 1 and -1 by 31.
            uint32_t count = static_cast<uint32_t>(Code_RoundToInt32(right->real)) & 31u;
            // The left shift goes through unsigned so that bits can move into the sign: 1 << 31
            // gives -2147483648. The right shift works on the signed value and keeps the sign, so
            // -8 >> 1 is -4.
            int32_t r = op == TOKEN_SHIFTLEFT ? static_cast<int32_t>(static_cast<uint32_t>(a) << count) : (a >> count);
            left->real = r;
            return true;
        }
        default:
            return Fail(code, position, "Internal error: unknown binary operator.");
    }
}

// Strings are refused for every operator, even for the plus that changes nothing.
bool Code_Operator_Unary(CCode* code, int32_t position, int32_t op, VMValue* value) {
    if (!IsReal(value)) return Fail(code, position, "Wrong type of arguments to unary operator.");
    switch (op) {
        // Uses the same 0.5 threshold as the binary logic operators, so not 0.5 is 0.
        case TOKEN_NOT: value->real = value->real >= 0.5 ? 0.0 : 1.0; return true;
        case TOKEN_PLUS: return true;
        case TOKEN_MINUS: value->real = -value->real; return true;
        // Rounds first, so ~5.4 is ~5 = -6.
        case TOKEN_BITNEGATE: value->real = ~Code_RoundToInt32(value->real); return true;
        default: return Fail(code, position, "Internal error: unknown unary operator.");
    }
}
