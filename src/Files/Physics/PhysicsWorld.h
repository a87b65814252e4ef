// The per-room physics world over the rigid-body engine: stepping inside the
// motion phase, copying bodies back to instances, the contact stack behind the
// collision events, the 32 collision categories and the engine's checks.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

class CInstance;
class CRoom;
class CPhysicsObject;
class CPhysicsWorld;
struct PhysicsFixture;

constexpr int PHYSICS_CATEGORIES = 32;
constexpr int PHYSICS_MAX_MANIFOLDS = 8;
// The single-precision pi the game-facing conversions use.
constexpr double PHYSICS_PI = 3.1415927410125732;

// The engine's own filter holds 16 category bits; ours holds 32. Each fixture
// carries one of these in its user data and our contact filter reads it.
struct PhysicsFilter {
    uint32_t categoryBits = 1;
    uint32_t maskBits = 0xFFFFFFFFu;
    int16_t groupIndex = 0;
};

// One touching pair of fixtures gathered since the last event phase.
struct PhysicsContact {
    int32_t manifoldCount;
    b2Fixture* fixtureA;
    b2Fixture* fixtureB;
    b2Manifold manifolds[PHYSICS_MAX_MANIFOLDS];
    b2WorldManifold worldManifolds[PHYSICS_MAX_MANIFOLDS];
};

// Also the world's contact filter (our 32 category bits) and its destruction
// listener (fixtures and joints the engine drops with their body).
class CRunnerContactListener : public b2ContactListener, public b2ContactFilter, public b2DestructionListener {
public:
    explicit CRunnerContactListener(CPhysicsWorld* world) : m_pWorld(world) {}
    ~CRunnerContactListener() override = default;
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact*) override {}
    void PreSolve(b2Contact*, const b2Manifold*) override {}
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;
    CPhysicsWorld* GetWorld() const { return m_pWorld; }
    bool ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB) override;
    void SayGoodbye(b2Joint* joint) override;
    void SayGoodbye(b2Fixture* fixture) override;

private:
    CPhysicsWorld* m_pWorld;
};

class CPhysicsDebugRender : public b2Draw {
public:
    explicit CPhysicsDebugRender(CPhysicsWorld* world) : m_pWorld(world) {}
    ~CPhysicsDebugRender() override = default;
    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& xf) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;

private:
    CPhysicsWorld* m_pWorld;
};

class CPhysicsWorld {
public:
    CPhysicsWorld(float pixelsToMetres, int32_t updateSpeed);
    // A copy for a room copy: settings, gravity and sleeping; no bodies, and
    // the categories start free again.
    explicit CPhysicsWorld(const CPhysicsWorld* source);
    ~CPhysicsWorld();
    CPhysicsWorld(const CPhysicsWorld&) = delete;
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    void SetGravity(float x, float y);
    void Update(int32_t roomSpeed, bool stepPaths);

    int GetContactPointCount(const CInstance* instance) const;
    bool GetContactPoint(const CInstance* instance, int index, float* x, float* y) const;
    bool GetContactNormal(const CInstance* instance, int index, float* x, float* y) const;

    void DrawDebug(int flags);
    int AssignCategory(int32_t objectIndex);
    void RefreshFilters();
    void DestroyBody(CPhysicsObject* object);
    int BindFixture(PhysicsFixture* definition, CInstance* instance, float offsetX, float offsetY);
    // Deletes the physics object of every instance with a body here.
    void DeleteInstanceBodies();
    void DeleteAllJoints();

    // Contact stack.
    void RecordContact(b2Contact* contact);
    // Clears a fixture that is going away from every gathered record.
    void ForgetFixture(const b2Fixture* fixture);
    int32_t GetContactCount() const { return m_contactCount; }

    b2World* GetEngineWorld() { return m_pWorld; }
    float GetPixelsToMetres() const { return m_pixelToMetres; }
    void SetPixelsToMetres(float s) { m_pixelToMetres = s; }

    int32_t m_updateSpeed;
    int32_t m_iterations = 10;
    bool m_paused = false;
    struct Category {
        int32_t object;
        uint32_t categoryBits;
        uint32_t maskBits;
    } m_categories[PHYSICS_CATEGORIES];

private:
    void Init();
    void StepPaths();
    void CopyBodiesToInstances();
    void ProcessContacts();
    const PhysicsContact* ContactOf(const CInstance* instance) const;

    PhysicsContact* m_pContacts = nullptr;  // MemoryManager block
    int32_t m_contactCount = 0;
    int32_t m_contactCapacity = 0;
    // The record whose events run: a copy taken off the stack, so that the
    // events may destroy fixtures and record nothing meanwhile.
    PhysicsContact m_current{};
    bool m_hasCurrent = false;
    b2World* m_pWorld = nullptr;
    CPhysicsDebugRender* m_pDebugRender = nullptr;
    CRunnerContactListener* m_pContactListener = nullptr;
    float m_pixelToMetres;
};

// The filter of a fixture made through this runtime; null for others.
PhysicsFilter* Physics_FixtureFilter(const b2Fixture* fixture);
// Creates a fixture with our filter attached; every fixture goes through here.
b2Fixture* Physics_CreateFixture(b2Body* body, const b2FixtureDef& def, const PhysicsFilter& filter);
// Destroys a fixture made by Physics_CreateFixture and clears it from the
// contact stack of the world it belongs to.
void Physics_DestroyFixture(CPhysicsWorld* world, b2Fixture* fixture);
// The world a body belongs to, found through its engine world.
CPhysicsWorld* Physics_WorldOf(const b2Body* body);

bool Physics_TestOverlap(CInstance* instance, CInstance* other, float x, float y, float angle);

// The engine's checks: the handler reports failed conditions when installed
// (the debug option); Physics_Check returns the condition either way so that
// callers refuse what the engine cannot take.
using PhysicsCheckHandler = void (*)(bool condition, const wchar_t* expression);
extern PhysicsCheckHandler g_PhysicsCheckHandler;
void Physics_InstallAssertionReporter();
void Physics_ReportAssertion(bool condition, const wchar_t* expression);
bool Physics_Check(bool condition, const wchar_t* expression);
bool Physics_Valid(float v);

// The run loop's motion phase in a room with a world.
bool Physics_StepRoomWorld(CRoom* room, int roomSpeed, bool anyPath);
// Empties the fixture-definition and joint tables (exit, tests).
void Physics_FreeTables();
