/*
 * Runs a Box2D world for a room and keeps it in step with the game's instances. BindFixture gives
 * an instance a body whose user data points back at the instance, and each fixture it makes
 * carries its own PhysicsFilter. Update moves path followers, steps the engine, copies the bodies
 * back to their instances and then runs the collision events. While the engine steps, the listener
 * gathers contacts on a stack; the events drain it, and the contact queries answer only for the
 * record in hand. The engine works in metres and radians, the instances in pixels and degrees.
 */
#include "Files/Physics/PhysicsWorld.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/CommandLine.h"
#include "Files/Physics/PhysicsFixture.h"
#include "Files/Physics/PhysicsJoint.h"
#include "Files/Physics/PhysicsObject.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"
#include "Platform/MemoryManager.h"

// ---- checks -----------------------------------------------------------------------

PhysicsCheckHandler g_PhysicsCheckHandler = nullptr;

namespace {
char g_assertContext[512];
}

// Called for passing checks as well, so a true condition must return before any text is built. A
// null expression prints as empty, and a message longer than the buffer is cut off.
void Physics_ReportAssertion(bool condition, const wchar_t* expression) {
    if (condition) return;
    char message[1024];
    std::snprintf(message, sizeof message, "%ls %s", expression != nullptr ? expression : L"", g_assertContext);
    Code_Error_Report(message, 0);
}

// Without the option the handler stays null, and Physics_Check then only hands its condition back
// without reporting.
void Physics_InstallAssertionReporter() {
    if (!g_PhysicsReportAsserts) return;
    g_PhysicsCheckHandler = Physics_ReportAssertion;
    g_assertContext[0] = '\0';
}

bool Physics_Check(bool condition, const wchar_t* expression) {
    if (g_PhysicsCheckHandler != nullptr) g_PhysicsCheckHandler(condition, expression);
    return condition;
}

bool Physics_Valid(float v) { return std::isfinite(v); }

// ---- fixtures and their filters --------------------------------------------------------

PhysicsFilter* Physics_FixtureFilter(const b2Fixture* fixture) {
    return fixture != nullptr
               ? reinterpret_cast<PhysicsFilter*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer)
               : nullptr;
}

// The definition is copied, so the caller's stays unchanged. The fixture owns its copy of the
// filter through its user data; it is freed by Physics_DestroyFixture, by SayGoodbye or by
// FreeFilters, depending on how the fixture goes.
b2Fixture* Physics_CreateFixture(b2Body* body, const b2FixtureDef& def, const PhysicsFilter& filter) {
    if (body == nullptr || def.shape == nullptr) return nullptr;
    b2FixtureDef d = def;
    // The engine's 16-bit filter lets everything through; ours decides.
    d.filter = b2Filter();
    auto* own = new PhysicsFilter(filter);
    d.userData.pointer = reinterpret_cast<uintptr_t>(own);
    return body->CreateFixture(&d);
}

void Physics_DestroyFixture(CPhysicsWorld* world, b2Fixture* fixture) {
    if (fixture == nullptr) return;
    // The engine frees the fixture in the last call, so the contact records must drop it and its
    // filter must be read and deleted before that. The engine does not call SayGoodbye for a
    // fixture destroyed directly, which is why this repeats the same clean-up.
    if (world != nullptr) world->ForgetFixture(fixture);
    delete Physics_FixtureFilter(fixture);
    fixture->GetUserData().pointer = 0;
    fixture->GetBody()->DestroyFixture(fixture);
}

// Goes from the body to its engine world and from there to the contact listener, which knows its
// owner. It gives null once the world's destructor has taken the listener off, so whatever needs
// the answer has to run before that.
CPhysicsWorld* Physics_WorldOf(const b2Body* body) {
    if (body == nullptr) return nullptr;
    const b2World* engine = body->GetWorld();
    auto* listener = dynamic_cast<CRunnerContactListener*>(engine->GetContactManager().m_contactListener);
    return listener != nullptr ? listener->GetWorld() : nullptr;
}

namespace {

// BindFixture stores the instance in the body's user data. A body made without one, such as a
// pulley's fixed body, gives null, and the loops over bodies skip it.
CInstance* InstanceOf(const b2Body* body) {
    return body != nullptr ? reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer) : nullptr;
}

// Deletes the filters but leaves the fixtures standing, for use just before the whole engine world
// is deleted.
void FreeFilters(b2World* world) {
    for (b2Body* b = world->GetBodyList(); b != nullptr; b = b->GetNext())
        for (b2Fixture* f = b->GetFixtureList(); f != nullptr; f = f->GetNext()) {
            delete Physics_FixtureFilter(f);
            f->GetUserData().pointer = 0;
        }
}

}  // namespace

// ---- contact listener, filter and destruction listener ---------------------------------

void CRunnerContactListener::BeginContact(b2Contact* contact) {
    // The engine never solves sensor contacts, so PostSolve does not see them and they are
    // recorded here, once, when the overlap begins. Their manifolds hold no points, so the point
    // queries find nothing for them. Solid pairs are left to PostSolve.
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) m_pWorld->RecordContact(contact);
}

// Runs for a solid contact each time it is solved, so a pair that keeps touching through several
// sub-steps adds a manifold in each of them.
void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) { m_pWorld->RecordContact(contact); }

// The engine's own rule, over 32 category bits.
bool CRunnerContactListener::ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB) {
    const PhysicsFilter* a = Physics_FixtureFilter(fixtureA);
    const PhysicsFilter* b = Physics_FixtureFilter(fixtureB);
    if (a == nullptr || b == nullptr) return b2ContactFilter::ShouldCollide(fixtureA, fixtureB);
    // A shared non-zero group decides alone: two fixtures in group -1 never collide, two in group
    // 2 always do. Otherwise each side's mask must hold the other's category: categories 1 and 2
    // with masks 2 and 1 collide, but not if either mask is 0.
    if (a->groupIndex == b->groupIndex && a->groupIndex != 0) return a->groupIndex > 0;
    return (a->maskBits & b->categoryBits) != 0 && (a->categoryBits & b->maskBits) != 0;
}

void CRunnerContactListener::SayGoodbye(b2Joint* joint) { PhysicsJoint_Forget(joint); }

// The engine calls this for each fixture that goes down with its body, while the fixture can still
// be read. It is the last chance to free the filter and to clear the contact records.
void CRunnerContactListener::SayGoodbye(b2Fixture* fixture) {
    m_pWorld->ForgetFixture(fixture);
    delete Physics_FixtureFilter(fixture);
    fixture->GetUserData().pointer = 0;
}

// ---- debug renderer -----------------------------------------------------------------

namespace {

// Red goes in the lowest byte, then green, then blue. Components of 0.5, 0.5 and 0.3 become 128,
// 128 and 76, which pack to 0x4C8080.
uint32_t PackColour(const b2Color& c) {
    const auto byte = [](float v) { return uint32_t(int32_t(v * 256.0f)) & 0xFFu; };
    return byte(c.r) | (byte(c.g) << 8) | (byte(c.b) << 16);
}

}  // namespace

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* v, int32 count, const b2Color& colour) {
    GR_Set_Colour(PackColour(colour));
    // The scale is metres per pixel, so its reciprocal turns engine metres into pixels: at 0.1, a
    // vertex at 3 metres is drawn at 30.
    const float k = 1.0f / m_pWorld->GetPixelsToMetres();
    for (int32 i = 0; i < count; ++i) {
        const b2Vec2& a = v[i];
        // The modulo closes the outline: with four vertices the last line runs from vertex 3 back
        // to vertex 0.
        const b2Vec2& b = v[(i + 1) % count];
        GR_Draw_Line(a.x * k, a.y * k, b.x * k, b.y * k);
    }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& colour) {
    GR_Set_Colour(PackColour(colour));
    const float k = 1.0f / m_pWorld->GetPixelsToMetres();
    // Splits the polygon into a fan around vertex 0, which works because the engine's polygons are
    // convex. Four vertices give the triangles 0-1-2 and 0-2-3; fewer than three draw nothing.
    for (int32 i = 1; i + 1 < count; ++i)
        GR_Draw_Triangle(v[0].x * k, v[0].y * k, v[i].x * k, v[i].y * k, v[i + 1].x * k, v[i + 1].y * k, false);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& c, float radius, const b2Color& colour) {
    GR_Set_Colour(PackColour(colour));
    const float k = 1.0f / m_pWorld->GetPixelsToMetres();
    // The ellipse is given by its bounding box. At 0.1 metres per pixel, a radius of 0.5 around
    // (2, 3) spans (15, 25) to (25, 35).
    GR_Draw_Ellipse((c.x - radius) * k, (c.y - radius) * k, (c.x + radius) * k, (c.y + radius) * k, true);
}

// The axis argument is ignored, so the picture does not show how far a circle has turned.
void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& c, float radius, const b2Vec2&, const b2Color& colour) {
    GR_Set_Colour(PackColour(colour));
    const float k = 1.0f / m_pWorld->GetPixelsToMetres();
    GR_Draw_Ellipse((c.x - radius) * k, (c.y - radius) * k, (c.x + radius) * k, (c.y + radius) * k, false);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) {
    GR_Set_Colour(PackColour(colour));
    const float k = 1.0f / m_pWorld->GetPixelsToMetres();
    GR_Draw_Line(p1.x * k, p1.y * k, p2.x * k, p2.y * k);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf) {
    const float k = 1.0f / m_pWorld->GetPixelsToMetres();
    const b2Vec2 p = xf.p;
    // The axes are 0.4 metres long, so their length in pixels follows the world's scale: 4 pixels
    // at 0.1. With red in the low byte, x is drawn red and y blue.
    const b2Vec2 ex = p + 0.4f * xf.q.GetXAxis();
    const b2Vec2 ey = p + 0.4f * xf.q.GetYAxis();
    GR_Set_Colour(0x0000FF);
    GR_Draw_Line(p.x * k, p.y * k, ex.x * k, ex.y * k);
    GR_Set_Colour(0xFF0000);
    GR_Draw_Line(p.x * k, p.y * k, ey.x * k, ey.y * k);
}

// The engine draws contact points with this in place of pairs.
void CPhysicsDebugRender::DrawPoint(const b2Vec2& p, float, const b2Color& colour) {
    GR_Set_Colour(PackColour(colour));
    const float k = 1.0f / m_pWorld->GetPixelsToMetres();
    GR_Draw_Point(p.x * k, p.y * k);
}

// ---- the world ----------------------------------------------------------------------

CPhysicsWorld::CPhysicsWorld(float pixelsToMetres, int32_t updateSpeed)
    : m_updateSpeed(updateSpeed), m_pixelToMetres(pixelsToMetres) {
    // The engine world has to exist before Init, which hangs the listeners and the debug renderer
    // on it.
    m_pWorld = new b2World(b2Vec2(0.0f, 10.0f));
    m_pWorld->SetAllowSleeping(true);
    Init();
}

// The pause state is not taken over: Init starts the copy unpaused, with an empty contact stack.
CPhysicsWorld::CPhysicsWorld(const CPhysicsWorld* source)
    : m_updateSpeed(source->m_updateSpeed), m_iterations(source->m_iterations),
      m_pixelToMetres(source->m_pixelToMetres) {
    m_pWorld = new b2World(source->m_pWorld->GetGravity());
    m_pWorld->SetAllowSleeping(source->m_pWorld->GetAllowSleeping());
    Init();
}

void CPhysicsWorld::Init() {
    if (g_PhysicsCheckHandler == nullptr) Physics_InstallAssertionReporter();
    m_contactCapacity = 10;
    m_contactCount = 0;
    m_pContacts = static_cast<PhysicsContact*>(MEM_ALLOC(sizeof(PhysicsContact) * size_t(m_contactCapacity)));
    m_paused = false;
    m_hasCurrent = false;
    // Forces hold for the whole game step, across its sub-steps; the update
    // clears them once at its end.
    m_pWorld->SetAutoClearForces(false);
    // One object serves as contact listener, filter and destruction listener. Physics_WorldOf also
    // depends on it being the contact listener.
    m_pContactListener = new CRunnerContactListener(this);
    m_pWorld->SetContactListener(m_pContactListener);
    m_pWorld->SetContactFilter(m_pContactListener);
    m_pWorld->SetDestructionListener(m_pContactListener);
    // An object index of -1 marks a slot as free; AssignCategory looks for exactly that value.
    for (Category& c : m_categories) c = {-1, 0, 0};
    m_pDebugRender = new CPhysicsDebugRender(this);
    m_pWorld->SetDebugDraw(m_pDebugRender);
}

CPhysicsWorld::~CPhysicsWorld() {
    // Every world frees its own bodies and joints, current room or not, so no
    // instance is left holding a body of a world that is gone.
    DeleteInstanceBodies();
    // Joints and bodies go while the listener is still attached, because their destruction reports
    // to it and it clears the contact stack. What is left belongs to no physics object, so its
    // filters are freed by hand before the engine world goes. The listener and the contact block
    // are released only after their last use.
    DeleteAllJoints();
    m_pWorld->SetContactListener(nullptr);
    m_pWorld->SetDestructionListener(nullptr);
    FreeFilters(m_pWorld);
    delete m_pWorld;
    delete m_pContactListener;
    delete m_pDebugRender;
    MemoryManager::Free(m_pContacts);
}

void CPhysicsWorld::DeleteInstanceBodies() {
    for (b2Body* b = m_pWorld->GetBodyList(); b != nullptr;) {
        // Read before the delete, which destroys this body and its place in the list.
        b2Body* next = b->GetNext();
        CInstance* inst = InstanceOf(b);
        // The body must be the one the physics object holds now; a body that merely points at the
        // instance is left alone.
        if (inst != nullptr && inst->m_pPhysicsObject != nullptr && inst->m_pPhysicsObject->m_pBody == b) {
            CPhysicsObject* object = inst->m_pPhysicsObject;
            // Cleared before the delete, so nothing that runs during it can reach the
            // half-destroyed object through the instance.
            inst->m_pPhysicsObject = nullptr;
            // Deleting may take joined bodies' joints, never other bodies.
            delete object;
        }
        b = next;
    }
}

void CPhysicsWorld::DeleteAllJoints() { PhysicsJoint_DeleteWorld(this); }

void CPhysicsWorld::SetGravity(float x, float y) {
    m_pWorld->SetGravity(b2Vec2(x, y));
    // A sleeping body is not simulated and would hang where it is under a new pull, so the dynamic
    // ones are woken. Zero gravity sets nothing moving, so sleepers may sleep on.
    if (x == 0.0f && y == 0.0f) return;
    for (b2Body* b = m_pWorld->GetBodyList(); b != nullptr; b = b->GetNext())
        if (b->GetType() == b2_dynamicBody && !b->IsAwake()) b->SetAwake(true);
}

void CPhysicsWorld::DestroyBody(CPhysicsObject* object) {
    if (object == nullptr || object->m_pBody == nullptr) return;
    // Gear joints resting on the body's joints would be left dangling.
    for (b2JointEdge* e = object->m_pBody->GetJointList(); e != nullptr;) {
        b2JointEdge* next = e->next;
        PhysicsJoint_DeleteGearsOn(e->joint);
        e = next;
    }
    // The engine also destroys the fixtures and joints still on the body and reports each to
    // SayGoodbye. The null pointer then makes a second call return early.
    m_pWorld->DestroyBody(object->m_pBody);
    object->m_pBody = nullptr;
}

// ---- stepping -----------------------------------------------------------------------

void CPhysicsWorld::StepPaths() {
    CRoom* room = g_Run_Room;
    if (room == nullptr) return;
    for (CInstance* inst = room->m_Active.first; inst != nullptr;) {
        CInstance* next = inst->m_pNext;
        if (inst->i_pathindex >= 0 && !inst->i_marked && !inst->i_deactivated) {
            const bool ended = inst->StepPath();
            if (ended) PerformEvent(inst, inst, inst->i_objindex, EVENT_OTHER, 8);
            // Read after the event, so that a physics object the event has replaced or removed is
            // seen as it is now.
            CPhysicsObject* object = inst->m_pPhysicsObject;
            // Static and kinematic bodies are carried along to the path position; otherwise
            // CopyBodiesToInstances would put the instance back where the body was. Dynamic bodies
            // are left to the engine.
            if (object != nullptr && object->m_pBody != nullptr && object->m_pBody->GetType() != b2_dynamicBody)
                object->SetPosition(inst->i_x * m_pixelToMetres, inst->i_y * m_pixelToMetres);
        }
        inst = next;
    }
}

void CPhysicsWorld::Update(int32_t roomSpeed, bool stepPaths) {
    if (roomSpeed <= 0) return;
    if (stepPaths) StepPaths();
    // A pause stops the bodies only: paths have already advanced, and the contact stack and
    // previous positions stay untouched.
    if (m_paused) return;

    for (b2Body* b = m_pWorld->GetBodyList(); b != nullptr; b = b->GetNext()) {
        CInstance* inst = InstanceOf(b);
        if (inst == nullptr || inst->m_pPhysicsObject == nullptr) continue;
        // Taken before the first sub-step, in metres, so it holds where the body stood at the
        // start of the whole game step.
        inst->m_pPhysicsObject->m_previousX = b->GetPosition().x;
        inst->m_pPhysicsObject->m_previousY = b->GetPosition().y;
    }

    const float dt = 1.0f / float(m_updateSpeed);
    // Splits one game step of 1/roomSpeed seconds into steps of at most dt, with the remainder as
    // a shorter last one. An update speed of 60 at room speed 30 gives two steps of 1/60; at room
    // speed 40, n is 1.5 and the steps are 1/60 and 1/120, together 1/40.
    for (float n = float(m_updateSpeed) / float(roomSpeed); n > 0; n -= 1.0f)
        m_pWorld->Step(n > 1.0f ? dt : n * dt, m_iterations, m_iterations);
    m_pWorld->ClearForces();

    // Instances are placed first so that the collision events see the new positions. The events
    // wait until stepping is over because the engine is locked during its callbacks and bodies
    // cannot be created or destroyed then.
    CopyBodiesToInstances();
    ProcessContacts();
}

void CPhysicsWorld::CopyBodiesToInstances() {
    const float k = 1.0f / m_pixelToMetres;
    for (b2Body* b = m_pWorld->GetBodyList(); b != nullptr; b = b->GetNext()) {
        CInstance* inst = InstanceOf(b);
        if (inst == nullptr) continue;
        const float a = b->GetAngle();
        float rx = 0, ry = 0;
        if (const CPhysicsObject* object = inst->m_pPhysicsObject; object != nullptr) {
            const float ox = object->m_offsetX, oy = object->m_offsetY;
            if (ox != 0.0f || oy != 0.0f) {
                // Turns the binding offset by the body's angle and adds it in pixels, undoing the
                // subtraction in BindFixture. An offset of (10, 0) at a quarter turn of pi/2
                // becomes (0, 10).
                rx = ox * std::cos(a) - oy * std::sin(a);
                ry = ox * std::sin(a) + oy * std::cos(a);
            }
        }
        inst->i_x = b->GetPosition().x * k + rx;
        inst->i_y = b->GetPosition().y * k + ry;
        // The two angles run in opposite directions, hence the sign: pi/2 radians in the engine is
        // -90 degrees on the instance.
        inst->SetImageAngle(float(-double(a) * 180.0 / PHYSICS_PI));
        inst->m_bboxDirty = true;
    }
}

void CPhysicsWorld::ProcessContacts() {
    while (m_contactCount > 0) {
        // Takes the newest record first and copies it, so the queries no longer depend on the
        // stack block. A record with a fixture cleared by ForgetFixture is dropped without an
        // event.
        m_current = m_pContacts[--m_contactCount];
        if (m_current.fixtureA == nullptr || m_current.fixtureB == nullptr) continue;
        CInstance* a = InstanceOf(m_current.fixtureA->GetBody());
        CInstance* b = InstanceOf(m_current.fixtureB->GetBody());
        if (a == nullptr || b == nullptr) continue;
        // Opens the contact queries for just these two events; both sides see the same record.
        m_hasCurrent = true;
        PerformInstanceEvent(a, b, EVENT_COLLISION, b->i_objindex);
        PerformInstanceEvent(b, a, EVENT_COLLISION, a->i_objindex);
        m_hasCurrent = false;
    }
}

// ---- the contact stack --------------------------------------------------------------

void CPhysicsWorld::RecordContact(b2Contact* contact) {
    b2Fixture* fa = contact->GetFixtureA();
    b2Fixture* fb = contact->GetFixtureB();
    b2WorldManifold world;
    // World points and normal are worked out now, from the present transforms, because the bodies
    // will have moved on by the time the events run.
    world.Initialize(contact->GetManifold(), fa->GetBody()->GetTransform(), fa->GetShape()->m_radius,
                     fb->GetBody()->GetTransform(), fb->GetShape()->m_radius);
    for (int32_t i = 0; i < m_contactCount; ++i) {
        PhysicsContact& c = m_pContacts[i];
        // The pair matches in either order, so the contacts of two fixtures share one record and
        // cause one pair of events, however many sub-steps or child shapes produced them.
        if (!((c.fixtureA == fa && c.fixtureB == fb) || (c.fixtureA == fb && c.fixtureB == fa))) continue;
        // A full record keeps its first manifolds and drops the new one with a warning; the
        // collision event still happens.
        if (c.manifoldCount >= PHYSICS_MAX_MANIFOLDS) {
            DebugConsole->Output("WARNING: Too many manifolds in collision\n");
            return;
        }
        c.manifolds[c.manifoldCount] = *contact->GetManifold();
        c.worldManifolds[c.manifoldCount] = world;
        ++c.manifoldCount;
        return;
    }
    // Grows by ten records when full, so the eleventh pair moves the stack to a block of twenty.
    // References into the old block end here, which is why the new record's is taken afterwards.
    if (m_contactCount == m_contactCapacity) {
        const int32_t capacity = m_contactCapacity + 10;
        auto* grown = static_cast<PhysicsContact*>(MEM_ALLOC(sizeof(PhysicsContact) * size_t(capacity)));
        std::memcpy(static_cast<void*>(grown), m_pContacts, sizeof(PhysicsContact) * size_t(m_contactCount));
        MemoryManager::Free(m_pContacts);
        m_pContacts = grown;
        m_contactCapacity = capacity;
    }
    PhysicsContact& c = m_pContacts[m_contactCount++];
    c.manifoldCount = 1;
    c.fixtureA = fa;
    c.fixtureB = fb;
    // Manifolds are stored by value, since the engine changes or frees its contact after the
    // callback.
    c.manifolds[0] = *contact->GetManifold();
    c.worldManifolds[0] = world;
}

// Clears the pointers but leaves the records in place, so the count and a loop draining the stack
// are not disturbed. The current record is a separate copy and needs its own clearing when an
// event destroys a fixture.
void CPhysicsWorld::ForgetFixture(const b2Fixture* fixture) {
    const auto clear = [fixture](PhysicsContact& c) {
        if (c.fixtureA == fixture) c.fixtureA = nullptr;
        if (c.fixtureB == fixture) c.fixtureB = nullptr;
    };
    for (int32_t i = 0; i < m_contactCount; ++i) clear(m_pContacts[i]);
    clear(m_current);
}

// ---- contact queries ----------------------------------------------------------------

const PhysicsContact* CPhysicsWorld::ContactOf(const CInstance* instance) const {
    // Outside a collision event there is no current contact, so every query built on this finds
    // nothing. The instance must own one of the two fixtures.
    if (!m_hasCurrent || instance == nullptr) return nullptr;
    const b2Fixture* fixtures[2] = {m_current.fixtureA, m_current.fixtureB};
    for (const b2Fixture* f : fixtures)
        if (f != nullptr && InstanceOf(f->GetBody()) == instance) return &m_current;
    return nullptr;
}

int CPhysicsWorld::GetContactPointCount(const CInstance* instance) const {
    const PhysicsContact* c = ContactOf(instance);
    if (c == nullptr) return 0;
    int total = 0;
    // Adds up all gathered manifolds, so the total can exceed what the engine holds at one moment:
    // a box resting on two points through two sub-steps counts four.
    for (int32_t m = 0; m < c->manifoldCount; ++m) total += c->manifolds[m].pointCount;
    return total;
}

namespace {

// The manifold that holds point index over all manifolds in order, and the
// index within it; -1 when index lies beyond them.
int ManifoldOfPoint(const PhysicsContact* c, int index, int* local) {
    if (index < 0) return -1;
    int before = 0;
    for (int32_t m = 0; m < c->manifoldCount; ++m) {
        const int n = c->manifolds[m].pointCount;
        // With point counts 2, 1 and 2, index 3 passes the first two manifolds (before is then 3)
        // and lands on point 0 of the third; index 5 gives -1.
        if (index < before + n) {
            *local = index - before;
            return m;
        }
        before += n;
    }
    return -1;
}

}  // namespace

bool CPhysicsWorld::GetContactPoint(const CInstance* instance, int index, float* x, float* y) const {
    const PhysicsContact* c = ContactOf(instance);
    int local = 0;
    const int m = c != nullptr ? ManifoldOfPoint(c, index, &local) : -1;
    // Without a contact or with an index out of range, the result is false and x and y are left as
    // they were.
    if (m < 0) return false;
    const float k = 1.0f / m_pixelToMetres;
    *x = c->worldManifolds[m].points[local].x * k;
    *y = c->worldManifolds[m].points[local].y * k;
    return true;
}

// The index counts points as in GetContactPoint, and points of one manifold share a normal. It is
// a direction, so it is not scaled, and it is the same whichever of the two instances asks.
bool CPhysicsWorld::GetContactNormal(const CInstance* instance, int index, float* x, float* y) const {
    const PhysicsContact* c = ContactOf(instance);
    int local = 0;
    const int m = c != nullptr ? ManifoldOfPoint(c, index, &local) : -1;
    if (m < 0) return false;
    *x = c->worldManifolds[m].normal.x;
    *y = c->worldManifolds[m].normal.y;
    return true;
}

// ---- debug drawing ------------------------------------------------------------------

// In the engine's order: shapes, joints, pairs and boxes, centres of mass.
// Joints and centres are drawn here so that the pulleys' length limits and
// their fixed bodies (the bodies of no instance), which are ours and not the
// game's, stay out of the picture.
void CPhysicsWorld::DrawDebug(int flags) {
    // The caller's bits differ from the engine's and are translated one by one. Zero must return
    // early, because each call is a separate drawing pass.
    const auto engineDraws = [this](uint32 bits) {
        if (bits == 0) return;
        m_pDebugRender->SetFlags(bits);
        m_pWorld->DebugDraw();
    };
    engineDraws(flags & 1 ? b2Draw::e_shapeBit : 0);
    if (flags & 2)
        for (b2Joint* j = m_pWorld->GetJointList(); j != nullptr; j = j->GetNext())
            if (!PhysicsJoint_IsLimit(j)) j->Draw(m_pDebugRender);
    engineDraws((flags & 8 ? b2Draw::e_aabbBit : 0) | (flags & 64 ? b2Draw::e_pairBit : 0));
    if (flags & 4)
        for (b2Body* b = m_pWorld->GetBodyList(); b != nullptr; b = b->GetNext()) {
            if (InstanceOf(b) == nullptr) continue;
            // Works on a copy moved to the centre of mass, which keeps the body's rotation and
            // leaves the body itself alone.
            b2Transform xf = b->GetTransform();
            xf.p = b->GetWorldCenter();
            m_pDebugRender->DrawTransform(xf);
        }
    m_pDebugRender->SetFlags(0);
}

// ---- collision categories -----------------------------------------------------------

namespace {

// Pair entries that name object on one side with a valid other side.
int CountPairs(int32_t object, int32_t* partners, int capacity) {
    // The result counts every match even when partners is null or too small, so a first call can
    // size the array for a second. A pair naming the object on both sides counts once.
    int n = 0;
    for (int32_t i = 0; i < g_CollisionPairCount; ++i) {
        const CollisionPair& p = g_CollisionPairs[i];
        int32_t other = -1;
        if (p.a == object) other = p.b;
        else if (p.b == object) other = p.a;
        else continue;
        if (other == -1) continue;
        if (partners != nullptr && n < capacity) partners[n] = other;
        ++n;
    }
    return n;
}

}  // namespace

int CPhysicsWorld::AssignCategory(int32_t objectIndex) {
    const int count = CountPairs(objectIndex, nullptr, 0);
    // An object with no pairs takes no slot, and BindFixture then gives its fixture empty bits, so
    // that it collides with nothing.
    if (count == 0) return -1;
    int32_t* partners = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * size_t(count)));
    CountPairs(objectIndex, partners, count);

    // A child whose collision relations are its parent's shares its category.
    int32_t representative = objectIndex;
    const CObject* o = Object_Get(objectIndex);
    for (int guard = 0; o != nullptr && guard < 100000; ++guard) {
        const CObject* parent = Object_Get(o->m_parentIndex);
        // The test compares numbers of pairs: with 3 on the child, 3 on its parent and 2 on the
        // grandparent, the parent becomes the representative. The guard ends the climb if the
        // parent links form a loop.
        if (parent == nullptr || CountPairs(o->m_parentIndex, nullptr, 0) != count) break;
        representative = o->m_parentIndex;
        o = parent;
    }

    int slot = -1;
    // A slot already held by the representative is reused before a free one is taken, so objects
    // sharing a representative use up only one of the 32.
    for (int i = 0; i < PHYSICS_CATEGORIES && slot < 0; ++i)
        if (m_categories[i].object == representative) slot = i;
    for (int i = 0; i < PHYSICS_CATEGORIES && slot < 0; ++i)
        if (m_categories[i].object == -1) {
            slot = i;
            // The slot number is the bit number: slot 3 gets category 8. The mask starts empty and
            // is filled by the pairs below.
            m_categories[i] = {representative, 1u << i, 0};
        }
    if (slot < 0) {
        const CObject* r = Object_Get(representative);
        char message[512];
        std::snprintf(message, sizeof message,
                      "Unable to assign a collision category for object %s.\nConsider using parenting to reduce "
                      "collision overheads where possible.",
                      r != nullptr && r->m_pName != nullptr ? r->m_pName : "");
        Code_Error_Report(message, 0);
        MemoryManager::Free(partners);
        return -1;
    }
    for (int p = 0; p < count; ++p)
        for (int i = 0; i < PHYSICS_CATEGORIES; ++i) {
            if (m_categories[i].object != partners[p]) continue;
            // Both masks are set because ShouldCollide needs both sides to agree. If slots 0 and 2
            // pair up, slot 2 gains bit 1 and slot 0 gains bit 4. Fixtures already made from slot
            // 0 still hold the old mask until RefreshFilters runs.
            m_categories[slot].maskBits |= m_categories[i].categoryBits;
            m_categories[i].maskBits |= m_categories[slot].categoryBits;
        }
    MemoryManager::Free(partners);
    return slot;
}

// Fixtures hold copies of their category's bits, and a newly assigned category can widen the masks
// of older ones. This brings every bound fixture in the world up to date.
void CPhysicsWorld::RefreshFilters() {
    for (b2Body* b = m_pWorld->GetBodyList(); b != nullptr; b = b->GetNext()) {
        CInstance* inst = InstanceOf(b);
        if (inst == nullptr || inst->m_pPhysicsObject == nullptr) continue;
        const int32_t slot = inst->m_pPhysicsObject->m_categorySlot;
        if (slot < 0 || slot >= PHYSICS_CATEGORIES) continue;
        for (b2Fixture* f = b->GetFixtureList(); f != nullptr; f = f->GetNext()) {
            PhysicsFilter* filter = Physics_FixtureFilter(f);
            if (filter == nullptr) continue;
            // Fixtures whose bits already match are skipped, which saves the engine from checking
            // their contacts again.
            if (filter->categoryBits == m_categories[slot].categoryBits &&
                filter->maskBits == m_categories[slot].maskBits)
                continue;
            filter->categoryBits = m_categories[slot].categoryBits;
            filter->maskBits = m_categories[slot].maskBits;
            // Existing contacts are looked at again under the new bits.
            f->Refilter();
        }
    }
}

// ---- binding ------------------------------------------------------------------------

namespace {

const char* ObjectName(const CInstance* inst) {
    const CObject* o = inst != nullptr ? inst->m_pObject : nullptr;
    return o != nullptr && o->m_pName != nullptr ? o->m_pName : "";
}

}  // namespace

// Returns the new fixture's index in the instance's physics object, or -1 when nothing was bound.
// The first bind also creates the body and the physics object.
int CPhysicsWorld::BindFixture(PhysicsFixture* def, CInstance* inst, float offsetX, float offsetY) {
    if (def == nullptr || inst == nullptr) return -1;
    // A failed polygon has been reported already.
    if (!def->FinishPolygon(inst)) return -1;
    if (def->EngineDef().shape == nullptr) {
        char message[512];
        std::snprintf(message, sizeof message, "No fixture shape data present for %s\n", ObjectName(inst));
        Code_Error_Show(message, 1);
        return -1;
    }
    const int slot = AssignCategory(inst->i_objindex);
    def->filter.categoryBits = slot >= 0 ? m_categories[slot].categoryBits : 0;
    def->filter.maskBits = slot >= 0 ? m_categories[slot].maskBits : 0;

    b2FixtureDef fd = def->EngineDef();
    // The body keeps the type, damping and offset from its first bind; a later definition
    // contributes only its shape, material and filter.
    if (CPhysicsObject* object = inst->m_pPhysicsObject; object != nullptr && object->m_pBody != nullptr) {
        return object->AddFixture(Physics_CreateFixture(object->m_pBody, fd, def->filter));
    }

    // A body needs a place the engine can hold.
    const float a = float(-double(inst->i_imageangle) * PHYSICS_PI / 180.0);
    // Puts the body where CopyBodiesToInstances will lead back to the instance. For an instance at
    // (100, 100) with image angle 90 and offset (10, 0), the turned offset is (0, -10), so the
    // body goes to (100, 110) in pixels, or (10, 11) in metres at a scale of 0.1.
    const float rx = offsetX * std::cos(a) - offsetY * std::sin(a);
    const float ry = offsetY * std::cos(a) + offsetX * std::sin(a);
    const float px = (inst->i_x - rx) * m_pixelToMetres, py = (inst->i_y - ry) * m_pixelToMetres;
    // An infinite or NaN value must not reach CreateBody, so it ends the bind here, with a report
    // if a handler is installed.
    if (!Physics_Check(Physics_Valid(px) && Physics_Valid(py) && Physics_Valid(a) &&
                           Physics_Valid(def->linearDamping) && Physics_Valid(def->angularDamping),
                       L"b2IsValid(bd->position) && b2IsValid(bd->angle)"))
        return -1;

    b2BodyDef bd;
    // Density decides first: a positive one makes the body dynamic even if it is marked kinematic.
    // The kinematic flag counts only at zero density or below.
    bd.type = def->density > 0 ? b2_dynamicBody : def->kinematic ? b2_kinematicBody : b2_staticBody;
    bd.linearDamping = def->linearDamping;
    bd.angularDamping = def->angularDamping;
    bd.awake = def->awake;
    bd.allowSleep = true;
    bd.enabled = true;
    bd.fixedRotation = false;
    bd.bullet = false;
    bd.gravityScale = 1.0f;
    bd.angle = a;
    bd.position.Set(px, py);
    bd.userData.pointer = reinterpret_cast<uintptr_t>(inst);
    b2Body* body = m_pWorld->CreateBody(&bd);
    b2Fixture* fixture = Physics_CreateFixture(body, fd, def->filter);
    auto* object = new CPhysicsObject(this, body, slot, offsetX, offsetY);
    inst->m_pPhysicsObject = object;
    const int32_t index = object->AddFixture(fixture);
    // Has to follow the assignment of the physics object, since the slot is found through it. It
    // passes masks widened by AssignCategory on to fixtures bound earlier.
    RefreshFilters();
    return index;
}

// ---- overlap test -------------------------------------------------------------------

bool Physics_TestOverlap(CInstance* instance, CInstance* other, float x, float y, float angle) {
    if (instance == nullptr || other == nullptr) return false;
    const CPhysicsObject* a = instance->m_pPhysicsObject;
    const CPhysicsObject* b = other->m_pPhysicsObject;
    if (a == nullptr || b == nullptr || a->m_pBody == nullptr || b->m_pBody == nullptr) return false;
    if (!Physics_Valid(x) || !Physics_Valid(y) || !Physics_Valid(angle)) return false;
    const b2Transform placed(b2Vec2(x, y), b2Rot(angle));
    const b2Transform& current = b->m_pBody->GetTransform();
    // Tries every pair of child shapes and stops at the first overlap. A chain shape has one child
    // for each edge; the other shapes have a single one.
    for (const b2Fixture* fa = a->m_pBody->GetFixtureList(); fa != nullptr; fa = fa->GetNext())
        for (const b2Fixture* fb = b->m_pBody->GetFixtureList(); fb != nullptr; fb = fb->GetNext())
            for (int32 ca = 0; ca < fa->GetShape()->GetChildCount(); ++ca)
                for (int32 cb = 0; cb < fb->GetShape()->GetChildCount(); ++cb)
                    if (b2TestOverlap(fa->GetShape(), ca, fb->GetShape(), cb, placed, current)) return true;
    return false;
}

// ---- the run loop's hook ------------------------------------------------------------

bool Physics_StepRoomWorld(CRoom* room, int roomSpeed, bool anyPath) {
    // False tells the caller that the room has no world to step. True means only that Update was
    // called, even if a pause or a zero room speed kept the bodies still.
    if (room == nullptr || room->m_pPhysicsWorld == nullptr) return false;
    room->m_pPhysicsWorld->Update(roomSpeed, anyPath);
    return true;
}

void Physics_FreeTables() {
    PhysicsJoint_FreeAll();
    PhysicsFixture_FreeAll();
}
