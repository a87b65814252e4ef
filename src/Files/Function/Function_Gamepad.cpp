// The gamepad family: the four pads are made when it registers.
#include "Files/Function/Function_Services.h"
#include "Files/IO/Gamepad.h"

void InitGamepadFunctions() { Gamepad_Init(); }
