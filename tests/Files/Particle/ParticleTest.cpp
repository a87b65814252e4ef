// The particle engine without a device: handle rules of types, systems and
// regions, the random distributions, and system state after N update steps
// with a fixed seed against values worked out from the update rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Files/Base/Common.h"
#include "Files/Particle/Particle_Effect.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Run/Run_Main.h"
#include "support/ConsoleCapture.h"

namespace {

// Types, systems and the random generator are global, so each test starts from empty tables, where
// the first handle of a kind is 0, and from one fixed seed, which makes the statistical tests give
// the same counts on every run. The seed found at the start is put back afterwards.
class ParticleEngine : public ::testing::Test {
protected:
    void SetUp() override {
        Particle_Clear();
        m_seed = Random_GetSeed();
        Random_Seed(1234);
    }
    void TearDown() override {
        Particle_Clear();
        Random_Seed(m_seed);
    }
    // A type whose ranges are single values, so nothing about it is random.
    static int32_t FixedType(float speed, float direction, int32_t life) {
        const int32_t t = ParticleType_Create();
        // The lowest and highest value are the same in each call, which leaves the generator no
        // range to choose from.
        ParticleType_Speed(t, speed, speed, 0, 0);
        ParticleType_Direction(t, direction, direction, 0, 0);
        ParticleType_Life(t, life, life);
        return t;
    }
    // The system must exist. The reference points into the system's own vector, so fetch it again
    // after a call that creates, removes or updates particles; at() throws on an index past the
    // end.
    static CParticle& P(int32_t ps, size_t i) { return ParticleSystem_Get(ps)->particles.at(i); }
    uint32_t m_seed = 0;
};

TEST_F(ParticleEngine, TypeSlotsAreReusedLowestFirstWithClearedFields) {
    const int32_t a = ParticleType_Create(), b = ParticleType_Create(), c = ParticleType_Create();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(c, 2);
    ParticleType_Blend(b, true);
    // The two-value form fills the middle alpha with the average of its ends: (0.6 + 0) / 2 = 0.3.
    ParticleType_Alpha2(b, 0.6f, 0);
    const CParticleType* t = ParticleType_Get(b);
    EXPECT_FLOAT_EQ(t->alpha1, 0.6f);
    EXPECT_FLOAT_EQ(t->alpha2, 0.3f);
    EXPECT_FLOAT_EQ(t->alpha3, 0.0f);
    ParticleType_Destroy(b);
    EXPECT_FALSE(ParticleType_Exists(b));
    // Slots 0 and 2 are still taken, so the hole at 1 is filled before the table grows.
    EXPECT_EQ(ParticleType_Create(), b);
    // The pointer is fetched again because the earlier one belonged to the destroyed type. The
    // fields must be back at their defaults, not at what was set on b before.
    t = ParticleType_Get(b);
    EXPECT_FALSE(t->additive);
    EXPECT_EQ(t->sprite, -1);
    EXPECT_EQ(t->lifeMin, 100);
    EXPECT_FLOAT_EQ(t->gravityDir, 270);
    EXPECT_EQ(t->colour[0], 0xFFFFFF);
    // Colour routines write only their own words.
    ParticleType_ColourRGB(b, 1, 2, 3, 4, 5, 6);
    ParticleType_Colour2(b, 10, 20);
    EXPECT_EQ(t->colourMode, 1);
    EXPECT_EQ(t->colour[2], 3);
    EXPECT_EQ(t->colour[5], 6);
    // A shape undoes a sprite.
    ParticleType_Sprite(b, 4, false, true, true);
    ParticleType_Shape(b, 7);
    EXPECT_EQ(t->sprite, -1);
    EXPECT_EQ(t->shape, 7);
    // Invalid indices do nothing.
    ParticleType_Shape(99, 3);
    ParticleType_Destroy(-1);
    EXPECT_FALSE(ParticleType_Exists(99));
}

TEST_F(ParticleEngine, SystemAndRegionHandles) {
    const int32_t ps = ParticleSystem_Create();
    // A system that was never made gives no emitter: the answer is -1, not an index.
    EXPECT_EQ(ParticleEmitter_Create(ps + 7), -1);
    EXPECT_EQ(ParticleAttractor_Create(ps), 0);
    EXPECT_EQ(ParticleAttractor_Create(ps), 1);
    // Region indices belong to their system and follow the rule of the types: removing 0 leaves 1
    // where it is, and the next attractor takes 0.
    ParticleAttractor_Destroy(ps, 0);
    EXPECT_FALSE(ParticleAttractor_Exists(ps, 0));
    EXPECT_TRUE(ParticleAttractor_Exists(ps, 1));
    EXPECT_EQ(ParticleAttractor_Create(ps), 0);
    EXPECT_TRUE(ParticleSystem_Get(ps)->attractors[0].additive);
    const int32_t ch = ParticleChanger_Create(ps);
    // Type indices start at 0, so -1 means that no type has been chosen yet.
    EXPECT_EQ(ParticleSystem_Get(ps)->changers[size_t(ch)].type1, -1);
    ParticleSystem_Depth(ps, 5);
    // Clearing keeps the handle but drops the regions, so their numbering starts at 0 again, and
    // the depth of 5 goes back to 0.
    ParticleSystem_Clear(ps);
    EXPECT_EQ(ParticleAttractor_Create(ps), 0);
    EXPECT_EQ(ParticleChanger_Create(ps), 0);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(ps)->depth, 0);
    // Setters on an invalid system or sub-index do nothing.
    ParticleEmitter_Stream(ps + 3, 0, 0, 5);
    // This system has no emitters at the moment, so index 4 is out of range. Asking a missing
    // system for its count gives 0.
    ParticleEmitter_Stream(ps, 4, 0, 5);
    EXPECT_EQ(ParticleSystem_ParticleCount(ps + 3), 0);
    ParticleSystem_Destroy(ps);
    EXPECT_FALSE(ParticleSystem_Exists(ps));
    // The freed handle is given out again, and none of the old system's attractors may come with
    // it.
    EXPECT_EQ(ParticleSystem_Create(), ps);
    EXPECT_TRUE(ParticleSystem_Get(ps)->attractors.empty());
}

TEST_F(ParticleEngine, CreatingInAMissingSystemOrOfAMissingTypeReportsAndCreatesNothing) {
    testsupport::CaptureConsole console;
    const int32_t ps = ParticleSystem_Create();
    const int32_t t = ParticleType_Create();
    // The capture is a local object, so the old console must be back before the test returns.
    // There is no ASSERT between the swap and the restore, since its early return would leave
    // DebugConsole pointing at a dead object.
    tagIConsole* old = DebugConsole;
    DebugConsole = &console;
    Particle_Create(ps + 1, 0, 0, t, 3);
    Particle_Create(ps, 0, 0, t + 1, 3);
    // A count of 0 is no error: it creates nothing and adds no third line to the output.
    Particle_Create(ps, 0, 0, t, 0);
    DebugConsole = old;
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 0);
    EXPECT_EQ(console.out,
              "part_particles_create :: particle system does not exist!\n"
              "part_particles_create :: particle type does not exist!\n");
}

// A burst of a type that does not exist still places each particle, so the
// game's random sequence moves on as it would, and each one is reported.
TEST_F(ParticleEngine, BurstOfAMissingTypeDrawsItsPlacesAndReportsEachParticle) {
    const int32_t ps = ParticleSystem_Create();
    const int32_t e = ParticleEmitter_Create(ps);
    ParticleEmitter_Region(ps, e, 0, 100, 0, 50, 0, 0);
    testsupport::CaptureConsole console;
    tagIConsole* old = DebugConsole;
    DebugConsole = &console;
    Random_Seed(5);
    // No type has been created in this test, so type 7 is missing.
    ParticleEmitter_Burst(ps, e, 7, 3);
    // The next draw shows how far the burst moved the generator. Replaying seed 5 below, it has to
    // be the seventh number: three particles took two each.
    const double after = Random_Real(1);
    DebugConsole = old;
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 0);
    std::string three;
    for (int i = 0; i < 3; ++i) three += "part_particles_create :: particle type does not exist!\n";
    EXPECT_EQ(console.out, three);
    Random_Seed(5);
    for (int i = 0; i < 6; ++i) Random_Real(1);  // u and v of each of the three
    EXPECT_EQ(Random_Real(1), after);
}

TEST_F(ParticleEngine, RandomInRangeFollowsTheDistributions) {
    // The lower bound is above the upper one here; the answer is the first bound, not a value in
    // between. Equal bounds answer that same value whatever the distribution.
    EXPECT_FLOAT_EQ(Particle_RandomInRange(0.4f, 0.3f, 0), 0.4f);
    EXPECT_FLOAT_EQ(Particle_RandomInRange(2, 2, 1), 2);
    // Linear: one draw.
    Random_Seed(77);
    const double r = Random_Real(1);
    Random_Seed(77);
    EXPECT_FLOAT_EQ(Particle_RandomInRange(10, 20, 0), float(10 + r * 10));
    // Gaussian and inverse Gaussian replayed draw by draw.
    for (int distr : {1, 2}) {
        Random_Seed(99);
        double t;
        do {
            // Rejection sampling: t is uniform in -3 to 3 and kept with probability exp(-t * t /
            // 2). Each try takes two draws, so the number of draws varies and the order of the two
            // matters for the replay.
            t = (Random_Real(1) - 0.5) * 6;
        } while (!(Random_Real(1) < std::exp(-t * t / 2)));
        // The Gaussian maps -3..3 onto 0..1, so t = 0 lands at 0.5. The inverse form moves
        // negative t up by 6 first: t = 0.6 gives 0.1 and t = -0.6 gives 5.4 / 6 = 0.9, which puts
        // the likely values at both ends.
        const double want = distr == 1 ? (t + 3) / 6 : (t < 0 ? t + 6 : t) / 6;
        Random_Seed(99);
        EXPECT_FLOAT_EQ(Particle_RandomInRange(0, 100, distr), float(want * 100)) << distr;
    }
    // Gaussian gathers in the middle, inverse Gaussian at the ends.
    int middle[2] = {0, 0};
    for (int i = 0; i < 4000; ++i) {
        // Counts the values between 0.25 and 0.75. For the Gaussian that is |t| below 1.5, about
        // 87 in 100 or some 3,470 of 4,000; for the inverse form it is the remaining 13 in 100,
        // about 525. The limits below leave wide room around both.
        middle[0] += std::fabs(Particle_RandomInRange(0, 1, 1) - 0.5f) < 0.25f;
        middle[1] += std::fabs(Particle_RandomInRange(0, 1, 2) - 0.5f) < 0.25f;
    }
    EXPECT_GT(middle[0], 3200);
    EXPECT_LT(middle[1], 800);
}

TEST_F(ParticleEngine, MotionWithGravityAfterSteps) {
    const int32_t ps = ParticleSystem_Create();
    const int32_t t = FixedType(2, 0, 100);
    ParticleType_Gravity(t, 0.5f, 270);
    Particle_Create(ps, 10, 20, t, 1);
    // Velocity (2, 0) gains 0.5 downward each step; direction renormalised.
    double vx = 2, vy = 0, x = 10, y = 20;
    // The velocity gains its gravity before the position moves, so y goes 20.5, 21.5, 23 and x
    // ends at 16. Moving first would leave y at 21.5.
    for (int step = 0; step < 3; ++step) {
        ParticleSystem_Update(ps);
        vy += 0.5;
        x += vx;
        y += vy;
    }
    const CParticle& p = P(ps, 0);
    EXPECT_NEAR(p.x, x, 1e-4);
    EXPECT_NEAR(p.y, y, 1e-4);
    EXPECT_NEAR(p.speed, std::sqrt(vx * vx + vy * vy), 1e-5);
    // Directions run counterclockwise while y grows downward, so the angle is taken from 360.
    // Velocity (2, 1.5) has speed 2.5 and direction 360 - 36.87 = 323.13.
    EXPECT_NEAR(p.direction, 360 - std::atan2(vy, vx) * 180 / M_PI, 1e-3);
    EXPECT_EQ(p.age, 3);
}

TEST_F(ParticleEngine, LifeDeathAndStepEmission) {
    const int32_t ps = ParticleSystem_Create();
    const int32_t spark = FixedType(0, 0, 1);
    const int32_t ash = FixedType(0, 0, 50);
    ParticleType_Death(spark, 2, ash);  // every spark leaves two ash
    const int32_t rocket = FixedType(0, 0, 3);
    // A positive step number is a plain count: one spark for each update the rocket lives through.
    ParticleType_Step(rocket, 1, spark);
    Particle_Create(ps, 0, 0, rocket, 1);
    // Step 1: the rocket ages to 1 and emits a spark, which the same pass ages
    // to 1, killing it and leaving two ash aged 1 as well.
    ParticleSystem_Update(ps);
    ASSERT_EQ(ParticleSystem_ParticleCount(ps), 3);
    EXPECT_EQ(P(ps, 0).type, rocket);
    // The spark is gone already; its two ash moved up behind the rocket.
    EXPECT_EQ(P(ps, 1).type, ash);
    EXPECT_EQ(P(ps, 1).age, 1);
    ParticleSystem_Update(ps);  // rocket at 2: two more ash
    ParticleSystem_Update(ps);  // rocket dies at 3 and emits nothing more
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(P(ps, size_t(i)).type, ash);
    // The rocket at the front was removed and the rest closed up in order, so index 0 is now an
    // ash of the first step, aged once in each of the three updates.
    EXPECT_EQ(P(ps, 0).age, 3);
    // Life 0 dies at the first update.
    const int32_t brief = FixedType(0, 0, 0);
    Particle_Create(ps, 0, 0, brief, 1);
    ParticleSystem_Update(ps);
    // The four ash are all that is left: the new particle was gone after one update.
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 4);
}

TEST_F(ParticleEngine, NegativeStepNumberIsAOneInNChance) {
    const int32_t ps = ParticleSystem_Create();
    const int32_t child = FixedType(0, 0, 1000);
    const int32_t parent = FixedType(0, 0, 1000);
    ParticleType_Step(parent, -5, child);
    // With 100 parents and a chance of one in five, about 20 children are expected. All lives are
    // 1,000, so nothing dies and the count less 100 is the number of children.
    Particle_Create(ps, 0, 0, parent, 100);
    ParticleSystem_Update(ps);
    const int children = ParticleSystem_ParticleCount(ps) - 100;
    EXPECT_GT(children, 5);
    EXPECT_LT(children, 40);
}

TEST_F(ParticleEngine, DeflectorsChangersAndDestroyers) {
    const int32_t ps = ParticleSystem_Create();
    const int32_t right = FixedType(4, 0, 100);
    const int32_t other = FixedType(1, 90, 7);
    // A vertical deflector turns direction 0 into 360 and mirrors y.
    const int32_t d = ParticleDeflector_Create(ps);
    ParticleDeflector_Region(ps, d, 0, 100, 0, 100);
    // The friction is taken off the speed at the bounce: 4 becomes 3. The particle still ends at x
    // = 14, not 13, because it had moved by its old speed before the deflector acted.
    ParticleDeflector_Friction(ps, d, 1);
    Particle_Create(ps, 10, 10, right, 1);
    ParticleSystem_Update(ps);
    EXPECT_FLOAT_EQ(P(ps, 0).direction, 360);
    EXPECT_FLOAT_EQ(P(ps, 0).speed, 3);
    EXPECT_FLOAT_EQ(P(ps, 0).x, 14);
    // Each kind of region is removed before the next is tried, so every result below comes from
    // one region alone.
    ParticleDeflector_DestroyAll(ps);

    // A changer of kind all gives the particle a whole new life of the new type.
    const int32_t c = ParticleChanger_Create(ps);
    ParticleChanger_Region(ps, c, 0, 100, 0, 100, 0);
    ParticleChanger_Types(ps, c, right, other);
    ParticleSystem_Update(ps);
    EXPECT_EQ(P(ps, 0).type, other);
    // The age is 0 after a whole update, so the change comes after the pass that ages particles.
    EXPECT_EQ(P(ps, 0).age, 0);
    EXPECT_EQ(P(ps, 0).life, 7);
    EXPECT_FLOAT_EQ(P(ps, 0).direction, 90);
    ParticleChanger_DestroyAll(ps);
    ParticleSystem_ClearParticles(ps);

    // An ellipse destroyer spares the corners of its rectangle.
    const int32_t still = FixedType(0, 0, 100);
    const int32_t k = ParticleDestroyer_Create(ps);
    // The ellipse has its centre at (50, 50) and radii of 50. For (2, 2) the sum of squares is
    // 0.96 * 0.96 * 2 = 1.84, which is outside; for (98, 50) it is 0.92, which is inside.
    ParticleDestroyer_Region(ps, k, 0, 100, 0, 100, 1);
    Particle_Create(ps, 50, 50, still, 1);
    Particle_Create(ps, 2, 2, still, 1);
    Particle_Create(ps, 98, 50, still, 1);
    ParticleSystem_Update(ps);
    ASSERT_EQ(ParticleSystem_ParticleCount(ps), 1);
    // The survivor is the one from the corner.
    EXPECT_FLOAT_EQ(P(ps, 0).x, 2);
}

TEST_F(ParticleEngine, AttractorPullsTowardsItsPoint) {
    const int32_t ps = ParticleSystem_Create();
    const int32_t t = FixedType(0, 0, 100);
    const int32_t a = ParticleAttractor_Create(ps);
    ParticleAttractor_Position(ps, a, 100, 0);
    ParticleAttractor_Force(ps, a, 2, 200, 1, true);
    // The particle has no speed of its own, so whatever it moves comes from the attractor.
    Particle_Create(ps, 0, 0, t, 1);
    ParticleSystem_Update(ps);
    // Linear fall-off: 2 * (200 - 100) / 200 = 1 pixel per step to the right.
    EXPECT_NEAR(P(ps, 0).x, 1, 1e-5);
    EXPECT_NEAR(P(ps, 0).speed, 1, 1e-5);
    EXPECT_FLOAT_EQ(P(ps, 0).direction, 0);
    // Non-additive: moves without keeping the speed.
    ParticleAttractor_Force(ps, a, 2, 200, 0, false);
    Particle_Create(ps, 0, 0, t, 1);
    ParticleSystem_Update(ps);
    // Index 1 is the new particle; the first one is still in the system and also pulled.
    EXPECT_NEAR(P(ps, 1).x, 2, 1e-5);
    EXPECT_FLOAT_EQ(P(ps, 1).speed, 0);
}

TEST_F(ParticleEngine, LookFollowsAgeColourAndAlpha) {
    const int32_t ps = ParticleSystem_Create();
    const int32_t t = FixedType(0, 0, 10);
    ParticleType_Colour3(t, 0x0000FF, 0x00FF00, 0xFF0000);
    ParticleType_Alpha3(t, 1, 0.5f, 0);
    ParticleType_Size(t, 1, 1, -0.3f, 0);
    Particle_Create(ps, 0, 0, t, 1);
    EXPECT_EQ(P(ps, 0).colour, 0x0000FF);
    // Five updates of a life of 10 put the particle exactly on the middle colour and alpha. Its
    // size would be 1 - 5 * 0.3 = -0.5.
    for (int i = 0; i < 5; ++i) ParticleSystem_Update(ps);
    EXPECT_EQ(P(ps, 0).colour, 0x00FF00);  // half life
    EXPECT_FLOAT_EQ(P(ps, 0).alpha, 0.5f);
    EXPECT_FLOAT_EQ(P(ps, 0).size, 0);  // never below 0
    ParticleSystem_Update(ps);
    // f = 1.2: a fifth of the way from colour 2 to colour 3.
    EXPECT_EQ(P(ps, 0).colour, 0x33CC00);
    // At age 6 of 10 the second half is a fifth done: alpha is 0.5 * 0.8 = 0.4, and in the colour
    // green falls to 255 * 0.8 = 0xCC while blue rises to 255 * 0.2 = 0x33.
    EXPECT_NEAR(P(ps, 0).alpha, 0.4f, 1e-6);
}

// A count of billions makes the system's cap of particles and one console
// line, not a request for all that memory.
TEST_F(ParticleEngine, HugeCountsStopAtTheSystemsCapWithOneLine) {
    testsupport::CaptureConsole console;
    const int32_t ps = ParticleSystem_Create();
    const int32_t t = FixedType(0, 0, 100);
    const int32_t e = ParticleEmitter_Create(ps);
    ParticleEmitter_Region(ps, e, 0, 10, 0, 10, 0, 0);
    tagIConsole* old = DebugConsole;
    DebugConsole = &console;
    // The three ways to ask for particles, each with far too many. The burst has to come first,
    // since the single line expected below names it.
    const struct {
        const char* what;
        void (*make)(int32_t ps, int32_t e, int32_t t);
    } rows[] = {
        {"burst", [](int32_t ps, int32_t e, int32_t t) { ParticleEmitter_Burst(ps, e, t, 2000000000); }},
        {"create", [](int32_t ps, int32_t, int32_t t) { Particle_Create(ps, 0, 0, t, 2000000000); }},
        {"stream", [](int32_t ps, int32_t e, int32_t t) {
             ParticleEmitter_Stream(ps, e, t, 2000000000);
             ParticleSystem_Update(ps);
             // The stream is turned off again, so it cannot add particles to a later update of the
             // same system.
             ParticleEmitter_Stream(ps, e, t, 0);
         }},
    };
    for (const auto& r : rows) {
        // The system is emptied but not made anew: each row can fill it to the cap again, yet the
        // later two write no line of their own.
        ParticleSystem_ClearParticles(ps);
        r.make(ps, e, t);
        EXPECT_EQ(ParticleSystem_ParticleCount(ps), 1 << 20) << r.what;
    }
    DebugConsole = old;
    // 2,000,000,000 - 1,048,576 = 1,998,951,424 particles are left out.
    EXPECT_EQ(console.out,
              "part_emitter_burst :: a particle system holds at most 1048576 particles; 1998951424 of 2000000000 "
              "not made\n");
}

TEST_F(ParticleEngine, BurstsKeepToTheirShape) {
    const int32_t ps = ParticleSystem_Create();
    const int32_t t = FixedType(0, 0, 100);
    const int32_t e = ParticleEmitter_Create(ps);
    for (int distr : {0, 1, 2}) {
        ParticleEmitter_Region(ps, e, 0, 100, 0, 50, 1, distr);
        ParticleEmitter_Burst(ps, e, t, 300);
    }
    ASSERT_EQ(ParticleSystem_ParticleCount(ps), 900);
    for (const CParticle& p : ParticleSystem_Get(ps)->particles) {
        // The ellipse has radii 50 and 25 round (50, 25). Scaled by them, a point inside is at
        // most 1 from the centre; the small excess allows for float rounding.
        const double nx = (p.x - 50) / 50, ny = (p.y - 25) / 25;
        ASSERT_LE(nx * nx + ny * ny, 1.0001);
    }
    ParticleSystem_ClearParticles(ps);
    // Shape 3 is the line from the region's first corner to its opposite one, here (0, 0) to (100,
    // 50), so y must be half of x.
    ParticleEmitter_Region(ps, e, 0, 100, 0, 50, 3, 0);
    ParticleEmitter_Burst(ps, e, t, 50);
    for (const CParticle& p : ParticleSystem_Get(ps)->particles) ASSERT_NEAR(p.y, p.x / 2, 1e-4);
}

TEST_F(ParticleEngine, StreamsRunAfterTheOtherPasses) {
    const int32_t ps = ParticleSystem_Create();
    const int32_t t = FixedType(1, 0, 100);
    const int32_t e = ParticleEmitter_Create(ps);
    // A region without extent: every particle is born at exactly (5, 5).
    ParticleEmitter_Region(ps, e, 5, 5, 5, 5, 0, 0);
    ParticleSystem_Update(ps);
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 0);  // no stream yet
    ParticleEmitter_Stream(ps, e, t, 3);
    ParticleSystem_Update(ps);
    ASSERT_EQ(ParticleSystem_ParticleCount(ps), 3);
    EXPECT_EQ(P(ps, 0).age, 0);  // born after the life pass
    // The type moves 1 pixel an update, so an x of 5 shows that the movement pass had also run
    // before the birth.
    EXPECT_FLOAT_EQ(P(ps, 0).x, 5);
    ParticleSystem_AutomaticUpdate(ps, false);
    // UpdateAll passes over a system whose automatic update is off, so the stream adds nothing.
    // Switched on again, the next call adds three more.
    ParticleSystem_UpdateAll();
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 3);
    ParticleSystem_AutomaticUpdate(ps, true);
    ParticleSystem_UpdateAll();
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 6);
    // One particle in about ten updates.
    ParticleSystem_ClearParticles(ps);
    // A life far beyond 500 updates, so that the final count is the number born. One in ten makes
    // about 50, and the limits leave room on both sides.
    ParticleType_Life(t, 100000, 100000);
    ParticleEmitter_Stream(ps, e, t, -10);
    for (int i = 0; i < 500; ++i) ParticleSystem_Update(ps);
    EXPECT_GT(ParticleSystem_ParticleCount(ps), 25);
    EXPECT_LT(ParticleSystem_ParticleCount(ps), 80);
}

TEST_F(ParticleEngine, DepthQueriesSeeOnlyAutomaticallyDrawnSystems) {
    // -1e9 is the answer when no system is left to draw.
    EXPECT_FLOAT_EQ(ParticleSystem_MaxDrawDepth(), -1e9f);
    const int32_t a = ParticleSystem_Create(), b = ParticleSystem_Create(), c = ParticleSystem_Create();
    ParticleSystem_Depth(a, 10);
    ParticleSystem_Depth(b, -5);
    ParticleSystem_Depth(c, 50);
    ParticleSystem_AutomaticDraw(c, false);
    EXPECT_FLOAT_EQ(ParticleSystem_MaxDrawDepth(), 10);
    // The next depth is strictly below the one given. Taking the maximum and then asking on from
    // each answer walks the depths downward until -1e9 ends the walk; c at 50 is passed over.
    EXPECT_FLOAT_EQ(ParticleSystem_NextDrawDepth(10), -5);
    EXPECT_FLOAT_EQ(ParticleSystem_NextDrawDepth(-5), -1e9f);
}

TEST_F(ParticleEngine, EffectSpeedFactorAndSystems) {
    // The step rate is a global that other tests may read, so it is put back at the end.
    const int32_t fps = g_Run_FPS;
    // No room runs at 60 steps a second.
    struct Case {
        int32_t fps;
        double factor;
    } cases[] = {{60, 0.5}, {40, 0.75}, {20, 1.0}};
    // The rows agree with 30 / fps held to at most 1: 30 / 40 is 0.75, and 30 / 20 would be 1.5
    // but gives 1.
    for (const Case& c : cases) {
        g_Run_FPS = c.fps;
        EXPECT_DOUBLE_EQ(Effect_SpeedFactor(), c.factor) << c.fps;
    }
    // At this rate the factor is 1, so the speed and life checked below are not scaled.
    g_Run_FPS = 20;
    // Kind 12 makes no particles, yet the call still sets up both systems and the effect types.
    Effect_Create(false, 12, 0, 0, 1, 0);
    EXPECT_TRUE(ParticleSystem_Exists(Effect_BelowSystem()));
    EXPECT_TRUE(ParticleSystem_Exists(Effect_AboveSystem()));
    EXPECT_FLOAT_EQ(ParticleSystem_Get(Effect_BelowSystem())->depth, 100000);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(Effect_AboveSystem())->depth, -100000);
    EXPECT_EQ(ParticleSystem_ParticleCount(Effect_AboveSystem()), 0);
    EXPECT_EQ(ParticleType_Create(), 35);  // the effects took the first 35 types
    // Size 5 comes out as the medium explosion: 20 particles in the given colour, then one dark
    // core as the last.
    Effect_Create(false, EF_EXPLOSION, 50, 50, 5, 0x0000FF);
    const auto& ps = ParticleSystem_Get(Effect_AboveSystem())->particles;
    ASSERT_EQ(ps.size(), 21u);
    for (size_t i = 0; i < 20; ++i) EXPECT_EQ(ps[i].colour, 0x0000FF);
    EXPECT_EQ(ps[20].colour, 0);
    EXPECT_EQ(ps[20].life, 17);  // medium core
    EXPECT_FLOAT_EQ(ps[0].speed, 4);
    // The first argument picks the system, so this effect must land in the one below.
    Effect_Create(true, EF_FIREWORK, 0, 0, 0, 0xFFFFFF);
    EXPECT_EQ(ParticleSystem_ParticleCount(Effect_BelowSystem()), 75);
    Effect_Clear();
    EXPECT_EQ(ParticleSystem_ParticleCount(Effect_AboveSystem()), 0);
    EXPECT_EQ(ParticleSystem_ParticleCount(Effect_BelowSystem()), 0);
    // A destroyed effect system is made again by the next effect.
    ParticleSystem_Destroy(Effect_AboveSystem());
    Effect_Create(false, EF_STAR, 0, 0, 2, 0);
    EXPECT_EQ(ParticleSystem_ParticleCount(Effect_AboveSystem()), 1);
    g_Run_FPS = fps;
}

}  // namespace
