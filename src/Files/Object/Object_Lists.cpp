#include "Files/Object/Object_Lists.h"

#include <algorithm>
#include <unordered_map>
#include <iterator>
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

namespace {

// The counted types by index, looked up once: chains and pairs then follow
// parent indices without the table.
std::vector<CObject*> TypesByIndex() {
    std::vector<CObject*> types(size_t(std::max(g_ObjectCount, 0)), nullptr);
    for (size_t i = 0; i < types.size(); ++i) types[i] = Object_Get(int32_t(i));
    return types;
}

struct ListKind {
    int kind, highest;
};

// The lists the run loop asks for and the number each stops at. The key
// lists stop at 128 too: a keyboard event for a higher key code (the left and
// right modifier keys, 160 and up) is in no list, so the walk never runs it.
constexpr ListKind kListKinds[] = {{0, 0},   {1, 0},   {2, 12}, {3, 16},  {5, 128},
                                   {6, 128}, {7, 128}, {8, 0},  {9, 128}, {10, 128}};

// Each type's chain (itself, then its ancestors) is walked once for all the
// kinds, and the type joins the list of every number an event of a kind has
// along it. Types are visited in index order, so each list is in index order.
void BuildLists(const ListKind* kinds, size_t kindCount) {
    for (size_t k = 0; k < kindCount; ++k)
        for (int32_t& count : g_ObjectEventCount[kinds[k].kind]) count = 0;
    const std::vector<CObject*> types = TypesByIndex();
    const int32_t count = int32_t(types.size());
    // Only the kinds some type (counted or not: a chain may reach past the
    // count) has a table for; each with the number where its marks start. A
    // mark holds the last type that joined that list.
    unsigned tables = 0;
    if (g_ObjectHash != nullptr) {
        CHashIterator<CObject> it;
        for (const CObject* o = g_ObjectHash->Begin(it); o != nullptr; o = it.Next())
            for (int kind = 0; kind < OBJECT_EVENT_KINDS; ++kind)
                if (o->m_events[kind].count > 0) tables |= 1u << kind;
    }
    std::vector<ListKind> used;
    std::vector<size_t> at(1, 0);
    for (size_t k = 0; k < kindCount; ++k) {
        if (kinds[k].highest < 0 || (tables >> kinds[k].kind & 1) == 0) continue;
        used.push_back(kinds[k]);
        at.push_back(at.back() + size_t(kinds[k].highest + 1));
    }
    if (used.empty()) return;
    std::vector<int32_t> joined(at.back(), -1);
    std::vector<const CObject*> chain;
    for (int32_t i = 0; i < count; ++i) {
        const CObject* object = types[size_t(i)];
        if (object == nullptr) continue;
        chain.clear();
        // A parent index may lead round in a broken package: each type once.
        for (const CObject* c = object; c != nullptr;) {
            if (std::find(chain.begin(), chain.end(), c) != chain.end()) break;
            chain.push_back(c);
            const int32_t p = c->m_parentIndex;
            if (p < 0) break;
            c = p < count ? types[size_t(p)] : Object_Get(p);
        }
        for (size_t k = 0; k < used.size(); ++k) {
            const int kind = used[k].kind, highest = used[k].highest;
            int32_t* marks = joined.data() + at[k];
            for (const CObject* c : chain)
                c->m_events[kind].ForEachFilled([&](int32_t n, const CEvent* event) {
                    if (n <= highest && marks[n] != i && event->HasCode()) {
                        marks[n] = i;
                        Append(kind, n, i);
                    }
                });
        }
    }
}

}  // namespace

void Object_BuildEventList(int kind, int highest) {
    if (kind < 0 || kind >= 12) return;
    if (highest >= OBJECT_EVENT_NUMBERS) highest = OBJECT_EVENT_NUMBERS - 1;
    if (kind == EVENT_COLLISION) {
        for (int32_t& count : g_ObjectEventCount[kind]) count = 0;
        // Collision handlers are also found through the other type's ancestors.
        for (int n = 0; n <= highest; ++n)
            for (int32_t i = 0; i < g_ObjectCount; ++i) {
                const CObject* object = Object_Get(i);
                if (object != nullptr && object->FindEvent(kind, n) != nullptr) Append(kind, n, i);
            }
        return;
    }
    const ListKind one{kind, highest < 0 ? -1 : highest};
    BuildLists(&one, 1);
}

// A pair (a, b) is listed when a finds a collision handler for b, through
// a's own chain and b's ancestors, as dispatch looks it up. Rather than asking
// that of every pair of types, each type gathers the numbers of the collision
// events its chain holds and takes those types and their descendants.
void Object_BuildCollisionPairs() {
    g_CollisionPairCount = 0;
    const std::vector<CObject*> types = TypesByIndex();
    const int32_t count = int32_t(types.size());
    // Children by parent index, the reverse of the ancestor walks: parents
    // among the counted types in one array, any other in a map.
    std::vector<int32_t> firstChild(size_t(count) + 1, 0), children;
    std::unordered_map<int32_t, std::vector<int32_t>> otherChildren;
    for (int32_t i = 0; i < count; ++i)
        if (const CObject* o = types[size_t(i)]; o != nullptr && o->m_parentIndex >= 0) {
            if (o->m_parentIndex < count) ++firstChild[size_t(o->m_parentIndex) + 1];
            else otherChildren[o->m_parentIndex].push_back(i);
        }
    for (int32_t p = 0; p < count; ++p) firstChild[size_t(p) + 1] += firstChild[size_t(p)];
    children.resize(size_t(firstChild[size_t(count)]));
    {
        std::vector<int32_t> next(firstChild.begin(), firstChild.end() - 1);
        for (int32_t i = 0; i < count; ++i)
            if (const CObject* o = types[size_t(i)]; o != nullptr && o->m_parentIndex >= 0 && o->m_parentIndex < count)
                children[size_t(next[size_t(o->m_parentIndex)]++)] = i;
    }
    const auto forChildren = [&](int32_t p, auto&& visit) {
        if (p < count) {
            for (int32_t c = firstChild[size_t(p)]; c < firstChild[size_t(p) + 1]; ++c) visit(children[size_t(c)]);
        } else if (auto kids = otherChildren.find(p); kids != otherChildren.end()) {
            for (int32_t k : kids->second) visit(k);
        }
    };
    // Every type's matches, sorted, kept so that a later type can tell
    // whether its pair with an earlier one is listed already.
    std::vector<int32_t> matched;
    std::vector<size_t> firstMatch(size_t(count) + 1, 0);
    std::vector<char> seen(size_t(count), 0);
    std::vector<int32_t> stack, onChain(size_t(count), -1), offChain;
    for (int32_t a = 0; a < count; ++a) {
        CObject* objectA = types[size_t(a)];
        const size_t from = matched.size();
        firstMatch[size_t(a)] = from;
        if (objectA == nullptr) {
            firstMatch[size_t(a) + 1] = from;
            continue;
        }
        offChain.clear();
        // A parent index may lead round in a broken package: each type once.
        const auto firstVisit = [&](int32_t index) {
            if (index >= 0 && index < count) {
                if (onChain[size_t(index)] == a) return false;
                onChain[size_t(index)] = a;
                return true;
            }
            if (std::find(offChain.begin(), offChain.end(), index) != offChain.end()) return false;
            offChain.push_back(index);
            return true;
        };
        for (const CObject* c = objectA; c != nullptr && firstVisit(c->m_index);) {
            c->m_events[EVENT_COLLISION].ForEachFilled([&](int32_t n, const CEvent* event) {
                if (!event->HasCode()) return;
                // b = n itself, whether or not it names a type...
                if (n < count && !seen[size_t(n)]) {
                    seen[size_t(n)] = 1;
                    matched.push_back(n);
                }
                // ...and every existing type that has n as an existing ancestor.
                if (!Object_Exists(n)) return;
                stack.assign(1, n);
                while (!stack.empty()) {
                    const int32_t p = stack.back();
                    stack.pop_back();
                    forChildren(p, [&](int32_t k) {
                        if (!seen[size_t(k)]) {
                            seen[size_t(k)] = 1;
                            matched.push_back(k);
                            stack.push_back(k);
                        }
                    });
                }
            });
            const int32_t p = c->m_parentIndex;
            if (p < 0) break;
            c = p < count ? types[size_t(p)] : Object_Get(p);
        }
        std::sort(matched.begin() + std::ptrdiff_t(from), matched.end());
        firstMatch[size_t(a) + 1] = matched.size();
        for (size_t m = from; m < matched.size(); ++m) {
            const int32_t b = matched[m];
            seen[size_t(b)] = 0;
            // Listed already when b came first and matched a.
            if (b < a && std::binary_search(matched.begin() + std::ptrdiff_t(firstMatch[size_t(b)]),
                                            matched.begin() + std::ptrdiff_t(firstMatch[size_t(b) + 1]), a))
                continue;
            if (g_CollisionPairCount >= g_pairCapacity) {
                g_pairCapacity = g_CollisionPairCount + g_CollisionPairCount / 2 + 5;
                g_CollisionPairs = static_cast<CollisionPair*>(
                    MEM_REALLOC(g_CollisionPairs, sizeof(CollisionPair) * size_t(g_pairCapacity)));
            }
            g_CollisionPairs[g_CollisionPairCount++] = {a, b, objectA, types[size_t(b)]};
        }
    }
}

void Object_BuildEventLists() {
    for (int32_t& count : g_ObjectEventCount[EVENT_COLLISION]) count = 0;
    BuildLists(kListKinds, std::size(kListKinds));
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
