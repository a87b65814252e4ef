// What each instance of an event pass sees when one code runs for instance
// after instance of a writer-made game: its own self, event state and
// locals, the changes earlier instances made, and the slots they left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/PackageGame.h"

namespace {

using Lines = std::vector<std::string>;

class EventPassPackage : public testsupport::PackageGame {};

// Three obj_child instances inherit obj_base's step. Each run sets a local
// the run before it set too and calls a user event (a run nested in the
// pass); the second leaves its step from inside a with block.
TEST_F(EventPassPackage, EachInstanceRunsWithItsOwnSelfStateAndLocals) {
    Start(R"(game "Pass"
object obj_base
    event step:
        var seen;
        seen = id;
        show_debug_message(string(id) + " " + object_get_name(event_object) + " " + string(event_type) + " " +
                           string(event_number) + " " + string(other.id == id));
        event_user(0);
        show_debug_message("back " + string(event_type) + " " + string(event_number));
        with (obj_base) if (other.id == 100002) exit;
        show_debug_message("end " + string(seen));
    event other 10:
        show_debug_message("user " + string(event_type) + " " + string(event_number));
object obj_child
    parent obj_base
room rm
    instance obj_child 0 0
    instance obj_child 0 0
    instance obj_child 0 0
)");
    EXPECT_EQ(Frame(), (Lines{"100001 obj_base 3 0 1", "user 7 10", "back 3 0", "end 100001",
                              "100002 obj_base 3 0 1", "user 7 10", "back 3 0",
                              "100003 obj_base 3 0 1", "user 7 10", "back 3 0", "end 100003"}));
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

// What the first instance's step does to the instances after it in the pass.
TEST_F(EventPassPackage, LaterInstancesSeeWhatEarlierOnesChanged) {
    struct Case {
        const char* action;
        Lines lines;
    };
    const Case cases[] = {
        {"with (100003) instance_destroy();", {"step 100001", "step 100002"}},
        {"instance_create(0, 0, obj_walker);", {"step 100001", "step 100002", "step 100003"}},
        {"room_restart();", {"step 100001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        TearDown();
        SetUp();
        Start((std::string(R"(game "Changes"
object obj_walker
    event step:
        show_debug_message("step " + string(id));
        if (id == 100001) )") + c.action + R"(
room rm
    instance obj_walker 0 0
    instance obj_walker 0 0
    instance obj_walker 0 0
)").c_str());
        EXPECT_EQ(Frame(), c.lines);
        EXPECT_TRUE(m_reports.empty()) << m_reports.front();
    }
}

// A slot one instance's step writes is still there for the next instance,
// the next frame's first included, while a script each calls sees it as the
// real 0, as every slot past a call's arguments.
TEST_F(EventPassPackage, ArgumentSlotsWrittenByOneInstanceReachTheNext) {
    Start(R"(game "Slots"
script scr_probe:
    return argument1;
object obj_writer
    event step:
        show_debug_message(string(scr_probe()) + " " + string(argument1));
        argument1 = id;
room rm
    instance obj_writer 0 0
    instance obj_writer 0 0
    instance obj_writer 0 0
)");
    EXPECT_EQ(Frame(), (Lines{"0 0", "0 100001", "0 100002"}));
    EXPECT_EQ(Frame(), (Lines{"0 100003", "0 100001", "0 100002"}));
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

// A mouse event runs per type for the instances under the mouse (here at
// the window's corner), the parent's code for a child, after a type changed
// in the middle of the pass too.
TEST_F(EventPassPackage, AMouseEventRunsForTheInstancesUnderTheMouse) {
    Start(R"(game "Mouse"
sprite spr_pad
    origin 0 0
    frame fill 16 16 0xFFFFFFFF
object obj_pad
    sprite spr_pad
    event mouse 3:
        show_debug_message("pad " + string(id) + " " + object_get_name(event_object));
        if (id == 100001) object_set_parent(obj_child, obj_other);
object obj_other
    event mouse 3:
        show_debug_message("other " + string(id));
object obj_child
    sprite spr_pad
    parent obj_pad
room rm
    instance obj_pad 0 0
    instance obj_pad 100 100
    instance obj_child 0 0
    instance obj_child 0 0
)");
    EXPECT_EQ(Frame(), (Lines{"pad 100001 obj_pad", "other 100003", "other 100004"}));
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

}  // namespace
