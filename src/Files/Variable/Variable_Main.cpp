/*
 * Routes variable reads and writes by id. Ids below 10000 go to the getter and setter in the
 * built-in table, higher ones to the instance's own list. Globals have a separate list plus one
 * flag byte per named id that marks it as declared. The by-owner functions turn an owner code into
 * instances and then go through the same two access functions: a read takes one instance, a write
 * can reach many. Variable_Global_Init sets up fresh globals, and Variable_Shutdown releases both
 * them and the table.
 */
#include "Files/Variable/Variable_Main.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"
#include "Files/Variable/Variable_BuiltIn.h"

BuiltinVariable BuiltinVariableTable[BUILTIN_VARIABLE_MAX] = {};
int32_t BuiltinVariableCount = 0;
uint32_t BuiltinVariableGeneration = 0;
bool Variable_UninitialisedIsError = false;

CVariableList* GlobalVariables = nullptr;
// Flag i belongs to id VARIABLE_ID_NAMED + i.
uint8_t* GlobalDeclaredFlags = nullptr;
int32_t GlobalDeclaredFlagCount = 0;

namespace {

constexpr int32_t kDeclaredFlagsAtStart = 10000;
constexpr int32_t kDeclaredFlagsStep = 1000;

// The copy belongs to the table entry and is freed in Variable_Shutdown.
char* CopyName(const char* name) {
    if (name == nullptr) return nullptr;
    size_t n = std::strlen(name) + 1;
    auto* copy = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, false));
    std::memcpy(copy, name, n);
    return copy;
}

void ResizeDeclaredFlags(int32_t count) {
    if (count <= 0) {
        MemoryManager::Free(GlobalDeclaredFlags);
        GlobalDeclaredFlags = nullptr;
        GlobalDeclaredFlagCount = 0;
        return;
    }
    // The memory manager never shrinks a block and zeroes what it grows.
    GlobalDeclaredFlags = static_cast<uint8_t*>(MEM_REALLOC(GlobalDeclaredFlags, static_cast<size_t>(count)));
    // The block keeps its size when the count drops, so the tail is wiped by hand; otherwise a
    // later growth would bring old flags back. Going from 12000 to 10000 clears the 2000 bytes
    // from 10000 on.
    if (count < GlobalDeclaredFlagCount) {
        std::memset(GlobalDeclaredFlags + count, 0, static_cast<size_t>(GlobalDeclaredFlagCount - count));
    }
    GlobalDeclaredFlagCount = count;
}

bool IsActive(const CInstance* inst) { return !inst->i_marked && !inst->i_deactivated; }

// The first active instance of an object: its own list, then the instances
// that changed to it, then those whose activation changed, during this step.
CInstance* FirstOfObject(int32_t objectIndex) {
    if (CObject* object = Object_Get(objectIndex)) {
        for (auto* n = object->m_Instances.GetFirst(); n != nullptr; n = n->next) {
            if (n->item != nullptr && IsActive(n->item)) return n->item;
        }
    }
    // Instances filed as pending are looked at only when the object's own list has no active one.
    // The object index is compared again because an instance may have changed once more since it
    // was filed.
    for (List<CInstance>* list : {&g_Run_ObjectChanges, &g_Run_ActivationChanges}) {
        const auto* pending = Run_PendingOfObject(*list, objectIndex);
        if (pending == nullptr) continue;
        for (CInstance* inst : *pending)
            if (inst->i_objindex == objectIndex && IsActive(inst)) return inst;
    }
    return nullptr;
}

// Creates the list on first use, so globals work before Variable_Global_Init and after
// Variable_Shutdown.
CVariableList* Globals() {
    if (GlobalVariables == nullptr) GlobalVariables = new CVariableList;
    return GlobalVariables;
}

}  // namespace

// The entry's position becomes the variable's id, so the order of calls matters. A full table
// shows a message and drops the new entry.
void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter) {
    if (BuiltinVariableCount >= BUILTIN_VARIABLE_MAX) {
        ShowMessage("INTERNAL ERROR: Adding too many variables");
        return;
    }
    BuiltinVariable& entry = BuiltinVariableTable[BuiltinVariableCount++];
    entry.name = CopyName(name);
    entry.getter = getter;
    entry.setter = setter;
    entry.settable = setter != nullptr ? 1 : 0;
    // The shortcuts start out unset, with axis -1 for none; Variable_BuiltIn_SetField and
    // Variable_BuiltIn_SetMove fill them afterwards.
    entry.fieldGetter = nullptr;
    entry.field = nullptr;
    entry.moveSetter = nullptr;
    entry.moveAxis = -1;
    ++BuiltinVariableGeneration;
}

// Goes through the whole table because several names can share a getter. Only entries already
// added are marked, so this has to follow their Variable_BuiltIn_Add.
void Variable_BuiltIn_SetField(BuiltinVariableGetter getter, float CInstance::*field) {
    for (int32_t i = 0; i < BuiltinVariableCount; ++i) {
        BuiltinVariable& entry = BuiltinVariableTable[i];
        if (entry.getter != getter) continue;
        entry.fieldGetter = getter;
        entry.field = field;
    }
}

// Like Variable_BuiltIn_SetField, it marks only the entries present at the time of the call.
void Variable_BuiltIn_SetMove(BuiltinVariableSetter setter, int32_t axis) {
    for (int32_t i = 0; i < BuiltinVariableCount; ++i) {
        BuiltinVariable& entry = BuiltinVariableTable[i];
        if (entry.setter != setter) continue;
        entry.moveSetter = setter;
        entry.moveAxis = axis;
    }
}

// Case-sensitive scan in registry order; if a name was added twice, the lower id is returned.
int32_t Variable_BuiltIn_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < BuiltinVariableCount; ++i) {
        if (BuiltinVariableTable[i].name != nullptr && std::strcmp(BuiltinVariableTable[i].name, name) == 0) return i;
    }
    return -1;
}

const char* Variable_BuiltIn_GetName(int32_t index) {
    if (index < 0 || index >= BuiltinVariableCount || BuiltinVariableTable[index].name == nullptr) {
        return "<unknown built-in variable>";
    }
    return BuiltinVariableTable[index].name;
}

bool Variable_GetValue(CInstance* instance, int32_t id, int32_t index, VMValue* out) {
    if (id < BUILTIN_VARIABLE_ID_LIMIT) {
        // An id such as 600 in a table of 200 entries fails here and is never looked up in the
        // instance's list; negative ids fail the same way.
        if (id < 0 || id >= BuiltinVariableCount || BuiltinVariableTable[id].getter == nullptr) return false;
        return BuiltinVariableTable[id].getter(instance, index, out);
    }
    // The empty list answers with 0 and true, or with VARIABLE_UNINITIALISED_VALUE and false when
    // uninitialised reads are errors.
    if (instance == nullptr || instance->m_pVariables == nullptr) {
        // No list to look in: the same answer as an unset variable.
        CVariableList empty;
        return empty.Get(id, index, out);
    }
    return instance->m_pVariables->Get(id, index, out);
}

bool Variable_SetValue(CInstance* instance, int32_t id, int32_t index, VMValue* value) {
    if (id < BUILTIN_VARIABLE_ID_LIMIT) {
        if (id < 0 || id >= BuiltinVariableCount) return false;
        const BuiltinVariable& entry = BuiltinVariableTable[id];
        // Read-only variables were registered without a setter, and writing one reports false.
        if (entry.settable == 0 || entry.setter == nullptr) return false;
        return entry.setter(instance, index, value);
    }
    // Without an instance or a list the value is dropped, and the write still counts as done.
    if (instance != nullptr && instance->m_pVariables != nullptr) instance->m_pVariables->Set(id, index, value);
    return true;
}

bool Variable_Global_Get(int32_t id, int32_t index, VMValue* out) { return Globals()->Get(id, index, out); }

void Variable_Global_Set(int32_t id, int32_t index, const VMValue* value) { Globals()->Set(id, index, value); }

void Variable_Global_Declare(int32_t id) {
    if (id < VARIABLE_ID_NAMED) return;
    int32_t i = id - VARIABLE_ID_NAMED;
    // Grows in steps of 1000 until the index fits: with 10000 flags, index 10000 raises the count
    // to 11000.
    if (i >= GlobalDeclaredFlagCount) {
        int32_t count = GlobalDeclaredFlagCount;
        while (count <= i) count += kDeclaredFlagsStep;
        ResizeDeclaredFlags(count);
    }
    GlobalDeclaredFlags[i] = 1;
    // Gives a new global a node holding the real 0, so it is no longer missing when read; an
    // existing value is kept.
    Globals()->FindOrAdd(id);
}

void Variable_Global_Init() {
    delete GlobalVariables;
    GlobalVariables = new CVariableList;
    // Freed outright instead of resized, so that no flag of the earlier globals survives into the
    // new block.
    MemoryManager::Free(GlobalDeclaredFlags);
    GlobalDeclaredFlags = nullptr;
    GlobalDeclaredFlagCount = 0;
    ResizeDeclaredFlags(kDeclaredFlagsAtStart);
}

// Writes the variables, then the flag count, then each flag as a 32-bit integer;
// Variable_Global_Load reads in the same order.
void Variable_Global_Save(IBuffer* buffer) {
    Globals()->Save(buffer);
    VMValue number = {};
    number.real = GlobalDeclaredFlagCount;
    buffer->Write(eBuffer_S32, &number);
    for (int32_t i = 0; i < GlobalDeclaredFlagCount; ++i) {
        number.real = GlobalDeclaredFlags[i] != 0 ? 1 : 0;
        buffer->Write(eBuffer_S32, &number);
    }
}

bool Variable_Global_Load(IBuffer* buffer) {
    // The list is replaced before the flags are checked, so a failure further down leaves the new
    // variables with the old flags.
    if (!Globals()->Load(buffer)) return false;
    VMValue number = {};
    int before = buffer->m_Tell;
    buffer->Read(eBuffer_S32, &number);
    if (buffer->m_Tell == before || buffer->m_Tell > buffer->m_Size) return false;
    // Each flag takes four bytes, so a count of 10000 is accepted only with 40000 bytes left. This
    // bounds the allocation before it is made.
    auto count = static_cast<int32_t>(number.real);
    if (count < 0 || int64_t{count} * 4 > static_cast<int64_t>(buffer->m_Size) - buffer->m_Tell) return false;
    ResizeDeclaredFlags(count);
    for (int32_t i = 0; i < count; ++i) {
        buffer->Read(eBuffer_S32, &number);
        GlobalDeclaredFlags[i] = number.real != 0 ? 1 : 0;
    }
    return true;
}

void Variable_Shutdown() {
    for (int32_t i = 0; i < BuiltinVariableCount; ++i) {
        MemoryManager::Free(BuiltinVariableTable[i].name);
        BuiltinVariableTable[i] = {};
    }
    BuiltinVariableCount = 0;
    // The table is empty now, so anything worked out from its entries has to be made again.
    ++BuiltinVariableGeneration;
    Variable_BuiltIn_FreeGameFolder();
    delete GlobalVariables;
    GlobalVariables = nullptr;
    ResizeDeclaredFlags(0);
}

// Reads from a single instance: for OWNER_ALL the first active one in the room, for an object the
// first that FirstOfObject finds. Other negative codes, OWNER_SELF among them, find no target and
// give false.
bool Variable_GetByOwner(int32_t owner, int32_t id, int32_t index, VMValue* out) {
    CInstance* target = nullptr;
    if (owner == OWNER_ALL) {
        if (g_Run_Room != nullptr) {
            for (CInstance* inst = g_Run_Room->m_Active.first; inst != nullptr; inst = inst->m_pNext) {
                if (IsActive(inst)) {
                    target = inst;
                    break;
                }
            }
        }
    } else if (owner >= INSTANCE_ID_FIRST) {
        target = Instance_Find(owner);
        // Only destroyed instances are refused; a deactivated one can still be read by its id,
        // though not through its object or OWNER_ALL.
        if (target != nullptr && target->i_marked) target = nullptr;
    } else if (owner >= 0) {
        target = FirstOfObject(owner);
    }
    if (target == nullptr) return false;
    return Variable_GetValue(target, id, index, out);
}

// Writes to every active instance the owner code covers in the room or object. The result is that
// of the last write, and stays true when there was nothing to write to.
bool Variable_SetByOwner(int32_t owner, int32_t id, int32_t index, VMValue* value) {
    bool result = true;
    if (owner == OWNER_ALL) {
        if (g_Run_Room == nullptr) return true;
        for (CInstance* inst = g_Run_Room->m_Active.first; inst != nullptr;) {
            // Taken before the write, because a setter's side effects may move the instance out of
            // the list.
            CInstance* next = inst->m_pNext;
            if (IsActive(inst)) result = Variable_SetValue(inst, id, index, value);
            inst = next;
        }
        return result;
    }
    if (owner >= INSTANCE_ID_FIRST) {
        // A deactivated instance is written; a missing or destroyed one is skipped quietly.
        CInstance* inst = Instance_Find(owner);
        if (inst == nullptr || inst->i_marked) return true;
        return Variable_SetValue(inst, id, index, value);
    }
    if (owner < 0) return false;
    if (CObject* object = Object_Get(owner)) {
        for (auto* n = object->m_Instances.GetFirst(); n != nullptr;) {
            // Same care as in the room walk: the setter may unlink this node.
            auto* next = n->next;
            if (n->item != nullptr && IsActive(n->item)) result = Variable_SetValue(n->item, id, index, value);
            n = next;
        }
    }
    // Copied first: a setter's side effects may change the pending lists.
    if (const auto* filed = Run_PendingOfObject(g_Run_ObjectChanges, owner)) {
        const std::vector<CInstance*> pending = *filed;
        // The copy can go stale while setters run, so object index and activity are tested again
        // just before each write.
        for (CInstance* inst : pending)
            if (inst->i_objindex == owner && IsActive(inst)) result = Variable_SetValue(inst, id, index, value);
    }
    return result;
}
