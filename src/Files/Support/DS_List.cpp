// List storage grows by 16 slots below 128 and by an eighth from then on;
// slots past the count always hold the real 0.
#include "Files/Support/DS_List.h"

#include <cstring>

#include "Files/Base/Common.h"
#include "Files/Base/Console.h"
#include "Files/Support/DS_Common.h"
#include "Files/Support/Support_Stream.h"

namespace {
// Write puts this number first in the record and Read hands it to DS_OpenRecord, so the two must
// keep sharing it.
constexpr int kListVersion = 301;
}

// Clear must come first: it still reads the slots, and destroys nested lists and maps that marked
// values name.
CDS_List::~CDS_List() {
    Clear();
    MemoryManager::Free(m_values);
}

void CDS_List::Reserve(int32_t capacity) {
    m_values = DS_GrowValues(m_values, capacity);
    m_capacity = capacity;
}

void CDS_List::Add(const VMValue* value) {
    // An empty list starts at 16 slots; a full one of 128 goes to 144, then to 162.
    if (m_count >= m_capacity) Reserve(m_capacity < 128 ? m_capacity + 16 : m_capacity + m_capacity / 8);
    DS_StoreValue(&m_values[m_count], value);
    ++m_count;
}

// An index equal to the count appends; anything beyond is ignored rather than filled. Growth here
// is a flat 16 slots at every size.
void CDS_List::Insert(int index, const VMValue* value) {
    if (index < 0 || index > m_count) return;
    if (m_count >= m_capacity) Reserve(m_capacity + 16);
    std::memmove(static_cast<void*>(&m_values[index + 1]), &m_values[index],
                 sizeof(VMValue) * static_cast<size_t>(m_count - index));
    // The slot's old bits now live one place up: start it afresh.
    std::memset(static_cast<void*>(&m_values[index]), 0, sizeof(VMValue));
    Value_Copy(&m_values[index], value);
    ++m_count;
}

// Storing past the end lengthens the list, and the skipped positions read as real 0 because unused
// slots already hold it. On an empty list, index 5 gives a count of 6 and a capacity of 22.
void CDS_List::Set(int index, const VMValue* value, VMValue* oldValue) {
    if (index < 0) return;
    if (index >= DS_LIST_MAX_SIZE) {
        OutputConsole->Output("List position %d is too large: nothing was stored\n", index);
        return;
    }
    if (index >= m_count) {
        m_count = index + 1;
        if (m_count >= m_capacity) Reserve(m_count + 16);
    }
    // Must precede the store, which replaces the old value; for a position just added, the caller
    // receives 0.
    if (oldValue != nullptr) Value_Copy(oldValue, &m_values[index]);
    DS_StoreValue(&m_values[index], value);
}

void CDS_List::Replace(int index, const VMValue* value) {
    if (index >= 0 && index < m_count) DS_StoreValue(&m_values[index], value);
}

void CDS_List::Delete(int index) {
    if (index < 0 || index >= m_count) return;
    Value_Free(&m_values[index]);
    std::memmove(static_cast<void*>(&m_values[index]), &m_values[index + 1],
                 sizeof(VMValue) * static_cast<size_t>(m_count - index - 1));
    --m_count;
    // The last value's bits now also sit one slot lower, so this copy is wiped, not freed: freeing
    // it would release a payload still in use.
    std::memset(static_cast<void*>(&m_values[m_count]), 0, sizeof(VMValue));
}

int CDS_List::FindIndex(const VMValue* value) const {
    for (int32_t i = 0; i < m_count; ++i) {
        if (DS_CompareValues(&m_values[i], value) == 0) return i;
    }
    return -1;
}

VMValue* CDS_List::Get(int index) { return index >= 0 && index < m_count ? &m_values[index] : nullptr; }

void CDS_List::Sort(bool ascending) {
    // Insertion sort: a value moves forward while (neighbour > value) equals
    // the ascending flag, so ascending keeps equal values in order and
    // descending reverses them.
    for (int32_t i = 1; i < m_count; ++i) {
        // Values move as raw bits, so each payload keeps exactly one slot once the loop ends and
        // nothing is copied or freed.
        VMValue moving = m_values[i];
        int32_t j = i;
        while (j > 0 && (DS_CompareValues(&m_values[j - 1], &moving) > 0) == ascending) {
            m_values[j] = m_values[j - 1];
            --j;
        }
        m_values[j] = moving;
    }
}

void CDS_List::Shuffle() {
    // Eight swaps per value; 64 bits because the product leaves the int32 range at 2^28 values. An
    // empty list never reaches Random_Int.
    int64_t swaps = 8 * static_cast<int64_t>(m_count);
    for (int64_t n = 0; n < swaps; ++n) {
        int a = Random_Int(m_count);
        int b = Random_Int(m_count);
        VMValue t = m_values[a];
        m_values[a] = m_values[b];
        m_values[b] = t;
    }
}

void CDS_List::Clear() {
    DSNestedClearGuard guard(&m_clearing);
    for (int32_t i = 0; i < m_count; ++i) {
        VMValue* v = &m_values[i];
        if ((v->kind & (VALUE_MARK_LIST | VALUE_MARK_MAP)) != 0) {
            DS_DestroyNestedValue(v);
            // With the mark gone, the release below sees a plain value and the nested structure
            // cannot be destroyed twice.
            v->kind &= VALUE_KIND_MASK;
        }
        DS_ReleaseValue(v);
    }
    // The storage and its capacity stay for reuse.
    m_count = 0;
}

void CDS_List::Assign(const CDS_List* other) {
    // Without this test, the release below would wipe the source itself.
    if (other == this) return;
    if (other == nullptr) {
        Clear();
        return;
    }
    // Replaced values give up their marks without destroying anything.
    DS_ReleaseValues(m_values, m_count);
    m_values = DS_GrowValues(m_values, other->m_capacity);
    // Runs to the capacity, not the count, so the spare slots take the source's zeros too.
    for (int32_t i = 0; i < other->m_capacity; ++i) DS_StoreValue(&m_values[i], &other->m_values[i]);
    m_count = other->m_count;
    m_capacity = other->m_capacity;
}

void CDS_List::Write(char** text) const {
    CStream stream;
    stream.WriteInteger(kListVersion);
    stream.WriteInteger(m_count);
    for (int32_t i = 0; i < m_count; ++i) DS_WriteValue(&stream, &m_values[i]);
    *text = DS_FinishRecord(&stream);
}

bool CDS_List::Read(const char* text) {
    CStream stream;
    int32_t count;
    if (!DS_OpenRecord(&stream, text, kListVersion)) return false;
    if (!DS_ReadCount(&stream, 4, &count)) return DS_RefuseText("list");
    // The new array is complete before the old one is touched, so refused text leaves the list as
    // it was.
    VMValue* values = DS_ReadValueArray(&stream, count);
    if (values == nullptr) return DS_RefuseText("list");
    // Reading replaces the values without destroying what their marks named.
    DS_ReleaseValues(m_values, m_count);
    MemoryManager::Free(m_values);
    m_values = values;
    m_count = count;
    // No spare slots remain: after reading 5 values, the next Add grows to 21.
    m_capacity = count;
    return true;
}
