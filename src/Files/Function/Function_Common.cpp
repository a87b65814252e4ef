#include "Files/Function/Function_Common.h"

#include <cstring>

#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"

void Result_String(VMValue* result, const char* text) {
    Result_StringN(result, text != nullptr ? text : "", text != nullptr ? std::strlen(text) : 0);
}

void Result_StringN(VMValue* result, const char* text, size_t length) {
    auto* block = static_cast<char*>(MEM_ALLOC(length + 1));
    if (length > 0) std::memcpy(block, text, length);
    block[length] = '\0';
    Result_TakeString(result, block);
}

void Result_TakeString(VMValue* result, char* block) {
    Value_Free(result);
    result->str = block;
    result->kind = VALUE_STRING;
}

void MakeRealArray(VMValue* result, int32_t n, const double* values) {
    Value_Free(result);
    VMArray* array = Array_Create(result);
    array->rows = static_cast<VMArrayRow*>(MEM_ALLOC(sizeof(VMArrayRow)));
    array->rowCount = 1;
    if (n > 0) {
        array->rows[0].cells = static_cast<VMValue*>(MEM_ALLOC(static_cast<size_t>(n) * sizeof(VMValue)));
        array->rows[0].length = n;
        for (int32_t i = 0; i < n; ++i) {
            array->rows[0].cells[i].real = values != nullptr ? values[i] : 0.0;
            array->rows[0].cells[i].kind = VALUE_REAL;
        }
    }
    result->arr = array;
    result->kind = VALUE_ARRAY;
}

void Result_Pointer(VMValue* result, void* pointer) {
    Value_Free(result);
    result->ptr = pointer;
    result->kind = VALUE_PTR;
}

bool Instance_IsSelectable(const CInstance* inst) {
    return inst != nullptr && !inst->i_marked && !inst->i_deactivated;
}

namespace {

// Calls visit on every selectable instance until it returns true; returns
// the instance it stopped at. -1 and -2 are handled by the callers.
template <typename Visit>
CInstance* Walk(int32_t selector, Visit&& visit) {
    if (selector == SELECTOR_ALL) {
        if (g_Run_Room == nullptr) return nullptr;
        for (CInstance* inst = g_Run_Room->m_Active.first; inst != nullptr; inst = inst->m_pNext)
            if (Instance_IsSelectable(inst) && visit(inst)) return inst;
        return nullptr;
    }
    if (selector >= SELECTOR_FIRST_ID) {
        CInstance* inst = Instance_Find(selector);
        return Instance_IsSelectable(inst) && visit(inst) ? inst : nullptr;
    }
    if (selector < 0) return nullptr;
    CObject* object = Object_Get(selector);
    if (object == nullptr) return nullptr;
    for (auto* n = object->m_FamilyInstances.GetFirst(); n != nullptr; n = n->next)
        if (Instance_IsSelectable(n->item) && visit(n->item)) return n->item;
    // Changed into the object or a descendant during the step: one of its
    // instances already (counted and met by with), though its lists take it
    // only at the commit. This departs from "exactly that object": a game
    // that changes an instance and asks for the new object's parent in the
    // same step finds it, as it would after the commit.
    // The visits here only look, so the filed members stay as they are.
    return Run_ForChangesInto(selector, [selector, &visit](CInstance* inst) {
        return Instance_IsSelectable(inst) && inst->JoiningObject(selector) && visit(inst);
    });
}

// -1 and -2: the instance itself (Direct), its id (ById), or an object index.
bool ResolveSelfOther(int32_t* selector, CInstance* self, CInstance* other, SelfOther mode, CInstance** direct) {
    *direct = nullptr;
    if (mode == SelfOther::AsObject || (*selector != SELECTOR_SELF && *selector != SELECTOR_OTHER)) return false;
    CInstance* inst = *selector == SELECTOR_SELF ? self : other;
    if (mode == SelfOther::Direct) {
        *direct = inst;
        return true;
    }
    *selector = inst != nullptr ? inst->i_id : SELECTOR_NOONE;
    return false;
}

}  // namespace

CInstance* Instance_SelectFirst(int32_t selector, CInstance* self, CInstance* other, SelfOther mode) {
    CInstance* direct;
    if (ResolveSelfOther(&selector, self, other, mode, &direct)) return direct;
    return Walk(selector, [](CInstance*) { return true; });
}

InstanceSelection::InstanceSelection(int32_t selector, CInstance* self, CInstance* other, SelfOther mode) {
    CInstance* direct;
    if (ResolveSelfOther(&selector, self, other, mode, &direct)) {
        m_direct = true;
        if (direct != nullptr) Add(direct);
        return;
    }
    Walk(selector, [this](CInstance* inst) {
        Add(inst);
        return false;
    });
}

InstanceSelection::~InstanceSelection() {
    if (m_items != m_inline) MemoryManager::Free(m_items);
}

void InstanceSelection::Add(CInstance* inst) {
    if (m_count == m_capacity) {
        int32_t capacity = m_capacity * 2;
        auto* items = static_cast<CInstance**>(MEM_ALLOC(static_cast<size_t>(capacity) * sizeof(CInstance*)));
        std::memcpy(items, m_items, static_cast<size_t>(m_count) * sizeof(CInstance*));
        if (m_items != m_inline) MemoryManager::Free(m_items);
        m_items = items;
        m_capacity = capacity;
    }
    m_items[m_count++] = inst;
}

void InstanceSelection::Iterator::Skip() {
    if (m_s->m_direct) return;
    while (m_i < m_s->m_count && !Instance_IsSelectable(m_s->m_items[m_i])) ++m_i;
}
