// A writer-made game changes a package sprite's bounding-box mode and back:
// the box it reads, and what its instances collide with, follow the mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackageWriter.h"
#include "support/PackageGame.h"

namespace {

using Lines = std::vector<std::string>;

class SpriteBoxGame : public testsupport::PackageGame {};

// A 16 x 16 frame opaque over columns 4 to 11 and rows 2 to 13, its instance
// at (20, 20). The probe reads the box after modes 0, 1 and 0, and tests a
// point inside the frame but outside that box, and one inside both.
TEST_F(SpriteBoxGame, BackInAutomaticModeTheBoxAndTheCollisionsShrinkAgain) {
    const char* description = R"(game "Boxes"
sprite spr_block
    frame fill 16 16 0x00000000
    precise no
object obj_block
    sprite 0
object obj_probe
    event step:
        var t;
        t = sprite_get_name(0);
        var m;
        for (m = 0; m < 3; m += 1) {
            sprite_set_bbox_mode(spr_block, m mod 2);
            t += " " + string(sprite_get_bbox_left(0)) + "," + string(sprite_get_bbox_top(0)) + ","
                + string(sprite_get_bbox_right(0)) + "," + string(sprite_get_bbox_bottom(0));
        }
        show_debug_message(t);
        show_debug_message(object_get_name(obj_block) + " " + string(collision_point(21, 21, obj_block, false, true) != noone)
            + " " + string(collision_point(24, 22, obj_block, false, true) != noone));
room rm
    instance obj_block 20 20
    instance obj_probe 0 0
)";
    packwriter::Project project;
    std::string error;
    ASSERT_TRUE(packwriter::ParseProject(description, &project, &error)) << error;
    ASSERT_EQ(project.sprites.size(), 1u);
    packwriter::Image& frame = project.sprites[0].frames.at(0);
    for (int y = 2; y <= 13; ++y)
        for (int x = 4; x <= 11; ++x) frame.pixels[size_t(y) * 16 + size_t(x)] = 0xFF40A0F0u;
    Start(project);
    EXPECT_EQ(Frame(), (Lines{"spr_block 4,2,11,13 0,0,15,15 4,2,11,13", "obj_block 0 1"}));
}

}  // namespace
