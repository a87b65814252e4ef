/*
 * Checks how a path turns its control points into computed points, how a position from 0 to 1 is
 * looked up on them, what editing does to both, and how the global table of paths keeps its slots.
 * Make builds a path through the setters, which hold the precision to 0..8, while Load goes
 * through a packed chunk entry that keeps any precision. That second route leads to curves with
 * more points than a path may have, which are then built at a lower precision. The depth chosen
 * shows in the number of computed points and in one console line, so those tests capture the
 * console before loading.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Path/Path_Class.h"
#include "Files/Path/Path_Main.h"
#include "Platform/MemoryManager.h"
#include "support/ConsoleCapture.h"
#include "support/SmoothPath.h"

namespace {

// The caller deletes the path. Kind 0 is straight and 1 is smooth; the precision passes through
// SetPrecision, so values outside 0..8 are pulled in here.
CPath* Make(std::initializer_list<PathPoint> points, int kind, bool closed, int precision = 4) {
    auto* p = new CPath;
    p->SetKind(kind);
    p->SetClosed(closed);
    p->SetPrecision(precision);
    for (const PathPoint& q : points) p->AddPoint(q.x, q.y, q.speed);
    return p;
}

// --- construction -------------------------------------------------------------

TEST(PathCompute, ClosedStraightRepeatsTheFirstPoint) {
    CPath* p = Make({{0, 0, 100}, {10, 0, 100}, {10, 10, 100}, {0, 10, 100}}, 0, true);
    ASSERT_EQ(p->GetComputedCount(), 5);
    EXPECT_EQ(p->GetComputed(4).x, 0);
    EXPECT_EQ(p->GetComputed(4).y, 0);
    // The closing leg counts as well: four sides of 10, where the open path would have 30.
    EXPECT_FLOAT_EQ(p->GetLength(), 40);
    delete p;
}

TEST(PathCompute, OpenSmoothPathFollowsTheQuadraticThroughTheCorner) {
    CPath* p = Make({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, 1, false, 4);
    const int n = p->GetComputedCount();
    ASSERT_EQ(n, 2 + 15) << "the ends plus 2^4 - 1 middle points";
    EXPECT_EQ(p->GetComputed(0).x, 0);
    EXPECT_EQ(p->GetComputed(0).y, 0);
    EXPECT_EQ(p->GetComputed(n - 1).x, 100);
    EXPECT_EQ(p->GetComputed(n - 1).y, 100);
    // The curve from (50,0) with control (100,0) to (100,50): x = 100 - 50u^2, y = 50(1-u)^2.
    for (int i = 1; i < n - 1; ++i) {
        const PathComputedPoint& c = p->GetComputed(i);
        // Solves the x equation for the curve parameter and then tests y with it, so the check
        // does not depend on how the points are spaced. u goes from 1 at (50, 0) to 0 at (100,
        // 50).
        const double u = std::sqrt((100.0 - c.x) / 50.0);
        EXPECT_NEAR(c.y, 50 * (1 - u) * (1 - u), 1e-3) << "point " << i;
        // The first middle point has the start of the path before it, not another point of the
        // curve.
        if (i > 1) {
            EXPECT_GT(c.y, p->GetComputed(i - 1).y) << "in order along the curve";
        }
    }
    delete p;
}

TEST(PathCompute, ShortLegsStopTheSubdivision) {
    // Legs of 3 pixels: one middle point per curve whatever the precision.
    CPath* p = Make({{0, 0, 100}, {3, 0, 100}, {3, 3, 100}}, 1, false, 8);
    EXPECT_EQ(p->GetComputedCount(), 3);
    delete p;
}

TEST(PathCompute, ClosedSmoothPathWithPrecisionOne) {
    CPath* p = Make({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}, {0, 100, 100}}, 1, true, 1);
    // Four corners with one point each, plus the first one repeated to close the path. The middle
    // of the curve from (50, 0) over (100, 0) to (100, 50) is x = 50 / 4 + 100 / 2 + 100 / 4 =
    // 87.5 and y = 50 / 4 = 12.5.
    ASSERT_EQ(p->GetComputedCount(), 5);
    // One middle point per corner: the first is the corner (100,0) curve's middle.
    EXPECT_FLOAT_EQ(p->GetComputed(0).x, 87.5f);
    EXPECT_FLOAT_EQ(p->GetComputed(0).y, 12.5f);
    EXPECT_EQ(p->GetComputed(4).x, p->GetComputed(0).x);
    EXPECT_EQ(p->GetComputed(4).y, p->GetComputed(0).y);
    delete p;
}

TEST(PathCompute, SettersNormaliseKindAndPrecision) {
    CPath p;
    EXPECT_TRUE(p.GetClosed()) << "a new path is closed";
    EXPECT_EQ(p.GetPrecision(), 4);
    // A kind that is neither 0 nor 1 falls back to straight.
    p.SetKind(5);
    EXPECT_EQ(p.GetKind(), 0);
    p.SetKind(1);
    EXPECT_EQ(p.GetKind(), 1);
    p.SetPrecision(12);
    EXPECT_EQ(p.GetPrecision(), 8);
    p.SetPrecision(-3);
    EXPECT_EQ(p.GetPrecision(), 0);
}

// --- positions -------------------------------------------------------------------

TEST(PathPosition, TableOfPositions) {
    // Two legs of 100 make a length of 200, so t = 0.25 is 50 pixels along: halfway down the first
    // leg, with a speed halfway between 50 and 150. Outside 0..1 the nearer end answers.
    CPath* p = Make({{0, 0, 50}, {100, 0, 150}, {100, 100, 100}}, 0, false);
    struct Row {
        double t, x, y, speed;
    } rows[] = {
        {-1, 0, 0, 50}, {0, 0, 0, 50}, {0.25, 50, 0, 100}, {0.5, 100, 0, 150},
        {0.75, 100, 50, 125}, {1, 100, 100, 100}, {2, 100, 100, 100},
    };
    for (const Row& r : rows) {
        double x, y, s;
        p->GetPosition(r.t, &x, &y, &s);
        EXPECT_NEAR(x, r.x, 1e-4) << "t=" << r.t;
        EXPECT_NEAR(y, r.y, 1e-4) << "t=" << r.t;
        EXPECT_NEAR(s, r.speed, 1e-4) << "t=" << r.t;
    }
    delete p;
}

TEST(PathPosition, EmptyAndDegeneratePaths) {
    CPath empty;
    double x, y, s;
    // Without points the position is the origin, and the speed is 100 rather than 0.
    empty.GetPosition(0.5, &x, &y, &s);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(s, 100);
    // Both points coincide, so there is no length to measure t against.
    CPath* dot = Make({{7, 8, 30}, {7, 8, 60}}, 0, false);
    dot->GetPosition(0.5, &x, &y, &s);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(s, 30) << "a path of length 0 answers its first point";
    delete dot;
}

TEST(PathPosition, DuplicatePointsInsideThePath) {
    CPath* p = Make({{0, 0, 100}, {10, 0, 100}, {10, 0, 200}, {20, 0, 100}}, 0, false);
    double x, y, s;
    // Half of the length of 20 falls exactly on the leg of length 0. Interpolating along it would
    // divide 0 by 0, hence the check for NaN; which of the two speeds comes back is left open.
    p->GetPosition(0.5, &x, &y, &s);
    EXPECT_EQ(x, 10);
    EXPECT_FALSE(std::isnan(s));
    delete p;
}

// --- point editing and transformations ----------------------------------------------

TEST(PathEdit, PointOperationsIgnoreIndicesOutOfRange) {
    CPath* p = Make({{0, 0, 100}, {10, 0, 100}}, 0, false);
    p->InsertPoint(3, 1, 1, 1);
    p->InsertPoint(-1, 1, 1, 1);
    p->ChangePoint(2, 1, 1, 1);
    p->DeletePoint(2);
    EXPECT_EQ(p->GetCount(), 2);
    // An index out of range answers a point of speed 0 instead of failing.
    EXPECT_EQ(p->GetPoint(5).speed, 0);
    p->InsertPoint(1, 5, 5, 42);
    EXPECT_EQ(p->GetPoint(1).speed, 42);
    EXPECT_EQ(p->GetPoint(2).x, 10);
    p->DeletePoint(0);
    EXPECT_EQ(p->GetPoint(0).x, 5);
    // Enough additions to pass a small first allocation: two points remain from the edits above,
    // and 20 more make 22.
    for (int i = 0; i < 20; ++i) p->AddPoint(float(i), 0, 100);
    EXPECT_EQ(p->GetCount(), 22);
    delete p;
}

TEST(PathEdit, ClearingLeavesAPathOfLengthZeroThatKeepsItsSettings) {
    // A closed square of side 100, straight and smooth.
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        CPath* p = Make({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}, {0, 100, 100}}, kind, true, 3);
        // The smooth path cuts its corners and is shorter than 400, but still longer than 300, so
        // both kinds start from a real length.
        ASSERT_GT(p->GetLength(), 300);
        p->ClearPoints();
        EXPECT_EQ(p->GetLength(), 0);
        EXPECT_EQ(p->GetCount(), 0);
        EXPECT_EQ(p->GetComputedCount(), 0);
        // With nothing to draw the null buffer is not written to.
        EXPECT_EQ(p->DrawVertices(0, 0, true, nullptr, 0), 0);
        EXPECT_EQ(p->GetKind(), kind);
        EXPECT_TRUE(p->GetClosed());
        EXPECT_EQ(p->GetPrecision(), 3);
        p->AddPoint(0, 0, 100);
        p->AddPoint(30, 40, 100);
        // The closed straight path runs the leg of 50 there and back. The smooth one turns round
        // halfway between the middle of the leg and each point, at (7.5, 10) and (22.5, 30), which
        // are 25 apart: 50 there and back.
        EXPECT_FLOAT_EQ(p->GetLength(), kind == 0 ? 100 : 50);
        delete p;
    }
}

TEST(PathEdit, TransformationsAboutTheCentre) {
    // The centre of (0, 0) and (20, 10) is (10, 5). Rotating by 90 turns counterclockwise on
    // screen: the offset (-10, -5) becomes (-5, 10), giving (5, 15). Rescaling makes the same
    // offset (-20, -2.5), giving (-10, 2.5). Reverse carries the speeds along with their points.
    struct Row {
        const char* name;
        void (*apply)(CPath*);
        PathPoint first, second;
    } rows[] = {
        {"mirror", [](CPath* p) { p->Mirror(); }, {20, 0, 50}, {0, 10, 150}},
        {"flip", [](CPath* p) { p->Flip(); }, {0, 10, 50}, {20, 0, 150}},
        {"rotate", [](CPath* p) { p->Rotate(90); }, {5, 15, 50}, {15, -5, 150}},
        {"rescale", [](CPath* p) { p->Rescale(2, 0.5f); }, {-10, 2.5f, 50}, {30, 7.5f, 150}},
        {"shift", [](CPath* p) { p->Shift(3, -4); }, {3, -4, 50}, {23, 6, 150}},
        {"reverse", [](CPath* p) { p->Reverse(); }, {20, 10, 150}, {0, 0, 50}},
    };
    for (const Row& r : rows) {
        CPath* p = Make({{0, 0, 50}, {20, 10, 150}}, 0, false);
        r.apply(p);
        EXPECT_NEAR(p->GetPoint(0).x, r.first.x, 1e-4) << r.name;
        EXPECT_NEAR(p->GetPoint(0).y, r.first.y, 1e-4) << r.name;
        EXPECT_EQ(p->GetPoint(0).speed, r.first.speed) << r.name;
        EXPECT_NEAR(p->GetPoint(1).x, r.second.x, 1e-4) << r.name;
        EXPECT_NEAR(p->GetPoint(1).y, r.second.y, 1e-4) << r.name;
        // GetX reads a position on the path rather than a control point, so this fails if an
        // operation moves the points without computing the path again.
        EXPECT_NEAR(p->GetX(1), r.second.x, 1e-4) << r.name << ": recomputed";
        delete p;
    }
}

TEST(PathEdit, AppendCopiesThePointsEvenOfItself) {
    CPath* p = Make({{0, 0, 100}, {10, 0, 100}}, 0, false);
    // Source and target are the same list, which grows while it is copied; just the two points it
    // had at the start may be added. The path then goes 0, 10, 0, 10, three legs of 10.
    p->Append(p);
    EXPECT_EQ(p->GetCount(), 4);
    EXPECT_FLOAT_EQ(p->GetLength(), 30);
    p->Append(nullptr);
    EXPECT_EQ(p->GetCount(), 4);
    float cx, cy;
    CPath empty;
    empty.GetCentre(&cx, &cy);
    EXPECT_EQ(cx, 0);
    EXPECT_EQ(cy, 0);
    delete p;
}

TEST(PathDraw, SegmentsAreAQuarterOfTheLengthRoundedToEven) {
    CPath* p = Make({{0, 0, 100}, {10, 0, 100}}, 0, false);
    // Room for four vertices of an x and a y each, so even indices hold the x values.
    float v[8];
    EXPECT_EQ(p->DrawVertices(5, 5, false, v, 4), 3) << "10 * 0.25 = 2.5 rounds to 2 segments";
    EXPECT_EQ(v[0], 5);
    EXPECT_EQ(v[2], 10);
    EXPECT_EQ(v[4], 15);
    CPath* shortPath = Make({{0, 0, 100}, {1, 0, 100}}, 0, false);
    // 1 * 0.25 rounds to 0 segments, and no segments means no vertices, not one.
    EXPECT_EQ(shortPath->DrawVertices(0, 0, true, nullptr, 0), 0);
    // Two million segments: the strip is cut at what the caller holds, its
    // first vertices still 4 pixels apart.
    CPath* longPath = Make({{0, 0, 100}, {8e6f, 0, 100}}, 0, false);
    EXPECT_EQ(longPath->DrawVertices(0, 0, true, v, 4), 4);
    EXPECT_FLOAT_EQ(v[0], 0);
    EXPECT_FLOAT_EQ(v[2], 4);
    EXPECT_FLOAT_EQ(v[6], 12);
    delete longPath;
    delete shortPath;
    delete p;
}

// --- a loaded path -------------------------------------------------------------------

// A PATH entry: name offset (none), kind, closed, precision, count, points.
std::vector<uint8_t> Entry(int kind, bool closed, int precision, const std::vector<PathPoint>& points) {
    // The head is five 32-bit words, 20 bytes, and each point takes 12. Copying the points as a
    // block relies on PathPoint being three floats without padding.
    std::vector<uint8_t> e(20 + 12 * points.size());
    const int32_t head[5] = {0, kind, closed ? 1 : 0, precision, int32_t(points.size())};
    std::memcpy(e.data(), head, sizeof head);
    std::memcpy(e.data() + 20, points.data(), 12 * points.size());
    return e;
}

// Builds a smooth path from a packed entry; the caller deletes it. The label is set before loading
// because the load itself may write the line that names the path.
CPath* Load(int precision, const std::vector<PathPoint>& points, bool closed = false, const char* name = nullptr) {
    auto* p = new CPath;
    p->SetLabel(name);
    const std::vector<uint8_t> e = Entry(1, closed, precision, points);
    // EXPECT rather than ASSERT, as ASSERT can stand only in a function that returns void.
    EXPECT_TRUE(p->LoadFromChunk(e.data(), uint32_t(e.size())));
    return p;
}

TEST(PathLoad, KeepsItsStoredPrecisionAndItsCurveFollowsIt) {
    // Legs of 5000 pixels shrink to 4 only after 11 halvings: a precision of
    // 12 makes the curve finer than one of 8 can.
    const std::vector<PathPoint> corner = {{0, 0, 100}, {10000, 0, 100}, {10000, 10000, 100}};
    // 5000 / 2^10 is still 4.9 and 5000 / 2^11 is 2.4, so precision 8 stops the halving itself,
    // while at 12 the short legs may stop it first. That is why the finer count below has a range
    // and not one value.
    CPath* eight = Load(8, corner);
    CPath* twelve = Load(12, corner);
    EXPECT_EQ(eight->GetPrecision(), 8);
    EXPECT_EQ(twelve->GetPrecision(), 12);
    EXPECT_EQ(eight->GetComputedCount(), 2 + 255);
    EXPECT_GT(twelve->GetComputedCount(), 2 + 255);
    EXPECT_LE(twelve->GetComputedCount(), 2 + 4095);
    CPath copy;
    // Assign takes the loaded precision over as it is; going through SetPrecision would have cut
    // it to 8.
    copy.Assign(twelve);
    EXPECT_EQ(copy.GetPrecision(), 12);
    EXPECT_EQ(copy.GetComputedCount(), twelve->GetComputedCount());
    CPath* negative = Load(-3, corner);
    EXPECT_EQ(negative->GetPrecision(), -3) << "taken as it is";
    // A precision below 0 makes no middle points at all, which leaves the two ends.
    EXPECT_EQ(negative->GetComputedCount(), 2);
    delete negative;
    delete eight;
    delete twelve;
}

// The lines telling of a curve built shallower than its precision.
size_t Told(const std::string& out) {
    size_t told = 0;
    for (size_t at = 0; (at = out.find("its curve is built at precision ", at)) != std::string::npos; ++at) ++told;
    return told;
}

TEST(PathLoad, WhatADeepPrecisionMakesIsBoundedAndItsDepthIsToldOnce) {
    // Legs so long that halving them does not reach the short-leg stop early, with precisions from
    // 40 to two billion. Coordinates of 3e38 are close to the largest float, where adding two of
    // them as floats would already overflow.
    struct Case {
        int precision;
        std::vector<PathPoint> points;
    } const cases[] = {
        {64, {{0, 0, 100}, {1e30f, 0, 100}, {1e30f, 1e30f, 100}, {-1e30f, 1e30f, 100}}},
        {2000000000, {{0, 0, 100}, {1e30f, 0, 100}, {1e30f, 1e30f, 100}, {-1e30f, 1e30f, 100}}},
        {2000000000, {{-3e38f, -3e38f, 100}, {3e38f, -3e38f, 100}, {3e38f, 3e38f, 100}}},
        {40, {{0, 0, 100}, {1e6f, 0, 100}, {1e6f, 1e6f, 100}, {0, 1e6f, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.precision);
        testsupport::DebugConsoleCapture lines;
        size_t told = 0;
        for (bool closed : {false, true}) {
            // The capture serves both rounds, so each one counts only what was written from here
            // on.
            const size_t seen = lines.out.size();
            CPath* p = Load(c.precision, c.points, closed);
            EXPECT_EQ(p->GetPrecision(), c.precision);
            EXPECT_LE(p->GetComputedCount(), 65536);
            const PathComputedPoint& last = p->GetComputed(p->GetComputedCount() - 1);
            const PathComputedPoint& first = p->GetComputed(0);
            const PathPoint end = c.points.back();
            if (closed) EXPECT_TRUE(last.x == first.x && last.y == first.y) << "a closed path still ends at its start";
            else EXPECT_TRUE(last.x == end.x && last.y == end.y) << "an open path still ends at its last point";
            // A change that keeps the count keeps the depth: no second line.
            p->Shift(5, 5);
            p->ChangePoint(0, 1, 1, 100);
            // Counted before the next point is added, because a new number of points can change
            // the depth and bring another line.
            told += Told(lines.out.substr(seen));
            p->AddPoint(5, 5, 100);
            EXPECT_LE(p->GetComputedCount(), 65536);
            delete p;
        }
        // One line from the open path and one from the closed one.
        EXPECT_EQ(told, 2u) << "once for each path, not at each change: " << lines.out;
    }
}

TEST(PathLoad, ThePointsOfAPrecisionUpToEightAreNeverCut) {
    // 300 points in a zigzag of 10,000-pixel legs: 298 curves of 255 points each.
    std::vector<PathPoint> zigzag;
    for (int i = 0; i < 300; ++i) zigzag.push_back({float(i) * 10000, float(i % 2) * 10000, 100});
    testsupport::DebugConsoleCapture lines;
    CPath* p = Load(8, zigzag);
    // These 75,992 points are more than the 65,536 allowed to a short path, yet they stay whole
    // and no line is written: the bound grows with the number of control points.
    EXPECT_EQ(p->GetComputedCount(), 2 + 298 * 255);
    EXPECT_EQ(lines.out, "");
    delete p;
}

// A zigzag of control points 1,000 pixels apart across and down: at
// precision 8 each of its curves makes 255 points, at 9 more.
std::vector<PathPoint> Zigzag(int n) {
    std::vector<PathPoint> points;
    for (int i = 0; i < n; ++i) points.push_back({float(i) * 1000, float(i % 2) * 1000, 100});
    return points;
}

// Round and round a square of side 1,000: every curve is a corner whose legs
// are long enough for it to make all 2^d - 1 points up to precision 8.
std::vector<PathPoint> Laps(int n) {
    const PathPoint corners[4] = {{0, 0, 100}, {1000, 0, 100}, {1000, 1000, 100}, {0, 1000, 100}};
    std::vector<PathPoint> points;
    for (int i = 0; i < n; ++i) points.push_back(corners[i % 4]);
    return points;
}

// Most of the positions lie in the later half, where a curve cut off at its bound would leave the
// true one. The points may be a shorter list that describes the same curve, as with one lap in
// place of thousands.
void ExpectOnTheCurve(const CPath* p, const std::vector<PathPoint>& points, bool closed) {
    for (double t : {0.1, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95, 0.99}) {
        double x, y, s;
        p->GetPosition(t, &x, &y, &s);
        EXPECT_LT(testsupport::DistanceToSmoothPath(points, closed, x, y), 1.0) << "t=" << t << " at " << x << "," << y;
    }
}

TEST(PathLoad, ACurveWithMorePointsThanItsBoundIsBuiltWholeAtTheDeepestPrecisionThatFits) {
    // 1,000 control points allow 255,002 computed points: 998 curves of 255
    // fit, not at precision 9.
    CPath* sample = Load(9, Zigzag(100));
    EXPECT_GT(998 * int64_t(sample->GetComputedCount() - 2) / 98 + 2, 255002);
    delete sample;

    const std::vector<PathPoint> zigzag = Zigzag(1000);
    testsupport::DebugConsoleCapture lines;
    CPath* deep = Load(9, zigzag, false, "pth_long");
    EXPECT_EQ(deep->GetPrecision(), 9);
    // That is 254,492 points, just inside 255,002, which is 255 for each control point and 2 more.
    EXPECT_EQ(deep->GetComputedCount(), 2 + 998 * 255) << "every curve whole, at precision 8";
    ExpectOnTheCurve(deep, zigzag, false);
    const PathComputedPoint& last = deep->GetComputed(deep->GetComputedCount() - 1);
    // The end is exact: the last of the points 0 to 999 has an odd index and so lies at y = 1000.
    EXPECT_TRUE(last.x == 999000 && last.y == 1000);
    EXPECT_EQ(lines.out,
              "Path pth_long: precision 9 over 1000 points would make more than 255002 points; its curve is built "
              "at precision 8\n");
    delete deep;
}

TEST(PathLoad, EveryChangeBuildsTheWholeCurveWithinTheBound) {
    // 300 points of the zigzag: precision 9 does not fit, so after each change
    // the path is what the same path of precision 8 is.
    struct Change {
        const char* name;
        void (*apply)(CPath*);
    } const changes[] = {
        {"add", [](CPath* p) { p->AddPoint(300000, 0, 100); }},
        {"insert", [](CPath* p) { p->InsertPoint(150, 150000, 3000, 100); }},
        {"change", [](CPath* p) { p->ChangePoint(299, 299000, 5000, 100); }},
        {"delete", [](CPath* p) { p->DeletePoint(0); }},
        {"closed", [](CPath* p) { p->SetClosed(true); }},
        {"kind", [](CPath* p) {
             // Going to straight and back makes the path drop its curve and build it anew.
             p->SetKind(0);
             p->SetKind(1);
         }},
        {"reverse", [](CPath* p) { p->Reverse(); }},
        {"mirror", [](CPath* p) { p->Mirror(); }},
        {"flip", [](CPath* p) { p->Flip(); }},
        {"shift", [](CPath* p) { p->Shift(7, -9); }},
        {"rotate", [](CPath* p) { p->Rotate(30); }},
        {"rescale", [](CPath* p) { p->Rescale(2, 3); }},
        {"append", [](CPath* p) { p->Append(p); }},
        {"assign", [](CPath* p) {
             // The points travel out to a copy and back into the emptied path, so the precision of
             // 9 has to survive two assignments.
             CPath copy;
             copy.Assign(p);
             p->ClearPoints();
             p->Assign(&copy);
         }},
    };
    const std::vector<PathPoint> zigzag = Zigzag(300);
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        testsupport::DebugConsoleCapture lines;
        CPath* deep = Load(9, zigzag, false, "pth_zigzag");
        CPath* eight = Load(8, zigzag);
        const int before = deep->GetComputedCount();
        EXPECT_EQ(before, eight->GetComputedCount());
        c.apply(deep);
        c.apply(eight);
        EXPECT_EQ(deep->GetPrecision(), 9);
        ASSERT_EQ(deep->GetComputedCount(), eight->GetComputedCount());
        // Every 97th point is compared. 97 shares no factor with 255, so the samples fall on
        // different places of the curves.
        for (int i = 0; i < deep->GetComputedCount(); i += 97) {
            EXPECT_EQ(deep->GetComputed(i).x, eight->GetComputed(i).x) << i;
            EXPECT_EQ(deep->GetComputed(i).y, eight->GetComputed(i).y) << i;
        }
        EXPECT_EQ(lines.out.find("Path pth_zigzag: precision 9 over 300 points"), 0u) << lines.out;
        // The name begins at index 5, after "Path ", so a search from 6 misses the first one and
        // finds any second line.
        EXPECT_EQ(lines.out.find("pth_zigzag", 6), std::string::npos) << "one line for the path: " << lines.out;
        delete eight;
        delete deep;
    }
}

TEST(PathLoad, APathTooLongForPrecisionEightIsBuiltWholeBelowIt) {
    // 20,000 corners of 255 points pass the ceiling of 4,194,304; of 127 they fit.
    CPath* seven = Load(7, Laps(4), true);
    CPath* eight = Load(8, Laps(4), true);
    ASSERT_EQ(seven->GetComputedCount(), 1 + 4 * 127);
    ASSERT_EQ(eight->GetComputedCount(), 1 + 4 * 255);
    delete seven;
    delete eight;

    const std::vector<PathPoint> laps = Laps(20000);
    testsupport::DebugConsoleCapture lines;
    CPath* p = Load(8, laps, true, "pth_laps");
    // 2,540,001 points fit below the ceiling; at precision 8 there would be 5,100,001.
    EXPECT_EQ(p->GetComputedCount(), 1 + 20000 * 127);
    ExpectOnTheCurve(p, Laps(4), true);  // the same four corners
    EXPECT_EQ(lines.out,
              "Path pth_laps: precision 8 over 20000 points would make more than 4194304 points; its curve is built "
              "at precision 7\n");
    delete p;
}

TEST(PathLoad, TheLineIsWrittenAgainWhenThePrecisionItNamesChanges) {
    // A square of side 1,000,000 at precision 20: each corner could make
    // some 2^17 points, so the 65,536 a short path may have hold four
    // corners of 2^14 - 1 and eight of 2^13 - 1.
    const std::vector<PathPoint> square = {{0, 0, 100}, {1e6f, 0, 100}, {1e6f, 1e6f, 100}, {0, 1e6f, 100}};
    testsupport::DebugConsoleCapture lines;
    const std::unique_ptr<CPath> p(Load(20, square, true, "pth_big"));
    const std::string four =
        "Path pth_big: precision 20 over 4 points would make more than 65536 points; its curve is built at "
        "precision 14\n";
    EXPECT_EQ(lines.out, four);
    // 65,533 points fit within 65,536, while precision 15 would need 131,069.
    EXPECT_EQ(p->GetComputedCount(), 1 + 4 * 16383);
    // The same square twice round: eight corners under an unchanged bound, so the depth has to
    // drop by one and the new depth is told.
    p->Append(p.get());
    const std::string eight =
        "Path pth_big: precision 20 over 8 points would make more than 65536 points; its curve is built at "
        "precision 13\n";
    EXPECT_EQ(lines.out, four + eight);
    // 8 * 8,191 + 1 = 65,529, again just inside the bound.
    EXPECT_EQ(p->GetComputedCount(), 1 + 8 * 8191);
    p->Shift(3, 3);  // the same depth again: nothing more to tell
    EXPECT_EQ(lines.out, four + eight);
}

TEST(PathLoad, MoreControlPointsThanTheCeilingStillMakeOnePointACurve) {
    // Precision 1 makes no more points than the straight kind would, so a
    // path longer than the ceiling keeps the middle of each of its curves.
    const int n = (1 << 22) + 4;
    testsupport::DebugConsoleCapture lines;
    const std::unique_ptr<CPath> p(Load(2, Laps(n), true, "pth_huge"));
    // One middle point for each corner and the closing one, already above the ceiling. The bound
    // in the line is n + 2, so precision 1 fits whatever the length.
    ASSERT_EQ(p->GetComputedCount(), n + 1);
    for (int i = 0; i < 4; ++i) {
        // Looks at the middles of the last four curves, the ones that would be missing if the
        // points were cut at the ceiling.
        const PathComputedPoint& c = p->GetComputed(n - 4 + i);
        EXPECT_LT(testsupport::DistanceToSmoothPath(Laps(4), true, c.x, c.y), 1e-3) << i;
    }
    EXPECT_EQ(lines.out, "Path pth_huge: precision 2 over " + std::to_string(n) + " points would make more than " +
                             std::to_string(n + 2) + " points; its curve is built at precision 1\n");
}

// --- the table -------------------------------------------------------------------------

class PathTable : public ::testing::Test {
protected:
    void SetUp() override { m_blocks = MemoryManager::BlocksInUse(); }
    void TearDown() override {
        // This has to come before the comparison, since paths still in the table hold blocks that
        // would be counted as leaked.
        Path_Init();
        EXPECT_EQ(MemoryManager::BlocksInUse(), m_blocks) << "tracked blocks leaked";
    }
    int64_t m_blocks = 0;
};

TEST_F(PathTable, AddDuplicateAssignDelete) {
    EXPECT_EQ(Path_Add(), 0);
    EXPECT_EQ(Path_Add(), 1);
    EXPECT_STREQ(Path_GetName(1), "__newpath1");
    Path_Get(0)->AddPoint(0, 0, 100);
    Path_Get(0)->AddPoint(10, 0, 100);
    // The copy goes to a new slot at the end and gets a name made from that slot's number, not the
    // name of its source.
    const int copy = Path_Duplicate(0);
    EXPECT_EQ(copy, 2);
    EXPECT_EQ(Path_Get(copy)->GetCount(), 2);
    EXPECT_EQ(Path_Duplicate(7), -1);
    EXPECT_EQ(Path_Find("__newpath2"), 2);
    // Names are matched with their case.
    EXPECT_EQ(Path_Find("__NEWPATH2"), -1);

    // Deleting empties the slot but leaves the others where they are, so index 2 still means the
    // same path. A second delete finds nothing and answers false.
    EXPECT_TRUE(Path_Delete(1));
    EXPECT_FALSE(Path_Delete(1));
    EXPECT_STREQ(Path_GetName(1), "<undefined>");
    EXPECT_EQ(Path_GetCount(), 3) << "the table does not shrink";
    // The target comes first and the source second. An empty slot inside the table is a valid
    // target; index 9 lies outside it and is refused on either side.
    EXPECT_TRUE(Path_Assign(1, 0)) << "an empty target slot gets a new path";
    EXPECT_EQ(Path_Get(1)->GetCount(), 2);
    EXPECT_FALSE(Path_Assign(0, 0)) << "a path is not assigned to itself";
    EXPECT_FALSE(Path_Assign(9, 0));
    EXPECT_FALSE(Path_Assign(0, 9));
    EXPECT_EQ(Path_Get(-1), nullptr);
}

}  // namespace
