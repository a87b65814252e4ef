// The interaction family's portable half: key and mouse-button tests on the
// step state, the key map, and clearing input. Registration of the whole
// family lives here.
#include "Files/Function/Function_Interaction.h"

#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Dialog.h"
#include "Files/Function/Function_Highscore.h"
#include "Files/Function/Function_Services.h"
#include "Files/Function/Win32/Function_InteractionM.h"
#include "Files/IO/IO_Main.h"
#include "Win32/LarkspireM.h"

namespace {

// As codes, 0 and 1 stand for "no key" and "any key", so a script cannot ask about key 1 by
// itself. For the mouse, "any" is -1 instead, because button numbers start at 1.
constexpr int kNoKey = 0, kAnyKey = 1;
constexpr int kNoButton = 0, kAnyButton = -1;

// The shape of every key test: none of the keys, any of them, or one.
bool KeyTest(int code, int (*flag)(int)) {
    if (code == kNoKey || code == kAnyKey) {
        bool any = false;
        // Stops at the first key whose flag is set, since one is enough to settle both answers.
        for (int k = 0; k < IO_KEY_COUNT && !any; ++k) any = flag(k) != 0;
        return code == kNoKey ? !any : any;
    }
    // The range is tested first, so the query is never called with a code outside 0 to
    // IO_KEY_COUNT - 1; such a code simply reads as false.
    return code >= 0 && code < IO_KEY_COUNT && flag(code) != 0;
}

void F_KeyboardCheck(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Bool(result, KeyTest(Arg_Int(args, 0), IO_KeyDown));
}
void F_KeyboardCheckPressed(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Bool(result, KeyTest(Arg_Int(args, 0), IO_KeyPressed));
}
void F_KeyboardCheckReleased(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Bool(result, KeyTest(Arg_Int(args, 0), IO_KeyReleased));
}

void F_KeyboardSetMap(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    IO_SetKeyMap(Arg_Int(args, 0), Arg_Int(args, 1));
}
void F_KeyboardGetMap(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, IO_GetKeyMap(Arg_Int(args, 0)));
}
// Takes no key: the whole map is reset, not one entry.
void F_KeyboardUnsetMap(VMValue*, CInstance*, CInstance*, int32_t, VMValue*) { IO_ResetKeyMap(); }

void F_KeyboardClear(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    const int key = Arg_Int(args, 0);
    // Runs before the clear, so key state that arrives during this call is wiped as well. In the
    // other order it would survive the clear.
    ProcessMessages();
    IO_ClearKey(key);
}

void F_IOClear(VMValue*, CInstance*, CInstance*, int32_t, VMValue*) {
    // Same order as in F_KeyboardClear: messages are handled first, then everything they left
    // behind is cleared.
    ProcessMessages();
    IO_Clear();
}
// Handles messages without clearing, so input that comes in stays visible to later tests.
void F_IOHandle(VMValue*, CInstance*, CInstance*, int32_t, VMValue*) { ProcessMessages(); }

void F_MouseWheelUp(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Bool(result, IO_WheelUp(0) != 0);
}
void F_MouseWheelDown(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Bool(result, IO_WheelDown(0) != 0);
}

void F_MouseClear(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    // An argument of -1, the value of kAnyButton, clears each button from 1 to IO_MOUSE_BUTTONS;
    // another number goes to IO_ClearMouseButton as that one button.
    const bool all = Real_TruncToInt32(Arg_Real(args, 0)) == -1;
    const int button = Arg_Int(args, 0);
    ProcessMessages();
    if (all) {
        for (int b = 1; b <= IO_MOUSE_BUTTONS; ++b) IO_ClearMouseButton(b, 0);
    } else {
        IO_ClearMouseButton(button, 0);
    }
}

// Nothing reads the flag; it is kept only when exactly one real arrives.
bool g_doubleClickFlag = false;
void F_DeviceMouseDbclickEnable(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // The count is tested before args[0] is read, so a call without arguments never touches the
    // array. A call that doesn't match leaves the flag as it was.
    if (argc == 1 && Value_Kind(&args[0]) == VALUE_REAL) g_doubleClickFlag = Arg_Flag(args, 0);
}

}  // namespace

// Counterpart of KeyTest for buttons, which count from 1 to IO_MOUSE_BUTTONS inclusive. The query
// is made for device 0, the system mouse. Code 0 is true when no button is flagged and -1 when at
// least one is; other codes outside the range are false without a query.
bool Interaction_ButtonTest(int code, int (*flag)(int, int)) {
    if (code == kNoButton || code == kAnyButton) {
        bool any = false;
        // Once one button is flagged the || skips the query for the rest, though the loop runs on.
        for (int b = 1; b <= IO_MOUSE_BUTTONS; ++b) any = any || flag(b, 0) != 0;
        return code == kNoButton ? !any : any;
    }
    return code >= 1 && code <= IO_MOUSE_BUTTONS && flag(code, 0) != 0;
}

// One call sets up the whole family: the highscore and dialog built-ins through their own
// functions, then the table below.
void InitInteractionFunctions() {
    InitHighscoreFunctions();
    InitDialogFunctions();
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int32_t count;
    };
    // Each row gives the script name, the handler and its argument count; a new built-in needs
    // only a row here. The table is static and the names are literals, so the name pointers stay
    // valid for the life of the process.
    static const Entry kEntries[] = {
        {"keyboard_check", F_KeyboardCheck, 1},
        {"keyboard_check_pressed", F_KeyboardCheckPressed, 1},
        {"keyboard_check_released", F_KeyboardCheckReleased, 1},
        {"keyboard_check_direct", F_KeyboardCheckDirect, 1},
        {"keyboard_set_map", F_KeyboardSetMap, 2},
        {"keyboard_get_map", F_KeyboardGetMap, 1},
        {"keyboard_unset_map", F_KeyboardUnsetMap, 0},
        {"keyboard_clear", F_KeyboardClear, 1},
        {"keyboard_get_numlock", F_KeyboardGetNumlock, 0},
        {"keyboard_set_numlock", F_KeyboardSetNumlock, 1},
        {"keyboard_key_press", F_KeyboardKeyPress, 1},
        {"keyboard_key_release", F_KeyboardKeyRelease, 1},
        {"keyboard_wait", F_KeyboardWait, 0},
        {"mouse_check_button", F_MouseCheckButton, 1},
        {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1},
        {"mouse_check_button_released", F_MouseCheckButtonReleased, 1},
        {"mouse_wheel_up", F_MouseWheelUp, 0},
        {"mouse_wheel_down", F_MouseWheelDown, 0},
        {"mouse_clear", F_MouseClear, 1},
        {"mouse_wait", F_MouseWait, 0},
        {"device_mouse_dbclick_enable", F_DeviceMouseDbclickEnable, 0},
        {"io_clear", F_IOClear, 0},
        {"io_handle", F_IOHandle, 0},
        {"joystick_exists", F_JoystickExists, 1},
        {"joystick_name", F_JoystickName, 1},
        {"joystick_axes", F_JoystickAxes, 1},
        {"joystick_buttons", F_JoystickButtons, 1},
        {"joystick_has_pov", F_JoystickHasPov, 1},
        {"joystick_check_button", F_JoystickCheckButton, 2},
        {"joystick_xpos", F_JoystickXpos, 1},
        {"joystick_ypos", F_JoystickYpos, 1},
        {"joystick_zpos", F_JoystickZpos, 1},
        {"joystick_rpos", F_JoystickRpos, 1},
        {"joystick_upos", F_JoystickUpos, 1},
        {"joystick_vpos", F_JoystickVpos, 1},
        {"joystick_pov", F_JoystickPov, 1},
        {"joystick_direction", F_JoystickDirection, 1},
    };
    for (const Entry& e : kEntries) Code_Function_Register(e.name, e.routine, e.count);
}
