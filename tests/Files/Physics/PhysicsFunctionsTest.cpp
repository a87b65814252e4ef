// The physics built-ins from game code: room units become metres and degrees
// radians on the way in, targets resolve as binding and joints need, and each
// refusal comes with its own message and result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "Files/Function/Function_Math.h"
#include "Files/Function/Function_Physics.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Run/Run_Main.h"
#include "PhysicsRoom.h"

namespace {

using testsupport::PhysicsRoom;

// Runs short game-code programs against the physics built-ins, then compares the value left in r,
// the reported message and the state of the Box2D objects behind the instances. Set-up registers
// the functions and an instance hash, because programs name instances by id; Add enters later
// instances there too. Ball builds its body by running a program itself, so tests of forces and
// joints start from bodies made the way a game makes them. Those tests need a world first, usually
// at scale 0.1, where 10 pixels are one metre.
class PhysicsFunctions : public PhysicsRoom {
protected:
    // Names the programs use, made before the fixture counts its blocks.
    PhysicsFunctions() {
        for (const char* name : {"f", "g", "j"}) Code_Variable_Find(name);
    }
    void SetUp() override {
        // The base set-up comes first: self is put into the hash below.
        PhysicsRoom::SetUp();
        InitMathFunctions();
        InitPhysicsFunctions();
        m_ball = Object("ball");
        m_hash = new CHash<CInstance>(64, HASH_KEEP);
        g_InstanceHash = m_hash;
        // self is not made through Add, so it has to be entered by hand to be found by id.
        g_InstanceHash->Insert(self->i_id, self);
    }
    void TearDown() override {
        // Cleared before the hash is deleted, so that nothing run by the base tear-down can reach
        // a dead table through the global.
        g_InstanceHash = nullptr;
        delete m_hash;
        PhysicsRoom::TearDown();
    }
    // An instance found by its id, as the room's are.
    CInstance* Add(int32_t object, float x, float y) {
        CInstance* inst = Instance(object, x, y);
        g_InstanceHash->Insert(inst->i_id, inst);
        return inst;
    }
    // Runs the program; r's value, then the last report's message (empty
    // when nothing was reported).
    std::string Try(const std::string& text, std::string* message, CInstance* inst = nullptr) {
        // The text is a malloc block owned by the global. Freeing and nulling it first means that
        // a non-null pointer after the run can only come from this program.
        std::free(LastErrorText);
        LastErrorText = nullptr;
        // The value comes back as text: a number as 0, a string with its quotes as '10'.
        const std::string r = R(text, inst);
        *message = LastErrorText != nullptr ? LastErrorText : "";
        return r;
    }
    // An instance of the ball object with a circle of 5 pixels bound.
    CInstance* Ball(float x, float y, double density = 1) {
        // A world must already exist, otherwise the bind gives -1 and the expectation fails. The
        // result 0 is the index of the instance's first fixture. Density 0 makes a static ball,
        // which the joint test uses as its fixed end.
        CInstance* inst = Add(m_ball, x, y);
        EXPECT_EQ(R("f = physics_fixture_create(); physics_fixture_set_circle_shape(f, 5); "
                    "physics_fixture_set_density(f, " + Num(density) + "); r = physics_fixture_bind(f, self);",
                    inst),
                  "0");
        return inst;
    }
    int32_t m_ball = -1;
    CHash<CInstance>* m_hash = nullptr;
};

TEST_F(PhysicsFunctions, RefusalsReportAndKeepTheirPreset) {
    struct Case {
        // Whether the case runs with a fresh world or with none.
        bool world;
        const char* code;
        // The text of r afterwards. Each program starts with r = 7, so "7" belongs to cases that
        // never assign r, while "-1" and "0" are what the refusing function returned.
        const char* r;
        const char* message;  // "" when nothing is reported
    };
    // The rows also fix which check comes first. With no world and no fixture 99, binding reports
    // the missing fixture, so the fixture is looked up before the world. Two refusals are silent:
    // deleting an unknown fixture, which gives 0, and binding to other here, which gives -1.
    const Case cases[] = {
        {false, "physics_world_gravity(0, 5);", "7", "The current room does not have a physics world"},
        {false, "physics_world_draw_debug(1);", "7", "The current room does not have a physics world"},
        {false, "physics_pause_enable(1);", "7", "physics_pause_enable() The current room does not have"},
        {false, "r = physics_fixture_bind(99, self);", "-1", "The physics fixture does not exist"},
        {false, "physics_fixture_set_friction(99, 1);", "7", "The physics fixture does not exist"},
        {false, "f = physics_fixture_create(); r = physics_fixture_bind(f, self);", "-1",
         "Cannot bind a fixture if no physics world exists for the current room"},
        {false, "f = physics_fixture_create(); physics_fixture_set_circle_shape(f, 3);", "7",
         "The current room does not have a physics world"},
        {false, "r = physics_get_friction(0);", "-1", "The instance does not have an associated physics"},
        {false, "r = physics_remove_fixture(self, 0);", "-1", "Cannot bind a fixture if no physics world exists"},
        {false, "r = physics_joint_get_value(77, 0);", "0", "A joint does not exist"},
        {false, "physics_joint_delete(1);", "7", "The current room does not have a physics world"},
        {false, "r = physics_fixture_delete(99);", "0", ""},
        {true, "f = physics_fixture_create(); physics_fixture_set_circle_shape(f, 3); r = physics_fixture_bind(f, 123456);",
         "-1", "  is not valid."},
        {true, "f = physics_fixture_create(); physics_fixture_set_circle_shape(f, 3); r = physics_fixture_bind(f, other);",
         "-1", ""},
        {true, "r = physics_apply_force(0, 0, 1, 1);", "0", "The instance does not have an associated physics"},
        {true, "r = physics_joint_distance_create(self, 123456, 0, 0, 0, 0, 0);", "-1",
         "Unable to find instance: 123456"},
        {true, "r = physics_joint_revolute_create(self, self, 0, 0, 0, 0, 0, 0, 0, 0, 0);", "-1",
         "physics_joint_revolute_create: An instance does not have an associated physics representation"},
        {false, "r = physics_joint_gear_create(self, self, 1, 2, 1);", "-1",
         "The current room does not have a physics world"},
        {true, "f = physics_fixture_create(); physics_fixture_set_polygon_shape(f); "
               "physics_fixture_add_point(f, 0, -10); physics_fixture_add_point(f, 7, -7); physics_fixture_add_point(f, 10, 0); "
               "physics_fixture_add_point(f, 7, 7); physics_fixture_add_point(f, 0, 10); physics_fixture_add_point(f, -7, 7); "
               "physics_fixture_add_point(f, -10, 0); physics_fixture_add_point(f, -7, -7); physics_fixture_add_point(f, -3, -9);",
         "7", "have no more than 8 points"},
        {true, "f = physics_fixture_create(); physics_fixture_set_circle_shape(f, 3); physics_fixture_add_point(f, 1, 1);",
         "7", "The fixture must be a polygon shape, convex, ordered clockwise"},
    };
    for (const Case& c : cases) {
        // Each case gets its own world, so bodies bound by an earlier row cannot affect a later
        // one. Deleting null is harmless for the rows that follow a case without a world.
        delete g_Run_Room->m_pPhysicsWorld;
        g_Run_Room->m_pPhysicsWorld = c.world ? new CPhysicsWorld(0.1f, 30) : nullptr;
        std::string message;
        EXPECT_EQ(Try(std::string("r = 7; ") + c.code, &message), c.r) << c.code;
        // An empty expectation needs its own branch, since searching for an empty string succeeds
        // in any message.
        if (*c.message == '\0') EXPECT_EQ(message, "") << c.code;
        else EXPECT_NE(message.find(c.message), std::string::npos) << c.code << "\n" << message;
    }
}

TEST_F(PhysicsFunctions, WorldCreateNeedsARoomAndKeepsAnExistingWorld) {
    CRoom* room = g_Run_Room;
    // The room is taken away for one program only and put back before anything is checked, because
    // the rest of the test and the helpers work on g_Run_Room.
    g_Run_Room = nullptr;
    std::string message;
    Try("physics_world_create(0.1);", &message);
    g_Run_Room = room;
    EXPECT_NE(message.find("No room is available to create a physics world for"), std::string::npos) << message;

    // A new world takes its update speed from the room, so this must be set before the world is
    // created.
    g_Run_Room->m_speed = 60;
    EXPECT_EQ(Try("r = physics_world_create(0.1);", &message), "0");
    CPhysicsWorld* first = world();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_updateSpeed, 60);
    EXPECT_EQ(first->m_iterations, 10);
    EXPECT_EQ(first->GetEngineWorld()->GetGravity().y, 10.0f);
    // A body made now shows below that the second create call neither replaces nor empties the
    // world.
    CInstance* ball = Ball(100, 100);
    // Moved off the room's 60 so that the check further down can tell whether the second create
    // call sets the speed again.
    first->m_updateSpeed = 20;
    Try("physics_world_create(0.5);", &message);
    EXPECT_EQ(world(), first);
    // On an existing world the call changes the scale and resets the update speed from the room;
    // world and body stay the same objects.
    EXPECT_EQ(first->GetPixelsToMetres(), 0.5f);
    EXPECT_EQ(first->m_updateSpeed, 60);
    EXPECT_EQ(EngineBody(ball)->GetWorld(), first->GetEngineWorld());

    Try("physics_world_gravity(1.5, -2); physics_world_update_speed(90.4); physics_world_update_iterations(3); "
        "physics_pause_enable(0.5);",
        &message);
    // Gravity goes in as given, without the pixel scale: 1.5 and -2 arrive unchanged.
    EXPECT_EQ(first->GetEngineWorld()->GetGravity(), b2Vec2(1.5f, -2.0f));
    // The speed is held as a whole number, so 90.4 becomes 90.
    EXPECT_EQ(first->m_updateSpeed, 90);
    EXPECT_EQ(first->m_iterations, 3);
    EXPECT_FALSE(first->m_paused);  // only above 0.5
    Try("physics_pause_enable(0.6);", &message);
    EXPECT_TRUE(first->m_paused);
}

TEST_F(PhysicsFunctions, FixturesBecomeBodiesInMetres) {
    World(0.1f);
    // Fixture ids count up for the whole run.
    EXPECT_EQ(R("r = physics_fixture_create(); r = physics_fixture_create() - r;"), "1");

    // The setup text is spliced into the program after the box shape is chosen. The kinematic row
    // sets no density, and it relies on a new fixture starting at 0, since any density above zero
    // would make the body dynamic in spite of the flag.
    struct Case {
        const char* setup;
        b2BodyType type;
    };
    const Case kinds[] = {
        {"physics_fixture_set_density(f, 0);", b2_staticBody},
        {"physics_fixture_set_kinematic(f);", b2_kinematicBody},
        {"physics_fixture_set_density(f, 0.5);", b2_dynamicBody},
    };
    for (const Case& c : kinds) {
        CInstance* inst = Add(m_ball, 100, 50);
        EXPECT_EQ(R(std::string("f = physics_fixture_create(); physics_fixture_set_box_shape(f, 20, 10); ") + c.setup +
                        " physics_fixture_set_friction(f, 0.75); physics_fixture_set_linear_damping(f, 0.25);"
                        " r = physics_fixture_bind_ext(f, self, 10, 0);",
                    inst),
                  "0");
        const b2Body* body = EngineBody(inst);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->GetType(), c.type) << c.setup;
        // The offset of bind_ext is subtracted from the instance position before scaling: (100 -
        // 10) * 0.1 = 9 metres.
        EXPECT_NEAR(body->GetPosition().x, 9.0f, 1e-5);  // (100 - 10) pixels
        EXPECT_NEAR(body->GetPosition().y, 5.0f, 1e-5);
        EXPECT_EQ(body->GetLinearDamping(), 0.25f);
        const b2AABB box = body->GetFixtureList()->GetAABB(0);
        // The box function takes half sides: 20 pixels is 2 metres to each side, so 4 across, and
        // 10 pixels gives 2 in height. The tolerance leaves room for the engine's skin around
        // polygons.
        EXPECT_NEAR(box.upperBound.x - box.lowerBound.x, 4.0f, 0.05f);
        EXPECT_NEAR(box.upperBound.y - box.lowerBound.y, 2.0f, 0.05f);
    }

    // A second fixture joins the same body under the next binding id.
    CInstance* ball = Ball(200, 200);
    EXPECT_EQ(R("g = physics_fixture_create(); physics_fixture_set_edge_shape(g, 0, 0, 30, 0); "
                "physics_fixture_set_friction(g, 0.5); r = physics_fixture_bind(g, self);",
                ball),
              "1");
    // 0.20 is the friction the ball got without setting any, and binding id 5 does not exist and
    // reads as 0. Numbers with a fraction print with two decimals, whole ones with none.
    EXPECT_EQ(R("r = string(physics_get_friction(0)) + ' ' + string(physics_get_friction(1)) + ' ' + "
                "string(physics_get_friction(5));",
                ball),
              "'0.20 0.50 0'");
    EXPECT_EQ(R("physics_set_friction(1, 0.9); physics_set_restitution(0, 0.4); physics_set_density(0, 2); "
                "r = string(physics_get_friction(1)) + ' ' + string(physics_get_restitution(0)) + ' ' + "
                "string(physics_get_density(0));",
                ball),
              "'0.90 0.40 2'");
    // Density 2 times the circle's area: 5 pixels are 0.5 metres, and 0.5 squared is 0.25. The
    // edge bound as fixture 1 adds nothing, as edges have no mass in Box2D.
    EXPECT_NEAR(EngineBody(ball)->GetMass(), 2 * b2_pi * 0.25, 1e-4);
    // The first removal gives 1 and the repeated one 0, joined as the string '10'.
    EXPECT_EQ(R("r = string(physics_remove_fixture(self, 1)) + string(physics_remove_fixture(self, 1));", ball),
              "'10'");
}

TEST_F(PhysicsFunctions, PolygonPointsMustRunClockwiseOnTheScreen) {
    World(0.1f);
    Add(m_ball, 100, 100);
    std::string message;
    // Clockwise with y downward: left-top, right-top, right-bottom.
    Try("f = physics_fixture_create(); physics_fixture_set_polygon_shape(f); physics_fixture_set_density(f, 1); "
        "physics_fixture_add_point(f, -10, -10); physics_fixture_add_point(f, 10, -10); "
        "physics_fixture_add_point(f, 10, 10); r = physics_fixture_bind(f, self);",
        &message);
    EXPECT_EQ(message, "");
    // The other way round: reported, and the point stays.
    Try("g = physics_fixture_create(); physics_fixture_set_polygon_shape(g); "
        "physics_fixture_add_point(g, -10, -10); physics_fixture_add_point(g, 10, 10); "
        "physics_fixture_add_point(g, 10, -10);",
        &message);
    // The program does not hand back the id of g. Making one more fixture and stepping back by one
    // finds it, which holds only while ids grow by one and nothing else creates a fixture in
    // between.
    EXPECT_EQ(PhysicsFixture_Find(PhysicsFixture_Create()->id - 1)->pointCount, 3);
    EXPECT_NE(message.find("The fixture must be a polygon shape, convex, ordered clockwise"), std::string::npos);
}

TEST_F(PhysicsFunctions, ForcesAndOverlapsTakeRoomUnits) {
    World(0.1f);
    CInstance* ball = Ball(100, 100);
    const float mass = EngineBody(ball)->GetMass();
    EXPECT_EQ(R("r = physics_apply_impulse(100, 100, 3, 0);", ball), "0");
    // Only the point is scaled, from 100 pixels to 10 metres; the impulse of 3 is used as it is.
    // With a mass of about 0.785 the speed is about 3.82.
    EXPECT_NEAR(EngineBody(ball)->GetLinearVelocity().x, 3 / mass, 1e-4);
    EXPECT_NEAR(EngineBody(ball)->GetAngularVelocity(), 0, 1e-6);
    // An impulse 5 pixels below the centre turns the ball as well.
    R("physics_apply_impulse(100, 105, 3, 0);", ball);
    // The lever is 0.5 metres down, so the turning impulse is 0 * 0 - 0.5 * 3 = -1.5.
    EXPECT_NE(EngineBody(ball)->GetAngularVelocity(), 0);
    R("physics_mass_properties(4, 0, 0, 10);", ball);
    EXPECT_EQ(EngineBody(ball)->GetMass(), 4.0f);

    CInstance* far = Ball(300, 100);
    const std::string id = std::to_string(far->i_id);
    // The caller is tested at the given place, not where it stands: at 100 the other ball is 200
    // pixels away.
    EXPECT_EQ(R("r = physics_test_overlap(100, 100, 0, " + id + ");", ball), "0");
    // At 295 the centres are 5 pixels apart, less than the two radii of 5 together, so they
    // overlap. The angle makes no difference to a circle.
    EXPECT_EQ(R("r = physics_test_overlap(295, 100, 45, " + id + ");", ball), "1");
    // With all, the caller meets itself where it stands.
    EXPECT_EQ(R("r = physics_test_overlap(100, 100, 0, all);", ball), "1");
    std::string message;
    EXPECT_EQ(Try("r = physics_test_overlap(100, 100, 0, 123456);", &message, ball), "0");
    EXPECT_NE(message.find("physics_test_overlap:   is not valid."), std::string::npos) << message;
}

TEST_F(PhysicsFunctions, JointsConvertAndReadBack) {
    World(0.1f);
    // Density 0 makes this body static, so the joints below tie a moving ball to a fixed one.
    CInstance* a = Ball(100, 100, 0);
    CInstance* b = Ball(150, 100);
    const std::string ids = std::to_string(a->i_id) + ", " + std::to_string(b->i_id);
    // Anchors read back in metres, 100 and 50 pixels as 10 and 5, while the limits behind values
    // 19 and 20 read back in degrees, as they went in.
    EXPECT_EQ(R("j = physics_joint_revolute_create(" + ids + ", 100, 50, -45, 45, 1, 0, 0, 0, 0); "
                "r = string(j) + ' ' + string(physics_joint_get_value(j, phy_joint_anchor_1_x)) + ' ' + "
                "string(physics_joint_get_value(j, phy_joint_anchor_1_y)) + ' ' + "
                "string(physics_joint_get_value(j, 19)) + ' ' + string(physics_joint_get_value(j, 20));"),
              "'1 10 5 -45 45'");
    // The cast is unchecked and relies on id 1 being the revolute joint just made; the first joint
    // gets id 1.
    const b2RevoluteJoint* revolute = static_cast<b2RevoluteJoint*>(PhysicsJoint_Find(1)->joint);
    EXPECT_FLOAT_EQ(revolute->GetUpperLimit(), float(PHYSICS_PI / 4));
    // The new lower limit of 30 stays under the upper one of 45. Box2D asserts that the lower
    // limit does not exceed the upper.
    EXPECT_EQ(R("physics_joint_set_value(1, 19, 30); r = physics_joint_get_value(1, 19);").substr(0, 4), "30");

    EXPECT_EQ(R("r = physics_joint_prismatic_create(" + ids + ", 100, 100, 1, 0, -10, 10, 1, 5, 1, 0.5, 0);"), "2");
    // A prismatic joint slides and has no angle, so asking for one yields 0 instead of an error
    // result.
    EXPECT_EQ(R("r = physics_joint_get_value(2, phy_joint_angle);"), "0");
    // The motor flag went in as 0.5, and flags count as true only above that; 0.6 below switches
    // it on.
    EXPECT_FALSE(static_cast<b2PrismaticJoint*>(PhysicsJoint_Find(2)->joint)->IsMotorEnabled());
    // Limits of a prismatic joint are lengths, so they are scaled: 10 pixels become 1 metre.
    EXPECT_FLOAT_EQ(static_cast<b2PrismaticJoint*>(PhysicsJoint_Find(2)->joint)->GetUpperLimit(), 1.0f);
    R("physics_joint_enable_motor(2, 0.6);");
    EXPECT_TRUE(static_cast<b2PrismaticJoint*>(PhysicsJoint_Find(2)->joint)->IsMotorEnabled());

    EXPECT_EQ(R("r = physics_joint_revolute_create(" + ids + ", 150, 100, 0, 0, 0, 0, 0, 0, 0.6);"), "3");
    EXPECT_TRUE(PhysicsJoint_Find(3)->joint->GetCollideConnected());
    // Box2D gears can only couple revolute or prismatic joints. Joints 1 and 3 are both revolute,
    // which is why a second one was made.
    EXPECT_EQ(R("r = physics_joint_gear_create(" + ids + ", 1, 3, 2);"), "4");
    EXPECT_EQ(R("r = physics_joint_distance_create(" + ids + ", 100, 100, 150, 100, 0.5);"), "5");
    EXPECT_FALSE(PhysicsJoint_Find(5)->joint->GetCollideConnected());
    // The anchors are 50 pixels apart, which reads back as 5 metres.
    EXPECT_EQ(R("r = string(physics_joint_get_value(5, phy_joint_length_1));"), "'5'");
    // Joint 5 is a distance joint, which a gear cannot take, so the call is refused before it
    // reaches the engine.
    EXPECT_EQ(R("r = physics_joint_gear_create(" + ids + ", 5, 1, 1);"), "-1");
    std::string message;
    EXPECT_EQ(Try("r = physics_joint_gear_create(" + ids + ", 1, 99, 1);", &message), "-1");
    EXPECT_NE(message.find("A joint does not exist"), std::string::npos);

    R("physics_joint_delete(5);");
    EXPECT_EQ(PhysicsJoint_Find(5), nullptr);
    // The next id is 6: the two refused gears used up no id, and the deleted 5 is not handed out
    // again.
    EXPECT_EQ(R("r = physics_joint_distance_create(" + ids + ", 100, 100, 150, 100, 0);"), "6");
    // An object index names its first instance.
    EXPECT_EQ(R("r = physics_joint_distance_create(" + std::to_string(m_ball) + ", " + std::to_string(b->i_id) +
                ", 100, 100, 150, 100, 0);"),
              "7");
    // Both balls share the object type; the resolver picks a, which was created first.
    EXPECT_EQ(Physics_ResolveInstance(nullptr, nullptr, m_ball), a);
}

// Each side of a pulley stops at its maximum length: the heavy body hangs
// where its side runs out, the light one short of its ground anchor. The
// lengths go in as pixels, 0.1 m each; both sides start 100 px long.
TEST_F(PhysicsFunctions, PulleySidesStopAtTheirMaximumLengths) {
    // Ground anchors are at y 50 and the lengths always add up to 200. With 4 against 1 and a
    // maximum of 120, the left ball sinks to 50 + 120 = 170 and the other rises to 50 + 80 = 130.
    // In the last row the right side's maximum of 80 is below its starting 100, so the heavy ball
    // is drawn up to 130 and the light one goes down to 170.
    const struct {
        double densityA, densityB, max1, max2, yA, yB;
    } rows[] = {
        {4, 1, 120, 120, 170, 130},
        {1, 4, 120, 120, 130, 170},
        {4, 1, 150, 1000, 200, 100},
        {1, 4, 1000, 80, 170, 130},
    };
    for (const auto& r : rows) {
        const std::string label = std::to_string(r.max1) + "/" + std::to_string(r.max2);
        b2World* engine = World(0.1f)->GetEngineWorld();
        CInstance* a = Ball(100, 150, r.densityA);
        CInstance* b = Ball(300, 150, r.densityB);
        // The id is kept as text so that it can be pasted into the delete call at the end of the
        // row.
        const std::string j = R("r = physics_joint_pulley_create(" + std::to_string(a->i_id) + ", " +
                                std::to_string(b->i_id) + ", 100, 50, 300, 50, 0, 0, 0, 0, 1, " + Num(r.max1) +
                                ", " + Num(r.max2) + ", 0);");
        // Fatal on purpose, as the steps and the delete call below mean nothing without a joint.
        ASSERT_NE(j, "-1") << label;
        // Enough steps for the heavy side to reach its limit and settle; the positions are then
        // read from the instances in pixels, with 1.5 pixels of slack.
        Step(120);
        EXPECT_NEAR(a->i_y, r.yA, 1.5) << label;
        EXPECT_NEAR(b->i_y, r.yB, 1.5) << label;
        // The ball hangs straight below its ground anchor at x 100, so it must not have swung
        // sideways.
        EXPECT_NEAR(a->i_x, 100, 0.5) << label;
        // The limits go with the pulley.
        R("physics_joint_delete(" + j + ");");
        // Deleting the one id has to clear every engine joint made for the pulley, and the body
        // count of 2 shows that only the two balls remain.
        EXPECT_EQ(engine->GetJointCount(), 0) << label;
        EXPECT_EQ(engine->GetBodyCount(), 2) << label;
    }
}

}  // namespace
