// The physics object of an instance: its rigid body in the world it was made
// in, the offset it was bound with, and the fixtures attached through it.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

#include "Platform/Hash.h"

class CPhysicsWorld;
class CInstance;
class CRoom;

class CPhysicsObject {
public:
    CPhysicsObject(CPhysicsWorld* world, b2Body* body, int32_t categorySlot, float offsetX, float offsetY);
    // Deletes the joints on the body and destroys the body in its own world.
    ~CPhysicsObject();
    CPhysicsObject(const CPhysicsObject&) = delete;
    CPhysicsObject& operator=(const CPhysicsObject&) = delete;

    int32_t AddFixture(b2Fixture* fixture);
    bool RemoveFixture(int32_t index);
    b2Fixture* GetFixture(int32_t index) const { return m_fixtures.Find(index); }

    // Metres and radians; the game-facing conversions are the callers'.
    void SetPosition(float x, float y);
    void SetRotation(float degrees);
    void SetLinearVelocity(float vx, float vy);
    void SetAngularVelocity(float degreesPerSecond);
    void ApplyForce(float px, float py, float fx, float fy);
    void ApplyImpulse(float px, float py, float ix, float iy);
    void ApplyLocalForce(float px, float py, float fx, float fy);
    void ApplyLocalImpulse(float px, float py, float ix, float iy);
    void ApplyTorque(float torque);
    bool SetMassData(float mass, float centreX, float centreY, float inertia);

    float GetFriction(int32_t index) const;
    float GetDensity(int32_t index) const;
    float GetRestitution(int32_t index) const;
    void SetFriction(int32_t index, float value);
    void SetRestitution(int32_t index, float value);
    void SetDensity(int32_t index, float value);

    void DrawDebug(float factor);

    b2Body* m_pBody;
    CPhysicsWorld* m_pWorld;  // the world the body lives in
    float m_offsetX, m_offsetY;
    float m_previousX, m_previousY;
    int32_t m_categorySlot;
    int32_t m_fixtureCount = 0;

private:
    CHash<b2Fixture> m_fixtures{16, HASH_KEEP};
};
