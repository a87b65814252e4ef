// A doubly linked list of pointers; each object type keeps its instances in one.
// An index from item to its first node lets removal skip the walk: instances
// leave their objects' lists in any order (deactivation, destruction, change
// of object), and a walk for each would grow with the square of their number.
#pragma once

#include <cstdint>

#include "Platform/MemoryManager.h"
#include "Platform/PointerIndex.h"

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
        if (Holder* h = m_index.Find(item)) ++h->nodes;
        else m_index.Insert(item, Holder{n, 1});
        return n;
    }

    // Unlinks the first node holding the item; false when none does.
    bool Remove(T* item) {
        Holder* h = m_index.Find(item);
        if (h == nullptr) return false;
        Node* n = h->first;
        if (--h->nodes == 0) {
            m_index.Erase(item);
        } else {
            // A later node holds it too: the walk only for items listed twice.
            Node* later = n->next;
            while (later->item != item) later = later->next;
            h->first = later;
        }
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
        m_index.Clear();
    }

    Node* GetFirst() const { return m_first; }
    Node* GetLast() const { return m_last; }
    int GetCount() const { return m_count; }

private:
    struct Holder {
        Node* first;    // the first node holding the item
        int32_t nodes;  // how many hold it
    };

    Node* m_first = nullptr;
    Node* m_last = nullptr;
    int32_t m_count = 0;
    PointerIndex<Holder> m_index;
};
