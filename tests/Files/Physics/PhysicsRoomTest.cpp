// Rooms and their worlds: a run copy gets its own world with the template's
// settings, instances of physics objects get their bodies as they are made,
// and a persistent instance entering another room gets a body there.
#include <gtest/gtest.h>

#include <cstring>

#include "PhysicsRoom.h"

namespace {

using testsupport::PhysicsRoom;

class PhysicsRooms : public PhysicsRoom {
protected:
    void SetUp() override {
        PhysicsRoom::SetUp();
        crate = Object("crate");
        CObject* o = Object_Get(crate);
        o->m_spriteIndex = 0;
        o->m_usesPhysics = true;
        o->m_shape = 1;
        o->m_density = 1;
        o->m_awake = true;
        static const ObjectShapePoint box[] = {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
        o->m_shapePointCount = 4;
        o->m_pShapePoints = static_cast<ObjectShapePoint*>(std::malloc(sizeof box));
        std::memcpy(o->m_pShapePoints, box, sizeof box);
    }
    int32_t crate = -1;
};

TEST_F(PhysicsRooms, ARunCopyGetsItsOwnWorldAndItsInstancesTheirBodies) {
    CRoom room;
    room.m_speed = 60;
    room.m_physicsWorld = true;
    room.m_pPhysicsWorld = new CPhysicsWorld(0.05f, 60);
    room.m_pPhysicsWorld->SetGravity(0, 20);
    room.m_pPhysicsWorld->m_iterations = 4;
    room.InitEntry();
    room.AddInstanceEntry(40, 60, crate);

    auto* copy = new CRoom;
    copy->CopyFrom(&room, true);
    ASSERT_NE(copy->m_pPhysicsWorld, nullptr);
    EXPECT_NE(copy->m_pPhysicsWorld, room.m_pPhysicsWorld);
    EXPECT_EQ(copy->m_pPhysicsWorld->GetPixelsToMetres(), 0.05f);
    EXPECT_EQ(copy->m_pPhysicsWorld->m_updateSpeed, 60);
    EXPECT_EQ(copy->m_pPhysicsWorld->m_iterations, 4);
    EXPECT_EQ(copy->m_pPhysicsWorld->GetEngineWorld()->GetGravity().y, 20.0f);
    CInstance* made = copy->m_Active.first;
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->m_pPhysicsObject, nullptr);
    EXPECT_EQ(made->m_pPhysicsObject->m_pWorld, copy->m_pPhysicsWorld);
    EXPECT_FLOAT_EQ(made->m_pPhysicsObject->m_pBody->GetPosition().x, 2.0f);

    // Instances made later in the room get theirs too; other objects none.
    CInstance* later = copy->CreateInstance(100, 100, crate);
    EXPECT_NE(later->m_pPhysicsObject, nullptr);
    CInstance* plain = copy->CreateInstance(100, 100, Object("plain"));
    EXPECT_EQ(plain->m_pPhysicsObject, nullptr);
    EXPECT_EQ(copy->m_pPhysicsWorld->GetEngineWorld()->GetBodyCount(), 2);

    // A persistent instance rebuilt for this room leaves its old world.
    CInstance* traveller = Body(crate, 0, 0, Box(0.5f, 0.5f, 1), OtherWorld());
    CPhysicsWorld* old = traveller->m_pPhysicsObject->m_pWorld;
    traveller->RebuildPhysicsBody(copy);
    EXPECT_EQ(old->GetEngineWorld()->GetBodyCount(), 0);
    ASSERT_NE(traveller->m_pPhysicsObject, nullptr);
    EXPECT_EQ(traveller->m_pPhysicsObject->m_pWorld, copy->m_pPhysicsWorld);

    // The room goes with its world: the traveller keeps no stale body.
    delete copy;
    EXPECT_EQ(traveller->m_pPhysicsObject, nullptr);

    // A copy of a room without a world has none, even after one with a world.
    CRoom plainRoom;
    CRoom reused;
    reused.CopyFrom(&room, false);
    ASSERT_NE(reused.m_pPhysicsWorld, nullptr);
    reused.CopyFrom(&plainRoom, false);
    EXPECT_EQ(reused.m_pPhysicsWorld, nullptr);
}

}  // namespace
