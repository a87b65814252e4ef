// Object types read from a writer-made package: names and look-ups answer
// from the package, and deleting or adding types at run time leaves the
// others as they were.
#include <gtest/gtest.h>

#include <string>

#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Error.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Run/Run_Load.h"
#include "PackageWriter.h"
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

// Preparing the object types walks every event slot of every type, so the
// event state it leaves is the last type's last slot under kind 11; creation
// code run at room start sees it. A bytecode package compiles nothing but
// leaves the same state as a text package does.
class LeftEventState : public testsupport::PackageGame, public ::testing::WithParamInterface<bool> {};

TEST_P(LeftEventState, CreationCodeSeesTheStateTheObjectWalkLeft) {
    packwriter::Project project;
    std::string error;
    ASSERT_TRUE(packwriter::ParseProject(R"(game "Leftover"
timeline tl_wait
    moment 5:
        z = 1;
object obj_first
    event create:
        show_debug_message("create " + string(event_type) + " " + string(event_number));
    event alarm 3:
        a = 1;
object obj_end
    event step:
        b = 1;
room rm
    instance obj_first 0 0:
        show_debug_message("instance " + string(event_type) + " " + string(event_number) + " " + object_get_name(event_object));
    creation:
        show_debug_message("room " + string(event_type) + " " + string(event_number) + " " + object_get_name(event_object));
        ds_list_size(-5);
)",
                                         &project, &error))
        << error;
    project.textPackage = GetParam();
    Start(project);
    ASSERT_EQ(Package_HasBytecode(), !GetParam());
    const std::string& out = m_output.out;
    for (const char* line : {"create 0 0\n", "instance 11 0 obj_end\n", "room 11 0 obj_end\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "in\n" << out;
    EXPECT_EQ(m_reports.size(), 1u);
    const std::string report = LastErrorText != nullptr ? LastErrorText : "";
    EXPECT_NE(report.find("ERROR in\naction number 1\nof <Unknown Event>\nfor object obj_end:\n"), std::string::npos)
        << report;
    // Code compiled from text when the game loads keeps no debug pairs, so
    // its report has no line; the package's own bytecode names it.
    const char* place =
        GetParam() ? " at Room.rm (line -1) - <unknown source line>\n" : " at Room.rm (line 2) - ds_list_size(-5);\n";
    EXPECT_NE(report.find(place), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(BytecodeAndText, LeftEventState, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Text" : "Bytecode"; });

}  // namespace
