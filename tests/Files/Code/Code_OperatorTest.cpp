/*
 * Runs the binary and unary operators and the integer rounding straight on hand-built values,
 * without lexing or parsing a text. A table entry goes through a helper that clears the global
 * error flag, applies one operator and brings back the success flag, the left value and the
 * message. The operator writes its result over the left operand, so that value is both input and
 * output. Strings made for a table are released along the way, the right one by the helper and the
 * left one by the test.
 */
#include "Files/Code/Code_Operator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CompilerTestSupport.h"

namespace {

VMValue Real(double d) {
    VMValue v{};
    v.kind = VALUE_REAL;
    v.real = d;
    return v;
}

// The value is a plain real until Value_SetString makes it a string. The string has to be given
// back with Value_Free later on.
VMValue Text(const char* s) {
    VMValue v{};
    v.kind = VALUE_REAL;
    Value_SetString(&v, s);
    return v;
}

struct Outcome {
    bool ok;
    VMValue value;
    std::string error;
};

// The operands arrive as struct copies, but a string pointer inside them is still the one in the
// caller's table. The right string is freed here, so a table entry can be run once. The left value
// goes back in the outcome and is the caller's to free, whether the operator succeeded or not.
Outcome Binary(int32_t op, VMValue left, VMValue right) {
    CCode code("", true);
    // The flag is global and outlasts a call, so it is cleared before the operator runs; a refusal
    // in one case must not carry over into the next.
    CodeErrorFlag = 0;
    Outcome out{};
    out.ok = Code_Operator_Binary(&code, 0, op, &left, &right);
    out.value = left;
    if (!out.ok) out.error = compilertest::ErrorMessage(CodeErrorText);
    Value_Free(&right);
    return out;
}

struct RealCase {
    int32_t op;
    double left, right, expected;
};

TEST(Operators, RealResults) {
    // Both operands of div are cut to integers: 7.9 div 2.9 is 7 / 2 = 3, where rounding them
    // would give 8 / 3 = 2. mod keeps fractions, so 7.5 mod 2 is 1.5, and takes the sign of the
    // left operand. The logical operators count a real as true from 0.5 upwards, which is why 0.49
    // stands beside 0.5.
    const RealCase cases[] = {
        {210, 0.1, 0.2, 0.1 + 0.2},
        {206, 0.1 + 0.2, 0.3, 0},  // exact comparison, no epsilon
        {101, 2, 2, 1},
        {207, 1, 2, 1},
        {204, 1, 2, 1}, {205, 2, 2, 1}, {208, 1, 2, 0}, {209, 3, 2, 1},
        {201, 0.5, 0.5, 1}, {201, 0.49, 1, 0}, {202, 0.49, 0.5, 1}, {216, 1, 1, 0}, {216, 1, 0, 1},
        {211, 5, 7, -2}, {212, 3, 4, 12}, {213, 7, 2, 3.5},
        {214, 7, 2, 3}, {214, -7, 2, -3}, {214, 7.9, 2.9, 3},
        {215, -7, 3, -1}, {215, 7.5, 2, 1.5}, {215, 7, -3, 1},
        {217, 5, 2.5, 7},   // 2.5 rounds to 2 (halves to even)
        {218, 6, 3.5, 4},   // 3.5 rounds to 4
        {219, 5, 1, 4},
        {221, 1, 33, 2},    // the count is taken modulo 32
        {222, -8, 1, -4},   // >> keeps the sign
        // The same value compares equal: an infinity too, though infinity
        // minus infinity is no number.
        {206, INFINITY, INFINITY, 1}, {207, INFINITY, INFINITY, 0}, {205, -INFINITY, -INFINITY, 1},
        {208, INFINITY, INFINITY, 1}, {204, INFINITY, INFINITY, 0}, {206, INFINITY, -INFINITY, 0},
        {206, NAN, NAN, 0},
        // A NaN on either side answers every comparison false, != included.
        {207, NAN, NAN, 0}, {207, NAN, 1, 0}, {207, 0, NAN, 0}, {206, NAN, 0, 0}, {204, NAN, 1, 0},
        {205, 1, NAN, 0}, {208, NAN, -1, 0}, {209, INFINITY, NAN, 0},
    };
    for (const RealCase& c : cases) {
        Outcome out = Binary(c.op, Real(c.left), Real(c.right));
        ASSERT_TRUE(out.ok) << c.op << ": " << out.error;
        EXPECT_EQ(out.value.kind, VALUE_REAL);
        EXPECT_DOUBLE_EQ(out.value.real, c.expected) << c.op << " " << c.left << " " << c.right;
    }
}

TEST(Operators, TextResults) {
    // The number must be on the left to repeat a text: 3 * "ab" gives "ababab", while text *
    // number is among the refusals further down. A count of zero or less gives an empty string,
    // not an error.
    struct Case {
        int32_t op;
        VMValue left, right;
        const char* text;   // expected string result, or null for a real
        double real;
    } cases[] = {
        {210, Text("ab"), Text("cd"), "abcd", 0},
        {212, Real(3), Text("ab"), "ababab", 0},
        {212, Real(5), Text("abc"), "abcabcabcabcabc", 0},
        {212, Real(0), Text("ab"), "", 0},
        {212, Real(-2), Text("ab"), "", 0},
        {206, Text("abc"), Text("abc"), nullptr, 1},
        {204, Text("abc"), Text("abd"), nullptr, 1},
        {209, Text("\xC3\xA9"), Text("z"), nullptr, 1},  // bytes compare unsigned
    };
    for (Case& c : cases) {
        Outcome out = Binary(c.op, c.left, c.right);
        ASSERT_TRUE(out.ok) << out.error;
        if (c.text != nullptr) {
            ASSERT_EQ(out.value.kind, VALUE_STRING);
            EXPECT_STREQ(out.value.str, c.text);
        } else {
            EXPECT_EQ(out.value.kind, VALUE_REAL);
            EXPECT_EQ(out.value.real, c.real);
        }
        Value_Free(&out.value);
    }
}

TEST(Operators, WrongOperandsReportAndLeaveTheLeftValue) {
    struct Case {
        int32_t op;
        VMValue left, right;
        const char* message;
    } cases[] = {
        {206, Text("1"), Real(1), "Cannot compare arguments."},
        {204, Real(1), Text("1"), "Cannot compare arguments."},
        {201, Text("a"), Real(1), "Wrong type of arguments for &&."},
        {202, Real(1), Text("a"), "Wrong type of arguments for ||."},
        {216, Text("a"), Real(1), "Wrong type of arguments for ^^."},
        {210, Text("a"), Real(1), "Wrong type of arguments to +."},
        {211, Text("a"), Text("b"), "Wrong type of arguments to -."},
        {212, Text("a"), Real(2), "Wrong type of arguments to *."},
        {213, Real(1), Text("a"), "Wrong type of arguments to /."},
        {213, Real(1), Real(0), "Division by 0."},
        {214, Real(5), Real(0.5), "Division by 0."},
        {214, Text("a"), Real(1), "Wrong type of arguments to div."},
        {215, Real(7), Real(0), "Modulo by 0."},
        {215, Text("a"), Real(1), "Wrong type of arguments to mod."},
        {217, Text("a"), Real(1), "Wrong type of arguments for |."},
        {218, Text("a"), Real(1), "Wrong type of arguments for &."},
        {219, Text("a"), Real(1), "Wrong type of arguments for ^."},
        {221, Text("a"), Real(1), "Wrong type of arguments for <<."},
        {222, Text("a"), Real(1), "Wrong type of arguments for >>."},
        {999, Real(1), Real(1), "Internal error: unknown binary operator."},
    };
    for (Case& c : cases) {
        // This copy shares its string pointer with the operand, so comparing against it after the
        // call would compare a string with itself. The characters are therefore copied out first,
        // and a changed left text shows up.
        VMValue before = c.left;
        std::string beforeText = before.kind == VALUE_STRING ? before.str : "";
        Outcome out = Binary(c.op, c.left, c.right);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.error, c.message) << c.op;
        EXPECT_EQ(out.value.kind, before.kind);
        if (out.value.kind == VALUE_STRING) EXPECT_EQ(out.value.str, beforeText);
        else EXPECT_EQ(out.value.real, before.real);
        Value_Free(&out.value);
    }
}

TEST(Operators, MarkedRealsAreNotReals) {
    VMValue list = Real(3);
    // The mark is an extra bit in the kind, and the number 3 stays as it was. Addition has to look
    // at the whole kind; if it masked the mark off, it would answer 4 here.
    list.kind |= VALUE_MARK_LIST;
    Outcome out = Binary(210, list, Real(1));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "Wrong type of arguments to +.");
}

TEST(Operators, Unary) {
    CCode code("", true);
    // Complement works on the rounded integer: 2.5 becomes 2, and ~2 is -3. For not, 0.49 counts
    // as false and gives 1, while 0.5 counts as true and gives 0.
    struct Case {
        int32_t op;
        double in, out;
    } cases[] = {{203, 0.49, 1}, {203, 0.5, 0}, {210, 4, 4}, {211, 4, -4}, {220, 5, -6}, {220, 2.5, -3}};
    for (const Case& c : cases) {
        VMValue v = Real(c.in);
        ASSERT_TRUE(Code_Operator_Unary(&code, 0, c.op, &v));
        EXPECT_EQ(v.real, c.out) << c.op << " " << c.in;
    }
    CodeErrorFlag = 0;
    VMValue s = Text("a");
    EXPECT_FALSE(Code_Operator_Unary(&code, 0, 211, &s));
    EXPECT_EQ(compilertest::ErrorMessage(CodeErrorText), "Wrong type of arguments to unary operator.");
    // A refused unary operator leaves its operand as it was, so the string is still there to be
    // freed.
    EXPECT_STREQ(s.str, "a");
    Value_Free(&s);
    CodeErrorFlag = 0;
    VMValue r = Real(1);
    EXPECT_FALSE(Code_Operator_Unary(&code, 0, 999, &r));
    EXPECT_EQ(compilertest::ErrorMessage(CodeErrorText), "Internal error: unknown unary operator.");
}

// NaN and 1e300 have no int32 value, and a plain C++ conversion of them is undefined, so the
// helper answers INT32_MIN for both. 2147483647.4 lies above the largest int32 but rounds down to
// it, so the range has to be judged on the rounded number.
TEST(Operators, RoundingHelperIsDefinedEverywhere) {
    EXPECT_EQ(Code_RoundToInt32(2.5), 2);
    EXPECT_EQ(Code_RoundToInt32(3.5), 4);
    EXPECT_EQ(Code_RoundToInt32(-2.5), -2);
    EXPECT_EQ(Code_RoundToInt32(NAN), INT32_MIN);
    EXPECT_EQ(Code_RoundToInt32(1e300), INT32_MIN);
    EXPECT_EQ(Code_RoundToInt32(2147483647.4), 2147483647);
}

}  // namespace
