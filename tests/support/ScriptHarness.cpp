/*
 * Sets up the script engine's global state for a test, compiles script text and runs it, or calls
 * one built-in through assembled bytecode. Run goes through Compile and then Execute; Eval adds an
 * assignment to "r" and reads it back with Var. Both ways of running are framed by BeginRun and
 * EndRun, which clear the error state and then collect what the hooks and LastErrorMessage saw.
 * The tables, hooks and error flags are process-wide, so two harnesses must not be alive at once.
 */
#include "ScriptHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Compiler.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exec.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM.h"
#include "Files/Option/CommandLine.h"
#include "Files/Variable/Variable_Class.h"
#include "Files/Variable/Variable_Main.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "Shim/Win32/Win32Shim.h"
#include "VMAssembler.h"
#include "VMHarness.h"

namespace testsupport {

namespace {
// Kept outside the class because the exit hook captures nothing; EndRun copies it into exited.
bool g_harnessExited = false;
}

ScriptHarness::ScriptHarness(std::initializer_list<void (*)()> families) {
    Code_Function_Free();
    for (auto* init : families) init();
    Code_Constant_Free();
    Code_Constant_RegisterBuiltins();
    Code_Compiler_Install();
    Variable_Global_Init();
    VM_SetExitHook([](int) { g_harnessExited = true; });
    // Ignore where the report allows it, so the code goes on as after a
    // non-fatal error; a fatal report can only abort.
    Shim_SetErrorDialogHook([this](const std::string&, bool allowIgnore) {
        ++reports;
        if (!allowIgnore) fatal = true;
        return allowIgnore ? 0 : 1;
    });
    Shim_SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return SHIM_IDOK; });
    ErrorQuitting = 0;
    ErrorOccurred = 0;
    SuppressErrorOutput = 0;
    self.i_id = 100001;
    other.i_id = 100002;
}

ScriptHarness::~ScriptHarness() {
    m_codes.clear();
    delete self.m_pVariables;
    delete other.m_pVariables;
    self.m_pVariables = other.m_pVariables = nullptr;
    Code_FreeArgumentSlots();
    VM_SetExitHook(nullptr);
    // This hook holds a pointer to the harness, so it must not outlive it.
    Shim_SetErrorDialogHook(nullptr);
    Shim_SetMessageBoxHook(nullptr);
    Code_Function_Free();
    Code_Constant_Free();
    delete GlobalVariables;
    GlobalVariables = nullptr;
    g_UseBytecode = true;
    ErrorQuitting = 0;
    ErrorOccurred = 0;
}

CCode* ScriptHarness::Compile(const std::string& program) {
    compileError.clear();
    Code_Compiler_Install();
    // A list keeps its strings in place as it grows, so the pointer handed to each earlier CCode
    // stays valid; a vector would move short texts.
    m_texts.push_back(program);
    auto code = std::make_unique<CCode>(m_texts.back().c_str(), false);
    g_UseBytecode = true;  // keeps both the tree and the bytecode
    // A failed compile destroys the code on return, while its text stays in m_texts until the
    // harness goes.
    if (!code->Compile("test")) {
        compileError = CodeErrorText != nullptr ? CodeErrorText : "?";
        return nullptr;
    }
    m_codes.push_back(std::move(code));
    return m_codes.back().get();
}

void ScriptHarness::BeginRun() {
    error.clear();
    reports = 0;
    fatal = false;
    g_harnessExited = false;
    ErrorOccurred = 0;
    ErrorQuitting = 0;
}

// What the run reported, and the quit flag an error set cleared for the next.
void ScriptHarness::EndRun() {
    error = LastErrorMessage();
    exited = g_harnessExited;
    ErrorQuitting = 0;
}

bool ScriptHarness::Execute(CCode* code, bool bytecode) {
    // The old variables go at the start of the next run, not at the end of this one, so Var can
    // still read them in between.
    delete self.m_pVariables;
    delete other.m_pVariables;
    self.m_pVariables = new CVariableList();
    other.m_pVariables = new CVariableList();
    BeginRun();
    g_UseBytecode = bytecode;
    VMValue result{};
    bool ok = Code_Execute(&self, &other, code, &result);
    Value_Free(&result);
    EndRun();
    return ok && !exited;
}

bool ScriptHarness::Run(const std::string& program, bool bytecode) {
    // A failed compile never reaches BeginRun, so an old run-time message has to be cleared here.
    error.clear();
    CCode* code = Compile(program);
    return code != nullptr && Execute(code, bytecode);
}

HeldValue ScriptHarness::Eval(const std::string& expression, bool bytecode) {
    HeldValue out;
    out.v.kind = VALUE_UNDEFINED;
    if (!Run("r = " + expression, bytecode)) return out;
    return Var("r");
}

HeldValue ScriptHarness::Var(const char* name) {
    HeldValue out;
    out.v.kind = VALUE_UNDEFINED;
    if (self.m_pVariables != nullptr) self.m_pVariables->Get(Code_Variable_Find(name), ARRAY_WHOLE_VALUE, &out.v);
    return out;
}

// Writes a small assembly program and runs it without the script compiler. For id 7 with the
// arguments 2.5 and "ab" it is push.s "ab", conv.s.v, push.d 2.5, conv.d.v, call.i 7 2, ret.v. The
// result goes straight into out, which releases it.
HeldValue ScriptHarness::CallCompiled(const char* name, const std::vector<CallArg>& args) {
    HeldValue out;
    out.v.kind = VALUE_UNDEFINED;
    int32_t id = -1;
    // EXPECT, since gtest's ASSERT macros need a function returning void; the test of id below
    // then stops the call.
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    if (id < 0) return out;
    // The first argument ends on top of the stack: the last is pushed first.
    std::string assembly;
    char line[64];
    for (auto a = args.rbegin(); a != args.rend(); ++a) {
        if (const double* d = std::get_if<double>(&*a)) {
            // Seventeen significant digits bring the same double back, and the longest such line
            // is 41 characters, within the 64.
            std::snprintf(line, sizeof line, "push.d %.17g\nconv.d.v\n", *d);
            assembly += line;
        } else {
            assembly += "push.s \"" + std::get<std::string>(*a) + "\"\nconv.s.v\n";
        }
    }
    std::snprintf(line, sizeof line, "call.i %d %d\nret.v\n", int(id), int(args.size()));
    assembly += line;
    std::string problem;
    auto code = vmasm::Assemble(assembly, &problem);
    EXPECT_NE(code, nullptr) << problem;
    if (!code) return out;
    BeginRun();
    VMRunCode(name, &self, &other, code.get(), &out.v, nullptr, nullptr);
    EndRun();
    return out;
}

std::string ValueForm(const VMValue& v) {
    char buffer[40];
    switch (Value_Kind(&v)) {
        case VALUE_REAL:
            // Whole numbers below 1e17 print in full, 3.0 as "3"; from there on the loop below
            // decides, giving "1e+17" for 1e17 and "inf" for infinity.
            if (v.real == std::trunc(v.real) && std::fabs(v.real) < 1e17) {
                std::snprintf(buffer, sizeof buffer, "%.0f", v.real);
                return buffer;
            }
            std::snprintf(buffer, sizeof buffer, "%.17g", v.real);
            // The shortest form that reads back the same number.
            for (int digits = 1; digits <= 17; ++digits) {
                char shorter[40];
                std::snprintf(shorter, sizeof shorter, "%.*g", digits, v.real);
                if (std::strtod(shorter, nullptr) == v.real) return shorter;
            }
            // Only NaN gets here, as it never equals itself; seventeen digits bring back every
            // other double.
            return buffer;
        case VALUE_STRING: return std::string("\"") + (v.str ? v.str : "") + "\"";
        case VALUE_ARRAY: {
            // The length is that of row 0; an array without rows counts as 0.
            int32_t n = v.arr != nullptr && v.arr->rowCount > 0 ? v.arr->rows[0].length : 0;
            return "array[" + std::to_string(n) + "]";
        }
        case VALUE_INT32: return "i:" + std::to_string(v.v32);
        case VALUE_INT64: return "l:" + std::to_string(v.v64);
        case VALUE_UNDEFINED: return "undefined";
        case VALUE_PTR: return "ptr";
        default: return "kind " + std::to_string(Value_Kind(&v));
    }
}

}  // namespace testsupport
