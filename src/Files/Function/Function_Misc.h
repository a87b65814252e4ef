// The misc family of built-in routines: events run directly, variables
// reached by name, the debug output and the dates.
#pragma once

void InitMiscFunctions();
