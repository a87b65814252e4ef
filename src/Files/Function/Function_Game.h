// The game family of built-in routines: instances and their activation, room
// changes, the game's end, restart, save and load, transitions and sleep.
#pragma once

void InitGameFunctions();
