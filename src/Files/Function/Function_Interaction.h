// The interaction family: keyboard, mouse and joystick built-ins.
#pragma once

// The shape of the mouse-button tests on the system mouse: mb_none, mb_any
// or one button, against a flag query (button, device).
bool Interaction_ButtonTest(int code, int (*flag)(int button, int device));
