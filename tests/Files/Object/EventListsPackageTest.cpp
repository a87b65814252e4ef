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
    event keyboard vk_lshift:
        x = 13;
object obj_loner
room rm
)";

class EventLists : public testsupport::PackageGame {
protected:
    // kGame, whose key events past the keys the writer says.
    void StartPairs() {
        const std::string never = " never runs from the keyboard: keys run their events up to key 128 only "
                                  "(event_perform or event_perform_object can still run it)";
        m_expectedWarnings = {"line 39: warning: object obj_glass: event keypress 255" + never,
                              "line 41: warning: object obj_glass: event keyboard 160" + never};
        Start(kGame);
    }
};

TEST_F(EventLists, CollisionPairsAreThoseOfAskingEveryPairInTheSameOrder) {
    StartPairs();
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
    StartPairs();
    const auto check = [] {
        int entries = 0;
        for (int kind = 0; kind < 12; ++kind) {
            if (kind == EVENT_COLLISION) continue;
            for (int n = 0; n < OBJECT_EVENT_NUMBERS; ++n) {
                std::vector<int32_t> listed(g_ObjectEventList[kind][n].items,
                                            g_ObjectEventList[kind][n].items + g_ObjectEventCount[kind][n]);
                // Lists stop where the run loop stops asking.
                const int highest[12] = {0, 0, 12, 16, -1, 128, 128, 128, 0, 128, 128, -1};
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
    // The game holds a keyboard event for key code 160, and no list names it.
    const int32_t glass = Object_Find("obj_glass");
    ASSERT_NE(Object_Get(glass)->FindEvent(EVENT_KEYBOARD, 160), nullptr);
    EXPECT_EQ(g_ObjectEventCount[EVENT_KEYBOARD][160], 0);
    EXPECT_EQ(g_ObjectEventCount[EVENT_KEYPRESS][255], 0);
    Object_Get(Object_Find("obj_wall"))->m_parentIndex = Object_Find("obj_glass");  // a loop
    Object_BuildEventLists();
    check();
    Object_Get(Object_Find("obj_wall"))->m_parentIndex = -1;
}

// A large game: chains of any length link as written, every type keeps its
// own events and finds its ancestors', and of parent indices that close
// cycles only the types on a cycle stay unlinked, as asking each chain says.
TEST_F(EventLists, ALargeGameKeepsItsParentsAndEventsAndUnlinksOnlyCycles) {
    const int count = 1200, chain = 400;
    std::string game = "game \"Large\"\n";
    for (int i = 0; i < count; ++i) {
        game += "object obj_" + std::to_string(i) + "\n";
        if (i % chain != 0) game += "    parent obj_" + std::to_string(i - 1) + "\n";
        game += "    event create:\n        x = " + std::to_string(i) + ";\n";
        if (i % chain == 0) game += "    event step:\n        x = 1;\n";
        if (i % 7 == 3) game += "    event collision obj_" + std::to_string(i / 2) + ":\n        x = 2;\n";
    }
    game += "room rm\n";
    Start(game.c_str());
    ASSERT_EQ(g_ObjectCount, count);
    for (int32_t i = 0; i < count; ++i) {
        const CObject* o = Object_Get(i);
        ASSERT_NE(o, nullptr) << i;
        EXPECT_EQ(std::string(o->m_pName), "obj_" + std::to_string(i));
        EXPECT_EQ(o->m_pParent, i % chain != 0 ? Object_Get(i - 1) : nullptr) << i;
        EXPECT_NE(o->GetEvent(EVENT_CREATE, 0), nullptr) << i;
        EXPECT_EQ(o->FindEvent(EVENT_STEP, 0), Object_Get(i / chain * chain)->GetEvent(EVENT_STEP, 0)) << i;
        EXPECT_EQ(o->GetEvent(EVENT_COLLISION, i / 2) != nullptr, i % 7 == 3) << i;
    }
    // Three on a loop, one its own parent, one hanging from the loop, one
    // naming no type.
    const std::vector<std::pair<int32_t, int32_t>> changes = {{10, 12}, {5, 5}, {500, 11}, {900, count + 5}};
    for (const auto& [child, parent] : changes) Object_Get(child)->m_parentIndex = parent;
    for (int32_t i = 0; i < count; ++i) Object_Get(i)->m_pParent = nullptr;
    Object_LinkParents();
    for (int32_t i = 0; i < count; ++i) {
        const CObject* o = Object_Get(i);
        const int32_t p = o->m_parentIndex;
        CObject* parent = p >= 0 && p <= 99999 ? Object_Get(p) : nullptr;
        if (parent != nullptr && (parent == o || parent->HasAncestor(i))) parent = nullptr;
        EXPECT_EQ(o->m_pParent, parent) << i;
    }
    EXPECT_EQ(Object_Get(11)->m_pParent, nullptr);
    EXPECT_EQ(Object_Get(500)->m_pParent, Object_Get(11));
    for (const auto& [child, parent] : changes) Object_Get(child)->m_parentIndex = child % chain != 0 ? child - 1 : -1;
    Object_LinkParents();
}

}  // namespace
