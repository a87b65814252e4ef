// The script-visible list. A stored real may carry the nested-list or
// nested-map mark: the list then owns the list or map that real names.
#pragma once

#include <cstdint>

#include "Files/Code/Value.h"

// A position this far out is refused: growing to it would exhaust memory.
constexpr int DS_LIST_MAX_SIZE = 1 << 27;

class CDS_List {
public:
    CDS_List() = default;
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    void Add(const VMValue* value);
    void Insert(int index, const VMValue* value);
    // oldValue, when given, must be free; it receives the slot's previous value.
    void Set(int index, const VMValue* value, VMValue* oldValue = nullptr);
    void Replace(int index, const VMValue* value);
    void Delete(int index);
    int FindIndex(const VMValue* value) const;
    VMValue* Get(int index);
    void Sort(bool ascending);
    void Shuffle();
    bool Empty() const { return m_count == 0; }
    int Size() const { return m_count; }
    // Destroys the lists and maps that marked values name, then empties the list.
    void Clear();
    void Assign(const CDS_List* other);

    void Write(char** text) const;
    bool Read(const char* text);

    int GetCapacity() const { return m_capacity; }
    bool IsClearing() const { return m_clearing; }

private:
    void Reserve(int32_t capacity);

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    VMValue* m_values = nullptr;
    bool m_clearing = false;
};
