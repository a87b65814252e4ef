// Priority queue: removing an entry moves the last entry into its place.
#include "Files/Support/DS_Priority.h"

#include <cstring>

#include "Files/Support/DS_Common.h"
#include "Files/Support/Support_Stream.h"

namespace {
constexpr int kPriorityVersion = 501;
}

CDS_Priority::~CDS_Priority() { Clear(); }

// A value and its priority share one index across the two arrays, so whatever moves one must move
// the other. Adding a value already present makes a second entry.
void CDS_Priority::Add(const VMValue* value, const VMValue* priority) {
    if (m_count >= m_valueCapacity || m_count >= m_priorityCapacity) {
        // Room is made for 16 entries past the current count: an empty queue gets 16 slots, and
        // one just read with 5 entries goes to 21.
        m_valueCapacity = m_priorityCapacity = m_count + 16;
        m_values = DS_GrowValues(m_values, m_valueCapacity);
        m_priorities = DS_GrowValues(m_priorities, m_priorityCapacity);
    }
    DS_StoreValue(&m_values[m_count], value);
    DS_StoreValue(&m_priorities[m_count], priority);
    ++m_count;
}

// Linear search that stops at the first match, so with duplicates the change, look-up and delete
// by value act on the lowest index alone.
int CDS_Priority::FindValueIndex(const VMValue* value) const {
    for (int32_t i = 0; i < m_count; ++i) {
        if (DS_CompareValues(&m_values[i], value) == 0) return i;
    }
    return -1;
}

void CDS_Priority::ChangePriority(const VMValue* value, const VMValue* priority) {
    int i = FindValueIndex(value);
    if (i >= 0) DS_StoreValue(&m_priorities[i], priority);
}

// The result points into the priority array itself, so an Add that grows the array or a removal
// that moves entries can make it stale.
VMValue* CDS_Priority::FindPriority(const VMValue* value) {
    int i = FindValueIndex(value);
    return i >= 0 ? &m_priorities[i] : nullptr;
}

// Lowest index among equals: only a strict improvement replaces the best.
int CDS_Priority::FindExtreme(int sign) const {
    if (m_count == 0) return -1;
    int best = 0;
    for (int32_t i = 1; i < m_count; ++i) {
        // The test is for exactly -1 or 1, so sign picks minimum or maximum. With priorities 3, 1,
        // 1 and sign -1, index 1 beats index 0, index 2 only ties, and 1 is returned.
        if (DS_CompareValues(&m_priorities[i], &m_priorities[best]) == sign) best = i;
    }
    return best;
}

VMValue* CDS_Priority::FindMin() {
    int i = FindExtreme(-1);
    return i >= 0 ? &m_values[i] : nullptr;
}

VMValue* CDS_Priority::FindMax() {
    int i = FindExtreme(1);
    return i >= 0 ? &m_values[i] : nullptr;
}

// index must be below m_count. Removing index 1 from A, B, C, D leaves A, D, C, so a removal can
// change which of several equal priorities is found first.
void CDS_Priority::RemoveAt(int index, VMValue* out) {
    if (out != nullptr) {
        // The bytes move without a copy of what they refer to, so out becomes the owner and the
        // slot must not be released here.
        std::memcpy(static_cast<void*>(out), &m_values[index], sizeof(VMValue));
    } else {
        Value_Free(&m_values[index]);
    }
    Value_Free(&m_priorities[index]);
    int32_t last = m_count - 1;
    if (index != last) {
        std::memcpy(static_cast<void*>(&m_values[index]), &m_values[last], sizeof(VMValue));
        std::memcpy(static_cast<void*>(&m_priorities[index]), &m_priorities[last], sizeof(VMValue));
    }
    // The moved-from last slot must not keep a second owner of its value.
    std::memset(static_cast<void*>(&m_values[last]), 0, sizeof(VMValue));
    std::memset(static_cast<void*>(&m_priorities[last]), 0, sizeof(VMValue));
    m_count = last;
}

void CDS_Priority::DeleteValue(const VMValue* value) {
    int i = FindValueIndex(value);
    if (i >= 0) RemoveAt(i, nullptr);
}

void CDS_Priority::DeleteMin(VMValue* out) {
    // Set first so that an empty queue yields the real 0. Whatever out held is overwritten without
    // being released.
    out->v64 = 0;
    out->kind = VALUE_REAL;
    int i = FindExtreme(-1);
    if (i >= 0) RemoveAt(i, out);
}

void CDS_Priority::DeleteMax(VMValue* out) {
    out->v64 = 0;
    out->kind = VALUE_REAL;
    int i = FindExtreme(1);
    if (i >= 0) RemoveAt(i, out);
}

void CDS_Priority::Clear() {
    // Contents are released before the arrays that hold them, over the full capacity; slots past
    // the count were zeroed by RemoveAt or never filled.
    DS_ReleaseValues(m_values, m_valueCapacity);
    DS_ReleaseValues(m_priorities, m_priorityCapacity);
    MemoryManager::Free(m_values);
    MemoryManager::Free(m_priorities);
    m_values = m_priorities = nullptr;
    m_count = m_valueCapacity = m_priorityCapacity = 0;
}

void CDS_Priority::Assign(const CDS_Priority* other) {
    // Must come before Clear, which would otherwise destroy the source of the copy.
    if (other == this) return;
    Clear();
    if (other == nullptr) return;
    m_values = DS_GrowValues(nullptr, other->m_valueCapacity);
    m_priorities = DS_GrowValues(nullptr, other->m_priorityCapacity);
    for (int32_t i = 0; i < other->m_valueCapacity; ++i) DS_StoreValue(&m_values[i], &other->m_values[i]);
    for (int32_t i = 0; i < other->m_priorityCapacity; ++i) DS_StoreValue(&m_priorities[i], &other->m_priorities[i]);
    m_count = other->m_count;
    m_valueCapacity = other->m_valueCapacity;
    m_priorityCapacity = other->m_priorityCapacity;
}

void CDS_Priority::Write(char** text) const {
    CStream stream;
    stream.WriteInteger(kPriorityVersion);
    stream.WriteInteger(m_count);
    // All priorities go out before all values, and Read takes them back in that order.
    for (int32_t i = 0; i < m_count; ++i) DS_WriteValue(&stream, &m_priorities[i]);
    for (int32_t i = 0; i < m_count; ++i) DS_WriteValue(&stream, &m_values[i]);
    *text = DS_FinishRecord(&stream);
}

bool CDS_Priority::Read(const char* text) {
    CStream stream;
    int32_t count;
    if (!DS_OpenRecord(&stream, text, kPriorityVersion)) return false;
    if (!DS_ReadCount(&stream, 8, &count)) return DS_RefuseText("priority");
    VMValue* priorities = DS_ReadValueArray(&stream, count);
    if (priorities == nullptr) return DS_RefuseText("priority");
    VMValue* values = DS_ReadValueArray(&stream, count);
    if (values == nullptr) {
        // The first array is not yet owned by the queue, so it has to be released here when the
        // second one fails.
        DS_ReleaseValues(priorities, count);
        MemoryManager::Free(priorities);
        return DS_RefuseText("priority");
    }
    // The old contents go only once both arrays are complete, so a refused text leaves the queue
    // as it was.
    Clear();
    m_values = values;
    m_priorities = priorities;
    m_count = m_valueCapacity = m_priorityCapacity = count;
    return true;
}
