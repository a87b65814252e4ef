// The bytecode interpreter running package code made of the fuzzer's bytes:
// a code entry and up to three scripts it may call, each in a block of
// exactly its size so any read past it is caught. Runs are kept finite:
// backward branches are turned forward and scripts call at most three deep.
//
// Input: [script count (low 2 bits)] then per code (entry first) a 2-byte
// little-endian length and that many bytes; the last code takes the rest.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/VM.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VMBytecode.h"
#include "Files/Option/CommandLine.h"
#include "Files/Variable/Variable_Main.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "Shim/Win32/Win32Shim.h"

namespace {

constexpr int kMaxDepth = 3;

struct Script {
    std::unique_ptr<uint8_t[]> bytes;
    std::unique_ptr<VMBuffer> buffer;
    std::unique_ptr<CCode> code;
};

std::vector<Script>* g_scripts = nullptr;

void Answer(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue*) {
    result->kind = VALUE_REAL;
    result->real = argc;
}

bool Setup() {
    Shim_SetErrorDialogHook([](const std::string&, bool) { return 1; });
    Shim_SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return SHIM_IDOK; });
    VM_SetExitHook([](int) {});
    g_ErrorDialogs = true;
    SuppressErrorOutput = 1;
    Variable_Global_Init();
    Code_Function_Register("answer", Answer, -1);
    return true;
}

// Every word that would branch backwards or to itself branches one word on.
void Forward(uint8_t* bytes, size_t size) {
    for (size_t at = 0; at + 4 <= size; at += 4) {
        uint32_t word;
        std::memcpy(&word, bytes + at, 4);
        const int h = VM_Handler(word);
        const bool branch = h == VMH_B || h == VMH_BT || h == VMH_BF || h == VMH_PUSHENV || h == VMH_POPENV;
        if (branch && VM_BranchOffset(word) <= 0) {
            word = (word & 0xFF000000u) | 1u;
            std::memcpy(bytes + at, &word, 4);
        }
    }
}

Script MakeCode(const uint8_t* data, size_t size, int index) {
    Script s;
    s.bytes.reset(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(s.bytes.get(), data, size);
    Forward(s.bytes.get(), size);
    s.buffer = std::make_unique<VMBuffer>(s.bytes.get(), int32_t(size));
    s.code = std::make_unique<CCode>("", false);
    s.code->m_CodeIndex = index;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    if (size < 1 || size > 65536) return 0;
    const int scripts = data[0] & 3;
    size_t at = 1;
    std::vector<Script> codes;
    for (int i = 0; i <= scripts; ++i) {
        size_t length = size - at;
        if (i < scripts && at + 2 <= size) {
            length = std::min<size_t>(size_t(data[at]) | size_t(data[at + 1]) << 8, size - at - 2);
            at += 2;
        }
        codes.push_back(MakeCode(data + at, length, i - 1));
        at += length;
    }
    for (size_t i = 1; i < codes.size(); ++i) codes[i].code->m_pVMCode = codes[i].buffer.get();
    g_scripts = &codes;
    g_VMServices = VMServices{};
    g_VMServices.scriptCode = [](int32_t index, CCode** out) {
        if (CurrentContext == nullptr || CurrentContext->callDepth >= kMaxDepth) return false;
        if (index < 0 || size_t(index) + 1 >= g_scripts->size()) return false;
        *out = (*g_scripts)[size_t(index) + 1].code.get();
        return true;
    };
    ErrorOccurred = 0;
    ErrorQuitting = 0;
    VMValue result{};
    result.kind = VALUE_UNDEFINED;
    VMRunCode("fuzz", nullptr, nullptr, codes[0].buffer.get(), &result, nullptr, nullptr);
    Value_Free(&result);
    for (Script& s : codes) s.code->m_pVMCode = nullptr;
    Code_FreeArgumentSlots();
    g_scripts = nullptr;
    return 0;
}
