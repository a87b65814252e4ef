#include "Files/Code/Code_Check.h"

#include <gtest/gtest.h>

#include <string>

#include "CompilerTestSupport.h"
#include "Files/Option/CommandLine.h"

using compilertest::Compile;
using compilertest::ErrorMessage;
using compilertest::Print;

namespace {

class Checks : public compilertest::CompilerTest {};

struct TreeCase {
    const char* text;
    const char* tree;
};

TEST_F(Checks, FoldingLocalsAndSimpleVariables) {
    const TreeCase cases[] = {
        {"a = (2 + 3) * 4", "{ (= a 20) }"},
        {"a = -(1)", "{ (= a -1) }"},
        {"a = 'a' + 'b'", "{ (= a 'ab') }"},
        {"a = 3 * 'ab'", "{ (= a 'ababab') }"},
        // A long repeat runs instead: the same text, not carried in the code.
        {"a = 100000 * 'ab'", "{ (= a (* 100000 'ab')) }"},
        {"a = not 0.7", "{ (= a 0:b) }"},
        {"a = 1 + b * 2", "{ (= a (+ 1 (* b 2))) }"},
        {"a = f(1 + 1)", "{ (= a (call0 2)) }"},
        // "var" makes every later use local, whatever block it stood in.
        {"var i; i = 0", "{ (29 0) (= i@-7 0) }"},
        {"i = 0; var i; i = 1", "{ (= i 0) (29 0) (= i@-7 1) }"},
        {"if a { var i } i = 1", "{ (13 a { (29 0) }) (= i@-7 1) }"},
        // A constant instance gives a simple variable; an index keeps the full form.
        {"a = self.b + other.b + global.b + obj.b", "{ (= a (+ (+ (+ b@-1 b@-2) b@-5) b@3)) }"},
        {"a = (100005).b", "{ (= a b@100005) }"},
        {"a = obj.b[2]", "{ (= a (. 3 b 2)) }"},
        {"a = c.b", "{ (= a (. c b)) }"},
        {"switch a { case 1 + 1: b = 1; case c: b = 2 }", "{ (26 a (31 2) (= b 1) (27 c) (= b 2)) }"},
    };
    for (const TreeCase& c : cases) {
        auto compiled = Compile(c.text);
        ASSERT_TRUE(compiled->ok) << c.text << ": " << compiled->error;
        EXPECT_EQ(Print(compiled->code.get()), c.tree) << c.text;
    }
}

// Code that runs as bytecode folds to what the instructions give for the
// same values in variables, keeping the type of the entry they leave (a
// truth, a 64-bit integer); what they would stop on is left to run. The tree
// folds with its own operators throughout.
TEST_F(Checks, FoldingFollowsTheEngineTheCodeRunsOn) {
    const struct {
        const char* text;
        const char* bytecode;
        const char* tree;
    } cases[] = {
        {"a = 1 << 33", "{ (= a 8589934592:l) }", "{ (= a 2) }"},
        {"a = 6 | 1", "{ (= a 7:l) }", "{ (= a 7) }"},
        {"a = 4278190080 >> 24", "{ (= a 255:l) }", "{ (= a -128) }"},
        {"a = 3.5 & 7", "{ (= a 3:l) }", "{ (= a 4) }"},
        {"a = ~4278190080", "{ (= a -4278190081:l) }", "{ (= a 2.14748e+09) }"},
        {"a = 4294967296 div 2", "{ (= a 2.14748e+09) }", "{ (= a -1.07374e+09) }"},
        {"a = 2.7 * 'ab'", "{ (= a 'abab') }", "{ (= a 'ababab') }"},
        {"a = not 0.5", "{ (= a 1:b) }", "{ (= a 0) }"},
        {"a = 1 == 1.000001", "{ (= a 1:b) }", "{ (= a 0) }"},
        {"a = (1 < 2) + (2 < 3)", "{ (= a 2:i) }", "{ (= a 2) }"},
        // The instructions stop on a divisor this small; the tree divides.
        {"a = 1 / 0.00000000001", "{ (= a (/ 1 1e-11)) }", "{ (= a 1e+11) }"},
        // Past the longest text: reported as it runs, refused by the tree (below).
        {"a = 2000000000.5 * 'ab'", "{ (= a (* 2e+09 'ab')) }", nullptr},
    };
    const bool saved = g_UseBytecode;
    for (const auto& c : cases) {
        for (bool bytecode : {true, false}) {
            const char* expected = bytecode ? c.bytecode : c.tree;
            if (expected == nullptr) continue;
            g_UseBytecode = bytecode;
            auto compiled = Compile(c.text);
            ASSERT_TRUE(compiled->ok) << c.text << ": " << compiled->error;
            EXPECT_EQ(Print(compiled->code.get()), expected) << c.text << (bytecode ? " (bytecode)" : " (tree)");
        }
    }
    g_UseBytecode = saved;
    // A refusal stays a compile error whether or not the value folds.
    auto refused = Compile("a = 'x' | 4278190080");
    EXPECT_FALSE(refused->ok);
    EXPECT_NE(refused->error.find("Wrong type of arguments for |."), std::string::npos) << refused->error;
}

TEST_F(Checks, FoldingErrorsAreCompileErrorsEvenOnDeadBranches) {
    const struct {
        const char* text;
        const char* message;
        int position;
    } cases[] = {
        {"if false { a = 1/0 }", "Division by 0.", 18},
        {"a = 5 mod 0", "Modulo by 0.", 11},
        {"a = 1 == 'x'", "Cannot compare arguments.", 11},
        {"a = -'x'", "Wrong type of arguments to unary operator.", 7},
        {"a = 'x'.b", "Left hand side must be a real value.", 6},
        {"a = 'x' - 1", "Wrong type of arguments to -.", 11},
        {"a = 2000000000 * 'ab'", "String too long.", 19},
    };
    const bool saved = g_UseBytecode;
    for (const auto& c : cases) {
        // The bytecode runs a repeat past the longest text and reports it then.
        g_UseBytecode = std::string(c.message) != "String too long.";
        auto compiled = Compile(c.text);
        EXPECT_FALSE(compiled->ok) << c.text;
        EXPECT_EQ(compiled->error, std::string("Error in code at line 1:\n   ") + c.text + "\n\nat position " +
                                       std::to_string(c.position) + ": " + c.message);
    }
    g_UseBytecode = saved;
}

TEST_F(Checks, ConstantExpressionCodeBecomesAConstant) {
    auto c = Compile("2 * 3", true);
    ASSERT_TRUE(c->ok);
    EXPECT_EQ(c->code->m_Kind, 3);
    EXPECT_EQ(c->code->m_Constant.real, 6.0);
    auto text = Compile("greeting + '!'", true);
    ASSERT_TRUE(text->ok) << text->error;
    EXPECT_EQ(text->code->m_Kind, 3);
    EXPECT_STREQ(text->code->m_Constant.str, "hi!");
    auto notConstant = Compile("a * 3", true);
    EXPECT_EQ(notConstant->code->m_Kind, 2);
}

TEST_F(Checks, TooManyLocalsIsAnError) {
    std::string text = "var";
    for (int i = 0; i <= CODE_MAX_LOCALS; ++i) text += " l" + std::to_string(i);
    auto c = Compile(text);
    EXPECT_FALSE(c->ok);
    EXPECT_EQ(ErrorMessage(c->error), "Too many local variables.");
}

}  // namespace
