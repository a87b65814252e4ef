// The chained hash table of pointers under 32-bit keys. Iteration runs bucket
// by bucket from 0 upward and, within a bucket, in insertion order; duplicate
// keys are allowed and Find and Delete act on the first. A table made
// growable doubles its buckets when it holds more than two nodes a bucket,
// so finding and deleting stay constant on average however many it holds;
// only the order across buckets changes, so it suits tables nobody walks.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Platform/MemoryManager.h"

// What Delete, Clear and the destructor do with a value.
enum HashDisposal : int {
    HASH_KEEP = 0,    // left alone
    HASH_DELETE = 1,  // destructor, then the ordinary heap
    HASH_FREE = 2,    // a MemoryManager block
};

template <typename T>
class CHashIterator;

template <typename T>
class CHash {
public:
    struct Node {
        Node* prev;
        Node* next;
        int32_t key;
        T* value;
    };
    struct Bucket {
        Node* first;
        Node* last;
    };

    // disposal is what destroying the table does with the values left in it.
    explicit CHash(int bucketCount, int disposal = HASH_KEEP) : m_disposal(disposal) {
        if (bucketCount < 1) bucketCount = 1;  // a mask of -1 would index anywhere
        m_buckets = static_cast<Bucket*>(MEM_ALLOC(sizeof(Bucket) * static_cast<size_t>(bucketCount)));
        m_mask = bucketCount - 1;
        m_count = 0;
    }
    ~CHash() {
        Clear(m_disposal);
        MemoryManager::Free(m_buckets);
    }
    CHash(const CHash&) = delete;
    CHash& operator=(const CHash&) = delete;

    T* Find(int32_t key) const {
        Node* n = FindNode(key);
        return n ? n->value : nullptr;
    }

    Node* FindNode(int32_t key) const {
        for (Node* n = m_buckets[key & m_mask].first; n != nullptr; n = n->next) {
            if (n->key == key) return n;
        }
        return nullptr;
    }

    Node* Insert(int32_t key, T* value) {
        auto* n = static_cast<Node*>(MEM_ALLOC(sizeof(Node)));
        n->key = key;
        n->value = value;
        LinkNode(n);
        return n;
    }

    // Nodes whose memory the caller owns (a pool): appended to the bucket of
    // their key and unlinked again without the table allocating or freeing.
    void LinkNode(Node* n) {
        if (m_growable && m_count >= 2 * (m_mask + 1) && m_mask < (1 << 29)) Grow();
        Bucket& b = m_buckets[n->key & m_mask];
        n->next = nullptr;
        n->prev = b.last;
        if (b.last != nullptr) {
            b.last->next = n;
        } else {
            b.first = n;
        }
        b.last = n;
        ++m_count;
    }
    void UnlinkNode(Node* n) {
        Bucket& b = m_buckets[n->key & m_mask];
        if (n->prev != nullptr) n->prev->next = n->next; else b.first = n->next;
        if (n->next != nullptr) n->next->prev = n->prev; else b.last = n->prev;
        --m_count;
    }
    // Empties every bucket without touching the nodes, which their owner frees.
    void ForgetNodes() {
        std::memset(static_cast<void*>(m_buckets), 0, sizeof(Bucket) * (static_cast<size_t>(m_mask) + 1));
        m_count = 0;
    }

    bool Delete(int32_t key, int disposal) {
        Node* n = FindNode(key);
        if (n == nullptr) return false;
        DeleteNode(n, disposal);
        return true;
    }

    // Unlinks one node of this table (callers that tell duplicate keys apart
    // by their values pick the node themselves).
    void DeleteNode(Node* n, int disposal) {
        UnlinkNode(n);
        Dispose(n->value, disposal);
        MemoryManager::Free(n);
    }

    void Clear(int disposal) {
        for (int i = m_mask; i >= 0; --i) {
            Node* n = m_buckets[i].first;
            m_buckets[i].first = nullptr;
            m_buckets[i].last = nullptr;
            while (n != nullptr) {
                Node* next = n->next;
                Dispose(n->value, disposal);
                MemoryManager::Free(n);
                n = next;
            }
        }
        m_count = 0;
    }

    // Places the iterator on the first node; returns its value, null when empty.
    T* Begin(CHashIterator<T>& it);

    // Set once by the owner of a table whose order across buckets no one can observe.
    void SetGrowable() { m_growable = true; }

    int GetCount() const { return m_count; }
    int GetBucketCount() const { return m_mask + 1; }
    const Bucket& GetBucket(int i) const { return m_buckets[i]; }

private:
    // Twice the buckets. Each new bucket draws only on one old bucket, taken
    // in chain order, so nodes of one key keep their order and Find and
    // Delete still act on the first inserted.
    void Grow() {
        const int32_t oldCount = m_mask + 1;
        Bucket* old = m_buckets;
        m_buckets = static_cast<Bucket*>(MEM_ALLOC(sizeof(Bucket) * static_cast<size_t>(oldCount) * 2));
        m_mask = oldCount * 2 - 1;
        for (int32_t i = 0; i < oldCount; ++i) {
            for (Node* n = old[i].first; n != nullptr;) {
                Node* next = n->next;
                Bucket& b = m_buckets[n->key & m_mask];
                n->next = nullptr;
                n->prev = b.last;
                if (b.last != nullptr) b.last->next = n; else b.first = n;
                b.last = n;
                n = next;
            }
        }
        MemoryManager::Free(old);
    }

    static void Dispose(T* value, int disposal) {
        if (value == nullptr) return;
        if (disposal == HASH_DELETE) {
            if constexpr (!std::is_void_v<T>) delete value;
        } else if (disposal == HASH_FREE) {
            MemoryManager::Free(const_cast<std::remove_cv_t<T>*>(value));
        }
    }

    Bucket* m_buckets;
    int32_t m_mask;
    int32_t m_count;
    int m_disposal;
    bool m_growable = false;
};

template <typename T>
class CHashIterator {
public:
    using Node = typename CHash<T>::Node;

    CHashIterator() = default;
    explicit CHashIterator(CHash<T>* table) : m_table(table) { Scan(); }

    // From the current bucket upward: the first non-empty bucket's first node.
    T* Scan() {
        for (; m_table != nullptr && m_bucket >= 0 && m_bucket < m_table->GetBucketCount(); ++m_bucket) {
            Node* first = m_table->GetBucket(m_bucket).first;
            if (first != nullptr) {
                m_node = first;
                return first->value;
            }
        }
        m_bucket = -1;
        m_node = nullptr;
        return nullptr;
    }

    T* Next() {
        if (m_node == nullptr) return nullptr;
        m_node = m_node->next;
        if (m_node != nullptr) return m_node->value;
        ++m_bucket;
        return Scan();
    }

    T* Value() const { return m_node ? m_node->value : nullptr; }
    int32_t Key() const { return m_node ? m_node->key : 0; }
    Node* GetNode() const { return m_node; }
    int GetBucketIndex() const { return m_bucket; }

private:
    friend class CHash<T>;
    int m_bucket = 0;
    Node* m_node = nullptr;
    CHash<T>* m_table = nullptr;
};

template <typename T>
T* CHash<T>::Begin(CHashIterator<T>& it) {
    it.m_table = this;
    it.m_bucket = 0;
    return it.Scan();
}
