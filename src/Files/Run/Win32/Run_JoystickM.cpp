/*
 * Turns the state of two joysticks into numbered events. A poll first runs detection if it is
 * pending, then reads each joystick marked present and raises an event for whatever is held, so a
 * held input raises again on the next poll.
 */
#include "Files/Run/Win32/Run_JoystickM.h"

#include "Shim/WinMM/JoystickShim.h"

namespace {
bool g_present[2] = {};
bool g_detectPending = true;
void (*g_eventSink)(int) = nullptr;
}  // namespace


void Run_SetJoystickEventSink(void (*sink)(int number)) { g_eventSink = sink; }

void Run_DetectJoysticks() {
    g_detectPending = false;
    for (uint32_t id = 0; id < 2; ++id) {
        ShimJoyInfo info{};
        g_present[id] = Shim_joyGetPos(id, &info) == SHIM_JOYERR_NOERROR;
    }
}

void Run_RequestJoystickDetect() { g_detectPending = true; }

bool Run_JoystickPresent(int index) { return index >= 0 && index < 2 && g_present[index]; }

void Run_PollJoysticks() {
    if (g_detectPending) Run_DetectJoysticks();
    struct Events {
        int left, right, up, down, button1;
    };
    static const Events kEvents[2] = {{16, 17, 18, 19, 21}, {31, 32, 33, 34, 36}};
    for (uint32_t id = 0; id < 2; ++id) {
        if (!g_present[id]) continue;
        ShimJoyInfoEx info{};
        info.dwSize = sizeof info;
        info.dwFlags = SHIM_JOY_RETURNALL;
        if (Shim_joyGetPosEx(id, &info) != SHIM_JOYERR_NOERROR) continue;
        const Events& e = kEvents[id];
        auto raise = [](int n) { g_eventSink ? g_eventSink(n) : Run_JoystickEvent(n); };
        // Positions from 20000 to 44000 count as centred and raise nothing.
        if (info.dwXpos < 20000) raise(e.left);
        if (info.dwXpos > 44000) raise(e.right);
        if (info.dwYpos < 20000) raise(e.up);
        if (info.dwYpos > 44000) raise(e.down);
        // Buttons map to consecutive events: bit 2 on the second joystick raises 36 + 2 = 38.
        for (int b = 0; b < 8; ++b)
            if (info.dwButtons & (1u << b)) raise(e.button1 + b);
    }
}
