// A doubly linked list of pointers; each object type keeps its instances in one.
// An index from item to its first node lets removal skip the walk: instances
// leave their objects' lists in any order (deactivation, destruction, change
// of object), and a walk for each would grow with the square of their number.
// Removal from the front needs none, so the index is made only when a removal
// elsewhere first asks for it.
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
        ++m_changes;
        if (m_indexed) {
            if (Holder* h = m_index.Find(item)) ++h->nodes;
            else m_index.Insert(item, Holder{n, 1});
        }
        return n;
    }

    // Unlinks the first node holding the item; false when none does.
    bool Remove(T* item) {
        Node* n = m_first;
        if (n != nullptr && n->item == item) {
            // The front needs no index: a room's instances mostly leave in
            // list order, where the index would only cost its upkeep.
            if (m_indexed) Forget(m_index.Find(item), n);
        } else {
            if (!m_indexed) BuildIndex();
            Holder* h = m_index.Find(item);
            if (h == nullptr) return false;
            n = h->first;
            Forget(h, n);
        }
        if (n->prev != nullptr) n->prev->next = n->next; else m_first = n->next;
        if (n->next != nullptr) n->next->prev = n->prev; else m_last = n->prev;
        MemoryManager::Free(n);
        --m_count;
        ++m_changes;
        if (m_count == 0) DropIndex();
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
        ++m_changes;
        DropIndex();
    }

    Node* GetFirst() const { return m_first; }
    Node* GetLast() const { return m_last; }
    int GetCount() const { return m_count; }
    // Moves on at every addition and removal: what was learnt of the list
    // holds while it reads the same.
    uint32_t Changes() const { return m_changes; }

private:
    struct Holder {
        Node* first;    // the first node holding the item
        int32_t nodes;  // how many hold it
    };

    // Made at the first removal away from the front, kept up from then on
    // while the list holds anything.
    void BuildIndex() {
        for (Node* n = m_first; n != nullptr; n = n->next) {
            if (Holder* h = m_index.Find(n->item)) ++h->nodes;
            else m_index.Insert(n->item, Holder{n, 1});
        }
        m_indexed = true;
    }
    void DropIndex() {
        m_index.Clear();
        m_indexed = false;
    }
    // The node n, the item's first, leaves: a later node holding the item
    // becomes its first (the walk only for items listed twice).
    void Forget(Holder* h, Node* n) {
        if (--h->nodes == 0) {
            m_index.Erase(n->item);
            return;
        }
        Node* later = n->next;
        while (later->item != n->item) later = later->next;
        h->first = later;
    }

    Node* m_first = nullptr;
    Node* m_last = nullptr;
    int32_t m_count = 0;
    uint32_t m_changes = 0;
    bool m_indexed = false;
    PointerIndex<Holder> m_index;
};
