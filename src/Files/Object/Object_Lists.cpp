#include "Files/Object/Object_Lists.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Files/Object/Event_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Platform/MemoryManager.h"

int32_t g_ObjectEventCount[12][OBJECT_EVENT_NUMBERS];
ObjectEventList g_ObjectEventList[12][OBJECT_EVENT_NUMBERS];
CollisionPair* g_CollisionPairs = nullptr;
int32_t g_CollisionPairCount = 0;

namespace {

int32_t g_pairCapacity = 0;

void Append(int kind, int number, int32_t object) {
    ObjectEventList& list = g_ObjectEventList[kind][number];
    int32_t& count = g_ObjectEventCount[kind][number];
    if (count >= list.capacity) {
        list.capacity = count + count / 2 + 5;
        list.items = static_cast<int32_t*>(MEM_REALLOC(list.items, sizeof(int32_t) * size_t(list.capacity)));
    }
    list.items[count++] = object;
}

// One bit per (kind, number) with a slot in some type's table, and the
// version of the tables it was taken from.
uint64_t g_slotBits[12][OBJECT_EVENT_NUMBERS / 64];
uint64_t g_slotBitsVersion = ~uint64_t(0);

void TakeSlotBits() {
    for (auto& kind : g_slotBits) std::fill(std::begin(kind), std::end(kind), 0);
    g_slotBitsVersion = g_ObjectEventsVersion;
    if (g_ObjectHash == nullptr) return;
    CHashIterator<CObject> it;
    for (const CObject* o = g_ObjectHash->Begin(it); o != nullptr; o = it.Next())
        for (int kind = 0; kind < 12; ++kind) {
            // A slot counts whether or not it holds code yet: the answer may
            // say yes too often, never too rarely.
            o->m_events[kind].ForEachFilled([&](int32_t n, const CEvent*) {
                if (n < OBJECT_EVENT_NUMBERS) g_slotBits[kind][n / 64] |= uint64_t(1) << (n % 64);
            });
        }
}

}  // namespace

bool Object_AnyHasEvent(int kind, int number) {
    if (kind < 0 || kind >= 12 || number < 0) return false;
    // Numbers past the bits (key codes up to 255 fit) are never ruled out.
    if (number >= OBJECT_EVENT_NUMBERS) return true;
    if (g_slotBitsVersion != g_ObjectEventsVersion) TakeSlotBits();
    return (g_slotBits[kind][number / 64] >> (number % 64) & 1) != 0;
}

// Each type's chain (itself, then its ancestors) is walked once, and the
// type joins the list of every number an event of that kind has along it.
// Types are visited in index order, so each list is in index order.
void Object_BuildEventList(int kind, int highest) {
    if (kind < 0 || kind >= 12) return;
    for (int32_t& count : g_ObjectEventCount[kind]) count = 0;
    if (highest >= OBJECT_EVENT_NUMBERS) highest = OBJECT_EVENT_NUMBERS - 1;
    if (highest < 0) return;
    if (kind == EVENT_COLLISION) {
        // Collision handlers are also found through the other type's ancestors.
        for (int n = 0; n <= highest; ++n)
            for (int32_t i = 0; i < g_ObjectCount; ++i) {
                const CObject* object = Object_Get(i);
                if (object != nullptr && object->FindEvent(kind, n) != nullptr) Append(kind, n, i);
            }
        return;
    }
    std::vector<char> has(size_t(highest) + 1);
    std::vector<const CObject*> chain;
    for (int32_t i = 0; i < g_ObjectCount; ++i) {
        const CObject* object = Object_Get(i);
        if (object == nullptr) continue;
        std::fill(has.begin(), has.end(), 0);
        chain.clear();
        bool any = false;
        // A parent index may lead round in a broken package: each type once.
        for (const CObject* c = object; c != nullptr;) {
            if (std::find(chain.begin(), chain.end(), c) != chain.end()) break;
            chain.push_back(c);
            c->m_events[kind].ForEachFilled([&](int32_t n, const CEvent* event) {
                if (n <= highest && !has[size_t(n)] && event->HasCode()) has[size_t(n)] = any = true;
            });
            if (c->m_parentIndex < 0) break;
            c = Object_Get(c->m_parentIndex);
        }
        if (!any) continue;
        for (int n = 0; n <= highest; ++n)
            if (has[size_t(n)]) Append(kind, n, i);
    }
}

// A pair (a, b) is listed when a finds a collision handler for b, through
// a's own chain and b's ancestors, as dispatch looks it up. Rather than asking
// that of every pair of types, each type gathers the numbers of the collision
// events its chain holds and takes those types and their descendants.
void Object_BuildCollisionPairs() {
    g_CollisionPairCount = 0;
    const int32_t count = g_ObjectCount;
    // Children by parent index: the reverse of the ancestor walks.
    std::unordered_map<int32_t, std::vector<int32_t>> children;
    for (int32_t i = 0; i < count; ++i)
        if (const CObject* o = Object_Get(i); o != nullptr && o->m_parentIndex >= 0)
            children[o->m_parentIndex].push_back(i);
    std::unordered_set<uint64_t> listed;
    std::vector<char> seen(size_t(count), 0);
    std::vector<int32_t> matches, stack;
    std::unordered_set<int32_t> chain;
    for (int32_t a = 0; a < count; ++a) {
        CObject* objectA = Object_Get(a);
        if (objectA == nullptr) continue;
        matches.clear();
        chain.clear();
        // A parent index may lead round in a broken package: each type once.
        for (const CObject* c = objectA; c != nullptr && chain.insert(c->m_index).second;) {
            c->m_events[EVENT_COLLISION].ForEachFilled([&](int32_t n, const CEvent* event) {
                if (!event->HasCode()) return;
                // b = n itself, whether or not it names a type...
                if (n < count && !seen[size_t(n)]) {
                    seen[size_t(n)] = 1;
                    matches.push_back(n);
                }
                // ...and every existing type that has n as an existing ancestor.
                if (!Object_Exists(n)) return;
                stack.assign(1, n);
                while (!stack.empty()) {
                    const int32_t p = stack.back();
                    stack.pop_back();
                    auto kids = children.find(p);
                    if (kids == children.end()) continue;
                    for (int32_t k : kids->second)
                        if (!seen[size_t(k)]) {
                            seen[size_t(k)] = 1;
                            matches.push_back(k);
                            stack.push_back(k);
                        }
                }
            });
            if (c->m_parentIndex < 0) break;
            c = Object_Get(c->m_parentIndex);
        }
        std::sort(matches.begin(), matches.end());
        for (int32_t b : matches) {
            seen[size_t(b)] = 0;
            const int32_t lo = a < b ? a : b, hi = a < b ? b : a;
            if (!listed.insert(uint64_t(uint32_t(lo)) << 32 | uint32_t(hi)).second) continue;
            if (g_CollisionPairCount >= g_pairCapacity) {
                g_pairCapacity = g_CollisionPairCount + g_CollisionPairCount / 2 + 5;
                g_CollisionPairs = static_cast<CollisionPair*>(
                    MEM_REALLOC(g_CollisionPairs, sizeof(CollisionPair) * size_t(g_pairCapacity)));
            }
            g_CollisionPairs[g_CollisionPairCount++] = {a, b, objectA, Object_Get(b)};
        }
    }
}

// Key codes run to 255: a keyboard event for any key gets its list.
void Object_BuildEventLists() {
    Object_BuildEventList(0, 0);
    Object_BuildEventList(1, 0);
    Object_BuildEventList(2, 12);
    Object_BuildEventList(3, 16);
    for (int32_t& count : g_ObjectEventCount[4]) count = 0;
    Object_BuildEventList(5, OBJECT_EVENT_NUMBERS - 1);
    Object_BuildEventList(6, 128);
    Object_BuildEventList(7, 128);
    Object_BuildEventList(8, 0);
    Object_BuildEventList(9, OBJECT_EVENT_NUMBERS - 1);
    Object_BuildEventList(10, OBJECT_EVENT_NUMBERS - 1);
    Object_BuildCollisionPairs();
}

void Object_FreeEventLists() {
    for (int k = 0; k < 12; ++k)
        for (int n = 0; n < OBJECT_EVENT_NUMBERS; ++n) {
            MemoryManager::Free(g_ObjectEventList[k][n].items);
            g_ObjectEventList[k][n] = {0, nullptr};
            g_ObjectEventCount[k][n] = 0;
        }
    MemoryManager::Free(g_CollisionPairs);
    g_CollisionPairs = nullptr;
    g_CollisionPairCount = 0;
    g_pairCapacity = 0;
}
