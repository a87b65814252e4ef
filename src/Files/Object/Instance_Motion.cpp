// Motion, paths, bounding boxes and collision tests of an instance. Fields
// are 32-bit floats; products are formed in double and stored back.
#include <algorithm>
#include <cmath>

#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Code/Value.h"
#include "Files/Debug/Profiler.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Path/Path_Class.h"
#include "Files/Path/Path_Main.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"

namespace {

// A half turn taken with this value gives a sine of about -8.7e-8 instead of 0, so results derived
// from it pass through Snap where a clean integer matters.
constexpr double kPi = 3.1415927410125732;  // pi as a float

// Values this close to an integer are taken as that integer.
double Snap(double v) {
    const double n = std::nearbyint(v);
    // With a direction of 90 and a speed of 4 the cosine product is a tiny non-zero number, which
    // becomes 0. A value such as 2.5 or 2.001 is too far from an integer and passes unchanged.
    return std::fabs(v - n) < double(0.0001f) ? n : v;
}

// How far the point at position t lies from the path's first point, turned by
// the orientation and scaled as the instance follows it.
void PathOffset(const CPath* p, double t, float orientation, float scale, double* ox, double* oy) {
    // The turn is counter-clockwise on a screen whose y grows downwards. For an orientation of 90,
    // c is about 0 and s about 1, so a path offset of (10, 0) becomes (0, -10), which is straight
    // up.
    const double r = double(orientation) * kPi / 180;
    const double c = std::cos(r), s = std::sin(r);
    double px, py, ps;
    p->GetPosition(t, &px, &py, &ps);
    // Measuring from the path's own first point makes the offset independent of where the path was
    // drawn. StartPath and StepPath both rely on this, since they add it to or take it from the
    // same anchor, i_pathxstart and i_pathystart.
    const double dx = px - p->GetX(0), dy = py - p->GetY(0);
    *ox = (c * dx + s * dy) * scale;
    *oy = (c * dy - s * dx) * scale;
}

}  // namespace

// The result follows the floating-point rounding mode in force. In the default mode 2.5 gives 2
// and 3.5 gives 4.
double Instance_Nearest(double v) { return std::nearbyint(v); }

// --- motion --------------------------------------------------------------------

void CInstance::ComputeHVSpeed() {
    // The angle is narrowed to float before the trigonometry, and AddMotion does the same, so both
    // derive components from an identical angle.
    const float r = float(double(i_direction) * kPi / 180);
    i_hspeed = float(Snap(std::cos(double(r)) * i_speed));
    // The sine is negated because y grows downwards: direction 90 with speed 4 gives a vspeed of
    // -4, which moves up.
    i_vspeed = float(Snap(std::sin(double(r)) * -double(i_speed)));
    m_bboxDirty = true;
}

// The inverse of ComputeHVSpeed, called after a component has been changed. The speed comes from a
// square root and is not negative, so an instance that was moving with a negative speed ends up
// with a positive one and a direction turned to match.
void CInstance::ComputeDirectionSpeed() {
    double direction;
    if (i_hspeed == 0) {
        // Without a horizontal part the direction is picked exactly instead of through atan2. When
        // both components are 0 it becomes 0, so an instance that is brought to rest by this route
        // loses its old direction.
        direction = i_vspeed > 0 ? 270 : i_vspeed < 0 ? 90 : 0;
    } else {
        const double a = std::atan2(double(i_vspeed), double(i_hspeed)) * 180 / kPi;
        // atan2 works with y downwards, so its sign is flipped into the range 0 to 360. Components
        // (3, -3) give a = -45 and direction 45; components (3, 3) give a = 45 and direction 315.
        direction = a <= 0 ? -a : 360 - a;
    }
    // Snapping can lift a value just under a full turn to 360, and the remainder then brings it
    // back to 0.
    i_direction = float(std::fmod(Snap(direction), 360.0));
    i_speed = float(Snap(std::sqrt(double(i_vspeed) * i_vspeed + double(i_hspeed) * i_hspeed)));
    m_bboxDirty = true;
}

void CInstance::SetDirection(float value) {
    double d = value;
    // Large or infinite angles would never come into range one turn at a time.
    if (std::isfinite(d) && std::fabs(d) < 360.0 * 64) {
        while (d < 0) d += 360;
        while (d > 360) d -= 360;
    } else if (std::isfinite(d)) {
        // fmod keeps the sign of its argument, hence the correction below: -30000 leaves -120,
        // which becomes 240.
        d = std::fmod(d, 360.0);
        if (d < 0) d += 360;
    }
    // The loop above lets exactly 360 through, and this remainder turns it into 0. The speed is
    // kept, and the components are rebuilt from the new direction.
    i_direction = float(std::fmod(d, 360.0));
    ComputeHVSpeed();
}

void CInstance::SetSpeed(float s) {
    if (s == i_speed) return;
    i_speed = s;
    ComputeHVSpeed();
}

void CInstance::SetHSpeed(float h) {
    // The early return also protects the direction. Assigning 0 to an instance at rest would
    // otherwise run ComputeDirectionSpeed and reset a direction of, say, 90 to 0. SetVSpeed has
    // the same guard.
    if (h == i_hspeed) return;
    i_hspeed = h;
    ComputeDirectionSpeed();
}

void CInstance::SetVSpeed(float v) {
    if (v == i_vspeed) return;
    i_vspeed = v;
    ComputeDirectionSpeed();
}

// Adds a vector given as direction and length to the current motion. The sum is made in
// components, because two directions cannot simply be added, and direction and speed are then
// derived from it.
void CInstance::AddMotion(float direction, float amount) {
    const float r = float(double(direction) * kPi / 180);
    i_hspeed = float(double(i_hspeed) + std::cos(double(r)) * amount);
    i_vspeed = float(double(i_vspeed) - std::sin(double(r)) * amount);
    ComputeDirectionSpeed();
}

void CInstance::ApplyFrictionGravity() {
    if (i_friction != 0) {
        // Friction pulls the speed towards 0 from either side. A negative friction pushes it away
        // instead: speed 3 with friction -1 becomes 4.
        const float n = i_speed > 0 ? i_speed - i_friction : i_speed + i_friction;
        // A step that would cross 0 stops the instance, so friction cannot reverse it: speed 0.3
        // with friction 0.5 gives n = -0.2 and ends at 0. Going through ComputeHVSpeed clears the
        // components but leaves the direction as it was.
        if ((i_speed > 0 && n < 0) || (i_speed < 0 && n > 0)) {
            i_speed = 0;
            ComputeHVSpeed();
        } else if (i_speed != 0 && n != i_speed) {
            i_speed = n;
            ComputeHVSpeed();
        }
    }
    // Gravity comes after friction, so the amount added in this call is not reduced by friction
    // until the next one.
    if (i_gravity != 0) AddMotion(i_gravitydir, i_gravity);
}

// --- paths ---------------------------------------------------------------------

void CInstance::StartPath(int32_t path, float speed, float scale, float orientation, bool relative, int32_t endAction) {
    i_pathindex = path;
    // A negative index ends path following. The other path fields keep their last values, and
    // StepPath returns early on the index alone.
    if (path < 0) return;
    const CPath* p = Path_Get(path);
    // Written as a negated comparison so that a NaN length is refused as well. StepPath divides by
    // the length and repeats the check, because the path is looked up afresh there.
    if (p == nullptr || !(p->GetLength() > 0)) {
        i_pathindex = -1;
        return;
    }
    i_pathspeed = speed;
    i_pathposition = speed >= 0 ? 0.0f : 1.0f;
    i_pathpositionprevious = i_pathposition;
    i_pathscale = scale;
    if (scale < 0) {
        i_pathindex = -1;
        return;
    }
    i_pathorientation = orientation;
    i_pathend = endAction;
    // An absolute start moves the instance onto the path; a relative one leaves it in place, and
    // the anchor below shifts the path to it. This must come before the anchor is computed, which
    // reads i_x and i_y.
    if (!relative) SetPosition(float(p->GetX(i_pathposition)), float(p->GetY(i_pathposition)));
    // The start is placed so that the instance stands on the point it sets
    // out from: running backwards that is the path's end, not its start.
    double ox, oy;
    PathOffset(p, i_pathposition, i_pathorientation, i_pathscale, &ox, &oy);
    // The anchor is the instance's place minus its offset along the path, so that anchor plus
    // offset gives the place back in StepPath. If the path runs from x 100 to x 300 unturned and
    // unscaled, a backward absolute start stands at 300 with an offset of 200, and the anchor is
    // 100.
    i_pathxstart = float(i_x - ox);
    i_pathystart = float(i_y - oy);
}

// Moves the instance one step along its path and returns true when that step reached an end,
// whatever the end action then does. Without a usable path it returns false and changes nothing.
bool CInstance::StepPath() {
    if (i_pathindex < 0) return false;
    const CPath* p = Path_Get(i_pathindex);
    if (p == nullptr || !(p->GetLength() > 0)) return false;
    const double length = p->GetLength();
    const double r = double(i_pathorientation) * kPi / 180;
    const double c = std::cos(r), s = std::sin(r);
    const double pointSpeed = p->GetSpeed(i_pathposition);
    // The position is a fraction of the path, so the distance is divided by the length. Path speed
    // 4, point speed 100, scale 1 and length 200 advance it by 0.02. A scale of 2 halves that to
    // 0.01, which keeps the speed on screen the same on the enlarged path.
    i_pathposition = float(i_pathposition + i_pathspeed * (pointSpeed / (double(i_pathscale) * 100)) / length);

    // A paused instance (path speed 0) stays where it is, even on an end.
    bool reached = false;
    if (i_pathspeed != 0 && (i_pathposition >= 1 || i_pathposition <= 0)) {
        reached = true;
        // Running backwards onto exactly 0 is the start end too.
        const bool atStart = i_pathposition < 0 || (i_pathposition == 0 && i_pathspeed < 0);
        switch (i_pathend) {
            // The overshoot is carried over, so the pace stays even across the seam: 1.03 becomes
            // 0.03 and -0.02 becomes 0.98.
            case 1: i_pathposition = atStart ? i_pathposition + 1 : i_pathposition - 1; break;
            case 2: {
                const double dx = p->GetX(1) - p->GetX(0), dy = p->GetY(1) - p->GetY(0);
                // The vector from the path's first point to its last, turned and scaled as in
                // PathOffset. Moving the anchor by it makes the next round begin where this one
                // ended, so the instance does not jump back.
                const double a = (c * dx + s * dy) * i_pathscale, b = (c * dy - s * dx) * i_pathscale;
                if (atStart) {
                    i_pathxstart = float(i_pathxstart - a);
                    i_pathystart = float(i_pathystart - b);
                    i_pathposition += 1;
                } else {
                    i_pathxstart = float(i_pathxstart + a);
                    i_pathystart = float(i_pathystart + b);
                    i_pathposition -= 1;
                }
                break;
            }
            case 3:
                if (atStart) {
                    // The overshoot is reflected: -0.03 becomes 0.03 here, and 1.03 becomes 0.97
                    // at the other end. The sign of the speed is set outright rather than toggled,
                    // so it points away from the end just met.
                    i_pathposition = -i_pathposition;
                    i_pathspeed = std::fabs(i_pathspeed);
                } else {
                    i_pathposition = 2 - i_pathposition;
                    i_pathspeed = -std::fabs(i_pathspeed);
                }
                break;
            case 0:
            default:
                // Stopping (0, and any action not known) keeps the end the run
                // reached: a backward run ends on the path's start.
                i_pathposition = i_pathposition <= 0 ? 0 : 1;
                // Only the index is cleared. The local path pointer still serves below to put the
                // instance on the end point, and the next call returns early.
                i_pathindex = -1;
                break;
        }
    }

    double ox, oy;
    PathOffset(p, i_pathposition, i_pathorientation, i_pathscale, &ox, &oy);
    const float nx = float(i_pathxstart + ox);
    const float ny = float(i_pathystart + oy);
    // The step's displacement is stored as speed for a moment so that ComputeDirectionSpeed turns
    // the instance along the path. When it has not moved and its components are already 0, nothing
    // is recomputed and the old direction survives.
    if (nx - i_x != i_hspeed) {
        i_hspeed = nx - i_x;
        ComputeDirectionSpeed();
    }
    if (ny - i_y != i_vspeed) {
        i_vspeed = ny - i_y;
        ComputeDirectionSpeed();
    }
    // A step shorter than the speed's rounding leaves speed 0 with hspeed or
    // vspeed still a hair off 0; the motion phase would add that for ever
    // after the path ends, so they are brought to 0 as well.
    if (i_speed != 0 || i_hspeed != 0 || i_vspeed != 0) {
        // The position is written directly below, so a speed left standing would move the instance
        // a second time. ComputeHVSpeed clears both components without touching the direction just
        // found.
        i_speed = 0;
        ComputeHVSpeed();
    }
    if (nx != i_x || ny != i_y) {
        i_x = nx;
        i_y = ny;
        m_bboxDirty = true;
    }
    return reached;
}

// --- bounding box ----------------------------------------------------------------

void CInstance::ComputeBoundingBox() {
    const CProfileScope marker(PROFILE_BBOX);
    // A mask sprite, when set, replaces the drawn sprite for the box; the scales, angle and
    // position remain the instance's own.
    const CSprite* sprite = Sprite_Get(i_maskindex >= 0 ? i_maskindex : i_spriteindex);
    if (sprite == nullptr) {
        // Without a sprite the box shrinks to the single pixel at the position, as the edges are
        // inclusive.
        i_bbox[0] = i_bbox[2] = Real_TruncToInt32(i_x);
        i_bbox[1] = i_bbox[3] = Real_TruncToInt32(i_y);
        i_precise = false;
        m_bboxDirty = false;
        return;
    }
    const struct {
        int32_t left, top, right, bottom, xorigin, yorigin;
    } sp = {sprite->m_bbox[0], sprite->m_bbox[1], sprite->m_bbox[2], sprite->m_bbox[3], sprite->m_xOrigin,
            sprite->m_yOrigin};
    const double sx = i_imagescalex, sy = i_imagescaley, x = i_x, y = i_y;
    double left, top, right, bottom;
    if (i_imageangle == 0) {
        left = Instance_Nearest((sp.left - sp.xorigin) * sx + x);
        // The right edge is measured from the left edge after rounding, so a whole-number width
        // does not change as x moves between pixels. Sprite columns 0 to 31 with origin 16, scale
        // 1 and x 100 give 84 and 116.
        right = Instance_Nearest((double(sp.right) - sp.left + 1) * sx + left);
        // A negative scale puts the edges in reverse order. The same sprite at scale -1 gives 116
        // and 84, and swapping restores 84 and 116.
        if (left > right) std::swap(left, right);
        top = Instance_Nearest((sp.top - sp.yorigin) * sy + y);
        bottom = Instance_Nearest((double(sp.bottom) - sp.top + 1) * sy + top);
        if (top > bottom) std::swap(top, bottom);
        // Up to here right and bottom were exclusive, which the swap depends on; now they become
        // inclusive, so 116 becomes 115. A scale of 0 leaves right one below left, a box that
        // holds no point.
        right -= 1;
        bottom -= 1;
    } else {
        const double x1 = (std::min(sp.left, sp.right) - sp.xorigin) * sx;
        // The extra 1 takes in the full width of the last pixel, so x2 and y2 are exclusive edges
        // measured from the origin.
        const double x2 = (std::max(sp.left, sp.right) - sp.xorigin + 1) * sx;
        const double y1 = (std::min(sp.top, sp.bottom) - sp.yorigin) * sy;
        const double y2 = (std::max(sp.top, sp.bottom) - sp.yorigin + 1) * sy;
        const double a = double(i_imageangle) * kPi / 180, c = std::cos(a), s = std::sin(a);
        // Each turned coordinate is a sum of an x part and a y part, so the extremes of the four
        // corners are found by taking each part's extreme separately; this also covers negative
        // scales. A 32 by 8 box centred on its origin at (100, 100) and turned by 90 becomes 96 to
        // 103 across and 84 to 115 down.
        left = Instance_Nearest(x + std::min(c * x1, c * x2) + std::min(s * y1, s * y2));
        right = Instance_Nearest(x + std::max(c * x1, c * x2) + std::max(s * y1, s * y2)) - 1;
        top = Instance_Nearest(y + std::min(c * y1, c * y2) - std::max(s * x1, s * x2));
        bottom = Instance_Nearest(y + std::max(c * y1, c * y2) - std::min(s * x1, s * x2)) - 1;
    }
    i_bbox[0] = Real_TruncToInt32(left);
    i_bbox[1] = Real_TruncToInt32(top);
    i_bbox[2] = Real_TruncToInt32(right);
    i_bbox[3] = Real_TruncToInt32(bottom);
    i_precise = sprite->m_precise;
    m_bboxDirty = false;
}

// --- collision tests -----------------------------------------------------------------

namespace {

struct MaskSprite {
    const CSprite* sprite;
    bool usable;  // exists and has frames
    bool precise;
};

}  // namespace

static MaskSprite MaskOf(const CInstance* inst) {
    const CSprite* sp = Sprite_Get(inst->i_maskindex >= 0 ? inst->i_maskindex : inst->i_spriteindex);
    // A sprite without frames has no pixels to test, so it is marked unusable even though it may
    // still have supplied a box.
    if (sp == nullptr || sp->m_numFrames <= 0) return {sp, false, false};
    return {sp, true, sp->m_precise};
}

static CSkeletonSprite* SkeletonSpriteOf(const CInstance* inst) {
    // Only the drawn sprite counts here. A mask index changes what MaskOf returns but does not
    // stop the instance from colliding as a skeleton.
    const CSprite* sp = Sprite_Get(inst->i_spriteindex);
    return sp != nullptr && sp->m_kind == SPRITE_KIND_SKELETON ? sp->m_skeleton : nullptr;
}

static CSkeletonInstance::Place SkeletonPlace(const CInstance* inst) {
    // The position goes to the skeleton unrounded, unlike in Placement, which rounds it to whole
    // pixels for the mask tests.
    return {Real_TruncToInt32(inst->i_imageindex), inst->i_x, inst->i_y, inst->i_imagescalex, inst->i_imagescaley,
            inst->i_imageangle};
}

// The posed skeleton of an instance drawing a skeleton sprite, else null.
CSkeletonInstance* CInstance::ActiveSkeleton() {
    return SkeletonSpriteOf(this) != nullptr ? GetSkeletonInstance() : nullptr;
}

// A skeleton with collision shapes gives the box; any other instance
// recomputes its sprite box when that is dirty.
void CInstance::RefreshCollisionBox() {
    if (CSkeletonInstance* sk = ActiveSkeleton()) {
        const CSkeletonInstance::Place at = SkeletonPlace(this);
        // The skeleton is asked on each call, whatever m_bboxDirty says. When it reports no box,
        // the sprite box below takes over.
        if (sk->GetBoundingBox(i_bbox, at.frame, at.x, at.y, at.xscale, at.yscale, at.angle)) {
            i_precise = true;
            m_bboxDirty = false;
            return;
        }
    }
    UpdateBoundingBox();
}

// Passes on i_bbox as it stands, so the caller must have refreshed the box first, as the collision
// tests here do.
static SpritePlace Placement(const CInstance* inst) {
    return {Real_TruncToInt32(inst->i_imageindex),
            inst->i_bbox,
            Real_TruncToInt32(Instance_Nearest(inst->i_x)),
            Real_TruncToInt32(Instance_Nearest(inst->i_y)),
            inst->i_imagescalex,
            inst->i_imagescaley,
            inst->i_imageangle};
}

bool CInstance::CollisionPoint(float px, float py, bool precise) {
    RefreshCollisionBox();
    // The inclusive right and bottom pixels count in full: with a right edge of 115, a px of 115.9
    // is inside and 116 is outside. Adding 1.0 also moves the sum into double, where the largest
    // edge cannot overflow.
    if (px >= i_bbox[2] + 1.0 || px < i_bbox[0] || py >= i_bbox[3] + 1.0 || py < i_bbox[1] || i_marked) return false;
    const MaskSprite m = MaskOf(this);
    if (!m.usable) return false;
    if (!precise || !m.precise) return true;
    if (CSkeletonInstance* sk = ActiveSkeleton()) return sk->CollisionPoint(SkeletonPlace(this), px, py);
    return m.sprite->CollisionPoint(Placement(this), Real_TruncToInt32(Instance_Nearest(px)),
                                    Real_TruncToInt32(Instance_Nearest(py)));
}

namespace {
// The rectangle misses the box [left, right + 1) x [top, bottom + 1).
bool OutsideBox(const int32_t* b, double x1, double y1, double x2, double y2) {
    // The corners may come in either order. A rectangle that just touches the left or top edge
    // counts as a hit, while one that begins at right + 1 misses.
    return std::min(x1, x2) >= b[2] + 1.0 || b[0] > std::max(x1, x2) || std::min(y1, y2) >= b[3] + 1.0 ||
           b[1] > std::max(y1, y2);
}
void RoundedRect(double x1, double y1, double x2, double y2, int32_t out[4]) {
    out[0] = Real_TruncToInt32(Instance_Nearest(std::min(x1, x2)));
    out[1] = Real_TruncToInt32(Instance_Nearest(std::min(y1, y2)));
    out[2] = Real_TruncToInt32(Instance_Nearest(std::max(x1, x2)));
    out[3] = Real_TruncToInt32(Instance_Nearest(std::max(y1, y2)));
}
}  // namespace

bool CInstance::CollisionRectangle(float x1, float y1, float x2, float y2, bool precise) {
    RefreshCollisionBox();
    if (OutsideBox(i_bbox, x1, y1, x2, y2) || i_marked) return false;
    // The box has already matched, so it settles the answer unless both the caller and the
    // instance want precision. i_precise was brought up to date together with the box.
    if (!precise || !i_precise) return true;
    const MaskSprite m = MaskOf(this);
    if (!m.usable) return false;
    if (CSkeletonInstance* sk = ActiveSkeleton()) return sk->CollisionRectangle(SkeletonPlace(this), x1, y1, x2, y2);
    int32_t rect[4];
    RoundedRect(x1, y1, x2, y2, rect);
    return m.sprite->CollisionRectangle(Placement(this), rect);
}

bool Ellipse_ContainsPoint(const int32_t r[4], float px, float py) {
    // The sums are formed in 64 bits so that large coordinates do not overflow. For a rectangle
    // from 0 to 10 both ways, centre and radius are 5: the point (8, 8) gives 0.72 and is inside,
    // (9, 9) gives 1.28 and is outside.
    const int32_t cx = int32_t((int64_t(r[0]) + r[2]) / 2), cy = int32_t((int64_t(r[1]) + r[3]) / 2);
    const int32_t rx = int32_t((int64_t(r[2]) - r[0]) / 2), ry = int32_t((int64_t(r[3]) - r[1]) / 2);
    // A rectangle one pixel across halves to a radius of 0; it is half a pixel.
    const double ex = (double(px) - cx) / (rx != 0 ? double(rx) : 0.5);
    const double ey = (double(py) - cy) / (ry != 0 ? double(ry) : 0.5);
    return ex * ex + ey * ey <= 1;
}

bool CInstance::CollisionEllipse(float x1, float y1, float x2, float y2, bool precise) {
    RefreshCollisionBox();
    if (OutsideBox(i_bbox, x1, y1, x2, y2) || i_marked) return false;
    // An ellipse that rounds to no width or no height is only a line or a point, so it is tested
    // as a rectangle.
    if (Instance_Nearest(x1) == Instance_Nearest(x2) || Instance_Nearest(y1) == Instance_Nearest(y2))
        return CollisionRectangle(x1, y1, x2, y2, precise);
    int32_t e[4];
    RoundedRect(x1, y1, x2, y2, e);
    const double cx = (double(x1) + x2) * 0.5, cy = (double(y1) + y2) * 0.5;
    const int32_t* b = i_bbox;
    // The bounding rectangles already overlap. If the centre lies within the box's columns or
    // rows, the shapes must meet; otherwise the box point nearest to the centre is a corner, so
    // testing the corners is enough. An ellipse from 0 to 10 misses a box that starts at (9, 9),
    // though their rectangles overlap.
    if (!((b[0] <= cx && cx <= b[2]) || (b[1] <= cy && cy <= b[3]))) {
        if (!Ellipse_ContainsPoint(e, float(b[0]), float(b[1])) && !Ellipse_ContainsPoint(e, float(b[0]), float(b[3])) &&
            !Ellipse_ContainsPoint(e, float(b[2]), float(b[1])) && !Ellipse_ContainsPoint(e, float(b[2]), float(b[3])))
            return false;
    }
    if (!precise || !i_precise) return true;
    if (CSkeletonInstance* sk = ActiveSkeleton())
        return sk->CollisionEllipse(SkeletonPlace(this), float(e[0]), float(e[1]), float(e[2]), float(e[3]));
    const MaskSprite m = MaskOf(this);
    if (!m.usable) return false;
    return m.sprite->CollisionEllipse(Placement(this), e);
}

bool CInstance::CollisionLine(float fx1, float fy1, float fx2, float fy2, bool precise) {
    RefreshCollisionBox();
    if (OutsideBox(i_bbox, fx1, fy1, fx2, fy2) || i_marked) return false;
    double x1 = fx1, y1 = fy1, x2 = fx2, y2 = fy2;
    // Ordering the ends by x leaves just one clip for the left edge and one for the right.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const double left = i_bbox[0], right1 = i_bbox[2] + 1.0;
    if (x1 < left) {
        // The division cannot be by 0: OutsideBox has shown that the other end is not left of the
        // box, so x2 is greater than x1. Clipping a line from (0, 0) to (100, 50) at left 20 gives
        // y1 = 10; clipping it next at 60 gives y2 = 30.
        y1 = (left - x1) * (y2 - y1) / (x2 - x1) + y1;
        x1 = left;
    }
    if (x2 > right1) {
        y2 = (right1 - x2) * (y2 - y1) / (x2 - x1) + y2;
        x2 = right1;
    }
    // The line now lies within the box's columns, so it misses only if both ends are above the box
    // or both are below it.
    if ((y1 < i_bbox[1] && y2 < i_bbox[1]) || (y1 >= i_bbox[3] + 1.0 && y2 >= i_bbox[3] + 1.0)) return false;
    if (!precise || !i_precise) return true;
    const MaskSprite m = MaskOf(this);
    if (!m.usable) return false;
    if (CSkeletonInstance* sk = ActiveSkeleton())
        return sk->CollisionLine(SkeletonPlace(this), float(Instance_Nearest(x1)), float(Instance_Nearest(y1)),
                                 float(Instance_Nearest(x2)), float(Instance_Nearest(y2)));
    return m.sprite->CollisionLine(
        Placement(this), Real_TruncToInt32(Instance_Nearest(x1)), Real_TruncToInt32(Instance_Nearest(y1)),
        Real_TruncToInt32(Instance_Nearest(x2)), Real_TruncToInt32(Instance_Nearest(y2)));
}

bool CInstance::CollisionInstance(CInstance* other, bool precise) {
    const CProfileScope marker(PROFILE_COLLISION_TEST);
    if (other == nullptr || other == this || i_marked || other->i_marked) return false;
    // Whichever instance draws a skeleton leads the test, with this one first when both do. Past
    // these two lines neither has a skeleton, so the plain sprite boxes suffice.
    if (ActiveSkeleton() != nullptr) return CollisionSkeletonVariant(other, precise);
    if (other->ActiveSkeleton() != nullptr) return other->CollisionSkeletonVariant(this, precise);
    other->UpdateBoundingBox();
    UpdateBoundingBox();
    const int32_t* a = i_bbox;
    const int32_t* b = other->i_bbox;
    // The 64-bit sums keep an edge at the integer limit from wrapping. Boxes 0 to 9 and 10 to 19
    // lie side by side and do not collide.
    if (!(b[0] < int64_t(a[2]) + 1 && a[0] < int64_t(b[2]) + 1 && b[1] < int64_t(a[3]) + 1 && a[1] < int64_t(b[3]) + 1))
        return false;
    const MaskSprite mine = MaskOf(this), theirs = MaskOf(other);
    if (!mine.usable || !theirs.usable) return false;
    // One precise sprite is enough to call for the pixel test; the boxes decide only when neither
    // is precise.
    if (!precise || (!mine.precise && !theirs.precise)) return true;
    return mine.sprite->CollisionSprite(Placement(this), theirs.sprite, Placement(other));
}

// This instance draws a skeleton: its polygons against the other's skeleton
// or the other's mask pixels.
bool CInstance::CollisionSkeletonVariant(CInstance* other, bool precise) {
    RefreshCollisionBox();
    other->RefreshCollisionBox();
    const int32_t* a = i_bbox;
    const int32_t* b = other->i_bbox;
    if (!(b[0] < int64_t(a[2]) + 1 && a[0] < int64_t(b[2]) + 1 && b[1] < int64_t(a[3]) + 1 && a[1] < int64_t(b[3]) + 1))
        return false;
    const MaskSprite theirs = MaskOf(other);
    if (!theirs.usable) return false;
    // The precise flag is read from the drawn skeleton sprite, not from a mask sprite that may be
    // set beside it.
    const CSprite* mine = Sprite_Get(i_spriteindex);
    if (!precise || (!(mine != nullptr && mine->m_precise) && !theirs.precise)) return true;
    // Used without a null check, because CollisionInstance calls this only on an instance whose
    // ActiveSkeleton was not null. A new caller must check the same.
    CSkeletonInstance* sk = ActiveSkeleton();
    if (CSkeletonInstance* otherSk = other->ActiveSkeleton())
        return sk->CollisionSkeleton(SkeletonPlace(this), otherSk, SkeletonPlace(other));
    return sk->CollisionSprite(SkeletonPlace(this), theirs.sprite, SkeletonPlace(other), other->i_bbox);
}
