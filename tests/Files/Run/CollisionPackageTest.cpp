// Collision events of writer-made games run through the run loop: how often
// each instance's collision event runs per step, and where solid instances
// stand after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/PackageGame.h"

namespace {

using Lines = std::vector<std::string>;

class CollisionPackage : public testsupport::PackageGame {
protected:
    // Runs the game for a number of frames; the lines of the last one.
    Lines Run(int frames) {
        Lines last;
        for (int i = 0; i < frames; ++i) last = Frame();
        return last;
    }
};

// Each instance counts its collision events and prints the count and its
// position at the end of every step. The first instance moves right by 2
// every step into the second, which stands still.
std::string Game(const char* solid, bool sameObject) {
    std::string other = sameObject ? "obj_ball" : "obj_wall";
    std::string events = R"(
    event create:
        hits = 0;
        if (x == 0) hspeed = 2;
    event step end:
        show_debug_message(string(x) + ": " + string(hits));
)";
    std::string text = R"(game "Hits"
sprite spr_box
    frame fill 10 10 0xFFFFFFFF
object obj_ball
    sprite 0
    solid )" + std::string(solid) + events + "    event collision " + other + ":\n        hits += 1;\n";
    if (!sameObject)
        text += "object obj_wall\n    sprite 0\n    solid " + std::string(solid) + events +
                "    event collision obj_ball:\n        hits += 1;\n";
    text += "room rm\n    instance obj_ball 0 0\n    instance " + other + " 5 0\n";
    return text;
}

TEST_F(CollisionPackage, TwoInstancesOfOneObjectEachRunTheirEventTwicePerStep) {
    const std::string game = Game("no", true);
    Start(game.c_str());
    // The mover ends up far past the other; stop while they still overlap.
    EXPECT_EQ(Run(1), (Lines{"2: 2", "5: 2"}));
    EXPECT_EQ(Run(1), (Lines{"4: 4", "5: 4"}));
    EXPECT_EQ(Run(1), (Lines{"6: 6", "5: 6"}));
}

TEST_F(CollisionPackage, SolidInstancesOfOneObjectStayBackAndStillCountTwicePerStep) {
    const std::string game = Game("yes", true);
    Start(game.c_str());
    // Each meeting moves both back, runs the events, advances again and,
    // still colliding, moves back: the mover never leaves 0.
    EXPECT_EQ(Run(1), (Lines{"0: 2", "5: 2"}));
    EXPECT_EQ(Run(3), (Lines{"0: 8", "5: 8"}));
}

TEST_F(CollisionPackage, InstancesOfTwoObjectsMeetOncePerStep) {
    for (const char* solid : {"no", "yes"}) {
        SCOPED_TRACE(solid);
        const std::string game = Game(solid, false);
        Start(game.c_str());
        const std::string x = solid[0] == 'y' ? "0" : "6";
        EXPECT_EQ(Run(3), (Lines{x + ": 3", "5: 3"}));
        TearDown();
        SetUp();
    }
}

}  // namespace
