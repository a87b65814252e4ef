// Fixture definitions and the bodies they make: ids, polygon points and their
// checks, the body type from density and the kinematic flag, bodies made from
// an object type's physics description, and shapes the engine cannot hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PhysicsRoom.h"

namespace {

using testsupport::PhysicsRoom;

// Builds fixtures, binds them to instances through the world, and reads the outcome from the Box2D
// body behind each instance. In every test that has a world the scale is 0.1, so instance
// positions are pixels, 10 to a metre, while shapes given straight to a fixture are already
// metres. A refused bind is seen in its result of -1 and in the global error text, which outlives
// the call that set it; the loops that check errors therefore clear it before each case.
class PhysicsBody : public PhysicsRoom {
protected:
    // LastErrorText is null until something is reported, and a std::string must not be built from
    // null.
    std::string LastError() const { return LastErrorText != nullptr ? LastErrorText : ""; }
};

TEST_F(PhysicsBody, FixtureIdsCountUpAndAreNeverHandedOutAgain) {
    PhysicsFixture* a = PhysicsFixture_Create();
    // Copied out because the fixture must not be read through the pointer once it is deleted.
    const int32_t first = a->id;
    EXPECT_GE(first, 1);
    EXPECT_EQ(PhysicsFixture_Find(first), a);
    EXPECT_TRUE(PhysicsFixture_Delete(first));
    EXPECT_FALSE(PhysicsFixture_Delete(first));
    EXPECT_EQ(PhysicsFixture_Find(first), nullptr);
    // The freed id is skipped, so a stale id kept by game code cannot come to mean another
    // fixture.
    EXPECT_EQ(PhysicsFixture_Create()->id, first + 1);
}

TEST_F(PhysicsBody, PolygonPointsAreCheckedForOrderAndCountedToEight) {
    PhysicsFixture* f = PhysicsFixture_Create();
    // The shape kind has to be chosen first: before StartPolygon a point is refused, and the null
    // error text checked below shows that this refusal reports nothing there.
    EXPECT_FALSE(f->AddPoint(0, 0)) << "not a polygon yet";
    f->StartPolygon();
    // Clockwise on screen, with y growing downwards.
    EXPECT_TRUE(f->AddPoint(0, 0));
    EXPECT_TRUE(f->AddPoint(10, 0));
    EXPECT_TRUE(f->AddPoint(10, 10));
    EXPECT_EQ(LastErrorText, nullptr);

    PhysicsFixture* g = PhysicsFixture_Create();
    g->StartPolygon();
    g->AddPoint(0, 0);
    g->AddPoint(10, 10);
    // The turn at a corner is the cross product of its two edges. Here (10, 10) x (0, -10) = -100,
    // while the triangle above gives (10, 0) x (0, 10) = +100, so the sign tells the order.
    EXPECT_FALSE(g->AddPoint(10, 0));
    // False does not mean the point was dropped. A point in the wrong order is kept and counted,
    // unlike the ninth point further down, which leaves the count at 8.
    EXPECT_EQ(g->pointCount, 3) << "the point stays";
    EXPECT_NE(LastError().find("ERROR: The polygon shape for fixture " + std::to_string(g->id) +
                               " is concave or ordered anti-clockwise"),
              std::string::npos);

    PhysicsFixture* octagon = PhysicsFixture_Create();
    octagon->StartPolygon();
    for (int i = 0; i < 8; ++i) {
        // A growing angle runs clockwise when y points down: i = 0 is (1, 0) and i = 2 is (0, 1),
        // below the centre. Eight steps of 45 degrees therefore pass the order check.
        const double a = i * M_PI / 4;
        EXPECT_TRUE(octagon->AddPoint(float(std::cos(a)), float(std::sin(a)))) << i;
    }
    EXPECT_FALSE(octagon->AddPoint(0.5f, 0.5f));
    EXPECT_EQ(octagon->pointCount, 8);
    // A circle drops the points; a box does too, so stale points never replace it.
    octagon->SetBox(1, 1);
    EXPECT_EQ(octagon->pointCount, 0);
}

TEST_F(PhysicsBody, TheBodyTypeComesFromDensityAndTheKinematicFlag) {
    const int32_t thing = Object("thing2");
    World(0.1f);
    const struct {
        float density;
        bool kinematic;
        b2BodyType type;
    } rows[] = {
        {0, false, b2_staticBody},
        {0, true, b2_kinematicBody},
        {1, false, b2_dynamicBody},
        {1, true, b2_dynamicBody},
    };
    // Density decides first: above zero the body is dynamic whatever the flag says, and the flag
    // only chooses between static and kinematic at density 0.
    for (const auto& row : rows) {
        PhysicsFixture* f = Box(0.5f, 0.5f, row.density);
        f->kinematic = row.kinematic;
        f->linearDamping = 0.3f;
        EXPECT_EQ(EngineBody(Body(thing, 10, 10, f))->GetType(), row.type) << row.density << row.kinematic;
    }
    // A second fixture joins the same body under the next index.
    CInstance* inst = Body(thing, 50, 50, Box(0.5f, 0.5f, 1));
    EXPECT_EQ(world()->BindFixture(Circle(0.2f), inst, 0, 0), 1);
    EXPECT_EQ(EngineBody(inst)->GetLinearDamping(), 0.0f);
    int fixtures = 0;
    // Box2D chains a body's fixtures in a linked list, so they are counted by walking it.
    for (b2Fixture* f = EngineBody(inst)->GetFixtureList(); f != nullptr; f = f->GetNext()) ++fixtures;
    EXPECT_EQ(fixtures, 2);
    EXPECT_TRUE(inst->m_pPhysicsObject->RemoveFixture(0));
    // Fixture 1 does not move down into the freed index 0, so indices held elsewhere keep their
    // meaning after a removal.
    EXPECT_FALSE(inst->m_pPhysicsObject->RemoveFixture(0));
    EXPECT_EQ(EngineBody(inst)->GetFixtureList()->GetNext(), nullptr);
}

TEST_F(PhysicsBody, ObjectTypesWithPhysicsGetTheirBodyOnCreation) {
    // A 20 x 10 box around the origin, its corners clockwise on screen.
    const ObjectShapePoint box[] = {{-10, -5}, {10, -5}, {10, 5}, {-10, 5}};
    const int32_t crate = Object("crate");
    CObject* o = Object_Get(crate);
    o->m_spriteIndex = 0;
    o->m_usesPhysics = true;
    // Shape 1 takes the points as corners; shape 0, used in the second half, takes them as a
    // circle.
    o->m_shape = 1;
    o->m_density = 0.5f;
    o->m_friction = 0.4f;
    o->m_awake = true;
    o->m_shapePointCount = 4;
    o->m_pShapePoints = static_cast<ObjectShapePoint*>(std::malloc(sizeof box));
    std::memcpy(o->m_pShapePoints, box, sizeof box);
    World(0.1f);

    const struct {
        float xscale, yscale;
        // Half of 20 pixels is 10, or 1 metre at scale 0.1, times the size of xscale. A negative
        // scale mirrors the box without changing its width.
        float halfWidth;  // metres
    } rows[] = {{1, 1, 1.0f}, {-1, 1, 1.0f}, {2, -1, 2.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.xscale << " x " << row.yscale);
        ResetErrors();
        CInstance* inst = Instance(crate, 100, 100);
        inst->SetImageScaleX(row.xscale);
        inst->SetImageScaleY(row.yscale);
        // The scales must be set before this call, which bakes them into the shape.
        inst->CreatePhysicsBody(g_Run_Room);
        ASSERT_NE(EngineBody(inst), nullptr);
        // Mirroring one axis turns the clockwise corners anti-clockwise, yet the rows with one
        // negative scale must report nothing.
        EXPECT_EQ(ErrorOccurred, 0) << LastError();
        const b2Fixture* f = EngineBody(inst)->GetFixtureList();
        EXPECT_EQ(EngineBody(inst)->GetType(), b2_dynamicBody);
        EXPECT_FLOAT_EQ(f->GetFriction(), 0.4f);
        b2AABB aabb = f->GetAABB(0);
        // The engine's bounds include a thin skin of b2_polygonRadius on each side, hence twice
        // that on top of the width.
        EXPECT_NEAR(aabb.upperBound.x - aabb.lowerBound.x, 2 * row.halfWidth + 2 * b2_polygonRadius, 1e-3);
    }

    // A circle takes its radius from the second point, scaled alike on both axes.
    o->m_shape = 0;
    const struct {
        // The point (10, 0) gives 10 pixels, or 1 metre; a scale of -2 on both axes counts by its
        // size and gives 2. Unequal scales still make a body but raise an error: 1 by 3 yields
        // radius 1.
        float xscale, yscale, radius;
        bool warned;
    } circles[] = {{1, 1, 1.0f, false}, {-2, -2, 2.0f, false}, {1, 3, 1.0f, true}};
    o->m_pShapePoints[1] = {10, 0};
    for (const auto& row : circles) {
        ResetErrors();
        CInstance* inst = Instance(crate, 100, 100);
        inst->SetImageScaleX(row.xscale);
        inst->SetImageScaleY(row.yscale);
        inst->CreatePhysicsBody(g_Run_Room);
        ASSERT_NE(EngineBody(inst), nullptr);
        EXPECT_FLOAT_EQ(EngineBody(inst)->GetFixtureList()->GetShape()->m_radius, row.radius);
        EXPECT_EQ(ErrorOccurred != 0, row.warned) << LastError();
    }
    // Without the second point there is no radius and so no body.
    o->m_shapePointCount = 1;
    // Only the count was lowered and the block still holds the old second point, so creation has
    // to go by the count.
    CInstance* broken = Instance(crate, 100, 100);
    broken->CreatePhysicsBody(g_Run_Room);
    EXPECT_EQ(broken->m_pPhysicsObject, nullptr);
    EXPECT_NE(LastError().find("Corrupt shape data for crate"), std::string::npos);
}

TEST_F(PhysicsBody, ShapesTheEngineCannotHoldAreRefusedWithoutStoppingTheProcess) {
    const int32_t thing = Object("thing2");
    World(0.1f);
    // Collinear points, and points the engine would weld into fewer than three.
    const std::vector<std::vector<b2Vec2>> polygons = {
        {{0, 0}, {1, 0}, {2, 0}},
        {{0, 0}, {0.001f, 0}, {0.001f, 0.001f}},
        {{0, 0}},
    };
    // Box2D asserts on a polygon with fewer than three distinct corners, so the bind must turn
    // these away before the engine sees them.
    for (const auto& points : polygons) {
        ResetErrors();
        PhysicsFixture* f = PhysicsFixture_Create();
        f->StartPolygon();
        for (const b2Vec2& p : points) f->AddPoint(p.x, p.y);
        CInstance* inst = Instance(thing, 10, 10);
        EXPECT_EQ(world()->BindFixture(f, inst, 0, 0), -1);
        // A refused bind leaves no half-made physics object on the instance.
        EXPECT_EQ(inst->m_pPhysicsObject, nullptr);
        EXPECT_NE(LastError().find("Too few vertices in polygon shape fixture for thing2"), std::string::npos);
    }
    // Boxes inside out or without area, circles of negative or endless size.
    const auto refused = [&](PhysicsFixture* f) {
        ResetErrors();
        CInstance* inst = Instance(thing, 10, 10);
        EXPECT_EQ(world()->BindFixture(f, inst, 0, 0), -1);
        EXPECT_NE(LastError().find("No fixture shape data present for thing2"), std::string::npos);
    };
    refused(Box(-1, 1, 1));
    refused(Box(1e-5f, 1e-5f, 1));
    refused(Circle(-1));
    // NaN compares false with everything, so a plain test for a radius below zero would let it
    // through.
    refused(Circle(std::nanf("")));
    refused(PhysicsFixture_Create());
    PhysicsFixture* twoPoints = PhysicsFixture_Create();
    twoPoints->StartPolygon();
    twoPoints->AddPoint(0, 0);
    twoPoints->AddPoint(1, 0);
    // Two points fall under this message, whereas the single point above falls under the one about
    // too few vertices.
    refused(twoPoints);
    // An anti-clockwise polygon has been reported; the engine takes its hull.
    ResetErrors();
    PhysicsFixture* ccw = PhysicsFixture_Create();
    ccw->density = 1;
    ccw->StartPolygon();
    for (b2Vec2 p : {b2Vec2(0, 0), b2Vec2(0, 1), b2Vec2(1, 1), b2Vec2(1, 0)}) ccw->AddPoint(p.x, p.y);
    EXPECT_EQ(world()->BindFixture(ccw, Instance(thing, 10, 10), 0, 0), 0);
}

TEST_F(PhysicsBody, BodyOperationsConvertAndRefuseWhatTheEngineCannotTake) {
    const int32_t thing = Object("thing2");
    World(0.1f);
    CInstance* still = Body(thing, 10, 10, Box(0.5f, 0.5f));
    CPhysicsObject* object = still->m_pPhysicsObject;
    // A static body given a velocity turns kinematic; with none it stays put.
    object->SetLinearVelocity(0, 0);
    EXPECT_EQ(object->m_pBody->GetType(), b2_staticBody);
    // Box2D ignores a velocity set on a static body, so the type has to change before the velocity
    // is applied.
    object->SetLinearVelocity(1, 0);
    EXPECT_EQ(object->m_pBody->GetType(), b2_kinematicBody);
    EXPECT_EQ(object->m_pBody->GetLinearVelocity().x, 1.0f);

    CInstance* moving = Body(thing, 10, 10, Box(0.5f, 0.5f, 1));
    CPhysicsObject* body = moving->m_pPhysicsObject;
    body->SetRotation(90);
    EXPECT_NEAR(body->m_pBody->GetAngle(), M_PI / 2, 1e-6);
    body->SetAngularVelocity(180);
    EXPECT_NEAR(body->m_pBody->GetAngularVelocity(), M_PI, 1e-5);
    body->SetPosition(std::nanf(""), 0);
    body->SetLinearVelocity(INFINITY, 0);
    body->SetDensity(0, -1);
    body->SetDensity(0, std::nanf(""));
    // The inertia is given about the body's origin. Moving it to the centre of mass subtracts mass
    // times distance squared, which here exceeds the inertia of 1, and Box2D does not accept a
    // result that is not positive.
    EXPECT_FALSE(body->SetMassData(2, 10, 0, 1)) << "no inertia left about the centre";
    // The refused calls above leave the old state: x is still 10 pixels * 0.1 = 1 metre, the
    // velocity zero and the density 1.
    EXPECT_EQ(body->m_pBody->GetPosition().x, 1.0f);
    EXPECT_EQ(body->m_pBody->GetLinearVelocity().x, 0.0f);
    EXPECT_EQ(body->GetDensity(0), 1.0f);
    body->SetDensity(0, 2);
    // A new density recomputes the mass at once: the box has half sides of 0.5, so its area is 1
    // and its mass 2 * 1.
    EXPECT_FLOAT_EQ(body->m_pBody->GetMass(), 2.0f);
    EXPECT_EQ(body->GetDensity(7), 0.0f);
    EXPECT_TRUE(body->SetMassData(3, 0, 0, 1));
    EXPECT_FLOAT_EQ(body->m_pBody->GetMass(), 3.0f);

    // An impulse at the centre moves without turning; off centre it turns too.
    body->ApplyImpulse(1, 1, 3, 0);
    // Impulse over mass is 3 / 3 = 1. The mass of 3 comes from SetMassData just above, and the
    // spin stays at the half turn per second set earlier.
    EXPECT_NEAR(body->m_pBody->GetLinearVelocity().x, 1.0, 1e-5);
    EXPECT_NEAR(body->m_pBody->GetAngularVelocity(), M_PI, 1e-5);
    body->ApplyLocalImpulse(0, 1, 3, 0);
    // Point and impulse are both in the body's frame, giving a turning impulse of 0 * 0 - 1 * 3 =
    // -3 against the spin. The body stands at 90 degrees, so if only the point were rotated it
    // would be (-1, 0), the product would be 0 and the spin would not change.
    EXPECT_LT(body->m_pBody->GetAngularVelocity(), M_PI);
}

}  // namespace
