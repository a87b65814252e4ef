// The legacy sound hardware: slots of sample sounds played on four sources
// in rotation, fades counted in frames, the master volume, and MP3 music
// through the media control interface; plus the glue both engines share.
#pragma once

#include <cstdint>

// Starts the device (or notes that there is none), the legacy hardware and
// the audio engine.
void Sound_InitHardware();
// Once per frame, unless audio is off.
void Sound_Tick();
void Sound_SetMasterVolume(float volume);
// A device opened in the background that no preparation has taken yet.
bool Sound_DeviceOpeningPending();
// Preparation's sound step (the device start, the legacy sounds' preloads,
// the audio engine's assets). While the device still opens on its worker
// the step is put off, so loading never waits for the device: the first
// built-in that reaches the device calls Sound_AwaitDevice, which runs it,
// and so does the first frame tick that finds the worker done.
bool Sound_PrepareGame();
void Sound_AwaitDevice();
bool Sound_DeviceStartDeferred();
// Run on the opening's worker before the device opens (tests hold it there).
void Sound_SetOpeningHook(void (*hook)());

namespace SoundHardware {
void Init();
bool Initialised();
void Quit();
void SetMasterVolume(float volume);
float GetMasterVolume();
void Tick();
// Music by file name, from the game's folder unless the name is absolute; a
// MIDI name plays the MP3 file of the same base name.
void PlayMP3(const char* name, bool loop);
void PlayMIDI(const char* name, bool loop);
void StopMusic();
void PauseMP3();
void ResumeMP3();
// The music alias's mode is "playing".
bool MP3IsPlaying();
// The file name of the music that plays ("" when none), its alias number and
// its volume.
const char* MusicName();
int MusicAlias();
float MP3Volume();
}  // namespace SoundHardware

// Why a WAV image cannot go to the buffer loader, or null when it can: RIFF
// WAVE chunks all inside the image (even sizes before the data), a format
// chunk of 8- or 16-bit PCM or 8-bit mu-law in one or two channels before
// the data chunk. The loader trusts the header's sizes, so nothing else may
// reach it.
const char* Sound_WAVImageFault(const uint8_t* image, uint32_t size);

// Whether the slot player sends a sound of this file name to the music
// player (".mp3", ".mid" or ".midi", as written), and why the MP3 file the
// music player would open for it (a MIDI name's .mp3 of the same base)
// plays nothing: missing, or without an MPEG audio frame that decodes; null
// when it plays or the name is no music name.
bool Sound_IsMusicName(const char* name);
const char* Sound_MusicFault(const char* name);
// Why the music player cannot open a music file by this path, or null when
// it can: its command carries the path between double quotes in at most
// 1023 characters, so a path holding a double quote, or one too long (the
// game's folder counts), never opens.
const char* Sound_MusicPathFault(const char* path);

// Slots: the hardware side of a legacy sound. A slot of kind 1 stands for the
// music; other slots hold a sample sound on four sources (or nothing when
// its image could not be read).
int SoundSlot_Create(int kind, const uint8_t* image, uint32_t size);
void SoundSlot_Release(int slot);
void SoundSlot_Play(const char* fileName, int slot, bool loop);
void SoundSlot_Stop(const char* fileName, int slot);
bool SoundSlot_IsPlaying(const char* fileName, int slot);
void SoundSlot_StopAll();
void SoundSlot_SetVolume(int slot, double volume, int timeMs);
void SoundSlot_PauseAll();
void SoundSlot_ResumeAll();

// What the slots hold, for the tests and the debugger.
int SoundSlot_Count();
bool SoundSlot_InUse(int slot);
bool SoundSlot_HasSound(int slot);
float SoundSlot_Volume(int slot);
int SoundSlot_FadeFrames(int slot);
// AL_GAIN of one of the slot's four sources, and how many of them play.
float SoundSlot_SourceGain(int slot, int source);
int SoundSlot_PlayingSources(int slot);
