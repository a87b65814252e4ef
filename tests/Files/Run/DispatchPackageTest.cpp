// Which code an event pass runs on each instance of a writer-made game when
// the game changes a type's parent in the middle of the pass: instances that
// come later in the same pass run the code the new parent supplies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/PackageGame.h"

namespace {

using Lines = std::vector<std::string>;

class DispatchPackage : public testsupport::PackageGame {};

// Three instances of obj_child, which inherits its step, begin-step and
// alarm events from obj_first until the first instance's event moves it
// under obj_second.
const char* Game(const char* event) {
    static std::string text;
    text = std::string(R"(game "Parents"
object obj_first
    event )") + event + R"(:
        show_debug_message("first " + string(id));
        if (!global.moved) {
            global.moved = true;
            object_set_parent(obj_child, obj_second);
        }
object obj_second
    event )" + event + R"(:
        show_debug_message("second " + string(id));
object obj_child
    parent obj_first
    event create:
        alarm[0] = 1;
object obj_start
    visible no
    event create:
        global.moved = false;
room rm
    instance obj_start 0 0
    instance obj_child 0 0
    instance obj_child 0 0
    instance obj_child 0 0
)";
    return text.c_str();
}

TEST_F(DispatchPackage, ALaterInstanceOfAPassRunsTheCodeOfItsNewParent) {
    for (const char* event : {"step", "step begin", "alarm 0"}) {
        SCOPED_TRACE(event);
        TearDown();
        SetUp();
        Start(Game(event));
        EXPECT_EQ(Frame(), (Lines{"first 100002", "second 100003", "second 100004"}));
    }
}

}  // namespace
