// A script-capable game model whose room has a physics world: bodies made
// from fixture definitions, game steps run through the motion phase's hook.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "Files/Physics/PhysicsFixture.h"
#include "Files/Physics/PhysicsJoint.h"
#include "Files/Physics/PhysicsObject.h"
#include "Files/Physics/PhysicsWorld.h"
#include "support/ScriptFixture.h"

namespace testsupport {

class PhysicsRoom : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        Sprite(0, {1, 0, 0, 15, 15, 8, 8, false});
    }
    void TearDown() override {
        // The worlds free the bodies of the instances still alive.
        delete g_Run_Room->m_pPhysicsWorld;
        g_Run_Room->m_pPhysicsWorld = nullptr;
        m_extraWorlds.clear();
        Physics_FreeTables();
        ScriptFixture::TearDown();
    }

    // The current room's world: s metres per pixel, stepped updateSpeed times
    // a second in a room of roomSpeed steps a second.
    CPhysicsWorld* World(float s = 0.1f, int updateSpeed = 30, int roomSpeed = 30) {
        g_Run_Room->m_speed = roomSpeed;
        delete g_Run_Room->m_pPhysicsWorld;
        g_Run_Room->m_pPhysicsWorld = new CPhysicsWorld(s, updateSpeed);
        return g_Run_Room->m_pPhysicsWorld;
    }
    // A world of no room.
    CPhysicsWorld* OtherWorld(float s = 0.1f) {
        m_extraWorlds.push_back(std::make_unique<CPhysicsWorld>(s, 30));
        return m_extraWorlds.back().get();
    }
    CPhysicsWorld* world() { return g_Run_Room->m_pPhysicsWorld; }

    // Fixture definitions in metres.
    static PhysicsFixture* Box(float halfWidth, float halfHeight, float density = 0) {
        PhysicsFixture* f = PhysicsFixture_Create();
        f->SetBox(halfWidth, halfHeight);
        f->density = density;
        return f;
    }
    static PhysicsFixture* Circle(float radius, float density = 1) {
        PhysicsFixture* f = PhysicsFixture_Create();
        f->SetCircle(radius);
        f->density = density;
        return f;
    }
    // An instance of the object at (x, y) pixels with the fixture bound.
    CInstance* Body(int32_t object, float x, float y, PhysicsFixture* fixture, CPhysicsWorld* in = nullptr) {
        CInstance* inst = Instance(object, x, y);
        inst->SetSpriteIndex(0);
        const int index = (in != nullptr ? in : world())->BindFixture(fixture, inst, 0, 0);
        EXPECT_EQ(index, 0);
        return inst;
    }
    static b2Body* EngineBody(const CInstance* inst) {
        return inst->m_pPhysicsObject != nullptr ? inst->m_pPhysicsObject->m_pBody : nullptr;
    }

    void Step(int count = 1) {
        for (int i = 0; i < count; ++i) Physics_StepRoomWorld(g_Run_Room, g_Run_Room->m_speed, false);
    }

    int Runs(const std::string& label) const {
        int n = 0;
        for (const EventRun& r : runs) n += r.code == label;
        return n;
    }

private:
    std::vector<std::unique_ptr<CPhysicsWorld>> m_extraWorlds;
};

}  // namespace testsupport
