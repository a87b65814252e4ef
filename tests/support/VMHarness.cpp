/*
 * Runs assembled bytecode directly on the interpreter, with exit, dialogs and script lookup
 * replaced, and turns the outcome into text a test can compare. The constructor installs the hooks
 * and registers small test built-ins, AddScript makes further code available by index, and Run
 * assembles, executes and gathers result, error and exit into a VMRun. Hooks and built-ins reach
 * their data through globals and statics, so only one harness may be alive at a time. Calls noted
 * by "rec" pile up over several runs until the next harness is built.
 */
#include "VMHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Option/CommandLine.h"
#include "Files/Variable/Variable_Main.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "Shim/Win32/Win32Shim.h"
#include "VMAssembler.h"

namespace testsupport {
namespace {
int g_exitCode = 0;
bool g_exited = false;
// Its pointers are borrowed: the CCode objects belong to the harness's m_scripts.
std::map<int32_t, CCode*>* g_scriptMap = nullptr;

// Keeps the arguments as text, so the record stays readable after the interpreter has released the
// values. The script gets the argument count back.
void Rec(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    std::vector<std::string> call;
    for (int32_t i = 0; i < argc; ++i) call.push_back(ValueText(args[i]));
    VMHarness::Recorded().push_back(call);
    result->real = argc;
}
void MakeInt32(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    result->kind = VALUE_INT32;
    result->v64 = 0;
    // The conversion cuts towards zero: 3.9 becomes 3 and -3.9 becomes -3.
    result->v32 = int32_t(args[0].real);
}
void MakeInt64(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    result->kind = VALUE_INT64;
    result->v64 = int64_t(args[0].real);
}
void MakeArray(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // Arguments become elements 0, 1, 2 and so on; with none, the result stays as the caller
    // prepared it.
    for (int32_t i = 0; i < argc; ++i) Array_SetElement(result, &args[i], i);
}
void MakeUndefined(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) { result->kind = VALUE_UNDEFINED; }
void MakeMarked(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    result->real = 3;
    // A real with an extra flag bit in its kind. ValueText compares the whole kind, so it would
    // print this as "kind:" and a number, not as 3.
    result->kind = VALUE_REAL | VALUE_MARK_LIST;
}
// Starts a second interpreter run from within a built-in, while the outer one is still under way.
// It then notes whether CurrentContext is back at the outer run's context and which
// ScriptArgumentCount is visible, for the test to check.
void Nested(VMValue* result, CInstance* self, CInstance* other, int32_t, VMValue*) {
    VMContext* before = CurrentContext;
    auto code = vmasm::Assemble(VMHarness::NestedProgram());
    VMRunCode("nested", self, other, code.get(), result, nullptr, nullptr);
    VMHarness::NestedRestoredContext() = CurrentContext == before;
    VMHarness::NestedArgumentCountSeen() = ScriptArgumentCount;
}
}  // namespace

std::string ValueText(const VMValue& v) {
    char text[64];
    switch (v.kind) {
        case VALUE_REAL: std::snprintf(text, sizeof text, "%.17g", v.real); return text;
        case VALUE_STRING: return std::string("\"") + (v.str ? v.str : "<null>") + "\"";
        case VALUE_INT32: return "i:" + std::to_string(v.v32);
        case VALUE_INT64: return "l:" + std::to_string(v.v64);
        case VALUE_UNDEFINED: return "undefined";
        case VALUE_ARRAY: return "array";
        default: return "kind:" + std::to_string(v.kind);
    }
}

std::vector<std::vector<std::string>>& VMHarness::Recorded() {
    static std::vector<std::vector<std::string>> calls;
    return calls;
}
std::string& VMHarness::NestedProgram() {
    static std::string program;
    return program;
}
bool& VMHarness::NestedRestoredContext() {
    static bool restored;
    return restored;
}
int32_t& VMHarness::NestedArgumentCountSeen() {
    static int32_t seen;
    return seen;
}

int32_t VMHarness::Builtin(const char* name) {
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
    };
    static const Entry entries[] = {{"rec", Rec},           {"int32", MakeInt32},         {"int64", MakeInt64},
                                    {"array", MakeArray},   {"undefined", MakeUndefined}, {"marked", MakeMarked},
                                    {"nested", Nested}};
    int32_t id = -1;
    // The function table outlives a harness, so a name already in it is reused; without this look
    // each new harness would register the built-ins again.
    for (int32_t i = 0; i < BuiltinFunctionCount; ++i)
        if (std::strcmp(BuiltinFunctionTable[i].name, name) == 0) return i;
    // Register's return value is one more than the new function's id, hence the - 1. An unknown
    // name leaves id at -1.
    for (const auto& e : entries)
        if (std::strcmp(e.name, name) == 0) id = Code_Function_Register(e.name, e.routine, -1) - 1;
    return id;
}

VMHarness::VMHarness() {
    g_exitCode = 0;
    VM_SetExitHook([](int code) {
        g_exited = true;
        g_exitCode = code;
    });
    // Answers 1 to each report, even one that allows ignoring, where ScriptHarness would answer 0
    // and go on.
    Shim_SetErrorDialogHook([](const std::string&, bool) { return 1; });
    Shim_SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return SHIM_IDOK; });
    g_ErrorDialogs = true;
    ErrorQuitting = 0;
    ErrorOccurred = 0;
    SuppressErrorOutput = 0;
    g_VMServices = VMServices{};
    g_scriptMap = nullptr;
    Variable_Global_Init();
    Recorded().clear();
    for (const char* n : {"rec", "int32", "int64", "array", "undefined", "marked", "nested"}) Builtin(n);
}

VMHarness::~VMHarness() {
    // Argument slots may still hold strings, so they are freed before the count of live string
    // slots is checked.
    Code_FreeArgumentSlots();
    EXPECT_EQ(VM_LiveStringSlots(), 0) << "a string entry was left unreleased";
    VM_SetExitHook(nullptr);
    Shim_SetErrorDialogHook(nullptr);
    Shim_SetMessageBoxHook(nullptr);
    // The script lookup is taken out before the map it reads is deleted.
    g_VMServices = VMServices{};
    delete g_scriptMap;
    g_scriptMap = nullptr;
    Variable_Global_Init();
    ErrorQuitting = 0;
}

// With null assembly the script can still be looked up but has no bytecode, so a test can try a
// call to such a script.
void VMHarness::AddScript(int32_t index, const char* assembly, const char* name) {
    auto code = std::make_unique<CCode>("", false);
    if (assembly) {
        std::string error;
        code->m_pVMCode = vmasm::Assemble(assembly, &error).release();
        EXPECT_NE(code->m_pVMCode, nullptr) << error;
    }
    code->m_pName = VMStringDup(name);
    code->m_CodeIndex = index;
    if (g_scriptMap == nullptr) g_scriptMap = new std::map<int32_t, CCode*>;
    (*g_scriptMap)[index] = code.get();
    // The move empties code, so its raw pointer had to go into the map first. Adding an index
    // again destroys the old script only here, when the map already points to the new one.
    m_scripts[index] = std::move(code);
    g_VMServices.scriptCode = [](int32_t index, CCode** out) {
        auto it = g_scriptMap->find(index);
        if (it == g_scriptMap->end()) return false;
        *out = it->second;
        return true;
    };
}

std::string LastErrorMessage() {
    if (!ErrorOccurred || LastErrorText == nullptr) return "";
    std::string text = LastErrorText;
    size_t start = text.find("\n\n\n");
    if (start == std::string::npos) return text;
    start += 3;
    size_t end = text.find("\nat ", start);
    size_t end2 = text.find("\n at ", start);
    // npos is the largest size_t, so this picks the earlier match, or the only one.
    if (end2 < end) end = end2;
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

VMRun VMHarness::Run(const std::string& assembly, CInstance* self, CInstance* other, VMBuffer* debugPairs,
                     const char* source) {
    std::string error;
    auto code = vmasm::Assemble(assembly, &error);
    EXPECT_NE(code, nullptr) << error;
    VMRun run;
    if (!code) return run;
    ErrorOccurred = 0;
    ErrorQuitting = 0;
    g_exitCode = 0;
    g_exited = false;
    VMValue result{};
    // Set beforehand so that code which returns nothing leaves value "", as does code that returns
    // undefined.
    result.kind = VALUE_UNDEFINED;
    VMRunCode("test", self, other, code.get(), &result, debugPairs, source);
    if (result.kind != VALUE_UNDEFINED) run.value = ValueText(result);
    // The text had to be taken first, since the value's string is released here.
    Value_Free(&result);
    run.error = LastErrorMessage();
    run.exitCode = g_exitCode;
    run.exited = g_exited;
    // ErrorOccurred stays set, so LastErrorMessage can still be asked after the run; the next Run
    // clears it.
    ErrorQuitting = 0;
    return run;
}

}  // namespace testsupport
