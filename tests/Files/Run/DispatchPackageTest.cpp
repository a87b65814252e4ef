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

// obj_first's step puts obj_loner, which has no events, under obj_first: the
// list of types with a step event grows by one in the middle of the pass.
// The pass goes on over the list it started with, so the loner's instance
// steps from the next frame on.
TEST_F(DispatchPackage, APassWalksTheTypesItStartedWith) {
    std::string text = R"(game "Grow"
object obj_first
    event step:
        show_debug_message("first " + object_get_name(object_index));
        if (!global.moved) {
            global.moved = true;
            object_set_parent(obj_loner, obj_first);
        }
object obj_start
    visible no
    event create:
        global.moved = false;
object obj_loner
)";
    std::string room = "room rm\n    instance obj_start 0 0\n    instance obj_first 0 0\n    instance obj_loner 0 0\n";
    // Enough stepping types that the grown list no longer fits where it was.
    for (int i = 0; i < 11; ++i) {
        const std::string name = "obj_step" + std::to_string(i);
        text += "object " + name + "\n    event step:\n        show_debug_message(\"" + name + "\");\n";
        room += "    instance " + name + " 0 0\n";
    }
    Start((text + room).c_str());
    Lines first = {"first obj_first"};
    for (int i = 0; i < 11; ++i) first.push_back("obj_step" + std::to_string(i));
    EXPECT_EQ(Frame(), first);
    Lines second = {"first obj_first", "first obj_loner"};
    for (int i = 0; i < 11; ++i) second.push_back("obj_step" + std::to_string(i));
    EXPECT_EQ(Frame(), second);
}

}  // namespace
