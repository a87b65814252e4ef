// A growable list of pointers, used for the run loop's pending lists.
#pragma once

#include <cstdint>

#include "Platform/MemoryManager.h"

template <typename T>
class List {
public:
    List() {
        m_capacity = 32;
        m_items = static_cast<T**>(MEM_ALLOC(sizeof(T*) * static_cast<size_t>(m_capacity)));
        m_count = 0;
    }
    ~List() { MemoryManager::Free(m_items); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    // Appends the item unless it is already there; returns its index.
    int AddUnique(T* item) {
        Grow();
        for (int i = 0; i < m_count; ++i) {
            if (m_items[i] == item) return i;
        }
        m_items[m_count] = item;
        return m_count++;
    }

    int Add(T* item) {
        Grow();
        m_items[m_count] = item;
        return m_count++;
    }

    // Takes the item out, keeping the order of the rest; false when absent.
    bool Remove(T* item) {
        for (int i = 0; i < m_count; ++i) {
            if (m_items[i] != item) continue;
            for (int j = i + 1; j < m_count; ++j) m_items[j - 1] = m_items[j];
            --m_count;
            return true;
        }
        return false;
    }

    void Clear() { m_count = 0; }  // the slots stay
    int GetCount() const { return m_count; }
    int GetCapacity() const { return m_capacity; }
    T* operator[](int i) const { return (i >= 0 && i < m_count) ? m_items[i] : nullptr; }

private:
    void Grow() {
        if (m_count < m_capacity) return;
        m_capacity *= 2;
        m_items = static_cast<T**>(MEM_REALLOC(m_items, sizeof(T*) * static_cast<size_t>(m_capacity)));
    }

    T** m_items;
    int32_t m_capacity;
    int32_t m_count;
};
