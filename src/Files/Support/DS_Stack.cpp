// Stack storage grows 16 slots at a time; popped values stay in their slots
// (still owned there) until a push or a clear releases them.
#include "Files/Support/DS_Stack.h"

#include "Files/Support/DS_Common.h"
#include "Files/Support/Support_Stream.h"

namespace {
constexpr int kStackVersion = 101;
}

CDS_Stack::~CDS_Stack() {
    // The range is the capacity rather than the count, because popped values are still owned by
    // their slots.
    DS_ReleaseValues(m_values, m_capacity);
    MemoryManager::Free(m_values);
}

void CDS_Stack::Push(const VMValue* value) {
    if (m_count >= m_capacity) {
        m_capacity = m_count + 16;
        m_values = DS_GrowValues(m_values, m_capacity);
    }
    DS_StoreValue(&m_values[m_count], value);
    ++m_count;
}

VMValue* CDS_Stack::Pop() {
    if (m_count <= 0) return nullptr;
    --m_count;
    // No release happens here: with three values, Pop lowers the count to 2 and returns slot 2,
    // which the next Push overwrites.
    return &m_values[m_count];
}

VMValue* CDS_Stack::Top() { return m_count > 0 ? &m_values[m_count - 1] : nullptr; }

void CDS_Stack::Clear() {
    DS_ReleaseValues(m_values, m_capacity);
    // The block stays in m_values with a capacity of 0, so the next Push hands it to DS_GrowValues
    // and the destructor can still free it.
    m_count = 0;
    m_capacity = 0;
}

void CDS_Stack::Assign(const CDS_Stack* other) {
    if (other == this) return;
    Clear();
    if (other == nullptr) return;
    m_values = DS_GrowValues(m_values, other->m_capacity);
    // Slots above the count are copied too, so popped values still held by the source are
    // duplicated.
    for (int32_t i = 0; i < other->m_capacity; ++i) DS_StoreValue(&m_values[i], &other->m_values[i]);
    m_count = other->m_count;
    m_capacity = other->m_capacity;
}

void CDS_Stack::Write(char** text) const {
    CStream stream;
    stream.WriteInteger(kStackVersion);
    stream.WriteInteger(m_count);
    // Written from the bottom up, leaving out popped slots; Read therefore restores a capacity
    // equal to the count.
    for (int32_t i = 0; i < m_count; ++i) DS_WriteValue(&stream, &m_values[i]);
    *text = DS_FinishRecord(&stream);
}

bool CDS_Stack::Read(const char* text) {
    CStream stream;
    int32_t count;
    if (!DS_OpenRecord(&stream, text, kStackVersion)) return false;
    if (!DS_ReadCount(&stream, 4, &count)) return DS_RefuseText("stack");
    VMValue* values = DS_ReadValueArray(&stream, count);
    if (values == nullptr) return DS_RefuseText("stack");
    Clear();
    // Clear keeps the block, so it must be freed before the pointer is replaced.
    MemoryManager::Free(m_values);
    m_values = values;
    m_count = count;
    m_capacity = count;
    return true;
}
