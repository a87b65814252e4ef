/*
 * Makes, reads, changes and destroys the engine's joints for callers that hold only an id. A new
 * joint goes through File, which puts a record in the table and the record's address in the
 * joint's user data, so either one leads to the other. A pulley may also own up to two distance
 * joints as length limits and a fixed body, all reached from its record. PhysicsJoint_Delete takes
 * a joint out of the engine, while PhysicsJoint_Forget only drops the record when the engine is
 * already destroying the joint. A record must not go while a joint still points at it.
 */
#include "Files/Physics/PhysicsJoint.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Files/Physics/PhysicsObject.h"
#include "Files/Physics/PhysicsWorld.h"
#include "Platform/Hash.h"

namespace {

// Null until the first joint is filed and again after PhysicsJoint_FreeAll.
CHash<PhysicsJoint>* g_joints = nullptr;
// Counts on even after PhysicsJoint_FreeAll, so an old id does not find a newer joint. The first
// id is 1, which leaves -1 free to mean failure.
int32_t g_lastJointId = 0;

CHash<PhysicsJoint>* Table() {
    if (g_joints == nullptr) g_joints = new CHash<PhysicsJoint>(512, HASH_DELETE);
    return g_joints;
}

// Both bodies exist, differ and share a world: the engine takes nothing else.
bool Joinable(const CPhysicsObject* a, const CPhysicsObject* b) {
    return a != nullptr && b != nullptr && a->m_pBody != nullptr && b->m_pBody != nullptr &&
           a->m_pBody != b->m_pBody && a->m_pWorld != nullptr && a->m_pWorld == b->m_pWorld;
}

// Stops at the first bad value, so one call reports once however many are bad.
bool Finite(std::initializer_list<float> values) {
    for (float v : values)
        if (!Physics_Valid(v)) return Physics_Check(false, L"b2IsValid(def)");
    return true;
}

// The engine does not wake bodies when a joint is created, so a sleeping pair would ignore the new
// joint until something else disturbed it.
void Wake(CPhysicsObject* a, CPhysicsObject* b) {
    a->m_pBody->SetAwake(true);
    b->m_pBody->SetAwake(true);
}

int32_t File(b2Joint* joint, CPhysicsWorld* world, float frequency = 0, float dampingRatio = 0) {
    auto* record = new PhysicsJoint{joint, ++g_lastJointId, world, frequency, dampingRatio};
    // This raw address is how PhysicsJoint_Of gets from joint to record, so it has to be cleared
    // whenever the record is deleted before the joint.
    joint->GetUserData().pointer = reinterpret_cast<uintptr_t>(record);
    Table()->Insert(record->id, record);
    return record->id;
}

// The engine's distance joint is rigid between equal minimum and maximum
// lengths and a spring between unequal ones; its stiffness and damping come
// from the frequency and ratio for the bodies' masses at the time they are set.
void ApplySpring(PhysicsJoint* record) {
    auto* d = static_cast<b2DistanceJoint*>(record->joint);
    const float length = d->GetLength();
    if (record->frequency > 0) {
        float stiffness = 0, damping = 0;
        b2LinearStiffness(stiffness, damping, record->frequency, record->dampingRatio, d->GetBodyA(), d->GetBodyB());
        // With the range opened from almost nothing to the largest float, only the spring acts on
        // the length. The maximum goes first because the engine clamps the minimum to it.
        d->SetMaxLength(b2_maxFloat);
        d->SetMinLength(b2_linearSlop);
        d->SetStiffness(stiffness);
        d->SetDamping(damping);
    } else {
        d->SetStiffness(0);
        d->SetDamping(0);
        // The minimum drops first because the engine never lets the maximum fall below it. Going
        // from 100 to 50, a maximum of 50 set while the minimum is still 100 would stay at 100.
        // This way the minimum goes to the slop, the maximum to 50, then the minimum to 50.
        d->SetMinLength(b2_linearSlop);
        d->SetMaxLength(length);
        d->SetMinLength(length);
    }
}

// Goes through the joint's body and not its record, so it still works once the record is deleted.
b2World* EngineOf(b2Joint* joint) { return joint->GetBodyA()->GetWorld(); }

}  // namespace

int32_t PhysicsJoint_CreateDistance(CPhysicsObject* a, CPhysicsObject* b, float ax, float ay, float bx, float by,
                                    bool collideConnected) {
    if (!Joinable(a, b) || !Finite({ax, ay, bx, by})) return -1;
    Wake(a, b);
    b2DistanceJointDef def;
    // The anchors are world points and their distance becomes the rest length: (0, 0) and (3, 4)
    // give 5.
    def.Initialize(a->m_pBody, b->m_pBody, b2Vec2(ax, ay), b2Vec2(bx, by));
    def.stiffness = 0;
    def.damping = 0;
    def.collideConnected = collideConnected;
    b2Joint* joint = a->m_pWorld->GetEngineWorld()->CreateJoint(&def);
    const int32_t id = File(joint, a->m_pWorld);
    // File leaves the frequency at 0, so the joint starts rigid at its rest length. Codes 17 and
    // 18 of PhysicsJoint_SetValue can make it a spring later.
    ApplySpring(PhysicsJoint_Find(id));
    return id;
}

int32_t PhysicsJoint_CreateRevolute(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lowerAngle,
                                    float upperAngle, bool enableLimit, float maxMotorTorque, float motorSpeed,
                                    bool enableMotor, bool collideConnected) {
    if (!Joinable(a, b) || !Finite({x, y, lowerAngle, upperAngle, maxMotorTorque, motorSpeed})) return -1;
    Wake(a, b);
    b2RevoluteJointDef def;
    // The engine takes the bodies' present relative angle as zero, so the limits below count from
    // this pose. They are in radians here, while codes 19 and 20 use degrees.
    def.Initialize(a->m_pBody, b->m_pBody, b2Vec2(x, y));
    def.lowerAngle = lowerAngle;
    def.upperAngle = upperAngle;
    def.enableLimit = enableLimit;
    def.maxMotorTorque = maxMotorTorque;
    def.motorSpeed = motorSpeed;
    def.enableMotor = enableMotor;
    def.collideConnected = collideConnected;
    return File(a->m_pWorld->GetEngineWorld()->CreateJoint(&def), a->m_pWorld);
}

int32_t PhysicsJoint_CreatePrismatic(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX, float axisY,
                                     float lowerTranslation, float upperTranslation, bool enableLimit,
                                     float maxMotorForce, float motorSpeed, bool enableMotor, bool collideConnected) {
    if (!Joinable(a, b) ||
        !Finite({x, y, axisX, axisY, lowerTranslation, upperTranslation, maxMotorForce, motorSpeed}))
        return -1;
    // The engine stops the process on crossed translation limits, whether
    // they are used or not. Unused ones go to it in order, which nothing the
    // game reads can tell apart; a limit in use that cannot hold is refused.
    if (lowerTranslation > upperTranslation) {
        if (enableLimit) {
            Physics_Check(false, L"m_lowerTranslation <= m_upperTranslation");
            return -1;
        }
        // Limits of 5 and -5 become -5 and 5 here when unused; in use, the same pair has already
        // returned -1.
        std::swap(lowerTranslation, upperTranslation);
    }
    Wake(a, b);
    b2PrismaticJointDef def;
    // Point and axis are given in world coordinates. Initialize stores them relative to the
    // bodies, so the axis turns with the first body from then on.
    def.Initialize(a->m_pBody, b->m_pBody, b2Vec2(x, y), b2Vec2(axisX, axisY));
    def.lowerTranslation = lowerTranslation;
    def.upperTranslation = upperTranslation;
    def.enableLimit = enableLimit;
    def.maxMotorForce = maxMotorForce;
    def.motorSpeed = motorSpeed;
    def.enableMotor = enableMotor;
    def.collideConnected = collideConnected;
    return File(a->m_pWorld->GetEngineWorld()->CreateJoint(&def), a->m_pWorld);
}

int32_t PhysicsJoint_CreatePulley(CPhysicsObject* a, CPhysicsObject* b, float groundAx, float groundAy, float groundBx,
                                  float groundBy, float localAx, float localAy, float localBx, float localBy,
                                  float ratio, float maxLengthA, float maxLengthB, bool collideConnected) {
    // The two maximum lengths are left out of this test, because one that is not finite is a valid
    // way to ask for a side without a limit.
    if (!Joinable(a, b) || !Finite({groundAx, groundAy, groundBx, groundBy, localAx, localAy, localBx, localBy, ratio}))
        return -1;
    if (!Physics_Check(ratio > b2_epsilon, L"ratio > b2_epsilon")) return -1;
    Wake(a, b);
    b2World* engine = a->m_pWorld->GetEngineWorld();
    // Callers give the anchors relative to each body, but Initialize wants world points. For an
    // unrotated body at (10, 5), the local point (1, 0) becomes (11, 5).
    const b2Vec2 anchorA = b2Mul(a->m_pBody->GetTransform(), b2Vec2(localAx, localAy));
    const b2Vec2 anchorB = b2Mul(b->m_pBody->GetTransform(), b2Vec2(localBx, localBy));
    b2PulleyJointDef def;
    def.Initialize(a->m_pBody, b->m_pBody, b2Vec2(groundAx, groundAy), b2Vec2(groundBx, groundBy), anchorA, anchorB,
                   ratio);
    def.collideConnected = collideConnected;
    const int32_t id = File(engine->CreateJoint(&def), a->m_pWorld);
    PhysicsJoint* record = PhysicsJoint_Find(id);

    // The engine's pulley has no maximum lengths, so each limited side gets a distance joint, used
    // as a rope from its ground point to its body.
    const struct {
        b2Body* body;
        b2Vec2 ground, anchor;
        float length;
    } sides[2] = {{a->m_pBody, def.groundAnchorA, anchorA, maxLengthA},
                  {b->m_pBody, def.groundAnchorB, anchorB, maxLengthB}};
    for (int i = 0; i < 2; ++i) {
        // A length beyond any number leaves its side free.
        if (!Physics_Valid(sides[i].length)) continue;
        // Both ropes share one static body, made only when a side needs it. The record keeps it so
        // that PhysicsJoint_Delete can remove it.
        if (record->ground == nullptr) {
            b2BodyDef fixed;
            fixed.type = b2_staticBody;
            record->ground = engine->CreateBody(&fixed);
        }
        b2DistanceJointDef rope;
        rope.Initialize(record->ground, sides[i].body, sides[i].ground, sides[i].anchor);
        // With a minimum of 0 and no stiffness the rope may hang slack and pulls only at its full
        // length. A length of zero or less is raised to the engine's slop.
        rope.length = rope.maxLength = std::max(sides[i].length, b2_linearSlop);
        rope.minLength = 0;
        rope.stiffness = 0;
        rope.damping = 0;
        rope.collideConnected = false;
        record->limits[i] = engine->CreateJoint(&rope);
        // The rope points at the pulley's record, not one of its own, which is what
        // PhysicsJoint_IsLimit recognises.
        record->limits[i]->GetUserData().pointer = reinterpret_cast<uintptr_t>(record);
    }
    return id;
}

int32_t PhysicsJoint_CreateGear(CPhysicsObject* a, CPhysicsObject* b, PhysicsJoint* joint1, PhysicsJoint* joint2,
                                float ratio) {
    const auto geared = [a](const PhysicsJoint* j) {
        return j != nullptr && j->world == a->m_pWorld &&
               (j->joint->GetType() == e_revoluteJoint || j->joint->GetType() == e_prismaticJoint);
    };
    // Joinable comes first, since geared reads the world through a, which must not be null by
    // then. The engine accepts only revolute and prismatic joints in a gear.
    if (!Joinable(a, b) || !geared(joint1) || !geared(joint2) || joint1 == joint2 || !Finite({ratio})) return -1;
    Wake(a, b);
    b2GearJointDef def;
    def.bodyA = a->m_pBody;
    def.bodyB = b->m_pBody;
    def.joint1 = joint1->joint;
    def.joint2 = joint2->joint;
    def.ratio = ratio;
    def.collideConnected = false;
    return File(a->m_pWorld->GetEngineWorld()->CreateJoint(&def), a->m_pWorld);
}

PhysicsJoint* PhysicsJoint_Find(int32_t id) { return g_joints != nullptr ? g_joints->Find(id) : nullptr; }

PhysicsJoint* PhysicsJoint_Of(const b2Joint* joint) {
    return joint != nullptr ? reinterpret_cast<PhysicsJoint*>(const_cast<b2Joint*>(joint)->GetUserData().pointer)
                            : nullptr;
}

bool PhysicsJoint_IsLimit(const b2Joint* joint) {
    const PhysicsJoint* record = PhysicsJoint_Of(joint);
    // A record names its main joint, so a joint that leads to a record naming another one must be
    // a pulley's rope.
    return record != nullptr && record->joint != joint;
}

// A gear keeps pointers to the two joints it couples, so it must be destroyed before either of
// them. Other joint types return early because no gear can hold them.
void PhysicsJoint_DeleteGearsOn(b2Joint* joint) {
    if (joint == nullptr) return;
    const b2JointType type = joint->GetType();
    if (type != e_revoluteJoint && type != e_prismaticJoint) return;
    // Gears are gathered before any is deleted, since destroying a joint unlinks it from the list
    // being walked.
    std::vector<b2Joint*> gears;
    for (b2Joint* j = EngineOf(joint)->GetJointList(); j != nullptr; j = j->GetNext()) {
        if (j->GetType() != e_gearJoint) continue;
        auto* gear = static_cast<b2GearJoint*>(j);
        if (gear->GetJoint1() == joint || gear->GetJoint2() == joint) gears.push_back(j);
    }
    for (b2Joint* gear : gears) {
        if (PhysicsJoint* record = PhysicsJoint_Of(gear); record != nullptr) {
            PhysicsJoint_Delete(record->id);
        } else {
            // A gear has no record after PhysicsJoint_FreeAll, so it is destroyed directly.
            EngineOf(gear)->DestroyJoint(gear);
        }
    }
}

bool PhysicsJoint_Delete(int32_t id) {
    PhysicsJoint* record = PhysicsJoint_Find(id);
    if (record == nullptr) return false;
    // The pointers are copied out because the record is gone after the table's Delete, while the
    // engine objects are destroyed after it.
    b2Joint* joint = record->joint;
    b2Body* ground = record->ground;
    b2Joint* limits[2] = {record->limits[0], record->limits[1]};
    PhysicsJoint_DeleteGearsOn(joint);
    g_joints->Delete(id, HASH_DELETE);
    b2World* engine = EngineOf(joint);
    for (b2Joint* limit : limits) {
        if (limit == nullptr) continue;
        limit->GetUserData().pointer = 0;
        engine->DestroyJoint(limit);
    }
    joint->GetUserData().pointer = 0;
    engine->DestroyJoint(joint);
    // The fixed body goes last: destroying a body makes the engine destroy the joints still
    // attached to it, which would leave the rope pointers above stale.
    if (ground != nullptr) engine->DestroyBody(ground);
    return true;
}

// For a joint the engine is destroying on its own. Nothing here may destroy a joint or body; it
// only cuts the links between records and joints.
void PhysicsJoint_Forget(b2Joint* joint) {
    PhysicsJoint* record = PhysicsJoint_Of(joint);
    if (record == nullptr || g_joints == nullptr) return;
    joint->GetUserData().pointer = 0;
    // If a rope is the one going, just its slot is emptied and the pulley keeps its record. The
    // reference is needed to clear the slot itself.
    for (b2Joint*& limit : record->limits)
        if (limit == joint) {
            limit = nullptr;
            return;
        }
    // The engine is taking a pulley with one of its bodies and no joint can
    // be destroyed meanwhile: the limits left go slack and unowned, and the
    // fixed body stays until the world goes.
    for (b2Joint* limit : record->limits) {
        if (limit == nullptr) continue;
        limit->GetUserData().pointer = 0;
        static_cast<b2DistanceJoint*>(limit)->SetMaxLength(b2_maxFloat);
    }
    g_joints->Delete(record->id, HASH_DELETE);
}

void PhysicsJoint_DeleteWorld(CPhysicsWorld* world) {
    if (g_joints == nullptr) return;
    // Ids are collected first because deleting changes the table under the iterator. Deleting a
    // joint may also take gears whose ids are still in the list; PhysicsJoint_Delete finds nothing
    // for those and returns false.
    std::vector<int32_t> ids;
    CHashIterator<PhysicsJoint> it;
    for (PhysicsJoint* r = g_joints->Begin(it); r != nullptr; r = it.Next())
        if (r->world == world) ids.push_back(r->id);
    for (int32_t id : ids) PhysicsJoint_Delete(id);
}

void PhysicsJoint_FreeAll() {
    if (g_joints == nullptr) return;
    // Worlds still alive keep their joints without a record.
    CHashIterator<PhysicsJoint> it;
    for (PhysicsJoint* r = g_joints->Begin(it); r != nullptr; r = it.Next()) {
        // This writes through the record to the joint, so a world that is already gone must have
        // had its records removed before this call.
        r->joint->GetUserData().pointer = 0;
        for (b2Joint* limit : r->limits)
            if (limit != nullptr) limit->GetUserData().pointer = 0;
    }
    delete g_joints;
    g_joints = nullptr;
}

void PhysicsJoint_EnableMotor(PhysicsJoint* record, bool flag) {
    if (record == nullptr) return;
    b2Joint* j = record->joint;
    if (j->GetType() != e_revoluteJoint && j->GetType() != e_prismaticJoint) return;
    j->GetBodyA()->SetAwake(true);
    j->GetBodyB()->SetAwake(true);
    if (j->GetType() == e_revoluteJoint) static_cast<b2RevoluteJoint*>(j)->EnableMotor(flag);
    else static_cast<b2PrismaticJoint*>(j)->EnableMotor(flag);
}

namespace {

// The world's step as the engine's inverse time step: the reaction values
// are scaled by this, so they read the force over the update speed squared.
float InverseStep(const PhysicsJoint* record) {
    // At an update speed of 60 this is 1/60, so a reaction impulse of 120 reads as 2. Without a
    // world or with a speed of 0 the reactions read as 0.
    return record->world != nullptr && record->world->m_updateSpeed != 0 ? 1.0f / float(record->world->m_updateSpeed)
                                                                        : 0.0f;
}

}  // namespace

double PhysicsJoint_GetValue(PhysicsJoint* record, int code) {
    if (record == nullptr) return 0;
    b2Joint* j = record->joint;
    const b2JointType type = j->GetType();
    // At most one of these four is set, and a gear sets none. Codes 0 to 6 work for every type;
    // the others give 0 when the type does not fit.
    auto* revolute = type == e_revoluteJoint ? static_cast<b2RevoluteJoint*>(j) : nullptr;
    auto* prismatic = type == e_prismaticJoint ? static_cast<b2PrismaticJoint*>(j) : nullptr;
    auto* distance = type == e_distanceJoint ? static_cast<b2DistanceJoint*>(j) : nullptr;
    auto* pulley = type == e_pulleyJoint ? static_cast<b2PulleyJoint*>(j) : nullptr;
    switch (code) {
        case 0: return j->GetAnchorA().x;
        case 1: return j->GetAnchorA().y;
        case 2: return j->GetAnchorB().x;
        case 3: return j->GetAnchorB().y;
        case 4: return j->GetReactionForce(InverseStep(record)).x;
        case 5: return j->GetReactionForce(InverseStep(record)).y;
        case 6: return j->GetReactionTorque(InverseStep(record));
        case 7:
            if (revolute) return revolute->GetMotorSpeed();
            if (prismatic) return prismatic->GetMotorSpeed();
            return 0;
        // In radians, unlike the limits under codes 19 and 20.
        case 8: return revolute ? revolute->GetJointAngle() : 0;
        // The motor values read as the impulse the motor gave over the last
        // step, which games built on them expect, not as a rate per second.
        case 9: return revolute ? revolute->GetMotorTorque(1.0f) : 0;
        case 11: return prismatic ? prismatic->GetJointTranslation() : 0;
        case 12: return prismatic ? prismatic->GetJointSpeed() : 0;
        case 13: return prismatic ? prismatic->GetMotorForce(1.0f) : 0;
        case 15:
            // For a distance joint this is the rest length, not how far apart the anchors are now;
            // for a pulley it is the present length of the first side.
            if (distance) return distance->GetLength();
            if (pulley) return pulley->GetCurrentLengthA();
            return 0;
        case 16: return pulley ? pulley->GetCurrentLengthB() : 0;
        // Read from the record, as the engine keeps only the stiffness and damping worked out from
        // ratio and frequency.
        case 17: return distance ? record->dampingRatio : 0;
        case 18: return distance ? record->frequency : 0;
        case 19: return revolute ? double(revolute->GetLowerLimit()) * 180.0 / PHYSICS_PI : 0;
        case 20: return revolute ? double(revolute->GetUpperLimit()) * 180.0 / PHYSICS_PI : 0;
        case 21: return revolute && revolute->IsLimitEnabled() ? 1 : 0;
        default: return 0;  // 10 and 14 read as 0
    }
}

void PhysicsJoint_SetValue(PhysicsJoint* record, int code, double value) {
    if (record == nullptr) return;
    const float v = float(value);
    // The check is on the float, so a finite double too large for one, such as 1e300, is refused
    // too.
    if (!Physics_Check(Physics_Valid(v), L"b2IsValid(value)")) return;
    b2Joint* j = record->joint;
    const b2JointType type = j->GetType();
    auto* revolute = type == e_revoluteJoint ? static_cast<b2RevoluteJoint*>(j) : nullptr;
    auto* prismatic = type == e_prismaticJoint ? static_cast<b2PrismaticJoint*>(j) : nullptr;
    auto* distance = type == e_distanceJoint ? static_cast<b2DistanceJoint*>(j) : nullptr;
    switch (code) {
        case 7:
            if (!revolute && !prismatic) return;
            j->GetBodyA()->SetAwake(true);
            j->GetBodyB()->SetAwake(true);
            if (revolute) revolute->SetMotorSpeed(v);
            else prismatic->SetMotorSpeed(v);
            return;
        case 10:
            if (revolute) revolute->SetMaxMotorTorque(v);
            return;
        case 14:
            if (prismatic) prismatic->SetMaxMotorForce(v);
            return;
        case 15:
            if (!distance) return;
            distance->SetLength(v);
            // A rigid joint is held by its minimum and maximum, which still have the old length
            // until ApplySpring moves them to the new one.
            ApplySpring(record);
            return;
        case 17:
            if (!distance) return;
            // Has no effect while the frequency is 0, but is kept for when one is set.
            record->dampingRatio = v;
            ApplySpring(record);
            return;
        case 18:
            if (!distance) return;
            // Zero or less makes the joint rigid again at its rest length.
            record->frequency = v;
            ApplySpring(record);
            return;
        case 19:
        case 20: {
            if (!revolute) return;
            const float limit = float(value * PHYSICS_PI / 180.0);
            // One limit changes while the other is read back, so order matters when moving both.
            // From 0 and 10 to 20 and 30 degrees, setting the lower first is refused as 20 exceeds
            // 10; setting the upper to 30 first lets both through.
            const float lower = code == 19 ? limit : revolute->GetLowerLimit();
            const float upper = code == 20 ? limit : revolute->GetUpperLimit();
            // The engine stops the process on crossed limits.
            if (!Physics_Check(lower <= upper, L"lower <= upper")) return;
            revolute->SetLimits(lower, upper);
            return;
        }
        case 21:
            if (revolute) revolute->EnableLimit(value > 0.5);
            return;
        default:
            return;
    }
}
