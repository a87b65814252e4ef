// Joints between two bodies, filed under ids from 1 upward for the whole run;
// the engine's distance joint takes stiffness and damping, so the record keeps
// the frequency and damping ratio the game works with.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

class CPhysicsObject;
class CPhysicsWorld;

enum PhysicsJointKind : int32_t {
    PHYSICS_JOINT_REVOLUTE = 1,
    PHYSICS_JOINT_PRISMATIC = 2,
    PHYSICS_JOINT_DISTANCE = 3,
    PHYSICS_JOINT_PULLEY = 4,
    PHYSICS_JOINT_GEAR = 6,
};

struct PhysicsJoint {
    b2Joint* joint;
    int32_t id;
    CPhysicsWorld* world;
    // Distance joints: the spring as the game sets it.
    float frequency = 0;
    float dampingRatio = 0;
    // Pulleys: the engine's pulley has no maximum lengths, so each side is
    // held to its length by a rope (a distance joint with only a maximum)
    // from a fixed body at its ground anchor. They are made and destroyed
    // with the pulley and answer to its record.
    b2Body* ground = nullptr;
    b2Joint* limits[2] = {nullptr, nullptr};
};

int32_t PhysicsJoint_CreateDistance(CPhysicsObject* a, CPhysicsObject* b, float ax, float ay, float bx, float by,
                                    bool collideConnected);
int32_t PhysicsJoint_CreateRevolute(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lowerAngle,
                                    float upperAngle, bool enableLimit, float maxMotorTorque, float motorSpeed,
                                    bool enableMotor, bool collideConnected);
int32_t PhysicsJoint_CreatePrismatic(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX, float axisY,
                                     float lowerTranslation, float upperTranslation, bool enableLimit,
                                     float maxMotorForce, float motorSpeed, bool enableMotor, bool collideConnected);
int32_t PhysicsJoint_CreatePulley(CPhysicsObject* a, CPhysicsObject* b, float groundAx, float groundAy, float groundBx,
                                  float groundBy, float localAx, float localAy, float localBx, float localBy,
                                  float ratio, float maxLengthA, float maxLengthB, bool collideConnected);
int32_t PhysicsJoint_CreateGear(CPhysicsObject* a, CPhysicsObject* b, PhysicsJoint* joint1, PhysicsJoint* joint2,
                                float ratio);
PhysicsJoint* PhysicsJoint_Find(int32_t id);
// The record of an engine joint (a pulley's for its length limits); null
// when it has none.
PhysicsJoint* PhysicsJoint_Of(const b2Joint* joint);
// A pulley's length limit: ours, not a joint of the game's.
bool PhysicsJoint_IsLimit(const b2Joint* joint);
bool PhysicsJoint_Delete(int32_t id);
void PhysicsJoint_EnableMotor(PhysicsJoint* joint, bool flag);
double PhysicsJoint_GetValue(PhysicsJoint* joint, int code);
void PhysicsJoint_SetValue(PhysicsJoint* joint, int code, double value);

// Deletes the gear joints that lean on a joint, which the engine would leave
// pointing at it once it is gone.
void PhysicsJoint_DeleteGearsOn(b2Joint* joint);
// Forgets the record of a joint the engine destroyed by itself.
void PhysicsJoint_Forget(b2Joint* joint);
void PhysicsJoint_DeleteWorld(CPhysicsWorld* world);
void PhysicsJoint_FreeAll();
