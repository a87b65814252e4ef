#include "Files/Object/Object_Lists.h"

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
        list.capacity = count + 5;
        list.items = static_cast<int32_t*>(MEM_REALLOC(list.items, sizeof(int32_t) * size_t(list.capacity)));
    }
    list.items[count++] = object;
}

}  // namespace

void Object_BuildEventList(int kind, int highest) {
    if (kind < 0 || kind >= 12) return;
    for (int32_t& count : g_ObjectEventCount[kind]) count = 0;
    if (highest >= OBJECT_EVENT_NUMBERS) highest = OBJECT_EVENT_NUMBERS - 1;
    for (int n = 0; n <= highest; ++n)
        for (int32_t i = 0; i < g_ObjectCount; ++i) {
            const CObject* object = Object_Get(i);
            if (object != nullptr && object->FindEvent(kind, n) != nullptr) Append(kind, n, i);
        }
}

void Object_BuildCollisionPairs() {
    g_CollisionPairCount = 0;
    for (int32_t a = 0; a < g_ObjectCount; ++a) {
        CObject* objectA = Object_Get(a);
        if (objectA == nullptr) continue;
        for (int32_t b = 0; b < g_ObjectCount; ++b) {
            if (objectA->FindEvent(4, b) == nullptr) continue;
            const int32_t lo = a < b ? a : b, hi = a < b ? b : a;
            bool listed = false;
            for (int32_t p = 0; p < g_CollisionPairCount && !listed; ++p)
                listed = g_CollisionPairs[p].a == lo && g_CollisionPairs[p].b == hi;
            if (listed) continue;
            if (g_CollisionPairCount >= g_pairCapacity) {
                g_pairCapacity = g_CollisionPairCount + 5;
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
