#include "Files/Function/Function_Misc.h"

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Date.h"
#include "Files/Function/Function_External.h"
#include "Files/Function/Win32/Function_MiscM.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/CommandLine.h"
#include "Files/Variable/Variable_Class.h"
#include "Files/Variable/Variable_Main.h"
#include "Platform/MemoryManager.h"

namespace {

constexpr int32_t kEventOther = 7;
constexpr int32_t kUserEventBase = 10;
constexpr int32_t kArrayLimit = 32000;
constexpr int kOverlayFlag = 2;

// --- events ---------------------------------------------------------------

void F_EventPerform(VMValue*, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    if (self == nullptr) return;
    PerformInstanceEvent(self, other, Arg_Int(args, 0), Arg_Int(args, 1));
}

void F_EventUser(VMValue*, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    if (self == nullptr) return;
    PerformInstanceEvent(self, other, kEventOther, Arg_Int(args, 0) + kUserEventBase);
}

void F_EventPerformObject(VMValue*, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    if (self == nullptr) return;
    PerformEvent(self, other, Arg_Int(args, 0), Arg_Int(args, 1), Arg_Int(args, 2));
}

// Runs the current event of the parent of the object whose handler is
// running; the dispatcher moves the current object up as it goes, so each
// inherited call climbs one level.
void F_EventInherited(VMValue*, CInstance* self, CInstance* other, int32_t, VMValue*) {
    if (self == nullptr) return;
    CObject* owner = Object_Get(Event_CurrentObject);
    if (owner == nullptr || Object_Get(owner->m_parentIndex) == nullptr) return;
    PerformEvent(self, other, owner->m_parentIndex, Event_CurrentType, Event_CurrentNumber);
}

// --- debug output -----------------------------------------------------------

void F_ShowDebugMessage(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    if (Arg_IsString(args, 0)) {
        OutputConsole->Output("%s\n", args[0].str ? args[0].str : "");
        return;
    }
    int capacity = 256;
    char* buffer = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(capacity)));
    char* cursor = buffer;
    *cursor = '\0';
    Value_AppendText(&cursor, &buffer, &capacity, &args[0]);
    OutputConsole->Output("%s\n", buffer);
    MemoryManager::Free(buffer);
}

void F_ShowDebugOverlay(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (argc != 1 || Value_Kind(&args[0]) != VALUE_REAL) return;
    if (args[0].real > 0.5)
        g_OverlayFlags |= kOverlayFlag;
    else
        g_OverlayFlags &= ~kOverlayFlag;
}

// --- variables by name ------------------------------------------------------

// The variable id of a name argument; a name that is not text names nothing.
bool NameId(const VMValue* args, int32_t* id) {
    const char* name = Arg_Text(args, 0);
    if (name == nullptr) return false;
    *id = Code_Variable_Find(name);
    return *id >= 0;
}

// The element address of the index arguments starting at `first`: i, or
// i * 32000 + j. False (after the report) when an index is out of range.
bool ElementIndex(const VMValue* args, int32_t first, bool twoIndices, int32_t* index) {
    int32_t i = Arg_Int(args, first);
    int32_t j = twoIndices ? Arg_Int(args, first + 1) : 0;
    if (i >= kArrayLimit || j >= kArrayLimit) {
        Code_Error_Report("Array index >= 32000", 0);
        return false;
    }
    // Negative indices pass on for the list to refuse; a product below the
    // 32-bit range stays the most negative one rather than wrapping round.
    const int64_t address = twoIndices ? int64_t(i) * kArrayLimit + j : i;
    *index = address < INT32_MIN ? INT32_MIN : int32_t(address);
    return true;
}

// Built-in variables go to their getter and setter in either scope.
bool GetVariable(bool global, CInstance* self, int32_t id, int32_t index, VMValue* out) {
    if (global && id >= BUILTIN_VARIABLE_ID_LIMIT) return Variable_Global_Get(id, index, out);
    return Variable_GetValue(self, id, index, out);
}

// The lists copy what they store; the caller keeps its argument.
void SetVariable(bool global, CInstance* self, int32_t id, int32_t index, VMValue* value) {
    if (global && id >= BUILTIN_VARIABLE_ID_LIMIT)
        Variable_Global_Set(id, index, value);
    else
        Variable_SetValue(self, id, index, value);
}

// Whether the variable can be read: the read's own success. A name never
// set reads 0 and so exists, unless the game treats uninitialised variables
// as errors; a built-in name asks its getter.
template <bool Global>
void F_VariableExists(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    int32_t id;
    VMValue scratch{};
    const bool readable = NameId(args, &id) && GetVariable(Global, self, id, -1, &scratch);
    Value_Free(&scratch);
    Result_Bool(result, readable);
}

template <bool Global>
void F_VariableGet(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    int32_t id;
    if (NameId(args, &id)) GetVariable(Global, self, id, -1, result);
}

template <bool Global, bool Two>
void F_VariableArrayGet(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    int32_t id, index;
    if (NameId(args, &id) && ElementIndex(args, 1, Two, &index)) GetVariable(Global, self, id, index, result);
}

template <bool Global>
void F_VariableSet(VMValue*, CInstance* self, CInstance*, int32_t, VMValue* args) {
    int32_t id;
    if (NameId(args, &id)) SetVariable(Global, self, id, -1, &args[1]);
}

template <bool Global, bool Two>
void F_VariableArraySet(VMValue*, CInstance* self, CInstance*, int32_t, VMValue* args) {
    int32_t id, index;
    if (NameId(args, &id) && ElementIndex(args, 1, Two, &index)) SetVariable(Global, self, id, index, &args[Two ? 3 : 2]);
}

}  // namespace

void InitMiscFunctions() {
    Code_Function_Register("event_perform", F_EventPerform, 2);
    Code_Function_Register("event_user", F_EventUser, 1);
    Code_Function_Register("event_perform_object", F_EventPerformObject, 3);
    Code_Function_Register("event_inherited", F_EventInherited, 0);
    InitExternalFunctions();
    Code_Function_Register("show_debug_message", F_ShowDebugMessage, 1);
    Code_Function_Register("show_debug_overlay", F_ShowDebugOverlay, 1);
    Code_Function_Register("variable_global_exists", F_VariableExists<true>, 1);
    Code_Function_Register("variable_global_get", F_VariableGet<true>, 1);
    Code_Function_Register("variable_global_array_get", F_VariableArrayGet<true, false>, 2);
    Code_Function_Register("variable_global_array2_get", F_VariableArrayGet<true, true>, 3);
    Code_Function_Register("variable_global_set", F_VariableSet<true>, 2);
    Code_Function_Register("variable_global_array_set", F_VariableArraySet<true, false>, 3);
    Code_Function_Register("variable_global_array2_set", F_VariableArraySet<true, true>, 4);
    Code_Function_Register("variable_local_exists", F_VariableExists<false>, 1);
    Code_Function_Register("variable_local_get", F_VariableGet<false>, 1);
    Code_Function_Register("variable_local_array_get", F_VariableArrayGet<false, false>, 2);
    Code_Function_Register("variable_local_array2_get", F_VariableArrayGet<false, true>, 3);
    Code_Function_Register("variable_local_set", F_VariableSet<false>, 2);
    Code_Function_Register("variable_local_array_set", F_VariableArraySet<false, false>, 3);
    Code_Function_Register("variable_local_array2_set", F_VariableArraySet<false, true>, 4);
    InitDateFunctions();
    InitWindowSystemFunctions();
}
