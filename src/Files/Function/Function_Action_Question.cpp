// The action library's questions, which answer 1 or 0 for the calling code to
// test (and negate, for the action's "not"), and its control actions: running
// a script with five arguments and the parent object's handler.
#include <cmath>
#include <cstring>
#include <string>

#include "Files/Base/Common.h"
#include "Files/Code/Code_Error.h"
#include "Files/Debug/InputQuery.h"
#include "Files/Function/Function_Action.h"
#include "Files/Function/Function_Common.h"
#include "Files/IO/IO_Main.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Main.h"
#include "Files/Script/Script_Main.h"

namespace {

// Free of solid instances (objects 0) or of every instance (any other value).
bool PlaceIsEmpty(CInstance* self, const VMValue* args) {
    // Shared by the empty and collision questions. Arguments 0 and 1 are the position and argument
    // 2 picks the test, so 0 asks Command_PlaceFree and 1, or any other value, asks
    // Command_PlaceEmpty.
    const float x = Action_RelX(args, 0, self), y = Action_RelY(args, 1, self);
    return Arg_Int(args, 2) == 0 ? Command_PlaceFree(self, x, y) : Command_PlaceEmpty(self, x, y);
}

// True when position lies within 0.001 of a multiple of snap. Position 33 with snap 16 gives
// 2.0625, rounds to 2, and is 1 away from 32, so it is off the grid; 47.9995 is 0.0005 away from
// 48 and counts as on it.
bool OnGrid(double position, double snap) {
    // A snap of zero or less accepts every position, and testing it first keeps the division from
    // running with zero.
    return snap <= 0 || std::fabs(position - std::nearbyint(position / snap) * snap) < 0.001;
}

}  // namespace

ACTION_ROUTINE(F_ActionIfEmpty) {
    (void)other, (void)argc;
    Result_Bool(result, PlaceIsEmpty(self, args));
}

ACTION_ROUTINE(F_ActionIfCollision) {
    (void)other, (void)argc;
    // The exact negation of F_ActionIfEmpty for the same arguments; both go through PlaceIsEmpty
    // so that they cannot drift apart.
    Result_Bool(result, !PlaceIsEmpty(self, args));
}

ACTION_ROUTINE(F_ActionIf) {
    (void)self, (void)other, (void)argc;
    // The value is handed back as it came, not forced to 1 or 0 as in the other questions, so the
    // calling code tests the value itself.
    Value_Copy(result, &args[0]);
}

ACTION_ROUTINE(F_ActionIfNumber) {
    (void)self, (void)other, (void)argc;
    // Argument 0 names what is counted, argument 1 is the number to compare with and argument 2
    // the comparison code for Action_Compare.
    const int n = Command_InstanceNumber(Arg_Int(args, 0));
    Result_Bool(result, Action_Compare(n, Arg_Real(args, 1), Arg_Int(args, 2)));
}

// Asked in the blocking question dialog with an empty caption.
ACTION_ROUTINE(F_ActionIfQuestion) {
    (void)self, (void)other, (void)argc;
    // The text is copied because String_HashToNewline edits its buffer in place; the argument's
    // own string must stay unchanged. A null text becomes an empty question.
    std::string text = Arg_Text(args, 0) != nullptr ? Arg_Text(args, 0) : "";
    String_HashToNewline(text.data());
    Result_Bool(result, InputQuery_ShowQuestion("", text.c_str()));
    // The dialog blocks the game while it is open, so the input state is cleared afterwards and
    // old key or button states do not carry into the game.
    IO_Clear();
}

ACTION_ROUTINE(F_ActionIfObject) {
    (void)other, (void)argc;
    Result_Bool(result, Command_PlaceMeeting(self, Arg_Int(args, 0), Action_RelX(args, 1, self),
                                             Action_RelY(args, 2, self)));
}

ACTION_ROUTINE(F_ActionIfDice) {
    (void)self, (void)other, (void)argc;
    // With 2 sides the draw is over 2000 and results up to 1000 answer yes. One side or fewer
    // answers yes at once, without a draw, which also keeps zero and negative ranges away from
    // Random_Int.
    const double sides = Arg_Real(args, 0);
    // A chance of 1001 in (1000 times sides).
    Result_Bool(result, sides <= 1 || Random_Int(Real_RoundToInt32(sides * 1000.0)) <= 1000);
}

ACTION_ROUTINE(F_ActionIfMouse) {
    (void)self, (void)other, (void)argc;
    const int32_t button = Arg_Int(args, 0);
    // Buttons 1 to 3 answer yes while held and also on release. Any other code asks the opposite
    // kind of question: yes when IO_MouseButton reports 0.
    if (button >= 1 && button <= 3)
        Result_Bool(result, IO_MouseButtonDown(button, 0) != 0 || IO_MouseButtonReleased(button, 0) != 0);
    else
        Result_Bool(result, IO_MouseButton(0) == 0);
}

ACTION_ROUTINE(F_ActionIfAligned) {
    (void)other, (void)argc;
    // The positions below are read from self, so a call without an instance has to answer before
    // them.
    if (self == nullptr) {
        Result_Bool(result, false);
        return;
    }
    // Each axis has its own snap. Snaps of 0 and 16 test only y, since OnGrid accepts any x for a
    // snap of 0.
    Result_Bool(result, OnGrid(self->i_x, Arg_Real(args, 0)) && OnGrid(self->i_y, Arg_Real(args, 1)));
}

ACTION_ROUTINE(F_ActionIfVariable) {
    (void)self, (void)other, (void)argc;
    // The answer is set before the kinds are compared, so the error path also leaves a defined
    // result.
    Result_Bool(result, false);
    const uint32_t ka = Value_Kind(&args[0]), kb = Value_Kind(&args[1]);
    // Values of different kinds are never converted to each other: comparing the number 5 with the
    // text "5" is reported and answers no.
    if (ka != kb) {
        Code_Error_Report("Cannot compare arguments.", 0);
        return;
    }
    double d = 0;
    if (ka == VALUE_STRING) {
        // A string value without text compares as the empty text.
        const char* a = args[0].str != nullptr ? args[0].str : "";
        const char* b = args[1].str != nullptr ? args[1].str : "";
        const int c = std::strcmp(a, b);  // unsigned bytes, a prefix first
        // The order of the two texts is reduced to -1, 0 or 1 so that the switch below serves
        // texts and numbers alike. "abc" against "abd" gives -1, which answers yes to codes 1 and
        // 3.
        d = c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else {
        d = Arg_Real(args, 0) - Arg_Real(args, 1);
    }
    bool answer;
    // Codes 1 to 4 are less, greater, at most and at least; every other code, 0 included, means
    // equal. The difference is tested exactly, with no tolerance, so 0.1 + 0.2 does not equal 0.3
    // here.
    switch (Arg_Int(args, 2)) {
        case 1: answer = d < 0; break;
        case 2: answer = d > 0; break;
        case 3: answer = d <= 0; break;
        case 4: answer = d >= 0; break;
        default: answer = d == 0; break;
    }
    Result_Bool(result, answer);
}

ACTION_ROUTINE(F_ActionIfPreviousRoom) {
    (void)self, (void)other, (void)argc, (void)args;
    // Only the end of the room order matters: every room but the one Room_First gives has a room
    // before it.
    Result_Bool(result, g_Run_RoomIndex != Room_First());
}

ACTION_ROUTINE(F_ActionIfNextRoom) {
    (void)self, (void)other, (void)argc, (void)args;
    Result_Bool(result, g_Run_RoomIndex != Room_Last());
}

ACTION_ROUTINE(F_ActionExecuteScript) {
    (void)argc;
    // The script sees exactly the five arguments after its index.
    VMValue copies[5] = {};
    // Reads args[1] to args[5], so the caller must supply six values. The script works on these
    // copies, not on the caller's argument slots.
    for (int i = 0; i < 5; ++i) Value_Copy(&copies[i], &args[i + 1]);
    // Cleared first, so that a flag left by earlier code is not taken for an error in this script.
    CodeErrorFlag = 0;
    Script_Perform(Arg_Int(args, 0), self, other, 5, result, copies);
    // An error inside the script ends here as a reported message. The flag is lowered and the text
    // copied to a local string before reporting, so the report does not depend on the shared error
    // state.
    if (CodeErrorFlag) {
        CodeErrorFlag = 0;
        const std::string text = CodeErrorText != nullptr ? CodeErrorText : "";
        Code_Error_Report(text.c_str(), 0);
    }
    // The copies belong to this routine and are released whether or not the script failed.
    for (VMValue& v : copies) Value_Free(&v);
}

ACTION_ROUTINE(F_ActionInherited) {
    (void)result, (void)argc, (void)args;
    // The search starts from the object whose handler is running, not from the instance's own
    // object. For C under B under A, a call in B's handler must reach A; starting from C would
    // lead to B again.
    CObject* object = Object_Get(Event_CurrentObject);
    if (object == nullptr || self == nullptr) return;
    const int32_t parent = object->m_parentIndex;
    // An object without a valid parent makes the call do nothing, with no error.
    if (Object_Get(parent) == nullptr) return;
    PerformEvent(self, other, parent, Event_CurrentType, Event_CurrentNumber);
}
