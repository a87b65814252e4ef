// Writer-made games on both engines (bytecode, and a text package with
// "-oldexec"): a real becomes an integer by one rule wherever game code
// needs one (truncation toward zero; beyond the range the smallest value;
// a NaN -2147483648 at either width), so a NaN, an infinity or a value out
// of range never names object 0, element 0 or an instance. Each row is
// checked against that rule applied at the width the engine computes in:
// the tree interpreter's div, bitwise operators and shifts work in 32 bits,
// the bytecode's in 64, so a NaN comes out of both alike but for a left
// shift, which keeps the bits past 32 in bytecode as it does for any value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/GameExecutable.h"

namespace {

// The rule, written out here so that the test does not read the runtime's.
int32_t Cut32(double d) {
    if (std::isnan(d)) return INT32_MIN;
    return (d > -2147483649.0 && d < 2147483648.0) ? int32_t(d) : INT32_MIN;
}
int64_t Cut64(double d) {
    if (std::isnan(d)) return INT32_MIN;
    return (d >= -9223372036854775808.0 && d < 9223372036854775808.0) ? int64_t(d) : INT64_MIN;
}

// string() of a real.
std::string Text(double d) {
    char buffer[64];
    if (std::isnan(d)) return "NaN";
    if (d == double(Cut64(d))) {
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(Cut64(d)));
    } else {
        std::snprintf(buffer, sizeof buffer, "%.2f", d);
    }
    return buffer;
}

struct Subject {
    const char* name;
    const char* expression;  // set once in the probe's create event
    double value;
};

const double kInf = INFINITY;
const Subject kSubjects[] = {
    {"nan", "huge - huge", NAN},
    {"inf", "huge", kInf},
    {"ninf", "-huge", -kInf},
    {"above32", "3000000000", 3000000000.0},
    {"below32", "-3000000000", -3000000000.0},
    {"above64", "power(10, 20)", 1e20},
    {"below64", "-power(10, 20)", -1e20},
    // Controls: the probes do reach object 0 and count.
    {"zero", "0", 0},
    {"seven", "7", 7},
};

int64_t Shl64(int64_t v, int n) { return int64_t(uint64_t(v) << n); }

// What one engine prints for the subject, field by field: the operators,
// with, repeat.
std::vector<std::string> Fields(const Subject& s, bool tree) {
    const double v = s.value;
    const int32_t a = Cut32(v);
    const int64_t w = tree ? int64_t(a) : Cut64(v);  // the operand at the engine's width
    std::vector<std::string> f = {s.name};
    f.push_back(Text(double(w / 1)));
    f.push_back(Text(a != 0 ? double(int64_t(7) / a) : 7));  // 0 divides by 1
    f.push_back(Text(double(w | 0)));
    f.push_back(Text(double(w & -1)));
    f.push_back(Text(double(w ^ 0)));
    f.push_back(Text(double(~w)));
    f.push_back(Text(tree ? double(int32_t(uint32_t(a) << 1)) : double(Shl64(w, 1))));
    f.push_back(Text(double(w >> 1)));
    f.push_back(Text(double(1 << (uint32_t(a) & 31))));  // an int32 shifted: 32 bits in both
    f.push_back(Text(std::isfinite(v) ? std::fmod(v, 5) : NAN));
    std::string repeated;
    for (int32_t i = 0; i < a; ++i) repeated += "ab";
    f.push_back("'" + repeated + "'");
    f.push_back("with " + std::to_string(a == 0 ? 1 : 0));
    f.push_back("repeat " + std::to_string(a > 0 ? a : 0));
    return f;
}
constexpr size_t kShiftLeftField = 7;

std::string Expected(const Subject& s, bool tree) {
    std::string line;
    for (const std::string& field : Fields(s, tree)) line += (line.empty() ? "" : " ") + field;
    return line;
}

const char* kHead = R"(game "Conversions"
object obj_zero
    event create:
        mark = 5;
    event step:
        show_debug_message("= mark " + string(mark));
        game_end();
object obj_probe
    event create:
        var huge, v, n, s;
        huge = power(10, 400);
        global.reached = 0;
)";

const char* kTail = R"(        game_end();
room rm_probe
    instance obj_zero 0 0
    instance obj_probe 0 0
)";

std::string TableGame() {
    std::string code = kHead;
    for (const Subject& s : kSubjects) {
        code += "        v = " + std::string(s.expression) + ";\n";
        code += "        global.reached = 0; with (v) global.reached += 1;\n";
        code += "        n = 0; repeat (v) { n += 1; if (n > 100) break; }\n";
        code += std::string("        show_debug_message(\"= ") + s.name +
                " \" + string(v div 1) + \" \" + string(7 div (v + (v == 0))) + \" \" + string(v | 0) + \" \" + string(v & -1)"
                " + \" \" + string(v ^ 0) + \" \" + string(~v) + \" \" + string(v << 1) + \" \" + string(v >> 1)"
                " + \" \" + string(1 << v) + \" \" + string(v mod 5) + \" '\" + (v * \"ab\") + \"'\""
                " + \" with \" + string(global.reached) + \" repeat \" + string(n));\n";
    }
    return code + kTail;
}

// An error ends the game (exit code 3) instead of waiting at a dialog.
std::vector<std::string> Options(bool tree) {
    return tree ? std::vector<std::string>{"-oldexec", "-noerrors"} : std::vector<std::string>{"-noerrors"};
}

packwriter::Project Parse(const std::string& description, bool tree) {
    packwriter::Project project;
    std::string error;
    EXPECT_TRUE(packwriter::ParseProject(description, &project, &error)) << error;
    project.textPackage = tree;
    return project;
}

TEST(NaNConversionGame, OperatorsWithAndRepeatCutARealByOneRuleOnBothEngines) {
    const std::string game = TableGame();
    for (bool tree : {false, true}) {
        SCOPED_TRACE(tree ? "text package on the tree interpreter" : "bytecode");
        std::vector<std::string> expected;
        for (const Subject& s : kSubjects) expected.push_back(Expected(s, tree));
        testsupport::RunExpectingLines(Parse(game, tree), 0, expected, Options(tree));
    }
}

TEST(NaNConversionGame, TheEnginesAgreeOnANaNInEveryOperatorButALeftShift) {
    std::vector<std::string> bytecode = Fields(kSubjects[0], false), tree = Fields(kSubjects[0], true);
    EXPECT_EQ(bytecode[kShiftLeftField], "-4294967296");
    EXPECT_EQ(tree[kShiftLeftField], "0");
    bytecode.erase(bytecode.begin() + kShiftLeftField);
    tree.erase(tree.begin() + kShiftLeftField);
    EXPECT_EQ(bytecode, tree);
    EXPECT_EQ(Expected(kSubjects[0], true),
              "nan -2147483648 0 -2147483648 -2147483648 -2147483648 2147483647 0 -1073741824 1 NaN '' with 0 "
              "repeat 0");
}

// An access that would need element 0 or object 0's instance for a value
// that names neither stops the event on both engines: the bytecode's stop
// ends the game, the tree interpreter's ends the event and the game goes on
// to its first step, where object 0's instance shows it was not written.
// A stop in bytecode ends the game with a failure's exit code.
struct StopCase {
    const char* name;
    const char* statement;  // v holds the subject
    const char* subject;
    const char* bytecodeError;
    const char* treeError;
};

const StopCase kStops[] = {
    {"read element", "s = a[v];", "huge - huge", "Variable Index [-67108,-27648] out of range", "Negative array index"},
    {"write element", "a[v] = 9;", "huge - huge", "Variable index out of range a", "Negative array index"},
    {"read row", "s = b[v, 0];", "huge - huge", "Array index must be +'ve", "Negative array index"},
    {"read column", "s = b[0, v];", "huge - huge", "Array index must be +'ve", "Negative array index"},
    {"write row", "b[v, 1] = 9;", "huge - huge", "Array index must be +'ve", "Negative array index"},
    {"read instance", "s = v.mark;", "huge - huge", "Variable Get -2147483648.mark", "Unknown variable mark"},
    {"write instance", "v.mark = 9;", "huge - huge", "invalid object (-2147483648).mark", "Cannot assign to the variable"},
    {"read element inf", "s = a[v];", "huge", "Variable Index [-67108,-27648] out of range", "Negative array index"},
    {"read element above", "s = a[v];", "3000000000", "Variable Index [-67108,-27648] out of range",
     "Negative array index"},
    {"read instance inf", "s = v.mark;", "huge", "Variable Get -2147483648.mark", "Unknown variable mark"},
    {"read instance above", "s = v.mark;", "3000000000", "Variable Get -2147483648.mark", "Unknown variable mark"},
};

TEST(NaNConversionGame, AnIndexOrInstanceThatNamesNothingStopsTheEventOnBothEngines) {
    for (const StopCase& c : kStops) {
        std::string code = kHead;
        code += "        var a, b; s = 0; a[0] = 1; a[1] = 2; b[0, 0] = 3; b[0, 1] = 4; b[1, 0] = 5; b[1, 1] = 6;\n";
        code += "        v = " + std::string(c.subject) + ";\n";
        code += "        " + std::string(c.statement) + "\n";
        code += "        show_debug_message(\"= went on \" + string(s) + \" \" + string(a[0]) + \" \" + "
                "string(b[0, 0]) + \" \" + string(b[0, 1]) + \" \" + string(obj_zero.mark));\n";
        code += kTail;
        for (bool tree : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (tree ? " on the tree interpreter" : " in bytecode"));
            const testsupport::GameRun run = testsupport::RunGame(Parse(code, tree), Options(tree));
            if (tree) EXPECT_EQ(run.exitCode, 0) << run.err;
            else EXPECT_NE(run.exitCode, 0) << run.err;
            EXPECT_EQ(testsupport::MarkedLines(run.output),
                      tree ? std::vector<std::string>{"mark 5"} : std::vector<std::string>{})
                << run.output;
            EXPECT_NE(run.err.find(tree ? c.treeError : c.bytecodeError), std::string::npos) << run.err;
        }
    }
}

}  // namespace
