/*
 * Compiles short texts and compares either the printed syntax tree or the complete error message,
 * column included. Expression cases are wrapped in an assignment, since a bare expression is no
 * statement; the expression mode of the compiler is tried separately. The expected trees depend on
 * the function ids and constants that the shared fixture registers before a test. The last test
 * feeds in extreme nesting, which has to end in an ordinary compile error.
 */
#include "Files/Code/Code_Parse.h"

#include <gtest/gtest.h>

#include <string>

#include "CompilerTestSupport.h"

using compilertest::Compile;
using compilertest::ErrorMessage;
using compilertest::Print;

namespace {

class Parser : public compilertest::CompilerTest {};

struct TreeCase {
    const char* text;
    const char* tree;
};

// Expressions: precedence, associativity and the unary operators. Operands
// are variables so that folding leaves the shape visible.
TEST_F(Parser, ExpressionShapes) {
    // The bit operators share one level and group from the left, so a | b & c is (a | b) & c.
    // Unary operators bind tighter than == but looser than the dot: -a.b negates the member. A
    // trailing comma in a call adds no argument, and empty brackets leave a plain variable. In "x
    // = a = b" the second = lands inside the value as a comparison, printed with the same sign.
    const TreeCase cases[] = {
        {"not a == b", "(== (not a) b)"},
        {"-a*b", "(* (- a) b)"},
        {"a + b << c", "(<< (+ a b) c)"},
        {"a and b or c", "(or (and a b) c)"},
        {"a | b & c", "(& (| a b) c)"},
        {"a - b - c", "(- (- a b) c)"},
        {"a = b", "(= a b)"},
        {"a < b + c * d", "(< a (+ b (* c d)))"},
        {"a.b.c", "(. (. a b) c)"},
        {"-a.b", "(- (. a b))"},
        {"a[b, c + 1]", "(. -6 a b (+ c 1))"},
        {"a[]", "a"},
        {"f(a,)", "(call0 a)"},
        {"f()", "(call0)"},
        {"(a)", "a"},
    };
    for (const TreeCase& c : cases) {
        auto compiled = Compile(std::string("x = ") + c.text);
        ASSERT_TRUE(compiled->ok) << c.text << ": " << compiled->error;
        EXPECT_EQ(Print(compiled->code.get()), std::string("{ (= x ") + c.tree + ") }") << c.text;
    }
}

TEST_F(Parser, StatementShapes) {
    // The numbers in the trees are node kinds for which Print has no name. Children follow source
    // order: do has its body before the condition, and for has start, condition, step and body. A
    // switch is flat, with labels, statements and breaks as siblings after the subject. Commas
    // between declared names are optional, so "var a b, c" declares three.
    const TreeCase cases[] = {
        {"if a b = 1 else b = 2", "{ (13 a (= b 1) (= b 2)) }"},
        {"if (a) then { b = 1 }", "{ (13 a { (= b 1) }) }"},
        {"while a do b += 1", "{ (16 a (+= b 1)) }"},
        {"do a -= 1 until a", "{ (17 (-= a 1) a) }"},
        {"for (i = 0; i < 3; i += 1) a = i", "{ (18 (= i 0) (< i 3) (+= i 1) (= a i)) }"},
        {"repeat 3 f()", "{ (20 3 (call0)) }"},
        {"with (a) b = 1", "{ (24 a (= b 1)) }"},
        {"switch a { case 1: b = 1; break; default: exit }",
         "{ (26 a (31 1) (= b 1) (22) (28) (21)) }"},
        {"return a", "{ (25 a) }"},
        {"var a b, c", "{ (29 0 0 0) }"},
        {"globalvar g;", "{ (30 0) }"},
        {"{ a = 1 }", "{ (= a 1) }"},
        {"begin a = 1; end;", "{ (= a 1) }"},
        {"; a = 1", "{ _ (= a 1) }"},
        {"", "<empty>"},
    };
    for (const TreeCase& c : cases) {
        auto compiled = Compile(c.text);
        ASSERT_TRUE(compiled->ok) << c.text << ": " << compiled->error;
        EXPECT_EQ(Print(compiled->code.get()), c.tree) << c.text;
    }
}

TEST_F(Parser, DeclarationsStopAtANonVariable) {
    // "true" is a constant: the list ends there and the rest is a statement.
    auto c = Compile("var a true");
    EXPECT_FALSE(c->ok);
    EXPECT_EQ(ErrorMessage(c->error), "Variable name expected.");
}

struct ErrorCase {
    const char* text;
    const char* message;
    int position;  // 1-based column on the error's line
};

TEST_F(Parser, CompileErrorsWithPosition) {
    // An error at the end of the text stands one column past it: "{ a = 1" has 7 characters and
    // reports 8. A constant used as a target is noticed at the operator after it, so "obj = 2"
    // reports column 5, not 1. A wrong argument count is reported at the closing bracket, which is
    // column 44 for the seventeen arguments.
    const ErrorCase cases[] = {
        {"{ a = 1 } b = 2", "Program ends before end of the code.", 11},
        {"{ a = 1", "Symbol  } expected.", 8},
        {"do a = 1", "Keyword until expected.", 9},
        {"for i = 0", "Symbol ( expected.", 5},
        {"for (i = 0; i < 1; i += 1 a = 1", "Symbol ) expected.", 27},
        {"switch a b = 1", "Symbol {  expected.", 10},
        {"switch a { case 1 b = 1 }", "Symbol : expected.", 19},
        {"switch a { default b }", "Symbol : expected.", 20},
        {"var x", "Cannot redeclare a builtin variable.", 5},
        {"if a", "Unexpected end of code reached.", 5},
        {"if", "Unexpected symbol in expression.", 3},
        {"a = 1; 5 = 2", "Variable name expected.", 10},
        {"obj = 2", "Variable name expected.", 5},  // a constant's name is the constant
        {"a.(b) = 2", "Variable name expected.", 3},
        {"a.5 = 2", "Assignment operator expected.", 2},  // ".5" is a number
        {"a + 1", "Assignment operator expected.", 3},
        {") = 1", "Unexpected symbol in expression.", 1},
        {"then = 1", "Unexpected symbol in expression.", 1},
        {"a = (1", "Symbol ) expected.", 7},
        {"two(1)", "Wrong number of arguments to function or script.", 6},
        {"f(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17)", "Wrong number of arguments to function or script.", 44},
        {"f(1 2)", "Symbol , or ) expected.", 5},
        {"f(1", "Symbol ) expected.", 4},
        {"a[1 2] = 0", "Symbol , or ] expected.", 5},
        {"a[1", "Symbol ] expected.", 4},
        {"a[1,2,3] = 0", "Only 1- and 2-dimensional arrays are supported.", 7},
        {"f", "Assignment operator expected.", 2},
    };
    for (const ErrorCase& c : cases) {
        auto compiled = Compile(c.text);
        EXPECT_FALSE(compiled->ok) << c.text;
        EXPECT_EQ(compiled->error, std::string("Error in code at line 1:\n   ") + c.text + "\n\nat position " +
                                       std::to_string(c.position) + ": " + c.message)
            << c.text;
    }
}

// f accepts any count, so the limit met here is the compiler's own. Together with the
// seventeen-argument error above, this fixes the boundary at 16.
TEST_F(Parser, SixteenArgumentsAreAccepted) {
    EXPECT_TRUE(Compile("f(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16)")->ok);
}

TEST_F(Parser, ExpressionCodeIgnoresTrailingSymbols) {
    auto c = Compile("a + 1 ) junk", true);
    ASSERT_TRUE(c->ok) << c->error;
    // The root is the expression itself, without the braces that a program's statement list
    // prints.
    EXPECT_EQ(Print(c->code.get()), "(+ a 1)");
    auto empty = Compile("", true);
    EXPECT_EQ(empty->code->m_Kind, 3);  // the constant 0
    EXPECT_EQ(empty->code->m_Constant.real, 0.0);
    auto bad = Compile("1 +", true);
    EXPECT_EQ(bad->error, "Error in expression: 1 +\n position 4: Unexpected symbol in expression.");
}

// Nesting beyond the limit is a compile error, never a machine-stack overflow,
// whether it comes from parentheses, unary chains, blocks or long chains.
TEST_F(Parser, DeepNestingIsAnErrorNotACrash) {
    const int deep = 20000;
    // The chains of + and . contain no brackets, yet they nest as well: each operator takes the
    // tree so far as its left child, so 20000 of them give a tree about 20000 levels deep. Code
    // that walks such a tree by recursion, as Print does, needs the depth limited when the tree is
    // built.
    const std::string cases[] = {
        "x = " + std::string(deep, '(') + "1" + std::string(deep, ')'),
        "x = " + std::string(deep, '-') + "a",
        std::string(deep, '{') + std::string(deep, '}'),
        [&] {
            std::string s = "x = a";
            for (int i = 0; i < deep; ++i) s += "+a";
            return s;
        }(),
        [&] {
            std::string s = "x = a";
            for (int i = 0; i < deep; ++i) s += ".a";
            return s;
        }(),
        [&] {
            std::string s;
            for (int i = 0; i < deep; ++i) s += "if a ";
            return s + "b = 1";
        }(),
    };
    for (const std::string& text : cases) {
        auto c = Compile(text);
        EXPECT_FALSE(c->ok);
        EXPECT_EQ(ErrorMessage(c->error), "Code nested too deeply.") << text.substr(0, 20);
    }
    // Well within the limit, nesting parses.
    EXPECT_TRUE(Compile("x = " + std::string(200, '(') + "a" + std::string(200, ')'))->ok);
}

}  // namespace
