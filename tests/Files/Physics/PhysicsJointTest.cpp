// Joints: each kind holds its bodies together, the value codes read and set
// what the kind has, gear joints only over revolute and prismatic joints, and
// joint ids are dropped whenever the engine's joint goes.
#include <gtest/gtest.h>

#include <cmath>

#include "PhysicsRoom.h"

namespace {

using testsupport::PhysicsRoom;

// Builds small jointed scenes in a live physics world, steps it, and compares body positions and
// joint values with hand-worked results. Bodies are placed in pixels through Body(), while joints
// are created from metres, so at 0.1 m per pixel a body at 100 sits at 10. Creation calls return
// an integer id, or -1 when refused, and PhysicsJoint_Find turns an id into a pointer, or null
// once the joint is gone. The physics objects belong to the world, so pointers to them last only
// until that world is deleted.
class PhysicsJoints : public PhysicsRoom {
protected:
    void SetUp() override {
        PhysicsRoom::SetUp();
        m_thing = Object("thing2");
        // The update and room speeds stay at their defaults of 30, so Step(30) simulates one
        // second.
        World(0.1f);
    }
    // A fixed anchor and a dynamic ball 5 m to its right, both 10 m down.
    void Pendulum() {
        // Box() defaults to density 0, which makes the anchor immovable; Circle() defaults to
        // density 1, so the ball falls.
        anchor = Body(m_thing, 100, 100, Box(0.2f, 0.2f))->m_pPhysicsObject;
        ball = Body(m_thing, 150, 100, Circle(0.5f))->m_pPhysicsObject;
    }
    static float Distance(const CPhysicsObject* a, const CPhysicsObject* b) {
        return (a->m_pBody->GetPosition() - b->m_pBody->GetPosition()).Length();
    }

    int32_t m_thing = -1;
    // Null until Pendulum() runs, and stale once World() replaces the room's world.
    CPhysicsObject* anchor = nullptr;
    CPhysicsObject* ball = nullptr;
};

TEST_F(PhysicsJoints, EachKindHoldsItsBodies) {
    Pendulum();
    const int32_t distance = PhysicsJoint_CreateDistance(anchor, ball, 10, 10, 15, 10, false);
    ASSERT_GT(distance, 0);
    Step(30);
    EXPECT_NEAR(Distance(anchor, ball), 5.0f, 0.05f);
    // The rod is 5 m long and its anchor is at y = 10, so the ball can get no lower than 15; the
    // rest is solver slack.
    EXPECT_LT(ball->m_pBody->GetPosition().y, 15.05f) << "swung, not fallen";
    EXPECT_GT(ball->m_pBody->GetPosition().y, 12.0f);
    EXPECT_TRUE(PhysicsJoint_Delete(distance));
    // The first call dropped the id, so deleting it again must report failure.
    EXPECT_FALSE(PhysicsJoint_Delete(distance));

    CPhysicsObject* wheel = Body(m_thing, 300, 100, Circle(0.5f))->m_pPhysicsObject;
    CPhysicsObject* hub = Body(m_thing, 300, 100, Box(0.2f, 0.2f))->m_pPhysicsObject;
    const int32_t revolute =
        PhysicsJoint_CreateRevolute(hub, wheel, 30, 10, 0, 0, false, 0, 0, false, false);
    // Ids keep rising: the deleted joint's number is not handed out again.
    ASSERT_GT(revolute, distance);
    Step(30);
    EXPECT_NEAR(wheel->m_pBody->GetPosition().y, 10.0f, 0.01f) << "pinned";

    CPhysicsObject* slider = Body(m_thing, 500, 100, Box(0.5f, 0.5f, 1))->m_pPhysicsObject;
    CPhysicsObject* rail = Body(m_thing, 500, 100, Box(0.2f, 0.2f))->m_pPhysicsObject;
    // The axis (0, 1) points straight down and the enabled limits are -1 to 1 m, so gravity drives
    // the slider from y = 10 to rest at 11.
    const int32_t prismatic =
        PhysicsJoint_CreatePrismatic(rail, slider, 50, 10, 0, 1, -1, 1, true, 0, 0, false, false);
    ASSERT_GT(prismatic, 0);
    Step(60);
    EXPECT_NEAR(slider->m_pBody->GetPosition().x, 50.0f, 0.01f) << "on the axis";
    EXPECT_NEAR(slider->m_pBody->GetPosition().y, 11.0f, 0.05f) << "at the upper limit";
    // Code 11 reads the travel along the axis, here the full 1 m.
    EXPECT_NEAR(PhysicsJoint_GetValue(PhysicsJoint_Find(prismatic), 11), 1.0, 0.05);
}

TEST_F(PhysicsJoints, ValueCodesFitTheJointKind) {
    Pendulum();
    PhysicsJoint* distance = PhysicsJoint_Find(PhysicsJoint_CreateDistance(anchor, ball, 10, 10, 15, 10, false));
    CPhysicsObject* wheel = Body(m_thing, 300, 100, Circle(0.5f))->m_pPhysicsObject;
    PhysicsJoint* revolute =
        PhysicsJoint_Find(PhysicsJoint_CreateRevolute(anchor, wheel, 30, 10, -0.5f, 0.5f, true, 7, 2, true, false));
    ASSERT_NE(distance, nullptr);
    ASSERT_NE(revolute, nullptr);
    // Codes that a kind lacks read 0, such as 8 on the distance joint. Angle limits are created in
    // radians but read in degrees: -0.5 becomes about -28.65.
    const struct {
        PhysicsJoint* joint;
        int code;
        double value;
    } reads[] = {
        {distance, 0, 10},  {distance, 2, 15},   {distance, 15, 5},  {distance, 18, 0},  {distance, 8, 0},
        {revolute, 7, 2},   {revolute, 10, 0},   {revolute, 14, 0},  {revolute, 21, 1},  {revolute, 15, 0},
        {revolute, 19, -0.5 * 180 / M_PI},       {revolute, 20, 0.5 * 180 / M_PI},
    };
    for (const auto& r : reads)
        EXPECT_NEAR(PhysicsJoint_GetValue(r.joint, r.code), r.value, 1e-4) << r.code;

    // The rows run in order, and each new limit has to fit the other one at that moment: -45 is
    // below the starting upper limit of 28.65, then 60 is above -45. Code 21 switches the limits,
    // and 0.5 does not count as on. The last two rows write codes the joint's kind lacks, which
    // must change nothing.
    const struct {
        PhysicsJoint* joint;
        int code;
        double value, readBack;
    } writes[] = {
        {distance, 18, 4, 4},  {distance, 17, 0.5, 0.5}, {distance, 15, 3, 3},
        {revolute, 7, -1, -1}, {revolute, 19, -45, -45}, {revolute, 20, 60, 60},
        {revolute, 21, 0.5, 0}, {revolute, 18, 9, 0},     {distance, 7, 9, 0},
    };
    for (const auto& w : writes) {
        PhysicsJoint_SetValue(w.joint, w.code, w.value);
        EXPECT_NEAR(PhysicsJoint_GetValue(w.joint, w.code), w.readBack, 1e-3) << w.code;
    }
    // A lower limit above the upper one is refused, not handed to the engine.
    PhysicsJoint_SetValue(revolute, 19, 90);
    EXPECT_NEAR(PhysicsJoint_GetValue(revolute, 19), -45, 1e-3);
    // The spring holds round the set length.
    Step(120);
    EXPECT_NEAR(Distance(anchor, ball), 3.0f, 0.6f);
    // A distance joint has no motor, so this call only has to pass without harm.
    PhysicsJoint_EnableMotor(distance, true);
    PhysicsJoint_EnableMotor(revolute, false);
    EXPECT_FALSE(static_cast<b2RevoluteJoint*>(revolute->joint)->IsMotorEnabled());
}

TEST_F(PhysicsJoints, MotorTorqueAndForceReadTheImpulseOfTheLastStep) {
    // Motors far too weak for their heavy loads push at their limit all the
    // step: each reads its limit times the step of 1/30 s.
    CPhysicsObject* hub = Body(m_thing, 100, 100, Box(0.2f, 0.2f))->m_pPhysicsObject;
    // Radius 2 m at density 10 gives about 126 kg and an inertia near 251. One step at torque 0.3
    // adds only about 0.00004 rad/s, nowhere near the target of 10, so the motor stays at its
    // limit.
    CPhysicsObject* wheel = Body(m_thing, 100, 100, Circle(2.0f, 10))->m_pPhysicsObject;
    CPhysicsObject* rail = Body(m_thing, 400, 100, Box(0.2f, 0.2f))->m_pPhysicsObject;
    CPhysicsObject* slider = Body(m_thing, 400, 100, Box(1, 1, 10))->m_pPhysicsObject;
    PhysicsJoint* revolute =
        PhysicsJoint_Find(PhysicsJoint_CreateRevolute(hub, wheel, 10, 10, 0, 0, false, 0.3f, 10, true, false));
    // The axis is horizontal, so the slider's weight does not load the motor.
    PhysicsJoint* prismatic = PhysicsJoint_Find(
        PhysicsJoint_CreatePrismatic(rail, slider, 40, 10, 1, 0, 0, 0, false, 0.6f, 10, true, false));
    ASSERT_NE(revolute, nullptr);
    ASSERT_NE(prismatic, nullptr);
    Step(1);
    // Only the size is checked, as the sign depends on the motor's direction: 0.3 / 30 = 0.01.
    EXPECT_NEAR(std::fabs(PhysicsJoint_GetValue(revolute, 9)), 0.3 / 30, 1e-6);
    EXPECT_NEAR(std::fabs(PhysicsJoint_GetValue(prismatic, 13)), 0.6 / 30, 1e-6);
    EXPECT_EQ(PhysicsJoint_GetValue(prismatic, 9), 0) << "a revolute code on a prismatic joint";
}

// The reaction values are the engine's for an inverse step of 1 / the
// world's update speed: the force holding a body, divided by the update
// speed squared (the documented scale).
TEST_F(PhysicsJoints, ReactionValuesAreTheForceOverTheUpdateSpeedSquared) {
    for (const int speed : {30, 60}) {
        SCOPED_TRACE(speed);
        // This deletes the previous world with its bodies, so the pin, box and joint are made
        // afresh on each pass.
        World(0.1f, speed, speed)->SetGravity(0, 10);
        // A 2.56 kg box (1.6 m square, density 1) pinned at its centre.
        CPhysicsObject* pin = Body(m_thing, 100, 100, Box(0.2f, 0.2f))->m_pPhysicsObject;
        CPhysicsObject* box = Body(m_thing, 100, 100, Box(0.8f, 0.8f, 1))->m_pPhysicsObject;
        ASSERT_NEAR(box->m_pBody->GetMass(), 2.56f, 1e-4f);
        PhysicsJoint* joint =
            PhysicsJoint_Find(PhysicsJoint_CreateRevolute(pin, box, 10, 10, 0, 0, false, 0, 0, false, false));
        ASSERT_NE(joint, nullptr);
        Step(speed);
        EXPECT_NEAR(PhysicsJoint_GetValue(joint, 4), 0, 1e-6);
        // The pin cancels 2.56 * 10 = 25.6 N, pushing up, which is negative as y grows downwards.
        // At speed 30 the impulse per step is 25.6 / 30, and the inverse step of 1 / 30 scales it
        // again, giving about -0.0284; at 60 it is about -0.0071.
        EXPECT_NEAR(PhysicsJoint_GetValue(joint, 5), -25.6 / (speed * speed), 1e-5);
        EXPECT_NEAR(PhysicsJoint_GetValue(joint, 6), 0, 1e-6);
    }
}

TEST_F(PhysicsJoints, CrossedTranslationLimitsMakeAJointOnlyWhileUnused) {
    CPhysicsObject* rail = Body(m_thing, 100, 100, Box(0.2f, 0.2f))->m_pPhysicsObject;
    CPhysicsObject* slider = Body(m_thing, 100, 100, Box(0.5f, 0.5f, 1))->m_pPhysicsObject;
    EXPECT_EQ(PhysicsJoint_CreatePrismatic(rail, slider, 10, 10, 0, 1, 1, -1, true, 0, 0, false, false), -1);
    const int32_t loose = PhysicsJoint_CreatePrismatic(rail, slider, 10, 10, 0, 1, 1, -1, false, 0, 0, false, false);
    ASSERT_GT(loose, 0);
    Step(30);
    EXPECT_NEAR(slider->m_pBody->GetPosition().x, 10.0f, 0.01f) << "held on the axis";
    // Passing 11 means more than 1 m of travel, so neither stored limit is acting.
    EXPECT_GT(slider->m_pBody->GetPosition().y, 11.0f) << "and free along it";
}

TEST_F(PhysicsJoints, GearsJoinOnlyRevoluteAndPrismaticJointsAndGoBeforeThem) {
    CPhysicsObject* ground = Body(m_thing, 0, 0, Box(0.2f, 0.2f))->m_pPhysicsObject;
    CPhysicsObject* left = Body(m_thing, 100, 100, Circle(0.5f))->m_pPhysicsObject;
    CPhysicsObject* right = Body(m_thing, 200, 100, Circle(0.5f))->m_pPhysicsObject;
    const int32_t a = PhysicsJoint_CreateRevolute(ground, left, 10, 10, 0, 0, false, 0, 0, false, false);
    const int32_t b = PhysicsJoint_CreateRevolute(ground, right, 20, 10, 0, 0, false, 0, 0, false, false);
    const int32_t rope = PhysicsJoint_CreateDistance(left, right, 10, 10, 20, 10, false);
    // The rope is a distance joint, which has no angle or travel for a gear to couple.
    EXPECT_EQ(PhysicsJoint_CreateGear(left, right, PhysicsJoint_Find(a), PhysicsJoint_Find(rope), 1), -1);
    const int32_t gear = PhysicsJoint_CreateGear(left, right, PhysicsJoint_Find(a), PhysicsJoint_Find(b), 2);
    ASSERT_GT(gear, 0);
    left->m_pBody->SetAngularVelocity(1);
    Step(5);
    // A gear keeps angle 1 + ratio * angle 2 constant, so with ratio 2 the right ball turns at
    // -1/2 of the left one's speed. The quotient is checked because the gear shares out the
    // initial spin, changing both speeds.
    EXPECT_NEAR(right->m_pBody->GetAngularVelocity() / left->m_pBody->GetAngularVelocity(), -0.5f, 0.01f);

    // The gear leans on the joint: it goes first rather than dangle.
    EXPECT_TRUE(PhysicsJoint_Delete(a));
    EXPECT_EQ(PhysicsJoint_Find(gear), nullptr);
    // Stepping makes the engine walk its remaining joints, which would expose a gear still
    // pointing at the deleted one.
    Step(2);

    // Same body twice, or bodies of two worlds, make no joint.
    EXPECT_EQ(PhysicsJoint_CreateDistance(left, left, 0, 0, 1, 1, false), -1);
    CPhysicsObject* far = Body(m_thing, 10, 10, Circle(0.5f), OtherWorld())->m_pPhysicsObject;
    EXPECT_EQ(PhysicsJoint_CreateDistance(left, far, 0, 0, 1, 1, false), -1);
    EXPECT_EQ(PhysicsJoint_CreatePulley(left, right, 10, 0, 20, 0, 0, 0, 0, 0, 0, 5, 5, false), -1) << "ratio 0";
}

TEST_F(PhysicsJoints, JointIdsGoWithTheBodiesTheyJoin) {
    CPhysicsObject* ground = Body(m_thing, 0, 0, Box(0.2f, 0.2f))->m_pPhysicsObject;
    CInstance* wheelInstance = Body(m_thing, 100, 100, Circle(0.5f));
    CPhysicsObject* other = Body(m_thing, 200, 100, Circle(0.5f))->m_pPhysicsObject;
    const int32_t pin = PhysicsJoint_CreateRevolute(ground, wheelInstance->m_pPhysicsObject, 10, 10, 0, 0, false, 0,
                                                    0, false, false);
    const int32_t pin2 = PhysicsJoint_CreateRevolute(ground, other, 20, 10, 0, 0, false, 0, 0, false, false);
    const int32_t gear = PhysicsJoint_CreateGear(wheelInstance->m_pPhysicsObject, other, PhysicsJoint_Find(pin),
                                                 PhysicsJoint_Find(pin2), 1);
    const int32_t pulley = PhysicsJoint_CreatePulley(wheelInstance->m_pPhysicsObject, other, 10, 0, 20, 0, 0, 0, 0,
                                                     0, 1, 50, 50, false);
    ASSERT_GT(gear, 0);
    ASSERT_GT(pulley, 0);
    // Code 15 gives the pulley's current first length, 10 m, rather than either 50 passed at
    // creation.
    EXPECT_NEAR(PhysicsJoint_GetValue(PhysicsJoint_Find(pulley), 15), 10, 1e-4);
    delete wheelInstance->m_pPhysicsObject;
    wheelInstance->m_pPhysicsObject = nullptr;
    for (int32_t id : {pin, gear, pulley}) EXPECT_EQ(PhysicsJoint_Find(id), nullptr) << id;
    // This pin joins only the ground and the other ball, so it outlives both the wheel and the
    // gear that used it.
    EXPECT_NE(PhysicsJoint_Find(pin2), nullptr);
    EXPECT_EQ(world()->GetEngineWorld()->GetJointCount(), 1) << "nothing of the pulley stays";
    EXPECT_EQ(world()->GetEngineWorld()->GetBodyCount(), 2);
    Step(2);

    // The world going drops the ids of every joint it held.
    delete g_Run_Room->m_pPhysicsWorld;
    // TearDown deletes this pointer too, so leaving it set would free the world twice.
    g_Run_Room->m_pPhysicsWorld = nullptr;
    EXPECT_EQ(PhysicsJoint_Find(pin2), nullptr);
}

}  // namespace
