/*
 * Answers script calls about keys, mouse buttons and joysticks by querying the input shims and
 * storing the answer in the result slot. The two waits instead clear the last recorded press and
 * pump messages until a handler records a new one or the game stops running. Most joystick
 * routines pick the device through JoystickId, and the six axis routines share AxisPosition. When
 * the device query fails, several joystick routines leave the result as the caller set it, while
 * others store a fixed fallback.
 */
#include "Files/Function/Win32/Function_InteractionM.h"

#include <chrono>
#include <thread>

#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Interaction.h"
#include "Files/IO/IO_Main.h"
#include "Files/Run/Run_Main.h"
#include "Shim/WinMM/JoystickShim.h"
#include "Shim/Win32/Win32Input.h"
#include "Win32/LarkspireM.h"

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
// The waits sleep through this pointer, which is never null because Interaction_SetWaitSleep puts
// SleepMs back when given null.
void (*g_sleep)(int) = SleepMs;

// Exactly 2 names the second joystick; every other number the first.
uint32_t JoystickId(const VMValue* args) { return Arg_Real(args, 0) == 2.0 ? 1 : 0; }

// Only a positive key state counts as on; zero and negative values count as off.
bool NumLockOn() { return Shim_GetKeyState(SHIM_VK_NUMLOCK) > 0; }

// The flag says which axis to request and the member pointer says which field to read, so the two
// must name the same axis. On a failed query the result is left untouched.
void AxisPosition(VMValue* result, const VMValue* args, uint32_t flag, uint32_t ShimJoyInfoEx::*field) {
    ShimJoyInfoEx info{};
    info.dwSize = 52;
    info.dwFlags = flag;
    if (Shim_joyGetPosEx(JoystickId(args), &info) != SHIM_JOYERR_NOERROR) return;
    // Maps the raw position to about -1 to 1: 0 gives -1, 32767 gives 0 and 65534 gives 1.
    Result_Real(result, double(float(info.*field)) / 32767.0 - 1.0);
}

// Pumps until the handlers record a new press; a quit ends the wait as well,
// so closing the window never leaves the game hanging here.
template <typename Pressed>
void WaitFor(Pressed pressed) {
    // One pump comes before the first test, so a press already waiting in the message queue ends
    // the wait without a sleep.
    ProcessMessages();
    while (!pressed() && g_Run_Running) {
        g_sleep(50);
        ProcessMessages();
    }
}

}  // namespace

void Interaction_SetWaitSleep(void (*sleep)(int ms)) { g_sleep = sleep ? sleep : SleepMs; }

void F_KeyboardCheckDirect(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const int key = Arg_Int(args, 0);
    // The range is tested first, so a key number outside 0 to IO_KEY_COUNT - 1 answers false
    // without reaching the shim.
    Result_Bool(result, key >= 0 && key < IO_KEY_COUNT && Shim_GetAsyncKeyState(key) != 0);
}

void F_KeyboardGetNumlock(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Bool(result, NumLockOn());
}

void F_KeyboardSetNumlock(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    // A key stroke flips NumLock rather than setting it, so one is sent only when the current
    // state differs from the requested one.
    if (NumLockOn() == Arg_Flag(args, 0)) return;
    Shim_KeybdEvent(SHIM_VK_NUMLOCK, 0);
    Shim_KeybdEvent(SHIM_VK_NUMLOCK, SHIM_KEYEVENTF_KEYUP);
}

void F_KeyboardKeyPress(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    Shim_KeybdEvent(Arg_Int(args, 0), 0);
}

void F_KeyboardKeyRelease(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    Shim_KeybdEvent(Arg_Int(args, 0), SHIM_KEYEVENTF_KEYUP);
}

void F_KeyboardWait(VMValue*, CInstance*, CInstance*, int32_t, VMValue*) {
    // Forgets the previous key; otherwise a press from before the call would end the wait at once.
    IO_SetLastKey(0);
    WaitFor([] { return g_IOMessage.lastKey != 0; });
}

void F_MouseWait(VMValue*, CInstance*, CInstance*, int32_t, VMValue*) {
    g_IOMessage.lastButton = 0;
    // The step's copy of the last button is cleared too, although the wait itself watches only
    // g_IOMessage.
    g_IOStep.lastButton[0] = 0;
    WaitFor([] { return g_IOMessage.lastButton != 0; });
}

void F_MouseCheckButton(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    // The three mouse tests differ only in the predicate they hand over; Interaction_ButtonTest
    // interprets the script's button number for all of them.
    Result_Bool(result, Interaction_ButtonTest(Arg_Int(args, 0), IO_MouseButtonDown));
}
void F_MouseCheckButtonPressed(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Bool(result, Interaction_ButtonTest(Arg_Int(args, 0), IO_MouseButtonPressed));
}
void F_MouseCheckButtonReleased(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Bool(result, Interaction_ButtonTest(Arg_Int(args, 0), IO_MouseButtonReleased));
}

void F_JoystickExists(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    ShimJoyInfo info{};
    Result_Bool(result, Shim_joyGetPos(JoystickId(args), &info) == SHIM_JOYERR_NOERROR);
}

void F_JoystickName(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    ShimJoyCaps caps{};
    // A failed query gives an empty name rather than an unset result.
    if (Shim_joyGetDevCaps(JoystickId(args), &caps) != SHIM_JOYERR_NOERROR) caps.szPname[0] = 0;
    // Forces an end to the text inside the buffer, even if the device name filled it completely.
    caps.szPname[sizeof caps.szPname - 1] = 0;
    Result_String(result, caps.szPname);
}

void F_JoystickAxes(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    ShimJoyCaps caps{};
    // The result is stored only on success, so an absent joystick leaves whatever the caller put
    // there; the button count and POV routines do the same.
    if (Shim_joyGetDevCaps(JoystickId(args), &caps) == SHIM_JOYERR_NOERROR) Result_Real(result, caps.wNumAxes);
}

void F_JoystickButtons(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    ShimJoyCaps caps{};
    if (Shim_joyGetDevCaps(JoystickId(args), &caps) == SHIM_JOYERR_NOERROR) Result_Real(result, caps.wNumButtons);
}

void F_JoystickHasPov(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    ShimJoyCaps caps{};
    if (Shim_joyGetDevCaps(JoystickId(args), &caps) == SHIM_JOYERR_NOERROR) Result_Bool(result, caps.wCaps != 0);
}

void F_JoystickCheckButton(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    const int button = Arg_Int(args, 1);
    ShimJoyInfoEx info{};
    info.dwSize = 52;
    info.dwFlags = SHIM_JOY_RETURNBUTTONS;
    if (Shim_joyGetPosEx(JoystickId(args), &info) != SHIM_JOYERR_NOERROR) return;
    // Buttons count from 1 and bits from 0, so button 3 tests bit 2. The range test comes first
    // and keeps the shift within 0 to 31; other numbers answer false.
    Result_Bool(result, button >= 1 && button <= 32 && (info.dwButtons >> (button - 1)) & 1);
}

void F_JoystickXpos(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    AxisPosition(result, args, SHIM_JOY_RETURNX, &ShimJoyInfoEx::dwXpos);
}
void F_JoystickYpos(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    AxisPosition(result, args, SHIM_JOY_RETURNY, &ShimJoyInfoEx::dwYpos);
}
void F_JoystickZpos(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    AxisPosition(result, args, SHIM_JOY_RETURNZ, &ShimJoyInfoEx::dwZpos);
}
void F_JoystickRpos(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    AxisPosition(result, args, SHIM_JOY_RETURNR, &ShimJoyInfoEx::dwRpos);
}
void F_JoystickUpos(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    AxisPosition(result, args, SHIM_JOY_RETURNU, &ShimJoyInfoEx::dwUpos);
}
void F_JoystickVpos(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    AxisPosition(result, args, SHIM_JOY_RETURNV, &ShimJoyInfoEx::dwVpos);
}

void F_JoystickPov(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    // Stored first so that both a failed query and an out-of-range angle end as -1.
    Result_Real(result, -1);
    ShimJoyInfoEx info{};
    info.dwSize = 52;
    info.dwFlags = SHIM_JOY_RETURNPOV;
    if (Shim_joyGetPosEx(JoystickId(args), &info) != SHIM_JOYERR_NOERROR) return;
    // The raw value is in hundredths of a degree: 9000 gives 90, while 65535 gives 655.35, which
    // is over 360 and leaves the -1.
    const double angle = info.dwPOV / 100.0;
    if (angle <= 360.0) Result_Real(result, angle);
}

void F_JoystickDirection(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    // The argument is converted to an integer before the comparison, unlike in JoystickId, which
    // compares the real number itself with 2.
    const uint32_t id = Real_TruncToInt32(Arg_Real(args, 0)) == 2 ? 1 : 0;
    ShimJoyInfo info{};
    if (Shim_joyGetPos(id, &info) != SHIM_JOYERR_NOERROR) {
        // The same number as a centred stick (98 + 3), so a missing joystick reads as no
        // direction.
        Result_Real(result, 101);
        return;
    }
    // Positions from 20000 to 44000 inclusive are the middle band on both axes. Column plus row
    // gives 97 to 105: x 10000 with y 50000 is 97 + 0 = 97, and x 32767 with y 10000 is 98 + 6 =
    // 104. Small y values give the highest row.
    const int row = info.wYpos < 20000 ? 6 : info.wYpos <= 44000 ? 3 : 0;
    const int column = info.wXpos < 20000 ? 97 : info.wXpos <= 44000 ? 98 : 99;
    Result_Real(result, column + row);
}
