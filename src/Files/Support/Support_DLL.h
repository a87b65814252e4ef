// The table of external library functions game code defines: defining one
// by library and function name, calling it by index, freeing its library,
// and the bytecode interpreter's relay of extension function ids.
#pragma once

#include <cstdint>

#include "Files/Code/Value.h"

constexpr int DLL_MAX_ARGUMENTS = 16;
// More arguments than this may only be reals.
constexpr int DLL_MAX_TEXT_CALL_ARGUMENTS = 4;
constexpr int DLL_PATH_MAX = 1023;

struct DLLFunction {
    DLLFunction() = default;
    ~DLLFunction();
    DLLFunction(const DLLFunction&) = delete;
    DLLFunction& operator=(const DLLFunction&) = delete;

    char* m_pPath = nullptr;   // owned
    void* m_Module = nullptr;  // null once the library was freed
    char* m_pName = nullptr;   // owned
    void* m_Entry = nullptr;
    int m_CallConvention = 0;  // 1 stdcall, anything else cdecl
    int m_ArgCount = 0;
    int m_ArgKinds[DLL_MAX_ARGUMENTS + 1] = {};  // 0 real, 1 string
    int m_ResultKind = 0;                        // 0 real, 1 string
    int m_Spare = 0;
};

// The new function's index, or -1. argKinds holds argCount entries (1 string).
int DLL_Define(const char* dllName, const char* functionName, int callConvention, int argCount, const int* argKinds,
               bool resultIsString);
// The result starts as the real 0 and stays so for an unknown index, a
// different argument count, a freed library or under "-ext".
void DLL_Call(int index, int argc, const VMValue* args, VMValue* result);
// Frees the library loaded by that exact path and marks its functions freed.
void DLL_Free(const char* path);
void DLL_FreeAll();
// The bytecode interpreter's call of an extension function id (from 500000).
bool DLL_CallExtension(int id, int argc, VMValue* args, VMValue* result);
// Length 0 deletes every record (libraries stay loaded).
void DLLFunctionArray_SetLength(int length);
int DLL_FunctionCount();
const DLLFunction* DLL_GetFunction(int index);
