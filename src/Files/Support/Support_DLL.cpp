// External library functions: one table for the whole run, indexes never
// reused. Libraries load only from the game's own folder.
#include "Files/Support/Support_DLL.h"

#include <cstdio>
#include <cstring>

#include "Files/Base/Console.h"
#include "Files/Option/CommandLine.h"
#include "Files/Platform/cARRAY.h"
#include "Files/Support/Win32/Support_DLLM.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Win32Library.h"

bool Extension_CallExternal(int32_t index, int32_t argc, VMValue* args, VMValue* result);

namespace {

cARRAY_CLASS<DLLFunction> g_functions;
// Records in use are the slots below g_count. The array grows in steps, so its length may be
// larger and the slots between hold no defined function.
int g_count = 0;

// The copy comes from MEM_ALLOC because the record's destructor gives it back through
// MemoryManager::Free. text must not be null.
char* CopyText(const char* text) {
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(MEM_ALLOC(length + 1));
    std::memcpy(copy, text, length + 1);
    return copy;
}

// The module an earlier definition loaded from the same path (the last
// such definition counts), or null.
void* LoadedModule(const char* path) {
    void* module = nullptr;
    bool found = false;
    for (int i = 0; i < g_count; ++i) {
        const DLLFunction* f = g_functions.Get(i);
        if (f != nullptr && std::strcmp(f->m_pPath, path) == 0) {
            // Taking the last match matters after a free: older records of the path hold null,
            // while a later definition holds the newly loaded module. Sharing the module keeps one
            // handle per path, which DLL_Free releases once.
            module = f->m_Module;
            found = true;
        }
    }
    return found ? module : nullptr;
}

}  // namespace

// Releases only the two texts; the module may be shared with other records and is left to
// DLL_Free.
DLLFunction::~DLLFunction() {
    MemoryManager::Free(m_pPath);
    MemoryManager::Free(m_pName);
}

int DLL_Define(const char* dllName, const char* functionName, int callConvention, int argCount, const int* argKinds,
               bool resultIsString) {
    // DLL_Call lays arguments out in an array of DLL_MAX_ARGUMENTS, so the count is bounded here,
    // before anything is loaded.
    if (argCount < 0 || argCount > DLL_MAX_ARGUMENTS || functionName == nullptr) return -1;
    if (argCount > DLL_MAX_TEXT_CALL_ARGUMENTS) {
        for (int i = 0; i < argCount; ++i)
            if (argKinds[i] == 1) return -1;
    }
    const std::string path = DLL_ResolvePath(dllName);
    if (path.empty() || path.size() > DLL_PATH_MAX) return -1;
    void* module = LoadedModule(path.c_str());
    if (module == nullptr) module = Shim_LoadLibrary(path.c_str());
    if (module == nullptr) return -1;

    void* entry = Shim_GetProcAddress(module, functionName);
    if (entry == nullptr) {
        // The name a stdcall export carries: the byte size of its arguments.
        int bytes = 0;
        // A string counts as a 4-byte pointer and a real as an 8-byte double: a function f taking
        // one of each is looked up as "_f@12".
        for (int i = 0; i < argCount; ++i) bytes += argKinds[i] == 1 ? 4 : 8;
        char decorated[600];
        std::snprintf(decorated, sizeof decorated, "_%s@%d", functionName, bytes);
        entry = Shim_GetProcAddress(module, decorated);
    }
    // A failed definition is not counted; the library stays loaded.
    if (entry == nullptr) return -1;

    // Grows five slots at a time; g_count, not the array length, decides which slot comes next.
    if (g_count >= g_functions.length) g_functions.SetLength(g_functions.length + 5);
    DLLFunction* f = g_functions[g_count];
    if (f == nullptr) g_functions[g_count] = f = new DLLFunction();
    // A record already sitting in the slot is reused, so its old texts go before the new copies
    // are stored.
    MemoryManager::Free(f->m_pPath);
    MemoryManager::Free(f->m_pName);
    f->m_pPath = CopyText(path.c_str());
    f->m_pName = CopyText(functionName);
    f->m_Module = module;
    f->m_Entry = entry;
    f->m_CallConvention = callConvention;
    f->m_ArgCount = argCount;
    // Covers all 17 entries, so a reused record keeps no old kinds. Any kind other than 1 is
    // stored as 0, a real.
    for (int i = 0; i <= DLL_MAX_ARGUMENTS; ++i) f->m_ArgKinds[i] = i < argCount ? (argKinds[i] == 1 ? 1 : 0) : 0;
    f->m_ResultKind = resultIsString ? 1 : 0;
    f->m_Spare = 0;
    // The count moves only once the record is complete; the old count is the function's index.
    return g_count++;
}

void DLL_Call(int index, int argc, const VMValue* args, VMValue* result) {
    if (result == nullptr) return;
    // Set before the checks, so each early return leaves the caller a real 0.
    Value_SetReal(result, 0.0);
    if (index < 0 || index >= g_count) return;
    const DLLFunction* f = g_functions.Get(index);
    // The equal count also bounds laid below, since DLL_Define admits at most 16 arguments. A null
    // module means the library was freed and m_Entry must not be called.
    if (f == nullptr || argc != f->m_ArgCount || f->m_Module == nullptr) return;
    if (g_ExternalCallsOff) return;

    ShimForeignArg laid[DLL_MAX_ARGUMENTS];
    for (int i = 0; i < argc; ++i) {
        const VMValue& v = args[i];
        laid[i] = ShimForeignArg{f->m_ArgKinds[i] == 1, 0.0, nullptr};
        // A value of the other kind passes as the empty text or as 0, never
        // as the bytes of its payload.
        if (laid[i].isText) {
            laid[i].text = Value_Kind(&v) == VALUE_STRING && v.str != nullptr ? v.str : "";
        } else {
            switch (Value_Kind(&v)) {
                case VALUE_REAL: laid[i].real = v.real; break;
                case VALUE_INT32: laid[i].real = double(v.v32); break;
                // 64-bit integers beyond 2^53 may lose low digits, as the argument travels as a
                // double.
                case VALUE_INT64: laid[i].real = double(v.v64); break;
                default: laid[i].real = 0.0; break;
            }
        }
    }
    double real = 0.0;
    const char* text = nullptr;
    if (!Shim_CallForeign(f->m_Entry, argc, laid, f->m_ResultKind == 1, &real, &text)) {
        DebugConsole->Output("External function %s could not be called\n", f->m_pName);
        return;
    }
    if (f->m_ResultKind == 1) Value_SetString(result, text);
    else Value_SetReal(result, real);
}

// Clears the module in every record of the path before releasing the library, so none still points
// into it. The records stay, which keeps other indexes valid and makes DLL_Call answer 0 for
// these.
void DLL_Free(const char* path) {
    if (path == nullptr) return;
    void* module = nullptr;
    for (int i = 0; i < g_count; ++i) {
        DLLFunction* f = g_functions.Get(i);
        if (f == nullptr || f->m_Module == nullptr || std::strcmp(f->m_pPath, path) != 0) continue;
        if (module == nullptr) module = f->m_Module;
        f->m_Module = nullptr;
    }
    Shim_FreeLibrary(module);
}

void DLL_FreeAll() {
    for (int i = 0; i < g_count; ++i) {
        const DLLFunction* f = g_functions.Get(i);
        // Freeing clears the module of every function of that path.
        if (f != nullptr && f->m_Module != nullptr) {
            char* path = CopyText(f->m_pPath);
            DLL_Free(path);
            MemoryManager::Free(path);
        }
    }
}

bool DLL_CallExtension(int id, int argc, VMValue* args, VMValue* result) {
    DebugConsole->Output("Calling ext func   %d with %d arguments\n", id, argc);
    // Extension ids start at 500000, so id 500003 reaches function 3.
    return Extension_CallExternal(id - 500000, argc, args, result);
}

void DLLFunctionArray_SetLength(int length) {
    if (length < 0) return;
    // Records cut off go with their slots.
    for (int i = length; i < g_functions.length; ++i) {
        delete g_functions[i];
        g_functions[i] = nullptr;
    }
    g_functions.SetLength(length);
    // Shrinking pulls the count down with the table; growing adds slots but no functions.
    if (g_count > length) g_count = length;
}

int DLL_FunctionCount() { return g_count; }
// The record stays owned by the table, so the pointer must not be kept across a call that shortens
// it.
const DLLFunction* DLL_GetFunction(int index) { return index >= 0 && index < g_count ? g_functions.Get(index) : nullptr; }
