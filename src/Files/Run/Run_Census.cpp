#include "Files/Run/Run_Census.h"

#include <unordered_map>

#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Run/Run_Main.h"

namespace {

uint32_t g_selectableChanges = 0;

bool Selectable(const CInstance* inst) { return inst != nullptr && !inst->i_marked && !inst->i_deactivated; }

// What an answer rests on. The object's family list, who is selectable, the
// parents, and the pending lists' members and objects: while all read the
// same, only appended pending changes can add to an answer.
struct Basis {
    const CObject* object = nullptr;
    uint32_t family = 0, selectable = 0, objectReshapes = 0, activationReshapes = 0, regroups = 0;
    uint64_t parents = 0;
    bool operator==(const Basis&) const = default;
};

Basis Now(const CObject* object) {
    Basis b;
    b.object = object;
    b.family = object != nullptr ? object->m_FamilyInstances.Changes() : 0;
    b.selectable = g_selectableChanges;
    b.objectReshapes = g_Run_ObjectChanges.Reshapes();
    b.activationReshapes = g_Run_ActivationChanges.Reshapes();
    b.regroups = Run_PendingRegroups();
    b.parents = g_ObjectEventsVersion;
    return b;
}

// Only while changes are pending: a step asking at each of its changes is
// what would otherwise walk at each call; with none pending an answer is
// worked out afresh.
bool Pending() { return g_Run_ObjectChanges.GetCount() > 0 || g_Run_ActivationChanges.GetCount() > 0; }

struct Answer {
    Basis basis;
    int32_t scanned = 0;  // the object changes already looked at
    int32_t count = -1;   // -1: only whether any is known
    bool any = false;
};
std::unordered_map<int32_t, Answer> g_answers;

struct Reactivated {
    Basis basis;
    int32_t scanned = 0;  // the activation changes already looked at
    bool found = false;
};
std::unordered_map<int32_t, Reactivated> g_reactivated;

// Object changes appended since the answer was worked out.
template <typename Take>
void ScanAppended(Answer& answer, int32_t object, Take&& take) {
    for (const int32_t n = g_Run_ObjectChanges.GetCount(); answer.scanned < n; ++answer.scanned) {
        CInstance* inst = g_Run_ObjectChanges[answer.scanned];
        if (Selectable(inst) && inst->JoiningObject(object)) take();
    }
}

int32_t CountAfresh(const CObject* type, int32_t object) {
    int32_t n = 0;
    for (auto* node = type->m_FamilyInstances.GetFirst(); node != nullptr; node = node->next)
        n += Selectable(node->item);
    // Changed into this object or one of its descendants during the step:
    // not in its lists until the run loop commits the change. Descendants
    // too, not only this very object: the count agrees with what with and
    // instance_exists meet (see Walk in Function_Common.cpp).
    Run_ForChangesInto(object, [&n, object](CInstance* inst) {
        n += Selectable(inst) && inst->JoiningObject(object);
        return false;
    });
    return n;
}

bool AnyAfresh(const CObject* type, int32_t object) {
    for (auto* node = type->m_FamilyInstances.GetFirst(); node != nullptr; node = node->next)
        if (Selectable(node->item)) return true;
    return Run_ForChangesInto(object, [object](CInstance* inst) {
               return Selectable(inst) && inst->JoiningObject(object);
           }) != nullptr;
}

}  // namespace

void Run_SelectableChanged() { ++g_selectableChanges; }

int32_t Run_CountOfObject(int32_t object) {
    const CObject* type = Object_Get(object);
    if (type == nullptr) return 0;
    if (!Pending()) return CountAfresh(type, object);
    Answer& answer = g_answers[object];
    const Basis now = Now(type);
    if (answer.basis == now && answer.count >= 0) {
        ScanAppended(answer, object, [&answer] { ++answer.count; });
    } else {
        answer.basis = now;
        answer.count = CountAfresh(type, object);
        answer.scanned = g_Run_ObjectChanges.GetCount();
    }
    answer.any = answer.count > 0;
    return answer.count;
}

bool Run_AnyOfObject(int32_t object) {
    const CObject* type = Object_Get(object);
    if (type == nullptr) return false;
    if (!Pending()) return AnyAfresh(type, object);
    Answer& answer = g_answers[object];
    const Basis now = Now(type);
    if (answer.basis == now) {
        // Nothing met can have left; only an appended change can add one.
        if (answer.count >= 0) {
            ScanAppended(answer, object, [&answer] { ++answer.count; });
            answer.any = answer.count > 0;
        } else if (!answer.any) {
            ScanAppended(answer, object, [&answer] { answer.any = true; });
        }
        return answer.any;
    }
    answer.basis = now;
    answer.count = -1;
    answer.any = AnyAfresh(type, object);
    answer.scanned = g_Run_ObjectChanges.GetCount();
    return answer.any;
}

bool Run_ReactivatedOfObject(int32_t object) {
    const auto matches = [object](const CInstance* inst) { return Selectable(inst) && inst->i_objindex == object; };
    if (g_Run_ActivationChanges.GetCount() == 0) return false;
    Reactivated& known = g_reactivated[object];
    const Basis now = Now(nullptr);
    if (known.basis == now) {
        for (const int32_t n = g_Run_ActivationChanges.GetCount(); !known.found && known.scanned < n; ++known.scanned)
            known.found = matches(g_Run_ActivationChanges[known.scanned]);
        return known.found;
    }
    known.basis = now;
    known.found = false;
    known.scanned = g_Run_ActivationChanges.GetCount();
    if (const auto* pending = Run_PendingOfObject(g_Run_ActivationChanges, object))
        for (size_t i = 0; i < pending->size() && !known.found; ++i) known.found = matches((*pending)[i]);
    return known.found;
}
