// The motion-planning grid: searches against hand-worked routes, the corner
// rule and neighbour order, marking by rectangles, and the grid table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Motion/Motion_Grid.h"
#include "Files/Option/CommandLine.h"
#include "Files/Path/Path_Class.h"
#include "Files/Path/Path_Main.h"
#include "Files/Support/DS_Grid.h"
#include "support/ConsoleCapture.h"

namespace {

using Points = std::vector<std::pair<float, float>>;

// Takes only the positions, so a route can be compared with a list of points whatever speed its
// points carry.
Points PointsOf(const CPath* path) {
    Points out;
    for (int i = 0; i < path->GetCount(); ++i) out.emplace_back(path->GetPoint(i).x, path->GetPoint(i).y);
    return out;
}

// Each test gets one empty path, held by its index; Path() looks it up again on every use, so no
// pointer is kept across calls.
class MotionGrids : public ::testing::Test {
protected:
    void SetUp() override {
        Path_Init();
        m_path = Path_Add();
    }
    void TearDown() override {
        // Grids live in a table shared by all tests. Freeing them and resetting the paths keeps
        // ids and slots of one test out of the next.
        MotionGrid_FreeAll();
        Path_Init();
    }
    CPath* Path() { return Path_Get(m_path); }
    // A grid of 10-pixel cells at the origin.
    int32_t Grid(int w, int h) { return MotionGrid_Create(0, 0, w, h, 10, 10); }
    // Every cell is 0 or -1 once a search has ended.
    static bool OnlyFreeOrForbidden(int32_t id) {
        CGrid* g = MotionGrid_Get(id);
        for (int k = 0; k < g->m_cellCount; ++k)
            if (g->m_cells[k] != 0 && g->m_cells[k] != -1) return false;
        return true;
    }
    int m_path = -1;
};

TEST_F(MotionGrids, StraightRunPassesThroughCellCentres) {
    const int32_t g = Grid(4, 3);
    // With cells of 10 pixels, 5 lies in column 0 and 35 in column 3, so the route has four points
    // and three steps.
    ASSERT_TRUE(MotionGrid_Path(g, m_path, 5, 5, 35, 5, false));
    EXPECT_EQ(PointsOf(Path()), (Points{{5, 5}, {15, 5}, {25, 5}, {35, 5}}));
    EXPECT_EQ(Path()->GetKind(), 0);
    EXPECT_FALSE(Path()->GetClosed());
}

TEST_F(MotionGrids, SameCellGivesStartAndGoal) {
    const int32_t g = Grid(4, 3);
    // Both points lie in cell 0,0. The route keeps the exact coordinates given for its ends and
    // does not move them to the cell centre at 5,5.
    ASSERT_TRUE(MotionGrid_Path(g, m_path, 3, 4, 8, 9, true));
    EXPECT_EQ(PointsOf(Path()), (Points{{3, 4}, {8, 9}}));
}

TEST_F(MotionGrids, WalkAroundAWallTurningAtRightAngles) {
    const int32_t g = Grid(4, 3);
    // The two cells block column 1 in rows 0 and 1, so the only way across is row 2: two steps
    // down, two across and two up, seven points in all.
    MotionGrid_AddCell(g, 1, 0);
    MotionGrid_AddCell(g, 1, 1);
    ASSERT_TRUE(MotionGrid_Path(g, m_path, 5, 5, 25, 5, false));
    EXPECT_EQ(PointsOf(Path()), (Points{{5, 5}, {5, 15}, {5, 25}, {15, 25}, {25, 25}, {25, 15}, {25, 5}}));
    EXPECT_TRUE(OnlyFreeOrForbidden(g));
}

TEST_F(MotionGrids, DiagonalsNeverCutAForbiddenCorner) {
    const int32_t g = Grid(2, 2);
    ASSERT_TRUE(MotionGrid_Path(g, m_path, 5, 5, 15, 15, true));
    EXPECT_EQ(PointsOf(Path()), (Points{{5, 5}, {15, 15}})) << "an open diagonal is one step";
    // The goal is still free, but the diagonal would brush the forbidden cell 1,0. The route goes
    // through 0,1 instead, which costs one more step.
    MotionGrid_AddCell(g, 1, 0);
    ASSERT_TRUE(MotionGrid_Path(g, m_path, 5, 5, 15, 15, true));
    EXPECT_EQ(PointsOf(Path()), (Points{{5, 5}, {5, 15}, {15, 15}}));
}

// Every route over random grids: adjacent cells only, never a forbidden one,
// diagonals only past free corners, and as short as a breadth-first count.
TEST_F(MotionGrids, RoutesOnRandomGridsAreShortestAndLegal) {
    // A fixed seed gives the same grids on every run of the same library, so a failing round can
    // be repeated.
    std::srand(7);
    for (int round = 0; round < 60; ++round) {
        const bool diagonal = round % 2 == 0;
        const int32_t g = Grid(9, 7);
        CGrid* grid = MotionGrid_Get(g);
        for (int i = 0; i < 9; ++i)
            for (int j = 0; j < 7; ++j)
                if (std::rand() % 100 < 30) grid->SetCell(i, j, -1);
        // The start and the goal are freed again after the random marking, since a forbidden one
        // would be refused without any search.
        grid->SetCell(0, 0, 0);
        grid->SetCell(8, 6, 0);
        // The expected step count by a plain breadth-first search with the same rule.
        std::vector<int> dist(63, -1);
        // A cell i,j is numbered i * 7 + j, so the start is 0 and the goal 8,6 is 62. Dist holds
        // the number of steps to a cell, or -1 while it has not been reached.
        std::vector<int> queue{0};
        dist[0] = 0;
        for (size_t q = 0; q < queue.size(); ++q) {
            const int i = queue[q] / 7, j = queue[q] % 7;
            for (int di = -1; di <= 1; ++di) {
                for (int dj = -1; dj <= 1; ++dj) {
                    if ((di == 0 && dj == 0) || (!diagonal && di != 0 && dj != 0)) continue;
                    const int a = i + di, b = j + dj;
                    // This relies on GetCell giving something other than 0 outside the grid, and
                    // the order matters: for cell 0,7 the index would be 7, which belongs to cell
                    // 1,0.
                    if (grid->GetCell(a, b) != 0 || dist[a * 7 + b] >= 0) continue;
                    // A diagonal is allowed only when both cells beside it are free, the same rule
                    // the search has to follow.
                    if (di != 0 && dj != 0 && (grid->GetCell(a, j) != 0 || grid->GetCell(i, b) != 0)) continue;
                    dist[a * 7 + b] = dist[queue[q]] + 1;
                    queue.push_back(a * 7 + b);
                }
            }
        }
        // The path still holds the route of an earlier round; emptied now, it shows whether a
        // failed search adds anything.
        Path()->ClearPoints();
        const bool found = MotionGrid_Path(g, m_path, 5, 5, 85, 65, diagonal);
        ASSERT_EQ(found, dist[62] >= 0) << round;
        ASSERT_TRUE(OnlyFreeOrForbidden(g));
        if (!found) {
            EXPECT_EQ(Path()->GetCount(), 0) << "a failed search leaves the path alone";
            MotionGrid_Destroy(g);
            continue;
        }
        const Points p = PointsOf(Path());
        // A route lists its start as well, so n steps make n + 1 points. As the length equals the
        // breadth-first count, only legality is left to check below.
        ASSERT_EQ(int(p.size()), dist[62] + 1) << round;
        for (size_t k = 1; k < p.size(); ++k) {
            // Dividing by the cell size turns a point back into its cell: 85 / 10 gives column 8.
            const int i0 = int(p[k - 1].first) / 10, j0 = int(p[k - 1].second) / 10;
            const int i1 = int(p[k].first) / 10, j1 = int(p[k].second) / 10;
            ASSERT_LE(std::abs(i1 - i0), 1);
            ASSERT_LE(std::abs(j1 - j0), 1);
            ASSERT_EQ(grid->GetCell(i1, j1), 0);
            if (i1 != i0 && j1 != j0) {
                ASSERT_EQ(grid->GetCell(i1, j0), 0) << "round " << round << " step " << k;
                ASSERT_EQ(grid->GetCell(i0, j1), 0) << "round " << round << " step " << k;
            }
        }
        MotionGrid_Destroy(g);
    }
}

TEST_F(MotionGrids, RefusesStartsAndGoalsOutsideOrForbidden) {
    const int32_t g = Grid(3, 3);
    // A point put in beforehand shows at the end that none of the failed searches touched the
    // path.
    Path()->AddPoint(1, 2, 100);
    MotionGrid_AddCell(g, 2, 2);
    EXPECT_FALSE(MotionGrid_Path(g, m_path, -1, 5, 15, 15, true));
    // Three columns of 10 end before 30, so 30 is the first x outside.
    EXPECT_FALSE(MotionGrid_Path(g, m_path, 5, 5, 30, 5, true));
    EXPECT_FALSE(MotionGrid_Path(g, m_path, 5, 5, 25, 25, true));
    // From 10 to 19 and 0 to 29 this covers all of column 1, which cuts the start off from the
    // goal although both are free.
    MotionGrid_AddRectangle(g, 10, 0, 19, 29);
    EXPECT_FALSE(MotionGrid_Path(g, m_path, 5, 5, 25, 5, false)) << "walled off";
    EXPECT_EQ(PointsOf(Path()), (Points{{1, 2}}));
    EXPECT_FALSE(MotionGrid_Path(g, 99, 5, 5, 5, 5, false)) << "no such path";
    EXPECT_FALSE(MotionGrid_Path(g + 5, m_path, 5, 5, 5, 5, false)) << "no such grid";
}

TEST_F(MotionGrids, CellsRectanglesAndTheTable) {
    EXPECT_EQ(MotionGrid_Create(0, 0, 4, 4, 0, 10), -1) << "a cell size of 0 is refused";
    EXPECT_EQ(MotionGrid_Create(0, 0, -1, 4, 10, 10), -1);
    // 70000 * 70000 is 4.9 thousand million, more than a signed 32-bit count can hold.
    EXPECT_EQ(MotionGrid_Create(0, 0, 70000, 70000, 1, 1), -1) << "more cells than a count holds";
    const int32_t a = MotionGrid_Create(100, 50, 4, 3, 10, 20);
    const int32_t b = Grid(2, 2);
    EXPECT_EQ(b, a + 1);
    // Measured from the origin 100,50 the x range is 12 to 25, columns 1 and 2, and the y range is
    // 5 to 45, which at 20 pixels a cell is rows 0 to 2. A cell that is only partly covered is
    // marked too.
    MotionGrid_AddRectangle(a, 125, 95, 112, 55);  // corners in any order
    const int expected[4][3] = {{0, 0, 0}, {-1, -1, -1}, {-1, -1, -1}, {0, 0, 0}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(MotionGrid_GetCell(a, i, j), expected[i][j]) << i << "," << j;
    EXPECT_EQ(MotionGrid_GetCell(a, 4, 0), -1) << "outside reads as forbidden";
    // The rectangle reaches far past the grid and is cut to it. Its lower edge at 60 is 10 pixels
    // below the origin, so only row 0 is cleared.
    MotionGrid_ClearRectangle(a, 0, 0, 1000, 60);
    EXPECT_EQ(MotionGrid_GetCell(a, 1, 0), 0);
    EXPECT_EQ(MotionGrid_GetCell(a, 1, 1), -1);
    MotionGrid_ClearCell(a, 2, 2);
    EXPECT_EQ(MotionGrid_GetCell(a, 2, 2), 0);
    MotionGrid_ClearAll(a);
    EXPECT_EQ(MotionGrid_GetCell(a, 1, 1), 0);
    MotionGrid_Destroy(a);
    // A destroyed grid reads as forbidden, just like a cell outside one.
    EXPECT_EQ(MotionGrid_GetCell(a, 0, 0), -1);
    EXPECT_EQ(Grid(1, 1), a) << "an empty slot is reused";
}

TEST_F(MotionGrids, QueueGrowsBeyondItsFirstSizeKeepingTheOrder) {
    // From the middle of a large open grid with diagonals the frontier
    // holds more than 4096 cells at once.
    const int32_t g = MotionGrid_Create(0, 0, 1040, 1040, 1, 1);
    ASSERT_GE(g, 0);
    // The goal is 519 columns and 520 rows away. Diagonal steps cover both at once, so the larger
    // distance counts: 520 steps and 521 points.
    ASSERT_TRUE(MotionGrid_Path(g, m_path, 520, 520, 1039, 0, true));
    const Points p = PointsOf(Path());
    EXPECT_EQ(p.front(), std::make_pair(520.0f, 520.0f));
    EXPECT_EQ(p.back(), std::make_pair(1039.0f, 0.0f));
    EXPECT_EQ(p.size(), size_t(520 + 1)) << "one diagonal step per cell";
    // Cells are one pixel wide here, so neighbouring points may differ by at most 1 each way; a
    // gap would mean that the order was lost when the queue grew.
    for (size_t k = 1; k < p.size(); ++k) {
        ASSERT_LE(std::abs(p[k].first - p[k - 1].first), 1.0f);
        ASSERT_LE(std::abs(p[k].second - p[k - 1].second), 1.0f);
    }
    EXPECT_TRUE(OnlyFreeOrForbidden(g));
}

TEST_F(MotionGrids, CopiesIntoADataStructureGrid) {
    const int32_t g = Grid(3, 2);
    MotionGrid_AddCell(g, 2, 1);
    int32_t count = 0;
    // The count tells how many slots the table has, so count + 3 is surely an index that holds no
    // grid.
    DS_Grid_GetTable(&count);
    testsupport::CaptureConsole console;
    tagIConsole* saved = OutputConsole;
    OutputConsole = &console;
    const bool dialogs = g_ErrorDialogs;
    g_ErrorDialogs = false;
    MotionGrid_ToDSGrid(g, count + 3);
    EXPECT_NE(console.out.find("Invalid source or destination grid"), std::string::npos);

    const int32_t wrong = DS_GridTable.AllocIndex();
    // Two by three has as many cells as three by two, so the width and height have to be compared,
    // not the number of cells.
    DS_GridTable.slots[wrong] = new CDS_Grid(2, 3);
    MotionGrid_ToDSGrid(g, wrong);
    EXPECT_NE(console.out.find("Error, grid sizes do not match (mp_grid_to_ds_grid) "), std::string::npos);
    const int32_t right = DS_GridTable.AllocIndex();
    DS_GridTable.slots[right] = new CDS_Grid(3, 2);
    MotionGrid_ToDSGrid(g, right);
    // The capturing console is local to this test, so the old one is put back before it goes.
    OutputConsole = saved;
    g_ErrorDialogs = dialogs;
    EXPECT_EQ(ErrorQuitting, 0) << "not fatal";
    // The cell marked at 2,1 arrives as -1 and a free one as 0, with the same column and row order
    // in both grids.
    EXPECT_EQ(DS_GridTable.slots[right]->Get(2, 1)->real, -1);
    EXPECT_EQ(DS_GridTable.slots[right]->Get(1, 1)->real, 0);
    for (int32_t id : {wrong, right}) {
        // The slots were filled by hand, so they are emptied by hand; the null keeps the shared
        // table from pointing at a deleted grid.
        delete DS_GridTable.slots[id];
        DS_GridTable.slots[id] = nullptr;
    }
}

}  // namespace
