// The two legacy joysticks: found again after a device change, polled once
// per step, each held direction or button raising its joystick event.
#pragma once

void Run_DetectJoysticks();
// Asks the next poll to look for joysticks again (set at start and on device changes).
void Run_RequestJoystickDetect();
void Run_PollJoysticks();
bool Run_JoystickPresent(int index);
// The joystick phase raises mouse-kind event n on every instance that has it.
void Run_JoystickEvent(int number);
// Test seam: where the joystick events go (null: Run_JoystickEvent).
void Run_SetJoystickEventSink(void (*sink)(int number));
