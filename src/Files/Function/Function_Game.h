// The game family of built-in routines: room changes and the game's end,
// restart, save and load.
#pragma once

void InitGameFunctions();
