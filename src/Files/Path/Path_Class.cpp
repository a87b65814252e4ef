#include "Files/Path/Path_Class.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Files/Base/Console.h"
#include "Platform/MemoryManager.h"

namespace {

constexpr double kPi = 3.1415927;

// A loaded path keeps the precision it was stored with, however deep; what
// that costs is bounded instead. A smooth path may make what a precision of
// 8 or less could (255 points a curve, and its two ends), at least 65,536
// points and at most 4,194,304. A curve that would make more is not cut
// short, which would leave the rest of the path one straight line: it is
// built whole at the deepest precision whose points fit, below 8 too (past
// some 16,000 control points far apart even 8 does not fit). Precision 1,
// one point a control point, always fits, past the ceiling too: the
// straight kind makes as many.
constexpr int64_t kPointFloor = int64_t(1) << 16;
constexpr int64_t kPointCeiling = int64_t(1) << 22;
// Legs halve at each level, so a curve between finite points stops within
// some 130 levels; past that only legs that cannot shrink (coordinates so
// large that their steps exceed 4 pixels, or infinite) would go deeper.
constexpr int kMaxDepth = 160;

float ReadF32(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
int32_t ReadS32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

CPath::~CPath() {
    MemoryManager::Free(m_points);
    MemoryManager::Free(m_computed);
}

bool CPath::LoadFromChunk(const uint8_t* entry, uint32_t size) {
    if (size < 20) return false;
    const int32_t n = ReadS32(entry + 16);
    if (n < 0 || uint32_t(n) > (size - 20) / 12) return false;
    ClearPoints();
    m_kind = ReadS32(entry + 4);
    m_closed = ReadS32(entry + 8) != 0;
    m_precision = ReadS32(entry + 12);  // kept as stored: Recompute bounds its cost
    Reserve(n);
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* p = entry + 20 + 12 * size_t(i);
        InsertRaw(m_count, ReadF32(p), ReadF32(p + 4), ReadF32(p + 8));
    }
    Recompute();
    return true;
}

void CPath::Assign(const CPath* other) {
    if (other == this) return;
    ClearPoints();
    m_kind = other->m_kind;
    m_closed = other->m_closed;
    m_precision = other->m_precision;
    Reserve(other->m_count);
    for (int i = 0; i < other->m_count; ++i) {
        const PathPoint& p = other->m_points[i];
        InsertRaw(m_count, p.x, p.y, p.speed);
    }
    Recompute();
}

// An empty path has length 0 at once, as after any other edit of its
// points: a length kept from before would let path_start take a path with
// no points and send the instance to (0, 0).
void CPath::ClearPoints() {
    MemoryManager::Free(m_points);
    MemoryManager::Free(m_computed);
    m_points = nullptr;
    m_computed = nullptr;
    m_capacity = m_computedCapacity = 0;
    m_count = m_computedCount = 0;
    m_length = 0;
}

int CPath::AddPoint(float x, float y, float speed) {
    InsertPoint(m_count, x, y, speed);
    return m_count - 1;
}

void CPath::InsertPoint(int index, float x, float y, float speed) {
    if (index < 0 || index > m_count) return;
    InsertRaw(index, x, y, speed);
    Recompute();
}

void CPath::InsertRaw(int index, float x, float y, float speed) {
    if (m_count >= m_capacity) {
        m_capacity = m_count + 5;
        m_points = static_cast<PathPoint*>(MEM_REALLOC(m_points, sizeof(PathPoint) * size_t(m_capacity)));
    }
    std::memmove(m_points + index + 1, m_points + index, sizeof(PathPoint) * size_t(m_count - index));
    m_points[index] = {x, y, speed};
    ++m_count;
}

// Room for count points at once, so that a long path is not grown five
// points at a time.
void CPath::Reserve(int count) {
    if (count <= m_capacity) return;
    m_capacity = count;
    m_points = static_cast<PathPoint*>(MEM_REALLOC(m_points, sizeof(PathPoint) * size_t(m_capacity)));
}

void CPath::ChangePoint(int index, float x, float y, float speed) {
    if (index < 0 || index >= m_count) return;
    m_points[index] = {x, y, speed};
    Recompute();
}

void CPath::DeletePoint(int index) {
    if (index < 0 || index >= m_count) return;
    std::memmove(m_points + index, m_points + index + 1, sizeof(PathPoint) * size_t(m_count - index - 1));
    --m_count;
    Recompute();
}

const PathPoint& CPath::GetPoint(int index) const {
    static const PathPoint none = {0, 0, 0};
    return index >= 0 && index < m_count ? m_points[index] : none;
}

void CPath::SetKind(int kind) {
    m_kind = kind == 1 ? 1 : 0;
    Recompute();
}

void CPath::SetClosed(bool closed) {
    m_closed = closed;
    Recompute();
}

void CPath::SetPrecision(int precision) {
    m_precision = precision < 0 ? 0 : precision > 8 ? 8 : precision;
    Recompute();
}

void CPath::AddComputed(float x, float y, float speed) {
    if (m_computedCount >= m_computedCapacity) {
        m_computedCapacity = m_computedCount < 16 ? 16 : m_computedCount * 2;
        m_computed = static_cast<PathComputedPoint*>(
            MEM_REALLOC(m_computed, sizeof(PathComputedPoint) * size_t(m_computedCapacity)));
    }
    m_computed[m_computedCount++] = {x, y, speed, 0};
}

int CPath::PointLimit() const {
    const int64_t wanted = std::max(kPointFloor, 255 * int64_t(m_count) + 2);
    return int(std::max(std::min(wanted, kPointCeiling), int64_t(m_count) + 2));
}

void CPath::Recompute() {
    m_computedCount = 0;
    if (m_kind == 1) ComputeSmooth();
    else ComputeStraight();
    ComputeDistances();
}

void CPath::ComputeStraight() {
    for (int i = 0; i < m_count; ++i) AddComputed(m_points[i].x, m_points[i].y, m_points[i].speed);
    if (m_closed && m_count > 0) AddComputed(m_points[0].x, m_points[0].y, m_points[0].speed);
}

namespace {

PathPoint Mid(const PathPoint& a, const PathPoint& b) {
    return {float((double(a.x) + b.x) / 2), float((double(a.y) + b.y) / 2), float((double(a.speed) + b.speed) / 2)};
}
double Dist2(const PathPoint& a, const PathPoint& b) {
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
    return dx * dx + dy * dy;
}

// Walks, in order, the halvings of the quadratic curve from s to e with
// control k: the halving at level l (the whole curve is level 1) is made
// while l <= cap, and goes on into its halves while the legs of its control
// polygon are longer than 4 pixels. visit (middle point) may lower cap.
template <class Visit>
void WalkCurve(int level, const int& cap, const PathPoint& s, const PathPoint& k, const PathPoint& e, Visit& visit) {
    if (level > cap) return;
    const PathPoint m = {float((double(s.x) + 2.0 * k.x + e.x) / 4), float((double(s.y) + 2.0 * k.y + e.y) / 4),
                         float((double(s.speed) + 2.0 * k.speed + e.speed) / 4)};
    if (Dist2(s, k) > 16) WalkCurve(level + 1, cap, s, Mid(s, k), m, visit);
    if (level > cap) return;
    visit(m);
    if (Dist2(k, e) > 16) WalkCurve(level + 1, cap, m, Mid(k, e), e, visit);
}

}  // namespace

template <class Visit>
void CPath::WalkCurves(const int& cap, Visit& visit) const {
    const int n = m_count;
    const int last = m_closed ? n : n - 2;
    for (int i = 1; i <= last; ++i) {
        const PathPoint& u = m_points[(i - 1) % n];
        const PathPoint& v = m_points[i % n];
        const PathPoint& w = m_points[(i + 1) % n];
        WalkCurve(1, cap, Mid(u, v), v, Mid(v, w), visit);
    }
}

// Whether the curves make at most budget points at depth; the count stops
// as soon as they make more, so it never costs more than the budget.
bool CPath::FitsAt(int depth, int64_t budget) const {
    int64_t made = 0;
    int cap = depth;
    auto count = [&](const PathPoint&) {
        if (++made > budget) cap = 0;
    };
    WalkCurves(cap, count);
    return made <= budget;
}

// The deepest depth up to wanted whose curves make at most budget points.
// Legs of 4 pixels or less end a curve's halving early, so what a depth
// makes is only known by counting; the depth at which every curve could make
// all its 2^depth - 1 points fits in any case, and the rest is a binary
// search of a few bounded counts.
int CPath::DeepestDepthWithin(int wanted, int64_t curves, int64_t budget) const {
    int lo = 0;
    while (lo < wanted && lo < 32 && curves * ((int64_t(1) << (lo + 1)) - 1) <= budget) ++lo;
    int hi = wanted;
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (FitsAt(mid, budget)) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

void CPath::ComputeSmooth() {
    const int n = m_count;
    if (n == 0) return;
    const int wanted = std::clamp(m_precision, 0, kMaxDepth);
    const int64_t curves = m_closed ? n : std::max(n - 2, 0);
    const int64_t ends = m_closed ? 1 : 2;
    const int limit = PointLimit();
    const int depth = DeepestDepthWithin(wanted, curves, limit - ends);
    // Told again when the precisions it names change (a path grown further
    // is built shallower still), not at every change of the path.
    if (depth < wanted && (depth != m_toldDepth || m_precision != m_toldPrecision)) {
        m_toldDepth = depth;
        m_toldPrecision = m_precision;
        Console_Notice("Path %s: precision %d over %d points would make more than %d points; its curve is built at "
                       "precision %d\n",
                       m_label.empty() ? "(unnamed)" : m_label.c_str(), m_precision, n, limit, depth);
    }

    if (!m_closed) AddComputed(m_points[0].x, m_points[0].y, m_points[0].speed);
    auto add = [this](const PathPoint& m) { AddComputed(m.x, m.y, m.speed); };
    WalkCurves(depth, add);
    if (!m_closed) {
        AddComputed(m_points[n - 1].x, m_points[n - 1].y, m_points[n - 1].speed);
    } else if (m_computedCount > 0) {
        const PathComputedPoint first = m_computed[0];
        AddComputed(first.x, first.y, first.speed);
    }
}

void CPath::ComputeDistances() {
    m_length = 0;
    if (m_computedCount == 0) return;
    m_computed[0].distance = 0;
    for (int i = 1; i < m_computedCount; ++i) {
        const double dx = double(m_computed[i].x) - m_computed[i - 1].x;
        const double dy = double(m_computed[i].y) - m_computed[i - 1].y;
        m_computed[i].distance = float(m_computed[i - 1].distance + std::sqrt(dx * dx + dy * dy));
    }
    m_length = m_computed[m_computedCount - 1].distance;
}

void CPath::GetPosition(double t, double* x, double* y, double* speed) const {
    *x = 0;
    *y = 0;
    *speed = 100;
    if (m_computedCount == 0) return;
    const PathComputedPoint* p = m_computed;
    if (m_computedCount == 1 || m_length == 0 || t <= 0) {
        *x = p[0].x, *y = p[0].y, *speed = p[0].speed;
        return;
    }
    if (t >= 1) {
        const PathComputedPoint& l = p[m_computedCount - 1];
        *x = l.x, *y = l.y, *speed = l.speed;
        return;
    }
    const double d = double(m_length) * t;
    int i = 0;
    while (i < m_computedCount - 2 && !(d < p[i + 1].distance)) ++i;
    if (p[i].distance == p[i + 1].distance) {
        *x = p[i].x, *y = p[i].y, *speed = p[i].speed;
        return;
    }
    const double f = (d - p[i].distance) / (double(p[i + 1].distance) - p[i].distance);
    *x = p[i].x + (double(p[i + 1].x) - p[i].x) * f;
    *y = p[i].y + (double(p[i + 1].y) - p[i].y) * f;
    *speed = p[i].speed + (double(p[i + 1].speed) - p[i].speed) * f;
}

double CPath::GetX(double t) const {
    double x, y, s;
    GetPosition(t, &x, &y, &s);
    return x;
}
double CPath::GetY(double t) const {
    double x, y, s;
    GetPosition(t, &x, &y, &s);
    return y;
}
double CPath::GetSpeed(double t) const {
    double x, y, s;
    GetPosition(t, &x, &y, &s);
    return s;
}

void CPath::Reverse() {
    for (int i = 0, j = m_count - 1; i < j; ++i, --j) {
        const PathPoint t = m_points[i];
        m_points[i] = m_points[j];
        m_points[j] = t;
    }
    Recompute();
}

void CPath::Shift(float dx, float dy) {
    for (int i = 0; i < m_count; ++i) {
        m_points[i].x += dx;
        m_points[i].y += dy;
    }
    Recompute();
}

void CPath::Append(const CPath* other) {
    if (other == nullptr || other->m_count == 0) return;
    const int n = other->m_count;  // other may be this path
    Reserve(m_count + n);
    for (int i = 0; i < n; ++i) {
        const PathPoint p = other->m_points[i];
        InsertRaw(m_count, p.x, p.y, p.speed);
    }
    Recompute();
}

void CPath::GetCentre(float* x, float* y) const {
    float minX = 1e8f, maxX = -1e8f, minY = 1e8f, maxY = -1e8f;
    for (int i = 0; i < m_count; ++i) {
        if (m_points[i].x < minX) minX = m_points[i].x;
        if (m_points[i].x > maxX) maxX = m_points[i].x;
        if (m_points[i].y < minY) minY = m_points[i].y;
        if (m_points[i].y > maxY) maxY = m_points[i].y;
    }
    *x = (minX + maxX) / 2;
    *y = (minY + maxY) / 2;
}

void CPath::Mirror() {
    float cx, cy;
    GetCentre(&cx, &cy);
    for (int i = 0; i < m_count; ++i) m_points[i].x = 2 * cx - m_points[i].x;
    Recompute();
}

void CPath::Flip() {
    float cx, cy;
    GetCentre(&cx, &cy);
    for (int i = 0; i < m_count; ++i) m_points[i].y = 2 * cy - m_points[i].y;
    Recompute();
}

void CPath::Rotate(float angle) {
    float cx, cy;
    GetCentre(&cx, &cy);
    const double a = angle * kPi / 180, c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < m_count; ++i) {
        const double x = double(m_points[i].x) - cx, y = double(m_points[i].y) - cy;
        m_points[i].x = float(cx + c * x + s * y);
        m_points[i].y = float(cy + c * y - s * x);
    }
    Recompute();
}

void CPath::Rescale(float xscale, float yscale) {
    float cx, cy;
    GetCentre(&cx, &cy);
    for (int i = 0; i < m_count; ++i) {
        m_points[i].x = float(cx + (double(m_points[i].x) - cx) * xscale);
        m_points[i].y = float(cy + (double(m_points[i].y) - cy) * yscale);
    }
    Recompute();
}

int CPath::DrawVertices(double x, double y, bool absolute, float* out, int capacity) const {
    double x0, y0, s;
    GetPosition(0, &x0, &y0, &s);
    const double ox = absolute ? x : x - x0, oy = absolute ? y : y - y0;
    const double segments = std::nearbyint(double(m_length) * 0.25);
    if (!(segments >= 1)) return 0;
    // A strip longer than the caller holds is cut where the primitive builder
    // would cut it: the first vertices still step by the whole count.
    const int n = segments + 1 > double(capacity) ? capacity : int(segments) + 1;
    for (int i = 0; i < n && out != nullptr; ++i) {
        double px, py;
        GetPosition(double(i) / segments, &px, &py, &s);
        out[2 * i] = float(px + ox);
        out[2 * i + 1] = float(py + oy);
    }
    return n;
}
