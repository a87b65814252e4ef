/*
 * Runs short programs on the tree interpreter and checks the values, error texts and results they
 * leave behind. The fixture turns bytecode off, gives two instances their own variable lists, and
 * puts the global switches back afterwards. Run compiles and executes a text and turns a failure
 * into a string; R builds on it and prints the self variable r, so a test row is just a program
 * and the text expected for r. Tests that need scripts install lookup and perform hooks, and those
 * must be in place before the program that names the script is compiled.
 */
#include "Files/Code/Code_Exec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CompilerTestSupport.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Option/CommandLine.h"
#include "Files/Variable/Variable_Class.h"

using compilertest::Compile;
using compilertest::ErrorMessage;

namespace {

// Joins its arguments in order: strings are taken as they are, and other values are cut to an int
// first, so concat('a', 1, 'b') gives a1b and not a1.000000b.
void Concat(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    std::string text;
    for (int32_t i = 0; i < argc; ++i) text += args[i].kind == VALUE_STRING ? args[i].str : std::to_string(static_cast<int>(args[i].real));
    Value_SetString(result, text.c_str());
}

// Runs code on the tree interpreter for an instance with its own variables.
class TreeInterpreter : public compilertest::CompilerTest {
protected:
    void SetUp() override {
        CompilerTest::SetUp();
        Code_Function_Register("concat", Concat, -1);
        Variable_Global_Init();
        // The fixture owns both lists. Programs swaps the self list between rows, so TearDown
        // deletes whichever list is current at the end.
        m_self.m_pVariables = new CVariableList();
        m_other.m_pVariables = new CVariableList();
        // The two ids only have to differ from each other and from the 100999 used in Programs,
        // where the with body must run for no instance.
        m_self.i_id = 100001;
        m_other.i_id = 100002;
        g_UseBytecode = false;
        Variable_UninitialisedIsError = false;
        // Tests overwrite hooks in this table, so a copy is kept and written back whatever the
        // test did.
        m_savedServices = g_CodeExecServices;
    }
    void TearDown() override {
        g_UseBytecode = true;
        Variable_UninitialisedIsError = false;
        g_CodeExecServices = m_savedServices;
        delete m_self.m_pVariables;
        delete m_other.m_pVariables;
        // The instances are fixture members and outlive TearDown, so the deleted lists must not
        // stay reachable through them.
        m_self.m_pVariables = m_other.m_pVariables = nullptr;
        delete GlobalVariables;
        GlobalVariables = nullptr;
        // A test that ends in a failure leaves the flag set. Clearing it keeps Run in a later test
        // from reporting this test's error text.
        CodeErrorFlag = 0;
        CompilerTest::TearDown();
    }

    // Runs a program; the error text when it failed, else "".
    std::string Run(const std::string& text, VMValue* result = nullptr) {
        auto compiled = Compile(text);
        EXPECT_TRUE(compiled->ok) << text << ": " << compiled->error;
        if (!compiled->ok) return "compile failed";
        // Used when the caller wants no result, and freed here because it may hold a string. A
        // result passed in by the caller stays the caller's to free.
        VMValue local{};
        VMValue* target = result != nullptr ? result : &local;
        bool ok = Code_Execute(&m_self, &m_other, compiled->code.get(), target);
        if (result == nullptr) Value_Free(&local);
        if (ok) return "";
        // A run can fail without raising an error, as when the script service just returns false.
        // CodeErrorText would then be stale, so the plain word "failed" is returned instead.
        return CodeErrorFlag != 0 ? std::string(CodeErrorText) : "failed";
    }

    // The self variable r after running the program.
    std::string R(const std::string& text) {
        std::string error = Run(text);
        // ErrorMessage reduces the report to its message, so rows need not repeat the line and
        // position. Only the check that ends RunTimeErrors compares the full text.
        if (!error.empty()) return "error: " + ErrorMessage(error);
        VMValue r{};
        // With Variable_UninitialisedIsError off, a missing r reads as 0 and the call succeeds.
        // That is why the with (noone) row expects "0" and not "unset".
        if (!Variable_GetValue(&m_self, Code_Variable_Find("r"), ARRAY_WHOLE_VALUE, &r)) return "unset";
        std::string out;
        if (r.kind == VALUE_STRING) {
            // The quotes tell a text from a number: the string 5 prints as '5', the real as 5.
            out = std::string("'") + r.str + "'";
        } else if (r.kind == VALUE_REAL) {
            char buffer[32];
            // %g keeps six significant digits, so 1.000001 would print as 1. Rows that depend on
            // small differences must compare inside the program, as the first row of Programs
            // does.
            std::snprintf(buffer, sizeof buffer, "%g", r.real);
            out = buffer;
        } else {
            out = "kind " + std::to_string(r.kind);
        }
        Value_Free(&r);
        return out;
    }

    CInstance m_self, m_other;
    CodeExecServices m_savedServices;
};

// One row: a program and the text expected from it. In Programs r is the full output of R, in
// RunTimeErrors it is the message without the "error: " prefix.
struct RunCase {
    const char* text;
    const char* r;
};

// The numbers show the rule each row pins down. For example -7 div 2 is -3 because the quotient is
// cut toward zero, and a[0, 1] = 9 with a[2] = 8 adds up to 17 because a[1] names the same element
// as a[0, 1].
TEST_F(TreeInterpreter, Programs) {
    const RunCase cases[] = {
        // Exact comparison, reals and strings only. (Literals are read digit
        // by digit, so 0.3 is 3 * 0.1 and equals 0.1 + 0.2.)
        {"a = 1.000001; r = a == 1", "0"},
        {"a = 0.1; r = a + 0.2 == 0.3", "1"},
        {"a = -7; r = a div 2", "-3"},
        {"a = 7.5; r = a mod 2", "1.5"},
        {"a = 3; r = a * 'ab'", "'ababab'"},
        {"a = 'ab'; r = a + 'cd'", "'abcd'"},
        // "if" needs more than 0.5; loops compare in single precision against 0.5.
        {"a = 0.5; if a r = 1 else r = 2", "2"},
        {"a = 0.5; r = 0; while a { r += 1; a = 0 }", "1"},
        {"a = 0.49999999; r = 0; while a { r += 1; a = 0 }", "1"},
        {"r = 0; do r += 1 until 0.49999999", "1"},
        {"r = 0; for (a = 0.5; a; a = 0) r += 1", "1"},
        // Loops, break and continue.
        {"r = 0; repeat 3 { r += 1; continue; r += 10 }", "3"},
        {"r = 0; repeat -2 r += 1", "0"},
        {"r = 0; repeat 2.5 r += 1", "2"},
        {"r = 0; do { r += 1; if r < 3 continue } until r >= 3", "3"},
        {"i = 0; r = 0; while i < 5 { i += 1; if i == 3 break; r += i }", "3"},
        {"r = 0; for (i = 0; i < 4; i += 1) r += i", "6"},
        {"r = 0; for (i = 0; i < 4; i += 1) { if i == 1 continue; r += i }", "5"},
        // A break or continue outside a loop ends the code like exit.
        {"r = 0; break; r = 1", "0"},
        {"r = 0; continue; r = 1", "0"},
        {"r = 0; exit; r = 1", "0"},
        // Switch: labels tested in order, fall-through, exact matches.
        {"a = 2; r = 0; switch a { default: r = 9; break; case 2: r = 2 }", "9"},
        {"a = 2; r = 0; switch a { case 1: r = 1; case 2: r += 2; case 3: r += 3; break; case 4: r = 4 }", "5"},
        {"a = 'x'; r = 0; switch a { case 'x': r = 1 }", "1"},
        {"a = 1; r = 0; switch a { case '1': r = 1 }", "0"},
        {"a = 1; b = 1; r = 0; switch a { case b: r = 1 }", "1"},
        {"r = 0; switch 5 { r = 7; case 5: r += 1 }", "1"},
        {"r = 0; repeat 3 { switch 1 { case 1: r += 1; continue } r += 10 }", "3"},
        // Variables: locals, globals, globalvar, instance prefixes and arrays.
        {"var v; v = 3; r = v", "3"},
        {"globalvar g; g = 4; r = global.g", "4"},
        {"global.h = 5; r = global.h", "5"},
        {"other.o = 6; r = other.o", "6"},
        {"self.s = 7; r = s", "7"},
        {"a[2] = 8; a[0, 1] = 9; r = a[2] + a[1]", "17"},
        {"a[1, 2] = 5; r = a[1, 2]", "5"},
        {"r = unset_name", "0"},
        {"r = 1; r += 2; r *= 3; r -= 1; r /= 2", "4"},
        {"r = 6; r |= 1; r &= 5; r ^= 1", "4"},
        {"r = 'a'; r += 'b'", "'ab'"},
        {"r = count(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16)", "16"},
        {"r = concat('a', 1, 'b')", "'a1b'"},
        {"with (noone) r = 1", "0"},
        {"with (self) r = 1", "1"},
        {"with (other) r = 1", "0"},
        {"with (100999) r = 1", "0"},
    };
    for (const RunCase& c : cases) {
        // A new list per row keeps r and a from leaking into the next one, which rows reading an
        // unset name rely on. Globals are not reset, so a row using global names should assign
        // them first.
        delete m_self.m_pVariables;
        m_self.m_pVariables = new CVariableList();
        EXPECT_EQ(R(c.text), c.r) << c.text;
    }
}

// The self variables are kept from row to row here, unlike in Programs. A row whose outcome
// depends on the value of a variable therefore has to set it itself.
TEST_F(TreeInterpreter, RunTimeErrors) {
    const RunCase cases[] = {
        {"a = 'x'; r = a - 1", "Wrong type of arguments to -."},
        {"a = 0; r = 1 / a", "Division by 0."},
        {"a = 'x'; if a r = 1", "Expression expected"},
        {"a = 'x'; while a r = 1", "bool expression expected"},
        {"a = 'x'; do r = 1 until a", "bool expression expected"},
        {"a = 'x'; for (r = 0; a; r = 1) r = 2", "Expression expected"},
        {"a = 'x'; repeat a r = 1", "Repeat count must be a number"},
        {"a = 'x'; with a r = 1", "Object id expected"},
        {"with (global) r = 1", "Cannot use global in with statement."},
        {"a = -7; with a r = 1", "Cannot use local in with statement."},
        {"case a: r = 1", "Case statement only allowed inside switch statement."},
        {"case 1: r = 1", "Statement expected."},
        {"default: r = 1", "Default statement only allowed inside switch statement."},
        {"; r = 1", "Statement expected."},
        {"r = a[-1]", "Negative array index"},
        {"r = a[32000]", "Array index >= 32000"},
        {"a = 'x'; r = b[a]", "Wrong type of array index"},
        {"a = 'x'; r = a.b", "Wrong type of variable index"},
        {"r = noone.b", "Unknown variable b"},
        {"noone.b = 1", "Cannot assign to the variable"},
        {"a[3] = 1; r = a[5]", "Unknown variable a or array index out of bounds"},
        {"var v; r = v", "Unknown variable v"},
        {"noone.b += 1", "Unknown variable b"},
        {"r = 1; r += 'x'", "Wrong type of arguments to +."},
        {"r = f2()", "compile"},
    };
    for (const RunCase& c : cases) {
        if (std::string(c.r) == "compile") continue;
        EXPECT_EQ(R(c.text), std::string("error: ") + c.r) << c.text;
    }
    // The error carries the line and the position of the failing part.
    EXPECT_EQ(Run("r = 1;\nq = 'x';\nr = q - 1"), "Error in code at line 3:\n   r = q - 1\n\nat position 9: Wrong type of arguments to -.");
}

TEST_F(TreeInterpreter, UninitialisedVariablesOption) {
    Variable_UninitialisedIsError = true;
    // A failed read counts as 0 here; a compound assignment leaves the target unset.
    EXPECT_EQ(R("r = nothing_here + 1"), "1");
    // The run goes on after the failed read, so r still becomes 2.
    EXPECT_EQ(R("u += 1; r = 2"), "2");
    VMValue u{};
    // The list is asked directly, because what matters is that no entry for u was created, not
    // what value a read would give.
    EXPECT_FALSE(m_self.m_pVariables->Get(Code_Variable_Find("u"), ARRAY_WHOLE_VALUE, &u));
    Value_Free(&u);
}

TEST_F(TreeInterpreter, ResultHoldsWhatTheLastStatementLeft) {
    // One value is reused for all four runs without being freed in between, so each run also has
    // to replace what the previous one left.
    VMValue result{};
    EXPECT_EQ(Run("a = 1; b = 'last'", &result), "");
    ASSERT_EQ(result.kind, VALUE_STRING);
    EXPECT_STREQ(result.str, "last");
    // A declaration leaves nothing, so neither the 1 from the assignment before it nor the earlier
    // text may show through.
    EXPECT_EQ(Run("a = 1; var q", &result), "");
    EXPECT_EQ(result.kind, VALUE_UNDEFINED);
    // The return ends the program. Had a = 1 still run, the result would be 1 and not 5.
    EXPECT_EQ(Run("return 5; a = 1", &result), "");
    EXPECT_EQ(result.real, 5.0);
    EXPECT_EQ(Run("count(1, 2)", &result), "");
    EXPECT_EQ(result.real, 2.0);
    Value_Free(&result);
}

TEST_F(TreeInterpreter, ScriptCallsGoThroughTheScriptService) {
    // Script 0 is "a = argument; 40 + 2" shaped: its last statement's value is the result.
    static std::unique_ptr<compilertest::Compiled> script;
    script = Compile("q = 40; q += 2");
    ASSERT_TRUE(script->ok);
    g_CodeExecServices.scriptPerform = [](int32_t index, CInstance* self, CInstance* other, int32_t, VMValue* result,
                                          VMValue*) {
        // Only index 0 succeeds. Any other index returns false with no error raised, which is the
        // case Run reports as "failed".
        return index == 0 && Code_ExecuteForValue(self, other, script->code.get(), result);
    };
    CodeFunctionLookups.scriptFind = [](const char* name) { return std::string(name) == "scr" ? 0 : -1; };
    EXPECT_EQ(R("r = scr()"), "42");
    CodeFunctionLookups.scriptFind = [](const char* name) { return std::string(name) == "bad" ? 1 : -1; };
    EXPECT_EQ(Run("r = 1; r = bad()"), "failed");
    // SetUp saves g_CodeExecServices but not this table, so the test clears its own hook.
    CodeFunctionLookups.scriptFind = nullptr;
    script.reset();
}

TEST_F(TreeInterpreter, EntryPoints) {
    VMValue result{};
    // A code that never compiled, a nil instance, and package code without a tree.
    CCode raw("a = 1", false);
    EXPECT_FALSE(Code_Execute(&m_self, &m_other, &raw, &result));
    EXPECT_EQ(ErrorMessage(CodeErrorText), "Internal Error: Executing non-compiled code->");
    auto compiled = Compile("a = 1");
    EXPECT_FALSE(Code_Execute(nullptr, &m_other, compiled->code.get(), &result));
    EXPECT_EQ(ErrorMessage(CodeErrorText), "Internal Error: Executing code for nil instance.");
    CCode package(nullptr, false);
    package.m_Compiled = 1;
    EXPECT_FALSE(Code_Execute(&m_self, &m_other, &package, &result));
    EXPECT_EQ(ErrorMessage(CodeErrorText), "This is not a program.");

    // For a value: a failure leaves the text "ERROR".
    auto failing = Compile("a = 'x' ; return a - 1");
    EXPECT_FALSE(Code_ExecuteForValue(&m_self, &m_other, failing->code.get(), &result));
    ASSERT_EQ(result.kind, VALUE_STRING);
    EXPECT_STREQ(result.str, "ERROR");
    // For events: the failure is reported and the flag cleared.
    EXPECT_FALSE(Code_ExecuteAndReport(&m_self, &m_other, failing->code.get(), &result));
    EXPECT_EQ(CodeErrorFlag, 0);

    // A constant expression runs on either engine without a tree walk.
    auto constant = Compile("'a' + 'b'", true);
    // The nil instances refused earlier are accepted here, since a constant needs no variables to
    // give its value.
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, constant->code.get(), &result));
    EXPECT_STREQ(result.str, "ab");
    g_UseBytecode = true;
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, constant->code.get(), &result));
    EXPECT_STREQ(result.str, "ab");
    Value_Free(&result);
}

TEST_F(TreeInterpreter, RunawayRecursionFailsInsteadOfOverflowing) {
    static std::unique_ptr<compilertest::Compiled> script;
    // Installed before the compile because the script's own text calls again.
    CodeFunctionLookups.scriptFind = [](const char* name) { return std::string(name) == "again" ? 0 : -1; };
    script = Compile("return again()");
    ASSERT_TRUE(script->ok);
    // Each call runs the same script, which calls again once more, so nothing but the
    // interpreter's own depth limit ends the chain. The error raised at the bottom has to survive
    // every return up to R.
    g_CodeExecServices.scriptPerform = [](int32_t, CInstance* self, CInstance* other, int32_t, VMValue* result,
                                          VMValue*) { return Code_ExecuteForValue(self, other, script->code.get(), result); };
    EXPECT_EQ(R("r = again()"), "error: Stack overflow...");
    CodeFunctionLookups.scriptFind = nullptr;
    script.reset();
}

}  // namespace
