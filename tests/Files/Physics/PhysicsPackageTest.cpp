// A writer-made game whose room has a physics world: a ball object with a
// circle body falls onto a floor object with a box body, and its collision
// event reports the frame and the contact points as the units predict.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include <string>
#include <vector>

#include "support/PackageGame.h"

namespace {

using Lines = std::vector<std::string>;

// A 5-pixel ball whose bottom is 5.5 pixels (0.55 m) above the floor's top.
const char* kFall = R"(game "Fall"
sprite spr_dot
    origin 5 5
    frame fill 10 10 0xFFFFFFFF
object obj_floor
    sprite 0
    physics box density 0 restitution 0
    point -50 -5.5
    point 50 -5.5
    point 50 5.5
    point -50 5.5
object obj_ball
    sprite 0
    physics circle density 1 restitution 0 damping 0 0
    point 0 0
    point 5 0
    event create:
        frame = 0;
    event step:
        frame += 1;
    event collision obj_floor:
        show_debug_message("hit " + string(frame) + " " + string(phy_collision_points) + " " + string(round(y)));
room rm_fall
    speed 30
    physics 0 10 0.1
    instance obj_ball 100 100
    instance obj_floor 100 116
)";

// Two balls given bodies by game code, tied by a rod; a revolute joint made
// and deleted; an impulse on one moves both.
const char* kMachine = R"(game "Machine"
sprite spr_dot
    origin 5 5
    frame fill 10 10 0xFFFFFFFF
object obj_ball
    sprite 0
    event create:
        f = physics_fixture_create();
        physics_fixture_set_circle_shape(f, 5);
        physics_fixture_set_density(f, 1);
        physics_fixture_set_friction(f, 0.5);
        show_debug_message("bind " + string(physics_fixture_bind(f, self)) + " " + string(physics_get_friction(0)));
        physics_fixture_delete(f);
object obj_ctl
    event create:
        physics_world_gravity(0, 0);
        a = instance_find(obj_ball, 0);
        b = instance_find(obj_ball, 1);
        j = physics_joint_distance_create(a, b, 100, 100, 150, 100, 0);
        show_debug_message("rod " + string(j > 0) + " " + string(physics_joint_get_value(j, phy_joint_length_1)));
        r = physics_joint_revolute_create(a, b, 100, 50, -45, 45, 1, 0, 0, 0, 0);
        show_debug_message("pin " + string(physics_joint_get_value(r, 19)) + " " + string(physics_joint_get_value(r, 20)) + " " + string(physics_joint_get_value(r, phy_joint_anchor_1_y)));
        physics_joint_delete(r);
        with (a) physics_apply_impulse(x, y, 1, 0);
        show_debug_message("missing " + string(physics_joint_distance_create(a, 123456, 0, 0, 0, 0, 0)));
        frame = 0;
    event step:
        frame += 1;
        if (frame == 30) show_debug_message("moved " + string(round(a.x - 100)) + " " + string(round(b.x - 150)));
room rm_machine
    speed 30
    physics 0 10 0.1
    instance obj_ball 100 100
    instance obj_ball 150 100
    instance obj_ctl 0 0
)";

class PhysicsPackage : public testsupport::PackageGame {};

TEST_F(PhysicsPackage, ABallFallsOntoTheFloorAtThePredictedFrame) {
    Start(kFall);
    Lines hits;
    for (int frame = 1; frame <= 12; ++frame)
        for (const std::string& line : Frame()) hits.push_back(line);
    // A fall of n(n+1)/180 m after n frames first covers 0.55 m in frame 10;
    // then the ball rests on the floor, touching it in one point each frame.
    const Lines expected = {"hit 10 1 105", "hit 11 1 105", "hit 12 1 105"};
    EXPECT_EQ(hits, expected);
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

TEST_F(PhysicsPackage, GameCodeBindsFixturesPushesBodiesAndJoinsThem) {
    Start(kMachine);
    // The create events print while the room starts.
    Lines all;
    std::istringstream start(m_output.out);
    for (std::string line; std::getline(start, line);) all.push_back(line);
    for (int frame = 1; frame <= 30; ++frame)
        for (const std::string& line : Frame()) all.push_back(line);
    // The game's own lines, apart from the error report around them.
    Lines lines;
    for (const std::string& line : all)
        for (const char* word : {"bind ", "rod ", "pin ", "missing ", "moved "})
            if (line.rfind(word, 0) == 0) lines.push_back(line);
    // The rod's two balls share the impulse: 1 / (2 * 0.25 pi) m/s for a second.
    const Lines expected = {"bind 0 0.50", "bind 0 0.50", "rod 1 5", "pin -45 45 5", "missing -1", "moved 6 6"};
    EXPECT_EQ(lines, expected);
    EXPECT_NE(std::find(all.begin(), all.end(), "Unable to find instance: 123456"), all.end());
}

}  // namespace
