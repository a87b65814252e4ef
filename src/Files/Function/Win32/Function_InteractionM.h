// The interaction family's platform half: direct key state, NumLock, key
// simulation, the mouse-button tests, the waits and the legacy joysticks.
#pragma once

#include <cstdint>

class CInstance;
struct VMValue;

#define INTERACTION_ROUTINE(name) void name(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args)
INTERACTION_ROUTINE(F_KeyboardCheckDirect);
INTERACTION_ROUTINE(F_KeyboardGetNumlock);
INTERACTION_ROUTINE(F_KeyboardSetNumlock);
INTERACTION_ROUTINE(F_KeyboardKeyPress);
INTERACTION_ROUTINE(F_KeyboardKeyRelease);
INTERACTION_ROUTINE(F_KeyboardWait);
INTERACTION_ROUTINE(F_MouseCheckButton);
INTERACTION_ROUTINE(F_MouseCheckButtonPressed);
INTERACTION_ROUTINE(F_MouseCheckButtonReleased);
INTERACTION_ROUTINE(F_MouseWait);
INTERACTION_ROUTINE(F_JoystickExists);
INTERACTION_ROUTINE(F_JoystickName);
INTERACTION_ROUTINE(F_JoystickAxes);
INTERACTION_ROUTINE(F_JoystickButtons);
INTERACTION_ROUTINE(F_JoystickHasPov);
INTERACTION_ROUTINE(F_JoystickCheckButton);
INTERACTION_ROUTINE(F_JoystickXpos);
INTERACTION_ROUTINE(F_JoystickYpos);
INTERACTION_ROUTINE(F_JoystickZpos);
INTERACTION_ROUTINE(F_JoystickRpos);
INTERACTION_ROUTINE(F_JoystickUpos);
INTERACTION_ROUTINE(F_JoystickVpos);
INTERACTION_ROUTINE(F_JoystickPov);
INTERACTION_ROUTINE(F_JoystickDirection);
#undef INTERACTION_ROUTINE

// The waits sleep between pumps through this (milliseconds); tests replace it.
void Interaction_SetWaitSleep(void (*sleep)(int ms));
