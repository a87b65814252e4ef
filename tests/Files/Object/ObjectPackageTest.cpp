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
// event state it leaves is the last type's last filled slot under kind 11;
// creation code run at room start sees it. A bytecode package compiles
// nothing but leaves the same state as a text package does.
struct LeftStateRow {
    bool text;
    const char* lastEvents;  // the events of the last object type
    const char* state;       // event_type and event_number as creation code sees them
};

class LeftEventState : public testsupport::PackageGame, public ::testing::WithParamInterface<LeftStateRow> {};

TEST_P(LeftEventState, CreationCodeSeesTheStateTheObjectWalkLeft) {
    const LeftStateRow& row = GetParam();
    packwriter::Project project;
    std::string error;
    const std::string description = std::string(R"(game "Leftover"
timeline tl_wait
    moment 5:
        z = 1;
object obj_first
    event create:
        show_debug_message("create " + string(event_type) + " " + string(event_number));
    event alarm 3:
        a = 1;
object obj_end
)") + row.lastEvents + R"(room rm
    instance obj_first 0 0:
        show_debug_message("instance " + string(event_type) + " " + string(event_number) + " " + object_get_name(event_object));
    creation:
        show_debug_message("room " + string(event_type) + " " + string(event_number) + " " + object_get_name(event_object));
        ds_list_size(-5);
)";
    ASSERT_TRUE(packwriter::ParseProject(description.c_str(), &project, &error)) << error;
    project.textPackage = row.text;
    Start(project);
    ASSERT_EQ(Package_HasBytecode(), !row.text);
    ASSERT_EQ(Object_Find("obj_end"), 1) << "the last type the walk visits";
    const std::string& out = m_output.out;
    const std::string state = row.state;
    for (const std::string& line : {std::string("create 0 0\n"), "instance " + state + " obj_end\n", "room " + state + " obj_end\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "in\n" << out;
    EXPECT_EQ(m_reports.size(), 1u);
    const std::string report = LastErrorText != nullptr ? LastErrorText : "";
    EXPECT_NE(report.find("ERROR in\naction number 1\nof <Unknown Event>\nfor object obj_end:\n"), std::string::npos)
        << report;
    // Code compiled from text when the game loads keeps no debug pairs, so
    // its report has no line; the package's own bytecode names it.
    const char* place =
        row.text ? " at Room.rm (line -1) - <unknown source line>\n" : " at Room.rm (line 2) - ds_list_size(-5);\n";
    EXPECT_NE(report.find(place), std::string::npos) << report;
}

constexpr const char* kStepOnly = "    event step:\n        b = 1;\n";
// Key press 32 is the last filled slot of the last kind that has one.
constexpr const char* kSpacePress = "    event step:\n        b = 1;\n    event keypress vk_space:\n        c = 1;\n";
// The keyboard kind comes after the step kind, though its slot stands first in the text.
constexpr const char* kLeftHeld = "    event keyboard vk_left:\n        d = 1;\n    event step:\n        b = 1;\n";

const LeftStateRow kLeftStateRows[] = {
    {false, kStepOnly, "11 0"},    {true, kStepOnly, "11 0"},    {false, kSpacePress, "11 32"},
    {true, kSpacePress, "11 32"}, {false, kLeftHeld, "11 37"}, {true, kLeftHeld, "11 37"},
};

std::string LeftStateName(const ::testing::TestParamInfo<LeftStateRow>& info) {
    static const char* const kNames[] = {"StepOnly", "SpacePress", "LeftHeld"};
    return std::string(info.param.text ? "Text" : "Bytecode") + kNames[info.index / 2];
}

INSTANTIATE_TEST_SUITE_P(BytecodeAndText, LeftEventState, ::testing::ValuesIn(kLeftStateRows), LeftStateName);

}  // namespace
