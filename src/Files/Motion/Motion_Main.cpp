/*
 * Moves an instance toward a point one step at a time, either straight or by turning past what
 * blocks it, and plans paths by repeating those steps. A step works out a candidate position, asks
 * Motion_IsFree about it and moves the instance only if it is free. The path planners walk the
 * real instance, record points as it goes, then put its position and direction back. Potential
 * steps share g_MotionPotential, so a change of settings affects every instance that takes one
 * afterwards.
 */
#include "Files/Motion/Motion_Main.h"

#include <cmath>

#include "Files/Object/Instance_Class.h"
#include "Files/Path/Path_Class.h"
#include "Files/Path/Path_Main.h"
#include "Files/Run/Run_Command.h"

MotionPotentialSettings g_MotionPotential;

namespace {

constexpr int32_t kAll = -3;
constexpr double kPi = 3.1415927;

double Distance(double x1, double y1, double x2, double y2) { return std::hypot(x2 - x1, y2 - y1); }

// Turns the instance to face (x, y) and moves it there.
void MoveTo(CInstance* inst, float x, float y) {
    // The direction comes from the old position, so it has to be set before the move.
    inst->SetDirection(float(Motion_PointDirection(inst->i_x, inst->i_y, x, y)));
    inst->SetPosition(x, y);
}

// Position and direction, put back after planning a path.
struct Saved {
    explicit Saved(CInstance* i) : inst(i), x(i->i_x), y(i->i_y), direction(i->i_direction) {}
    // No destructor does this, so each return after the walk has begun must call it.
    void Restore() const {
        inst->SetPosition(x, y);
        inst->SetDirection(direction);
    }
    CInstance* inst;
    float x, y, direction;
};

// The old points go before planning starts, so a plan that fails leaves its partial route in the
// path.
void StartPath(CPath* path) {
    path->ClearPoints();
    path->SetKind(0);
    path->SetClosed(false);
}

bool TryDirection(double direction, CInstance* inst, float step, int32_t object, bool checkAll) {
    // The limit is measured from the current facing, not from the direction to the goal.
    if (Motion_AngleDifference(direction, inst->i_direction) > g_MotionPotential.maxRotation) return false;
    const double r = direction * kPi / 180;
    // Room y grows downward, hence the minus: direction 90 gives dy = -1, which is up.
    const double dx = std::cos(r), dy = -std::sin(r);
    // With a step of 4 and ahead 3, the place 12 away must be free as well as the one 4 away.
    const double ahead = double(step) * g_MotionPotential.ahead;
    if (!Motion_IsFree(inst, float(inst->i_x + dx * ahead), float(inst->i_y + dy * ahead), object, checkAll))
        return false;
    const float nx = float(inst->i_x + dx * step), ny = float(inst->i_y + dy * step);
    if (!Motion_IsFree(inst, nx, ny, object, checkAll)) return false;
    inst->SetDirection(float(direction));
    inst->SetPosition(nx, ny);
    return true;
}

}  // namespace

bool Motion_IsFree(CInstance* instance, float x, float y, int32_t object, bool checkAll) {
    if (object != kAll) return !Command_PlaceMeeting(instance, object, x, y);
    return checkAll ? Command_PlaceEmpty(instance, x, y) : Command_PlaceFree(instance, x, y);
}

double Motion_PointDirection(double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1, dy = y2 - y1;
    if (dx == 0) return dy > 0 ? 270 : dy < 0 ? 90 : 0;
    const double d = std::atan2(dy, dx) * 180 / kPi;
    // atan2 measures clockwise here because y points down; dx = 1, dy = 1 gives 45, which becomes
    // 315.
    return d <= 0 ? -d : 360 - d;
}

double Motion_AngleDifference(double a, double b) {
    auto wrap = [](double v) {
        if (!std::isfinite(v)) return 0.0;
        v = std::fmod(v, 360.0);
        return v < 0 ? v + 360 : v;
    };
    // The shorter way round: 350 and 10 differ by 340, which becomes 20, so the result stays
    // within 0 to 180.
    double c = std::fabs(wrap(b) - wrap(a));
    return c > 180 ? 360 - c : c;
}

bool Motion_LinearStep(CInstance* inst, float x, float y, float stepSize, int32_t object, bool checkAll) {
    if (inst == nullptr) return false;
    if (inst->i_x == x && inst->i_y == y) return true;
    const double dist = Distance(inst->i_x, inst->i_y, x, y);
    bool arrived = true;
    float tx = x, ty = y;
    if (stepSize < dist) {
        arrived = false;
        // From (0, 0) to (30, 40) the distance is 50, so a step of 5 leads to (3, 4).
        tx = float(inst->i_x + (x - inst->i_x) * stepSize / dist);
        ty = float(inst->i_y + (y - inst->i_y) * stepSize / dist);
    }
    // A blocked last step still counts as arrived.
    if (Motion_IsFree(inst, tx, ty, object, checkAll)) MoveTo(inst, tx, ty);
    return arrived;
}

bool Motion_LinearPath(CInstance* inst, int32_t pathIndex, float x, float y, float stepSize, int32_t object,
                       bool checkAll) {
    CPath* path = Path_Get(pathIndex);
    if (inst == nullptr || path == nullptr || stepSize <= 0) return false;
    const Saved saved(inst);
    StartPath(path);
    while (true) {
        const float px = inst->i_x, py = inst->i_y;
        path->AddPoint(px, py, 100);
        if (Motion_LinearStep(inst, x, y, stepSize, object, checkAll)) {
            path->AddPoint(x, y, 100);
            saved.Restore();
            return true;
        }
        // An unmoved instance would try the same blocked step again without end.
        if (inst->i_x == px && inst->i_y == py) break;
    }
    saved.Restore();
    return false;
}

bool Motion_PotentialStep(CInstance* inst, float x, float y, float stepSize, int32_t object, bool checkAll) {
    if (inst == nullptr) return false;
    if (inst->i_x == x && inst->i_y == y) return true;
    if (stepSize >= Distance(inst->i_x, inst->i_y, x, y)) {
        if (Motion_IsFree(inst, x, y, object, checkAll)) MoveTo(inst, x, y);
        return true;
    }
    const double d = Motion_PointDirection(inst->i_x, inst->i_y, x, y);
    // Fans out from the goal direction: for 90 and a rotation step of 10 it tries 90, 80, 100, 70,
    // 110 and so on, and the first free one wins.
    for (double m = 0; m < 180; m += g_MotionPotential.rotationStep) {
        if (TryDirection(d - m, inst, stepSize, object, checkAll)) return false;
        if (TryDirection(d + m, inst, stepSize, object, checkAll)) return false;
    }
    // Turning changes which directions pass the rotation limit on the next call.
    if (g_MotionPotential.onSpot) inst->SetDirection(inst->i_direction + g_MotionPotential.maxRotation);
    return false;
}

bool Motion_PotentialPath(CInstance* inst, int32_t pathIndex, float x, float y, float stepSize, float factor,
                          int32_t object, bool checkAll) {
    CPath* path = Path_Get(pathIndex);
    if (inst == nullptr || path == nullptr || factor < 1 || stepSize <= 0) return false;
    const Saved saved(inst);
    StartPath(path);
    path->AddPoint(inst->i_x, inst->i_y, 100);
    const double limit = Distance(inst->i_x, inst->i_y, x, y) * factor;
    // Turning on the spot may free the way; a whole turn without moving
    // means the instance is stuck for good.
    const int stillLimit = int(360 / g_MotionPotential.maxRotation) + 1;
    int still = 0;
    do {
        const float px = inst->i_x, py = inst->i_y;
        if (Motion_PotentialStep(inst, x, y, stepSize, object, checkAll)) {
            path->AddPoint(x, y, 100);
            saved.Restore();
            return true;
        }
        path->AddPoint(inst->i_x, inst->i_y, 100);
        // At a maxRotation of 30 stillLimit is 13, so the 14th step in a row without movement ends
        // the search.
        still = inst->i_x == px && inst->i_y == py ? still + 1 : 0;
    } while (path->GetLength() <= limit && still <= stillLimit);
    saved.Restore();
    return false;
}

void Motion_PotentialSettings(float maxRotation, float rotationStep, float ahead, bool onSpot) {
    // The minimum of 1 keeps the divisor in Motion_PotentialPath above zero; for rotationStep it
    // makes the search loop advance.
    g_MotionPotential.maxRotation = maxRotation < 1 ? 1 : maxRotation;
    g_MotionPotential.rotationStep = rotationStep < 1 ? 1 : rotationStep;
    g_MotionPotential.ahead = ahead < 1 ? 1 : ahead;
    g_MotionPotential.onSpot = onSpot;
}
