// The world's step: sub-steps from the update and room speeds, bodies copied
// back to their instances in pixels and degrees, contacts merged into one
// collision event per pair and step, categories, pause, and the world each
// body belongs to.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Files/Path/Path_Class.h"
#include "Files/Path/Path_Main.h"
#include "Files/Option/CommandLine.h"
#include "PhysicsRoom.h"
#include "support/ConsoleCapture.h"

namespace {

using testsupport::PhysicsRoom;

class PhysicsWorld : public PhysicsRoom {};

// Semi-implicit Euler as the engine integrates: the fall in metres after the
// given sub-steps under gravity g.
double Fall(double g, const std::vector<double>& steps) {
    double v = 0, y = 0;
    for (double dt : steps) {
        v += g * dt;
        y += v * dt;
    }
    return y;
}

TEST_F(PhysicsWorld, OneGameStepSplitsIntoUpdateSpeedOverRoomSpeedSubSteps) {
    const struct {
        int update, room;
        std::vector<double> steps;
    } rows[] = {
        {60, 60, {1.0 / 60}},
        {30, 60, {0.5 / 30}},
        {60, 30, {1.0 / 60, 1.0 / 60}},
        {45, 30, {1.0 / 45, 0.5 / 45}},
    };
    const int32_t ball = Object("ball");
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.update << " in " << row.room);
        World(0.1f, row.update, row.room);
        CInstance* inst = Body(ball, 100, 100, Circle(0.5f));
        Step();
        EXPECT_NEAR(inst->i_y, 100 + Fall(10, row.steps) / 0.1, 1e-3);
        EXPECT_FLOAT_EQ(inst->i_x, 100);
    }
    // A room speed of 0 moves nothing.
    CInstance* still = Body(ball, 200, 100, Circle(0.5f));
    world()->Update(0, true);
    EXPECT_EQ(still->i_y, 100);
}

TEST_F(PhysicsWorld, AFallingBodyReachesTheFloorAtThePredictedStep) {
    const int32_t ball = Object("ball"), floor = Object("floor");
    Code(ball, EVENT_COLLISION, floor, "hit");
    Object_BuildEventLists();
    World(0.1f, 30, 30);
    // A ball of radius 5 px whose bottom is 5.5 px (0.55 m) above the floor.
    CInstance* inst = Body(ball, 100, 100, Circle(0.5f));
    Body(floor, 100, 115.5f, Box(20, 0.5f));
    const double gap = 0.55, g = 10, dt = 1.0 / 30;
    int predicted = 0;
    while (g * dt * dt * predicted * (predicted + 1) / 2 < gap) ++predicted;
    ASSERT_EQ(predicted, 10);

    int firstHit = 0;
    for (int step = 1; step <= 20 && firstHit == 0; ++step) {
        Step();
        if (Runs("hit") > 0) firstHit = step;
        else EXPECT_NEAR(inst->i_y, 100 + g * dt * dt * step * (step + 1) / 2 / 0.1, 1e-3) << step;
    }
    EXPECT_EQ(firstHit, predicted);
    // It comes to rest on the floor: its bottom at the floor's top.
    Step(30);
    EXPECT_NEAR(inst->i_y + 5, 110.5, 0.2);
}

TEST_F(PhysicsWorld, BodiesCopyBackTurnedByTheirAngleWithTheOffset) {
    const int32_t thing = Object("thing2");
    World(0.1f);
    g_Run_Room->m_pPhysicsWorld->SetGravity(0, 0);
    CInstance* inst = Instance(thing, 100, 50);
    inst->SetImageAngle(90);
    // Bound 10 px to the right: the body sits where the offset, turned by the
    // body's angle (-90 degrees in the engine's sense), points back from.
    ASSERT_EQ(world()->BindFixture(Box(0.5f, 0.5f, 1), inst, 10, 0), 0);
    const b2Body* body = EngineBody(inst);
    EXPECT_NEAR(body->GetAngle(), -M_PI / 2, 1e-6);
    EXPECT_NEAR(body->GetPosition().x, 10.0, 1e-4);
    EXPECT_NEAR(body->GetPosition().y, 6.0, 1e-4);
    Step();
    EXPECT_NEAR(inst->i_x, 100, 1e-3);
    EXPECT_NEAR(inst->i_y, 50, 1e-3);
    EXPECT_NEAR(inst->i_imageangle, 90, 1e-4);
    EXPECT_TRUE(inst->m_bboxDirty);
}

TEST_F(PhysicsWorld, ContactsMergePerFixturePairIntoOneEventEachWayPerStep) {
    const int32_t crate = Object("crate"), floor = Object("floor");
    int points = -1;
    Code(crate, EVENT_COLLISION, floor, "crate hits floor",
         [&](CInstance* self, CInstance*) { points = world()->GetContactPointCount(self); });
    Code(floor, EVENT_COLLISION, crate, "floor hits crate");
    Object_BuildEventLists();
    // Four sub-steps a game step, each solving the resting contact.
    World(0.1f, 120, 30);
    CInstance* box = Body(crate, 100, 95, Box(0.5f, 0.5f, 1));
    CInstance* ground = Body(floor, 100, 105, Box(20, 0.5f));
    for (int step = 1; step <= 3; ++step) {
        Step();
        EXPECT_EQ(Runs("crate hits floor"), step);
        EXPECT_EQ(Runs("floor hits crate"), step);
        // Every sub-step's two-point manifold stays in the one record.
        EXPECT_EQ(points, 8);
    }
    const testsupport::EventRun& last = runs.back();
    EXPECT_EQ(last.self, ground);
    EXPECT_EQ(last.other, box);
    EXPECT_EQ(last.number, crate);
    // Outside the events there is no current contact.
    EXPECT_EQ(world()->GetContactPointCount(box), 0);
    EXPECT_EQ(world()->GetContactCount(), 0);

    // Ten sub-steps: the record keeps its first eight manifolds and says so.
    testsupport::CaptureConsole debug;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &debug;
    world()->m_updateSpeed = 300;
    Step();
    DebugConsole = saved;
    EXPECT_EQ(points, 16);
    EXPECT_EQ(Runs("crate hits floor"), 4);
    EXPECT_EQ(debug.out,
              "WARNING: Too many manifolds in collision\nWARNING: Too many manifolds in collision\n");
}

TEST_F(PhysicsWorld, ASensorRaisesItsEventsOnceWhenTheContactBegins) {
    const int32_t ball = Object("ball"), zone = Object("zone");
    Code(ball, EVENT_COLLISION, zone, "enter");
    Object_BuildEventLists();
    World(0.1f);
    PhysicsFixture* sensor = Box(2, 2);
    sensor->sensor = true;
    Body(zone, 100, 100, sensor);
    Body(ball, 100, 100, Circle(0.5f));
    Step(5);
    EXPECT_EQ(Runs("enter"), 1);
}

TEST_F(PhysicsWorld, ObjectsWithoutACollisionEventPassThroughEverything) {
    const int32_t ball = Object("ball"), wall = Object("wall"), ghost = Object("ghost");
    const int32_t child = Object("child ball", ball);
    Code(ball, EVENT_COLLISION, wall, "hit");
    Object_BuildEventLists();
    World(0.1f);
    CInstance* stopped = Body(ball, 100, 100, Circle(0.5f));
    Body(wall, 100, 115.5f, Box(2, 0.5f));
    CInstance* through = Body(ball, 300, 100, Circle(0.5f));
    Body(ghost, 300, 115.5f, Box(2, 0.5f));
    Step(40);
    EXPECT_NEAR(stopped->i_y, 105.5, 0.2);
    EXPECT_GT(through->i_y, 130) << "fell through the floor";

    EXPECT_EQ(world()->AssignCategory(ghost), -1);
    // A child with its parent's collision relations shares the parent's slot.
    const int slot = world()->AssignCategory(ball);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(world()->AssignCategory(child), slot);
    const int wallSlot = world()->AssignCategory(wall);
    EXPECT_NE(wallSlot, slot);
    EXPECT_NE(world()->m_categories[slot].maskBits & world()->m_categories[wallSlot].categoryBits, 0u);
    EXPECT_NE(world()->m_categories[wallSlot].maskBits & world()->m_categories[slot].categoryBits, 0u);
}

TEST_F(PhysicsWorld, ThirtyThreeCategoriesReportTheThirtyThirdAndTouchNothing) {
    std::vector<int32_t> objects;
    for (int i = 0; i < 33; ++i) {
        objects.push_back(Object(("o" + std::to_string(i)).c_str()));
        Code(objects.back(), EVENT_COLLISION, objects.back(), "self");
    }
    Object_BuildEventLists();
    World(0.1f);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(world()->AssignCategory(objects[size_t(i)]), i);
    EXPECT_EQ(world()->AssignCategory(objects[32]), -1);
    ASSERT_NE(LastErrorText, nullptr);
    EXPECT_NE(std::strstr(LastErrorText, "Unable to assign a collision category for object o32."), nullptr);
}

TEST_F(PhysicsWorld, APausedWorldNeitherStepsNorCopiesNorRaisesEvents) {
    const int32_t ball = Object("ball");
    World(0.1f);
    CInstance* inst = Body(ball, 100, 100, Circle(0.5f));
    world()->m_paused = true;
    Step(5);
    EXPECT_EQ(inst->i_y, 100);
    EXPECT_EQ(EngineBody(inst)->GetPosition().y, 10.0f);
    world()->m_paused = false;
    Step();
    EXPECT_GT(inst->i_y, 100);
}

TEST_F(PhysicsWorld, GravityWakesSleepingDynamicBodies) {
    const int32_t ball = Object("ball");
    World(0.1f);
    world()->SetGravity(0, 0);
    PhysicsFixture* resting = Circle(0.5f);
    resting->awake = false;
    CInstance* inst = Body(ball, 100, 100, resting);
    EXPECT_FALSE(EngineBody(inst)->IsAwake());
    world()->SetGravity(0, 0);
    EXPECT_FALSE(EngineBody(inst)->IsAwake());
    world()->SetGravity(0, 5);
    EXPECT_TRUE(EngineBody(inst)->IsAwake());
}

TEST_F(PhysicsWorld, DestroyingABodyUsesTheWorldItLivesIn) {
    const int32_t ball = Object("ball");
    World(0.1f);
    CPhysicsWorld* other = OtherWorld();
    Body(ball, 10, 10, Circle(0.5f));
    CInstance* elsewhere = Body(ball, 10, 10, Circle(0.5f), other);
    ASSERT_EQ(other->GetEngineWorld()->GetBodyCount(), 1);
    ASSERT_EQ(world()->GetEngineWorld()->GetBodyCount(), 1);
    // The current room's world is not the body's: the body still leaves its own.
    delete elsewhere->m_pPhysicsObject;
    elsewhere->m_pPhysicsObject = nullptr;
    EXPECT_EQ(other->GetEngineWorld()->GetBodyCount(), 0);
    EXPECT_EQ(world()->GetEngineWorld()->GetBodyCount(), 1);

    // A world that goes first takes its bodies from the instances it moved.
    CInstance* kept = Body(ball, 10, 10, Circle(0.5f), other);
    ASSERT_NE(kept->m_pPhysicsObject, nullptr);
    CPhysicsWorld* copy = new CPhysicsWorld(other);
    CInstance* moved = Body(ball, 10, 10, Circle(0.5f), copy);
    delete copy;
    EXPECT_EQ(moved->m_pPhysicsObject, nullptr);
    EXPECT_NE(kept->m_pPhysicsObject, nullptr);
}

TEST_F(PhysicsWorld, EventsMayDestroyTheOtherBodyWhileContactsRemain) {
    const int32_t ball = Object("ball"), floor = Object("floor");
    // Two balls land on the same floor in one step; the first event takes the
    // floor away, so the other record names a fixture that is gone.
    Code(ball, EVENT_COLLISION, floor, "hit", [&](CInstance*, CInstance* other) {
        delete other->m_pPhysicsObject;
        other->m_pPhysicsObject = nullptr;
    });
    Object_BuildEventLists();
    World(0.1f);
    Body(ball, 100, 100, Box(0.5f, 0.5f, 1));
    Body(ball, 120, 100, Box(0.5f, 0.5f, 1));
    Body(floor, 110, 110, Box(5, 0.5f));
    Step();
    EXPECT_EQ(Runs("hit"), 1);
    EXPECT_EQ(world()->GetContactCount(), 0);
}

TEST_F(PhysicsWorld, OverlapTestPlacesTheFirstBodyAndLeavesTheOtherWhereItIs) {
    const int32_t a = Object("a"), b = Object("b");
    World(0.1f);
    CInstance* first = Body(a, 0, 0, Box(0.5f, 0.5f));
    CInstance* second = Body(b, 100, 0, Box(0.5f, 0.5f));
    CInstance* bare = Instance(a, 0, 0);
    EXPECT_FALSE(Physics_TestOverlap(first, second, 0, 0, 0));
    EXPECT_TRUE(Physics_TestOverlap(first, second, 9.5f, 0, 0));
    EXPECT_TRUE(Physics_TestOverlap(first, second, 10.6f, 0, float(M_PI / 4)));
    EXPECT_FALSE(Physics_TestOverlap(first, second, 10.6f + 1.1f, 0, 0));
    EXPECT_FALSE(Physics_TestOverlap(first, bare, 0, 0, 0));
}

TEST_F(PhysicsWorld, PathsMoveNonDynamicBodiesEvenWhilePaused) {
    const int32_t mover = Object("mover");
    Code(mover, EVENT_OTHER, 8, "path end");
    World(0.1f);
    const int path = Path_Add();
    CPath* p = Path_Get(path);
    p->SetClosed(false);
    p->AddPoint(0, 0, 100);
    p->AddPoint(100, 0, 100);
    PhysicsFixture* kinematic = Box(0.5f, 0.5f);
    kinematic->kinematic = true;
    CInstance* platform = Body(mover, 0, 0, kinematic);
    CInstance* crate = Body(mover, 0, 50, Box(0.5f, 0.5f, 1));
    platform->StartPath(path, 50, 1, 0, false, 0);
    crate->StartPath(path, 50, 1, 0, false, 0);
    world()->SetGravity(0, 0);
    world()->m_paused = true;
    world()->Update(30, true);
    // The kinematic body goes where its path took the instance.
    EXPECT_FLOAT_EQ(platform->i_x, 50);
    EXPECT_FLOAT_EQ(EngineBody(platform)->GetPosition().x, 5.0f);
    // A dynamic body stays where the engine has it; the instance follows the path.
    EXPECT_FLOAT_EQ(crate->i_x, 50);
    EXPECT_FLOAT_EQ(EngineBody(crate)->GetPosition().x, 0.0f);
    world()->Update(30, true);
    EXPECT_EQ(Runs("path end"), 2);
    // Without the pass the paths stand still.
    world()->Update(30, false);
    EXPECT_EQ(Runs("path end"), 2);
    Path_Init();
}

TEST_F(PhysicsWorld, EngineChecksAreReportedOnlyInDebugMode) {
    const int32_t thing = Object("thing2");
    World(0.1f);
    CPhysicsObject* body = Body(thing, 10, 10, Box(0.5f, 0.5f, 1))->m_pPhysicsObject;
    body->SetDensity(0, -1);
    EXPECT_EQ(LastErrorText, nullptr);

    const bool debug = g_PhysicsReportAsserts;
    g_PhysicsReportAsserts = true;
    Physics_InstallAssertionReporter();
    body->SetDensity(0, -1);
    g_PhysicsCheckHandler = nullptr;
    g_PhysicsReportAsserts = debug;
    ASSERT_NE(LastErrorText, nullptr);
    EXPECT_NE(std::strstr(LastErrorText, "b2IsValid(density) && density >= 0.0f"), nullptr) << LastErrorText;
    EXPECT_EQ(body->GetDensity(0), 1.0f);
}

}  // namespace
