// The bytecode interpreter running package code made of the fuzzer's bytes:
// a code entry and up to three scripts it may call, each in a block of
// exactly its size so any read past it is caught. Runs are kept finite:
// backward branches are turned forward and scripts call at most three deep.
//
// Input: [mode byte] then per code (entry first) a 2-byte little-endian
// length and that many bytes; the last code takes the rest. Mode: low 2 bits
// the script count; 0x04 runs word by word as while a debugger is connected;
// 0x08 runs as a debugger watch does, under a branch budget spent at the
// first periodic check. String pushes (types 6 and 7) find short texts,
// the empty one among them, so texts lie on the stack where runs stop.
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
#include "Platform/MemoryManager.h"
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

const char* const kTexts[] = {"", "ab", "hello", ""};
constexpr int32_t kTextCount = int32_t(sizeof kTexts / sizeof kTexts[0]);

const char* DebugText(int32_t index) { return index >= 0 && index < kTextCount ? kTexts[index] : nullptr; }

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
    VM_SetStringTable(kTexts, kTextCount);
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
    const bool wordByWord = (data[0] & 4) != 0;
    const bool watch = (data[0] & 8) != 0;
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
    g_VMServices.debugString = DebugText;
    g_VMServices.debugPoll = [] {};
    ErrorOccurred = 0;
    ErrorQuitting = 0;
    const int64_t blocksBefore = MemoryManager::BlocksInUse();
    VMValue result{};
    result.kind = VALUE_UNDEFINED;
    VMDebuggerConnected = wordByWord ? 1 : 0;
    CodeErrorFlag = 0;
    {
        VMBranchBudgetScope budget(watch ? 1 : -1);
        VMRunCode("fuzz", nullptr, nullptr, codes[0].buffer.get(), &result, nullptr, nullptr);
    }
    VMDebuggerConnected = 0;
    Value_Free(&result);
    // A text left in a string slot stays reachable, so the leak checker never
    // sees it: every run must give back the slots it took.
    if (VM_LiveStringSlots() != 0) __builtin_trap();
    for (Script& s : codes) s.code->m_pVMCode = nullptr;
    Code_FreeArgumentSlots();
    g_scripts = nullptr;
    codes.clear();
    // What the code stored in globals goes too; then every tracked block the
    // run took must be back, including texts whose pointers still lie in the
    // reused stack blocks, where the leak checker would take them as held.
    Variable_Global_Init();
    if (MemoryManager::BlocksInUse() != blocksBefore) __builtin_trap();
    return 0;
}
