// The script-visible stack: values in push order, the top last.
#pragma once

#include <cstdint>

#include "Files/Code/Value.h"

class CDS_Stack {
public:
    CDS_Stack() = default;
    virtual ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    void Push(const VMValue* value);
    // The removed top stays in its slot until the next push.
    VMValue* Pop();
    VMValue* Top();
    bool Empty() const { return m_count == 0; }
    int Size() const { return m_count; }
    void Clear();
    void Assign(const CDS_Stack* other);

    void Write(char** text) const;
    bool Read(const char* text);

    int GetCapacity() const { return m_capacity; }
    const VMValue* GetValues() const { return m_values; }

private:
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    VMValue* m_values = nullptr;
};
