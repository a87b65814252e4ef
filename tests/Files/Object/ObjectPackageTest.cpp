// Object types read from a writer-made package: names and look-ups answer
// from the package, and deleting or adding types at run time leaves the
// others as they were.
#include <gtest/gtest.h>

#include <string>

#include "Files/Code/Code_Class.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "support/PackageGame.h"

namespace {

class PackageTypes : public testsupport::PackageGame {};

constexpr const char* kGame = R"(game "Types"
object obj_base
    event step:
        x = 1;
object obj_mid
    parent obj_base
    event collision obj_far:
        x = 2;
object obj_leaf
    parent obj_mid
object obj_far
    event collision obj_base:
        x = 3;
room rm
)";

TEST_F(PackageTypes, DeletingALoadedTypeLeavesTheOthersAndTheirEvents) {
    Start(kGame);
    const int32_t base = Object_Find("obj_base"), mid = Object_Find("obj_mid"), leaf = Object_Find("obj_leaf"),
                  far = Object_Find("obj_far");
    ASSERT_GE(base, 0);
    EXPECT_STREQ(Object_GetName(leaf), "obj_leaf");
    EXPECT_EQ(Object_Find("OBJ_LEAF"), -1);
    ASSERT_NE(Object_Get(leaf)->FindEvent(EVENT_COLLISION, far), nullptr) << "inherited from obj_mid";

    EXPECT_TRUE(Object_Delete(mid));
    EXPECT_FALSE(Object_Delete(mid));
    EXPECT_FALSE(Object_Exists(mid));
    EXPECT_EQ(Object_Find("obj_mid"), -1);
    EXPECT_STREQ(Object_GetName(mid), "<undefined>");
    EXPECT_EQ(Object_Get(leaf)->m_pParent, nullptr);
    EXPECT_EQ(Object_Get(leaf)->FindEvent(EVENT_COLLISION, far), nullptr);
    EXPECT_NE(Object_Get(far)->FindEvent(EVENT_COLLISION, base), nullptr);
    EXPECT_NE(Object_Get(base)->GetEvent(EVENT_STEP, 0), nullptr);

    const int32_t added = Object_Add();
    EXPECT_EQ(added, 4);
    EXPECT_STREQ(Object_GetName(added), "__newobject4");
    EXPECT_TRUE(Object_Delete(added));
    EXPECT_STREQ(Object_GetName(far), "obj_far");
}

// Package event code is made when the event first runs (or is asked for):
// an event that has not run yet holds none, and runs as loaded when it does.
TEST_F(PackageTypes, EventCodeIsMadeWhenTheEventFirstRuns) {
    Start(R"(game "Late"
object obj_seen
    event create:
        show_debug_message("create");
    event step:
        show_debug_message("step");
object obj_unseen
    event step:
        show_debug_message("never");
room rm
    instance obj_seen 0 0
)");
    const CObject* seen = Object_Get(Object_Find("obj_seen"));
    const CObject* unseen = Object_Get(Object_Find("obj_unseen"));
    ASSERT_NE(seen, nullptr);
    ASSERT_NE(unseen, nullptr);
    const CEvent* create = seen->GetEvent(EVENT_CREATE, 0);
    const CEvent* step = seen->GetEvent(EVENT_STEP, 0);
    const CEvent* never = unseen->GetEvent(EVENT_STEP, 0);
    ASSERT_TRUE(create && step && never);
    EXPECT_NE(create->m_pCode, nullptr) << "ran at room start";
    EXPECT_EQ(step->m_pCode, nullptr);
    EXPECT_EQ(never->m_pCode, nullptr);

    EXPECT_EQ(Frame(), Lines{"step"});
    ASSERT_NE(step->m_pCode, nullptr);
    EXPECT_EQ(step->Code(), step->m_pCode) << "made once";
    EXPECT_EQ(Frame(), Lines{"step"});
    EXPECT_EQ(never->m_pCode, nullptr);

    // Asked for, it is the code of its own entry.
    const CCode* asked = never->Code();
    ASSERT_NE(asked, nullptr);
    EXPECT_NE(asked, step->m_pCode);
    EXPECT_GE(asked->m_CodeIndex, 0);
    EXPECT_NE(asked->m_CodeIndex, step->m_pCode->m_CodeIndex);
}

}  // namespace
