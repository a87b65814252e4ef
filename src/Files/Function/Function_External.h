// The external-call routines of the misc family: defining functions of game
// libraries, calling them by index and freeing their libraries.
#pragma once

// Registers the family unless Steam is wanted (the switch or the package flag).
void InitExternalFunctions();
