// The three ways game code is run, and the tree interpreter that walks the
// syntax tree of code compiled from source when the bytecode interpreter is
// switched off.
#pragma once

#include <cstdint>
#include <optional>

#include "Files/Code/Code_Error.h"
#include "Files/Code/VM.h"
#include "Files/Code/Value.h"

class CCode;
class CInstance;

// Runs the code for self and other; the result receives what the code leaves.
// False after an error recorded with the compile-error text (tree interpreter).
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, VMValue* result);
// For events and creation code: a failure becomes a non-fatal report.
bool Code_ExecuteAndReport(CInstance* self, CInstance* other, CCode* code, VMValue* result);
// Runs one code object as event code for instance after instance, as
// Code_ExecuteAndReport with the result thrown away would for each.
class CodeRunPass {
public:
    explicit CodeRunPass(CCode* code);
    CodeRunPass(const CodeRunPass&) = delete;
    CodeRunPass& operator=(const CodeRunPass&) = delete;
    bool Run(CInstance* self, CInstance* other) {
        if (!m_vm) return RunEach(self, other);
        // What Code_Execute does around a run: bytecode runs always succeed.
        CodeErrorFlag = 0;
        const bool profiled = VM_ProfilerOn();
        if (profiled) ProfilerPush();
        m_vm->Run(self, other);
        if (profiled && g_VMServices.profilerPop != nullptr) g_VMServices.profilerPop();
        return true;
    }

private:
    bool RunEach(CInstance* self, CInstance* other);
    void ProfilerPush();

    CCode* m_code;
    std::optional<VMRunPass> m_vm;  // empty: each run goes through Code_ExecuteAndReport
};
// For scripts and expressions: a failure leaves the text "ERROR" as the result.
bool Code_ExecuteForValue(CInstance* self, CInstance* other, CCode* code, VMValue* result);

// Calls the tree interpreter makes into the game model and the extensions;
// each is null until its subsystem installs it, and a call then fails.
struct CodeExecServices {
    // Runs script index (id - 100000); false when it failed.
    bool (*scriptPerform)(int32_t index, CInstance* self, CInstance* other, int32_t argc, VMValue* result,
                          VMValue* args) = nullptr;
    // Runs extension function index (id - 500000); false when it failed.
    bool (*extensionCall)(int32_t index, CInstance* self, CInstance* other, int32_t argc, VMValue* args,
                          VMValue* result) = nullptr;
};
extern CodeExecServices g_CodeExecServices;

// Nested tree-interpreter runs (scripts calling scripts) allowed before a run
// fails instead of exhausting the machine stack.
constexpr int32_t CODE_MAX_NESTED_RUNS = 200;
