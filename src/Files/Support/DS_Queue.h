// The script-visible queue: live values between head and tail of one array.
#pragma once

#include <cstdint>

#include "Files/Code/Value.h"

class CDS_Queue {
public:
    CDS_Queue() = default;
    virtual ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    void Enqueue(const VMValue* value);
    // The dequeued value stays valid until the next enqueue.
    VMValue* Dequeue();
    VMValue* Head();
    VMValue* Tail();
    bool Empty() const { return m_head == m_tail; }
    int Size() const { return m_tail - m_head; }
    void Clear();
    void Assign(const CDS_Queue* other);

    void Write(char** text) const;
    bool Read(const char* text);

    int GetHeadIndex() const { return m_head; }
    int GetTailIndex() const { return m_tail; }
    int GetCapacity() const { return m_capacity; }
    const VMValue* GetValues() const { return m_values; }

private:
    int32_t m_tail = 0;
    int32_t m_head = 0;
    int32_t m_capacity = 0;
    VMValue* m_values = nullptr;
};
