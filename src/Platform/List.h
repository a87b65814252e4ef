// A growable list of pointers, used for the run loop's pending lists. Each
// item is held once; an index from item to place keeps adding, finding and
// removing free of any walk of the list, however long it grows in a step.
#pragma once

#include <cstdint>

#include "Platform/MemoryManager.h"
#include "Platform/PointerIndex.h"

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

    // Appends the item (never null) unless it is already there; returns its index.
    int AddUnique(T* item) {
        Settle();
        Grow();
        if (const int32_t* at = m_index.Find(item)) return *at;
        m_items[m_count] = item;
        m_index.Insert(item, m_count);
        return m_count++;
    }

    // Takes the item out, keeping the order of the rest; false when absent.
    // The slot is closed up when the list is next read, so that many
    // removals in a row cost one pass.
    bool Remove(T* item) {
        const int32_t* at = m_index.Find(item);
        if (at == nullptr) return false;
        m_items[*at] = nullptr;
        m_index.Erase(item);
        ++m_holes;
        ++m_reshapes;
        return true;
    }

    // The slots stay.
    void Clear() {
        m_count = 0;
        m_holes = 0;
        m_index.Clear();
        ++m_reshapes;
    }
    bool Contains(const T* item) { return m_index.Find(item) != nullptr; }
    // The item's place, or -1 when absent.
    int IndexOf(const T* item) {
        Settle();
        const int32_t* at = m_index.Find(item);
        return at != nullptr ? *at : -1;
    }
    // Moves on whenever an item leaves (Remove, Clear); between two equal
    // readings the list only grew at its end, its items keeping their places.
    uint32_t Reshapes() const { return m_reshapes; }
    int GetCount() {
        Settle();
        return m_count;
    }
    int GetCapacity() const { return m_capacity; }
    T* operator[](int i) {
        Settle();
        return (i >= 0 && i < m_count) ? m_items[i] : nullptr;
    }

private:
    void Grow() {
        if (m_count < m_capacity) return;
        m_capacity *= 2;
        m_items = static_cast<T**>(MEM_REALLOC(m_items, sizeof(T*) * static_cast<size_t>(m_capacity)));
    }

    // Closes up the slots of removed items, the rest keeping their order.
    void Settle() {
        if (m_holes == 0) return;
        int32_t to = 0;
        for (int32_t from = 0; from < m_count; ++from) {
            T* item = m_items[from];
            if (item == nullptr) continue;
            if (to != from) {
                m_items[to] = item;
                *m_index.Find(item) = to;
            }
            ++to;
        }
        m_count = to;
        m_holes = 0;
    }

    T** m_items;
    int32_t m_capacity;
    int32_t m_count;  // slots in use, the removed items' included until settled
    int32_t m_holes = 0;
    uint32_t m_reshapes = 0;
    PointerIndex<int32_t> m_index;
};
