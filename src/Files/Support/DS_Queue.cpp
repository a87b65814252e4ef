// Queue storage: values are appended at the tail and taken at the head; once
// the head has passed more than half of the used slots the live values move
// down to the front.
#include "Files/Support/DS_Queue.h"

#include <cstring>

#include "Files/Support/DS_Common.h"
#include "Files/Support/Support_Stream.h"

namespace {
constexpr int kQueueVersion = 201;
}

CDS_Queue::~CDS_Queue() {
    DS_ReleaseValues(m_values, m_capacity);
    MemoryManager::Free(m_values);
}

void CDS_Queue::Enqueue(const VMValue* value) {
    if (m_tail >= m_capacity) {
        m_capacity = m_tail + 16;
        m_values = DS_GrowValues(m_values, m_capacity);
    }
    DS_StoreValue(&m_values[m_tail], value);
    ++m_tail;
}

VMValue* CDS_Queue::Dequeue() {
    if (m_head == m_tail) return nullptr;
    int32_t taken = m_head;
    ++m_head;
    if (m_head > 16 && m_head > m_tail / 2) {
        // Move the live values down. The taken value lies at or above the new
        // tail, so it survives; each value keeps exactly one owning slot:
        // stale values under a destination are released first, and moved-from
        // slots that are not destinations become real 0.
        int32_t live = m_tail - m_head;
        for (int32_t i = 0; i < live; ++i) {
            if (i < m_head && i != taken) DS_ReleaseValue(&m_values[i]);
            std::memcpy(static_cast<void*>(&m_values[i]), &m_values[m_head + i], sizeof(VMValue));
        }
        int32_t from = m_head > live ? m_head : live;
        for (int32_t i = from; i < m_tail; ++i) std::memset(static_cast<void*>(&m_values[i]), 0, sizeof(VMValue));
        m_tail = live;
        m_head = 0;
    }
    return &m_values[taken];
}

VMValue* CDS_Queue::Head() { return m_head != m_tail ? &m_values[m_head] : nullptr; }

VMValue* CDS_Queue::Tail() { return m_head != m_tail ? &m_values[m_tail - 1] : nullptr; }

void CDS_Queue::Clear() {
    DS_ReleaseValues(m_values, m_capacity);
    m_head = 0;
    m_tail = 0;
    m_capacity = 0;
}

void CDS_Queue::Assign(const CDS_Queue* other) {
    if (other == this) return;
    Clear();
    if (other == nullptr) return;
    m_values = DS_GrowValues(m_values, other->m_capacity);
    for (int32_t i = 0; i < other->m_capacity; ++i) DS_StoreValue(&m_values[i], &other->m_values[i]);
    m_tail = other->m_tail;
    m_head = other->m_head;
    m_capacity = other->m_capacity;
}

void CDS_Queue::Write(char** text) const {
    CStream stream;
    stream.WriteInteger(kQueueVersion);
    stream.WriteInteger(m_tail);
    stream.WriteInteger(m_head);
    stream.WriteInteger(m_capacity);
    for (int32_t i = 0; i < m_capacity; ++i) DS_WriteValue(&stream, &m_values[i]);
    *text = DS_FinishRecord(&stream);
}

bool CDS_Queue::Read(const char* text) {
    CStream stream;
    int32_t tail, head, capacity;
    if (!DS_OpenRecord(&stream, text, kQueueVersion)) return false;
    if (!DS_ReadInt(&stream, &tail) || !DS_ReadInt(&stream, &head) || !DS_ReadCount(&stream, 4, &capacity))
        return DS_RefuseText("queue");
    // Positions outside the stored slots would index past the array.
    if (head < 0 || head > tail || tail > capacity) return DS_RefuseText("queue");
    VMValue* values = DS_ReadValueArray(&stream, capacity);
    if (values == nullptr) return DS_RefuseText("queue");
    Clear();
    MemoryManager::Free(m_values);
    m_values = values;
    m_tail = tail;
    m_head = head;
    m_capacity = capacity;
    return true;
}
