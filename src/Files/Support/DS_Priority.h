// The script-visible priority queue: unsorted value/priority pairs kept in
// insertion order; the extremes are found by a scan.
#pragma once

#include <cstdint>

#include "Files/Code/Value.h"

class CDS_Priority {
public:
    CDS_Priority() = default;
    virtual ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const VMValue* value, const VMValue* priority);
    void ChangePriority(const VMValue* value, const VMValue* priority);
    VMValue* FindPriority(const VMValue* value);
    void DeleteValue(const VMValue* value);
    VMValue* FindMin();
    VMValue* FindMax();
    // out must be free; it receives the removed value, or the real 0.
    void DeleteMin(VMValue* out);
    void DeleteMax(VMValue* out);
    bool Empty() const { return m_count == 0; }
    int Size() const { return m_count; }
    void Clear();
    void Assign(const CDS_Priority* other);

    void Write(char** text) const;
    bool Read(const char* text);

    const VMValue* GetValues() const { return m_values; }
    const VMValue* GetPriorities() const { return m_priorities; }

private:
    int FindValueIndex(const VMValue* value) const;
    int FindExtreme(int sign) const;
    void RemoveAt(int index, VMValue* out);

    int32_t m_count = 0;
    int32_t m_valueCapacity = 0;
    VMValue* m_values = nullptr;
    int32_t m_priorityCapacity = 0;
    VMValue* m_priorities = nullptr;
};
