// The sound family of built-ins: the audio engine's audio_ routines.
#pragma once

void InitSoundFunctions();
