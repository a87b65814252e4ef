// The wrapper of the sound built-ins that reach the audio device or read
// what its start decided: a device still opening in the background is
// waited for, with preparation's sound step, before the routine runs.
#pragma once

#include <cstdint>

#include "Files/Code/Code_Function.h"
#include "Files/Sound/Sound_Main.h"

template <BuiltinRoutine Routine>
void OnSoundDevice(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args) {
    Sound_AwaitDevice();
    Routine(result, self, other, argc, args);
}
