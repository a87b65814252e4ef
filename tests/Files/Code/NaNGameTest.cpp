// Writer-made games run by the executable from both package kinds: a NaN
// answers every comparison false, != included, against a value of every
// kind (booleans, 32- and 64-bit integers, reals, variables holding them),
// on either side, in operators, switch labels and the data structures'
// searches. The same lines for the real 1 show that each line compares.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/GameExecutable.h"

namespace {

struct Kind {
    const char* name;
    const char* expression;  // as the game writes it
    double value;            // what it holds, for the expected answers
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Each kind reaches the comparison as its own stack type in bytecode: a
// comparison's boolean, an int32 or int64 constant, a double constant, and
// variables (full values) holding a real, a NaN, an int64 or a boolean.
const Kind kKinds[] = {
    {"false", "(1 == 0)", 0},     {"true", "(1 == 1)", 1},         {"int32", "7", 7},
    {"zero", "0", 0},             {"int64", "4294967296", 4294967296.0}, {"real", "0.5", 0.5},
    {"infinity", "huge", kInf},   {"nan", "nn", kNaN},             {"nanexpr", "(huge - huge)", kNaN},
    {"int64var", "big", 4294967296.0}, {"boolvar", "tb", 1},
};

// The subjects compared with every kind: a NaN, and the real 1 as the control.
const Kind kSubjects[] = {{"nn", "nn", kNaN}, {"one", "one", 1}};

// ==, !=, <, <=, >, >= of l and r, NaN false throughout.
std::string Answers(double l, double r) {
    std::string s;
    for (bool b : {l == r, l < r || l > r, l < r, l <= r, l > r, l >= r}) s += b ? '1' : '0';
    return s;
}

std::string Game(std::vector<std::string>* expected) {
    std::string code = R"(game "NotANumber"
object obj_probe
    event create:
        var huge, nn, big, tb, one, s, l, m, g, q;
        huge = power(10, 400);
        nn = huge - huge;
        big = 4294967296;
        tb = (1 == 1);
        one = 1;
)";
    const char* ops[] = {"==", "!=", "<", "<=", ">", ">="};
    for (const Kind& s : kSubjects) {
        for (const Kind& k : kKinds) {
            const std::string tag = std::string(s.name) + " " + k.name;
            // Operators, the subject on the left and then on the right.
            code += "        show_debug_message(\"= ops " + tag + " \"";
            for (int side = 0; side < 2; ++side) {
                for (const char* op : ops) {
                    const std::string l = side == 0 ? s.expression : k.expression;
                    const std::string r = side == 0 ? k.expression : s.expression;
                    code += " + string(" + l + " " + op + " " + r + ")";
                }
            }
            code += ");\n";
            expected->push_back("ops " + tag + " " + Answers(s.value, k.value) + Answers(k.value, s.value));
            // Switch labels, both ways round.
            const bool same = s.value == k.value;
            code += "        switch (" + std::string(s.expression) + ") { case " + k.expression +
                    ": s = \"hit\"; break; default: s = \"miss\"; }\n";
            code += "        switch (" + std::string(k.expression) + ") { case " + s.expression +
                    ": s += \" hit\"; break; default: s += \" miss\"; }\n";
            code += "        show_debug_message(\"= switch " + tag + " \" + s);\n";
            expected->push_back("switch " + tag + (same ? " hit hit" : " miss miss"));
            // Searches: the kind stored, the subject sought, and the other way.
            std::string search;
            for (int side = 0; side < 2; ++side) {
                const std::string stored = side == 0 ? k.expression : s.expression;
                const std::string sought = side == 0 ? s.expression : k.expression;
                code += "        l = ds_list_create(); ds_list_add(l, 5, " + stored + ");\n";
                code += "        m = ds_map_create(); ds_map_add(m, " + stored + ", 1);\n";
                code += "        g = ds_grid_create(2, 1); ds_grid_set(g, 0, 0, \"x\"); ds_grid_set(g, 1, 0, " +
                        stored + ");\n";
                code += "        q = ds_priority_create(); ds_priority_add(q, " + stored +
                        ", 2); ds_priority_delete_value(q, " + sought + ");\n";
                code += "        show_debug_message(\"= ds" + std::to_string(side) + " " + tag +
                        " \" + string(ds_list_find_index(l, " + sought + ")) + string(ds_map_exists(m, " + sought +
                        ")) + string(ds_grid_value_exists(g, 0, 0, 1, 0, " + sought +
                        ")) + string(ds_priority_size(q)));\n";
                code += "        ds_list_destroy(l); ds_map_destroy(m); ds_grid_destroy(g); ds_priority_destroy(q);\n";
                expected->push_back("ds" + std::to_string(side) + " " + tag + (same ? " 1110" : " -1001"));
            }
        }
    }
    code += R"(        game_end();
room rm_probe
    instance obj_probe 0 0
)";
    return code;
}

TEST(NaNGame, ANaNAnswersEveryComparisonFalseOnBothEngines) {
    std::vector<std::string> expected;
    const std::string game = Game(&expected);
    testsupport::RunOnBothEngines(game, 0, expected);
}

}  // namespace
