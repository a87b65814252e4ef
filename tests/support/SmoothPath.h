// Where a smooth path of given control points runs, worked out apart from
// the path class: each curve goes from the middle of one leg to the middle
// of the next, with the control point between as its control.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "Files/Path/Path_Class.h"

namespace testsupport {

// How far (x, y) lies from the nearest of the path's curves (the straight
// first and last half legs of an open path are not among them).
inline double DistanceToSmoothPath(const std::vector<PathPoint>& points, bool closed, double x, double y) {
    struct Curve {
        double sx, sy, kx, ky, ex, ey;
    };
    const int n = int(points.size());
    const int last = closed ? n : n - 2;
    // Nearest boxes first: a curve stays inside the box of its ends and its control point.
    std::vector<std::pair<double, Curve>> curves;
    for (int i = 1; i <= last; ++i) {
        const PathPoint& u = points[(i - 1) % n];
        const PathPoint& v = points[i % n];
        const PathPoint& w = points[(i + 1) % n];
        const Curve c = {(double(u.x) + v.x) / 2, (double(u.y) + v.y) / 2, v.x, v.y,
                         (double(v.x) + w.x) / 2, (double(v.y) + w.y) / 2};
        const double outX = std::max({std::min({c.sx, c.kx, c.ex}) - x, x - std::max({c.sx, c.kx, c.ex}), 0.0});
        const double outY = std::max({std::min({c.sy, c.ky, c.ey}) - y, y - std::max({c.sy, c.ky, c.ey}), 0.0});
        curves.push_back({outX * outX + outY * outY, c});
    }
    std::sort(curves.begin(), curves.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    double best = std::numeric_limits<double>::infinity();
    for (const auto& [boxDistance, c] : curves) {
        if (boxDistance >= best) break;
        constexpr int kSteps = 4096;
        for (int k = 0; k <= kSteps; ++k) {
            const double t = double(k) / kSteps, a = (1 - t) * (1 - t), b = 2 * t * (1 - t), d = t * t;
            const double dx = a * c.sx + b * c.kx + d * c.ex - x, dy = a * c.sy + b * c.ky + d * c.ey - y;
            best = std::min(best, dx * dx + dy * dy);
        }
    }
    return std::sqrt(best);
}

}  // namespace testsupport
