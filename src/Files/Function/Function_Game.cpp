/*
 * Supplies the script built-ins for instances, placement, motion, distances, collision queries,
 * plane geometry, motion planning, activation and game flow. InitGameFunctions registers each
 * routine under its script name; once called, a routine converts its arguments with the Arg_
 * helpers, passes the work to the Command_, Motion_, MotionGrid_, Room_ or Run_ functions or
 * computes it here, and writes an answer into result if it has one. Instance answers are ids, with
 * noone for no instance. Activation and room changes are not carried out on the spot: the routines
 * set flags, queue instances and store a request in the g_Run_ variables.
 */
#include "Files/Function/Function_Game.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Base/Common.h"
#include "Files/Graphics/Graphics_Transition.h"
#include "Files/Motion/Motion_Grid.h"
#include "Files/Motion/Motion_Main.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Path/Path_Main.h"
#include "Files/Platform/Timing.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Census.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Main.h"
#include "Files/Sprite/Sprite_Main.h"

namespace {

// --- creating, copying, changing and destroying ------------------------------

double IdOrNoone(const CInstance* inst) { return inst != nullptr ? inst->i_id : SELECTOR_NOONE; }

// The answer is set to -1 before anything can go wrong, so a text argument and a failed creation
// both leave it there.
void F_InstanceCreate(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, -1);
    // A text in any of the three places is reported and creates nothing; numbers are not read
    // until all three have passed.
    if (Arg_IsString(args, 0) || Arg_IsString(args, 1) || Arg_IsString(args, 2)) {
        Code_Error_Report("instance_create( ) error: Illegal type", 0);
        return;
    }
    const float x = float(Arg_Real(args, 0)), y = float(Arg_Real(args, 1));
    // The id replaces the -1 only when an instance really came back.
    if (CInstance* inst = Command_CreateInstance(Arg_IntTrunc(args, 2), x, y)) Result_Real(result, inst->i_id);
}

// An instance of the current room, as opposed to the bare record that runs
// code which belongs to no instance.
bool InRoom(const CInstance* inst) { return inst != nullptr && inst->i_id != 0 && Instance_Find(inst->i_id) == inst; }

// Makes a new instance of self's object at self's position, then overwrites it with self's state.
// Code that belongs to no instance of the room gets noone.
void F_InstanceCopy(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, SELECTOR_NOONE);
    if (!InRoom(self) || g_Run_Room == nullptr) return;
    CInstance* copy = g_Run_Room->CreateInstance(self->i_x, self->i_y, self->i_objindex);
    // The new id is put aside before CopyFrom and written back after it, so the copy keeps an id
    // of its own whatever CopyFrom brings over from self.
    const int32_t id = copy->i_id;
    copy->CopyFrom(self, true);
    copy->i_id = id;
    // The list placed it at its object's depth; self's may differ.
    if (copy->i_depth != copy->m_depthKey) g_Run_DepthChanges.AddUnique(copy);
    // The create event is optional and comes last, so its code already sees the copied state
    // together with the copy's own id.
    if (Arg_Flag(args, 0)) {
        PerformInstanceEvent(copy, copy, EVENT_CREATE, 0);
        copy->m_created = true;
    }
    Result_Real(result, id);
}

// Takes no arguments and works on self alone; code running without an instance in the room
// destroys nothing.
void F_InstanceDestroy(VMValue*, CInstance* self, CInstance*, int32_t, VMValue*) {
    if (InRoom(self)) Command_DestroyInstance(self);
}

// A self that is not in the room does not end the call as it does in instance_destroy: null is
// passed on in its place, and the command decides what that means.
void F_InstanceChange(VMValue*, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Command_ChangeInstance(InRoom(self) ? self : nullptr, Arg_IntTrunc(args, 0), Arg_Flag(args, 1));
}

// Hands over null for a self outside the room, in the same way as instance_change.
void F_InstanceSprite(VMValue*, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Command_SetSprite(InRoom(self) ? self : nullptr, Arg_IntTrunc(args, 0));
}

// --- queries -----------------------------------------------------------------

// -1 and -2: whether self or other is there and selectable.
bool SelfOtherLive(int32_t selector, CInstance* self, CInstance* other) {
    // Anything but self is taken as other, so callers must have narrowed the selector to these two
    // first.
    return Instance_IsSelectable(selector == SELECTOR_SELF ? self : other);
}

// Sorts the selector from the special values to the general ones: self or other, then the
// remaining negative numbers, then all and instance ids, and whatever is left is an object number.
void F_InstanceExists(VMValue* result, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    const int32_t selector = Arg_IntTrunc(args, 0);
    if (selector == SELECTOR_SELF || selector == SELECTOR_OTHER) {
        Result_Bool(result, SelfOtherLive(selector, self, other));
        return;
    }
    // Other negative numbers name nothing. They have to be turned away here, because the last line
    // would look them up as objects.
    if (selector < 0 && selector != SELECTOR_ALL) {
        Result_Bool(result, false);
        return;
    }
    // One selectable instance is enough for a yes, so only the first of the selection is asked
    // for.
    if (selector == SELECTOR_ALL || selector >= SELECTOR_FIRST_ID) {
        Result_Bool(result, Instance_SelectFirst(selector, self, other) != nullptr);
        return;
    }
    // Instances re-activated during this phase are not back in their
    // object's list until the commit.
    Result_Bool(result, Run_AnyOfObject(selector) || Run_ReactivatedOfObject(selector));
}

// For self and other the count is simply 0 or 1, which is why a yes or no serves as the answer;
// other selectors are counted by the command.
void F_InstanceNumber(VMValue* result, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    const int32_t selector = Arg_Int(args, 0);
    if (selector == SELECTOR_SELF || selector == SELECTOR_OTHER)
        Result_Bool(result, SelfOtherLive(selector, self, other));
    else
        Result_Real(result, Command_InstanceNumber(selector));
}

// Walks the selection in its own order and answers the id of entry n, counted from 0. With three
// matches, n = 2 gives the third and n = 3 runs off the end, leaving noone.
void F_InstanceFind(VMValue* result, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    Result_Real(result, SELECTOR_NOONE);
    const int32_t n = Arg_IntTrunc(args, 1);
    // A negative n could never equal the counter, so the walk is spared.
    if (n < 0) return;
    int32_t seen = 0;
    for (CInstance* inst : InstanceSelection(Arg_IntTrunc(args, 0), self, other)) {
        // The old value of seen is compared and then raised, so the first instance is number 0.
        if (seen++ == n) {
            Result_Real(result, inst->i_id);
            return;
        }
    }
}

// Positions are narrowed to float here, so whole numbers above 16777216 are no longer exact:
// 16777217 arrives as 16777216.
float ArgX(const VMValue* args) { return float(Arg_Real(args, 0)); }
float ArgY(const VMValue* args) { return float(Arg_Real(args, 1)); }

// The selector goes on as the script gave it. Self and other are not turned into ids here, which
// position_meeting does do before making the same query.
void F_InstancePosition(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, IdOrNoone(Command_InstancePosition(ArgX(args), ArgY(args), Arg_IntTrunc(args, 2))));
}

void F_InstanceNearest(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, IdOrNoone(Command_InstanceNearest(ArgX(args), ArgY(args), Arg_IntTrunc(args, 2))));
}

void F_InstanceFurthest(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, IdOrNoone(Command_InstanceFurthest(ArgX(args), ArgY(args), Arg_IntTrunc(args, 2))));
}

// The query is made for self at the given point, so it needs a self that is in the room; otherwise
// the noone set first stays.
void F_InstancePlace(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, SELECTOR_NOONE);
    if (InRoom(self))
        Result_Real(result, IdOrNoone(Command_InstancePlace(self, ArgX(args), ArgY(args), Arg_IntTrunc(args, 2))));
}

// The same lookup as instance_position with the selector fixed to all: a point is empty when no
// instance comes back.
void F_PositionEmpty(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Bool(result, Command_InstancePosition(ArgX(args), ArgY(args), SELECTOR_ALL) == nullptr);
}

// Turns self and other into ids first, because the lookup is given neither instance and could not
// resolve them from this call. If the instance is missing, the selector is passed on unchanged.
void F_PositionMeeting(VMValue* result, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    int32_t selector = Arg_IntTrunc(args, 2);
    if (selector == SELECTOR_SELF && self != nullptr) selector = self->i_id;
    else if (selector == SELECTOR_OTHER && other != nullptr) selector = other->i_id;
    Result_Bool(result, Command_InstancePosition(ArgX(args), ArgY(args), selector) != nullptr);
}

void F_PositionDestroy(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    Command_PositionDestroy(ArgX(args), ArgY(args));
}

void F_PositionChange(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    Command_PositionChange(ArgX(args), ArgY(args), Arg_IntTrunc(args, 2), Arg_Flag(args, 3));
}

// --- placement ---------------------------------------------------------------

float ArgF(const VMValue* args, int32_t index) { return float(Arg_Real(args, index)); }

// -1 and -2 name self's or other's id where the routine resolves them.
int32_t ResolveSelfOther(int32_t selector, CInstance* self, CInstance* other) {
    // A selector without its instance behind it falls through to the last line and keeps its
    // value, so the callee still receives -1 or -2.
    if (selector == SELECTOR_SELF && self != nullptr) return self->i_id;
    if (selector == SELECTOR_OTHER && other != nullptr) return other->i_id;
    return selector;
}

// One coordinate of move_random: low plus a draw below |span| (a room narrower
// than self still draws upwards from low), on the snap grid.
double RandomOnGrid(double low, double high, int32_t snap) {
    // The span is rounded to a whole number and may be negative. INT32_MIN is left out because its
    // absolute value does not fit in an int32; low is then used without a draw.
    const int span = Real_RoundToInt32(high - low);
    double v = low + (span != INT32_MIN ? Random_Int(span) : 0);
    // Rounds down to the grid line at or below the draw: with a snap of 16, 37 becomes 32. The
    // result can lie below low, as when low is 5 and a draw of 9 becomes 0. A snap of 0 or less
    // leaves the draw as it is.
    if (snap > 0) v = double(snap) * std::floor(v / snap);
    return v;
}

// Draws up to 100 positions and moves self to the first one that is free. If none is, self stays
// where it was; the answer is 0 either way.
void F_MoveRandom(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    if (self == nullptr || g_Run_Room == nullptr) return;
    const int32_t hsnap = Arg_Int(args, 0), vsnap = Arg_Int(args, 1);
    double xl = 0, xh = g_Run_Room->m_width, yl = 0, yh = g_Run_Room->m_height;
    // With a sprite or mask the range is narrowed so that the box, not just the origin, lies in
    // the room; without one the origin may fall anywhere from 0 to the room's size. The box is
    // brought up to date before its edges are read.
    if (Sprite_Get(self->i_spriteindex) != nullptr || Sprite_Get(self->i_maskindex) != nullptr) {
        self->UpdateBoundingBox();
        // The low end is the origin's distance from the box's left edge, and the high end puts the
        // right edge on the room's border. In a room 640 wide, with x at 100 and a box from 84 to
        // 115, the range is 16 to 625.
        xl = std::nearbyint(double(self->i_x) - self->i_bbox[0]);
        xh = std::nearbyint(double(g_Run_Room->m_width) + self->i_x - self->i_bbox[2]);
        yl = std::nearbyint(double(self->i_y) - self->i_bbox[1]);
        yh = std::nearbyint(double(g_Run_Room->m_height) + self->i_y - self->i_bbox[3]);
    }
    // The limit keeps a crowded room, where no draw may ever fit, from holding up the game.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const float x = float(RandomOnGrid(xl, xh, hsnap));
        const float y = float(RandomOnGrid(yl, yh, vsnap));
        // The place is tested after snapping and narrowing to float, so the position checked is
        // exactly the one self is moved to.
        if (Command_PlaceFree(self, x, y)) {
            self->SetPosition(x, y);
            return;
        }
    }
}

// The null test comes first in the condition, so without a self the command is not called and the
// answer is false.
void F_PlaceFree(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Bool(result, self != nullptr && Command_PlaceFree(self, ArgF(args, 0), ArgF(args, 1)));
}

void F_PlaceEmpty(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Bool(result, self != nullptr && Command_PlaceEmpty(self, ArgF(args, 0), ArgF(args, 1)));
}

// Self and other become ids before the test, so the command gets the one instance meant by them.
void F_PlaceMeeting(VMValue* result, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    const int32_t selector = ResolveSelfOther(Arg_Int(args, 2), self, other);
    Result_Bool(result, self != nullptr && Command_PlaceMeeting(self, selector, ArgF(args, 0), ArgF(args, 1)));
}

// Measures the distance to the nearest multiple of snap and allows 0.001 for rounding. With a snap
// of 16, 31.9995 is 0.0005 from 32 and counts as on the grid, while 33 is 1 away and does not. A
// snap of 0 or less accepts every value.
bool OnGrid(double v, double snap) { return snap <= 0 || std::fabs(v - std::nearbyint(v / snap) * snap) <= 0.001; }

// Both axes must be on their own grid, so a snap of 0 for one of them leaves the other to decide.
void F_PlaceSnapped(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Bool(result, self != nullptr && OnGrid(self->i_x, Arg_Real(args, 0)) && OnGrid(self->i_y, Arg_Real(args, 1)));
}

void F_MoveSnap(VMValue*, CInstance* self, CInstance*, int32_t, VMValue* args) {
    if (self != nullptr) Command_SnapToGrid(self, ArgF(args, 0), ArgF(args, 1));
}

// --- motion ------------------------------------------------------------------

void F_MoveTowardsPoint(VMValue*, CInstance* self, CInstance*, int32_t, VMValue* args) {
    if (self != nullptr) Command_MoveTowardsPoint(self, ArgF(args, 0), ArgF(args, 1), ArgF(args, 2));
}

// Where self stands decides the direction of the work: from a free place it moves up to contact,
// from an occupied one it moves out. Both calls use -1 where the two-argument forms read a number
// from the script, and the same false as the _solid forms.
void F_MoveContact(VMValue*, CInstance* self, CInstance*, int32_t, VMValue* args) {
    if (self == nullptr) return;
    if (Command_PlaceFree(self, self->i_x, self->i_y)) Command_MoveContact(self, ArgF(args, 0), -1, false);
    else Command_MoveOutside(self, ArgF(args, 0), -1, false);
}

// All is fixed at compile time, so one body yields two plain functions with the signature the
// registration table needs: false for the _solid name and true for the _all name.
template <bool All>
void F_MoveContactWith(VMValue*, CInstance* self, CInstance*, int32_t, VMValue* args) {
    if (self != nullptr) Command_MoveContact(self, ArgF(args, 0), ArgF(args, 1), All);
}

template <bool All>
void F_MoveOutsideOf(VMValue*, CInstance* self, CInstance*, int32_t, VMValue* args) {
    if (self != nullptr) Command_MoveOutside(self, ArgF(args, 0), ArgF(args, 1), All);
}

// Works as the two templates above, except that three names share it: move_bounce and
// move_bounce_solid are registered with the same false version.
template <bool All>
void F_MoveBounceOff(VMValue*, CInstance* self, CInstance*, int32_t, VMValue* args) {
    if (self != nullptr) Command_MoveBounce(self, Arg_Flag(args, 0), All);
}

// Brings self back on the opposite side once it is more than margin outside the room, separately
// for each axis whose flag is set. The jump is the room's size plus two margins and is made once,
// so an instance much further out than that is still outside afterwards.
void F_MoveWrap(VMValue*, CInstance* self, CInstance*, int32_t, VMValue* args) {
    if (self == nullptr || g_Run_Room == nullptr) return;
    const float margin = ArgF(args, 2);
    const float w = float(g_Run_Room->m_width), h = float(g_Run_Room->m_height);
    if (Arg_Flag(args, 0)) {
        // In a room 640 wide with a margin of 16, x = -20 becomes 652. For x below -margin the sum
        // stays below w + margin, so the next test, which reads the new position, does not send
        // self back.
        if (self->i_x < -margin) self->SetPosition(w + self->i_x + 2 * margin, self->i_y);
        if (self->i_x > w + margin) self->SetPosition(self->i_x - w - 2 * margin, self->i_y);
    }
    if (Arg_Flag(args, 1)) {
        // The height is handled like the width, and x is read again here because the horizontal
        // wrap may have changed it.
        if (self->i_y < -margin) self->SetPosition(self->i_x, h + self->i_y + 2 * margin);
        if (self->i_y > h + margin) self->SetPosition(self->i_x, self->i_y - h - 2 * margin);
    }
}

void F_MotionSet(VMValue*, CInstance* self, CInstance*, int32_t, VMValue* args) {
    if (self == nullptr) return;
    self->SetDirection(ArgF(args, 0));
    self->SetSpeed(ArgF(args, 1));
}

void F_MotionAdd(VMValue*, CInstance* self, CInstance*, int32_t, VMValue* args) {
    if (self != nullptr) self->AddMotion(ArgF(args, 0), ArgF(args, 1));
}

// --- distances ---------------------------------------------------------------

constexpr double kFarAway = 1000000;

// The gap between two ranges, 0 when they overlap or touch.
double Gap(double lowA, double highA, double lowB, double highB) {
    // Both ranges must run from low to high. For 0 to 10 and 15 to 20 this line answers 5, and
    // with the ranges swapped the next one gives the same 5.
    if (highA < lowB) return lowB - highA;
    if (highB < lowA) return lowA - highB;
    return 0;
}

// Measures from the nearest point of self's bounding box, so a point inside or on the edge is at
// distance 0. Without a self the answer is 0 as well, whereas distance_to_object then answers
// 1000000.
void F_DistanceToPoint(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    if (self == nullptr) return;
    self->UpdateBoundingBox();
    const double x = Arg_Real(args, 0), y = Arg_Real(args, 1);
    // The offset is 0 between the two edges and keeps its sign outside, which the squaring
    // removes. For a box from 10 to 20 on both axes, the point 23, 24 gives 3 and 4 and so a
    // distance of 5.
    const double dx = x < self->i_bbox[0] ? x - self->i_bbox[0] : x > self->i_bbox[2] ? x - self->i_bbox[2] : 0;
    const double dy = y < self->i_bbox[1] ? y - self->i_bbox[1] : y > self->i_bbox[3] ? y - self->i_bbox[3] : 0;
    Result_Real(result, std::sqrt(dx * dx + dy * dy));
}

// Answers the far value for a missing or unselectable instance and for self, so callers can take a
// minimum without sorting these out. Were self not left out, a search over all would find it at
// distance 0.
double BoxDistance(CInstance* self, CInstance* inst) {
    if (inst == nullptr || inst == self || !Instance_IsSelectable(inst)) return kFarAway;
    // Both boxes are refreshed before either is read, since the gaps are taken from the stored
    // edges.
    self->UpdateBoundingBox();
    inst->UpdateBoundingBox();
    const double dx = Gap(self->i_bbox[0], self->i_bbox[2], inst->i_bbox[0], inst->i_bbox[2]);
    const double dy = Gap(self->i_bbox[1], self->i_bbox[3], inst->i_bbox[1], inst->i_bbox[3]);
    // The root is narrowed to float and widened again on return, so distances are compared and
    // answered with float precision.
    return float(std::sqrt(dx * dx + dy * dy));
}

// Keeps the smallest box distance over the selection. The starting value is also a ceiling: no
// match, and any distance beyond 1000000, both answer 1000000.
void F_DistanceToObject(VMValue* result, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    Result_Real(result, kFarAway);
    if (self == nullptr) return;
    const int32_t selector = Arg_IntTrunc(args, 0);
    double best = kFarAway;
    // Other is measured directly. Self and the remaining negative selectors enter neither branch
    // and keep the far value.
    if (selector == SELECTOR_OTHER) {
        best = std::min(best, BoxDistance(self, other));
    } else if (selector == SELECTOR_ALL || selector >= 0) {
        for (CInstance* inst : InstanceSelection(selector, self, other)) best = std::min(best, BoxDistance(self, inst));
    }
    Result_Real(result, best);
}

// --- paths -------------------------------------------------------------------

void F_PathStart(VMValue*, CInstance* self, CInstance*, int32_t, VMValue* args) {
    // The order changes on the way: the script's third argument goes last, and its fourth is
    // inverted before it is passed on.
    if (self != nullptr) self->StartPath(Arg_Int(args, 0), ArgF(args, 1), 1, 0, !Arg_Flag(args, 3), Arg_Int(args, 2));
}

// Ending goes through the same entry as starting, with -1 in place of a path number.
void F_PathEnd(VMValue*, CInstance* self, CInstance*, int32_t, VMValue*) {
    if (self != nullptr) self->StartPath(-1, 0, 1, 0, true, 0);
}

// --- collision queries -------------------------------------------------------

void F_CollisionPoint(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, IdOrNoone(Command_CollisionPoint(self, ArgF(args, 0), ArgF(args, 1), Arg_Int(args, 2),
                                                         Arg_Flag(args, 3), Arg_Flag(args, 4))));
}

void F_CollisionRectangle(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, IdOrNoone(Command_CollisionRectangle(self, ArgF(args, 0), ArgF(args, 1), ArgF(args, 2),
                                                             ArgF(args, 3), Arg_Int(args, 4), Arg_Flag(args, 5),
                                                             Arg_Flag(args, 6))));
}

// A circle is passed on as an ellipse whose box reaches r to each side of the centre: centre 100,
// 50 with radius 20 becomes the box from 80, 30 to 120, 70.
void F_CollisionCircle(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    const float x = ArgF(args, 0), y = ArgF(args, 1), r = ArgF(args, 2);
    Result_Real(result, IdOrNoone(Command_CollisionEllipse(self, x - r, y - r, x + r, y + r, Arg_Int(args, 3),
                                                           Arg_Flag(args, 4), Arg_Flag(args, 5))));
}

// Takes the two corners of the ellipse's box as they are, where collision_circle works them out
// from a centre and a radius.
void F_CollisionEllipse(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, IdOrNoone(Command_CollisionEllipse(self, ArgF(args, 0), ArgF(args, 1), ArgF(args, 2),
                                                           ArgF(args, 3), Arg_Int(args, 4), Arg_Flag(args, 5),
                                                           Arg_Flag(args, 6))));
}

void F_CollisionLine(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, IdOrNoone(Command_CollisionLine(self, ArgF(args, 0), ArgF(args, 1), ArgF(args, 2),
                                                        ArgF(args, 3), Arg_Int(args, 4), Arg_Flag(args, 5),
                                                        Arg_Flag(args, 6))));
}

// --- geometry ----------------------------------------------------------------

bool InRectangle(float px, float py, float x1, float y1, float x2, float y2) {
    // All four edges belong to the rectangle. The corners must be given in order: with x1 = 10 and
    // x2 = 0 no x can satisfy both comparisons, and the answer is always false.
    return x1 <= px && px <= x2 && y1 <= py && py <= y2;
}

// Barycentric test: vertex 1 and the edges from it inside, the far edge outside.
bool InTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3) {
    // Everything is measured from vertex 1: e runs to vertex 2, f to vertex 3 and w to the point.
    // The lines below solve w = t * e + s * f through dot products.
    const float ex = x2 - x1, ey = y2 - y1, fx = x3 - x1, fy = y3 - y1, wx = px - x1, wy = py - y1;
    const float ee = ex * ex + ey * ey, ef = ex * fx + ey * fy, ff = fx * fx + fy * fy;
    const float ew = ex * wx + ey * wy, fw = fx * wx + fy * wy;
    // This is the square of twice the triangle's area, so the sign does not depend on whether the
    // vertices run clockwise or not.
    const float det = ee * ff - ef * ef;
    if (det == 0) return false;  // no area, no inside
    const float inv = 1.0f / det;
    // For the triangle 0,0 10,0 0,10 and the point 2,3, det is 10000, s is 3000 / 10000 = 0.3 and
    // t is 2000 / 10000 = 0.2.
    const float s = (ee * fw - ef * ew) * inv, t = (ff * ew - ef * fw) * inv;
    // The sum is 0.5 for that point, so it is inside. The point 5,5 gives 0.5 and 0.5, a sum of 1,
    // and is outside.
    return s >= 0 && t >= 0 && s + t < 1;
}

// 1 all four corners in, 2 some, 0 none.
template <typename Inside>
double CornersIn(float sx1, float sy1, float sx2, float sy2, Inside inside) {
    // Each corner adds 1 when it passes the test, and the corners alone decide: three of them
    // inside make 3, which answers 2.
    const int n = int(inside(sx1, sy1)) + int(inside(sx2, sy1)) + int(inside(sx2, sy2)) + int(inside(sx1, sy2));
    return n == 4 ? 1 : n > 0 ? 2 : 0;
}

// Writes the signature the registration table expects, with the arguments named a. Self and other
// have no names in it, so a body written with the macro depends on nothing but its arguments.
#define GEOMETRY(name) void name(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* a)

GEOMETRY(F_PointInRectangle) {
    Result_Bool(result, InRectangle(ArgF(a, 0), ArgF(a, 1), ArgF(a, 2), ArgF(a, 3), ArgF(a, 4), ArgF(a, 5)));
}

GEOMETRY(F_PointInTriangle) {
    Result_Bool(result, InTriangle(ArgF(a, 0), ArgF(a, 1), ArgF(a, 2), ArgF(a, 3), ArgF(a, 4), ArgF(a, 5),
                                   ArgF(a, 6), ArgF(a, 7)));
}

// The point comes first, then the centre and the radius. The edge counts as inside: 3,4 lies at
// distance 5 from 0,0 and is in a circle of radius 5. A negative radius contains nothing.
GEOMETRY(F_PointInCircle) {
    const float dx = ArgF(a, 0) - ArgF(a, 2), dy = ArgF(a, 1) - ArgF(a, 3);
    Result_Bool(result, ArgF(a, 4) >= std::sqrt(dx * dx + dy * dy));
}

// The first four arguments are the rectangle whose corners are tested, the last four the one they
// are tested against, so swapping the two can change the answer. For 0,0 10,10 against 5,5 20,20
// only the corner 10,10 is in, which gives 2.
GEOMETRY(F_RectangleInRectangle) {
    const float dx1 = ArgF(a, 4), dy1 = ArgF(a, 5), dx2 = ArgF(a, 6), dy2 = ArgF(a, 7);
    Result_Real(result, CornersIn(ArgF(a, 0), ArgF(a, 1), ArgF(a, 2), ArgF(a, 3), [&](float x, float y) {
                    return InRectangle(x, y, dx1, dy1, dx2, dy2);
                }));
}

// The edge rule of InTriangle carries over: a corner lying on the edge between vertices 2 and 3
// counts as outside, which turns an answer of 1 into 2.
GEOMETRY(F_RectangleInTriangle) {
    const float x1 = ArgF(a, 4), y1 = ArgF(a, 5), x2 = ArgF(a, 6), y2 = ArgF(a, 7), x3 = ArgF(a, 8), y3 = ArgF(a, 9);
    Result_Real(result, CornersIn(ArgF(a, 0), ArgF(a, 1), ArgF(a, 2), ArgF(a, 3), [&](float x, float y) {
                    return InTriangle(x, y, x1, y1, x2, y2, x3, y3);
                }));
}

// Does not go by corners alone: it first asks whether the rectangle touches the circle at all, and
// then whether it fits in completely.
GEOMETRY(F_RectangleInCircle) {
    const float sx1 = ArgF(a, 0), sy1 = ArgF(a, 1), sx2 = ArgF(a, 2), sy2 = ArgF(a, 3);
    const float cx = ArgF(a, 4), cy = ArgF(a, 5), r = ArgF(a, 6);
    // Squared distances are compared with the squared radius, which spares the roots and gives the
    // same order.
    const float r2 = r * r;
    auto within = [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r2; };
    Result_Real(result, 0);
    // Clamping the centre to the rectangle gives the rectangle's nearest point; if even that is
    // beyond the radius, nothing overlaps. For 0,0 10,10 and a circle at 5,-3 with radius 4, the
    // nearest point is 5,0 at squared distance 9, within 16. The clamp relies on ordered corners.
    if (!within(std::min(std::max(sx1, cx), sx2), std::min(std::max(sy1, cy), sy2))) return;
    // The overlap is settled by now, so missing one corner is enough for a 2. In the example above
    // the corner 0,0 is at squared distance 34, more than 16.
    Result_Real(result, within(sx1, sy1) && within(sx2, sy1) && within(sx2, sy2) && within(sx1, sy2) ? 1 : 2);
}

#undef GEOMETRY

// --- motion planning ---------------------------------------------------------

// The simulated-path planners write only into a path that exists.
bool PathTarget(int32_t path) {
    // A missing path is reported here, so callers just return and leave the 0 they had already
    // stored.
    if (Path_Exists(path)) return true;
    Code_Error_Report("Trying to assign to a non-existing path.", 0);
    return false;
}

// Tests against all instances and lets the fourth argument supply the final flag.
void F_MpLinearStep(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Bool(result, self != nullptr && Motion_LinearStep(self, ArgF(args, 0), ArgF(args, 1), ArgF(args, 2),
                                                             SELECTOR_ALL, Arg_Flag(args, 3)));
}

// The _object form of the same step: the fourth argument is the selector here, and the final flag
// is fixed at true.
void F_MpLinearStepObject(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Bool(result, self != nullptr && Motion_LinearStep(self, ArgF(args, 0), ArgF(args, 1), ArgF(args, 2),
                                                             Arg_Int(args, 3), true));
}

void F_MpLinearPath(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    const int32_t path = Arg_Int(args, 0);
    // The path is tested before self, so a wrong path number is reported even when there is no
    // self to plan for.
    if (!PathTarget(path) || self == nullptr) return;
    Result_Bool(result, Motion_LinearPath(self, path, ArgF(args, 1), ArgF(args, 2), ArgF(args, 3), SELECTOR_ALL,
                                          Arg_Flag(args, 4)));
}

void F_MpLinearPathObject(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    const int32_t path = Arg_Int(args, 0);
    if (!PathTarget(path) || self == nullptr) return;
    Result_Bool(result,
                Motion_LinearPath(self, path, ArgF(args, 1), ArgF(args, 2), ArgF(args, 3), Arg_Int(args, 4), true));
}

void F_MpPotentialSettings(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    Motion_PotentialSettings(ArgF(args, 0), ArgF(args, 1), ArgF(args, 2), Arg_Flag(args, 3));
}

void F_MpPotentialStep(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Bool(result, self != nullptr && Motion_PotentialStep(self, ArgF(args, 0), ArgF(args, 1), ArgF(args, 2),
                                                                SELECTOR_ALL, Arg_Flag(args, 3)));
}

// Differs from mp_potential_step just as the linear pair differs: a selector in place of all, and
// the final flag fixed at true.
void F_MpPotentialStepObject(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Bool(result, self != nullptr && Motion_PotentialStep(self, ArgF(args, 0), ArgF(args, 1), ArgF(args, 2),
                                                                Arg_Int(args, 3), true));
}

void F_MpPotentialPath(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    const int32_t path = Arg_Int(args, 0);
    if (!PathTarget(path) || self == nullptr) return;
    Result_Bool(result, Motion_PotentialPath(self, path, ArgF(args, 1), ArgF(args, 2), ArgF(args, 3), ArgF(args, 4),
                                             SELECTOR_ALL, Arg_Flag(args, 5)));
}

// Follows mp_potential_path up to the fifth argument; the sixth is then the selector instead of
// the flag.
void F_MpPotentialPathObject(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    const int32_t path = Arg_Int(args, 0);
    if (!PathTarget(path) || self == nullptr) return;
    Result_Bool(result, Motion_PotentialPath(self, path, ArgF(args, 1), ArgF(args, 2), ArgF(args, 3), ArgF(args, 4),
                                             Arg_Int(args, 5), true));
}

// The number from MotionGrid_Create goes back unchanged, and the script passes it as the first
// argument of the other grid routines.
void F_MpGridCreate(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, MotionGrid_Create(Arg_Int(args, 0), Arg_Int(args, 1), Arg_Int(args, 2), Arg_Int(args, 3),
                                          Arg_Int(args, 4), Arg_Int(args, 5)));
}

void F_MpGridDestroy(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) { MotionGrid_Destroy(Arg_Int(args, 0)); }

void F_MpGridClearAll(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    MotionGrid_ClearAll(Arg_Int(args, 0));
}

void F_MpGridClearCell(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    MotionGrid_ClearCell(Arg_Int(args, 0), Arg_Int(args, 1), Arg_Int(args, 2));
}

void F_MpGridAddCell(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    MotionGrid_AddCell(Arg_Int(args, 0), Arg_Int(args, 1), Arg_Int(args, 2));
}

void F_MpGridGetCell(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, MotionGrid_GetCell(Arg_Int(args, 0), Arg_Int(args, 1), Arg_Int(args, 2)));
}

void F_MpGridClearRectangle(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    MotionGrid_ClearRectangle(Arg_Int(args, 0), Arg_Int(args, 1), Arg_Int(args, 2), Arg_Int(args, 3),
                              Arg_Int(args, 4));
}

void F_MpGridAddRectangle(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    MotionGrid_AddRectangle(Arg_Int(args, 0), Arg_Int(args, 1), Arg_Int(args, 2), Arg_Int(args, 3), Arg_Int(args, 4));
}

// Blocking cells walks the lists as they stand: destroyed and deactivated
// instances still block until the step removes them.
void F_MpGridAddInstances(VMValue*, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    // The selector is read before the grid number, because it decides which conversion the grid
    // number gets two lines below.
    const int32_t selector = Arg_Int(args, 1);
    const bool one = selector == SELECTOR_SELF || selector == SELECTOR_OTHER;
    const int32_t grid = one ? Arg_Int(args, 0) : Arg_IntTrunc(args, 0);
    // An unknown grid ends the call quietly, before any instance is looked up.
    if (MotionGrid_Get(grid) == nullptr) return;
    const bool precise = Arg_Flag(args, 2);
    if (one) {
        CInstance* inst = selector == SELECTOR_SELF ? self : other;
        // Self and other need only be there; no test is made whether they are selectable.
        if (inst != nullptr) MotionGrid_AddInstance(grid, inst, precise);
    } else if (selector == SELECTOR_ALL) {
        if (g_Run_Room == nullptr) return;
        // Only the active list is walked, so an instance that has already been moved to the
        // deactivated list does not block.
        for (CInstance* inst = g_Run_Room->m_Active.first; inst != nullptr; inst = inst->m_pNext)
            MotionGrid_AddInstance(grid, inst, precise);
    } else if (selector >= SELECTOR_FIRST_ID) {
        CInstance* inst = Instance_Find(selector);
        // A single id is treated more strictly than the lists: the instance must be selectable, so
        // here a deactivated one adds nothing.
        if (inst != nullptr && Instance_IsSelectable(inst)) MotionGrid_AddInstance(grid, inst, precise);
    } else if (CObject* type = Object_Get(selector)) {
        // A node may hold no instance, hence the test on each item before it is used.
        for (auto* n = type->m_FamilyInstances.GetFirst(); n != nullptr; n = n->next)
            if (n->item != nullptr) MotionGrid_AddInstance(grid, n->item, precise);
    }
}

// The grid comes first and the path second, unlike the planners above, where the path leads. No
// self is needed, as start and goal are both arguments.
void F_MpGridPath(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    const int32_t grid = Arg_Int(args, 0), path = Arg_Int(args, 1);
    if (!PathTarget(path)) return;
    Result_Bool(result, MotionGrid_Path(grid, path, Arg_Int(args, 2), Arg_Int(args, 3), Arg_Int(args, 4),
                                        Arg_Int(args, 5), Arg_Flag(args, 6)));
}

void F_MpGridDraw(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) { MotionGrid_Draw(Arg_Int(args, 0)); }

void F_MpGridToDsGrid(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    MotionGrid_ToDSGrid(Arg_Int(args, 0), Arg_Int(args, 1));
}

// --- activation --------------------------------------------------------------

// The flag changes now; the instance moves between the room's lists when the
// step commits.
void SetDeactivated(CInstance* inst, bool deactivated) {
    // An instance the room does not hold has no list to move between, so neither its flag nor the
    // queue is touched.
    if (!inst->HeldByRoom()) return;
    inst->i_deactivated = deactivated;
    // Called after the flag has been set, so whatever reacts to it finds the new value.
    Run_SelectableChanged();
    // Each instance is queued once however often its flag flips before the commit. Deactivating
    // and then activating it leaves one entry and the last flag value.
    g_Run_ActivationChanges.AddUnique(inst);
    g_Run_ActivationChanged = true;
}

// Both room lists, the active one first, taken before anything changes.
std::vector<CInstance*> Candidates() {
    std::vector<CInstance*> out;
    // Without a room the result is empty, and the loops over it do nothing.
    if (g_Run_Room == nullptr) return out;
    out.reserve(size_t(g_Run_Room->m_Active.count + g_Run_Room->m_Deactivated.count));
    for (CInstance* i = g_Run_Room->m_Active.first; i != nullptr; i = i->m_pNext) out.push_back(i);
    for (CInstance* i = g_Run_Room->m_Deactivated.first; i != nullptr; i = i->m_pNext) out.push_back(i);
    return out;
}

// The instance's own object is compared first and needs no lookup; the object record is fetched
// only to ask about ancestors, and without a record the answer is no.
bool IsOrDescends(const CInstance* inst, int32_t object) {
    if (inst->i_objindex == object) return true;
    const CObject* own = Object_Get(inst->i_objindex);
    return own != nullptr && own->HasAncestor(object);
}

bool Deactivatable(const CInstance* inst) { return Instance_IsSelectable(inst); }
// Only an instance that is now deactivated can be activated, and a marked one is not brought back.
// The null test lets the result of Instance_Find be passed in directly.
bool Activatable(const CInstance* inst) { return inst != nullptr && inst->i_deactivated && !inst->i_marked; }

// Switches off every selectable instance, self included, and then switches self on again if the
// argument asks for it.
void F_InstanceDeactivateAll(VMValue*, CInstance* self, CInstance*, int32_t, VMValue* args) {
    for (CInstance* inst : Candidates())
        if (Deactivatable(inst)) SetDeactivated(inst, true);
    // Restoring self afterwards keeps the loop free of a special case. Its flag ends up false
    // within this same call, and a marked self is left alone.
    if (Arg_Flag(args, 0) && InRoom(self) && !self->i_marked) SetDeactivated(self, false);
}

void F_InstanceDeactivateObject(VMValue*, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    const int32_t selector = Arg_Int(args, 0);
    // Self and other are taken directly and need only be in the room, while the branches below
    // require a selectable instance.
    if (selector == SELECTOR_SELF || selector == SELECTOR_OTHER) {
        CInstance* inst = selector == SELECTOR_SELF ? self : other;
        if (InRoom(inst)) SetDeactivated(inst, true);
        return;
    }
    if (selector == SELECTOR_ALL) {
        for (CInstance* inst : Candidates())
            if (Deactivatable(inst)) SetDeactivated(inst, true);
    } else if (selector >= SELECTOR_FIRST_ID) {
        CInstance* inst = Instance_Find(selector);
        if (Deactivatable(inst)) SetDeactivated(inst, true);
    } else if (Object_Exists(selector)) {
        // An object number also covers objects descending from it, so a parent's number switches
        // off its children's instances too.
        for (CInstance* inst : Candidates())
            if (Deactivatable(inst) && IsOrDescends(inst, selector)) SetDeactivated(inst, true);
    }
}

// The rectangle of the region routines, edges included.
struct Region {
    float left, top, right, bottom;
};

// The script gives a corner and a size, which become two corners: 10, 20, 100, 50 is stored as 10,
// 20, 110, 70.
Region ArgRegion(const VMValue* args) {
    const float left = float(Arg_Real(args, 0)), top = float(Arg_Real(args, 1));
    return {left, top, left + float(Arg_Real(args, 2)), top + float(Arg_Real(args, 3))};
}

// Against the bounding box when the instance has a sprite or mask, else its
// position.
bool Outside(CInstance* inst, const Region& r) {
    // Starts with a box of no size at the position, so the comparison at the end serves instances
    // with and without an image.
    float left = inst->i_x, top = inst->i_y, right = inst->i_x, bottom = inst->i_y;
    if (Sprite_Exists(inst->i_spriteindex) || Sprite_Exists(inst->i_maskindex)) {
        inst->UpdateBoundingBox();
        left = float(inst->i_bbox[0]);
        top = float(inst->i_bbox[1]);
        right = float(inst->i_bbox[2]);
        bottom = float(inst->i_bbox[3]);
    }
    // The comparisons are strict, so touching counts as overlap: a box starting at 110 is not
    // outside a region ending at 110. Partial overlap is enough as well; the box need not lie
    // wholly in the region.
    return r.left > right || left > r.right || r.top > bottom || top > r.bottom;
}

void F_InstanceDeactivateRegion(VMValue*, CInstance* self, CInstance*, int32_t, VMValue* args) {
    const Region region = ArgRegion(args);
    const bool inside = Arg_Flag(args, 4);
    // Comparing the two flags covers both modes: with inside set, the instances that overlap the
    // region are switched off, and with it clear those that lie outside.
    for (CInstance* inst : Candidates())
        if (Deactivatable(inst) && Outside(inst, region) != inside) SetDeactivated(inst, true);
    // Self is restored only if it is off now, so a self the region did not affect is not queued
    // for nothing.
    if (Arg_Flag(args, 5) && InRoom(self) && !self->i_marked && self->i_deactivated) SetDeactivated(self, false);
}

void F_InstanceActivateAll(VMValue*, CInstance*, CInstance*, int32_t, VMValue*) {
    for (CInstance* inst : Candidates())
        if (Activatable(inst)) SetDeactivated(inst, false);
}

// Covers self or other, a single id, and all or an object, in that order. Marked instances stay
// off in each case.
void F_InstanceActivateObject(VMValue*, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    const int32_t selector = Arg_Int(args, 0);
    if (selector == SELECTOR_SELF || selector == SELECTOR_OTHER) {
        CInstance* inst = selector == SELECTOR_SELF ? self : other;
        if (InRoom(inst) && !inst->i_marked) SetDeactivated(inst, false);
        return;
    }
    if (selector >= SELECTOR_FIRST_ID) {
        CInstance* inst = Instance_Find(selector);
        if (Activatable(inst)) SetDeactivated(inst, false);
        return;
    }
    // All and object numbers share one loop. The object is not checked for existence, since a
    // number that no instance belongs to or descends from simply matches nothing.
    for (CInstance* inst : Candidates())
        if (Activatable(inst) && (selector == SELECTOR_ALL || IsOrDescends(inst, selector)))
            SetDeactivated(inst, false);
}

// Picks instances by the same region rule as the deactivating routine, but has no argument for
// self and so takes five instead of six.
void F_InstanceActivateRegion(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    const Region region = ArgRegion(args);
    const bool inside = Arg_Flag(args, 4);
    for (CInstance* inst : Candidates())
        if (Activatable(inst) && Outside(inst, region) != inside) SetDeactivated(inst, false);
}

// --- rooms and game flow ------------------------------------------------------

// A request for a room that does not exist ends the game.
void GotoRoom(int32_t room) {
    // Only stores the request; no room is loaded or left here.
    g_Run_RoomRequest = room;
    // Clears a kind set earlier, so that it is not carried into this room change.
    g_Run_TransitionKind = 0;
    if (Room_Exists(room)) return;
    const std::string message = "Unexisting room number: " + std::to_string(room);
    // Reported with 1, where the argument errors above use 0, and followed by the request to
    // abort.
    Code_Error_Report(message.c_str(), 1);
    // Replaces the number stored at the top, so the missing room is not left behind as the
    // request.
    g_Run_RoomRequest = ROOM_REQUEST_ABORT;
}

void F_RoomGoto(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    GotoRoom(Arg_Int(args, 0));
}

void F_RoomGotoPrevious(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Real(result, 0);
    const int32_t previous = Room_Previous(g_Run_RoomIndex);
    // Either test is enough: the current room is the first one, or the room order has nothing
    // before it. Both end in an abort request rather than staying in the room.
    if (g_Run_RoomIndex == Room_First() || previous < 0) {
        Code_Error_Report("Moving to previous room before the first room.", 1);
        g_Run_RoomRequest = ROOM_REQUEST_ABORT;
        return;
    }
    GotoRoom(previous);
}

// Mirrors room_goto_previous at the other end of the room order.
void F_RoomGotoNext(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Real(result, 0);
    const int32_t next = Room_Next(g_Run_RoomIndex);
    if (g_Run_RoomIndex == Room_Last() || next < 0) {
        Code_Error_Report("Moving to next room after the last room.", 1);
        g_Run_RoomRequest = ROOM_REQUEST_ABORT;
        return;
    }
    GotoRoom(next);
}

// A restart is a request for the room already running, so it passes through the same existence
// check and also resets the transition kind.
void F_RoomRestart(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Real(result, 0);
    GotoRoom(g_Run_RoomIndex);
}

// Only answers a number and requests nothing. A missing room and the first room both give -1
// without an error, whereas room_goto_previous aborts.
void F_RoomPrevious(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const int32_t room = Arg_Int(args, 0);
    Result_Real(result, Room_Exists(room) && room != Room_First() ? Room_Previous(room) : -1);
}

void F_RoomNext(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const int32_t room = Arg_Int(args, 0);
    Result_Real(result, Room_Exists(room) && room != Room_Last() ? Room_Next(room) : -1);
}

// Room changes, the end and a restart share one request variable, so whichever is asked for last
// before it is read wins.
void F_GameEnd(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Real(result, 0);
    g_Run_RoomRequest = ROOM_REQUEST_END;
}

void F_GameRestart(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Real(result, 0);
    g_Run_RoomRequest = ROOM_REQUEST_RESTART;
}

// -1 is the answer to a successful save and also to a call without exactly one text argument, so
// only 0 tells of a failure.
void F_GameSave(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, -1);
    // A save that could not be written answers 0, so the game can tell.
    if (argc == 1 && Arg_IsString(args, 0) && !Run_SaveGame(Arg_Text(args, 0))) Result_Real(result, 0);
}

void F_GameLoad(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, -1);
    if (argc == 1 && Arg_IsString(args, 0)) Run_LoadGame(Arg_Text(args, 0));
}

// Takes a number where game_save takes a text. Any other argument is ignored, and the answer is -1
// whether or not something was saved.
void F_GameSaveBuffer(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, -1);
    if (argc == 1 && Arg_IsNumber(args, 0)) Run_SaveToBuffer(Arg_Int(args, 0));
}

void F_GameLoadBuffer(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, -1);
    if (argc == 1 && Arg_IsNumber(args, 0)) Run_QueueLoadBuffer(Arg_Int(args, 0));
}

// Without a name nothing is defined and the answer is false.
void F_TransitionDefine(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const char* name = Arg_Text(args, 1);
    Result_Bool(result, name != nullptr && GR_Transition_Define(Arg_Int(args, 0), name));
}

void F_TransitionExists(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Bool(result, TransFunctionExists(Arg_Int(args, 0)));
}

// Multiplies the argument by 1000 and rounds it, so 2.5 becomes 2500. Zero and negative values
// return at once.
void F_Sleep(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    const double us = std::nearbyint(Arg_Real(args, 0) * 1000.0);
    // Caps the wait at 3000000, so an argument of 10000 waits no longer than 3000. The cap is
    // applied while the value is still a double, so the cast never meets a number too large for
    // int64_t.
    if (us > 0) Timing_Sleep(us >= 3000000.0 ? 3000000 : int64_t(us));
}

}  // namespace

// Binds script names to the routines above, together with their argument counts. A count has to
// cover the highest index its routine reads: collision_line reads up to index 6 and is registered
// with 7, so a routine that gains an argument needs its count raised here too.
void InitGameFunctions() {
    // Motion, placement and collision.
    static const struct {
        const char* name;
        // One pointer type serves the whole table, so each routine keeps the full five-parameter
        // signature even if it uses only some of them.
        void (*routine)(VMValue*, CInstance*, CInstance*, int32_t, VMValue*);
        int32_t args;
    } motion[] = {
        {"move_random", F_MoveRandom, 2},
        {"place_free", F_PlaceFree, 2},
        {"place_empty", F_PlaceEmpty, 2},
        {"place_meeting", F_PlaceMeeting, 3},
        {"place_snapped", F_PlaceSnapped, 2},
        {"instance_place", F_InstancePlace, 3},
        {"move_snap", F_MoveSnap, 2},
        {"move_towards_point", F_MoveTowardsPoint, 3},
        {"move_contact", F_MoveContact, 1},
        {"move_contact_solid", F_MoveContactWith<false>, 2},
        {"move_contact_all", F_MoveContactWith<true>, 2},
        {"move_outside_solid", F_MoveOutsideOf<false>, 2},
        {"move_outside_all", F_MoveOutsideOf<true>, 2},
        {"move_bounce", F_MoveBounceOff<false>, 1},
        {"move_bounce_solid", F_MoveBounceOff<false>, 1},
        {"move_bounce_all", F_MoveBounceOff<true>, 1},
        {"move_wrap", F_MoveWrap, 3},
        {"motion_set", F_MotionSet, 2},
        {"motion_add", F_MotionAdd, 2},
        {"distance_to_point", F_DistanceToPoint, 2},
        {"distance_to_object", F_DistanceToObject, 1},
        {"path_start", F_PathStart, 4},
        {"path_end", F_PathEnd, 0},
        {"collision_point", F_CollisionPoint, 5},
        {"collision_rectangle", F_CollisionRectangle, 7},
        {"collision_circle", F_CollisionCircle, 6},
        {"collision_ellipse", F_CollisionEllipse, 7},
        {"collision_line", F_CollisionLine, 7},
        {"point_in_rectangle", F_PointInRectangle, 6},
        {"point_in_triangle", F_PointInTriangle, 8},
        {"point_in_circle", F_PointInCircle, 5},
        {"rectangle_in_rectangle", F_RectangleInRectangle, 8},
        {"rectangle_in_triangle", F_RectangleInTriangle, 10},
        {"rectangle_in_circle", F_RectangleInCircle, 7},
    };
    for (const auto& f : motion) Code_Function_Register(f.name, f.routine, f.args);
    Code_Function_Register("instance_create", F_InstanceCreate, 3);
    Code_Function_Register("instance_copy", F_InstanceCopy, 1);
    Code_Function_Register("instance_destroy", F_InstanceDestroy, 0);
    Code_Function_Register("instance_change", F_InstanceChange, 2);
    Code_Function_Register("instance_sprite", F_InstanceSprite, 1);
    Code_Function_Register("instance_exists", F_InstanceExists, 1);
    Code_Function_Register("instance_number", F_InstanceNumber, 1);
    Code_Function_Register("instance_find", F_InstanceFind, 2);
    Code_Function_Register("instance_position", F_InstancePosition, 3);
    Code_Function_Register("instance_nearest", F_InstanceNearest, 3);
    Code_Function_Register("instance_furthest", F_InstanceFurthest, 3);
    Code_Function_Register("position_empty", F_PositionEmpty, 2);
    Code_Function_Register("position_meeting", F_PositionMeeting, 3);
    Code_Function_Register("position_destroy", F_PositionDestroy, 2);
    Code_Function_Register("position_change", F_PositionChange, 4);
    Code_Function_Register("instance_deactivate_all", F_InstanceDeactivateAll, 1);
    Code_Function_Register("instance_deactivate_object", F_InstanceDeactivateObject, 1);
    Code_Function_Register("instance_deactivate_region", F_InstanceDeactivateRegion, 6);
    Code_Function_Register("instance_activate_all", F_InstanceActivateAll, 0);
    Code_Function_Register("instance_activate_object", F_InstanceActivateObject, 1);
    Code_Function_Register("instance_activate_region", F_InstanceActivateRegion, 5);
    Code_Function_Register("room_goto", F_RoomGoto, 1);
    Code_Function_Register("room_goto_previous", F_RoomGotoPrevious, 0);
    Code_Function_Register("room_goto_next", F_RoomGotoNext, 0);
    Code_Function_Register("room_restart", F_RoomRestart, 0);
    Code_Function_Register("room_previous", F_RoomPrevious, 1);
    Code_Function_Register("room_next", F_RoomNext, 1);
    Code_Function_Register("game_end", F_GameEnd, 0);
    Code_Function_Register("game_restart", F_GameRestart, 0);
    // The save and load routines also test argc themselves, so changing a count here alone would
    // make them do nothing.
    Code_Function_Register("game_save", F_GameSave, 1);
    Code_Function_Register("game_load", F_GameLoad, 1);
    Code_Function_Register("game_save_buffer", F_GameSaveBuffer, 1);
    Code_Function_Register("game_load_buffer", F_GameLoadBuffer, 1);
    Code_Function_Register("transition_define", F_TransitionDefine, 2);
    Code_Function_Register("transition_exists", F_TransitionExists, 1);
    Code_Function_Register("sleep", F_Sleep, 1);
    // Motion planning.
    static const struct {
        const char* name;
        void (*routine)(VMValue*, CInstance*, CInstance*, int32_t, VMValue*);
        int32_t args;
    } planning[] = {
        {"mp_linear_step", F_MpLinearStep, 4},
        {"mp_linear_step_object", F_MpLinearStepObject, 4},
        {"mp_linear_path", F_MpLinearPath, 5},
        {"mp_linear_path_object", F_MpLinearPathObject, 5},
        {"mp_potential_settings", F_MpPotentialSettings, 4},
        {"mp_potential_step", F_MpPotentialStep, 4},
        {"mp_potential_step_object", F_MpPotentialStepObject, 4},
        {"mp_potential_path", F_MpPotentialPath, 6},
        {"mp_potential_path_object", F_MpPotentialPathObject, 6},
        {"mp_grid_create", F_MpGridCreate, 6},
        {"mp_grid_destroy", F_MpGridDestroy, 1},
        {"mp_grid_clear_all", F_MpGridClearAll, 1},
        {"mp_grid_clear_cell", F_MpGridClearCell, 3},
        {"mp_grid_clear_rectangle", F_MpGridClearRectangle, 5},
        {"mp_grid_add_cell", F_MpGridAddCell, 3},
        {"mp_grid_get_cell", F_MpGridGetCell, 3},
        {"mp_grid_add_rectangle", F_MpGridAddRectangle, 5},
        {"mp_grid_add_instances", F_MpGridAddInstances, 3},
        {"mp_grid_path", F_MpGridPath, 7},
        {"mp_grid_draw", F_MpGridDraw, 1},
        {"mp_grid_to_ds_grid", F_MpGridToDsGrid, 2},
    };
    // The two tables have separate unnamed struct types, so each needs a loop of its own.
    for (const auto& f : planning) Code_Function_Register(f.name, f.routine, f.args);
}
