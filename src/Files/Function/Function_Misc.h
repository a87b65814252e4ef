// The misc family of built-in routines: events run directly, variables
// reached by name, and the debug output.
#pragma once

void InitMiscFunctions();
