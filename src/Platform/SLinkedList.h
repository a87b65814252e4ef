// A doubly linked list of pointers; each object type keeps its instances in one.
#pragma once

#include <cstdint>

#include "Platform/MemoryManager.h"

template <typename T>
class SLinkedList {
public:
    struct Node {
        Node* next;
        Node* prev;
        T* item;
    };

    SLinkedList() = default;
    ~SLinkedList() { Clear(); }
    SLinkedList(const SLinkedList&) = delete;
    SLinkedList& operator=(const SLinkedList&) = delete;

    Node* Add(T* item) {
        auto* n = static_cast<Node*>(MEM_ALLOC(sizeof(Node)));
        n->item = item;
        n->next = nullptr;
        n->prev = m_last;
        if (m_last != nullptr) {
            m_last->next = n;
        } else {
            m_first = n;
        }
        m_last = n;
        ++m_count;
        return n;
    }

    // Unlinks the first node holding the item; false when none does.
    bool Remove(T* item) {
        Node* n = m_first;
        while (n != nullptr && n->item != item) n = n->next;
        if (n == nullptr) return false;
        if (n->prev != nullptr) n->prev->next = n->next; else m_first = n->next;
        if (n->next != nullptr) n->next->prev = n->prev; else m_last = n->prev;
        MemoryManager::Free(n);
        --m_count;
        return true;
    }

    // Frees the nodes; the items stay alive.
    void Clear() {
        for (Node* n = m_first; n != nullptr;) {
            Node* next = n->next;
            MemoryManager::Free(n);
            n = next;
        }
        m_first = m_last = nullptr;
        m_count = 0;
    }

    Node* GetFirst() const { return m_first; }
    Node* GetLast() const { return m_last; }
    int GetCount() const { return m_count; }

private:
    Node* m_first = nullptr;
    Node* m_last = nullptr;
    int32_t m_count = 0;
};
