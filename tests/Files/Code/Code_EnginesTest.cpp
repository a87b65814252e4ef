// The same source text on the tree interpreter and, compiled to bytecode, on
// the bytecode interpreter: equal results where the engines agree, and the
// differences the language keeps on purpose pinned where they do not.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CompilerTestSupport.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exec.h"
#include "Files/Code/VM.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/CommandLine.h"
#include "Files/Variable/Variable_Class.h"
#include "Platform/Hash.h"

using compilertest::Compile;

namespace {

constexpr int32_t kObject = 5;

CHash<CInstance>* s_instances = nullptr;

int32_t CollectObject(int32_t code, CInstance** out, int32_t capacity) {
    CObject* object = Object_Get(code);
    if (object == nullptr) return 0;
    int32_t n = 0;
    for (auto* node = object->m_Instances.GetFirst(); node != nullptr; node = node->next, ++n) {
        if (n < capacity) out[n] = node->item;
    }
    return n;
}

CInstance* FindActive(int32_t id) {
    CInstance* i = Instance_Find(id);
    return i != nullptr && !i->i_marked && !i->i_deactivated ? i : nullptr;
}

class Engines : public compilertest::CompilerTest {
protected:
    void SetUp() override {
        CompilerTest::SetUp();
        Variable_Global_Init();
        m_saved = g_VMServices;
        g_VMServices.collectInstances = CollectObject;
        g_VMServices.findActiveInstance = FindActive;
        Object_InitTable();
        auto* object = new CObject();
        object->m_index = kObject;
        g_ObjectHash->Insert(kObject, object);
        s_instances = new CHash<CInstance>(64, HASH_KEEP);
        g_InstanceHash = s_instances;
        m_self.i_id = 100001;
        m_other.i_id = 100002;
    }
    void TearDown() override {
        for (auto& i : m_members) delete i->m_pVariables;
        m_members.clear();
        delete m_self.m_pVariables;
        delete m_other.m_pVariables;
        m_self.m_pVariables = m_other.m_pVariables = nullptr;
        g_InstanceHash = nullptr;
        delete s_instances;
        delete g_ObjectHash;
        g_ObjectHash = nullptr;
        g_VMServices = m_saved;
        delete GlobalVariables;
        GlobalVariables = nullptr;
        g_UseBytecode = true;
        CompilerTest::TearDown();
    }

    // An instance of the test object with k = its number.
    void AddMember(int k) {
        auto inst = std::make_unique<CInstance>();
        inst->i_id = 100100 + k;
        inst->m_pVariables = new CVariableList();
        VMValue v{};
        v.real = k;
        inst->m_pVariables->Set(Code_Variable_Find("k"), ARRAY_WHOLE_VALUE, &v);
        Object_Get(kObject)->m_Instances.Add(inst.get());
        s_instances->Insert(inst->i_id, inst.get());
        m_members.push_back(std::move(inst));
    }

    // Runs the program on one engine and prints self's r.
    std::string R(const std::string& text, bool bytecode) {
        delete m_self.m_pVariables;
        delete m_other.m_pVariables;
        m_self.m_pVariables = new CVariableList();
        m_other.m_pVariables = new CVariableList();
        g_UseBytecode = bytecode;
        auto compiled = Compile(text);
        if (!compiled->ok) return "compile error: " + compiled->error;
        VMValue result{};
        bool ok = Code_Execute(&m_self, &m_other, compiled->code.get(), &result);
        Value_Free(&result);
        if (!ok) return "error";
        VMValue r{};
        m_self.m_pVariables->Get(Code_Variable_Find("r"), ARRAY_WHOLE_VALUE, &r);
        std::string out;
        if (r.kind == VALUE_STRING) {
            out = std::string("'") + r.str + "'";
        } else {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%g", r.real);
            out = buffer;
        }
        Value_Free(&r);
        return out;
    }

    // Runs the program on one engine and gives self's r exactly: its kind
    // and every digit, or "stopped" when the run stopped with an error.
    std::string Exact(const std::string& text, bool bytecode) {
        delete m_self.m_pVariables;
        m_self.m_pVariables = new CVariableList();
        g_UseBytecode = bytecode;
        auto compiled = Compile(text);
        if (!compiled->ok) return "compile error: " + compiled->error;
        VMValue result{};
        const bool ok = Code_Execute(&m_self, &m_other, compiled->code.get(), &result);
        Value_Free(&result);
        if (!ok || CodeErrorFlag != 0) {
            CodeErrorFlag = 0;
            return "stopped";
        }
        VMValue r{};
        if (!m_self.m_pVariables->Get(Code_Variable_Find("r"), ARRAY_WHOLE_VALUE, &r)) return "unset";
        std::string out;
        if (r.kind == VALUE_STRING) {
            out = std::string("'") + (r.str != nullptr ? r.str : "") + "'";
        } else {
            char buffer[48];
            std::snprintf(buffer, sizeof buffer, "%u:%.17g", r.kind, r.real);
            out = buffer;
        }
        Value_Free(&r);
        return out;
    }

    CInstance m_self, m_other;
    std::vector<std::unique_ptr<CInstance>> m_members;
    VMServices m_saved;
};

struct EngineCase {
    const char* text;
    const char* tree;
    const char* bytecode;  // null: the same as the tree interpreter
};

TEST_F(Engines, SameTextOnBothEngines) {
    const EngineCase cases[] = {
        // Arithmetic and text.
        {"a = 7; b = 2; r = a / b", "3.5", nullptr},
        {"a = -7; r = a div 2", "-3", nullptr},
        {"a = -7; r = a mod 3", "-1", nullptr},
        {"a = 7.5; r = a mod 2", "1.5", nullptr},
        {"a = 3; r = a * 'ab'", "'ababab'", nullptr},
        {"a = 'ab'; r = a + 'cd'", "'abcd'", nullptr},
        // An empty text repeated is empty at once, folded or at run time.
        {"r = 1771105094 * ''", "''", nullptr},
        {"a = 1771105094; b = ''; r = a * b", "''", nullptr},
        // A long repeat is left to run: the same text as a short one folded.
        {"a = 40000; b = 'ab'; r = 40000 * 'ab' == a * b", "1", nullptr},
        // A comparison's truth times a text is a text on both engines.
        {"a = 1; b = 2; r = (a < b) * 'ab'", "'ab'", nullptr},
        {"a = 1; b = 2; r = (a > b) * 'ab' + 'c'", "'c'", nullptr},
        {"a = 'abc'; r = a < 'abd'", "1", nullptr},
        {"a = 6; r = a | 1", "7", nullptr},
        // Bitwise: the tree rounds to int32; the bytecode truncates reals to
        // 64-bit integers and shifts an int32 in 32 bits, anything else in 64.
        {"a = 1; r = a << 33", "2", "8.58993e+09"},
        {"r = 1 << 33", "2", "8.58993e+09"},
        {"a = 4278190080; r = a >> 24", "-128", "255"},
        {"r = 4278190080 >> 24", "-128", "255"},
        {"a = 4278190080; r = (a >> 24) & 255", "128", "255"},
        {"a = 4278190080; r = a & 255", "0", nullptr},
        {"a = 4278190080; r = a & 4278190080", "-2.14748e+09", "4.27819e+09"},
        {"a = 4278190080; r = ~a", "2.14748e+09", "-4.27819e+09"},
        {"a = 4278190081; r = a | 1; r ^= 4278190080", "1", nullptr},
        {"a = 2.5; r = a | 0", "2", nullptr},
        {"a = 3.5; r = a | 0", "4", "3"},
        {"a = 3.7; r = 1 << a", "16", "8"},
        {"a = -8; r = a >> 70", "-1", nullptr},
        {"a = 5; r = -a + ~a", "-11", nullptr},
        {"a = 0; r = not a and 1", "1", nullptr},
        {"r = 2; r += 3; r *= 2; r -= 1; r /= 3", "3", nullptr},
        {"r = 6; r |= 1; r &= 5; r ^= 1", "4", nullptr},
        // Comparisons: exact on the tree, within the epsilon in bytecode.
        {"a = 1.000001; r = a == 1", "0", "1"},
        {"a = 1.000001; r = a > 1", "1", "0"},
        // Conditions: "if" above 0.5 on both; loops test >= 0.5 on the tree only.
        {"a = 0.5; if a r = 1 else r = 2", "2", nullptr},
        {"a = 0.5; r = 0; while a { r += 1; a = 0 }", "1", "0"},
        // Loops, break and continue.
        {"r = 0; repeat 3 { r += 1; continue; r += 10 }", "3", nullptr},
        {"r = 0; repeat 0 r += 1", "0", nullptr},
        {"r = 0; do { r += 1; if r < 3 continue } until r >= 3", "3", nullptr},
        {"i = 0; r = 0; while i < 5 { i += 1; if i == 3 break; r += i }", "3", nullptr},
        {"r = 0; for (i = 0; i < 4; i += 1) { if i == 1 continue; r += i }", "5", nullptr},
        {"r = 0; repeat 3 { switch 1 { case 1: r += 1; continue } r += 10 }", "3", nullptr},
        // Outside a loop, break ends the tree run but generates nothing in bytecode.
        {"r = 0; break; r = 1", "0", "1"},
        {"r = 0; continue; r = 1", "0", "1"},
        {"r = 0; exit; r = 1", "0", nullptr},
        // Switch: labels in order, fall-through, string labels.
        {"a = 2; r = 0; switch a { default: r = 9; break; case 2: r = 2 }", "9", nullptr},
        {"a = 2; r = 0; switch a { case 1: r = 1; case 2: r += 2; case 3: r += 3; break; case 4: r = 4 }", "5",
         nullptr},
        {"a = 'x'; r = 0; switch a { case 'x': r = 1 }", "1", nullptr},
        {"a = 9; r = 0; switch a { case 1: r = 1; case 2: r = 2 }", "0", nullptr},
        // Variables.
        {"var v; v = 3; r = v", "3", nullptr},
        {"globalvar g; g = 4; r = global.g", "4", nullptr},
        {"a[1, 2] = 5; a[3] = 1; r = a[1, 2] + a[3]", "6", nullptr},
        {"a[f2i()] = 1", "compile", nullptr},
        {"r = 0; with (noone) r = 1", "0", nullptr},
        {"r = 0; with (self) r = 1", "1", nullptr},
        {"r = 0; with (other) other.r = 1", "1", nullptr},
        {"r = count(1, 'a', 3)", "3", nullptr},
    };
    for (const EngineCase& c : cases) {
        if (std::string(c.tree) == "compile") continue;
        std::string tree = R(c.text, false);
        std::string bytecode = R(c.text, true);
        EXPECT_EQ(tree, c.tree) << "tree: " << c.text;
        EXPECT_EQ(bytecode, c.bytecode != nullptr ? c.bytecode : c.tree) << "bytecode: " << c.text;
    }
}

// Folding never changes a result: every operator the folder takes, over
// constants, gives on each engine what it gives over the same values in
// variables, bit for bit, or stops where that stops. Numbers around 2^31,
// 2^53 and 2^63, halves, fractions, a divisor the bytecode takes for zero,
// and texts.
TEST_F(Engines, ConstantsFoldToWhatVariablesGive) {
    const char* const values[] = {"0",          "1",           "2",          "-3",         "7",
                                  "0.5",        "2.7",         "-2.5",       "0.1",        "0.00000000001",
                                  "33",         "2147483648",  "-2147483649", "4294967296", "5000000000",
                                  "9007199254740993",          "-9223372036854775808",     "100000000000000000000",
                                  "''",         "'ab'",        "'abd'"};
    const char* const binary[] = {"+", "-",  "*",  "/",  "div", "mod", "&&", "||", "^^", "|",  "&",
                                  "^", "<<", ">>", "==", "!=",  "<",   "<=", ">",  ">=", "="};
    const char* const unary[] = {"-", "!", "~", "+"};
    const uint8_t savedSuppress = SuppressErrorOutput;
    SuppressErrorOutput = 1;  // a stopped run is a result here, not a fatal error
    int compared = 0;
    for (bool bytecode : {true, false}) {
        auto check = [&](const std::string& constants, const std::string& variables, bool mayStayUnfolded) {
            g_UseBytecode = bytecode;
            auto compiled = Compile(constants);
            if (!compiled->ok) {
                // Refused at compile time (1/0 and the like), never unread.
                EXPECT_EQ(compiled->error.find("expected"), std::string::npos) << constants << compiled->error;
                return;
            }
            const std::string folded = Exact(constants, bytecode);
            const std::string run = Exact(variables, bytecode);
            EXPECT_EQ(folded, run) << (bytecode ? "bytecode: " : "tree: ") << constants;
            const CodeNode* value = &compiled->code->m_pTree->children[0].children[1];
            if (run != "stopped" && !mayStayUnfolded) {
                EXPECT_EQ(value->kind, NODE_CONSTANT) << (bytecode ? "bytecode: " : "tree: ") << constants;
            }
            ++compared;
        };
        for (const char* l : values) {
            for (const char* op : unary)
                check(std::string("r = ") + op + "(" + l + ")", std::string("a = (") + l + "); r = " + op + " a",
                      false);
            for (const char* r : values) {
                for (const char* op : binary) {
                    // A text repeated past the longest text is left to run.
                    const bool repeat = std::string(op) == "*" && r[0] == '\'';
                    check(std::string("r = (") + l + ") " + op + " (" + r + ")",
                          std::string("a = (") + l + "); b = (" + r + "); r = a " + op + " b", repeat);
                }
            }
        }
        // A folded typed result (64-bit integer, truth) feeding another operator,
        // long repeats among them.
        const char* const nested[][4] = {
            {"100000", "|", "0", "'x'"}, {"3", "|", "0", "'x'"},   {"4294967296", "|", "0", "1"},
            {"1", "<<", "33", "2"},      {"100000", "<", "1", "'x'"}, {"70000", "+", "0", "'y'"},
        };
        for (const auto& n : nested) {
            const std::string op = std::string(n[3]) == "1" || std::string(n[3]) == "2" ? " + " : " * ";
            check(std::string("r = ((") + n[0] + ") " + n[1] + " (" + n[2] + "))" + op + "(" + n[3] + ")",
                  std::string("a = (") + n[0] + "); b = (" + n[2] + "); c = (" + n[3] + "); r = (a " + n[1] +
                      " b)" + op + "c",
                  true);
        }
    }
    SuppressErrorOutput = savedSuppress;
    CodeErrorFlag = 0;
    EXPECT_GT(compared, 10000);
}

TEST_F(Engines, WithVisitsInstancesInEachEnginesOrder) {
    AddMember(1);
    AddMember(2);
    // Two instances: both engines in list order.
    const char* text = "r = 0; with (5) other.r = other.r * 10 + k";
    EXPECT_EQ(R(text, false), "12");
    EXPECT_EQ(R(text, true), "12");
    // Three or more: the bytecode walks them backwards.
    AddMember(3);
    EXPECT_EQ(R(text, false), "123");
    EXPECT_EQ(R(text, true), "321");
    // An instance id, a destroyed member and break.
    m_members[1]->i_marked = true;
    EXPECT_EQ(R(text, false), "13");
    EXPECT_EQ(R("r = 0; with (100103) other.r = k", false), "3");
    EXPECT_EQ(R("r = 0; with (100103) other.r = k", true), "3");
    const char* breaking = "r = 0; with (5) { other.r += 1; break }";
    EXPECT_EQ(R(breaking, false), "1");
    EXPECT_EQ(R(breaking, true), "1");
}

TEST_F(Engines, ScriptsReturnTheirValueOnBothEngines) {
    static std::unique_ptr<compilertest::Compiled> withReturn, withoutReturn;
    CodeFunctionLookups.scriptFind = [](const char* name) {
        std::string n = name;
        return n == "ret" ? 0 : n == "noret" ? 1 : -1;
    };
    for (bool bytecode : {false, true}) {
        g_UseBytecode = bytecode;
        withReturn = Compile("return 42");
        withoutReturn = Compile("q = 7");
        g_CodeExecServices.scriptPerform = [](int32_t index, CInstance* self, CInstance* other, int32_t,
                                              VMValue* result, VMValue*) {
            CCode* code = (index == 0 ? withReturn : withoutReturn)->code.get();
            return Code_ExecuteForValue(self, other, code, result);
        };
        g_VMServices.scriptCode = [](int32_t index, CCode** code) {
            *code = (index == 0 ? withReturn : withoutReturn)->code.get();
            return index <= 1;
        };
        EXPECT_EQ(R("r = ret()", bytecode), "42") << bytecode;
        // Without return: the last statement's value on the tree, 0 in bytecode.
        EXPECT_EQ(R("r = noret()", bytecode), bytecode ? "0" : "7");
    }
    g_CodeExecServices = {};
    CodeFunctionLookups.scriptFind = nullptr;
    withReturn.reset();
    withoutReturn.reset();
}

TEST_F(Engines, ExpressionCodes) {
    m_self.m_pVariables = new CVariableList();
    for (bool bytecode : {false, true}) {
        g_UseBytecode = bytecode;
        auto compiled = Compile("count(1, 2) * 10 + 1", true);
        ASSERT_TRUE(compiled->ok);
        VMValue result{};
        EXPECT_TRUE(Code_Execute(&m_self, &m_other, compiled->code.get(), &result));
        EXPECT_EQ(result.kind, VALUE_REAL);
        EXPECT_EQ(result.real, 21.0) << bytecode;
        Value_Free(&result);
    }
}

}  // namespace
