// The per-event object lists and the collision pairs of a writer-made game
// with parent chains: the same entries, in the same order, as asking every
// type (or pair of types) whether it finds a handler.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Files/Object/Event_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "support/PackageGame.h"

namespace {

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// The rule the list stands for, one look-up per pair of types.
Pairs EveryPairAsked() {
    Pairs pairs;
    for (int32_t a = 0; a < g_ObjectCount; ++a) {
        const CObject* objectA = Object_Get(a);
        if (objectA == nullptr) continue;
        for (int32_t b = 0; b < g_ObjectCount; ++b) {
            if (objectA->FindEvent(EVENT_COLLISION, b) == nullptr) continue;
            bool listed = false;
            for (const auto& [x, y] : pairs) listed = listed || (x == a && y == b) || (x == b && y == a);
            if (!listed) pairs.emplace_back(a, b);
        }
    }
    return pairs;
}

Pairs Listed() {
    Pairs pairs;
    for (int32_t i = 0; i < g_CollisionPairCount; ++i) {
        const CollisionPair& p = g_CollisionPairs[i];
        EXPECT_EQ(p.objectA, Object_Get(p.a));
        EXPECT_EQ(p.objectB, Object_Get(p.b));
        pairs.emplace_back(p.a, p.b);
    }
    return pairs;
}

class EventLists : public testsupport::PackageGame {};

// Events on ancestors and descendants, both directions, a type with itself,
// a number that names no type, and a chain three deep.
constexpr const char* kGame = R"(game "Pairs"
object obj_wall
    event other 10:
        x = 9;
object obj_actor
    event collision obj_wall:
        x = 0;
    event step:
        x = 6;
    event alarm 3:
        x = 7;
object obj_enemy
    parent obj_actor
    event collision obj_enemy:
        x = 1;
    event alarm 0:
        x = 8;
    event keyboard vk_left:
        x = 10;
object obj_boss
    parent obj_enemy
object obj_player
    parent obj_actor
    event collision obj_enemy:
        x = 2;
object obj_brick
    parent obj_wall
object obj_shot
    event collision obj_actor:
        x = 3;
    event collision 57:
        x = 4;
object obj_glass
    parent obj_brick
    event collision obj_shot:
        x = 5;
    event step end:
        x = 11;
    event keypress 255:
        x = 12;
object obj_loner
room rm
)";

TEST_F(EventLists, CollisionPairsAreThoseOfAskingEveryPairInTheSameOrder) {
    Start(kGame);
    const Pairs expected = EveryPairAsked();
    ASSERT_GE(expected.size(), 10u) << "the game should give many pairs";
    EXPECT_EQ(Listed(), expected);
    // Parents changed at run time rebuild the same way.
    Object_Get(Object_Find("obj_loner"))->m_parentIndex = Object_Find("obj_boss");
    Object_Get(Object_Find("obj_wall"))->m_parentIndex = Object_Find("obj_glass");  // a loop, as a broken package may hold
    Object_BuildCollisionPairs();
    EXPECT_EQ(Listed(), EveryPairAsked());
    Object_Get(Object_Find("obj_wall"))->m_parentIndex = -1;
}

TEST_F(EventLists, HoldTheTypesThatFindAHandlerInIndexOrder) {
    Start(kGame);
    const auto check = [] {
        int entries = 0;
        for (int kind = 0; kind < 12; ++kind) {
            if (kind == EVENT_COLLISION) continue;
            for (int n = 0; n < OBJECT_EVENT_NUMBERS; ++n) {
                std::vector<int32_t> listed(g_ObjectEventList[kind][n].items,
                                            g_ObjectEventList[kind][n].items + g_ObjectEventCount[kind][n]);
                // Lists stop where the run loop stops asking.
                const int highest[12] = {0, 0, 12, 16, -1, 255, 128, 128, 0, 255, 255, -1};
                std::vector<int32_t> asked;
                for (int32_t i = 0; i < g_ObjectCount && n <= highest[kind]; ++i)
                    if (Object_Get(i)->FindEvent(kind, n) != nullptr) asked.push_back(i);
                EXPECT_EQ(listed, asked) << "kind " << kind << " number " << n;
                entries += int(asked.size());
            }
        }
        return entries;
    };
    EXPECT_GE(check(), 12) << "the game should give many entries";
    Object_Get(Object_Find("obj_wall"))->m_parentIndex = Object_Find("obj_glass");  // a loop
    Object_BuildEventLists();
    check();
    Object_Get(Object_Find("obj_wall"))->m_parentIndex = -1;
}

}  // namespace
