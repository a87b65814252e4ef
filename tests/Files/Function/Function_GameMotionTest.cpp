// The game family's motion, placement, collision and geometry routines and
// the motion planners, called from compiled game code.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Files/Function/Function_Game.h"
#include "Files/Motion/Motion_Grid.h"
#include "Files/Motion/Motion_Main.h"
#include "Files/Path/Path_Class.h"
#include "Files/Path/Path_Main.h"
#include "Files/Run/Run_Command.h"
#include "Platform/Hash.h"
#include "support/ScriptFixture.h"

namespace {

class GameMotion : public testsupport::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        InitGameFunctions();
        Path_Init();
        g_MotionPotential = MotionPotentialSettings{};
        Sprite(0, {1, 0, 0, 9, 9, 0, 0, false});
        self->SetSpriteIndex(0);
        self->SetPosition(10, 20);
        g_Run_Room->m_width = 200;
        g_Run_Room->m_height = 100;
        m_wall = Object("wall");
        // Ids resolve through a table of our own; the fixture owns the instances.
        m_savedHash = g_InstanceHash;
        g_InstanceHash = new CHash<CInstance>(64, HASH_KEEP);
        g_InstanceHash->Insert(self->i_id, self);
    }
    void TearDown() override {
        Path_Init();
        MotionGrid_FreeAll();
        g_MotionPotential = MotionPotentialSettings{};
        delete g_InstanceHash;
        g_InstanceHash = m_savedHash;
        ScriptFixture::TearDown();
    }
    CInstance* Wall(float x, float y, bool solid = true) {
        CInstance* w = Instance(m_wall, x, y);
        w->SetSpriteIndex(0);
        w->i_solid = solid;
        g_InstanceHash->Insert(w->i_id, w);
        return w;
    }
    std::string Id(const CInstance* inst) const { return std::to_string(inst->i_id); }
    int32_t m_wall = -1;
    CHash<CInstance>* m_savedHash = nullptr;
};

TEST_F(GameMotion, GeometryTestsCountEdgesAndCornersAsTheyShould) {
    const struct {
        const char* call;
        const char* expected;
    } cases[] = {
        {"point_in_rectangle(10, 20, 10, 20, 30, 40)", "1"},  // edges belong
        {"point_in_rectangle(30.5, 20, 10, 20, 30, 40)", "0"},
        {"point_in_rectangle(20, 30, 30, 40, 10, 20)", "0"},  // corners are not sorted
        {"point_in_triangle(0, 0, 0, 0, 10, 0, 0, 10)", "1"},  // vertex 1
        {"point_in_triangle(10, 0, 0, 0, 10, 0, 0, 10)", "0"},  // vertex 2
        {"point_in_triangle(5, 0, 0, 0, 10, 0, 0, 10)", "1"},   // an edge from vertex 1
        {"point_in_triangle(5, 5, 0, 0, 10, 0, 0, 10)", "0"},   // the far edge
        {"point_in_triangle(2, 2, 0, 0, 10, 0, 0, 10)", "1"},
        {"point_in_triangle(1, 1, 0, 0, 5, 5, 10, 10)", "0"},  // no area
        {"point_in_circle(3, 4, 0, 0, 5)", "1"},
        {"point_in_circle(3, 4.1, 0, 0, 5)", "0"},
        {"rectangle_in_rectangle(2, 2, 4, 4, 0, 0, 10, 10)", "1"},
        {"rectangle_in_rectangle(5, 5, 15, 15, 0, 0, 10, 10)", "2"},
        {"rectangle_in_rectangle(-5, -5, 15, 15, 0, 0, 10, 10)", "0"},  // covers the destination
        {"rectangle_in_rectangle(20, 20, 30, 30, 0, 0, 10, 10)", "0"},
        {"rectangle_in_triangle(1, 1, 2, 2, 0, 0, 10, 0, 0, 10)", "1"},
        {"rectangle_in_triangle(4, 4, 8, 8, 0, 0, 10, 0, 0, 10)", "2"},
        {"rectangle_in_triangle(20, 20, 30, 30, 0, 0, 10, 0, 0, 10)", "0"},
        {"rectangle_in_circle(-1, -1, 1, 1, 0, 0, 5)", "1"},
        {"rectangle_in_circle(-10, -10, 10, 10, 0, 0, 5)", "2"},  // contains the circle
        {"rectangle_in_circle(5, -1, 9, 1, 0, 0, 5)", "2"},  // touches the edge
        {"rectangle_in_circle(6, 6, 9, 9, 0, 0, 5)", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(R(std::string("r = ") + c.call), c.expected) << c.call;
}

TEST_F(GameMotion, PlacementTestsTellSolidFromAnyAndSelectorsApart) {
    CInstance* solid = Wall(30, 20);
    CInstance* ghost = Wall(10, 40, false);
    const struct {
        std::string call;
        std::string expected;
    } cases[] = {
        {"place_free(25, 20)", "0"},   {"place_free(10, 35)", "1"},  // a non-solid does not block
        {"place_empty(10, 35)", "0"},  {"place_empty(10, 20)", "1"},  // never meets itself
        {"place_meeting(25, 20, " + std::to_string(m_wall) + ")", "1"},
        {"place_meeting(25, 20, " + Id(ghost) + ")", "0"},
        {"place_meeting(10, 35, " + Id(ghost) + ")", "1"},
        {"place_meeting(10, 20, self)", "0"},
        {"place_meeting(25, 20, all)", "1"},
        {"instance_place(25, 20, all)", Id(solid)},
        {"instance_place(10, 35, self)", "-4"},
    };
    for (const auto& c : cases) EXPECT_EQ(R("r = " + c.call), c.expected) << c.call;
    EXPECT_EQ(self->i_x, 10);
    EXPECT_EQ(self->i_y, 20);
}

TEST_F(GameMotion, SnappingKeepsAThousandthOfSlack) {
    const struct {
        float x, y;
        const char* args;
        const char* expected;
    } cases[] = {
        {13, 17, "0, 0", "1"},      {32.0005f, 64, "32, 32", "1"}, {32.01f, 64, "32, 32", "0"},
        {32, 65, "32, 32", "0"},    {32, 65, "32, 0", "1"},        {-64, 0, "32, -5", "1"},
    };
    for (const auto& c : cases) {
        self->SetPosition(c.x, c.y);
        EXPECT_EQ(R(std::string("r = place_snapped(") + c.args + ")"), c.expected) << c.x << " " << c.y << " " << c.args;
    }
    self->SetPosition(47, 15);
    ASSERT_EQ(Run("move_snap(32, 0)"), "");
    EXPECT_EQ(self->i_x, 32);
    EXPECT_EQ(self->i_y, 15);
}

TEST_F(GameMotion, ContactMovesUpToTheWallOrOutOfIt) {
    Wall(50, 20);
    self->SetPosition(10, 20);
    Run("move_contact_solid(0, 0)");
    EXPECT_FLOAT_EQ(self->i_x, 40);  // box 40..49 touches the wall at 50
    self->SetPosition(10, 20);
    Run("move_contact_solid(0, 12.4)");  // rounded to 12 steps
    EXPECT_FLOAT_EQ(self->i_x, 22);
    // Inside a solid the contact routines stay; move_contact moves out along the direction.
    self->SetPosition(45, 20);
    Run("move_contact_solid(0, 100)");
    EXPECT_FLOAT_EQ(self->i_x, 45);
    Run("move_contact(0)");
    EXPECT_FLOAT_EQ(self->i_x, 60);
    // A distance that is not a number counts as none given.
    self->SetPosition(10, 20);
    Command_MoveContact(self, 0, std::nanf(""), false);
    EXPECT_FLOAT_EQ(self->i_x, 40);
    // Distance 0 means at most a thousand steps.
    self->SetPosition(-2000, 20);
    Run("move_contact_all(180, 0)");
    EXPECT_FLOAT_EQ(self->i_x, -3000);
    // A non-solid stops only the _all routines.
    Wall(10, 60, false);
    self->SetPosition(10, 62);
    Run("move_outside_solid(270, 30)");
    EXPECT_FLOAT_EQ(self->i_y, 62);
    Run("move_outside_all(270, 30)");
    EXPECT_FLOAT_EQ(self->i_y, 70);
}

TEST_F(GameMotion, RandomMovesTakeFreeSnappedPlacesOrStay) {
    for (int i = 0; i < 20; ++i) {
        Run("move_random(32, 1)");
        EXPECT_EQ(std::fmod(self->i_x, 32.0f), 0) << self->i_x;
        EXPECT_GE(self->i_x, 0);
        EXPECT_LE(self->i_x, 190);
        EXPECT_GE(self->i_y, 0);
        EXPECT_LE(self->i_y, 90);
    }
    // A floor-to-ceiling wall leaves no free place: self stays after its tries.
    CInstance* wall = Wall(0, 0);
    Sprite(1, {1, 0, 0, 299, 199, 0, 0, false});
    wall->SetSpriteIndex(1);
    self->SetPosition(5, 7);
    Run("move_random(1, 1)");
    EXPECT_EQ(self->i_x, 5);
    EXPECT_EQ(self->i_y, 7);
}

TEST_F(GameMotion, WrapUsesTheMarginWhateverTheMotion) {
    const struct {
        float x, y;
        const char* args;
        float wx, wy;
    } cases[] = {
        {-1, 50, "1, 1, 0", 199, 50}, {201, 50, "1, 1, 0", 1, 50},  {-1, 50, "0, 1, 0", -1, 50},
        {-5, 50, "1, 0, 10", -5, 50}, {-11, -11, "1, 1, 10", 209, 109}, {50, 101, "1, 1, 0", 50, 1},
    };
    for (const auto& c : cases) {
        self->SetPosition(c.x, c.y);
        Run(std::string("move_wrap(") + c.args + ")");
        EXPECT_FLOAT_EQ(self->i_x, c.wx) << c.x << "," << c.y << " " << c.args;
        EXPECT_FLOAT_EQ(self->i_y, c.wy) << c.x << "," << c.y << " " << c.args;
    }
}

TEST_F(GameMotion, MotionRoutinesKeepDirectionAndComponentsTogether) {
    Run("motion_set(-90, 4)");
    EXPECT_FLOAT_EQ(self->i_direction, 270);
    EXPECT_NEAR(self->i_vspeed, 4, 1e-5);
    Run("motion_add(0, 3)");
    EXPECT_NEAR(self->i_hspeed, 3, 1e-5);
    EXPECT_NEAR(self->i_speed, 5, 1e-5);
    Run("move_towards_point(10, 0, 2)");  // straight up from (10, 20)
    EXPECT_NEAR(self->i_direction, 90, 1e-4);
    EXPECT_NEAR(self->i_vspeed, -2, 1e-5);
    EXPECT_NEAR(self->i_hspeed, 0, 1e-5);
}

TEST_F(GameMotion, BounceReversesTheBlockedComponent) {
    Wall(20, 20);
    self->SetPosition(8, 20);
    self->SetHSpeed(3);
    self->SetVSpeed(0);
    Run("move_bounce_all(0)");
    EXPECT_FLOAT_EQ(self->i_hspeed, -3);
    Run("move_bounce(0)");  // nothing ahead now
    EXPECT_FLOAT_EQ(self->i_hspeed, -3);
}

TEST_F(GameMotion, DistancesMeasureBetweenBoxes) {
    // self covers 10..19 x 20..29.
    CInstance* near = Wall(23, 34);  // gaps 4 and 5
    const int32_t lonely = Object("lonely");
    const struct {
        std::string call;
        std::string expected;
    } cases[] = {
        {"distance_to_point(15, 25)", "0"},
        {"distance_to_point(22, 33)", "5"},
        {"distance_to_point(7, 20)", "3"},
        {"distance_to_object(" + Id(near) + ")", std::to_string(std::sqrt(41.0f)).substr(0, 5)},
        {"distance_to_object(" + std::to_string(lonely) + ")", "1000000"},
        {"distance_to_object(self)", "1000000"},
        {"distance_to_object(other)", "1000000"},  // other is self here
        {"distance_to_object(-7)", "1000000"},
    };
    for (const auto& c : cases) {
        const std::string r = R("r = " + c.call);
        EXPECT_EQ(r.substr(0, c.expected.size()), c.expected) << c.call << " gave " << r;
    }
    Wall(12, 22);  // overlapping
    EXPECT_EQ(R("r = distance_to_object(all)"), "0");
    EXPECT_EQ(R("r = distance_to_object(" + std::to_string(m_wall) + ")"), "0");
    near->i_marked = true;
    EXPECT_EQ(R("r = distance_to_object(" + Id(near) + ")"), "1000000");
}

TEST_F(GameMotion, CollisionQueriesHonourNotMeAndTheShapes) {
    CInstance* wall = Wall(40, 20);  // 40..49 x 20..29
    const std::string me = Id(self), it = Id(wall);
    const struct {
        std::string call;
        std::string expected;
    } cases[] = {
        {"collision_point(15, 25, all, 0, 1)", "-4"},  // only self there
        {"collision_point(15, 25, all, 0, 0)", me},
        {"collision_point(15, 25, " + me + ", 0, 1)", "-4"},
        {"collision_point(15, 25, " + me + ", 0, 0)", me},
        {"collision_point(15, 25, self, 0, 0)", "-4"},  // not resolved
        {"collision_point(49, 29, all, 1, 1)", it},     // right and bottom included
        {"collision_point(50, 29, all, 1, 1)", "-4"},
        {"collision_rectangle(60, 30, 45, 0, all, 0, 1)", it},  // corners in either order
        {"collision_circle(45, 25, 0, all, 0, 1)", it},
        {"collision_circle(53, 25, 5, all, 0, 1)", it},
        {"collision_circle(55, 25, 5, all, 0, 1)", "-4"},
        {"collision_ellipse(30, 0, 60, 19, all, 0, 1)", "-4"},
        {"collision_line(0, 0, 100, 50, " + std::to_string(m_wall) + ", 0, 1)", it},
        {"collision_line(0, 0, 100, 0, all, 0, 1)", "-4"},
    };
    for (const auto& c : cases) EXPECT_EQ(R("r = " + c.call), c.expected) << c.call;
}

TEST_F(GameMotion, PathStartFollowsFromThePathsStartAndPathEndStops) {
    const int path = Path_Add();
    CPath* p = Path_Get(path);
    p->AddPoint(100, 50, 100);
    p->AddPoint(150, 50, 100);
    const std::string P = std::to_string(path);
    Run("path_start(" + P + ", 2, 1, 1)");
    EXPECT_EQ(self->i_pathindex, path);
    EXPECT_FLOAT_EQ(self->i_x, 100);
    EXPECT_FLOAT_EQ(self->i_pathspeed, 2);
    EXPECT_EQ(self->i_pathend, 1);
    Run("path_end()");
    EXPECT_EQ(self->i_pathindex, -1);
    // Relative start stays put; a negative speed starts from the end.
    self->SetPosition(7, 8);
    Run("path_start(" + P + ", -1, 0, 0)");
    EXPECT_FLOAT_EQ(self->i_x, 7);
    EXPECT_FLOAT_EQ(self->i_pathposition, 1);
    const int empty = Path_Add();
    Run("path_start(" + std::to_string(empty) + ", 1, 0, 1)");
    EXPECT_EQ(self->i_pathindex, -1);
    // A path cleared of its points is as empty: not started, self stays put.
    const int cleared = Path_Add();
    Path_Get(cleared)->AddPoint(0, 0, 100);
    Path_Get(cleared)->AddPoint(100, 0, 100);
    Path_Get(cleared)->ClearPoints();
    Run("path_start(" + std::to_string(cleared) + ", 1, 0, 1)");
    EXPECT_EQ(self->i_pathindex, -1);
    EXPECT_FLOAT_EQ(self->i_x, 7);
    EXPECT_FLOAT_EQ(self->i_y, 8);
}

TEST_F(GameMotion, PlannersStepAndPlanAroundSolids) {
    Wall(40, 20);
    // One step from a blocked goal counts as arrived without moving.
    self->SetPosition(30, 20);
    EXPECT_EQ(R("r = mp_linear_step(40, 20, 20, 0)"), "1");
    EXPECT_FLOAT_EQ(self->i_x, 30);
    // The object form blocks on that object only.
    EXPECT_EQ(R("r = mp_linear_step_object(60, 20, 5, " + std::to_string(m_object) + ")"), "0");
    EXPECT_FLOAT_EQ(self->i_x, 35);
    // A path behind the wall is not found; self stays and the path holds the way to it.
    const int path = Path_Add();
    self->SetPosition(0, 20);
    EXPECT_EQ(R("r = mp_linear_path(" + std::to_string(path) + ", 100, 20, 5, 0)"), "0");
    EXPECT_FLOAT_EQ(self->i_x, 0);
    EXPECT_GT(Path_Get(path)->GetCount(), 1);
    EXPECT_EQ(R("r = mp_linear_path(" + std::to_string(path) + ", 0, 80, 5, 0)"), "1");
    // A path that does not exist is reported and nothing is planned.
    EXPECT_EQ(R("r = mp_potential_path(99, 100, 20, 5, 4, 0)"), "0");
    EXPECT_NE(std::string(LastErrorText ? LastErrorText : "").find("Trying to assign to a non-existing path."),
              std::string::npos);
    EXPECT_EQ(R("r = mp_potential_path(" + std::to_string(path) + ", 100, 20, 5, 4, 0)"), "1");
    // Boxed in, the potential step turns on the spot by the maximum rotation.
    self->SetPosition(100, 80);
    self->SetDirection(0);
    for (float dx : {-10.0f, 10.0f})
        for (float dy : {-10.0f, 0.0f, 10.0f}) Wall(100 + dx, 80 + dy);
    Wall(100, 70);
    Wall(100, 90);
    EXPECT_EQ(R("r = mp_potential_step(180, 80, 5, 0)"), "0");
    EXPECT_EQ(R("r = mp_potential_step(180, 80, 5, 0)"), "0");
    EXPECT_FLOAT_EQ(self->i_x, 100);
    EXPECT_FLOAT_EQ(self->i_direction, 60);
    Run("mp_potential_settings(0, 0.5, -3, 0)");
    EXPECT_EQ(g_MotionPotential.maxRotation, 1);
    EXPECT_EQ(g_MotionPotential.rotationStep, 1);
    EXPECT_EQ(g_MotionPotential.ahead, 1);
    EXPECT_FALSE(g_MotionPotential.onSpot);
}

TEST_F(GameMotion, GridRoutinesMarkCellsAndFindRoutes) {
    EXPECT_EQ(R("r = mp_grid_create(0, 0, 4, 3, 10, 10)"), "0");
    const struct {
        const char* program;
        const char* expected;
    } cases[] = {
        {"r = mp_grid_get_cell(0, 3, 2)", "0"},
        {"r = mp_grid_get_cell(0, 4, 0)", "-1"},  // column == count
        {"r = mp_grid_get_cell(7, 0, 0)", "-1"},  // no such grid
        {"mp_grid_add_cell(0.5, 1, 1); r = mp_grid_get_cell(0, 1, 1)", "-1"},  // index 0.5 rounds to 0
        {"mp_grid_clear_all(0); r = mp_grid_get_cell(0, 1, 1)", "0"},
        {"mp_grid_add_rectangle(0, 25, 15, 12, 0); r = mp_grid_get_cell(0, 2, 1) + mp_grid_get_cell(0, 1, 0)", "-2"},
        {"mp_grid_clear_cell(0, 2, 1); r = mp_grid_get_cell(0, 2, 1)", "0"},
        {"mp_grid_clear_rectangle(0, -50, -50, 500, 500); r = mp_grid_get_cell(0, 1, 0)", "0"},
        {"mp_grid_add_instances(0, self, 0); r = mp_grid_get_cell(0, 1, 2) + mp_grid_get_cell(0, 2, 2)",
         "-1"},  // self covers 10..19 x 20..29
        // The grid index rounds for self and other, and truncates for the other selectors.
        {"mp_grid_clear_all(0); mp_grid_add_instances(0.6, self, 0); r = mp_grid_get_cell(0, 1, 2)", "0"},
        {"mp_grid_add_instances(0.6, id, 0); r = mp_grid_get_cell(0, 1, 2)", "-1"},
        {"mp_grid_destroy(0); r = mp_grid_get_cell(0, 0, 0)", "-1"},
        {"r = mp_grid_create(0, 0, 2, 2, 10, 10)", "0"},  // the emptied slot is taken again
        {"r = mp_grid_create(0, 0, 2, 2, 0, 10)", "-1"},  // no usable cell size
    };
    for (const auto& c : cases) EXPECT_EQ(R(c.program), c.expected) << c.program;

    // An open 3 x 3 grid: without diagonals the route bends once, with them it cuts across.
    const int path = Path_Add();
    const std::string P = std::to_string(path);
    ASSERT_EQ(R("r = mp_grid_create(0, 0, 3, 3, 10, 10)"), "1");
    EXPECT_EQ(R("r = mp_grid_path(1, " + P + ", 2, 3, 27, 28, 0)"), "1");
    const CPath* p = Path_Get(path);
    ASSERT_EQ(p->GetCount(), 5);
    EXPECT_EQ(p->GetPoint(0).x, 2);
    EXPECT_EQ(p->GetPoint(4).y, 28);
    EXPECT_EQ(R("r = mp_grid_path(1, " + P + ", 2, 3, 27, 28, 1)"), "1");
    EXPECT_EQ(p->GetCount(), 3);
    EXPECT_EQ(p->GetPoint(1).x, 15);
    // A blocked start finds nothing and leaves the path; a missing path is reported.
    Run("mp_grid_add_cell(1, 0, 0)");
    EXPECT_EQ(R("r = mp_grid_path(1, " + P + ", 2, 3, 27, 28, 1)"), "0");
    EXPECT_EQ(p->GetCount(), 3);
    EXPECT_EQ(R("r = mp_grid_path(1, 42, 2, 3, 27, 28, 1)"), "0");
    EXPECT_NE(std::string(LastErrorText ? LastErrorText : "").find("Trying to assign to a non-existing path."),
              std::string::npos);
}

}  // namespace
