// Services of the audio subsystem that start-up and shutdown call.
#pragma once

void Audio_PreInit();
// Begins opening the audio device on a worker (unless audio is off or a
// device is open); its first use takes it, and reports a device that could
// not open.
void Sound_OpenDeviceInBackground();
// Called once "options.ini" is read.
void Sound_IniHook();
void Sound_FreeAll();
// Per-frame sound update (nothing when audio is off).
void Sound_Tick();

namespace SoundHardware {
// Stops the legacy sound hardware after the main loop.
void Quit();
}
