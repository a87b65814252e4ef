/*
 * Wraps one Box2D body for the game and builds such bodies for instances. Game calls arrive in
 * degrees and plain floats, have their numbers checked, and reach the engine as radians and
 * vectors; without a body they do nothing. Fixtures are known to the game by index, through a map
 * that adding, removing and the per-fixture getters and setters share. Teardown has a fixed order:
 * joints go through their records first, then the body. Instance bodies are made from the object's
 * shape and settings, collected in a fixture definition that the world then binds.
 */
#include "Files/Physics/PhysicsObject.h"

#include <cmath>
#include <cstdio>

#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Physics/PhysicsFixture.h"
#include "Files/Physics/PhysicsJoint.h"
#include "Files/Physics/PhysicsWorld.h"
#include "Files/Room/Room_Class.h"
#include "Files/Sprite/Sprite_Main.h"

CPhysicsObject::CPhysicsObject(CPhysicsWorld* world, b2Body* body, int32_t categorySlot, float offsetX, float offsetY)
    : m_pBody(body), m_pWorld(world), m_offsetX(offsetX), m_offsetY(offsetY), m_categorySlot(categorySlot) {
    // Starting at the body's own place makes the first difference between previous and current
    // position zero.
    m_previousX = body != nullptr ? body->GetPosition().x : 0.0f;
    m_previousY = body != nullptr ? body->GetPosition().y : 0.0f;
}

// Joints are deleted here through their records because Box2D destroys a body's remaining joints
// along with it, which would leave those records pointing at freed joints. The body must go last,
// since the loop reads the joint list from it.
CPhysicsObject::~CPhysicsObject() {
    if (m_pBody != nullptr && m_pWorld != nullptr) {
        for (b2JointEdge* e = m_pBody->GetJointList(); e != nullptr;) {
            // Deleting a joint may take gear joints further down the list.
            PhysicsJoint* record = PhysicsJoint_Of(e->joint);
            // A joint without a record has no id to delete it by, so it is stepped over and left
            // to go with the body.
            if (record == nullptr) {
                e = e->next;
                continue;
            }
            // For a pulley's length limit the record is the pulley's, so meeting the rope first
            // removes the whole pulley.
            PhysicsJoint_Delete(record->id);
            // The saved next edge could already be freed, so the walk starts again from the head.
            // It still ends, as each restart follows a deletion.
            e = m_pBody->GetJointList();
        }
        m_pWorld->DestroyBody(this);
    }
    m_fixtures.Clear(HASH_KEEP);
}

// Indices are not reused: after index 4 is handed out the next is 5, even if 4 has been removed
// since.
int32_t CPhysicsObject::AddFixture(b2Fixture* fixture) {
    const int32_t index = m_fixtureCount++;
    // A fixture that sits on another body uses up an index but is not stored, so later lookups by
    // that index find nothing. A null fixture is stored as an empty entry.
    if (fixture == nullptr || fixture->GetBody() == m_pBody) m_fixtures.Insert(index, fixture);
    return index;
}

// Returns whether the index was filed, so an entry holding null also gives true.
bool CPhysicsObject::RemoveFixture(int32_t index) {
    auto* node = m_fixtures.FindNode(index);
    if (node == nullptr) return false;
    // The pointer is copied out first because the node is gone by the time the fixture is
    // destroyed.
    b2Fixture* fixture = node->value;
    m_fixtures.DeleteNode(node, HASH_KEEP);
    if (fixture != nullptr && m_pBody != nullptr) Physics_DestroyFixture(m_pWorld, fixture);
    return true;
}

// ---- position and motion ------------------------------------------------------------

void CPhysicsObject::SetPosition(float x, float y) {
    if (m_pBody == nullptr || !Physics_Check(Physics_Valid(x) && Physics_Valid(y), L"b2IsValid(position)")) return;
    m_pBody->SetTransform(b2Vec2(x, y), m_pBody->GetAngle());
    // SetTransform does not wake a sleeping body, which would otherwise stay asleep at its new
    // place.
    m_pBody->SetAwake(true);
}

void CPhysicsObject::SetRotation(float degrees) {
    if (m_pBody == nullptr || !Physics_Check(Physics_Valid(degrees), L"b2IsValid(angle)")) return;
    // Turns about the body's origin and leaves its position alone; 90 degrees becomes about 1.5708
    // radians.
    m_pBody->SetTransform(m_pBody->GetPosition(), float(double(degrees) * PHYSICS_PI / 180.0));
    m_pBody->SetAwake(true);
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy) {
    if (m_pBody == nullptr || !Physics_Check(Physics_Valid(vx) && Physics_Valid(vy), L"b2IsValid(v)")) return;
    // Box2D does not move static bodies, so a static body given a real velocity becomes kinematic
    // first. A velocity of 0, 0 leaves it static, and a later stop does not turn it back.
    if (vx * vx + vy * vy > 0 && m_pBody->GetType() == b2_staticBody) m_pBody->SetType(b2_kinematicBody);
    if (m_pBody->GetType() != b2_staticBody) m_pBody->SetLinearVelocity(b2Vec2(vx, vy));
    m_pBody->SetAwake(true);
}

void CPhysicsObject::SetAngularVelocity(float degreesPerSecond) {
    if (m_pBody == nullptr || !Physics_Check(Physics_Valid(degreesPerSecond), L"b2IsValid(w)")) return;
    // Unlike a linear velocity, a spin does not change the body's type: on a static body it is
    // dropped.
    if (m_pBody->GetType() != b2_staticBody)
        m_pBody->SetAngularVelocity(float(double(degreesPerSecond) * PHYSICS_PI / 180.0));
    m_pBody->SetAwake(true);
}

// ---- forces -------------------------------------------------------------------------

namespace {

bool ValidPair(float a, float b, float c, float d) {
    return Physics_Check(Physics_Valid(a) && Physics_Valid(b) && Physics_Valid(c) && Physics_Valid(d),
                         L"b2IsValid(point) && b2IsValid(vector)");
}

}  // namespace

// Point and force are both in world coordinates. A force that does not pass through the centre of
// mass also turns the body.
void CPhysicsObject::ApplyForce(float px, float py, float fx, float fy) {
    if (m_pBody == nullptr || !ValidPair(px, py, fx, fy)) return;
    m_pBody->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
}

// An impulse changes the velocity at once, while a force acts over the next step.
void CPhysicsObject::ApplyImpulse(float px, float py, float ix, float iy) {
    if (m_pBody == nullptr || !ValidPair(px, py, ix, iy)) return;
    m_pBody->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyLocalForce(float px, float py, float fx, float fy) {
    if (m_pBody == nullptr || !ValidPair(px, py, fx, fy)) return;
    // The force is only rotated, the point is rotated and moved. With the body at 5, 0 and turned
    // 90 degrees, local force 2, 0 becomes 0, 2 and local point 1, 0 becomes 5, 1.
    m_pBody->ApplyForce(m_pBody->GetWorldVector(b2Vec2(fx, fy)), m_pBody->GetWorldPoint(b2Vec2(px, py)), true);
}

void CPhysicsObject::ApplyLocalImpulse(float px, float py, float ix, float iy) {
    if (m_pBody == nullptr || !ValidPair(px, py, ix, iy)) return;
    m_pBody->ApplyLinearImpulse(m_pBody->GetWorldVector(b2Vec2(ix, iy)), m_pBody->GetWorldPoint(b2Vec2(px, py)),
                                true);
}

void CPhysicsObject::ApplyTorque(float torque) {
    if (m_pBody == nullptr || !Physics_Check(Physics_Valid(torque), L"b2IsValid(torque)")) return;
    m_pBody->ApplyTorque(torque, true);
}

// The engine stops the process when the inertia left about the centre is not
// positive; such mass data is refused instead.
bool CPhysicsObject::SetMassData(float mass, float centreX, float centreY, float inertia) {
    if (m_pBody == nullptr) return false;
    const bool finite = Physics_Valid(mass) && Physics_Valid(centreX) && Physics_Valid(centreY) && Physics_Valid(inertia);
    // Box2D takes a mass of zero or less as 1, so the test must use the same value to reach the
    // same result.
    const float m = mass > 0.0f ? mass : 1.0f;
    const bool rotates = inertia > 0.0f && !m_pBody->IsFixedRotation();
    // The inertia is given about the body's origin, and the engine subtracts mass times squared
    // distance to reach the centre. With mass 2 and centre 3, 0 that is 18: an inertia of 20
    // leaves 2 and passes, 18 leaves 0 and is refused. Without rotation the engine skips this
    // step, so nothing needs testing.
    const bool inertiaOk = !rotates || inertia - m * (centreX * centreX + centreY * centreY) > 0.0f;
    if (!Physics_Check(finite && inertiaOk, L"m_I > 0.0f")) return false;
    b2MassData data;
    data.mass = mass;
    data.center.Set(centreX, centreY);
    data.I = inertia;
    m_pBody->SetMassData(&data);
    return true;
}

// ---- fixtures by index --------------------------------------------------------------

float CPhysicsObject::GetFriction(int32_t index) const {
    const b2Fixture* f = GetFixture(index);
    return f != nullptr ? f->GetFriction() : 0.0f;
}

float CPhysicsObject::GetDensity(int32_t index) const {
    const b2Fixture* f = GetFixture(index);
    return f != nullptr ? f->GetDensity() : 0.0f;
}

float CPhysicsObject::GetRestitution(int32_t index) const {
    const b2Fixture* f = GetFixture(index);
    return f != nullptr ? f->GetRestitution() : 0.0f;
}

void CPhysicsObject::SetFriction(int32_t index, float value) {
    b2Fixture* f = GetFixture(index);
    // Contacts that already exist keep the friction they were mixed with; the new value counts for
    // later ones.
    if (f != nullptr && Physics_Check(Physics_Valid(value), L"b2IsValid(friction)")) f->SetFriction(value);
}

void CPhysicsObject::SetRestitution(int32_t index, float value) {
    b2Fixture* f = GetFixture(index);
    if (f != nullptr && Physics_Check(Physics_Valid(value), L"b2IsValid(restitution)")) f->SetRestitution(value);
}

void CPhysicsObject::SetDensity(int32_t index, float value) {
    b2Fixture* f = GetFixture(index);
    if (f == nullptr) return;
    // Reported as the engine's check, then refused rather than stored: the
    // engine stops the process on a negative or non-finite density, and its
    // mass computation could not take one either.
    if (!Physics_Check(b2IsValid(value) && value >= 0.0f, L"b2IsValid(density) && density >= 0.0f")) return;
    f->SetDensity(value);
    // A new density has no effect on the mass until it is recomputed from the fixtures. This also
    // replaces values given earlier through SetMassData.
    m_pBody->ResetMassData();
}

// ---- debug drawing ------------------------------------------------------------------

void CPhysicsObject::DrawDebug(float k) {
    // The factor k turns metres into drawing units and is applied last, after the rotation and
    // offset have been worked out in metres.
    if (m_pBody == nullptr) return;
    const b2Vec2 pos = m_pBody->GetPosition();
    const b2Rot rot(m_pBody->GetAngle());
    for (const b2Fixture* f = m_pBody->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            const float r = shape->m_radius;
            GR_Draw_Ellipse((pos.x - r) * k, (pos.y - r) * k, (pos.x + r) * k, (pos.y + r) * k, true);
            continue;
        }
        b2Vec2 local[b2_maxPolygonVertices];
        int32 n = 0, segments = 0;
        if (shape->GetType() == b2Shape::e_polygon) {
            const auto* poly = static_cast<const b2PolygonShape*>(shape);
            for (n = 0; n < poly->m_count; ++n) local[n] = poly->m_vertices[n];
            // A polygon is closed, so it has as many sides as corners, while an edge has two
            // points and one side. Other shapes keep zero segments and draw nothing.
            segments = n;
        } else if (shape->GetType() == b2Shape::e_edge) {
            const auto* edge = static_cast<const b2EdgeShape*>(shape);
            local[0] = edge->m_vertex1;
            local[1] = edge->m_vertex2;
            n = 2;
            segments = 1;
        }
        for (int32 i = 0; i < segments; ++i) {
            const b2Vec2 a = pos + b2Mul(rot, local[i]);
            // The remainder joins the last corner to the first: with four corners, side 3 runs
            // from corner 3 to corner 0.
            const b2Vec2 b = pos + b2Mul(rot, local[(i + 1) % n]);
            GR_Draw_Line(a.x * k, a.y * k, b.x * k, b.y * k);
        }
    }
    for (const b2JointEdge* e = m_pBody->GetJointList(); e != nullptr; e = e->next) {
        b2Joint* j = e->joint;
        if (PhysicsJoint_IsLimit(j)) continue;  // drawn as its pulley
        const b2Vec2 a = j->GetAnchorA();
        switch (j->GetType()) {
            case e_revoluteJoint:
                // The cross reaches 2 metres each way and is scaled with the
                // rest of the drawing, so it is 4 pixels across only at a
                // factor of 1 (40 at 10 pixels a metre): kept, so the cross
                // stays in proportion to the bodies it is drawn on.
                GR_Draw_Line((a.x - 2) * k, (a.y - 2) * k, (a.x + 2) * k, (a.y + 2) * k);
                GR_Draw_Line((a.x - 2) * k, (a.y + 2) * k, (a.x + 2) * k, (a.y - 2) * k);
                break;
            case e_prismaticJoint:
                // Runs to the body being drawn, so drawing both bodies shows a line from the
                // anchor to each.
                GR_Draw_Line(a.x * k, a.y * k, pos.x * k, pos.y * k);
                break;
            case e_distanceJoint: {
                const b2Vec2 b = j->GetAnchorB();
                GR_Draw_Line(a.x * k, a.y * k, b.x * k, b.y * k);
                break;
            }
            case e_pulleyJoint: {
                const auto* p = static_cast<const b2PulleyJoint*>(j);
                // Each body draws the rope on its own side, so the side must be found first. The
                // line between the two ground anchors is drawn from either body.
                const bool isA = j->GetBodyA() == m_pBody;
                const b2Vec2 mine = isA ? p->GetAnchorA() : p->GetAnchorB();
                const b2Vec2 ground = isA ? p->GetGroundAnchorA() : p->GetGroundAnchorB();
                GR_Draw_Line(mine.x * k, mine.y * k, ground.x * k, ground.y * k);
                const b2Vec2 ga = p->GetGroundAnchorA(), gb = p->GetGroundAnchorB();
                GR_Draw_Line(ga.x * k, ga.y * k, gb.x * k, gb.y * k);
                break;
            }
            default:
                break;
        }
    }
}

// ---- instance bodies ----------------------------------------------------------------

namespace {

void ShowNamed(const char* format, const CObject* o) {
    // A longer message is cut to 511 characters and its terminator. The format must hold exactly
    // one %s, for the name.
    char message[512];
    std::snprintf(message, sizeof message, format, o->m_pName != nullptr ? o->m_pName : "");
    Code_Error_Show(message, 0);
}

}  // namespace

// Returns quietly, with no body made, when the object does not use physics, the room has no
// physics world or the instance's sprite does not exist.
void CInstance::CreatePhysicsBody(CRoom* room) {
    CObject* o = m_pObject;
    if (o == nullptr || !o->m_usesPhysics || room == nullptr || room->m_pPhysicsWorld == nullptr) return;
    if (!Sprite_Exists(i_spriteindex)) return;
    CPhysicsWorld* world = room->m_pPhysicsWorld;
    const float s = world->GetPixelsToMetres();
    PhysicsFixture* def = PhysicsFixture_Create();
    if (o->m_shape == 0) {
        if (o->m_shapePointCount < 2 || o->m_pShapePoints == nullptr) {
            ShowNamed("Corrupt shape data for %s\n", o);
            // No radius to go by: no body.
            PhysicsFixture_Delete(def->id);
            return;
        }
        // A circle keeps its radius as the x of its second point, hence the need for two points.
        // An x of 16 at 0.1 metres a pixel gives 1.6, and an image scale of 2 on both axes makes
        // it 3.2. With unequal scales the message is shown and the radius stays unscaled.
        float radius = o->m_pShapePoints[1].x * s;
        if (std::fabs(i_imagescalex - i_imagescaley) < 0.0001f) radius *= std::fabs(i_imagescalex);
        else ShowNamed("Image scale for physics object using circle collision should not vary across axes: %s\n", o);
        def->SetCircle(radius);
    } else {
        def->StartPolygon();
        const int32_t n = o->m_shapePointCount;
        // Flipping one axis reverses the winding of the corners, so they are read backwards to
        // restore it: 3, 2, 1, 0 for four points. Flipping both is a half turn and keeps the
        // order.
        const bool mirrored = i_imagescalex * i_imagescaley < 0;
        for (int32_t i = 0; i < n && o->m_pShapePoints != nullptr; ++i) {
            const ObjectShapePoint& p = o->m_pShapePoints[mirrored ? n - 1 - i : i];
            def->AddPoint(p.x * s * i_imagescalex, p.y * s * i_imagescaley);
        }
    }
    def->linearDamping = o->m_linearDamping;
    def->angularDamping = o->m_angularDamping;
    def->sensor = o->m_sensor;
    def->filter.groupIndex = int16_t(o->m_group);
    def->density = o->m_density;
    def->restitution = o->m_restitution;
    def->friction = o->m_friction;
    def->awake = o->m_awake;
    // Set only when asked for; otherwise the definition keeps the value it was created with.
    if (o->m_kinematic) def->kinematic = true;
    world->BindFixture(def, this, 0, 0);
}

void CInstance::RebuildPhysicsBody(CRoom* room) {
    // The body goes from the world it lives in, whichever room that is.
    delete m_pPhysicsObject;
    // Cleared before the rebuild because CreatePhysicsBody may return without making a body, and
    // the pointer would then refer to the deleted one.
    m_pPhysicsObject = nullptr;
    if (m_pObject != nullptr && m_pObject->m_usesPhysics) CreatePhysicsBody(room);
}
