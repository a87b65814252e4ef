// Fixture definitions: the shape and material that scripts build and bind to
// instances, kept in one table for the whole run under ids from 1 upward.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

#include "Files/Physics/PhysicsWorld.h"

class CInstance;

constexpr int PHYSICS_MAX_POINTS = 8;

enum PhysicsShapeKind : int32_t {
    PHYSICS_SHAPE_NONE = 0,
    PHYSICS_SHAPE_CIRCLE,
    PHYSICS_SHAPE_BOX,
    PHYSICS_SHAPE_POLYGON,
    PHYSICS_SHAPE_EDGE,
};

struct PhysicsFixture {
    PhysicsFixture();
    ~PhysicsFixture();
    PhysicsFixture(const PhysicsFixture&) = delete;
    PhysicsFixture& operator=(const PhysicsFixture&) = delete;

    void SetCircle(float radius);
    void SetBox(float halfWidth, float halfHeight);
    void StartPolygon();
    void SetEdge(float x1, float y1, float x2, float y2);
    bool AddPoint(float x, float y);
    bool CheckConvex() const;
    // Turns the gathered points into the polygon shape; false (after the
    // error) when they cannot make one.
    bool FinishPolygon(CInstance* instance);
    // The engine definition with its shape, ready for a body; null shape when
    // there is none.
    b2FixtureDef EngineDef() const;

    float linearDamping = 0;
    float angularDamping = 0;
    bool awake = true;
    int32_t pointCount = 0;
    b2Vec2* points = nullptr;  // room for 8, owned; null when there are none
    bool kinematic = false;
    int32_t id = 0;
    // The engine fixture definition's fields, the shape owned.
    PhysicsShapeKind shapeKind = PHYSICS_SHAPE_NONE;
    b2Shape* shape = nullptr;
    float friction = 0.2f;
    float restitution = 0;
    float density = 0;
    bool sensor = false;
    PhysicsFilter filter;

private:
    void ReplaceShape(PhysicsShapeKind kind, b2Shape* newShape);
    void DropPoints();
};

PhysicsFixture* PhysicsFixture_Create();
PhysicsFixture* PhysicsFixture_Find(int32_t id);
bool PhysicsFixture_Delete(int32_t id);
void PhysicsFixture_FreeAll();

// True when the engine can take these points as a polygon: at least three
// stay apart after its welding, its hull closes and has area. 2.4 builds the
// convex hull of the points and stops the process on a degenerate one, so
// this runs before every hand-over.
bool Physics_PolygonBuildable(const b2Vec2* points, int count);
