// The sound glue both engines share: hardware start at game preparation,
// the tick once per frame and the shutdown.
#pragma once

// Starts the device (or notes that there is none) and the audio engine.
void Sound_InitHardware();
// Once per frame, unless audio is off.
void Sound_Tick();

namespace SoundHardware {
void Init();
bool Initialised();
}  // namespace SoundHardware
