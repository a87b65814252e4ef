// The two legacy joysticks in the shape of the WinMM joystick calls, on SDL's
// joystick API: joystick id 0 and 1 are the first two SDL joysticks, axes on
// 0..65535 with the centre at 32767, the hat in hundredths of a degree.
#pragma once

#include <cstdint>

constexpr uint32_t SHIM_JOYERR_NOERROR = 0;
constexpr uint32_t SHIM_JOYERR_PARMS = 165;
constexpr uint32_t SHIM_JOYERR_UNPLUGGED = 167;
constexpr uint32_t SHIM_JOY_RETURNX = 0x1, SHIM_JOY_RETURNY = 0x2, SHIM_JOY_RETURNZ = 0x4, SHIM_JOY_RETURNR = 0x8,
                   SHIM_JOY_RETURNU = 0x10, SHIM_JOY_RETURNV = 0x20, SHIM_JOY_RETURNPOV = 0x40,
                   SHIM_JOY_RETURNBUTTONS = 0x80, SHIM_JOY_RETURNALL = 0xFF;
constexpr uint32_t SHIM_JOY_POVCENTERED = 0xFFFF;
constexpr uint32_t SHIM_JOYCAPS_HASZ = 0x1, SHIM_JOYCAPS_HASR = 0x2, SHIM_JOYCAPS_HASU = 0x4, SHIM_JOYCAPS_HASV = 0x8,
                   SHIM_JOYCAPS_HASPOV = 0x10, SHIM_JOYCAPS_POV4DIR = 0x20;

struct ShimJoyInfo {
    uint32_t wXpos, wYpos, wZpos, wButtons;
};
struct ShimJoyInfoEx {
    uint32_t dwSize, dwFlags;
    uint32_t dwXpos, dwYpos, dwZpos, dwRpos, dwUpos, dwVpos;
    uint32_t dwButtons, dwButtonNumber, dwPOV;
};
struct ShimJoyCaps {
    char szPname[32];
    uint32_t wNumAxes, wNumButtons, wCaps;
};

uint32_t Shim_joyGetPos(uint32_t id, ShimJoyInfo* info);
uint32_t Shim_joyGetPosEx(uint32_t id, ShimJoyInfoEx* info);
uint32_t Shim_joyGetDevCaps(uint32_t id, ShimJoyCaps* caps);
void Shim_JoystickShutdown();
