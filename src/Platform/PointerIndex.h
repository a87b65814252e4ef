// A table from pointers to small values, so that the lists of pointers can
// tell membership and place without walking themselves. Open addressing over
// a power-of-two table; emptied at once by moving to a new generation. Its
// table is the index's own business, outside the game's tracked blocks.
#pragma once

#include <cstdint>
#include <cstring>

template <typename V>
class PointerIndex {
public:
    PointerIndex() = default;
    ~PointerIndex() { delete[] m_slots; }
    PointerIndex(const PointerIndex&) = delete;
    PointerIndex& operator=(const PointerIndex&) = delete;

    // The value filed under the key, or null.
    V* Find(const void* key) {
        Slot* s = FindSlot(key);
        return s != nullptr ? &s->value : nullptr;
    }

    // Files a key that is not filed yet.
    void Insert(const void* key, const V& value) {
        if (m_slots == nullptr || 2 * (uint32_t(m_used) + 1) > m_mask + 1) Rehash();
        uint32_t i = Home(key);
        while (m_slots[i].gen == m_gen) i = (i + 1) & m_mask;
        m_slots[i] = Slot{key, value, m_gen, false};
        ++m_used;
        ++m_live;
    }

    // False when the key was not filed.
    bool Erase(const void* key) {
        Slot* s = FindSlot(key);
        if (s == nullptr) return false;
        s->removed = true;  // stays taken, so later keys of its probe chain are still found
        --m_live;
        return true;
    }

    // The table keeps its size: a list that filled it once will again.
    void Clear() {
        m_used = m_live = 0;
        if (++m_gen == 0) {
            if (m_slots != nullptr) std::memset(static_cast<void*>(m_slots), 0, sizeof(Slot) * (size_t(m_mask) + 1));
            m_gen = 1;
        }
    }

    int32_t Count() const { return m_live; }

private:
    struct Slot {
        const void* key;
        V value;
        uint32_t gen;  // taken in this generation only when equal to the table's
        bool removed;
    };

    uint32_t Home(const void* key) const {
        uint64_t x = uint64_t(reinterpret_cast<uintptr_t>(key));
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        return uint32_t(x) & m_mask;
    }

    Slot* FindSlot(const void* key) {
        if (m_slots == nullptr) return nullptr;
        for (uint32_t i = Home(key);; i = (i + 1) & m_mask) {
            Slot& s = m_slots[i];
            if (s.gen != m_gen) return nullptr;
            if (!s.removed && s.key == key) return &s;
        }
    }

    // Room for at least four times the live keys, the removed ones dropped;
    // the next rehash is then a quarter of the table's inserts away.
    void Rehash() {
        uint32_t size = 16;
        while (size < 4 * uint32_t(m_live + 1)) size *= 2;
        Slot* old = m_slots;
        const uint32_t oldSize = old != nullptr ? m_mask + 1 : 0;
        const uint32_t oldGen = m_gen;
        m_slots = new Slot[size]();
        m_mask = size - 1;
        m_gen = 1;
        m_used = m_live = 0;
        for (uint32_t i = 0; i < oldSize; ++i)
            if (old[i].gen == oldGen && !old[i].removed) Insert(old[i].key, old[i].value);
        delete[] old;
    }

    Slot* m_slots = nullptr;
    uint32_t m_mask = 0;
    uint32_t m_gen = 1;
    int32_t m_used = 0;  // taken slots of this generation, removed ones included
    int32_t m_live = 0;
};
