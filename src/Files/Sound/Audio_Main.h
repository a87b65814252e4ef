// The audio engine: sound assets, a fixed pool of sources with the voices
// that play on them, one music voice, emitters and the listener. Main thread
// only; streamed and compressed sounds decode on the Ogg threads.
#pragma once

#include <cstdint>
#include <vector>

constexpr int AUDIO_FIRST_VOICE_ID = 200000;
constexpr int AUDIO_DEFAULT_SOURCES = 128;

// The package chose the audio engine; "-noaudio" (or a machine without a
// device) sets AudioDisabled and nothing touches the device.
extern bool AudioEngineInUse;
extern bool AudioDisabled;

struct CAudioSound {
    char* name = nullptr;  // owned; includes its extension
    char* soundName = nullptr;  // owned; the entry's own name (null without one)
    float gain = 1.0f;
    float pitch = 1.0f;
    const uint8_t* audioEntry = nullptr;  // the bytes of the "AUDO" entry
    uint32_t audioEntrySize = 0;
    int audioIndex = -1;
    int buffer = 0;  // device buffer name; -1 once released
    float gainStep = 0.0f;
    int fadeFrames = 0;
    bool streamed = false;
    bool compressed = false;
    bool decompressOnLoad = false;
    const uint8_t* data = nullptr;  // Ogg bytes in the package
    uint32_t dataLength = 0;
    char* filePath = nullptr;  // owned; a streamed sound's file once found
    float length = -1.0f;
    int kind = 0;
};

class CAudioEmitter;

struct CAudioVoice {
    bool loop = false;
    bool active = false;
    bool streamed = false;
    bool stopRequested = false;
    int sourceIndex = -1;
    int voiceId = 0;
    int soundIndex = -1;
    float priority = 1.0f;
    float pitch = 1.0f;
    float gain = 1.0f;
    float gainStep = 0.0f;
    int fadeFrames = 0;
    int listenerMask = 1;
    CAudioEmitter* emitter = nullptr;
};

class CAudioEmitter {
public:
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    bool active = false;
    float falloffRef = 100.0f;
    float falloffMax = 100000.0f;
    float falloffFactor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    int listenerMask = 1;
    std::vector<CAudioVoice*> voices;  // slots may be null

    void AddVoice(CAudioVoice* voice);
    void RemoveVoice(CAudioVoice* voice);
};

class CAudioListener {
public:
    float pos[3] = {0, 0, 0};
    float vel[3] = {0, 0, 0};
    float orient[6] = {0, 0, 1, 0, 1, 0};
    void Apply();
    void SetGain(float gain);
};

// Start-up, frame and shutdown.
void Audio_Init();
void Audio_CreateSources(int count);
void Audio_Tick();
void Audio_Quit();
void Audio_SetChannelCount(int count);
void Audio_Suspend();
void Audio_Resume();
bool Audio_IsSuspended();
bool Audio_CheckALError(const char* tag);

// Sound assets: the "SOND" and "AUDO" readers. Every offset, count and size
// is checked against the package's extent; a bad entry refuses the chunk.
bool Audio_Load(uint8_t* data, uint32_t size, uint8_t* package);
bool Audio_WAVs(uint8_t* data, uint32_t size, uint8_t* package);
bool Audio_LoadChunk(const uint8_t* data, uint32_t size, const uint8_t* package, uint32_t packageSize);
bool Audio_WAVsChunk(const uint8_t* data, uint32_t size, const uint8_t* package, uint32_t packageSize);
// The AUDO table, shared by both sound systems: how many offsets the chunk
// holds (false when they run past it), and the wave image of entry i as a
// slice of the package (false when it lies outside; offset 0 gives none).
bool AudioTable_Count(const uint8_t* data, uint32_t size, uint32_t* count);
bool AudioTable_Entry(const uint8_t* data, uint32_t index, const uint8_t* package, uint32_t packageSize,
                      const uint8_t** entry, uint32_t* entrySize);
void Audio_PrepareSounds();
void Audio_FreeSounds();
// The sound whose own name is the text, else the first whose asset name is
// the text followed by a dot; -1 when none.
int Audio_Find(const char* name);
CAudioSound* Audio_GetSound(int index);
int Audio_GetSoundCount();
float Audio_GetSoundGain(int index);
float Audio_GetSoundPitch(int index);
float Audio_SoundLength(int soundOrVoice);

// Back ends of the audio built-ins.
int Audio_System();
void Audio_ListenerPosition(float x, float y, float z);
void Audio_ListenerVelocity(float x, float y, float z);
void Audio_ListenerOrientation(float ax, float ay, float az, float ux, float uy, float uz);
void Audio_SetMasterGain(float gain);
void Audio_SetFalloffModel(int model);
int Audio_PlaySimpleSound(int sound, float priority, int loop);
int Audio_PlaySoundAt(int sound, float x, float y, float z, float falloffRef, float falloffMax, float falloffFactor,
                      int loop, float priority);
int Audio_PlaySound(int emitter, int sound, int loop, float priority);
void Audio_StopSound(int soundOrVoice);
void Audio_PauseSound(int soundOrVoice);
void Audio_ResumeSound(int soundOrVoice);
void Audio_StopAll();
void Audio_PauseAll();
void Audio_ResumeAll();
bool Audio_IsPlaying(int soundOrVoice);
bool Audio_IsPaused(int soundOrVoice);
bool Audio_Exists(int soundOrVoice);
int Audio_GetType(int sound);
void Audio_SoundGain(int soundOrVoice, float gain, int timeMs);
void Audio_SoundPitch(int soundOrVoice, float pitch);
int Audio_CreateEmitter();
void Audio_FreeEmitter(int emitter);
bool Audio_EmitterExists(int emitter);
void Audio_EmitterPosition(int emitter, float x, float y, float z);
void Audio_EmitterVelocity(int emitter, float x, float y, float z);
void Audio_EmitterGain(int emitter, float gain);
void Audio_EmitterPitch(int emitter, float pitch);
void Audio_EmitterFalloff(int emitter, float ref, float max, float factor);
void Audio_PlayMusic(int sound, int loop);
void Audio_StopMusic();
void Audio_PauseMusic();
void Audio_ResumeMusic();
bool Audio_MusicIsPlaying();
void Audio_MusicGain(float gain, int timeMs);

// Voice operations the Ogg channels and the tests reach.
CAudioVoice* Audio_FindVoice(int voiceId);
CAudioVoice* Audio_GetMusicVoice();
int Audio_GetVoiceCount();
CAudioVoice* Audio_GetVoice(int index);
void Audio_ReleaseVoice(CAudioVoice* voice);
bool Audio_VoiceIsPlaying(CAudioVoice* voice);
bool Audio_VoiceIsPaused(CAudioVoice* voice);
void Audio_SetVoiceGain(CAudioVoice* voice, float gain, int timeMs);
int Audio_GetSourceCount();
CAudioEmitter* Audio_GetEmitter(int emitter);
CAudioListener* Audio_GetListener();
int Audio_GetDistanceModel();  // 0..6 as the built-in numbers them
// AL_GAIN and AL_PITCH of a pool source as the device holds them.
float Audio_GetSourceGain(int sourceIndex);
float Audio_GetSourcePitch(int sourceIndex);
// Fades are counted in frames of the current room's speed (30 without a room).
int Audio_FadeFrames(int timeMs);
// The room speed the fades use; 0 or less means no room.
extern int (*Audio_RoomSpeedHook)();
