// A resource table: items by index, each slot with its own copy of a name.
// Slots may be empty (a deleted resource keeps its index so later ones keep
// their meaning); the table owns both its items and its names. Tables are
// globals emptied by their unit's shutdown, so nothing is freed at exit.
// Look-ups by name go through an index made at the first one and kept
// up to date from then on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Files/Base/Common.h"
#include "Files/Base/NameLookup.h"
#include "Platform/MemoryManager.h"

template <typename T>
class NamedTable {
public:
    constexpr NamedTable() = default;
    NamedTable(const NamedTable&) = delete;
    NamedTable& operator=(const NamedTable&) = delete;

    int Count() const { return m_count; }
    bool InRange(int index) const { return index >= 0 && index < m_count; }
    bool Exists(int index) const { return Get(index) != nullptr; }
    T* Get(int index) const { return InRange(index) ? m_items[index] : nullptr; }
    // The slot itself, to place or swap an item; the index must be in range.
    T*& Slot(int index) { return m_items[index]; }
    // The slot's own name; null when it has none.
    const char* Name(int index) const { return InRange(index) ? m_names[index] : nullptr; }

    // "<undefined>" where no item is; `unnamed` for an item without a name.
    const char* GetName(int index, const char* unnamed = "<undefined>") const {
        if (!Exists(index)) return "<undefined>";
        const char* name = m_names[index];
        return name != nullptr ? name : unnamed;
    }

    // The first item whose name matches exactly; -1 when none.
    int Find(const char* name) const {
        if (name == nullptr) return -1;
        if (m_lookup == nullptr) {
            m_lookup = new NameLookup();
            for (int i = 0; i < m_count; ++i)
                if (m_names[i] != nullptr) m_lookup->Add(m_names[i], i);
        }
        return m_lookup->First(name, [this](int32_t i) { return m_items[i] != nullptr; });
    }

    const char* SetName(int index, const char* name) {
        if (m_lookup != nullptr && m_names[index] != nullptr) m_lookup->Remove(m_names[index], index);
        STRING_ASSIGN(&m_names[index], name);
        if (m_lookup != nullptr && m_names[index] != nullptr) m_lookup->Add(m_names[index], index);
        return m_names[index];
    }

    void FreeName(int index) {
        if (m_lookup != nullptr && m_names[index] != nullptr) m_lookup->Remove(m_names[index], index);
        MemoryManager::Free(m_names[index]);
        m_names[index] = nullptr;
    }

    void FreeNames() {
        for (int i = 0; i < Count(); ++i) FreeName(i);
    }

    void DeleteItem(int index) {
        delete m_items[index];
        m_items[index] = nullptr;
    }

    void DeleteItems() {
        for (int i = 0; i < Count(); ++i) DeleteItem(i);
    }

    // New slots are empty; slots cut off lose their items and names.
    void Resize(int count) {
        if (count < 0) count = 0;
        if (count == 0) {
            delete m_lookup;  // nothing left to find: not worth keeping up while emptying
            m_lookup = nullptr;
        }
        for (int i = count; i < Count(); ++i) {
            DeleteItem(i);
            FreeName(i);
        }
        if (count == 0) {
            MemoryManager::Free(m_items);
            MemoryManager::Free(m_names);
            m_items = nullptr;
            m_names = nullptr;
            m_count = m_capacity = 0;
            return;
        }
        // Growing at least doubles the room, so a table that gains one slot
        // at a time moves its arrays only now and then; a loader's one resize
        // takes exactly what it asks.
        if (count > m_capacity) {
            const int64_t doubled = int64_t(m_capacity) * 2;
            const int capacity = doubled > count ? int(std::min<int64_t>(doubled, INT32_MAX)) : count;
            m_items = static_cast<T**>(MEM_REALLOC(m_items, sizeof(T*) * size_t(capacity)));
            m_names = static_cast<char**>(MEM_REALLOC(m_names, sizeof(char*) * size_t(capacity)));
            m_capacity = capacity;
        }
        for (int i = m_count; i < count; ++i) {
            m_items[i] = nullptr;
            m_names[i] = nullptr;
        }
        m_count = count;
    }

    // Adds a slot named prefix followed by its index ("__newroom3").
    int Append(T* item, const char* prefix) {
        const int index = m_count;
        char name[64];
        std::snprintf(name, sizeof name, "%s%d", prefix, index);
        Resize(index + 1);
        m_items[index] = item;
        SetName(index, name);
        return index;
    }

    void Clear() { Resize(0); }

private:
    T** m_items = nullptr;
    char** m_names = nullptr;  // MemoryManager blocks; null for an empty slot
    int m_count = 0;
    int m_capacity = 0;  // slots both arrays hold room for
    mutable NameLookup* m_lookup = nullptr;  // made by the first Find
};
