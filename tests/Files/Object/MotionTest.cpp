/*
 * Checks how an instance moves and what it touches: speed and direction against their components,
 * friction and gravity, the bounding box, the collision tests built on that box, and the following
 * of paths. Angles run counter-clockwise while y grows downwards, so a negative vspeed means
 * direction 90. Position, scale and angle setters only mark the box, and the collision tests bring
 * it up to date when they need it. The path tests add a straight path 100 long, so a position
 * between 0 and 1 times 100 is the x along it, and StepPath returns true on the step that meets an
 * end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Files/Debug/Profiler.h"
#include "Files/Path/Path_Class.h"
#include "Files/Path/Path_Main.h"
#include "support/ModelFixture.h"

namespace {

using testsupport::ModelFixture;

// Two types cover both cases of the box: bare has no sprite, so its box comes from the position
// alone, while boxed gets one from its sprite.
class Motion : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        bare = Object("bare");
        boxed = Object("boxed");
        // 32x32 frames, origin in the middle.
        Sprite(0, {1, 0, 0, 31, 31, 16, 16, false});
        Object_Get(boxed)->m_spriteIndex = 0;
    }
    void TearDown() override {
        Path_Init();
        ModelFixture::TearDown();
    }
    int32_t bare = -1, boxed = -1;
};

// Direction is the angle of (h, -v). For (3, -4) that is the angle of (3, 4), 53.13 degrees, with
// speed 5; for (1, 1) it is 315 with the square root of 2. No motion at all gives direction 0, not
// an undefined angle.
TEST_F(Motion, DirectionAndSpeedFollowTheComponents) {
    struct Row {
        float h, v, direction, speed;
    } rows[] = {
        {3, -4, 53.130104f, 5}, {0, 2, 270, 2}, {0, -2, 90, 2}, {0, 0, 0, 0}, {-1, 0, 180, 1}, {1, 1, 315, 1.4142135f},
    };
    for (const Row& r : rows) {
        CInstance* inst = Instance(bare);
        inst->SetHSpeed(r.h);
        inst->SetVSpeed(r.v);
        EXPECT_NEAR(inst->i_direction, r.direction, 1e-4) << r.h << "," << r.v;
        EXPECT_EQ(inst->i_speed, r.speed) << r.h << "," << r.v;
    }
}

TEST_F(Motion, ComponentsFollowDirectionAndSpeedWithSnapping) {
    struct Row {
        float direction, speed, h, v;
    } rows[] = {
        {90, 2, 0, -2}, {180, 3, -3, 0}, {270, 1, 0, 1}, {45, 2, 1.4142135f, -1.4142135f}, {-30, 1, 0.8660254f, 0.5f},
    };
    for (const Row& r : rows) {
        CInstance* inst = Instance(bare);
        // The direction is set while the speed is still 0, so it has to be remembered through a
        // motion of (0, 0) for SetSpeed to use it.
        inst->SetDirection(r.direction);
        inst->SetSpeed(r.speed);
        // Whole values come out exact through the snapping; others within float error.
        for (auto [got, want] : {std::pair{inst->i_hspeed, r.h}, std::pair{inst->i_vspeed, r.v}}) {
            if (want == std::trunc(want)) {
                EXPECT_EQ(got, want) << r.direction;
            } else {
                EXPECT_NEAR(got, want, 1e-6) << r.direction;
            }
        }
    }
}

TEST_F(Motion, SetDirectionWrapsIntoOneTurn) {
    struct Row {
        float in, out;
    } rows[] = {{-30, 330}, {720, 0}, {360, 0}, {-360, 0}, {725.5f, 5.5f}, {1e30f, std::fmod(1e30f, 360.0f)}};
    // 725.5 less two turns is 5.5, and -30 plus one is 330. Near 1e30 neighbouring floats lie much
    // further apart than 360, so taking off one turn at a time would change nothing and never
    // finish.
    for (const Row& r : rows) {
        CInstance* inst = Instance(bare);
        inst->SetDirection(r.in);
        EXPECT_NEAR(inst->i_direction, r.out, 1e-3) << r.in;
    }
    CInstance* inst = Instance(bare);
    inst->SetDirection(INFINITY);  // must come back rather than turn for ever
    EXPECT_TRUE(std::isnan(inst->i_direction));
}

TEST_F(Motion, FrictionStopsAtZeroAndGravityAddsMotion) {
    struct Row {
        float speed, friction, after;
    } rows[] = {{0.5f, 1, 0}, {-3, 1, -2}, {3, 1, 2}, {0, 1, 0}, {-0.5f, 1, 0}};
    // Friction works towards 0 from either side: -3 becomes -2 and 3 becomes 2. Where it is larger
    // than the speed, as with 0.5 or -0.5 against 1, the result is 0; otherwise the instance would
    // start to move the other way.
    for (const Row& r : rows) {
        CInstance* inst = Instance(bare);
        inst->SetSpeed(r.speed);
        inst->i_friction = r.friction;
        inst->ApplyFrictionGravity();
        EXPECT_EQ(inst->i_speed, r.after) << r.speed;
    }
    CInstance* falling = Instance(bare);
    // Gravity direction is left at its default of 270, straight down, so two steps of 0.5 add up
    // to a vspeed of 1.
    falling->i_gravity = 0.5f;
    falling->ApplyFrictionGravity();
    falling->ApplyFrictionGravity();
    EXPECT_EQ(falling->i_vspeed, 1);
    EXPECT_NEAR(falling->i_hspeed, 0, 1e-7) << "components are not snapped here";
    EXPECT_EQ(falling->i_direction, 270) << "the direction is";
}

TEST_F(Motion, BoundingBoxFromSpriteBoxOriginScaleAndAngle) {
    struct Row {
        float x, y, sx, sy, angle;
        int32_t left, top, right, bottom;
    } rows[] = {
        {100, 100, 1, 1, 0, 84, 84, 115, 115},
        {100.5f, 100, 1, 1, 0, 84, 84, 115, 115},  // nearest(84.5) is 84
        {101.5f, 100, 1, 1, 0, 86, 84, 117, 115},  // nearest(85.5) is 86
        {100, 100, -1, 1, 0, 84, 84, 115, 115},    // swapped
        {100, 100, 2, 0.5f, 0, 68, 92, 131, 107},
        {100, 100, 1, 1, 90, 84, 84, 115, 115},
        {0, 0, 1, 1, 45, -23, -23, 22, 22},
    };
    // Near edges are the rounded corners, far edges the rounded corners less 1. At x 100 with
    // scale 2 the corners lie at 100 - 32 = 68 and 100 + 32 = 132, giving 68 to 131. At 45 degrees
    // the half diagonal is 22.63, which rounds to -23 and 23, giving -23 to 22. Halves round to
    // the even number.
    for (const Row& r : rows) {
        CInstance* inst = Instance(boxed, r.x, r.y);
        inst->SetImageScaleX(r.sx);
        inst->SetImageScaleY(r.sy);
        inst->SetImageAngle(r.angle);
        inst->UpdateBoundingBox();
        EXPECT_EQ(inst->i_bbox[0], r.left) << r.x << " " << r.sx << " " << r.angle;
        EXPECT_EQ(inst->i_bbox[1], r.top) << r.x << " " << r.sx << " " << r.angle;
        EXPECT_EQ(inst->i_bbox[2], r.right) << r.x << " " << r.sx << " " << r.angle;
        EXPECT_EQ(inst->i_bbox[3], r.bottom) << r.x << " " << r.sx << " " << r.angle;
        // A negative scale swaps the corners, so they must be put in order again; the collision
        // tests count on left not being past right.
        EXPECT_LE(inst->i_bbox[0], inst->i_bbox[2]);
    }
    // Truncation and rounding down differ only below zero, which is why x is negative: -7.8 gives
    // -7, where rounding down would give -8.
    CInstance* none = Instance(bare, -7.8f, 3.9f);
    none->UpdateBoundingBox();
    EXPECT_EQ(none->i_bbox[0], -7) << "truncated toward zero";
    EXPECT_EQ(none->i_bbox[3], 3);
}

TEST_F(Motion, ShapeTestsAgainstTheBoxHaveExclusiveFarEdges) {
    CInstance* inst = Instance(boxed, 100, 100);  // box (84, 84)-(115, 115)
    struct Row {
        const char* what;
        bool hit;
    };
    // The calls run while the table is built, all against the same box, which covers 84 up to but
    // not including 116 both ways. The clipped line is at about y 193 when it passes x 116, so it
    // stays below the box. The last ellipse only has the corner of its bounds at (84, 84); the
    // curve itself does not reach it.
    const Row rows[] = {
        {"point on right + 1", inst->CollisionPoint(116, 100, false)},
        {"point at right + 0.999", inst->CollisionPoint(115.999f, 100, false)},
        {"point before left", inst->CollisionPoint(83.9f, 100, false)},
        {"rectangle touching right + 1", inst->CollisionRectangle(116, 0, 200, 200, false)},
        {"rectangle overlapping", inst->CollisionRectangle(115, 115, 200, 200, false)},
        {"reversed rectangle", inst->CollisionRectangle(200, 200, 115, 115, false)},
        {"line through", inst->CollisionLine(0, 0, 200, 200, false)},
        {"line above", inst->CollisionLine(0, 80, 200, 83, false)},
        {"line clipped below", inst->CollisionLine(0, 300, 200, 116, false)},
        {"ellipse near the corner", inst->CollisionEllipse(116, 116, 140, 140, false)},
        {"ellipse over the box", inst->CollisionEllipse(90, 90, 140, 140, false)},
        {"ellipse corner just inside", inst->CollisionEllipse(60, 60, 84, 84, false)},
    };
    // Matched to the rows above by index, so a row added or moved there needs the same change
    // here.
    const bool expected[] = {false, true, false, false, true, true, true, false, false, false, true, false};
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(rows[i].hit, expected[i]) << rows[i].what;
    inst->i_marked = true;
    EXPECT_FALSE(inst->CollisionPoint(100, 100, false)) << "a marked instance never collides";
}

// The box of an instance without a sprite lies at its position, which is enough for a rectangle
// drawn over it, yet a point at exactly that position misses.
TEST_F(Motion, WithoutASpriteRectanglesHitButPointsDoNot) {
    CInstance* inst = Instance(bare, 10, 10);
    EXPECT_TRUE(inst->CollisionRectangle(0, 0, 20, 20, false));
    EXPECT_FALSE(inst->CollisionPoint(10, 10, false));
    CInstance* other = Instance(bare, 10, 10);
    EXPECT_FALSE(inst->CollisionInstance(other, false)) << "no mask on either side";
}

TEST_F(Motion, InstancesSharingOnlyAnEdgeDoNotCollide) {
    CInstance* a = Instance(boxed, 100, 100);  // right 115
    CInstance* b = Instance(boxed, 132, 100);  // left 116
    EXPECT_FALSE(a->CollisionInstance(b, false));
    // At 131 the left edge is 115, the same pixel column as the other's right edge, so one shared
    // column is enough. Nothing updates the box by hand here; the collision test has to do it.
    b->SetPosition(131, 100);
    EXPECT_TRUE(a->CollisionInstance(b, false));
    EXPECT_FALSE(a->CollisionInstance(a, false));
}

TEST_F(Motion, PreciseTestsUseTheMaskOnlyWhenTheSpriteIsPrecise) {
    // With the origin at 16 and x 100, room x 90 is mask column 6, which is empty, and 101 is
    // column 17, which is filled.
    Mask(Sprite_Get(0), [](int u, int) { return u >= 16; });  // right half only
    CInstance* inst = Instance(boxed, 100, 100);
    EXPECT_TRUE(inst->CollisionPoint(90, 100, true)) << "not precise";
    Sprite_Get(0)->m_precise = true;
    // Changing the sprite's field does not reach the instances that use it, so the box is marked
    // by hand to have it worked out again from the changed sprite.
    inst->m_bboxDirty = true;
    EXPECT_FALSE(inst->CollisionPoint(90, 100, true));
    EXPECT_TRUE(inst->CollisionPoint(101, 100, true));
    EXPECT_TRUE(inst->CollisionPoint(90, 100, false));
}

// The profile node of (runner phase) id under parent, or null.
const ProfileNode* RunnerChild(int32_t parent, int32_t id, int32_t* index = nullptr) {
    // Node 0 is the root and cannot be a child, so an index of 0 or less ends the list.
    for (int32_t i = CProfiler::Node(parent)->firstChild; i > 0; i = CProfiler::Node(i)->nextSibling) {
        // A key holds the kind of node in its top four bits and the id below them, so the same id
        // under another kind does not match.
        if (CProfiler::Node(i)->key != ((uint32_t(PROFILE_RUNNER) << 28) | uint32_t(id))) continue;
        if (index != nullptr) *index = i;
        return CProfiler::Node(i);
    }
    return nullptr;
}

TEST_F(Motion, WhileProfilingBoxesAndInstanceTestsAreScopes) {
    Mask(Sprite_Get(0), [](int u, int) { return u >= 16; });
    Sprite_Get(0)->m_precise = true;
    CInstance* a = Instance(boxed, 100, 100);
    CInstance* b = Instance(boxed, 120, 100);
    // Done before measuring starts, so the root shows one box update, the one for b below. The
    // later update of a happens inside a collision test and is counted there.
    a->UpdateBoundingBox();  // measured only from the frame on
    CProfiler::Init();
    CProfiler::SetEnabled(true);
    CProfiler::BeginFrame();
    ASSERT_TRUE(g_ProfilerMeasuring);
    b->SetPosition(110, 100);
    b->UpdateBoundingBox();
    // Marks the box of a and leaves it so, which makes the first collision test update it inside
    // its own scope. b is already up to date, hence one inner call and not two.
    a->SetPosition(101, 100);
    EXPECT_TRUE(a->CollisionInstance(b, true));
    // A test of an instance against itself finds nothing but still counts as a call, which makes
    // two.
    EXPECT_FALSE(a->CollisionInstance(a, true));
    CProfiler::EndFrame();

    const ProfileNode* box = RunnerChild(0, PROFILE_BBOX);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->calls, 1u);
    int32_t test = -1;
    const ProfileNode* tests = RunnerChild(0, PROFILE_COLLISION_TEST, &test);
    ASSERT_NE(tests, nullptr);
    EXPECT_EQ(tests->calls, 2u);
    // Inside the test: the dirty box, then the mask comparison.
    const ProfileNode* inner = RunnerChild(test, PROFILE_BBOX);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->calls, 1u);
    EXPECT_NE(RunnerChild(test, PROFILE_PRECISE_COLLISION), nullptr);
    CProfiler::Shutdown();
}

TEST(Ellipse, OnePixelAcrossDoesNotDivideByZero) {
    // Half of the width 1 is 0 in whole numbers, so dividing by the radius would fail. The centre
    // column is then the one that counts: x 10 is in, 12 is out.
    const int32_t thin[4] = {10, 0, 11, 20};  // radius 0 across
    EXPECT_TRUE(Ellipse_ContainsPoint(thin, 10, 10));
    EXPECT_FALSE(Ellipse_ContainsPoint(thin, 12, 10));
    const int32_t dot[4] = {5, 5, 5, 5};
    EXPECT_TRUE(Ellipse_ContainsPoint(dot, 5, 5));
    EXPECT_FALSE(Ellipse_ContainsPoint(dot, 6, 5));
    // Centre (10, 10) and radius 10: (20, 10) lies exactly on the rim and counts as inside, while
    // (18, 18) gives 0.64 + 0.64 = 1.28, more than 1, and is outside although within the bounds.
    const int32_t round[4] = {0, 0, 20, 20};
    EXPECT_TRUE(Ellipse_ContainsPoint(round, 20, 10));
    EXPECT_FALSE(Ellipse_ContainsPoint(round, 18, 18));
}

// --- following paths ---------------------------------------------------------------

class PathFollowing : public Motion {
protected:
    void SetUp() override {
        Motion::SetUp();
        path = Path_Add();
        CPath* p = Path_Get(path);
        // Left open so that the path has two separate ends; closed, it would lead back to its
        // first point and the end actions could not be told apart by x.
        p->SetClosed(false);
        p->AddPoint(0, 0, 100);
        p->AddPoint(100, 0, 100);
    }
    int path = -1;
};

TEST_F(PathFollowing, StartMovesToTheStartAndStepsAlongTheLength) {
    CInstance* inst = Instance(bare, 50, 50);
    inst->StartPath(path, 10, 1, 0, false, 0);
    EXPECT_EQ(inst->i_x, 0);
    EXPECT_EQ(inst->i_pathxstart, 0);
    // A step of 10 on a length of 100 moves the position by 0.1. The instance is placed by the
    // path, so its own speeds stay 0, or the motion phase would move it a second time.
    EXPECT_FALSE(inst->StepPath());
    EXPECT_FLOAT_EQ(inst->i_pathposition, 0.1f);
    EXPECT_EQ(inst->i_x, 10);
    EXPECT_EQ(inst->i_direction, 0) << "direction shows the travel";
    EXPECT_EQ(inst->i_speed, 0);
    EXPECT_EQ(inst->i_hspeed, 0);

    CInstance* relative = Instance(bare, 50, 50);
    // Scale 2 makes the path 200 long, so a step of 20 is still 0.1 of it. Turned by 90 degrees
    // the path runs upwards to its end at (50, 50), and one step back from there is 20 further
    // down.
    relative->StartPath(path, -20, 2, 90, true, 0);
    EXPECT_EQ(relative->i_pathposition, 1) << "backwards from the end";
    relative->StepPath();
    EXPECT_FLOAT_EQ(relative->i_pathposition, 0.9f);
    EXPECT_NEAR(relative->i_x, 50, 1e-4) << "turned by 90 degrees, scale 2";
    EXPECT_NEAR(relative->i_y, 50 + 20, 1e-3) << "one step back from where it stood";
}

// Runs forwards and backwards, from the path's own place and from where the
// instance stands, with each end action: x after every step.
TEST_F(PathFollowing, RunsStepByStepThroughEachEndAction) {
    struct Row {
        float speed;
        int action;
        std::vector<float> tail;  // x on the path from the step that meets the end
        bool ends;
    } rows[] = {
        {4, 0, {100, 100, 100}, true},     {4, 1, {0, 4, 8}, false},       {4, 2, {100, 104, 108}, false},
        {4, 3, {100, 96, 92}, false},      {4, 7, {100, 100, 100}, true},  {-4, 0, {0, 0, 0}, true},
        {-4, 1, {100, 96, 92}, false},     {-4, 2, {0, -4, -8}, false},    {-4, 3, {0, 4, 8}, false},
        {-4, 7, {0, 0, 0}, true},          {-25, 0, {0, 0, 0}, true},      {-25, 1, {100, 75, 50}, false},
        {-25, 2, {0, -25, -50}, false},    {-25, 3, {0, 25, 50}, false},
    };
    for (const Row& r : rows)
        for (bool relative : {false, true}) {
            const std::string label = std::to_string(r.speed) + " action " + std::to_string(r.action) +
                                      (relative ? " relative" : " absolute");
            // Standing at 300 tells relative from absolute: a relative run backwards puts the
            // path's last point at 300 and so its first at 200.
            CInstance* inst = Instance(bare, 300, 0);
            inst->StartPath(path, r.speed, 1, 0, relative, r.action);
            // Where the path's first point lies in the room.
            const float origin = relative ? (r.speed < 0 ? 200.0f : 300.0f) : 0.0f;
            const float from = r.speed < 0 ? 100.0f : 0.0f;
            EXPECT_EQ(inst->i_x, origin + from) << label << ": stands on its starting point";
            // Steps needed to reach the end. The loop below stops one short of it: at speed -25
            // this is 4, the loop checks x 75, 50 and 25, and the first entry of the tail is the
            // fourth step.
            const int run = int(100 / std::fabs(r.speed));
            for (int k = 1; k < run; ++k) {
                EXPECT_FALSE(inst->StepPath()) << label << " step " << k;
                EXPECT_NEAR(inst->i_x, origin + from + r.speed * float(k), 1e-3) << label << " step " << k;
            }
            for (size_t k = 0; k < r.tail.size(); ++k) {
                const bool reached = inst->StepPath();
                // The end is reported once. After that a finished path has nothing left to step,
                // and a path that goes on is under way again.
                EXPECT_EQ(reached, k == 0) << label << " step " << run + int(k);
                EXPECT_NEAR(inst->i_x, origin + r.tail[k], 1e-3) << label << " step " << run + int(k);
            }
            EXPECT_EQ(inst->i_pathindex, r.ends ? -1 : path) << label;
            if (r.ends) {
                EXPECT_EQ(inst->i_pathposition, r.speed < 0 ? 0.0f : 1.0f) << label;
            }
        }
}

// With path speed 0 nothing moves the instance on, not even an end action.
TEST_F(PathFollowing, APausedInstanceStaysOnTheEndItIsAt) {
    for (int action : {0, 1, 2, 3, 7})
        for (float end : {0.0f, 1.0f})
            for (bool relative : {false, true}) {
                const std::string label = "action " + std::to_string(action) + " at " + std::to_string(end) +
                                          (relative ? " relative" : " absolute");
                CInstance* inst = Instance(bare, 300, 0);
                // The sign of the speed picks the end to stand on, since a negative one starts at
                // position 1. The pause comes only afterwards, so an end check looking at the
                // position alone would set off the end action at once.
                inst->StartPath(path, end == 1 ? -4 : 4, 1, 0, relative, action);
                inst->SetPathSpeed(0);
                const float x = inst->i_x;
                EXPECT_EQ(x, relative ? 300.0f : end * 100) << label;
                for (int step = 1; step <= 4; ++step) {
                    EXPECT_FALSE(inst->StepPath()) << label << " step " << step;
                    EXPECT_EQ(inst->i_x, x) << label << " step " << step;
                    EXPECT_EQ(inst->i_pathposition, end) << label << " step " << step;
                }
                // A pause is not an end: the path stays assigned, so setting a speed again can
                // carry on from here.
                EXPECT_EQ(inst->i_pathindex, path) << label;
                EXPECT_EQ(inst->i_pathspeed, 0) << label;
            }
}

TEST_F(PathFollowing, EndActions) {
    struct Row {
        int action;
        float speed, positionAfter, speedAfter;
        int32_t indexAfter;
    } rows[] = {
        {0, 10, 1, 10, -1},
        {1, 102, 0.02f, 102, 0},
        {3, 102, 0.98f, -102, 0},
        {2, 102, 0.02f, 102, 0},
        {7, 10, 1, 10, -1},
    };
    for (const Row& r : rows) {
        CInstance* inst = Instance(bare);
        inst->StartPath(path, r.speed, 1, 0, false, r.action);
        // Actions 0 and 7 start at 0.95, and a step of 0.1 overshoots to be cut back to 1. The
        // others start at 0 and step 1.02, and the 0.02 past the end is kept: from the start for 1
        // and 2, and back from the end, at 0.98, for 3.
        inst->i_pathposition = r.action == 0 || r.action == 7 ? 0.95f : 0;
        EXPECT_TRUE(inst->StepPath()) << r.action;
        EXPECT_NEAR(inst->i_pathposition, r.positionAfter, 1e-5) << r.action;
        EXPECT_EQ(inst->i_pathspeed, r.speedAfter) << r.action;
        // In this table indexAfter 0 only says that the path is still held; it is not the number
        // of the path.
        EXPECT_EQ(inst->i_pathindex, r.indexAfter == 0 ? path : -1) << r.action;
        if (r.action == 2) {
            EXPECT_EQ(inst->i_pathxstart, 100) << "continue shifts the start by the path's span";
            EXPECT_NEAR(inst->i_x, 102, 1e-3);
        }
    }
}

// A last step shorter than 0.0001 pixel snaps speed to 0; hspeed and vspeed
// must follow, or the motion phase moves the instance on after the path ends.
TEST_F(PathFollowing, ATinyLastStepLeavesNoCreep) {
    struct Row {
        float speed, orientation, position;  // the position one tiny step from the end
        float direction;                     // of the last step
    } rows[] = {
        {-1, 0, 1.56e-7f, 180},
        {1, 0, 0.9999999f, 0},
        {-1, 90, 1.56e-7f, 270},
    };
    for (const Row& r : rows) {
        const std::string label = std::to_string(r.speed) + " turned " + std::to_string(r.orientation);
        CInstance* inst = Instance(bare);
        inst->StartPath(path, r.speed, 1, r.orientation, false, 0);
        // A paused step puts the instance on the point at the position.
        inst->i_pathposition = r.position;
        inst->SetPathSpeed(0);
        inst->StepPath();
        // The speed is restored after the placing, so the next step is the tiny last one: 1.56e-7
        // of a length of 100 is about 0.000016 pixel.
        inst->SetPathSpeed(r.speed);
        const float x0 = inst->i_x, y0 = inst->i_y;
        ASSERT_TRUE(inst->StepPath()) << label;
        const float endX = inst->i_x, endY = inst->i_y;
        // Guards the test itself: if rounding had put the instance on the end already, nothing
        // would move and the checks below would pass without showing anything.
        ASSERT_TRUE(endX != x0 || endY != y0) << label << ": the last step moves";
        ASSERT_LT(std::fabs(endX - x0) + std::fabs(endY - y0), 1e-4) << label;
        EXPECT_NEAR(inst->i_direction, r.direction, 1e-3) << label << ": the direction of travel";
        // The motion phase, an hour at 60 steps a second: the speeds added, the
        // path (ended) stepped.
        for (int step = 0; step < 216000; ++step) {
            // A speed left over from the last step would be added 216000 times; at 0.000016 pixel
            // a step that comes to more than 3 pixels.
            inst->SetPosition(inst->i_x + inst->i_hspeed, inst->i_y + inst->i_vspeed);
            inst->StepPath();
        }
        EXPECT_EQ(inst->i_pathindex, -1) << label;
        EXPECT_EQ(inst->i_x, endX) << label;
        EXPECT_EQ(inst->i_y, endY) << label;
        EXPECT_EQ(inst->i_hspeed, 0) << label;
        EXPECT_EQ(inst->i_vspeed, 0) << label;
        EXPECT_EQ(inst->i_speed, 0) << label;
        EXPECT_NEAR(inst->i_direction, r.direction, 1e-3) << label << ": the direction stays";
    }
}

TEST_F(PathFollowing, MissingAndEmptyPathsAreRefused) {
    CInstance* inst = Instance(bare, 5, 5);
    inst->StartPath(99, 1, 1, 0, false, 0);
    EXPECT_EQ(inst->i_pathindex, -1);
    // A path without points has no place to start from, so it is refused in the same way as a
    // number that names no path.
    const int empty = Path_Add();
    inst->StartPath(empty, 1, 1, 0, false, 0);
    EXPECT_EQ(inst->i_pathindex, -1);
    inst->StartPath(path, 1, -1, 0, false, 0);
    EXPECT_EQ(inst->i_pathindex, -1) << "a negative scale";
    // Started relative, the path keeps the instance where it stands, so the 5 checked at the end
    // also shows that starting did not move it.
    inst->StartPath(path, 1, 1, 0, true, 0);
    // The instance still holds the number of the deleted path, so StepPath has to cope with a
    // number that no longer leads to one.
    Path_Delete(path);
    EXPECT_FALSE(inst->StepPath());
    EXPECT_EQ(inst->i_x, 5) << "a deleted path leaves the instance where it is";
}

}  // namespace
