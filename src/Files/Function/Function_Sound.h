// The sound family of built-ins: the legacy sound, CD and MCI routines, then
// the audio engine's audio_ routines.
#pragma once

void InitSoundFunctions();
