// The gamepad family: the four pads are made when it registers, and game code
// reads their buttons, triggers and sticks and sets thresholds, dead zones
// and vibration through them.
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Services.h"
#include "Files/Code/Code_Error.h"
#include "Files/IO/Gamepad.h"

namespace {

// The shared start of every routine that names a pad: the count test, the
// one-time notice when pads cannot be read (for the routines that read or
// drive them), then the pad in the slot, null outside the slots.
Gamepad* PadArgument(int32_t argc, VMValue* args, int32_t needed, bool readsPad) {
    // Only a shortfall is refused, so extra arguments pass. The test has to come before args[0] is
    // read: a vibration call with 2 arguments, where 3 are needed, stops here with nothing
    // fetched.
    if (argc < needed) {
        Code_Error_Show("Wrong number of arguments to function or script.", 0);
        // Callers see the same null for a short call and for a slot with no pad, so one null test
        // covers both; only the short call shows an error from here.
        return nullptr;
    }
    // Placed after the count test, so a malformed call does not raise the notice, but before the
    // lookup, so a bad slot number still can.
    if (readsPad) Gamepad_ReportNoXInput();
    return Gamepad_Get(Arg_Int(args, 0));
}

// Names no pad, so it skips PadArgument and ignores whatever arguments it is given.
void F_GamepadIsSupported(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Bool(result, Gamepad_IsSupported());
}

void F_GamepadGetDeviceCount(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Real(result, Gamepad_Count());
}

// Passes false because it only reads stored state, which needs no notice. With a null pad the
// result is left untouched.
void F_GamepadIsConnected(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (Gamepad* pad = PadArgument(argc, args, 1, false)) Result_Bool(result, pad->m_connected);
}

void F_GamepadGetDescription(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // Set before the lookup so that a failed call still returns a string; a pad that is found
    // overwrites it.
    Result_String(result, "");
    if (Gamepad* pad = PadArgument(argc, args, 1, false)) Result_String(result, pad->m_description);
}

void F_GamepadGetButtonThreshold(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (Gamepad* pad = PadArgument(argc, args, 1, false)) Result_Real(result, pad->m_threshold);
}

// Narrowed to a float first; NaN is outside the range too.
bool UnitFloat(const VMValue* args, int32_t index, float* value) {
    *value = static_cast<float>(Arg_Real(args, index));
    // Both ends are accepted. The test sees the narrowed value, so 1.00000001 rounds to 1.0f and
    // passes, while 1.5 fails. The output is written even on failure, so callers must not use it
    // after false.
    return *value >= 0.0f && *value <= 1.0f;
}

void F_GamepadSetButtonThreshold(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // Two arguments are required here because UnitFloat reads args[1] without checking the count
    // itself.
    Gamepad* pad = PadArgument(argc, args, 2, false);
    if (pad == nullptr) return;
    float value;
    // A rejected value returns before the store, so the pad keeps its previous threshold.
    if (!UnitFloat(args, 1, &value)) {
        Code_Error_Show("Button threshold is outside the accepted range", 0);
        return;
    }
    pad->m_threshold = value;
}

void F_GamepadGetAxisDeadzone(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (Gamepad* pad = PadArgument(argc, args, 1, false)) Result_Real(result, pad->m_deadzone);
}

// Follows the same order as the threshold setter: find the pad, check the range, then store, so a
// failure at either step changes nothing.
void F_GamepadSetAxisDeadzone(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Gamepad* pad = PadArgument(argc, args, 2, false);
    if (pad == nullptr) return;
    float value;
    if (!UnitFloat(args, 1, &value)) {
        Code_Error_Show("Axis dead zone is outside the accepted range", 0);
        return;
    }
    pad->m_deadzone = value;
}

void F_GamepadButtonCount(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (Gamepad* pad = PadArgument(argc, args, 1, true)) Result_Real(result, pad->ButtonCount());
}

void F_GamepadAxisCount(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (Gamepad* pad = PadArgument(argc, args, 1, true)) Result_Real(result, pad->AxisCount());
}

// The script's button number goes through Gamepad_ButtonIndex first; the pad methods take the
// converted index, not the raw argument.
void F_GamepadButtonCheck(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (Gamepad* pad = PadArgument(argc, args, 2, true))
        Result_Bool(result, pad->ButtonCheck(Gamepad_ButtonIndex(Arg_Int(args, 1))));
}

void F_GamepadButtonCheckPressed(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (Gamepad* pad = PadArgument(argc, args, 2, true))
        Result_Bool(result, pad->ButtonPressed(Gamepad_ButtonIndex(Arg_Int(args, 1))));
}

void F_GamepadButtonCheckReleased(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (Gamepad* pad = PadArgument(argc, args, 2, true))
        Result_Bool(result, pad->ButtonReleased(Gamepad_ButtonIndex(Arg_Int(args, 1))));
}

// Returns a real where the three check routines return a bool, though the button number is
// converted the same way.
void F_GamepadButtonValue(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (Gamepad* pad = PadArgument(argc, args, 2, true))
        Result_Real(result, pad->ButtonValue(Gamepad_ButtonIndex(Arg_Int(args, 1))));
}

// Axis numbers have their own conversion, so Gamepad_ButtonIndex must not be swapped in here.
void F_GamepadAxisValue(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (Gamepad* pad = PadArgument(argc, args, 2, true))
        Result_Real(result, pad->AxisValue(Gamepad_AxisIndex(Arg_Int(args, 1))));
}

// Both values are narrowed to float and passed on in argument order; no range test is applied here
// and no result is written.
void F_GamepadSetVibration(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (Gamepad* pad = PadArgument(argc, args, 3, true))
        pad->SetVibration(static_cast<float>(Arg_Real(args, 1)), static_cast<float>(Arg_Real(args, 2)));
}

}  // namespace

void InitGamepadFunctions() {
    // Runs before registration so that the pads exist by the time any of these routines can be
    // called by name.
    Gamepad_Init();
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        // Matches the count each routine passes to PadArgument, and is 0 for the two that ignore
        // their arguments. Change both together.
        int32_t count;
    };
    // A new routine needs a row here as well as its function, since this table is the only place
    // the functions are tied to their script names.
    static const Entry kEntries[] = {
        {"gamepad_is_supported", F_GamepadIsSupported, 0},
        {"gamepad_get_device_count", F_GamepadGetDeviceCount, 0},
        {"gamepad_is_connected", F_GamepadIsConnected, 1},
        {"gamepad_get_description", F_GamepadGetDescription, 1},
        {"gamepad_get_button_threshold", F_GamepadGetButtonThreshold, 1},
        {"gamepad_set_button_threshold", F_GamepadSetButtonThreshold, 2},
        {"gamepad_get_axis_deadzone", F_GamepadGetAxisDeadzone, 1},
        {"gamepad_set_axis_deadzone", F_GamepadSetAxisDeadzone, 2},
        {"gamepad_button_count", F_GamepadButtonCount, 1},
        {"gamepad_button_check", F_GamepadButtonCheck, 2},
        {"gamepad_button_check_pressed", F_GamepadButtonCheckPressed, 2},
        {"gamepad_button_check_released", F_GamepadButtonCheckReleased, 2},
        {"gamepad_button_value", F_GamepadButtonValue, 2},
        {"gamepad_axis_count", F_GamepadAxisCount, 1},
        {"gamepad_axis_value", F_GamepadAxisValue, 2},
        {"gamepad_set_vibration", F_GamepadSetVibration, 3},
    };
    for (const Entry& e : kEntries) Code_Function_Register(e.name, e.routine, e.count);
}
