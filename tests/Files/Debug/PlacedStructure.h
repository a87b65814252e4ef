// A data structure placed in its handle table for one test; the table is
// put back as it was.
#pragma once

#include "Files/Function/Function_Data_Structures.h"
#include "Platform/MemoryManager.h"

namespace debugtest {

template <typename T>
class Placed {
public:
    Placed(DS_HandleTable<T>& table, T* ds) : m_table(table), m_oldCount(table.count) {
        m_index = table.AllocIndex();
        table.slots[m_index] = ds;
    }
    ~Placed() {
        delete m_table.slots[m_index];
        m_table.slots[m_index] = nullptr;
        m_table.count = m_oldCount;
        if (m_table.count == 0) {
            MemoryManager::Free(m_table.slots);
            m_table.slots = nullptr;
            m_table.capacity = 0;
        }
    }
    int32_t index() const { return m_index; }
    T* get() const { return m_table.slots[m_index]; }

private:
    DS_HandleTable<T>& m_table;
    int32_t m_oldCount;
    int32_t m_index;
};

}  // namespace debugtest
