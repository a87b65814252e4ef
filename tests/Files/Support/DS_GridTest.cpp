/*
 * Exercises the priority queue and the grid directly as C++ objects, without a running game.
 * Inputs are Val temporaries that release themselves, and results are mostly compared as the short
 * texts that Show makes, so kind and content are checked together. The shared fixture compares the
 * count of memory-manager blocks after each test with the count before it, so a cell or entry that
 * is not released fails the test even when its values were right.
 */
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DSTestUtil.h"
#include "Files/Base/Common.h"
#include "Files/Support/DS_Grid.h"
#include "Files/Support/DS_Priority.h"
#include "support/ConsoleCapture.h"

using dstest::DSFixture;
using dstest::Show;
using dstest::Val;

namespace {

class DSPriority : public DSFixture {};

TEST_F(DSPriority, LowestIndexWinsTiesAndTheLastEntryFillsTheGap) {
    CDS_Priority q;
    // Both temporaries release their values at the end of the statement, so the queue has to keep
    // copies of its own.
    q.Add(Val("a").p(), Val(3).p());
    q.Add(Val("b").p(), Val(1).p());
    q.Add(Val("c").p(), Val(1).p());
    EXPECT_EQ(Show(q.FindMin()), "s:b");
    EXPECT_EQ(Show(q.FindMax()), "s:a");
    Val out;
    q.DeleteMin(out.p());
    EXPECT_EQ(Show(out.p()), "s:b");
    ASSERT_EQ(q.Size(), 2);
    EXPECT_EQ(Show(&q.GetValues()[0]), "s:a");
    EXPECT_EQ(Show(&q.GetValues()[1]), "s:c");  // moved from the end
    EXPECT_EQ(Show(&q.GetPriorities()[1]), "r:1");
    EXPECT_EQ(q.GetValues()[2].kind, VALUE_REAL);  // the vacated slot owns nothing

    q.ChangePriority(Val("c").p(), Val(9).p());
    EXPECT_EQ(Show(q.FindPriority(Val("c").p())), "r:9");
    EXPECT_EQ(q.FindPriority(Val("zz").p()), nullptr);
    Val max;
    q.DeleteMax(max.p());
    EXPECT_EQ(Show(max.p()), "s:c");
    q.DeleteValue(Val("a").p());
    EXPECT_TRUE(q.Empty());
    Val none("preset");
    Value_Free(none.p());
    // Taking from an empty queue still writes the output, as a real 0, while FindMin answers with
    // a null pointer.
    q.DeleteMin(none.p());
    EXPECT_EQ(Show(none.p()), "r:0");
    EXPECT_EQ(q.FindMin(), nullptr);
}

TEST_F(DSPriority, AssignCopiesEntries) {
    CDS_Priority a, b;
    a.Add(Val("x").p(), Val(2).p());
    b.Add(Val("old").p(), Val(1).p());
    b.Assign(&a);
    // Clearing the source first shows that the target owns its copies; the size of 1 below shows
    // that "old" was replaced, not kept beside "x".
    a.Clear();
    EXPECT_EQ(b.Size(), 1);
    EXPECT_EQ(Show(b.FindMax()), "s:x");
}

class DSGrid : public DSFixture {
protected:
    // The cells a disk covers, by marking them with a set operation.
    static std::set<std::pair<int, int>> DiskCells(int w, int h, double x, double y, double r) {
        // Cells of a new grid are real 0, so those that read 1 afterwards are exactly the ones the
        // disk reached.
        CDS_Grid g(w, h);
        g.DiskOperation(DS_OP_SET, x, y, r, Val(1).p());
        std::set<std::pair<int, int>> out;
        for (int i = 0; i < w; ++i)
            for (int j = 0; j < h; ++j)
                if (g.Get(i, j)->real == 1) out.insert({i, j});
        return out;
    }
    static std::vector<std::string> Column(CDS_Grid& g, int x) {
        std::vector<std::string> out;
        for (int y = 0; y < g.GetHeight(); ++y) out.push_back(Show(g.Get(x, y)));
        return out;
    }
};

TEST_F(DSGrid, DisksAndRectanglesAreClipped) {
    using Cells = std::set<std::pair<int, int>>;
    EXPECT_EQ(DiskCells(5, 5, 2, 3, 0), (Cells{{2, 3}}));
    EXPECT_EQ(DiskCells(5, 5, 2.5, 3, 0), Cells{});
    // A cell at exactly the radius counts, so (1,0) and (0,1) are in, while (1,1) lies about 1.41
    // away and is out.
    EXPECT_EQ(DiskCells(5, 5, 0, 0, 1), (Cells{{0, 0}, {1, 0}, {0, 1}}));
    EXPECT_EQ(DiskCells(3, 3, 1, 1, 100).size(), 9u);
    EXPECT_EQ(DiskCells(3, 3, 1, 1, -1), Cells{});
    EXPECT_EQ(DiskCells(3, 3, NAN, 1, 1), Cells{});

    CDS_Grid g(4, 4);
    // The corners come reversed and partly outside: they are ordered to x -3..5 and y 2..5, then
    // clipped to x 0..3 and y 2..3, which is 8 cells. Both sums are 8, so nothing was added above
    // row 2.
    g.RegionOperation(DS_OP_ADD, 5, 5, -3, 2, Val(1).p());
    Val sum;
    g.GetSum(sum.p(), 0, 0, 3, 3);
    EXPECT_EQ(sum.v.real, 8);  // x 0..3, y 2..3
    g.GetSum(sum.p(), 0, 2, 3, 3);
    EXPECT_EQ(sum.v.real, 8);
}

TEST_F(DSGrid, CellOutOfBoundsIsLoggedAndChangesNothing) {
    testsupport::ConsoleCapture capture;
    CDS_Grid g(4, 4);
    // The leading 3 is the grid number shown in the message. Column 4 is the first one past a
    // width of 4, and (3,3) below is the last valid cell.
    g.CellOperation(3, DS_OP_SET, 4, 0, Val(1).p());
    EXPECT_NE(capture.text().find("Grid 3, index out of bounds writing [4,0] - size is [4,4]\n"), std::string::npos);
    g.CellOperation(3, DS_OP_ADD, 3, 3, Val(2).p());
    EXPECT_EQ(g.Get(3, 3)->real, 2);
}

TEST_F(DSGrid, RegionCopyWithinOneGridDoesNotSmear) {
    // Moving a 2x2 block inside one grid must give what copying it from an
    // untouched twin gives, whatever the direction.
    int moves[][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {0, 0}};
    for (auto& m : moves) {
        CDS_Grid g(4, 4), expected(4, 4), pristine(4, 4);
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y)
                for (CDS_Grid* t : {&g, &expected, &pristine}) t->Get(x, y)->real = 1 + x + 4 * y;
        // Row 1 starts as 5 6 7 8. Moving the block one to the right must give 5 6 6 7; a plain
        // left-to-right copy would read the cell it had just overwritten and give 5 6 6 6.
        g.GridRegionOperation(DS_OP_SET, &g, 1, 1, 2, 2, 1 + m[0], 1 + m[1]);
        expected.GridRegionOperation(DS_OP_SET, &pristine, 1, 1, 2, 2, 1 + m[0], 1 + m[1]);
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y)
                EXPECT_EQ(g.Get(x, y)->real, expected.Get(x, y)->real)
                    << "move " << m[0] << "," << m[1] << " cell " << x << "," << y;
    }
}

TEST_F(DSGrid, RegionCopyClipsAtNegativeTargetsAndEdges) {
    CDS_Grid src(3, 3), dst(3, 3);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) src.Get(x, y)->real = 10 * x + y;
    // Source column 0 would land on x = -1 and is dropped, so columns 1 and 2 (10 and 20) land on
    // x 0 and 1. Source rows 1 and 2 would fall on y 3 and 4 and are cut.
    dst.GridRegionOperation(DS_OP_SET, &src, 0, 0, 2, 2, -1, 2);  // starts one column in, cut below
    EXPECT_EQ(dst.Get(0, 2)->real, 10);
    EXPECT_EQ(dst.Get(1, 2)->real, 20);
    EXPECT_EQ(dst.Get(2, 2)->real, 0);
    EXPECT_EQ(dst.Get(0, 0)->real, 0);
}

TEST_F(DSGrid, StatisticsFollowTheFirstKindScanned) {
    CDS_Grid g(2, 2);
    g.Get(0, 0)->kind = VALUE_REAL;
    Value_SetString(g.Get(0, 0), "m");
    g.Get(0, 1)->real = 50;
    Value_SetString(g.Get(1, 0), "z");
    g.Get(1, 1)->real = -5;
    Val max, min, sum, mean;
    g.GetMax(max.p(), 0, 0, 1, 1);
    g.GetMin(min.p(), 0, 0, 1, 1);
    g.GetSum(sum.p(), 0, 0, 1, 1);
    g.GetMean(mean.p(), 0, 0, 1, 1);
    EXPECT_EQ(Show(max.p()), "s:z");  // the first cell is a string: reals are ignored
    EXPECT_EQ(Show(min.p()), "s:m");
    EXPECT_EQ(Show(sum.p()), "r:45");
    // Only the two reals count in the mean: (50 - 5) / 2 = 22.5, not a division by all four cells.
    EXPECT_EQ(Show(mean.p()), "r:22.5");
    g.GetMax(max.p(), 0, 1, 1, 1);
    EXPECT_EQ(Show(max.p()), "r:50");
    Val untouched("caller's");
    // The region lies wholly outside the grid, so no cell is scanned and the output keeps what the
    // caller had in it.
    g.GetMax(untouched.p(), 5, 5, 6, 6);
    EXPECT_EQ(Show(untouched.p()), "s:caller's");
    g.GetDiskSum(sum.p(), 1, 1, 0);
    EXPECT_EQ(Show(sum.p()), "r:-5");

    Val found;
    g.ValueX(found.p(), 0, 0, 1, 1, Val("z").p());
    EXPECT_EQ(found.v.real, 1);
    g.ValueY(found.p(), 0, 0, 1, 1, Val("z").p());
    EXPECT_EQ(found.v.real, 0);
    g.ValueExists(found.p(), 0, 0, 1, 1, Val(7).p());
    EXPECT_EQ(found.v.real, 0);
    g.ValueDiskX(found.p(), 0, 0, 1, Val(7).p());
    EXPECT_EQ(found.v.real, -1);
    g.ValueDiskExists(found.p(), 0, 0, 1, Val(50).p());
    EXPECT_EQ(found.v.real, 1);
}

TEST_F(DSGrid, ResizeKeepsTheOverlapAndSizesAreChecked) {
    CDS_Grid g(3, 3);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) Value_SetString(g.Get(x, y), std::to_string(x * 10 + y).c_str());
    g.Resize(2, 4);
    EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"s:10", "s:11", "s:12", "r:0"}));
    EXPECT_EQ(g.GetWidth(), 2);

    CDS_Grid negative(-5, 3);
    EXPECT_EQ(negative.Get(0, 0), nullptr);
    // The product is 2^40 cells, beyond a 32-bit count, so the grid ends up empty with width 0
    // instead of a small block from a wrapped product.
    CDS_Grid huge(1 << 20, 1 << 20);
    EXPECT_EQ(huge.GetWidth(), 0);
    EXPECT_EQ(huge.Get(0, 0), nullptr);
    g.SetSize(1 << 30, 1 << 30);
    EXPECT_EQ(g.GetWidth(), 0);
    CDS_Grid flat(4, 0);  // keeps the width it was given, but no cells
    EXPECT_EQ(flat.GetWidth(), 4);
    EXPECT_EQ(flat.Get(0, 0), nullptr);
}

TEST_F(DSGrid, SortMovesWholeRowsStringsBeforeReals) {
    CDS_Grid g(2, 5);
    double keys[] = {3, NAN, 1, 0, 2};
    for (int y = 0; y < 5; ++y) {
        g.Get(0, y)->real = keys[y];
        // The second column records each row's starting place, so after a sort it shows whether
        // whole rows moved: key 1 began in row 2 and must still sit beside 102.
        g.Get(1, y)->real = 100 + y;
    }
    Value_Free(g.Get(0, 3));
    Value_SetString(g.Get(0, 3), "s");
    g.Sort(0, 1);
    EXPECT_EQ(Column(g, 0), (std::vector<std::string>{"s:s", "r:1", "r:2", "r:3", "r:nan"}));
    EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"r:103", "r:102", "r:104", "r:100", "r:101"}));
    g.Sort(0, -1);
    EXPECT_EQ(Show(g.Get(0, 4)), "s:s");
    EXPECT_EQ(Show(g.Get(1, 4)), "r:103");
    g.Sort(2, 1);  // no such column
    EXPECT_EQ(Show(g.Get(0, 4)), "s:s");
}

TEST_F(DSGrid, ShuffleSwapsOnlyAcrossRowsAndColumns) {
    // With a single column both drawn x positions are 0, and a swap needs different columns as
    // well as different rows, so nothing can move.
    CDS_Grid line(1, 6);
    for (int y = 0; y < 6; ++y) line.Get(0, y)->real = y;
    line.Shuffle();
    for (int y = 0; y < 6; ++y) EXPECT_EQ(line.Get(0, y)->real, y);

    CDS_Grid g(3, 3);
    for (int i = 0; i < 9; ++i) g.Get(i % 3, i / 3)->real = i;
    Random_Seed(99);
    g.Shuffle();
    Random_Seed(99);
    double model[9];
    for (int i = 0; i < 9; ++i) model[i] = i;
    for (int n = 0; n < 72; ++n) {
        // The same seed replays the draws of Shuffle, so the order x1, x2, y1, y2 is part of what
        // is tested, and all four are drawn even when no swap follows. The 72 rounds are eight for
        // each of the nine cells.
        int x1 = Random_Int(3), x2 = Random_Int(3), y1 = Random_Int(3), y2 = Random_Int(3);
        if (x1 != x2 && y1 != y2) std::swap(model[x1 + 3 * y1], model[x2 + 3 * y2]);
    }
    for (int i = 0; i < 9; ++i) EXPECT_EQ(g.Get(i % 3, i / 3)->real, model[i]);
    Random_Seed(0);
}

}  // namespace
