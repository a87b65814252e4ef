// Device start and end through freealut, the per-frame sound tick, and the
// choice between the audio engine and nothing at all.
#include "Files/Sound/Sound_Main.h"

#include <AL/al.h>
#include <AL/alut.h>

#include "Files/Base/Console.h"
#include "Files/Option/CommandLine.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/Sound_Services.h"

// The package's audio-engine option; the options reader defines it.
bool Option_AudioEngine() __attribute__((weak));
bool Option_AudioEngine() { return false; }

namespace {
bool g_HardwareInitialised = false;
}

void SoundHardware::Init() {
    if (AudioDisabled) return;
    if (!alutInit(nullptr, nullptr)) {
        // No device: the game runs on without sound, as with "-noaudio".
        DebugConsole->Output("ALUT error on init: %s\n", alutGetErrorString(alutGetError()));
        AudioDisabled = true;
        return;
    }
    g_HardwareInitialised = true;
    if (ALenum e = alGetError()) DebugConsole->Output("AL Error : %08x(%d)\n", unsigned(e), int(e));
}

bool SoundHardware::Initialised() { return g_HardwareInitialised; }

void SoundHardware::Quit() {
    if (AudioDisabled || !g_HardwareInitialised) return;
    Audio_Quit();
    alutExit();
    g_HardwareInitialised = false;
}

void Sound_InitHardware() {
    AudioDisabled = g_NoAudio;
    AudioEngineInUse = Option_AudioEngine();
    SoundHardware::Init();
    Audio_Init();
}

void Sound_Tick() {
    if (AudioDisabled) return;
    Audio_Tick();
}
