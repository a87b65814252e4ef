// The maths family as game code calls it, on both engines: arithmetic and
// rounding, the random generator's draws, trigonometry in floats, strings
// over UTF-8, arrays and kind tests.
#include "Files/Function/Function_Math.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "Files/Base/Common.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Common.h"
#include "Files/Platform/Timing.h"
#include "support/ScriptHarness.h"

using testsupport::HeldValue;
using testsupport::ScriptHarness;
using testsupport::ValueForm;

namespace {

// Values of kinds game code cannot write as literals.
void InitKindProbes() {
    // Frees the result slot before writing a new kind into it, then stores 7 as the payload that
    // the integer kinds show. Cases 6 and 7 replace it with the real 3 and add a mark bit to the
    // kind word. The pointer, vector and matrix kinds carry no usable data, so the tests ask just
    // for their kind. An argument above 7, such as 9, gives the empty array.
    Code_Function_Register("make_kind", [](VMValue* r, CInstance*, CInstance*, int32_t, VMValue* a) {
        Value_Free(r);
        r->v64 = 7;
        switch (Arg_Int(a, 0)) {
            case 0: r->kind = VALUE_INT32; break;
            case 1: r->kind = VALUE_INT64; break;
            case 2: r->kind = VALUE_UNDEFINED; r->v64 = 0; break;
            case 3: r->kind = VALUE_PTR; break;
            case 4: r->kind = VALUE_VEC; break;
            case 5: r->kind = VALUE_MATRIX; break;
            case 6: r->real = 3; r->kind = VALUE_REAL | VALUE_MARK_MAP; break;
            case 7: r->real = 3; r->kind = VALUE_REAL | VALUE_MARK_LIST; break;
            default: r->kind = VALUE_ARRAY; r->arr = Array_Create(r); break;  // an array without cells
        }
    }, 1);
}

// ValueForm writes numbers bare and text in quotes, so an expected "2" and an expected "\"2\""
// tell a number from a text.
struct Case {
    const char* expression;
    const char* expected;  // ValueForm of the result
};

// The parameter picks the engine: true compiles to bytecode, false walks the tree. Every TEST_P
// here therefore runs twice and expects the same results from both.
class MathFamily : public ::testing::TestWithParam<bool> {
protected:
    ScriptHarness h{{InitMathFunctions, InitKindProbes}};
    bool bytecode() const { return GetParam(); }

    std::string Eval(const std::string& expression) {
        HeldValue r = h.Eval(expression, bytecode());
        // A row that does not compile yields this text as its result, so the failed comparison
        // shows the compiler's message.
        if (!h.compileError.empty()) return "compile error: " + h.compileError;
        if (r.kind() == VALUE_REAL && r.real() == 0) return "0";  // -0 compares equal to 0
        return ValueForm(r.v);
    }
    // Every row runs without an error report.
    void Table(std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
            // The harness counts reports afresh for each evaluation, which is why Reports can
            // expect exactly 1 several times in a row within a test.
            EXPECT_EQ(h.reports, 0) << c.expression << ": " << h.error;
        }
    }
    // The row reports once with that message; fatal or not as given.
    void Reports(const char* expression, const char* expected, const char* message, bool fatal) {
        EXPECT_EQ(Eval(expression), expected) << expression;
        EXPECT_EQ(h.reports, 1) << expression;
        EXPECT_EQ(h.fatal, fatal) << expression;
        EXPECT_NE(h.error.find(message), std::string::npos) << expression << ": " << h.error;
    }
};

// ---- arithmetic and rounding ----------------------------------------------------

TEST_P(MathFamily, ArithmeticAndRounding) {
    // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, and a result too large
    // for 32 bits gives -2147483648. abs works in float and loses the last 1 of 16777217, while
    // floor keeps full double precision. An even count makes median take the upper middle value, 3
    // out of 1 to 4. clamp raises to the low bound before it cuts to the high one: clamp(5, 10, 0)
    // goes to 10, then to 0. lerp does not limit its amount, so 2 gives 30.
    Table({
        {"round(0.5)", "0"}, {"round(1.5)", "2"}, {"round(2.5)", "2"}, {"round(3.5)", "4"},
        {"round(-2.5)", "-2"}, {"round(3000000000)", "-2147483648"},
        {"abs(-16777217)", "16777216"}, {"abs(0.1)", "0.10000000149011612"}, {"abs(-3)", "3"},
        {"floor(2.7)", "2"}, {"floor(-0.5)", "-1"}, {"floor(-2)", "-2"},
        {"floor(4503599627370497)", "4503599627370497"}, {"floor(-4503599627370495.5)", "-4503599627370496"},
        {"ceil(1.2)", "2"}, {"ceil(-1.2)", "-1"},
        {"sign(-0)", "0"}, {"sign(-3)", "-1"}, {"sign(0.001)", "1"},
        {"frac(-2.25)", "-0.25"}, {"frac(3.75)", "0.75"},
        {"sqrt(16)", "4"}, {"sqr(-3)", "9"}, {"exp(0)", "1"}, {"ln(1)", "0"},
        {"log2(8)", "3"}, {"log10(1000)", "3"}, {"power(2, 10)", "1024"}, {"power(4, 0.5)", "2"},
        {"logn(2, 8)", "3"},
        {"min(2, 1, 1)", "1"}, {"max(1, 3, 2)", "3"}, {"min()", "0"}, {"max(-1)", "-1"},
        {"min3(3, 1, 2)", "1"}, {"max3(3, 1, 2)", "3"},
        {"mean(1, 2, 3, 4)", "2.5"}, {"mean()", "0"},
        {"median(1, 2, 3, 4)", "3"}, {"median(5)", "5"}, {"median(9, 1, 5, 3, 7)", "5"}, {"median()", "0"},
        {"clamp(5, 10, 0)", "0"}, {"clamp(5, 0, 10)", "5"}, {"clamp(-1, 0, 10)", "0"}, {"clamp(11, 0, 10)", "10"},
        {"lerp(10, 20, 0.25)", "12.5"}, {"lerp(10, 20, 2)", "30"},
    });
}

// These errors are not fatal: each call reports once, answers 0 and lets the code go on. In the
// last row a real with a mark bit does not pass as a number, and min3 reports under the name min.
TEST_P(MathFamily, ArithmeticReports) {
    Reports("sqrt(-4)", "0", "Cannot apply sqrt to negative number.", false);
    Reports("min(3, 'a')", "0", "Error min(): illegal argument; strings not permitted", false);
    Reports("max('a', 3)", "0", "Error max(): illegal argument; strings not permitted", false);
    Reports("min3(1, make_kind(6), 2)", "0", "Error min(): illegal argument", false);
}

TEST_P(MathFamily, EpsilonIsSetOnlyWithinItsRange) {
    // The epsilon is global and would change comparisons in later tests. The checks below are
    // EXPECTs, which never leave the test early, so a plain copy put back on the last line is
    // enough.
    double saved = CompareEpsilon;
    Table({{"math_set_epsilon(0.25)", "0"}});
    EXPECT_EQ(CompareEpsilon, 0.25);
    Table({{"math_set_epsilon('a')", "0"}});
    EXPECT_EQ(CompareEpsilon, 0.25) << "a text does nothing and reports nothing";
    // The upper bound is excluded: 1 ends the game and leaves the old value in place, unlike a
    // text, which is ignored silently.
    Reports("math_set_epsilon(1)", "0", "math_set_epsilon :: value should be between 0 and 1", true);
    EXPECT_EQ(CompareEpsilon, 0.25);
    CompareEpsilon = saved;
}

// Puts the comparison epsilon back however the test ends.
struct KeepEpsilon {
    double saved = CompareEpsilon;
    ~KeepEpsilon() { CompareEpsilon = saved; }
};

// An epsilon of 0 compares reals exactly: a real still equals itself, in
// operators, fused compare-and-branch forms and switch labels alike.
TEST_P(MathFamily, AtEpsilonZeroARealEqualsItselfAndNothingElse) {
    const KeepEpsilon keep;
    Table({{"math_set_epsilon(0)", "0"}});
    ASSERT_EQ(CompareEpsilon, 0.0);
    // Here b is a local and a is not, and both are compared with a literal and with each other, so
    // different operand forms are covered. s starts as 'default' and turns into 'three' only if
    // the switch matches its label.
    const std::string program =
        "a = 3; var b; b = 3; s = 'default'; r = '';"
        "r += string(a == a) + string(a != a) + string(a == 3) + string(3 == a) + string(b == 3) + string(a == b);"
        "r += string(a <= 3) + string(a >= 3) + string(a < 3) + string(a > 3);"
        "r += string(a == 3.0000001) + string(a != 3.0000001) + string(-0 == 0);"
        "if (a == 3) r += 'T' else r += 'F'; if (a != 3) r += 'T' else r += 'F';"
        "switch (a) { case 3: s = 'three'; break; default: s = 'default'; }";
    ASSERT_TRUE(h.Run(program, bytecode())) << h.error;
    // The digits follow the three lines that build r: 101111 for equality, 1100 for the ordered
    // comparisons, and 011 for the near miss 3.0000001 and for -0 == 0. T and F come from the two
    // if statements.
    EXPECT_EQ(h.Var("r").text(), "1011111100011" "TF");
    EXPECT_EQ(h.Var("s").text(), "three");
}

// ---- random numbers ---------------------------------------------------------------

TEST_P(MathFamily, SeededDrawsFollowTheGeneratorRules) {
    // Seed 0 gives the outputs 667285549, 363950863, ...; an integer draw takes
    // two of them (low word first, top bit cleared), the others one.
    struct Draw {
        const char* expression;
        const char* expected;
    } draws[] = {
        {"irandom(99)", "97"},
        {"irandom(99.7)", "97"},
        {"irandom_range(-2.5, 2.5)", "3"},
        {"irandom_range(2.5, -2.5)", "3"},
        {"irandom(-3)", "-1"},
        {"random(1)", "0.15536452387459576"},
        {"random_range(5, 2)", "2.4660935716237873"},
        {"choose(10, 'b', 30)", "\"b\""},
    };
    for (const Draw& d : draws) {
        // Seeding again before each row makes every draw start from the same first output, so the
        // rows do not depend on their order.
        EXPECT_EQ(Eval("random_set_seed(0)"), "0");
        EXPECT_EQ(Eval(d.expression), d.expected) << d.expression;
    }
    // Two draws per integer: the next draw after one irandom is the third output.
    Table({{"random_set_seed(0)", "0"}});
    // A range of 4294967296 cancels the division by the same number, so r shows the raw generator
    // output.
    ASSERT_TRUE(h.Run("a = irandom(5); r = random(4294967296)", bytecode()));
    EXPECT_EQ(ValueForm(h.Var("r").v), "3029101428");
}

TEST_P(MathFamily, RangesOfTheDraws) {
    // lo and hi gather the extremes of 400 draws, while zero and one count answers outside the
    // allowed set. irandom(0.99) truncates its argument and must give 0, and irandom(-1) may give
    // 0 or -1. The fixed seed makes the run repeatable, so both ends, -2 and 3, are sure to turn
    // up.
    ASSERT_TRUE(h.Run(
        "random_set_seed(99); lo = 100; hi = -100; zero = 0; one = 0;"
        "repeat 400 { v = irandom_range(-2.5, 2.5); lo = min(lo, v); hi = max(hi, v);"
        "  if irandom(0.99) != 0 zero += 1; w = irandom(-1); if w != 0 && w != -1 one += 1 }"
        "r = string(lo) + ' ' + string(hi) + ' ' + string(zero) + ' ' + string(one)",
        bytecode()));
    EXPECT_EQ(h.Var("r").text(), "-2 3 0 0");
    Table({{"random(0)", "0"}, {"random_range(3, 3)", "3"}, {"irandom(0)", "0"}, {"irandom_range(4.7, 4.7)", "4"},
           {"choose()", "0"}});
}

TEST_P(MathFamily, SeedsReadBackUnsigned) {
    // The seed is kept as 32 unsigned bits: -1 reads back as 4294967295, and 4294967297.9 loses
    // its fraction and one whole turn of 2^32, leaving 1.
    Table({{"random_set_seed(-1)", "0"}, {"random_get_seed()", "4294967295"},
           {"random_set_seed(4294967297.9)", "0"}, {"random_get_seed()", "1"}});
    // randomize mixes the clock's two halves: here the counter reads
    // 0x0000000512345678 at the timing start and again now.
    Timing_SetCounter([] { return int64_t{0x0000000512345678}; });
    // Must follow Timing_SetCounter, because the timing start is itself read from the counter. The
    // expected seed equals 0x12345678 xor the same word with its halves exchanged, 0x56781234, xor
    // the high word 5: 0x444C4449, or 1145848905.
    Timing_Init();
    Table({{"randomize()", "1145848905"}, {"random_get_seed()", "1145848905"}});
    Timing_SetCounter([] { return int64_t{0x80000000}; });
    Timing_Init();
    // With the top bit set the two functions differ in sign: randomize answers the 32 bits as a
    // signed number and random_get_seed as an unsigned one, 4294967296 higher.
    Table({{"randomize()", "-2147450880"}, {"random_get_seed()", "2147516416"}});
    // The counter is global too, so the fake one is taken out and the timing start is read again
    // for the tests that follow.
    Timing_SetCounter(nullptr);
    Timing_Init();
}

// ---- trigonometry and geometry -----------------------------------------------------

TEST_P(MathFamily, TrigonometryInFloatsWithSnapping) {
    // Results are computed in float and then widened, hence the long tails such as
    // 0.4794255495071411. Values very near 0 are snapped to it, so sin(pi) and even sin(0.000001)
    // give exactly 0. An arcsin argument a trace above 1 is still accepted as 1.
    Table({
        {"dsin(30)", "0.5"}, {"dtan(45)", "1"}, {"dcos(90)", "0"}, {"dsin(180)", "0"}, {"dsin(360)", "0"},
        {"dcos(0)", "1"}, {"sin(pi)", "0"}, {"sin(0.000001)", "0"}, {"cos(0)", "1"}, {"tan(0)", "0"},
        {"sin(0.5)", "0.4794255495071411"},
        {"arcsin(1.0000000001)", "1.5707963705062866"}, {"arccos(1)", "0"}, {"arctan(1)", "0.7853981852531433"},
        {"arctan2(1, 0)", "1.5707963705062866"}, {"darcsin(1)", "90"}, {"darccos(-1)", "180"},
        {"darctan(1)", "45"}, {"darctan2(-1, 0)", "-90"},
        {"degtorad(180)", "3.1415927410125732"}, {"radtodeg(pi)", "180"},
    });
    // The degree forms report under the name of the radian forms, so a script that calls darcsin
    // sees arcsin in the message.
    Reports("arcsin(1.1)", "0", "Error in function arcsin().", false);
    Reports("darcsin(-2)", "0", "Error in function arcsin().", false);
    Reports("arccos(2)", "0", "Error in function arccos().", false);
    Reports("darccos(2)", "0", "Error in function arccos().", false);
}

TEST_P(MathFamily, Geometry) {
    // The y axis points down, so a point above lies at 90 degrees and lengthdir_y(10, 90) is -10.
    // Directions run from 0 up to but not including 360, and two equal points give 0.
    // angle_difference stays from -180 up to but not including 180: 10 - 350 is -340, which wraps
    // to 20. The normalised product divides by lengths rounded to float, and the result is not
    // limited to -1, hence -1.0000000342285429.
    Table({
        {"point_direction(0, 0, 1, 0)", "0"}, {"point_direction(0, 0, 0, -1)", "90"},
        {"point_direction(0, 0, -1, 0)", "180"}, {"point_direction(0, 0, 0, 1)", "270"},
        {"point_direction(5, 5, 5, 5)", "0"}, {"point_direction(0, 0, 1, 1)", "315"},
        {"point_direction(0, 0, 1, -1)", "45"},
        {"point_distance(0, 0, 3, 4)", "5"}, {"point_distance(0, 0, 0.1, 0)", "0.10000000149011612"},
        {"point_distance_3d(1, 1, 1, 3, 4, 7)", "7"},
        {"lengthdir_x(10, 90)", "0"}, {"lengthdir_y(10, 0)", "0"}, {"lengthdir_y(10, 90)", "-10"},
        {"lengthdir_x(10, 180)", "-10"}, {"lengthdir_x(10, 0)", "10"}, {"lengthdir_y(10, 270)", "10"},
        {"dot_product(1, 2, 3, 4)", "11"}, {"dot_product_3d(1, 2, 3, 4, 5, 6)", "32"},
        {"dot_product_normalised(1, 0, 0, 1)", "0"}, {"dot_product_normalised(2, 0, 3, 0)", "1"},
        {"dot_product_normalised(1, 1, -2, -2)", "-1.0000000342285429"},
        {"dot_product_3d_normalised(0, 0, 2, 0, 0, -5)", "-1"},
        {"angle_difference(10, 350)", "20"}, {"angle_difference(350, 10)", "-20"},
        {"angle_difference(0, 180)", "-180"}, {"angle_difference(720, 0)", "0"},
        {"angle_difference(-190, 0)", "170"},
    });
    Reports("angle_difference('a', 0)", "0", "angle_difference: illegal argument or argument count", true);
}

// ---- strings -------------------------------------------------------------------------

TEST_P(MathFamily, NumbersAndText) {
    // A whole number prints without decimals as long as it fits a signed 64-bit integer, so 2^63
    // already gets ".00". string_format takes the decimals off the width: 10 and 2 give a field of
    // 8, which holds four spaces and 7.00. A negative width pads on the right. real reads the
    // longest number at the start and gives 0 if there is none. chr keeps the low 16 bits of its
    // argument and ansi_char the low 8, so 321 is 256 + 65, an A.
    Table({
        {"string(2)", "\"2\""}, {"string(2.5)", "\"2.50\""}, {"string(1/3)", "\"0.33\""},
        {"string(power(10, 20))", "\"100000000000000000000.00\""}, {"string(-0.0)", "\"0\""}, {"string('ab')", "\"ab\""},
        {"string(make_kind(0))", "\"7\""}, {"string(make_kind(2))", "\"undefined\""},
        {"string(-7)", "\"-7\""}, {"string(199999)", "\"199999\""}, {"string(-0.5)", "\"-0.50\""},
        {"string(power(2, 62))", "\"4611686018427387904\""}, {"string(-power(2, 63))", "\"-9223372036854775808\""},
        {"string(power(2, 63))", "\"9223372036854775808.00\""},
        {"real('  42  ')", "42"}, {"real('')", "0"}, {"real(7)", "7"}, {"real('12abc')", "12"},
        {"real(' -3.5e2 ')", "-350"}, {"real('abc')", "0"}, {"real('1é2')", "12"}, {"real('0x1A')", "0"},
        {"real('inf')", "0"}, {"real('1e')", "1"}, {"real('.5')", "0.5"}, {"real('+.5e1x')", "5"},
        {"real(make_kind(1))", "7"}, {"real(make_kind(2))", "0"},
        {"string_format(3.14159, 5, 2)", "\"3.14\""}, {"string_format(7, 8, 3)", "\"7.000\""},
        {"string_format(7, 10, 2)", "\"    7.00\""}, {"string_format('abc', 9, 9)", "\"abc\""},
        {"string_format(7, -8, 0)", "\"7       \""}, {"string_format(2.5, 9.9, 0.9)", "\"        2\""},
        {"chr(65)", "\"A\""}, {"chr(233)", "\"\xC3\xA9\""}, {"chr(0)", "\"\""}, {"chr(-1)", "\"\x7F\""},
        {"chr(8364)", "\"€\""}, {"chr(65536 + 8364)", "\"€\""}, {"chr(65536)", "\"\xE0\x80\x80\""},
        {"chr(65.9)", "\"A\""},
        {"ansi_char(65)", "\"A\""}, {"ansi_char(200)", "\"\xC8\""}, {"ansi_char(0)", "\"\""},
        {"ansi_char(321)", "\"A\""}, {"ansi_char(64.5)", "\"@\""},
        {"ord('€')", "8364"}, {"ord('')", "0"}, {"ord('é!')", "233"},
    });
    EXPECT_EQ(Eval("string_length(string_format(1, 400, 0))"), "255") << "printed text is cut at 255 characters";
    // The padding comes before the digit, so the cut at 255 leaves nothing but spaces. The huge
    // width must not lead to a text of that size.
    EXPECT_EQ(h.Eval("string_format(1, 2000000000, 0)", bytecode()).text(), std::string(255, ' '));
}

TEST_P(MathFamily, PositionsCountCharactersOverUTF8) {
    // Positions start at 1 and count characters, except in the byte functions: é takes two bytes,
    // so 'héllo' has 5 characters and 6 bytes. Byte 2 of it is 0xC3, answered as the signed value
    // -61. string_char_at takes positions below 1 as 1 and gives an empty text past the end, while
    // string_byte_at moves to the nearest byte at either end. Writing a 0 byte ends the text
    // there. ord has no 16-bit code for a four-byte character and answers 65533.
    Table({
        {"string_length('héllo')", "5"}, {"string_byte_length('héllo')", "6"}, {"string_length('a€')", "2"},
        {"string_length('😀')", "1"}, {"string_byte_length('😀')", "4"}, {"string_length(5)", "0"},
        {"string_char_at('héllo', 2)", "\"é\""}, {"string_char_at('abc', 0)", "\"a\""},
        {"string_char_at('abc', -3)", "\"a\""}, {"string_char_at('abc', 4)", "\"\""},
        {"string_char_at('a€b', 2.5)", "\"€\""}, {"string_char_at(5, 1)", "\"\""},
        {"string_byte_at('héllo', 2)", "-61"}, {"string_byte_at('abc', 0)", "97"}, {"string_byte_at('abc', 9)", "99"},
        {"string_byte_at('', 1)", "0"},
        {"string_copy('hello', 2, 3)", "\"ell\""}, {"string_copy('hello', 0, 2)", "\"he\""},
        {"string_copy('hello', 4, 10)", "\"lo\""}, {"string_copy('abc', 4, 1)", "\"\""},
        {"string_copy('a€b', 2, 1)", "\"€\""},
        // A four-byte character is one character, its bytes kept whole.
        {"string_copy('x😀y', 2, 2)", "\"😀y\""}, {"string_copy('x😀y', 2, 1)", "\"😀\""},
        {"string_char_at('😀b', 2)", "\"b\""}, {"ord('😀')", "65533"},
        {"string_copy(5, 1, 1)", "\"\""},
        {"string_pos('l', 'hello')", "3"}, {"string_pos('', 'hello')", "0"}, {"string_pos('lo', 'hello')", "4"},
        {"string_pos('hello!', 'hello')", "0"}, {"string_pos('b', 'a€b')", "3"},
        {"string_delete('hello', 2, 2)", "\"hlo\""}, {"string_delete('hello', 3, 0)", "\"hello\""},
        {"string_delete('hello', 9, 1)", "\"hello\""}, {"string_delete('h€llo', 2, 1)", "\"hllo\""},
        {"string_delete('hello', 4, 99)", "\"hel\""}, {"string_delete('a😀b', 1, 1)", "\"😀b\""},
        {"string_insert('XY', 'abc', 2)", "\"aXYbc\""}, {"string_insert('XY', 'abc', 10)", "\"abcXY\""},
        {"string_insert('XY', 'abc', -5)", "\"XYabc\""}, {"string_insert('', 'abc', 2)", "\"abc\""},
        {"string_insert('é', 'a€b', 3)", "\"a€éb\""},
        {"string_set_byte_at('abc', 2, 90)", "\"aZc\""}, {"string_set_byte_at('abc', 1, 65.9)", "\"Abc\""},
        {"string_set_byte_at('abc', 2, 0)", "\"a\""}, {"string_set_byte_at(7, 1, 65)", "\"\""},
        {"string_set_byte_at('abc', 1, 'x')", "\"abc\""},
    });
    // Starting right after the last character is allowed and gives an empty text, so 4 is fine for
    // 'abc' and 5 is the first start that reports.
    Reports("string_copy('abc', 5, 1)", "\"\"", "string_copy(abc, 5, 1): Index is out of bounds", false);
    // Writing a byte is stricter than reading one: a position outside 1 to 3 is not moved to the
    // nearest byte but reports, and the text comes back unchanged.
    Reports("string_set_byte_at('abc', 4, 90)", "\"abc\"", "string_set_byte_at : index beyond end of string", false);
    Reports("string_set_byte_at('abc', 0, 90)", "\"abc\"", "string_set_byte_at : index beyond end of string", false);
}

TEST_P(MathFamily, TextOperations) {
    // Replacing goes on after each match and never searches the inserted text again: 'aaa' with
    // 'aa' to 'b' gives 'ba', and 'b' to 'bb' ends after one round. Counting moves on by one
    // character instead, so 'aa' is found 3 times in 'aaaa'. An empty search text matches nothing.
    // The replacement character must not match a four-byte character, although ord answers its
    // code for one. The letter and digit filters keep ASCII alone, while the case functions also
    // change accented and Greek letters.
    Table({
        {"string_replace('a-b-c', '-', '+')", "\"a+b-c\""}, {"string_replace_all('a-b-c', '-', '+')", "\"a+b+c\""},
        {"string_replace_all('aaa', 'aa', 'b')", "\"ba\""}, {"string_replace('abc', '', 'x')", "\"abc\""},
        {"string_replace_all('é-é', 'é', 'e')", "\"e-e\""}, {"string_replace_all('abab', 'b', '')", "\"aa\""},
        {"string_replace_all('ab', 'b', 'bb')", "\"abb\""}, {"string_replace_all(1, 'b', 'c')", "\"\""},
        {"string_replace('x😀y', 'y', '!')", "\"x😀!\""}, {"string_replace('😀 y', 'y', '!')", "\"😀 !\""},
        // Two different four-byte characters are different characters.
        {"string_pos('😀', 'a𝄞b')", "0"}, {"string_pos('😀', 'a𝄞😀')", "3"}, {"string_pos('�', 'a😀')", "0"},
        {"string_replace_all('a😀b𝄞c', '😀', '!')", "\"a!b𝄞c\""}, {"string_replace('x𝄞', '😀', '!')", "\"x𝄞\""},
        {"string_replace('x𝄞😀', '😀', '!')", "\"x𝄞!\""}, {"string_count('😀', 'a𝄞b😀')", "1"},
        {"string_repeat('ab', 3)", "\"ababab\""}, {"string_repeat('xyz', 5)", "\"xyzxyzxyzxyzxyz\""},
        {"string_repeat('ab', -1)", "\"\""},
        {"string_repeat('ab', 2.5)", "\"abab\""}, {"string_repeat('', 9)", "\"\""},
        {"string_count('aa', 'aaaa')", "3"}, {"string_count('', 'abc')", "0"}, {"string_count('€', 'a€€')", "2"},
        {"string_letters('a1-B2é')", "\"aB\""}, {"string_digits('a1-B2é')", "\"12\""},
        {"string_lettersdigits('a1-B2é')", "\"a1B2\""}, {"string_letters(5)", "\"\""},
        {"string_digits(5)", "\"\""}, {"string_lettersdigits(5)", "\"\""},
        {"string_lower('ÀB')", "\"àb\""}, {"string_upper('àb')", "\"ÀB\""}, {"string_upper('a😀 z')", "\"A😀 Z\""},
        {"string_lower('ÉCOLE Ω')", "\"école ω\""}, {"string_upper(5)", "\"\""}, {"string_lower('')", "\"\""},
    });
}

TEST_P(MathFamily, CaseChangesLeaveTheProcessLocaleAlone) {
    // Called with a null pointer, setlocale just reads the setting. The name is copied because a
    // later call may overwrite the memory it points to.
    std::string before = setlocale(LC_ALL, nullptr);
    Table({{"string_upper('é')", "\"É\""}});
    EXPECT_EQ(before, setlocale(LC_ALL, nullptr));
}

// The routine and the multiply operator refuse a repeat longer than a text
// block holds alike, instead of asking for gigabytes.
TEST_P(MathFamily, TooLongARepeatIsRefused) {
    // Four characters repeated 1000000000 times would need about 4 GB. The call reports, gives an
    // empty text and does not end the game.
    Reports("string_repeat('abcd', 1000000000)", "\"\"", "String too long.", false);
    if (!bytecode()) return;  // the tree stops the code at its operator error
    ASSERT_TRUE(h.Run("n = 2000000000; t = 'text'; r = n * t; s = 3 * t;", true)) << h.error;
    // One report for two multiplications: the first is refused and gives an empty text, and the
    // second is within the limit and runs normally.
    EXPECT_EQ(h.reports, 1);
    EXPECT_FALSE(h.fatal);
    EXPECT_NE(h.error.find("String too long."), std::string::npos) << h.error;
    EXPECT_EQ(ValueForm(h.Var("r").v), "\"\"");
    EXPECT_EQ(ValueForm(h.Var("s").v), "\"texttexttext\"") << "the code goes on";
}

// ---- kind tests and arrays ------------------------------------------------------------

TEST_P(MathFamily, KindTestsCompareTheWholeKindWord) {
    const char* values[] = {"1",           "'1'",         "a",           "make_kind(0)", "make_kind(1)", "make_kind(2)",
                            "make_kind(3)", "make_kind(4)", "make_kind(5)", "make_kind(6)", "make_kind(7)"};
    // is_vec4 is left out because it answers as is_vec3 does and would add a second match for
    // make_kind(4). It has its own comparison in the loop below.
    const char* tests[] = {"is_real", "is_string", "is_array", "is_int32",  "is_int64",
                           "is_undefined", "is_ptr", "is_vec3", "is_matrix"};
    // Which test answers 1 for each value: the marked reals answer none.
    const char* expected[] = {"is_real", "is_string", "is_array", "is_int32", "is_int64", "is_undefined",
                              "is_ptr",  "is_vec3",   "is_matrix", "",         ""};
    for (size_t v = 0; v < std::size(values); ++v) {
        for (const char* test : tests) {
            // The array is set up in every program, though just the value "a" uses it, so that all
            // rows can share one form.
            std::string program = std::string("a[0] = 1; r = ") + test + "(" + values[v] + ")";
            ASSERT_TRUE(h.Run(program, bytecode())) << program;
            EXPECT_EQ(h.Var("r").real(), std::string(test) == expected[v] ? 1 : 0) << program;
        }
        std::string same = std::string("a[0] = 1; r = is_vec4(") + values[v] + ") == is_vec3(" + values[v] + ")";
        ASSERT_TRUE(h.Run(same, bytecode()));
        EXPECT_EQ(h.Var("r").real(), 1) << same;
    }
}

TEST_P(MathFamily, ArrayLengths) {
    // Uses EXPECT because an ASSERT returns without a value and cannot stand in a lambda that
    // returns one. Each run starts with fresh variables, so programs can reuse a and r.
    auto run = [&](const char* program) {
        EXPECT_TRUE(h.Run(program, bytecode())) << program;
        return ValueForm(h.Var("r").v);
    };
    EXPECT_EQ(run("r = array_length_1d(5)"), "0");
    EXPECT_EQ(run("a[4] = 1; r = array_length_1d(a)"), "5");
    EXPECT_EQ(run("r = array_length_1d(make_kind(9))"), "0");
    // Packs three answers into one number: height 3, since the highest row is 2, then one cell in
    // row 2 and none in row 1, which was never written.
    EXPECT_EQ(run("a[2, 0] = 1; r = array_height_2d(a) * 100 + array_length_2d(a, 2) * 10 + array_length_2d(a, 1)"),
              "310");
    // Row 0.9 is truncated to row 0 with its 4 cells, but -0.5 counts as negative and has no
    // cells. Truncated in the same way it would have made 44.
    EXPECT_EQ(run("a[0, 3] = 1; r = array_length_2d(a, 0.9) * 10 + array_length_2d(a, -0.5)"), "40");
    EXPECT_EQ(run("a[0] = 1; r = array_length_2d(a, 1) + array_height_2d(5) + array_length_2d(5, 0)"), "0");
}

TEST_P(MathFamily, ArrayReadsAndWritesShareTheArray) {
    auto run = [&](const char* program) {
        EXPECT_TRUE(h.Run(program, bytecode())) << program << ": " << h.error;
        return ValueForm(h.Var("r").v);
    };
    // Writing past the end grows the array, and the cells in between are filled with 0.
    EXPECT_EQ(run("a = make_kind(9); array_set(a, 5, 1); r = string(a)"), "\"{ 0,0,0,0,0,1 }\"");
    // Assigning an array shares it, and array_set writes into the shared cells without making a
    // copy, so b sees the 9.
    EXPECT_EQ(run("a[0] = 1; b = a; array_set(a, 0, 9); r = b[0]"), "9");
    // The post form answers the value that was there before the write, and the pre form in the
    // next line answers the new one.
    EXPECT_EQ(run("a[0] = 'old'; r = array_set_post(a, 0, 'x') + a[0]"), "\"oldx\"");
    EXPECT_EQ(run("a[0] = 'old'; r = array_set_pre(a, 0, 'x') + a[0]"), "\"xx\"");
    // A single index can reach any row, with 32000 positions per row: 32002 is row 1, cell 2.
    EXPECT_EQ(run("a[1, 2] = 'c'; r = array_get_2D(a, 1, 2) + array_get(a, 32002)"), "\"cc\"");
    EXPECT_EQ(run("a[0] = 1; array_set_2D(a, 2, 1, 5); r = a[2, 1] + array_height_2d(a)"), "8");
    EXPECT_EQ(run("a[0] = 1; r = array_set_2D_pre(a, 1, 0, 4) * 10 + a[1, 0]"), "44");
    EXPECT_EQ(run("a[1, 1] = 6; r = array_set_2D_post(a, 1, 1, 2) * 10 + a[1, 1]"), "62");
    // Checks that the answer for index -1 can be held and then written as an array: b ends as an
    // array (10) with one cell (1).
    EXPECT_EQ(run("a[0] = 1; b = array_get(a, -1); b[0] = 5; r = is_array(b) * 10 + array_length_1d(b)"), "11");
    EXPECT_EQ(run("a[0] = 1; r = array_get(a, 7)"), "0");
    EXPECT_EQ(run("a[0] = 1; r = array_get(a, 0.9)"), "1") << "indices are truncated";
    EXPECT_EQ(run("r = array_get(5, 0) + array_set(5, 0, 1)"), "0");
    // The cell did not exist, so the old value is 0, yet the write still grows the array to 4
    // cells: 0 * 10 + 4.
    EXPECT_EQ(run("a[0] = 1; r = array_set_post(a, 3, 2) * 10 + array_length_1d(a)"), "4");
    EXPECT_EQ(run("r = array_set_2D_post(5, 0, 0, 1) + array_set_2D_pre(5, 0, 0, 1)"), "0")
        << "the 2D forms do nothing to a non-array";
}

TEST_P(MathFamily, ArrayIndexErrorsEndTheGame) {
    // The result of Run is not checked, since the error is expected to stop the code. What counts
    // is the message and that the game ended.
    h.Run("a[0] = 1; r = array_get(a, 'x')", bytecode());
    EXPECT_NE(h.error.find("array_get argument 2 incorrect type expecting a Number"), std::string::npos) << h.error;
    EXPECT_TRUE(h.exited);
    // The one-dimensional post form is the strict one: on a non-array it ends the game, where
    // array_set and the 2D forms give 0.
    h.Run("r = array_set_post(5, 0, 1)", bytecode());
    EXPECT_NE(h.error.find("trying to index variable that is not an array"), std::string::npos) << h.error;
    EXPECT_TRUE(h.exited);
}

INSTANTIATE_TEST_SUITE_P(Engines, MathFamily, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Bytecode" : "Tree"; });

TEST(MathRegistration, EveryNameWithItsCount) {
    // Registers the maths functions without the make_kind probe, which would raise the count to
    // 103.
    ScriptHarness h{{InitMathFunctions}};
    EXPECT_EQ(BuiltinFunctionCount, 102);
    struct Count {
        const char* name;
        int32_t count;
    } counts[] = {{"min", -1},  {"max", -1},       {"mean", -1},   {"median", -1},   {"choose", -1},
                  {"min3", 3},  {"random_get_seed", 0}, {"point_distance_3d", 6}, {"array_set_2D_post", 4},
                  {"string_format", 3}, {"angle_difference", 2}, {"is_vec4", 1}};
    for (const Count& c : counts) {
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(c.name, &id)) << c.name;
        EXPECT_EQ(Code_Function_GetArgCount(id), c.count) << c.name;
    }
    std::set<std::string> names;
    for (int32_t i = 0; i < BuiltinFunctionCount; ++i) names.insert(BuiltinFunctionTable[i].name);
    // The set drops duplicates, so its size matches the table's count only if no two entries share
    // a name.
    EXPECT_EQ(names.size(), 102u) << "no name twice";
}

TEST(ValueToString, GivesTheTextOfAnyValue) {
    // Counts the blocks before any text is made. Value_ToString hands its caller a block to free,
    // even when the value is a text already or the text is empty, and the count must be back at
    // this number once the texts and the value are released.
    int64_t blocks = MemoryManager::BlocksInUse();
    VMValue v{};
    v.real = 0.5;
    char* text = Value_ToString(&v);
    EXPECT_STREQ(text, "0.50");
    MemoryManager::Free(text);
    Value_SetString(&v, "");
    text = Value_ToString(&v);
    EXPECT_STREQ(text, "");
    MemoryManager::Free(text);
    Value_Free(&v);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

}  // namespace
