// Stepwise motion planning among solid instances: the linear and potential
// steps and the paths they plan, and grid marking by instances.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "Files/Motion/Motion_Grid.h"
#include "Files/Motion/Motion_Main.h"
#include "Files/Path/Path_Class.h"
#include "Files/Path/Path_Main.h"
#include "support/ScriptFixture.h"

namespace {

using Points = std::vector<std::pair<float, float>>;

Points PointsOf(const CPath* path) {
    Points out;
    for (int i = 0; i < path->GetCount(); ++i) out.emplace_back(path->GetPoint(i).x, path->GetPoint(i).y);
    return out;
}

class MotionSteps : public testsupport::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        Path_Init();
        m_path = Path_Add();
        Sprite(0, {1, 0, 0, 9, 9, 0, 0, false});
        self->SetSpriteIndex(0);
        self->SetPosition(0, 0);
        m_wall = Object("wall");
        g_MotionPotential = MotionPotentialSettings{};
    }
    void TearDown() override {
        Path_Init();
        g_MotionPotential = MotionPotentialSettings{};
        MotionGrid_FreeAll();
        ScriptFixture::TearDown();
    }
    CInstance* Wall(float x, float y) {
        CInstance* w = Instance(m_wall, x, y);
        w->SetSpriteIndex(0);
        w->i_solid = true;
        return w;
    }
    // Eight walls touching the instance's box on every side.
    void BoxIn() {
        for (int dx = -10; dx <= 10; dx += 10)
            for (int dy = -10; dy <= 10; dy += 10)
                if (dx != 0 || dy != 0) Wall(float(dx), float(dy));
    }
    int32_t m_wall = -1;
    int m_path = -1;
};

TEST_F(MotionSteps, LinearStepMovesAStepOrArrives) {
    EXPECT_FALSE(Motion_LinearStep(self, 10, 0, 4, -3, false));
    EXPECT_FLOAT_EQ(self->i_x, 4);
    EXPECT_FLOAT_EQ(self->i_direction, 0);
    EXPECT_TRUE(Motion_LinearStep(self, 4, 0, 4, -3, false)) << "already there";
    Wall(18, 0);
    self->SetPosition(7, 0);
    EXPECT_TRUE(Motion_LinearStep(self, 10, 0, 4, -3, false)) << "a blocked last step still arrives";
    EXPECT_FLOAT_EQ(self->i_x, 7);
    EXPECT_FALSE(Motion_LinearStep(self, 10, 0, 1, m_wall, false)) << "checked against the wall object";
    EXPECT_FLOAT_EQ(self->i_x, 8);
}

TEST_F(MotionSteps, LinearPathPlansWithoutMoving) {
    ASSERT_TRUE(Motion_LinearPath(self, m_path, 0, 10, 4, -3, false));
    EXPECT_EQ(PointsOf(Path_Get(m_path)), (Points{{0, 0}, {0, 4}, {0, 8}, {0, 10}}));
    EXPECT_FLOAT_EQ(self->i_y, 0);
    Wall(0, 15);
    EXPECT_FALSE(Motion_LinearPath(self, m_path, 0, 40, 4, -3, false));
    EXPECT_EQ(PointsOf(Path_Get(m_path)).back(), std::make_pair(0.0f, 4.0f));
    EXPECT_FLOAT_EQ(self->i_y, 0);
    EXPECT_FALSE(Motion_LinearPath(self, m_path, 0, 10, 0, -3, false)) << "a step of 0";
}

TEST_F(MotionSteps, PotentialStepTurnsAtMostTheMaximumRotation) {
    // Heading right towards a goal straight up: the first direction within
    // 30 degrees of the heading is taken.
    self->SetDirection(0);
    EXPECT_FALSE(Motion_PotentialStep(self, 0, -100, 5, -3, false));
    EXPECT_NEAR(self->i_direction, 30, 1e-3);
    EXPECT_NEAR(self->i_x, 5 * std::cos(30 * 3.1415927 / 180), 1e-3);
    // Near enough, it steps onto the goal.
    self->SetPosition(0, 0);
    EXPECT_TRUE(Motion_PotentialStep(self, 3, 0, 5, -3, false));
    EXPECT_FLOAT_EQ(self->i_x, 3);
}

TEST_F(MotionSteps, PotentialStepRotatesOnTheSpotWhenBoxedIn) {
    BoxIn();
    self->SetDirection(0);
    EXPECT_FALSE(Motion_PotentialStep(self, 200, 0, 4, -3, false));
    EXPECT_FLOAT_EQ(self->i_x, 0);
    EXPECT_NEAR(self->i_direction, 30, 1e-3);
    Motion_PotentialSettings(45, 0, 0.5f, false);
    EXPECT_EQ(g_MotionPotential.rotationStep, 1) << "a rotation step of 0 is taken as 1";
    EXPECT_EQ(g_MotionPotential.ahead, 1);
    EXPECT_FALSE(Motion_PotentialStep(self, 200, 0, 4, -3, false));
    EXPECT_NEAR(self->i_direction, 30, 1e-3) << "no turn on the spot";
}

TEST_F(MotionSteps, PotentialPathEndsWhenNoProgressIsPossible) {
    BoxIn();
    for (bool onSpot : {true, false}) {
        Motion_PotentialSettings(30, 10, 3, onSpot);
        EXPECT_FALSE(Motion_PotentialPath(self, m_path, 200, 0, 4, 100, -3, false)) << onSpot;
        EXPECT_FLOAT_EQ(self->i_x, 0);
    }
    EXPECT_FALSE(Motion_PotentialPath(self, m_path, 200, 0, 4, 0.5f, -3, false)) << "a factor below 1";
}

TEST_F(MotionSteps, PotentialPathReachesAnOpenGoal) {
    self->SetDirection(270);
    ASSERT_TRUE(Motion_PotentialPath(self, m_path, 0, 30, 10, 2, -3, false));
    const Points p = PointsOf(Path_Get(m_path));
    EXPECT_EQ(p.front(), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(p.back(), std::make_pair(0.0f, 30.0f));
    EXPECT_FLOAT_EQ(self->i_y, 0) << "the instance is put back";
}

TEST_F(MotionSteps, GridMarksTheCellsAnInstanceCovers) {
    const int32_t g = MotionGrid_Create(0, 0, 5, 5, 10, 10);
    CInstance* w = Wall(12, 12);
    MotionGrid_AddInstance(g, w, false);
    int forbidden = 0;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) forbidden += MotionGrid_GetCell(g, i, j) == -1;
    EXPECT_EQ(forbidden, 4);
    EXPECT_EQ(MotionGrid_GetCell(g, 1, 1), -1);
    EXPECT_EQ(MotionGrid_GetCell(g, 2, 2), -1);
    // Precise marking asks the instance's rectangle test for each cell.
    const int32_t h = MotionGrid_Create(0, 0, 5, 5, 10, 10);
    // Only the two rightmost columns of the frame hold pixels: x 20 and 21.
    CSprite* sprite = Sprite_Get(0);
    sprite->m_precise = true;
    Mask(sprite, [](int u, int) { return u >= 8; });
    w->SetSpriteIndex(0);
    MotionGrid_AddInstance(h, w, true);
    EXPECT_EQ(MotionGrid_GetCell(h, 1, 1), 0);
    EXPECT_EQ(MotionGrid_GetCell(h, 2, 1), -1);
}

}  // namespace
