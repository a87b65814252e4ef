// A writer-made game whose room has a physics world: a ball object with a
// circle body falls onto a floor object with a box body, and its collision
// event reports the frame and the contact points as the units predict.
#include <gtest/gtest.h>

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

}  // namespace
