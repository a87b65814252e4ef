#include "Files/Run/Run_LoadCode.h"

#include "Files/Base/Console.h"
#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exec.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Load.h"
#include "Files/Run/Run_LoadServices.h"
#include "Files/Run/Run_Main.h"
#include "Files/Script/Script_Main.h"
#include "Files/Support/Support_DLL.h"
#include "Files/timeline/Timeline_Main.h"
#include "Platform/PointerIndex.h"
#include "Shim/Win32/Win32Shim.h"

namespace {

bool Active(const CInstance* inst) { return inst != nullptr && !inst->i_marked && !inst->i_deactivated; }

// Appends while there is room; counts every instance either way.
void Put(CInstance* inst, CInstance** out, int32_t capacity, int32_t* count) {
    if (*count < capacity) out[*count] = inst;
    ++*count;
}

// Instances re-activated into the object index during the step; one already
// collected from the object's own lists is not taken twice. What was written
// is indexed once, so the check costs no walk of it for each candidate.
void PutActivated(int32_t object, CInstance** out, int32_t capacity, int32_t* count) {
    static PointerIndex<bool> written;  // kept between calls, emptied on entry
    const auto* pending = Run_PendingOfObject(g_Run_ActivationChanges, object);
    if (pending == nullptr) return;
    bool indexed = false;
    for (CInstance* inst : *pending) {
        if (!Active(inst) || inst->i_objindex != object) continue;
        if (!indexed) {
            written.Clear();
            for (int32_t k = 0; k < *count && k < capacity; ++k)
                if (written.Find(out[k]) == nullptr) written.Insert(out[k], true);
            indexed = true;
        }
        if (written.Find(inst) != nullptr) continue;
        if (*count < capacity) written.Insert(inst, true);
        Put(inst, out, capacity, count);
    }
}

bool ScriptCode(int32_t index, CCode** code) {
    CScript* script = Script_Get(index);
    if (script == nullptr) return false;
    *code = script->GetCode();
    return true;
}

// The bytecode interpreter's extension calls go through the library layer's
// relay, which logs them. Script code of an extension runs only from code
// compiled at run time, which hands it self and other.
void ExtensionCall(int32_t index, int32_t argc, VMValue* args, VMValue* result) {
    if (!DLL_CallExtension(index + VM_FUNCTION_EXTENSION_BASE, argc, args, result))
        DebugConsole->Output("Extension function %d could not be called from bytecode\n", index);
}

void CurrentEvent(int32_t* type, int32_t* number, int32_t* object, int32_t* action) {
    *type = Event_CurrentType;
    *number = Event_CurrentNumber;
    *object = Event_CurrentObject;
    *action = Event_CurrentAction;
}

const char* ObjectName(int32_t index) { return Object_GetName(index); }
const char* TimeLineName(int32_t index) { return TimeLine_GetName(index); }
CVariableList* InstanceVariables(CInstance* instance) { return instance ? instance->m_pVariables : nullptr; }

// An error that aborts ends the game: the main loop sees the request and the quit.
void EndGame() {
    g_Run_RoomRequest = -400;
    Shim_PostQuitMessage();
}

}  // namespace

int32_t Run_CollectInstances(int32_t code, CInstance** out, int32_t capacity) {
    int32_t count = 0;
    if (code == -3) {
        if (g_Run_Room == nullptr) return 0;
        for (CInstance* inst = g_Run_Room->m_Active.first; inst != nullptr; inst = inst->m_pNext)
            if (Active(inst)) Put(inst, out, capacity, &count);
        return count;
    }
    const CObject* object = Object_Get(code);
    if (object == nullptr) return 0;
    for (auto* node = object->m_FamilyInstances.GetFirst(); node != nullptr; node = node->next)
        if (Active(node->item)) Put(node->item, out, capacity, &count);
    // Changed into the object or a descendant during the step: not in its
    // lists until the commit, so never collected above.
    Run_ForChangesInto(code, [code, out, capacity, &count](CInstance* inst) {
        if (Active(inst) && inst->JoiningObject(code)) Put(inst, out, capacity, &count);
        return false;
    });
    PutActivated(code, out, capacity, &count);
    return count;
}

CInstance* Run_FindActiveInstance(int32_t id) {
    CInstance* inst = Instance_Find(id);
    return Active(inst) ? inst : nullptr;
}

void Package_InstallCode() {
    g_CodePackage.codeCount = Package_CodeCount();
    g_CodePackage.entry = Package_CodeEntry;
    g_CodePackage.debugInfo = DebugFile_CodeInfo;
    g_CodePackage.hasCodeChunk = Package_HasBytecode();
    g_CodePackage.textAt = Package_Text;
    int32_t count = 0;
    const char* const* strings = Package_StringTable(&count);
    VM_SetStringTable(strings, count);
}

void Package_UninstallCode() {
    g_CodePackage = CodePackageAccess{};
    VM_SetStringTable(nullptr, 0);
}

void Run_InstallCodeServices() {
    g_VMServices.scriptCode = ScriptCode;
    g_VMServices.collectInstances = Run_CollectInstances;
    g_VMServices.findActiveInstance = Run_FindActiveInstance;
    g_VMServices.extensionCall = ExtensionCall;
    g_VMServices.variableName = Code_Variable_GetName;
    g_CodeExecServices.scriptPerform = Script_Perform;
    g_CodeExecServices.extensionCall = Extension_Call;
    g_CodeErrorServices.currentEvent = CurrentEvent;
    g_CodeErrorServices.eventName = Event_GetName;
    g_CodeErrorServices.objectName = ObjectName;
    g_CodeErrorServices.timeLineName = TimeLineName;
    g_CodeErrorServices.instanceVariables = InstanceVariables;
    if (g_CodeErrorServices.endGame == nullptr) g_CodeErrorServices.endGame = EndGame;
}
