// Variables of the instance code runs for, which the interpreter reads and
// writes straight (named variables in the instance's list, built-ins through
// their registry entry): they read, write and fail as the general rules do,
// and agree with the tree interpreter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files/Code/VMDecode.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Run/Run_LoadCode.h"
#include "support/ScriptFixture.h"

namespace {

using testsupport::ScriptFixture;

// Runs each test with the real instance lookups in g_VMServices in place of those the base fixture
// leaves there. The table is global, so the whole of it is saved and put back; a lookup left
// behind would reach tests that expect none.
class InstanceVariables : public ScriptFixture {
protected:
    // Names made before the fixture counts its blocks.
    InstanceVariables() {
        for (const char* name : {"dx", "dy", "a", "b", "d", "g", "never_set"}) Code_Variable_Find(name);
    }
    // with finds instances, and errors name variables, as in a running game.
    void SetUp() override {
        ScriptFixture::SetUp();
        // Saved after the base SetUp, so the copy holds what the base set; TearDown restores it
        // before the base TearDown runs, in the reverse order.
        m_services = g_VMServices;
        g_VMServices.collectInstances = Run_CollectInstances;
        g_VMServices.findActiveInstance = Run_FindActiveInstance;
        g_VMServices.variableName = Code_Variable_GetName;
    }
    void TearDown() override {
        g_VMServices = m_services;
        ScriptFixture::TearDown();
    }
    // The error of a program run with no instance at all.
    std::string RunWithoutInstance(const std::string& text) {
        // Both instance pointers are null, so a read such as x has no owner. The answer is the
        // last error text, or an empty one if there was none. Code that does not compile answers
        // its own text, which a search for the expected message then misses.
        ResetErrors();
        CCode code(text.c_str(), false);
        if (!code.Compile("test")) return "compile failed";
        VMValue result{};
        Code_Execute(nullptr, nullptr, &code, &result);
        Value_Free(&result);
        return LastErrorText != nullptr ? LastErrorText : "";
    }

private:
    VMServices m_services;
};

TEST_F(InstanceVariables, AStepsStatementsTakeTheDirectPaths) {
    // Were these to decode otherwise, the tests below would check nothing.
    const std::string text = "dx = 1; x += dx; if (x < 0 || x > 624) dx = -dx; y = x;";
    CCode code(text.c_str(), false);
    ASSERT_TRUE(code.Compile("test"));
    const VMDecodedCode* d = VM_Decode(code.m_pVMCode);
    ASSERT_TRUE(d->usable);
    for (VMDecodedKind kind : {DK_PUSH_SELF, DK_POP_SELF_V, DK_PUSH_BUILTIN, DK_POP_BUILTIN_V, DK_LOGIC_BB_BRANCH,
                               DK_SELF_UPDATE, DK_SELF_COMPARE}) {
        bool found = false;
        // One operation of each kind anywhere in the decoded code is enough; neither place nor
        // number matters.
        for (int32_t i = 0; i < d->count; ++i) found = found || d->ops[i].kind == kind;
        EXPECT_TRUE(found) << int(kind);
    }
}

TEST_F(InstanceVariables, ReadAndWriteAsTheGeneralRulesDo) {
    const struct {
        const char* program;
        const char* r;
    } rows[] = {
        // self starts at (10, 20)
        {"dx = 3; x += dx; r = x;", "13"},
        {"dy = -2.5; y += dy; y -= dy * 2; r = y;", "22.5"},
        {"dx = 0.1; x = 0; x += dx; r = x;", "0.1000000015"},  // narrowed to a float
        {"dx = 2; dx -= x; r = dx;", "-8"},
        {"xprevious = 4; xstart = 0.5; r = xprevious + xstart + hspeed;", "4.5"},
        {"s = 'ab'; t = s; s = 5; r = t + 'c';", "'abc'"},
        {"s = 'ab'; s = s + s; r = s;", "'abab'"},
        {"s = 'ab'; s = 3; r = s;", "3"},
        {"s = 'a'; t = 'b'; s += t; r = s;", "'ab'"},
        {"globalvar g; g = 2; self.g = 1; g += self.g; r = g * 10 + self.g + (g < 3) * 100;", "31"},
        {"a[2] = 5; b = a; b[2] = 6; r = a[2] * 10 + b[2];", "56"},
        {"a = 1; a = 0; r = (a && 1) * 100 + (a || 1) * 10 + (a ^^ 1);", "11"},
        {"a = 2; r = (a && 1) * 100 + (a || 0) * 10 + (a ^^ 1);", "110"},
        {"dx = 2.5; dx = -dx; r = dx;", "-2.5"},
        {"dx = -4; x = -dx; dx = -(dx * 2); r = x * 100 + dx;", "408"},
        {"a = 7; b = ~a; a = -a; r = a * 100 + b;", "-708"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.program);
        for (bool bytecode : {true, false}) {
            // Each row runs twice, so position, instance variables and globals are set back before
            // each run. Otherwise the first row, which takes x from 10 to 13, would give 16 the
            // second time.
            self->i_x = 10;
            self->i_y = 20;
            self->m_pVariables->Clear();
            Variable_Global_Init();
            EXPECT_EQ(R(row.program, nullptr, bytecode), row.r) << (bytecode ? "bytecode" : "tree");
        }
    }
}

TEST_F(InstanceVariables, WithBlocksWriteTheInstanceTheyVisit) {
    // The block visits both instances. In self dx becomes 10 and x 20; in the second one dx
    // becomes 1 and x 2. d is set outside the block and read after it, so r = 1 also shows that
    // self is back.
    CInstance* other = Instance(m_object, 1, 2);
    const std::string program = "d = 1; with (" + std::to_string(m_object) + ") { dx = x; x += dx; } r = d;";
    EXPECT_EQ(R(program), "1");
    EXPECT_EQ(self->i_x, 20.0f);
    EXPECT_EQ(other->i_x, 2.0f);
    EXPECT_EQ(R("r = dx;", other), "1");
}

// Accessors put into the registry after it was filled.
int g_setterCalls = 0;
bool ReadNine(CInstance*, int32_t, VMValue* out) {
    Value_SetReal(out, 9);
    return true;
}
bool CountWrite(CInstance*, int32_t, VMValue*) {
    ++g_setterCalls;
    return true;
}

TEST_F(InstanceVariables, AReplacedAccessorIsTheOneCalled) {
    // The entry is changed in place, so a direct path that went to the field by itself would miss
    // both functions. Each read gives 9 and the two writes are only counted: r = (9 < 10) * 10 + 9
    // = 19, and the field stays 10.
    BuiltinVariable& x = BuiltinVariableTable[Variable_BuiltIn_Find("x")];
    x.getter = ReadNine;
    x.setter = CountWrite;
    g_setterCalls = 0;
    EXPECT_EQ(R("dx = 5; x = dx; x += dx; r = (x < 10) * 10 + x;"), "19");
    EXPECT_EQ(g_setterCalls, 2);
    EXPECT_EQ(self->i_x, 10.0f);
}

TEST_F(InstanceVariables, FailedReadsAndWritesNameTheVariable) {
    const struct {
        const char* program;
        const char* error;
    } rows[] = {
        {"s = '12'; x = s;", "Pop :: Execution Error - Variable set failed x - read only variable?"},
        {"d = 1; image_number = d;", "Pop :: Execution Error - Variable set failed image_number - read only variable?"},
        {"d = 0; dx = 1; dx /= d;", "DoDiv :: Divide by zero"},
    };
    for (const auto& row : rows) {
        const std::string error = Run(row.program);
        EXPECT_NE(error.find(row.error), std::string::npos) << row.program << ": " << error;
    }
    // The refused write of a text must leave x at its starting value.
    EXPECT_EQ(self->i_x, 10.0f);
    const std::string noInstance = RunWithoutInstance("r = x;");
    EXPECT_NE(noInstance.find("Push :: Execution Error - Variable Get -6.x(0, -1)"), std::string::npos) << noInstance;
    // The flag is global and is raised for this one run only, since other programs here read
    // variables that were not set.
    Variable_UninitialisedIsError = true;
    const std::string unset = Run("r = never_set;");
    Variable_UninitialisedIsError = false;
    EXPECT_NE(unset.find("Push :: Execution Error - Variable Get -6.never_set("), std::string::npos) << unset;
}

}  // namespace
