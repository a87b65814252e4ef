// The game model of ModelFixture with the real built-in variables and the
// compiler: script text runs on either interpreter for an instance of the
// room, and errors are caught instead of ending the process.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Compiler.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exec.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM.h"
#include "Files/Option/CommandLine.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Class.h"
#include "Files/Variable/Variable_Main.h"
#include "support/ModelFixture.h"

namespace testsupport {

class ScriptFixture : public ModelFixture {
protected:
    // The names the tests' programs use live in the process-wide name table;
    // made before the fixture counts its blocks.
    // Tables an earlier test left filled are emptied here too, so that the
    // fixture's count sees only what this test makes.
    ScriptFixture() {
        for (const char* name : {"r", "s", "t"}) Code_Variable_Find(name);
        Code_Function_Free();
        Code_Constant_Free();
        Variable_Shutdown();
        Sprite_Clear();
        Object_FreeEventLists();
        Object_FreeAll();
        Code_FreeArgumentSlots();
    }
    void SetUp() override {
        ModelFixture::SetUp();
        Code_Function_Free();
        Code_Constant_Free();
        Code_Constant_RegisterBuiltins();
        Variable_BuiltIn_Init();
        Variable_Global_Init();
        Code_Compiler_Install();
        VM_SetExitHook([](int) { s_exited = true; });
        m_dialogs = g_ErrorDialogs;
        g_ErrorDialogs = false;
        ResetErrors();
        m_object = Object("thing");
        self = Instance(m_object, 10, 20);
    }
    void TearDown() override {
        VM_SetExitHook(nullptr);
        g_ErrorDialogs = m_dialogs;
        g_UseBytecode = true;
        ResetErrors();
        std::free(LastErrorText);
        LastErrorText = nullptr;
        Code_FreeArgumentSlots();
        Variable_Shutdown();
        Code_Function_Free();
        Code_Constant_Free();
        ModelFixture::TearDown();
    }

    static void ResetErrors() {
        s_exited = false;
        ErrorQuitting = 0;
        ErrorOccurred = 0;
        CodeErrorFlag = 0;
    }

    // Runs a program for the instance; "" when it ran through, else the
    // message of the error that stopped it.
    std::string Run(const std::string& text, CInstance* inst = nullptr, bool bytecode = true) {
        ResetErrors();
        g_UseBytecode = bytecode;
        std::string source = text;
        CCode code(source.c_str(), false);
        if (!code.Compile("test")) return std::string("compile: ") + (CodeErrorText ? CodeErrorText : "");
        VMValue result{};
        const bool ok = Code_Execute(inst != nullptr ? inst : self, inst != nullptr ? inst : self, &code, &result);
        Value_Free(&result);
        if (ok && !s_exited && ErrorQuitting == 0) return "";
        if (LastErrorText != nullptr) return LastErrorText;
        return CodeErrorText != nullptr ? CodeErrorText : "failed";
    }

    // The value of the instance variable r after running the program, as text
    // ('...' for a string); "error: ..." when the program failed.
    std::string R(const std::string& text, CInstance* inst = nullptr, bool bytecode = true) {
        const std::string error = Run(text, inst, bytecode);
        if (!error.empty()) return "error: " + error;
        VMValue r{};
        CInstance* target = inst != nullptr ? inst : self;
        if (!Variable_GetValue(target, Code_Variable_Find("r"), ARRAY_WHOLE_VALUE, &r)) return "unset";
        std::string out;
        if (Value_Kind(&r) == VALUE_STRING) {
            out = std::string("'") + (r.str != nullptr ? r.str : "") + "'";
        } else {
            char buffer[48];
            std::snprintf(buffer, sizeof buffer, "%.10g", r.real);
            out = buffer;
        }
        Value_Free(&r);
        return out;
    }

    static std::string Num(double v) {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%.10g", v);
        return buffer;
    }

    CInstance* self = nullptr;
    int32_t m_object = -1;
    static inline bool s_exited = false;

private:
    bool m_dialogs = true;
};

}  // namespace testsupport
