// A singly linked list of values, appended at the end; text layout keeps its
// lines in one.
#pragma once

#include <cstdint>
#include <type_traits>

#include "Platform/MemoryManager.h"

template <typename T>
class TStringList {
    static_assert(std::is_trivially_copyable_v<T>, "nodes are raw MemoryManager blocks");

public:
    struct Node {
        Node* next;
        T value;
    };

    TStringList() = default;
    ~TStringList() { Clear(); }
    TStringList(const TStringList&) = delete;
    TStringList& operator=(const TStringList&) = delete;

    void Add(T value) {
        auto* n = static_cast<Node*>(MEM_ALLOC(sizeof(Node)));
        n->next = nullptr;
        n->value = value;
        if (m_last != nullptr) {
            m_last->next = n;
        } else {
            m_first = n;
        }
        m_last = n;
        ++m_count;
    }

    // The value i steps from the first; 0 when the list is shorter.
    T Get(int i) const {
        if (i < 0) return T{};
        Node* n = m_first;
        while (n != nullptr && i-- > 0) n = n->next;
        return n ? n->value : T{};
    }

    void Clear() {
        for (Node* n = m_first; n != nullptr;) {
            Node* next = n->next;
            MemoryManager::Free(n);
            n = next;
        }
        m_first = m_last = nullptr;
        m_count = 0;
    }

    int GetCount() const { return m_count; }
    Node* GetFirst() const { return m_first; }

private:
    Node* m_first = nullptr;
    Node* m_last = nullptr;
    int32_t m_count = 0;
};
