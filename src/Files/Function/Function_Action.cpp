// The action library's frame (the relative flag, the obsolete names and the
// registration) and its movement, instance, sprite, room, alarm, time-line and
// game actions. Every action works on self; choosing another target, and the
// "not" of a question, belong to the calling code.
#include "Files/Function/Function_Action.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Files/Base/Common.h"
#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/VM.h"
#include "Files/Function/Function_Common.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/IO/IO_Main.h"
#include "Files/Motion/Motion_Main.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Platform/Timing.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Draw.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"

// Reads the argument as a double and narrows only the finished sum. With the flag set and self at
// x 100, an argument of -20 gives 80; without the flag, or without a self, it gives -20.
float Action_RelX(const VMValue* args, int32_t index, const CInstance* self) {
    double v = Arg_Real(args, index);
    if (Event_ArgumentRelative && self != nullptr) v += self->i_x;
    return float(v);
}

// The same rule for y, adding the instance's y under the same flag.
float Action_RelY(const VMValue* args, int32_t index, const CInstance* self) {
    double v = Arg_Real(args, index);
    if (Event_ArgumentRelative && self != nullptr) v += self->i_y;
    return float(v);
}

// Code 1 is less, 2 is greater, and every other code, 0 included, falls through to equality. The
// equality is exact, with no tolerance for rounding.
bool Action_Compare(double value, double target, int32_t operation) {
    if (operation == 1) return value < target;
    if (operation == 2) return value > target;
    return value == target;
}

namespace {

bool Relative() { return Event_ArgumentRelative; }

// An instance value with the relative flag applied: the argument, or the
// argument added to the current value.
float RelValue(const VMValue* args, int32_t index, float current) {
    // The sum is made in double and narrowed once. A current value of 4 with an argument of 1.5
    // gives 5.5 when relative and 1.5 when not.
    return Relative() ? float(double(current) + Arg_Real(args, index)) : float(Arg_Real(args, index));
}

// ---- frame -----------------------------------------------------------------

// Actions the tool no longer offers: kept so old packages load; they do nothing.
ACTION_ROUTINE(F_ActionObsolete) { (void)result, (void)self, (void)other, (void)argc, (void)args; }

ACTION_ROUTINE(F_ActionSetRelative) {
    (void)result, (void)self, (void)other, (void)argc;
    // The flag is global and no action here resets it after use, so it holds for the following
    // actions until this routine runs again. Calling code therefore has to set it before an action
    // that depends on it.
    Event_ArgumentRelative = Arg_Flag(args, 0);
}

// ---- movement --------------------------------------------------------------

ACTION_ROUTINE(F_ActionMove) {
    (void)result, (void)other, (void)argc;
    // One character per direction, nine in all, where '1' marks an allowed one. Any other length
    // is reported as an error and changes nothing.
    const char* dirs = Arg_Text(args, 0);
    if (dirs == nullptr || std::strlen(dirs) != 9) {
        Code_Error_Report("Wrong argument to action_move().", 0);
        return;
    }
    // A string without a '1' leaves the motion untouched. This test also guarantees that the
    // drawing loop below can end.
    if (self == nullptr || std::strchr(dirs, '1') == nullptr) return;
    // Speed is set before the direction is picked; a pick of the centre overrides it with 0 at the
    // end.
    self->SetSpeed(RelValue(args, 1, self->i_speed));
    // Draws again until an allowed place comes up, which gives all allowed places the same chance.
    // For "000000001" only index 8 is accepted, so the direction is 45.
    int pick = Random_Int(9);
    while (dirs[pick] != '1') pick = Random_Int(9);
    // The numeric keypad, bottom row first; the centre stops.
    static const float kDirection[9] = {225, 270, 315, 180, 0, 0, 135, 90, 45};
    // The centre, index 4, has a 0 in the table only to keep the places aligned; the stop itself
    // comes from the speed set to 0 on the next line.
    self->SetDirection(kDirection[pick]);
    if (pick == 4) self->SetSpeed(0);
}

ACTION_ROUTINE(F_ActionSetMotion) {
    (void)result, (void)other, (void)argc;
    if (self == nullptr) return;
    const float direction = float(Arg_Real(args, 0)), speed = float(Arg_Real(args, 1));
    // In the relative case direction and speed go together to AddMotion as one motion, and are not
    // added separately to the instance's current direction and speed. Otherwise both are replaced.
    if (Relative()) {
        self->AddMotion(direction, speed);
    } else {
        self->SetDirection(direction);
        self->SetSpeed(speed);
    }
}

ACTION_ROUTINE(F_ActionSetHSpeed) {
    (void)result, (void)other, (void)argc;
    if (self != nullptr) self->SetHSpeed(RelValue(args, 0, self->i_hspeed));
}

ACTION_ROUTINE(F_ActionSetVSpeed) {
    (void)result, (void)other, (void)argc;
    if (self != nullptr) self->SetVSpeed(RelValue(args, 0, self->i_vspeed));
}

ACTION_ROUTINE(F_ActionSetGravity) {
    (void)result, (void)other, (void)argc;
    if (self == nullptr) return;
    // Argument 0 is the direction and argument 1 the strength, and the relative flag applies to
    // both. The direction is stored without wrapping: 350 plus a relative 20 is kept as 370.
    self->i_gravitydir = RelValue(args, 0, self->i_gravitydir);
    self->i_gravity = RelValue(args, 1, self->i_gravity);
}

ACTION_ROUTINE(F_ActionSetFriction) {
    (void)result, (void)other, (void)argc;
    if (self != nullptr) self->i_friction = RelValue(args, 0, self->i_friction);
}

ACTION_ROUTINE(F_ActionMovePoint) {
    (void)result, (void)other, (void)argc;
    // The relative flag moves only the target point; the speed in argument 2 is used as given.
    if (self != nullptr)
        Command_MoveTowardsPoint(self, Action_RelX(args, 0, self), Action_RelY(args, 1, self),
                                 float(Arg_Real(args, 2)));
}

ACTION_ROUTINE(F_ActionMoveTo) {
    (void)result, (void)other, (void)argc;
    // Both coordinates are worked out before SetPosition runs, so a relative move adds to the old
    // x and the old y.
    if (self != nullptr) self->SetPosition(Action_RelX(args, 0, self), Action_RelY(args, 1, self));
}

ACTION_ROUTINE(F_ActionMoveStart) {
    (void)result, (void)other, (void)argc, (void)args;
    // Goes back to the stored start position whatever the relative flag says.
    if (self != nullptr) self->SetPosition(self->i_xstart, self->i_ystart);
}

// A draw over a range that may be empty or reversed: an empty range draws
// nothing, a reversed one draws over its width.
int DrawInRange(int from, int to) {
    // The sign of the width is dropped but the start stays: from 10 to 4 has width -6 and gives 10
    // plus a draw of Random_Int(6). The early return keeps Random_Int from being asked for a range
    // of 0.
    const int width = to - from;
    if (width == 0) return from;
    return from + Random_Int(width < 0 ? -width : width);
}

ACTION_ROUTINE(F_ActionMoveRandom) {
    (void)result, (void)other, (void)argc;
    if (self == nullptr) return;
    // With no current room both sizes are 0, and the ranges below are built from that.
    const int roomWidth = g_Run_Room != nullptr ? g_Run_Room->m_width : 0;
    const int roomHeight = g_Run_Room != nullptr ? g_Run_Room->m_height : 0;
    int left = 0, top = 0, right = roomWidth, bottom = roomHeight;
    // With a sprite or a mask the range is narrowed so that the bounding box, not just the origin,
    // fits the room. Without either, the origin may land anywhere in it. The box is read straight
    // from the fields, so it is updated first.
    if (Sprite_Exists(self->i_spriteindex) || Sprite_Exists(self->i_maskindex)) {
        self->UpdateBoundingBox();
        // The lower bound is the distance from the box's left edge to the origin, the upper bound
        // the room width less the distance from the origin to the right edge. With x 100, a box
        // from 84 to 115 and a room 640 wide, the range runs from 16 to 625. The vertical pair
        // works the same way.
        left = Real_RoundToInt32(double(self->i_x) - self->i_bbox[0]);
        right = Real_RoundToInt32(double(roomWidth) + self->i_x - self->i_bbox[2]);
        top = Real_RoundToInt32(double(self->i_y) - self->i_bbox[1]);
        bottom = Real_RoundToInt32(double(roomHeight) + self->i_y - self->i_bbox[3]);
    }
    const int hsnap = Arg_Int(args, 0), vsnap = Arg_Int(args, 1);
    // Tries at most 99 places, so a crowded room cannot hang the game. When none of them is free
    // the instance stays where it is.
    for (int attempt = 0; attempt < 99; ++attempt) {
        double x = DrawInRange(left, right), y = DrawInRange(top, bottom);
        // Snapping rounds down to a multiple of the grid: 100 with a grid of 32 becomes 96. A grid
        // of 0 or less leaves the value alone and avoids a division by 0. The free-place test
        // comes after this, so it checks the position that is really used.
        if (hsnap > 0) x = hsnap * std::floor(x / hsnap);
        if (vsnap > 0) y = vsnap * std::floor(y / vsnap);
        if (Command_PlaceFree(self, float(x), float(y))) {
            self->SetPosition(float(x), float(y));
            return;
        }
    }
}

ACTION_ROUTINE(F_ActionSnap) {
    (void)result, (void)other, (void)argc;
    if (self != nullptr) Command_SnapToGrid(self, float(Arg_Real(args, 0)), float(Arg_Real(args, 1)));
}

ACTION_ROUTINE(F_ActionWrap) {
    (void)result, (void)other, (void)argc;
    // Choice 0 sets the first of the two wrap flags, 1 the second and 2 both. Any other value
    // still makes the call, with neither set.
    const int32_t direction = Arg_Int(args, 0);
    if (self != nullptr)
        Command_Wrap(self, direction == 0 || direction == 2, direction == 1 || direction == 2);
}

ACTION_ROUTINE(F_ActionReverseXDir) {
    (void)result, (void)other, (void)argc, (void)args;
    // Only the horizontal part is negated, so the vertical speed is not addressed here; a speed of
    // 3 becomes -3.
    if (self != nullptr) self->SetHSpeed(-self->i_hspeed);
}

ACTION_ROUTINE(F_ActionReverseYDir) {
    (void)result, (void)other, (void)argc, (void)args;
    if (self != nullptr) self->SetVSpeed(-self->i_vspeed);
}

ACTION_ROUTINE(F_ActionMoveContact) {
    (void)result, (void)other, (void)argc;
    if (self != nullptr)
        Command_MoveContact(self, float(Arg_Real(args, 0)), float(Arg_Real(args, 1)), Arg_Flag(args, 2));
}

ACTION_ROUTINE(F_ActionBounce) {
    (void)result, (void)other, (void)argc;
    // Against every instance only for exactly 1.
    if (self != nullptr) Command_MoveBounce(self, Arg_Flag(args, 0), Arg_Real(args, 1) == 1.0);
}

ACTION_ROUTINE(F_ActionPath) {
    (void)result, (void)other, (void)argc;
    // The argument order differs from StartPath's: argument 3 goes in before argument 2. The 1 and
    // 0 in the middle are fixed and cannot be chosen through the action.
    if (self != nullptr)
        self->StartPath(Arg_Int(args, 0), float(Arg_Real(args, 1)), 1, 0, Arg_Flag(args, 3), Arg_Int(args, 2));
}

ACTION_ROUTINE(F_ActionPathEnd) {
    (void)result, (void)other, (void)argc, (void)args;
    // A path is ended by starting path index -1 with speed 0; there is no separate call for it
    // here.
    if (self != nullptr) self->StartPath(-1, 0, 1, 0, true, 0);
}

ACTION_ROUTINE(F_ActionPathPosition) {
    (void)result, (void)other, (void)argc;
    // The relative flag adds to the position already reached, so 0.25 with an argument of 0.5 asks
    // for 0.75.
    if (self != nullptr) self->SetPathPosition(RelValue(args, 0, self->i_pathposition));
}

ACTION_ROUTINE(F_ActionPathSpeed) {
    (void)result, (void)other, (void)argc;
    if (self != nullptr) self->SetPathSpeed(RelValue(args, 0, self->i_pathspeed));
}

ACTION_ROUTINE(F_ActionLinearStep) {
    (void)result, (void)other, (void)argc;
    // Only the target point follows the relative flag, not the step size in argument 2. Argument 3
    // is handed on inverted: a set flag reaches Motion_LinearStep as false.
    if (self != nullptr)
        Motion_LinearStep(self, Action_RelX(args, 0, self), Action_RelY(args, 1, self), float(Arg_Real(args, 2)),
                          SELECTOR_ALL, !Arg_Flag(args, 3));
}

ACTION_ROUTINE(F_ActionPotentialStep) {
    (void)result, (void)other, (void)argc;
    // Takes the same arguments as the linear step, with the same inversion of argument 3.
    if (self != nullptr)
        Motion_PotentialStep(self, Action_RelX(args, 0, self), Action_RelY(args, 1, self), float(Arg_Real(args, 2)),
                             SELECTOR_ALL, !Arg_Flag(args, 3));
}

// ---- instances -------------------------------------------------------------

// Creates an instance at the position (relative flag applied); the motion
// variant sets speed and direction before the create event runs.
void CreateFor(CInstance* self, int32_t object, const VMValue* args, int32_t xIndex, bool motion) {
    // Checked before the room, so a bad object index is reported even when no room is current. A
    // missing room, in contrast, ends the action silently.
    if (!Object_Exists(object)) {
        char text[96];
        std::snprintf(text, sizeof text, "Creating instance for non-existing object: %d", object);
        Code_Error_Report(text, 0);
        return;
    }
    if (g_Run_Room == nullptr) return;
    // A relative position is measured from the calling instance, not from the new one. The
    // arguments lie in a row from xIndex: x, y and, for the motion variant, speed and direction.
    CInstance* inst =
        g_Run_Room->CreateInstance(Action_RelX(args, xIndex, self), Action_RelY(args, xIndex + 1, self), object);
    if (inst == nullptr) return;
    // Speed and direction are used as given, even when the relative flag is set, as a new instance
    // has no earlier motion to add to.
    if (motion) {
        inst->SetSpeed(float(Arg_Real(args, xIndex + 2)));
        inst->SetDirection(float(Arg_Real(args, xIndex + 3)));
    }
    // The new instance is both self and other in its create event, so the event does not see its
    // creator as other.
    PerformInstanceEvent(inst, inst, EVENT_CREATE, 0);
    // Set only after the create event has returned, so code running inside that event does not yet
    // find it set by this function.
    inst->m_created = true;
}

ACTION_ROUTINE(F_ActionCreateObject) {
    (void)result, (void)other, (void)argc;
    // Arguments are object, x and y, hence the position starts at index 1.
    CreateFor(self, Arg_IntTrunc(args, 0), args, 1, false);
}

ACTION_ROUTINE(F_ActionCreateObjectMotion) {
    (void)result, (void)other, (void)argc;
    // Arguments are object, x, y, speed and direction; the last two are read because motion is
    // true.
    CreateFor(self, Arg_IntTrunc(args, 0), args, 1, true);
}

ACTION_ROUTINE(F_ActionCreateObjectRandom) {
    (void)result, (void)other, (void)argc;
    int32_t objects[4];
    // Remembers whether at least one of the four objects exists. Unused slots are allowed, but if
    // all four are unusable the action ends here, since the redraw below would never finish.
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        objects[i] = Arg_IntTrunc(args, i);
        any = any || Object_Exists(objects[i]);
    }
    if (!any) return;
    // Draws slots until one holds an existing object, so each usable slot has the same chance. An
    // object named twice counts twice: with 5, -1, 5 and 7, where only 5 and 7 exist, 5 comes up
    // in two cases out of three.
    int pick = Random_Int(4);
    while (!Object_Exists(objects[pick])) pick = Random_Int(4);
    // The four objects take arguments 0 to 3, so x and y are arguments 4 and 5.
    CreateFor(self, objects[pick], args, 4, false);
}

ACTION_ROUTINE(F_ActionChangeObject) {
    (void)result, (void)other, (void)argc;
    // The second argument is a yes or no given as a number: 0.5 and above is yes, anything below
    // is no.
    Command_ChangeInstance(self, Arg_IntTrunc(args, 0), float(Arg_Real(args, 1)) >= 0.5f);
}

ACTION_ROUTINE(F_ActionKillObject) {
    (void)other, (void)argc, (void)args;
    // The result is written before the instance is destroyed, so it is 0 on every path, including
    // a call without a self.
    Result_Real(result, 0);
    // The destroy event runs once, however often the action is called.
    if (self != nullptr && self->i_id != 0) Command_DestroyInstance(self);
}

ACTION_ROUTINE(F_ActionKillPosition) {
    (void)result, (void)other, (void)argc;
    // Self serves only as the origin for relative coordinates; without one the arguments are taken
    // as room positions.
    Command_PositionDestroy(Action_RelX(args, 0, self), Action_RelY(args, 1, self));
}

// ---- sprite and look -------------------------------------------------------

ACTION_ROUTINE(F_ActionSetSprite) {
    (void)result, (void)other, (void)argc;
    // The sprite changes first and in any case. The scale follows only when it is above 0, and
    // then the same factor goes to both axes; 0 or a negative scale keeps the present one.
    Command_SetSprite(self, Arg_Int(args, 0));
    const double scale = Arg_Real(args, 1);
    if (self != nullptr && scale > 0) {
        self->SetImageScaleX(float(scale));
        self->SetImageScaleY(float(scale));
    }
}

ACTION_ROUTINE(F_ActionSpriteSet) {
    (void)result, (void)other, (void)argc;
    Command_SetSprite(self, Arg_Int(args, 0));
    if (self == nullptr) return;
    // A negative index keeps the current frame, so -1 changes the sprite and speed alone. The
    // index is written after the sprite change so that the frame asked for here has the last word.
    if (Arg_Real(args, 1) >= 0) self->i_imageindex = float(Arg_Real(args, 1));
    self->i_imagespeed = float(Arg_Real(args, 2));
}

ACTION_ROUTINE(F_ActionSpriteTransform) {
    (void)result, (void)other, (void)argc;
    if (self == nullptr) return;
    self->SetImageScaleX(float(Arg_Real(args, 0)));
    self->SetImageScaleY(float(Arg_Real(args, 1)));
    self->SetImageAngle(float(Arg_Real(args, 2)));
    // Mirror 1 flips horizontally, 2 vertically and 3 both ways, by negating the scales just set.
    // Scales of 2 and 2 with mirror 3 end as -2 and -2. Any other value flips nothing.
    const double mirror = Arg_Real(args, 3);
    if (mirror == 1 || mirror == 3) self->SetImageScaleX(-self->i_imagescalex);
    if (mirror == 2 || mirror == 3) self->SetImageScaleY(-self->i_imagescaley);
}

ACTION_ROUTINE(F_ActionSpriteColour) {
    (void)result, (void)other, (void)argc;
    if (self == nullptr) return;
    // The conversion keeps the bit pattern, so a colour of -1 turns into 0xFFFFFFFF.
    self->i_imageblend = uint32_t(Arg_Int(args, 0));
    self->i_imagealpha = float(Arg_Real(args, 1));
}

// ---- rooms (the transition argument is not used) ---------------------------

ACTION_ROUTINE(F_ActionPreviousRoom) {
    (void)result, (void)self, (void)other, (void)argc, (void)args;
    Command_GotoPreviousRoom();
}

ACTION_ROUTINE(F_ActionNextRoom) {
    (void)result, (void)self, (void)other, (void)argc, (void)args;
    Command_GotoNextRoom();
}

ACTION_ROUTINE(F_ActionCurrentRoom) {
    (void)result, (void)self, (void)other, (void)argc, (void)args;
    Command_RestartRoom();
}

ACTION_ROUTINE(F_ActionAnotherRoom) {
    (void)result, (void)self, (void)other, (void)argc;
    Command_GotoRoom(Arg_Int(args, 0));
}

// ---- alarms, sleep and time lines ------------------------------------------

ACTION_ROUTINE(F_ActionSetAlarm) {
    (void)result, (void)other, (void)argc;
    // The alarm number is the second argument and the step count the first. A number outside 0 to
    // INSTANCE_ALARMS - 1 is ignored without an error.
    const int32_t alarm = Arg_Int(args, 1);
    if (self == nullptr || alarm < 0 || alarm >= INSTANCE_ALARMS) return;
    // With the relative flag, an alarm standing at 10 and an argument of 5 gives 15. An alarm at
    // exactly 0 still counts as running and is added to.
    int32_t steps = Arg_Int(args, 0);
    // A stopped alarm (-1) is set, not added to.
    if (Relative() && self->GetAlarm(alarm) >= 0) steps += self->GetAlarm(alarm);
    self->SetAlarm(alarm, steps);
}

ACTION_ROUTINE(F_ActionSleep) {
    (void)result, (void)self, (void)other, (void)argc;
    // With the flag set the room is drawn and the frame finished before the pause, so the screen
    // shows the present state while the game sleeps. A new frame is started at once, so that later
    // drawing has an open frame to go to.
    if (Arg_Flag(args, 1)) {
        Room_Draw();
        GR_D3D_Finish_Frame(true);
        GR_D3D_Start_Frame();
    }
    // Milliseconds become whole microseconds, so 1.5 gives 1500. One call sleeps 3 seconds at
    // most: 5000 ms is cut to 3000000. The limit is tested on the double, before the cast, so a
    // huge argument cannot overflow the integer. Zero and negative times do not sleep.
    const double us = std::nearbyint(Arg_Real(args, 0) * 1000.0);
    if (us > 0) Timing_Sleep(us >= 3000000.0 ? 3000000 : int64_t(us));
}

ACTION_ROUTINE(F_ActionSetTimeline) {
    (void)result, (void)other, (void)argc;
    if (self == nullptr) return;
    // Starts the time line running at the given position and ignores the relative flag. Its speed
    // and loop setting are left as they were.
    self->i_timelineindex = Arg_Int(args, 0);
    self->i_timelineposition = float(Arg_Int(args, 1));
    self->i_timelinerunning = true;
}

ACTION_ROUTINE(F_ActionSetTimelinePosition) {
    (void)result, (void)other, (void)argc;
    if (self == nullptr) return;
    // The argument is read as a whole number, but the position it is added to may have a fraction:
    // 2.5 with a relative 3 becomes 5.5.
    const double position = Arg_Int(args, 0);
    self->i_timelineposition = Relative() ? float(self->i_timelineposition + position) : float(position);
}

ACTION_ROUTINE(F_ActionSetTimelineSpeed) {
    (void)result, (void)other, (void)argc;
    if (self != nullptr) self->i_timelinespeed = RelValue(args, 0, self->i_timelinespeed);
}

ACTION_ROUTINE(F_ActionTimelineSet) {
    (void)result, (void)other, (void)argc;
    if (self == nullptr) return;
    // Index and position are absolute here, whatever the relative flag says. The last two
    // arguments are menu choices, not flags: 0 starts, and only 1 loops.
    self->i_timelineindex = Arg_Int(args, 0);
    self->i_timelineposition = float(Arg_Int(args, 1));
    // Choice 0 of "start" is "start at once".
    self->i_timelinerunning = Arg_Int(args, 2) == 0;
    self->i_timelineloop = Arg_Int(args, 3) == 1;
}

ACTION_ROUTINE(F_ActionTimelineStart) {
    (void)result, (void)other, (void)argc, (void)args;
    // Continues from the stored position, which makes it the counterpart of a pause as well as of
    // a stop.
    if (self != nullptr) self->i_timelinerunning = true;
}

ACTION_ROUTINE(F_ActionTimelinePause) {
    (void)result, (void)other, (void)argc, (void)args;
    // Leaves the position alone, so a later start goes on from the same place.
    if (self != nullptr) self->i_timelinerunning = false;
}

ACTION_ROUTINE(F_ActionTimelineStop) {
    (void)result, (void)other, (void)argc, (void)args;
    if (self == nullptr) return;
    // The position returns to 0, which is the difference from a pause: the next start begins at
    // the front.
    self->i_timelineposition = 0;
    self->i_timelinerunning = false;
}

// ---- game ------------------------------------------------------------------

// "%e" with the exponent in at least three digits (5.000000e+000), as the
// tool's own runtime shows a number.
void FormatExponent(double d, char* out, size_t size) {
    char text[64];
    std::snprintf(text, sizeof text, "%e", d);
    char* e = std::strchr(text, 'e');
    // Only a signed exponent of exactly two digits is rewritten. One that has three already, as in
    // 1.000000e+100, is copied unchanged, and so are "inf" and "nan", which contain no 'e'.
    if (e != nullptr && (e[1] == '+' || e[1] == '-') && std::strlen(e + 2) == 2) {
        // Copies the text up to and including the 'e', then puts the sign, an extra 0 and the old
        // digits after it. For 5 the first 9 characters, "5.000000e", are followed by '+', '0' and
        // "00".
        std::snprintf(out, size, "%.*s%c0%s", int(e - text + 1), text, e[1], e + 2);
        return;
    }
    std::snprintf(out, size, "%s", text);
}

ACTION_ROUTINE(F_ActionMessage) {
    (void)self, (void)other, (void)argc;
    // Set before the text is looked at, so a missing or empty text also answers 1, although it
    // shows no message and leaves the input as it is.
    Result_Real(result, 1);
    char* text = nullptr;
    // Both branches end with a copy made by VMStringDup. The next step changes the text in place,
    // which must not reach the argument's own string, and a single Free then serves both cases.
    if (Arg_IsNumber(args, 0)) {
        char number[64];
        FormatExponent(Arg_Real(args, 0), number, sizeof number);
        text = VMStringDup(number);
    } else {
        const char* given = Arg_Text(args, 0);
        if (given == nullptr || given[0] == '\0') return;
        text = VMStringDup(given);
    }
    String_HashToNewline(text);
    ShowMessage(text);
    MemoryManager::Free(text);
    // Comes after ShowMessage, so input state left from the time of the message is not carried
    // into the game.
    IO_Clear();
}

ACTION_ROUTINE(F_ActionShowInfo) {
    (void)result, (void)self, (void)other, (void)argc, (void)args;
    // Nothing is displayed; clearing the input state is all that is done.
    IO_Clear();
}

// The routine registered as show_video, whatever scripts the game has.
ACTION_ROUTINE(F_ActionShowVideo) {
    // Searches the function table by name on each call and hands over result, instances and
    // arguments unchanged to the first match. If the name is not registered, the action does
    // nothing and leaves the result alone.
    for (int32_t id = 0; id < BuiltinFunctionCount; ++id)
        if (std::strcmp(BuiltinFunctionTable[id].name, "show_video") == 0) {
            BuiltinFunctionTable[id].routine(result, self, other, argc, args);
            return;
        }
}

ACTION_ROUTINE(F_ActionEndGame) {
    (void)result, (void)self, (void)other, (void)argc, (void)args;
    Command_EndGame();
}

ACTION_ROUTINE(F_ActionRestartGame) {
    (void)result, (void)self, (void)other, (void)argc, (void)args;
    Command_RestartGame();
}

// Turns a missing text into an empty one, so the save and load calls below get a valid string
// pointer in either case.
const char* FileName(const VMValue* args) {
    const char* name = Arg_Text(args, 0);
    return name != nullptr ? name : "";
}

ACTION_ROUTINE(F_ActionSaveGame) {
    (void)result, (void)self, (void)other, (void)argc;
    Run_SaveGame(FileName(args));
}

ACTION_ROUTINE(F_ActionLoadGame) {
    (void)result, (void)self, (void)other, (void)argc;
    Run_LoadGame(FileName(args));
}

}  // namespace

// Clears the particle slots and then makes each action known under its name. Routines here read
// their arguments without looking at argc, so the count in an entry must cover the highest index
// its routine reads: F_ActionPotentialStep reads args[3] and is listed with 4. A count may be
// higher, as for the room actions, whose transition argument is listed but not read.
void InitActionFunctions() {
    Action_ResetParticleSlots();
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int32_t count;
    };
    // Several names may share a routine: both spellings of colour do, and so do all obsolete
    // actions. Being static, the table stays in place after the function returns.
    static const Entry entries[] = {
        // Obsolete actions.
        {"action_path_old", F_ActionObsolete, 3},
        {"action_draw_font", F_ActionObsolete, 1},
        {"action_draw_font_old", F_ActionObsolete, 6},
        {"action_fill_color", F_ActionObsolete, 1},
        {"action_fill_colour", F_ActionObsolete, 1},
        {"action_line_color", F_ActionObsolete, 1},
        {"action_line_colour", F_ActionObsolete, 1},
        {"action_highscore", F_ActionObsolete, 0},
        // Frame.
        {"action_set_relative", F_ActionSetRelative, 1},
        // Movement.
        {"action_move", F_ActionMove, 2},
        {"action_set_motion", F_ActionSetMotion, 2},
        {"action_set_hspeed", F_ActionSetHSpeed, 1},
        {"action_set_vspeed", F_ActionSetVSpeed, 1},
        {"action_set_gravity", F_ActionSetGravity, 2},
        {"action_set_friction", F_ActionSetFriction, 1},
        {"action_move_point", F_ActionMovePoint, 3},
        {"action_move_to", F_ActionMoveTo, 2},
        {"action_move_start", F_ActionMoveStart, 0},
        {"action_move_random", F_ActionMoveRandom, 2},
        {"action_snap", F_ActionSnap, 2},
        {"action_wrap", F_ActionWrap, 1},
        {"action_reverse_xdir", F_ActionReverseXDir, 0},
        {"action_reverse_ydir", F_ActionReverseYDir, 0},
        {"action_move_contact", F_ActionMoveContact, 3},
        {"action_bounce", F_ActionBounce, 2},
        {"action_path", F_ActionPath, 4},
        {"action_path_end", F_ActionPathEnd, 0},
        {"action_path_position", F_ActionPathPosition, 1},
        {"action_path_speed", F_ActionPathSpeed, 1},
        {"action_linear_step", F_ActionLinearStep, 4},
        {"action_potential_step", F_ActionPotentialStep, 4},
        // Instances.
        {"action_create_object", F_ActionCreateObject, 3},
        {"action_create_object_motion", F_ActionCreateObjectMotion, 5},
        {"action_create_object_random", F_ActionCreateObjectRandom, 6},
        {"action_change_object", F_ActionChangeObject, 2},
        {"action_kill_object", F_ActionKillObject, 0},
        {"action_kill_position", F_ActionKillPosition, 2},
        // Sprite and look.
        {"action_set_sprite", F_ActionSetSprite, 2},
        {"action_sprite_set", F_ActionSpriteSet, 3},
        {"action_sprite_transform", F_ActionSpriteTransform, 4},
        {"action_sprite_color", F_ActionSpriteColour, 2},
        {"action_sprite_colour", F_ActionSpriteColour, 2},
        // Sounds.
        {"action_sound", F_ActionSound, 2},
        {"action_end_sound", F_ActionEndSound, 1},
        // Rooms.
        {"action_previous_room", F_ActionPreviousRoom, 1},
        {"action_next_room", F_ActionNextRoom, 1},
        {"action_current_room", F_ActionCurrentRoom, 1},
        {"action_another_room", F_ActionAnotherRoom, 2},
        // Alarms, sleep and time lines.
        {"action_set_alarm", F_ActionSetAlarm, 2},
        {"action_sleep", F_ActionSleep, 2},
        {"action_set_timeline", F_ActionSetTimeline, 2},
        {"action_set_timeline_position", F_ActionSetTimelinePosition, 1},
        {"action_set_timeline_speed", F_ActionSetTimelineSpeed, 1},
        {"action_timeline_set", F_ActionTimelineSet, 4},
        {"action_timeline_start", F_ActionTimelineStart, 0},
        {"action_timeline_pause", F_ActionTimelinePause, 0},
        {"action_timeline_stop", F_ActionTimelineStop, 0},
        // Game.
        {"action_message", F_ActionMessage, 1},
        {"action_show_info", F_ActionShowInfo, 0},
        {"action_show_video", F_ActionShowVideo, 3},
        {"action_end_game", F_ActionEndGame, 0},
        {"action_restart_game", F_ActionRestartGame, 0},
        {"action_save_game", F_ActionSaveGame, 1},
        {"action_load_game", F_ActionLoadGame, 1},
        // Replacing resources.
        {"action_replace_sprite", F_ActionReplaceSprite, 3},
        {"action_replace_sound", F_ActionReplaceSound, 2},
        {"action_replace_background", F_ActionReplaceBackground, 2},
        // Questions and control.
        {"action_if_empty", F_ActionIfEmpty, 3},
        {"action_if_collision", F_ActionIfCollision, 3},
        {"action_if", F_ActionIf, 1},
        {"action_if_number", F_ActionIfNumber, 3},
        {"action_if_object", F_ActionIfObject, 3},
        {"action_if_question", F_ActionIfQuestion, 1},
        {"action_if_dice", F_ActionIfDice, 1},
        {"action_if_mouse", F_ActionIfMouse, 1},
        {"action_if_aligned", F_ActionIfAligned, 2},
        {"action_if_variable", F_ActionIfVariable, 3},
        {"action_if_sound", F_ActionIfSound, 1},
        {"action_if_previous_room", F_ActionIfPreviousRoom, 0},
        {"action_if_next_room", F_ActionIfNextRoom, 0},
        {"action_execute_script", F_ActionExecuteScript, 6},
        {"action_inherited", F_ActionInherited, 0},
        // Score, lives, health and caption.
        {"action_set_score", F_ActionSetScore, 1},
        {"action_if_score", F_ActionIfScore, 2},
        {"action_draw_score", F_ActionDrawScore, 3},
        {"action_highscore_show", F_ActionHighscoreShow, 11},
        {"action_highscore_clear", F_ActionHighscoreClear, 0},
        {"action_set_life", F_ActionSetLife, 1},
        {"action_if_life", F_ActionIfLife, 2},
        {"action_draw_life", F_ActionDrawLife, 3},
        {"action_draw_life_images", F_ActionDrawLifeImages, 3},
        {"action_set_health", F_ActionSetHealth, 1},
        {"action_if_health", F_ActionIfHealth, 2},
        {"action_draw_health", F_ActionDrawHealth, 6},
        {"action_set_caption", F_ActionSetCaption, 6},
        // Drawing.
        {"action_draw_variable", F_ActionDrawVariable, 3},
        {"action_draw_sprite", F_ActionDrawSprite, 4},
        {"action_draw_background", F_ActionDrawBackground, 4},
        {"action_draw_text", F_ActionDrawText, 3},
        {"action_draw_text_transformed", F_ActionDrawTextTransformed, 6},
        {"action_draw_rectangle", F_ActionDrawRectangle, 5},
        {"action_draw_gradient_hor", F_ActionDrawGradientHor, 6},
        {"action_draw_gradient_vert", F_ActionDrawGradientVert, 6},
        {"action_draw_ellipse", F_ActionDrawEllipse, 5},
        {"action_draw_ellipse_gradient", F_ActionDrawEllipseGradient, 6},
        {"action_draw_line", F_ActionDrawLine, 4},
        {"action_draw_arrow", F_ActionDrawArrow, 5},
        {"action_color", F_ActionColour, 1},
        {"action_colour", F_ActionColour, 1},
        {"action_font", F_ActionFont, 2},
        {"action_fullscreen", F_ActionFullscreen, 1},
        {"action_snapshot", F_ActionSnapshot, 1},
        {"action_effect", F_ActionEffect, 6},
        // Particles.
        {"action_partsyst_create", F_ActionPartsystCreate, 1},
        {"action_partsyst_destroy", F_ActionPartsystDestroy, 0},
        {"action_partsyst_clear", F_ActionPartsystClear, 0},
        {"action_parttype_create_old", F_ActionParttypeCreateOld, 6},
        {"action_parttype_create", F_ActionParttypeCreate, 6},
        {"action_parttype_color", F_ActionParttypeColour, 6},
        {"action_parttype_colour", F_ActionParttypeColour, 6},
        {"action_parttype_life", F_ActionParttypeLife, 3},
        {"action_parttype_speed", F_ActionParttypeSpeed, 6},
        {"action_parttype_gravity", F_ActionParttypeGravity, 3},
        {"action_parttype_secondary", F_ActionParttypeSecondary, 5},
        {"action_partemit_create", F_ActionPartemitCreate, 6},
        {"action_partemit_destroy", F_ActionPartemitDestroy, 1},
        {"action_partemit_burst", F_ActionPartemitBurst, 3},
        {"action_partemit_stream", F_ActionPartemitStream, 3},
        // CD audio.
        {"action_cd_play", F_ActionCdPlay, 2},
        {"action_cd_stop", F_ActionCdStop, 0},
        {"action_cd_pause", F_ActionCdPause, 0},
        {"action_cd_resume", F_ActionCdResume, 0},
        {"action_cd_present", F_ActionCdPresent, 0},
        {"action_cd_playing", F_ActionCdPlaying, 0},
        // System.
        {"action_set_cursor", F_ActionSetCursor, 2},
        {"action_webpage", F_ActionWebpage, 1},
    };
    // A new action needs only a line in the table above; this loop registers whatever is listed,
    // in that order.
    for (const Entry& e : entries) Code_Function_Register(e.name, e.routine, e.count);
}
