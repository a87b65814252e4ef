#include "Files/Physics/PhysicsFixture.h"

#include <cfloat>
#include <cstdio>

#include "Files/Code/Code_Error.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Platform/Hash.h"

namespace {

CHash<PhysicsFixture>* g_fixtures = nullptr;
int32_t g_lastFixtureId = 0;

CHash<PhysicsFixture>* Table() {
    if (g_fixtures == nullptr) g_fixtures = new CHash<PhysicsFixture>(1024, HASH_DELETE);
    return g_fixtures;
}

}  // namespace

PhysicsFixture* PhysicsFixture_Create() {
    auto* def = new PhysicsFixture;
    def->id = ++g_lastFixtureId;
    Table()->Insert(def->id, def);
    return def;
}

PhysicsFixture* PhysicsFixture_Find(int32_t id) { return g_fixtures != nullptr ? g_fixtures->Find(id) : nullptr; }

bool PhysicsFixture_Delete(int32_t id) { return g_fixtures != nullptr && g_fixtures->Delete(id, HASH_DELETE); }

// Ids keep counting: a deleted id is never handed out again in the run.
void PhysicsFixture_FreeAll() {
    delete g_fixtures;
    g_fixtures = nullptr;
}

PhysicsFixture::PhysicsFixture() = default;

PhysicsFixture::~PhysicsFixture() {
    delete shape;
    DropPoints();
}

void PhysicsFixture::DropPoints() {
    delete[] points;
    points = nullptr;
    pointCount = 0;
}

void PhysicsFixture::ReplaceShape(PhysicsShapeKind kind, b2Shape* newShape) {
    delete shape;
    shape = newShape;
    shapeKind = newShape != nullptr ? kind : PHYSICS_SHAPE_NONE;
}

// Shapes the engine cannot hold (not finite, inside out, too small to carry
// mass) are refused here, since its own checks end the process; the fixture
// is then left without a shape and binding says so.
void PhysicsFixture::SetCircle(float radius) {
    DropPoints();
    if (!Physics_Check(Physics_Valid(radius) && radius >= 0.0f, L"b2IsValid(radius) && radius >= 0.0f")) {
        ReplaceShape(PHYSICS_SHAPE_NONE, nullptr);
        return;
    }
    auto* circle = new b2CircleShape;
    circle->m_radius = radius;
    ReplaceShape(PHYSICS_SHAPE_CIRCLE, circle);
}

void PhysicsFixture::SetBox(float halfWidth, float halfHeight) {
    // Stale polygon points would otherwise replace the box when it is bound.
    DropPoints();
    if (!Physics_Check(Physics_Valid(halfWidth) && Physics_Valid(halfHeight) && halfWidth > 0.0f &&
                           halfHeight > 0.0f && 4.0f * halfWidth * halfHeight > 2.0f * b2_epsilon,
                       L"area > b2_epsilon")) {
        ReplaceShape(PHYSICS_SHAPE_NONE, nullptr);
        return;
    }
    auto* box = new b2PolygonShape;
    box->SetAsBox(halfWidth, halfHeight);
    ReplaceShape(PHYSICS_SHAPE_BOX, box);
}

void PhysicsFixture::StartPolygon() {
    DropPoints();
    points = new b2Vec2[PHYSICS_MAX_POINTS];
    ReplaceShape(PHYSICS_SHAPE_POLYGON, new b2PolygonShape);
}

void PhysicsFixture::SetEdge(float x1, float y1, float x2, float y2) {
    DropPoints();
    if (!Physics_Check(Physics_Valid(x1) && Physics_Valid(y1) && Physics_Valid(x2) && Physics_Valid(y2),
                       L"b2IsValid(v1) && b2IsValid(v2)")) {
        ReplaceShape(PHYSICS_SHAPE_NONE, nullptr);
        return;
    }
    points = new b2Vec2[PHYSICS_MAX_POINTS];
    points[0].Set(x1, y1);
    points[1].Set(x2, y2);
    pointCount = 2;
    auto* edge = new b2EdgeShape;
    edge->SetTwoSided(points[0], points[1]);
    ReplaceShape(PHYSICS_SHAPE_EDGE, edge);
}

bool PhysicsFixture::AddPoint(float x, float y) {
    if (shapeKind != PHYSICS_SHAPE_POLYGON || points == nullptr || pointCount >= PHYSICS_MAX_POINTS) return false;
    points[pointCount++].Set(x, y);
    return CheckConvex();
}

bool PhysicsFixture::CheckConvex() const {
    if (pointCount < 3) return true;
    for (int32_t i = 0; i < pointCount; ++i) {
        const b2Vec2 a = points[i];
        const b2Vec2 b = points[(i + 1) % pointCount];
        for (int32_t j = 0; j < pointCount; ++j) {
            if (j == i || j == (i + 1) % pointCount) continue;
            const b2Vec2 p = points[j];
            if (!((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) > 0)) {
                char message[128];
                std::snprintf(message, sizeof message,
                              "ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
                Code_Error_Report(message, 0);
                return false;
            }
        }
    }
    return true;
}

bool PhysicsFixture::FinishPolygon(CInstance* instance) {
    if (shapeKind != PHYSICS_SHAPE_POLYGON || points == nullptr || pointCount == 2) return true;
    if (pointCount > 2 && Physics_PolygonBuildable(points, pointCount)) {
        // Points that failed the convexity check were reported as they came;
        // the engine takes their convex hull.
        static_cast<b2PolygonShape*>(shape)->Set(points, pointCount);
        return true;
    }
    const CObject* o = instance != nullptr ? instance->m_pObject : nullptr;
    char message[512];
    std::snprintf(message, sizeof message, "Too few vertices in polygon shape fixture for %s",
                  o != nullptr && o->m_pName != nullptr ? o->m_pName : "");
    Code_Error_Report(message, 1);
    // Not a shape the engine can take: binding finds none.
    ReplaceShape(PHYSICS_SHAPE_NONE, nullptr);
    DropPoints();
    return false;
}

b2FixtureDef PhysicsFixture::EngineDef() const {
    b2FixtureDef d;
    d.shape = shape;
    // An empty polygon (started, never finished) is no shape yet.
    if (shapeKind == PHYSICS_SHAPE_POLYGON && static_cast<const b2PolygonShape*>(shape)->m_count < 3)
        d.shape = nullptr;
    d.friction = friction;
    d.restitution = restitution;
    d.density = density;
    d.isSensor = sensor;
    return d;
}

// Follows the engine's own polygon construction (welding, gift wrapping,
// edge lengths, centroid area) with the same float arithmetic, so that
// what passes here passes there.
bool Physics_PolygonBuildable(const b2Vec2* vertices, int count) {
    if (vertices == nullptr || count < 3 || count > b2_maxPolygonVertices) return false;
    for (int i = 0; i < count; ++i)
        if (!Physics_Valid(vertices[i].x) || !Physics_Valid(vertices[i].y)) return false;
    b2Vec2 ps[b2_maxPolygonVertices];
    int n = 0;
    for (int i = 0; i < count; ++i) {
        bool unique = true;
        for (int j = 0; j < n; ++j)
            if (b2DistanceSquared(vertices[i], ps[j]) < ((0.5f * b2_linearSlop) * (0.5f * b2_linearSlop))) {
                unique = false;
                break;
            }
        if (unique) ps[n++] = vertices[i];
    }
    if (n < 3) return false;
    int i0 = 0;
    float x0 = ps[0].x;
    for (int i = 1; i < n; ++i) {
        const float x = ps[i].x;
        if (x > x0 || (x == x0 && ps[i].y < ps[i0].y)) {
            i0 = i;
            x0 = x;
        }
    }
    int hull[b2_maxPolygonVertices];
    int m = 0;
    int ih = i0;
    for (;;) {
        if (m >= b2_maxPolygonVertices) return false;
        hull[m] = ih;
        int ie = 0;
        for (int j = 1; j < n; ++j) {
            if (ie == ih) {
                ie = j;
                continue;
            }
            const b2Vec2 r = ps[ie] - ps[hull[m]];
            const b2Vec2 v = ps[j] - ps[hull[m]];
            const float c = b2Cross(r, v);
            if (c < 0.0f) ie = j;
            if (c == 0.0f && v.LengthSquared() > r.LengthSquared()) ie = j;
        }
        ++m;
        ih = ie;
        if (ie == i0) break;
    }
    if (m < 3) return false;
    b2Vec2 vs[b2_maxPolygonVertices];
    for (int i = 0; i < m; ++i) vs[i] = ps[hull[i]];
    for (int i = 0; i < m; ++i) {
        const b2Vec2 edge = vs[i + 1 < m ? i + 1 : 0] - vs[i];
        if (!(edge.LengthSquared() > b2_epsilon * b2_epsilon)) return false;
    }
    // The centroid's area and the mass's, both about the first vertex; a
    // margin keeps rounding between the two on the safe side.
    float area = 0.0f;
    const b2Vec2 s = vs[0];
    for (int i = 0; i < m; ++i) {
        const b2Vec2 e1 = vs[i] - s;
        const b2Vec2 e2 = (i + 1 < m ? vs[i + 1] : vs[0]) - s;
        area += 0.5f * b2Cross(e1, e2);
    }
    return area > 2.0f * b2_epsilon;
}
