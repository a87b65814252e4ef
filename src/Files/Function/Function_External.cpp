// external_define, external_call and external_free with their numbered forms,
// over the library function table.
#include "Files/Function/Function_External.h"

#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Counts.h"
#include "Files/Option/CommandLine.h"
#include "Files/Support/Support_DLL.h"
#include "Files/Support/Win32/Support_DLLM.h"

namespace {

constexpr const char* kDefineFailed = "Error defining an external function.";

// Defines and reports a failure; the index or -1 is the result. Any kind
// code but 1 (string) stands for a real.
void Define(VMValue* result, const VMValue* args, int convention, int count, const int* kinds, int resultKind) {
    const int index = DLL_Define(Arg_Text(args, 0), Arg_Text(args, 1), convention, count, kinds, resultKind == 1);
    Result_Real(result, index);
    if (index < 0) Code_Error_Report(kDefineFailed, 0);
}

// Five values, then one kind for each of the n arguments the fifth declares.
constexpr BuiltinCounts kDefineCounts{5, INT32_MAX, 4, 5, "Wrong number of arguments to external_define()"};
// The function's index, then its arguments; without the index nothing is called.
constexpr BuiltinCounts kCallCounts{1, INT32_MAX};

void F_ExternalDefine(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // Each refusal below leaves -1, never the index of a real function.
    Result_Real(result, -1);
    if (!Arg_CountFits(kDefineCounts, argc, args)) {
        Code_Error_Report(kDefineCounts.refusal, 0);
        return;
    }
    const int count = argc - 5;
    if (count > DLL_MAX_ARGUMENTS) {
        Code_Error_Report("DLL functions can have at most 16 arguments", 0);
        return;
    }
    int kinds[DLL_MAX_ARGUMENTS + 1] = {};
    for (int i = 0; i < count; ++i) kinds[i] = Arg_Int(args, 5 + i);
    if (count > DLL_MAX_TEXT_CALL_ARGUMENTS) {
        for (int i = 0; i < count; ++i) {
            if (kinds[i] != 0) {
                Code_Error_Report("DLL functions with more than 4 arguments cannot have string arguments", 0);
                return;
            }
        }
    }
    Define(result, args, Arg_Int(args, 2), count, kinds, Arg_Int(args, 3));
}

// external_define0 to external_define4: the kinds follow the names, the result kind last.
template <int Count>
void F_ExternalDefineKinds(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    int kinds[DLL_MAX_ARGUMENTS + 1] = {};
    for (int i = 0; i < Count; ++i) kinds[i] = Arg_Int(args, 2 + i);
    Define(result, args, 0, Count, kinds, Arg_Int(args, 2 + Count));
}

// external_define5 to external_define8: only reals.
template <int Count>
void F_ExternalDefineReals(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const int kinds[DLL_MAX_ARGUMENTS + 1] = {};
    Define(result, args, 0, Count, kinds, Arg_Int(args, 2));
}

void F_ExternalCall(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (!Arg_CountFits(kCallCounts, argc, args)) return;
    DLL_Call(Arg_Int(args, 0), argc - 1, args + 1, result);
}

template <int Count>
void F_ExternalCallN(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    DLL_Call(Arg_Int(args, 0), Count, args + 1, result);
}

// The name is resolved as a definition resolves it, so it meets the stored path.
void F_ExternalFree(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0.0);
    const std::string path = DLL_ResolvePath(Arg_Text(args, 0));
    if (!path.empty()) DLL_Free(path.c_str());
}

}  // namespace

void InitExternalFunctions() {
    if (g_SteamWanted) return;
    Code_Function_Register("external_define", F_ExternalDefine, -1);
    Code_Function_Register("external_call", F_ExternalCall, -1);
    Code_Function_SetCounts("external_define", &kDefineCounts);
    Code_Function_SetCounts("external_call", &kCallCounts);
    Code_Function_Register("external_free", F_ExternalFree, 1);
    Code_Function_Register("external_define0", F_ExternalDefineKinds<0>, 3);
    Code_Function_Register("external_define1", F_ExternalDefineKinds<1>, 4);
    Code_Function_Register("external_define2", F_ExternalDefineKinds<2>, 5);
    Code_Function_Register("external_define3", F_ExternalDefineKinds<3>, 6);
    Code_Function_Register("external_define4", F_ExternalDefineKinds<4>, 7);
    Code_Function_Register("external_define5", F_ExternalDefineReals<5>, 3);
    Code_Function_Register("external_define6", F_ExternalDefineReals<6>, 3);
    Code_Function_Register("external_define7", F_ExternalDefineReals<7>, 3);
    Code_Function_Register("external_define8", F_ExternalDefineReals<8>, 3);
    Code_Function_Register("external_call0", F_ExternalCallN<0>, 1);
    Code_Function_Register("external_call1", F_ExternalCallN<1>, 2);
    Code_Function_Register("external_call2", F_ExternalCallN<2>, 3);
    Code_Function_Register("external_call3", F_ExternalCallN<3>, 4);
    Code_Function_Register("external_call4", F_ExternalCallN<4>, 5);
    Code_Function_Register("external_call5", F_ExternalCallN<5>, 6);
    Code_Function_Register("external_call6", F_ExternalCallN<6>, 7);
    Code_Function_Register("external_call7", F_ExternalCallN<7>, 8);
    Code_Function_Register("external_call8", F_ExternalCallN<8>, 9);
}
