// The phy_ variables from script text: pixels, degrees and per-step values
// converted with the world's scale and the room's speed, the above-half flags,
// the read-only rows, and the collision rows inside and outside an event.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "PhysicsRoom.h"

namespace {

using testsupport::PhysicsRoom;

class PhysicsVariables : public PhysicsRoom {
protected:
    void SetUp() override {
        PhysicsRoom::SetUp();
        World(0.1f, 30, 30);
        world()->SetGravity(0, 0);
        // self is at (10, 20) pixels: (1, 2) metres.
        ASSERT_EQ(world()->BindFixture(Box(0.5f, 0.5f, 1), self, 0, 0), 0);
    }
    b2Body* body() { return EngineBody(self); }
    // The number r holds after the program; NaN when it failed.
    double N(const std::string& program, CInstance* inst = nullptr) {
        const std::string r = R(program, inst);
        return r.rfind("error", 0) == 0 || r == "unset" ? std::nan("") : std::stod(r);
    }
    bool Fails(const std::string& program, CInstance* inst = nullptr) {
        return R(program, inst).rfind("error: ", 0) == 0;
    }
};

TEST_F(PhysicsVariables, AssignmentsReadBackInRoomUnits) {
    const struct {
        const char* program;
        double expected;
    } rows[] = {
        {"r = phy_position_x + phy_position_y * 1000;", 20010},
        {"phy_position_x = 50; r = phy_position_x;", 50},
        {"phy_position_y = 30; r = phy_position_y;", 30},
        {"phy_rotation = 90; r = phy_rotation;", 90},
        {"phy_angular_velocity = 45; r = phy_angular_velocity;", 45},
        {"phy_linear_velocity_x = 60; r = phy_speed_x;", 2},
        {"phy_speed_x = 4; r = phy_linear_velocity_x;", 120},
        {"phy_speed_y = 3; r = phy_linear_velocity_y;", 90},
        {"phy_speed_x = 3; phy_speed_y = 4; r = phy_speed;", 5},
        {"phy_linear_damping = 0.25; r = phy_linear_damping;", 0.25},
        {"phy_angular_damping = 0.5; r = phy_angular_damping;", 0.5},
        {"phy_bullet = 0.5; r = phy_bullet;", 0},
        {"phy_bullet = 0.51; r = phy_bullet;", 1},
        {"phy_fixed_rotation = 1; r = phy_fixed_rotation;", 1},
        {"phy_active = 0; r = phy_active;", 0},
        {"phy_active = 1; r = phy_active;", 1},
        {"r = phy_mass;", 1},
        {"r = phy_dynamic * 100 + phy_kinematic * 10 + phy_sleeping;", 100},
        {"phy_position_x = 0; r = phy_com_x;", 0},
        {"r = phy_collision_points;", 0},
    };
    for (const auto& row : rows) EXPECT_NEAR(N(row.program), row.expected, 1e-4) << row.program;
    // 50 pixels is 5 metres, and the assignment wakes the body.
    R("phy_position_x = 50;");
    EXPECT_FLOAT_EQ(body()->GetPosition().x, 5.0f);
    EXPECT_TRUE(body()->IsAwake());
    R("phy_speed_x = 4;");
    EXPECT_FLOAT_EQ(body()->GetLinearVelocity().x, 12.0f);
}

TEST_F(PhysicsVariables, InertiaIsAboutTheOriginAndPreviousIsWhereTheStepBegan) {
    // A box offset from the body's origin: its inertia grows by mass x distance squared.
    PhysicsFixture* f = PhysicsFixture_Create();
    f->StartPolygon();
    for (b2Vec2 p : {b2Vec2(1.5f, -0.5f), b2Vec2(2.5f, -0.5f), b2Vec2(2.5f, 0.5f), b2Vec2(1.5f, 0.5f)})
        f->AddPoint(p.x, p.y);
    f->density = 1;
    CInstance* other = Instance(Object("offset"), 0, 0);
    ASSERT_EQ(world()->BindFixture(f, other, 0, 0), 0);
    EXPECT_NEAR(N("r = phy_inertia;", other), 1.0 / 6 + 4, 1e-4);
    EXPECT_NEAR(N("r = phy_com_x;", other), 20, 1e-4);

    R("phy_speed_x = 1;");
    Step();
    EXPECT_NEAR(N("r = phy_position_xprevious;"), 10, 1e-4);
    EXPECT_NEAR(N("r = phy_position_x;"), 11, 1e-4);
    EXPECT_NEAR(self->i_x, 11, 1e-4);
}

TEST_F(PhysicsVariables, FixedRotationKeepsTheSpinAndRecomputesTheMass) {
    EXPECT_NEAR(N("phy_angular_velocity = 90; phy_fixed_rotation = 1; r = phy_angular_velocity;"), 90, 1e-3);
    // Mass data set by hand gives way to the fixtures' on every assignment,
    // also when the flag keeps its value.
    ASSERT_TRUE(self->m_pPhysicsObject->SetMassData(5, 0, 0, 3));
    EXPECT_NEAR(N("r = phy_mass;"), 5, 1e-4);
    EXPECT_NEAR(N("phy_fixed_rotation = 1; r = phy_mass;"), 1, 1e-4);
}

TEST_F(PhysicsVariables, AStaticBodyGivenAVelocityTurnsKinematic) {
    CInstance* wall = Instance(Object("wall"), 50, 50);
    ASSERT_EQ(world()->BindFixture(Box(0.5f, 0.5f, 0), wall, 0, 0), 0);
    EXPECT_EQ(N("r = phy_kinematic;", wall), 0);
    EXPECT_EQ(N("phy_linear_velocity_x = 10; r = phy_kinematic * 10 + phy_dynamic;", wall), 10);
}

TEST_F(PhysicsVariables, AccessFailsWithoutABodyOrAWorld) {
    CInstance* bare = Instance(Object("bare"), 0, 0);
    for (const char* program : {"r = phy_mass;", "phy_rotation = 3;", "r = phy_sleeping;"})
        EXPECT_TRUE(Fails(program, bare)) << program;
    // The collision count needs only the world.
    EXPECT_EQ(N("r = phy_collision_points;", bare), 0);
    EXPECT_TRUE(Fails("r = phy_collision_x[0];")) << "outside a collision";

    // The body keeps its mass but the scaled rows need the room's world.
    CPhysicsWorld* saved = g_Run_Room->m_pPhysicsWorld;
    g_Run_Room->m_pPhysicsWorld = nullptr;
    EXPECT_EQ(N("r = phy_mass;"), 1);
    EXPECT_TRUE(Fails("r = phy_position_x;"));
    EXPECT_TRUE(Fails("r = phy_collision_points;"));
    g_Run_Room->m_pPhysicsWorld = saved;
}

TEST_F(PhysicsVariables, CollisionRowsReadTheContactBeingHandled) {
    const int32_t crate = Object("crate"), floor = Object("floor");
    std::string seen;
    Code(crate, EVENT_COLLISION, floor, "hit", [&](CInstance* me, CInstance*) {
        seen = R("r = phy_collision_points;", me) + " " + R("r = phy_col_normal_y[0] * phy_col_normal_y[0] > 0.99;", me) +
               " " + R("r = phy_collision_y[1] > 99.8 && phy_collision_y[1] < 100.2;", me) + " " +
               R("r = phy_collision_x[2];", me).substr(0, 6) + " " + R("r = phy_collision_x;", me).substr(0, 6) + " " +
               R("r = phy_col_normal_y[-1];", me).substr(0, 6);
    });
    Object_BuildEventLists();
    Body(crate, 100, 95, Box(0.5f, 0.5f, 1));
    Body(floor, 100, 105, Box(20, 0.5f));
    world()->SetGravity(0, 10);
    Step();
    // One sub-step: one manifold of two points on the floor's top, 100 px down;
    // no index, like any index below 0, names no point.
    EXPECT_EQ(seen, "2 1 1 error: error: error:");
}

}  // namespace
