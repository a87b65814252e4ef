// The audio engine on OpenAL: sound assets, the source pool with its voices,
// the music voice, emitters, the listener, gains, pitches and fades.
#include "Files/Sound/Audio_Main.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alut.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Files/Base/Console.h"
#include "Files/Base/NameLookup.h"
#include "Files/Run/Run_Load.h"
#include "Files/Sound/Audio_Ogg.h"
#include "Files/Sound/Sound_Main.h"

// Keeps the game's sounds and plays them through a fixed pool of OpenAL sources. Loading runs in
// order: Audio_LoadChunk makes the sound records, Audio_WAVsChunk points them at their data in the
// package, and Audio_PrepareSounds turns that data into buffers. A play call takes a voice, sets
// up the source with the voice's index and starts it, either directly or through the ogg player
// for streamed and compressed sounds. Audio_Tick then carries streams, waiting music, fades and
// emitter positions forward once per call. Numbers from AUDIO_FIRST_VOICE_ID up name one playing
// voice, lower ones name a sound, and many calls accept both.
bool AudioEngineInUse = false;
bool AudioDisabled = false;
// Read by Audio_FadeFrames to turn milliseconds into frames; a null hook or a result of zero or
// less counts as 30.
int (*Audio_RoomSpeedHook)() = nullptr;
// Null while no pool exists, which the play calls and Audio_Tick test before they touch a source.
unsigned* g_AudioSourceNames = nullptr;

namespace {

// The voice at position i of voices plays on source i, and the last source is kept for the music
// voice, which is not in that list. With 8 sources, voices use 0 to 6 and music uses 7.
struct AudioEngine {
    int sourceCount = AUDIO_DEFAULT_SOURCES;
    int voiceCapacity = AUDIO_DEFAULT_SOURCES - 1;
    int musicSourceIndex = AUDIO_DEFAULT_SOURCES - 1;
    std::vector<CAudioVoice*> voices;
    CAudioVoice* musicVoice = nullptr;
    // Starts one past AUDIO_FIRST_VOICE_ID, because the music voice holds that first id itself.
    int nextVoiceId = AUDIO_FIRST_VOICE_ID + 1;
    // Music that waits for the old stream to let go of the music source; valid only while
    // pendingFlag is set, and started by Audio_Tick.
    int pendingMusic = -1;
    bool pendingLoop = false;
    bool pendingFlag = false;
    // An emitter's number is its position here, so entries are not moved or erased while the
    // engine runs. A slot stays null until it is first used.
    std::vector<CAudioEmitter*> emitters;
    CAudioListener* listener = nullptr;
    bool suspended = false;
    int defaultListenerMask = 1;
    // A position in the kModels table of Audio_SetFalloffModel; 1 is AL_INVERSE_DISTANCE, which
    // Audio_Init sets.
    int distanceModel = 1;
    COggAudio ogg;
};

AudioEngine g_Audio;
// Indexed by sound number. A zero offset in the sound table leaves a null entry, so loops over
// this list test for null.
std::vector<CAudioSound*> g_Sounds;
// Look-ups by name: the sounds' own names, and every part of a sound's file
// name that ends before a dot. Made by the first look-up after a load, as
// the sounds change only by loading and freeing them all.
NameLookup g_ownNames;
NameLookup g_fileStems;
bool g_namesMade = false;
// A file name's parts before a dot each cost a copy of their length: names
// longer than any file's, or of more dots than a file name holds, are kept
// aside (by index, ascending) and compared at each look-up instead, so a
// package of such names costs no more than a scan.
constexpr size_t kStemmedNameLength = 4096;
constexpr int kStemmedDots = 16;
// Ascending because MakeNames walks the sounds in order; Audio_Find relies on that to stop early.
std::vector<int32_t> g_unstemmed;

// Adds to the look-ups without clearing them, so it must run once per load; g_namesMade guards
// that and Audio_FreeSounds resets it.
void MakeNames() {
    for (size_t i = 0; i < g_Sounds.size(); i++) {
        const CAudioSound* s = g_Sounds[i];
        if (s == nullptr) continue;
        // Comes before the file name is tested, so a sound without a file name can still be found
        // by its own name.
        if (s->soundName && s->soundName[0]) g_ownNames.Add(s->soundName, int32_t(i));
        if (s->name == nullptr) continue;
        const size_t length = std::strlen(s->name);
        int dots = 0;
        for (const char* dot = std::strchr(s->name, '.'); dot != nullptr; dot = std::strchr(dot + 1, '.')) ++dots;
        if (length > kStemmedNameLength || dots > kStemmedDots) {
            g_unstemmed.push_back(int32_t(i));
            continue;
        }
        // Adds one stem per dot: "a.b.ogg" is found as "a" and as "a.b", but not by its full name.
        for (const char* dot = std::strchr(s->name, '.'); dot != nullptr; dot = std::strchr(dot + 1, '.'))
            g_fileStems.Add(std::string_view(s->name, size_t(dot - s->name)), int32_t(i));
    }
    g_namesMade = true;
}

constexpr float kSimpleMaxDistance = 100000.0f;
constexpr float kMinPitch = 0.0039f;

// Both flags count: the game must use the engine and audio must not be disabled. It does not tell
// whether the pool exists, so callers that need sources test that too.
bool EngineOn() { return AudioEngineInUse && !AudioDisabled; }
bool ContextCurrent() { return alcGetCurrentContext() != nullptr; }

// Does no checking: the pool must exist and the index must be below sourceCount.
ALuint Src(int index) { return g_AudioSourceNames[index]; }

// The numbered checks that follow each device step: log and go on.
void CheckStep(const char* text) {
    // alGetError also clears the error it returns, so a check reports what went wrong since the
    // previous check and not necessarily in the last call alone.
    if (ALenum e = alGetError()) DebugConsole->Output("%s %d\n", text, int(e));
}

// True for sounds that play through the ogg player and so have no buffer of their own to attach to
// a source.
bool StreamedSound(const CAudioSound* s) { return s && (s->streamed || s->compressed); }

float ClampGain(float g) { return g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g); }

// Moves a gain one frame along its fade and does nothing once the frames have run out. Each step
// is clamped to 0..1: from 1.0 with a step of -0.25 and 4 frames the gain goes 0.75, 0.5, 0.25, 0.
void AdvanceFade(float* gain, float step, int* frames) {
    if (*frames <= 0) return;
    *gain = ClampGain(*gain + step);
    (*frames)--;
}

// The gains multiply: a voice at 0.5 playing a sound at 0.8 from an emitter at 0.5 ends at 0.2.
// Music has no emitter here, so it takes the first two factors.
float EffectiveGain(const CAudioVoice* v) {
    float g = v->gain * Audio_GetSoundGain(v->soundIndex);
    if (v->emitter) g *= v->emitter->gain;
    return g;
}

// An index outside the pool reads as AL_INITIAL, the same as a source that has not been played.
ALint SourceState(int sourceIndex) {
    ALint state = AL_INITIAL;
    if (sourceIndex >= 0 && sourceIndex < g_Audio.sourceCount) alGetSourcei(Src(sourceIndex), AL_SOURCE_STATE, &state);
    return state;
}

void StopVoice(CAudioVoice* v);

// Goes through the emitter so that its slot and the voice's back pointer are cleared together; a
// slot left behind would let the emitter move a source that now plays something else.
void DetachFromEmitter(CAudioVoice* v) {
    if (v->emitter) v->emitter->RemoveVoice(v);
}

// steal: a voice may be stopped to make room; without it the voice that
// would be stolen is only named (a play that is bound to fail keeps the
// sound it would have cut off).
CAudioVoice* AllocVoice(float priority, int sound, bool steal = true) {
    // Decides which voices may be taken: a voice whose stream is still stopping can pass to
    // another stream, but not to a plain sound, as the ogg player still holds its source.
    bool streamedRequest = StreamedSound(Audio_GetSound(sound));
    auto& list = g_Audio.voices;
    for (size_t i = 0; i < list.size(); i++) {
        CAudioVoice* v = list[i];
        bool take = false;
        if (!v->active) {
            return v;
        } else if (!v->streamed) {
            // Nothing reports the end of a plain sound, so its source is asked here, and a voice
            // that has run out is taken back at this point.
            ALint state = SourceState(int(i));
            if (state == AL_STOPPED || state == AL_INITIAL) {
                v->active = false;
                v->stopRequested = false;
                take = true;
            }
        } else if (v->stopRequested && streamedRequest) {
            take = true;
        }
        if (take) {
            DetachFromEmitter(v);
            return v;
        }
    }
    // The pool grows only when no voice could be reused, and a voice is stolen only when it cannot
    // grow. The new voice's index is the list size before the push, which keeps positions and
    // sources matched.
    if (int(list.size()) < g_Audio.voiceCapacity) {
        auto* v = new CAudioVoice();
        v->sourceIndex = int(list.size());
        v->listenerMask = g_Audio.defaultListenerMask;
        list.push_back(v);
        return v;
    }
    // Steal the first voice of the lowest priority below the request; a
    // stream is only given up for another stream.
    CAudioVoice* candidate = nullptr;
    // Starting from the request's own priority with a strict comparison means equal priority is
    // not stolen. A request of 5 against voices of 7, 3 and 3 takes the second voice; against 5
    // and 7 it finds none.
    float best = priority;
    for (CAudioVoice* v : list) {
        if (v->streamed && !streamedRequest) continue;
        if (best > v->priority) {
            best = v->priority;
            candidate = v;
        }
    }
    // Null here means the play fails, and PlayCommon turns it into -1.
    if (!candidate || !steal) return candidate;
    // A plain voice is released by this, but a stream only gets its stop request and keeps its
    // emitter, so the detach below is still needed for it.
    StopVoice(candidate);
    DetachFromEmitter(candidate);
    return candidate;
}

// Starts the voice on its source and returns 1, or 0 when the sound has no buffer or the ogg
// player refuses it. The voice's flags are set after the start, so on a 0 they stay as they were.
int StartVoice(int sound, CAudioVoice* v) {
    CAudioSound* s = Audio_GetSound(sound);
    if (!s) return 0;
    if (!StreamedSound(s)) {
        if (s->buffer <= 0) return 0;
        alSourcei(Src(v->sourceIndex), AL_BUFFER, s->buffer);
        CheckStep("Error setting sample buffer");
        alSourcei(Src(v->sourceIndex), AL_LOOPING, v->loop ? AL_TRUE : AL_FALSE);
        alSourcePlay(Src(v->sourceIndex));
        v->active = true;
        v->streamed = false;
        v->stopRequested = false;
        return 1;
    }
    // The file is looked up at the first play, since Audio_PrepareSounds drops the stored path;
    // later plays reuse it.
    if (s->streamed && !s->filePath) Audio_FindStreamFile(s);
    if (!g_Audio.ogg.PlaySound(v->sourceIndex, s, v->loop)) return 0;
    v->active = true;
    v->streamed = true;
    v->stopRequested = false;
    return 1;
}

// A plain voice is stopped and released before this returns. A streamed one is only marked and
// stays active until its stream has stopped, so callers must not take the voice for free
// afterwards; Audio_PlayMusic tests for this.
void StopVoice(CAudioVoice* v) {
    if (!v || !v->active || AudioDisabled) return;
    v->stopRequested = true;
    if (v->streamed) {
        g_Audio.ogg.StopSound(v->sourceIndex);  // released once its stream has stopped
        return;
    }
    alSourceStop(Src(v->sourceIndex));
    if (ALenum e = alGetError()) DebugConsole->Output("Error stopping sound %d error code %d\n", v->soundIndex, int(e));
    Audio_ReleaseVoice(v);
}

void PauseVoice(CAudioVoice* v) {
    if (!v || !v->active || AudioDisabled) return;
    if (v->streamed) {
        g_Audio.ogg.PauseSound(v->sourceIndex);
    } else if (SourceState(v->sourceIndex) == AL_PLAYING) {
        alSourcePause(Src(v->sourceIndex));
        if (ALenum e = alGetError()) DebugConsole->Output("Error pausing sound %d error code %d\n", v->soundIndex, int(e));
    }
}

void ResumeVoice(CAudioVoice* v) {
    if (!v || !v->active || AudioDisabled) return;
    if (v->streamed) {
        g_Audio.ogg.ResumeSound(v->sourceIndex);
    } else if (SourceState(v->sourceIndex) == AL_PAUSED) {
        // Reached only for a paused source: alSourcePlay on a playing or stopped source would
        // start the sound again from its beginning.
        alSourcePlay(Src(v->sourceIndex));
        if (ALenum e = alGetError()) DebugConsole->Output("Error resuming sound %d error code %d\n", v->soundIndex, int(e));
    }
}

// Skips inactive voices, whose source gain is set anew by the next play.
void ApplyVoiceGain(CAudioVoice* v) {
    if (v->active && v->sourceIndex >= 0) alSourcef(Src(v->sourceIndex), AL_GAIN, EffectiveGain(v));
}

// The voices a sound-or-voice number names: one voice, or every voice of
// the list that plays the sound.
template <typename F>
void ForSoundOrVoice(int n, F f) {
    // Neither branch reaches the music voice, as it is not in the list, so stopping a sound by
    // number leaves music with that sound playing. f may release a voice but must not add to or
    // remove from the list.
    if (n >= AUDIO_FIRST_VOICE_ID) {
        if (CAudioVoice* v = Audio_FindVoice(n)) f(v);
        return;
    }
    for (CAudioVoice* v : g_Audio.voices) {
        if (v->active && v->soundIndex == n) f(v);
    }
}

// Uses sourceCount for the length of the name array, so it must run before Audio_CreateSources
// stores a new count.
void DeleteSources() {
    if (!g_AudioSourceNames) return;
    // OpenAL refuses to delete a buffer that is still attached to a source, so the buffers are
    // taken off here, ahead of Audio_FreeSounds.
    for (int i = 0; i < g_Audio.sourceCount; i++) alSourcei(Src(i), AL_BUFFER, 0);
    alDeleteSources(g_Audio.sourceCount, g_AudioSourceNames);
    delete[] g_AudioSourceNames;
    g_AudioSourceNames = nullptr;
}

// Stops every voice and the music and takes the pool down.
void TearDownPool() {
    // The stops come first because they need live voices and sources; the ogg player is shut down
    // next, before the sources it plays on are deleted.
    Audio_StopAll();
    Audio_StopMusic();
    g_Audio.ogg.Shutdown();
    // Emitters outlive the pool when the channel count changes, and their slots point at voices
    // that are deleted below.
    for (CAudioEmitter* e : g_Audio.emitters) {
        if (e) e->voices.clear();
    }
    DeleteSources();
    delete g_Audio.musicVoice;
    g_Audio.musicVoice = nullptr;
    for (CAudioVoice* v : g_Audio.voices) delete v;
    g_Audio.voices.clear();
}

// The steps every play shares: the sound, a voice, the voice's id. emitter:
// the emitter form's, checked once the voice has its id; null for the
// others.
int PlayCommon(int sound, float priority, int loop, CAudioVoice** out, const int* emitter = nullptr) {
    // Returns 1 with the voice in out, 0 for an unknown sound, and -1 when no voice can be had or
    // the emitter is not active. The play calls hand 0 and -1 straight back to their caller.
    if (!Audio_GetSound(sound)) {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", sound);
        return 0;
    }
    const CAudioEmitter* e = emitter ? Audio_GetEmitter(*emitter) : nullptr;
    const bool emitterLive = !emitter || (e && e->active);
    // With a dead emitter the allocation still runs, so that a lack of voices is told apart from
    // the emitter's fault, but it may not stop another sound.
    CAudioVoice* v = AllocVoice(priority, sound, emitterLive);
    if (!v) return -1;
    const int id = g_Audio.nextVoiceId++;
    if (!emitterLive) {
        // The id is used up as for any voice given out, but the voice is
        // left as the allocation found it: free, or a stream still
        // stopping under its old id, and no sound was stopped for it.
        DebugConsole->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", *emitter);
        return -1;
    }
    v->voiceId = id;
    v->priority = priority;
    v->soundIndex = sound;
    v->loop = loop > 0;
    // A reused voice may carry the gain and half-finished fade of its last sound, so these are set
    // back for the new one.
    v->gain = 1.0f;
    v->gainStep = 0.0f;
    v->fadeFrames = 0;
    *out = v;
    return 1;
}

}  // namespace

// --- emitters and listener ---------------------------------------------------

void CAudioEmitter::AddVoice(CAudioVoice* voice) {
    // Sets the back pointer and the listener mask, then takes the first slot that is empty or
    // whose voice has ended, and grows the list only when there is none.
    voice->emitter = this;
    voice->listenerMask = listenerMask;
    for (auto& slot : voices) {
        if (!slot || !slot->active) {
            slot = voice;
            return;
        }
    }
    voices.push_back(voice);
}

void CAudioEmitter::RemoveVoice(CAudioVoice* voice) {
    // Slots are set to null and not erased, because Audio_FreeEmitter stops voices while it loops
    // over this same list, and an erase would break that loop.
    for (auto& slot : voices) {
        if (slot == voice) slot = nullptr;
    }
    voice->emitter = nullptr;
}

// The listener setters only store their values; this sends them to OpenAL, from Audio_Init and
// then from each running Audio_Tick.
void CAudioListener::Apply() {
    if (!ContextCurrent()) return;
    alListener3f(AL_POSITION, pos[0], pos[1], pos[2]);
    CheckStep("Error setting listener position");
    alListener3f(AL_VELOCITY, vel[0], vel[1], vel[2]);
    CheckStep("Error setting listener velocity");
    // Six floats: the direction the listener faces, then its up direction.
    alListenerfv(AL_ORIENTATION, orient);
    CheckStep("Error setting listener orientation");
}

// Goes to OpenAL at once and is not stored, so Apply does not send it again.
void CAudioListener::SetGain(float gain) { alListenerf(AL_GAIN, gain); }

// --- start-up, frame, shutdown ------------------------------------------------

bool Audio_CheckALError(const char* tag) {
    ALenum e = alGetError();
    if (e == AL_NO_ERROR) return false;
    if (tag) DebugConsole->Output("OpenAL error: %d (%s)\n", int(e), tag);
    else DebugConsole->Output("OpenAL error: %d\n", int(e));
    return true;
}

namespace {

// Whether this game was told that its audio_ play calls play nothing.
bool g_toldNoEngine = false;

// A game without the audio engine plays nothing through it: the first play
// call says why, once a game.
bool EngineOnToPlay() {
    if (EngineOn()) return true;
    // Disabled audio stays silent without a notice; only a game that does not use the engine is
    // told. Audio_Init clears the flag, so the next game is told again.
    if (!AudioEngineInUse && !AudioDisabled && !g_toldNoEngine) {
        g_toldNoEngine = true;
        Console_Notice(
            "The audio_ play routines play nothing: this game does not use the audio engine "
            "(its sounds play through the sound_ routines)\n");
    }
    return false;
}

}  // namespace

// AudioEngineInUse must be set before this runs, as it decides whether anything is made. Disabled
// audio clears the flag, so Audio_System then reports 0.
void Audio_Init() {
    g_toldNoEngine = false;
    if (AudioDisabled) {
        AudioEngineInUse = false;
        return;
    }
    if (!AudioEngineInUse) return;
    if (!g_Audio.listener) g_Audio.listener = new CAudioListener();
    Audio_CreateSources(AUDIO_DEFAULT_SOURCES);
    alDistanceModel(AL_INVERSE_DISTANCE);
    g_Audio.distanceModel = 1;
    *g_Audio.listener = CAudioListener();
    g_Audio.listener->Apply();
    Audio_CheckALError("Audio_Init");
}

// Makes the pool of n sources and the music voice, and expects no pool to exist, since it
// overwrites the pointers to both. n must be at least 2 to leave one source beside the music;
// Audio_SetChannelCount ensures that.
void Audio_CreateSources(int n) {
    g_Audio.voiceCapacity = n - 1;
    g_Audio.sourceCount = n;
    g_Audio.musicSourceIndex = n - 1;
    g_Audio.voices.reserve(size_t(n));
    // The brackets fill the array with zeros, so if alGenSources fails the names are 0 and not
    // leftover memory.
    g_AudioSourceNames = new unsigned[size_t(n)]();
    // Clears an older error, so that the one read after alGenSources belongs to that call.
    alGetError();
    alGenSources(n, g_AudioSourceNames);
    if (ALenum e = alGetError()) DebugConsole->Output("Error creating audio sources %d\n", int(e));
    ALuint music = Src(n - 1);
    // Relative to the listener and at its position, so music sounds the same wherever the listener
    // moves.
    alSourcei(music, AL_SOURCE_RELATIVE, 1);
    alSource3f(music, AL_POSITION, 0, 0, 0);
    alSource3f(music, AL_VELOCITY, 0, 0, 0);
    alSourcef(music, AL_GAIN, 1.0f);
    g_Audio.musicVoice = new CAudioVoice();
    g_Audio.musicVoice->sourceIndex = n - 1;
    g_Audio.musicVoice->voiceId = AUDIO_FIRST_VOICE_ID;
    g_Audio.pendingMusic = -1;
    g_Audio.pendingLoop = false;
    g_Audio.pendingFlag = false;
    g_Audio.ogg.Init(4, n, n - 1);
    Audio_CheckALError("Audio_CreateSources");
}

// The order matters: streams first, then waiting music, then fades, then emitters. Nothing moves
// while the engine is suspended.
void Audio_Tick() {
    if (!EngineOn() || g_Audio.suspended || !g_AudioSourceNames) return;
    g_Audio.listener->Apply();
    Audio_CheckALError("Audio_Tick Start");
    g_Audio.ogg.Tick(g_Audio.voices.data(), int(g_Audio.voices.size()), g_Audio.musicVoice);
    // Tested after the ogg tick, so that music whose old stream has just been released starts in
    // this same frame.
    if (g_Audio.pendingFlag && !g_Audio.musicVoice->active) {
        // Cleared before the call, because Audio_PlayMusic may set it again.
        g_Audio.pendingFlag = false;
        Audio_PlayMusic(g_Audio.pendingMusic, g_Audio.pendingLoop ? 1 : 0);
    }
    // Sound gains move before the voices, whose source gain is multiplied from them; the other way
    // round voices would lag a frame behind.
    for (CAudioSound* s : g_Sounds) {
        if (s) AdvanceFade(&s->gain, s->gainStep, &s->fadeFrames);
    }
    auto tickVoice = [](CAudioVoice* v) {
        AdvanceFade(&v->gain, v->gainStep, &v->fadeFrames);
        // Sent on each tick even without a fade, which is how a changed emitter gain or a sound's
        // fade reaches voices already playing.
        ApplyVoiceGain(v);
    };
    for (CAudioVoice* v : g_Audio.voices) tickVoice(v);
    tickVoice(g_Audio.musicVoice);
    for (CAudioEmitter* e : g_Audio.emitters) {
        if (!e || !e->active) continue;
        for (auto& slot : e->voices) {
            CAudioVoice* v = slot;
            if (!v) continue;
            // A paused voice counts as playing here, so it keeps its place on the emitter. One
            // that has ended is freed, and its slot is emptied through the reference.
            if (Audio_VoiceIsPlaying(v)) {
                alSource3f(Src(v->sourceIndex), AL_POSITION, e->x, e->y, e->z);
                alSource3f(Src(v->sourceIndex), AL_VELOCITY, e->vx, e->vy, e->vz);
                CheckStep("Error updating emitter");
            } else {
                v->active = false;
                v->stopRequested = false;
                v->emitter = nullptr;
                slot = nullptr;
            }
        }
    }
    Audio_CheckALError("Audio_Tick End");
}

// The pool goes before the sounds, so that no source still holds a buffer when Audio_FreeSounds
// deletes it.
void Audio_Quit() {
    if (!EngineOn()) return;
    if (g_AudioSourceNames) TearDownPool();
    Audio_FreeSounds();
    for (CAudioEmitter* e : g_Audio.emitters) delete e;
    g_Audio.emitters.clear();
    delete g_Audio.listener;
    g_Audio.listener = nullptr;
    g_Audio.suspended = false;
    g_Audio.nextVoiceId = AUDIO_FIRST_VOICE_ID + 1;  // a new run counts from the start
}

void Audio_SetChannelCount(int n) {
    if (!EngineOn()) return;
    // The smallest pool is one voice and the music source.
    if (n < 2) n = 2;
    if (n == g_Audio.sourceCount && g_AudioSourceNames) return;
    DebugConsole->Output("Audio setting channel count to %d\n", n);
    // Stops whatever is playing, music included. Voice ids go on counting across the change, so an
    // id from the old pool does not match a voice of the new one.
    TearDownPool();
    Audio_CreateSources(n);
}

// From here Audio_Tick returns at once, so fades, emitter updates and waiting music stand still
// until Audio_Resume.
void Audio_Suspend() {
    DebugConsole->Output("Suspending Audio...\n");
    g_Audio.suspended = true;
    g_Audio.ogg.Suspend();
    DebugConsole->Output("Audio Suspended\n");
}

bool Audio_IsSuspended() { return g_Audio.suspended; }

void Audio_Resume() {
    if (!g_Audio.suspended) return;
    g_Audio.suspended = false;
    g_Audio.ogg.Resume();
}

// --- sound assets ------------------------------------------------------------

namespace {

// Reads four bytes, lowest first, without needing p to be aligned: 10 01 00 00 in hex gives 0x110,
// or 272.
uint32_t LoadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A zero-terminated string at a package offset; null when absent, and false
// when it runs past the package.
bool PackageString(const uint8_t* package, uint32_t packageSize, uint32_t offset, const char** out) {
    *out = nullptr;
    // Offset 0 means there is no string: that is a success with a null result, so callers must
    // test the pointer as well as the return value.
    if (offset == 0) return true;
    if (offset >= packageSize) return false;
    // The search ends at the package's last byte, so a string without its zero is refused and not
    // read past the end. The test above keeps the subtraction from wrapping.
    const void* end = std::memchr(package + offset, 0, packageSize - offset);
    if (!end) return false;
    *out = reinterpret_cast<const char*>(package + offset);
    return true;
}

// The bounds of a table of u32 offsets at the start of a chunk body.
void SetKind(CAudioSound* s, int kind) {
    s->kind = kind;
    // Kinds 1 to 100 are both streamed and compressed, 102 is compressed only, and 103 is decoded
    // once by Audio_PrepareSounds. Other kinds leave the three flags false and are read as WAV
    // images.
    s->streamed = (kind >= 1 && kind <= 100);
    s->compressed = (kind >= 1 && kind <= 100) || kind == 102;
    s->decompressOnLoad = kind == 103;
}

void DeleteSound(CAudioSound* s) {
    if (!s) return;
    std::free(s->name);
    std::free(s->soundName);
    std::free(s->filePath);
    // The context test stands before the OpenAL calls, which need a current context. The buffer
    // must be off every source by now, so the pool is taken down first.
    if (!AudioDisabled && s->buffer > 0 && ContextCurrent() && alIsBuffer(ALuint(s->buffer))) {
        ALuint b = ALuint(s->buffer);
        alDeleteBuffers(1, &b);
        s->buffer = -1;
    }
    delete s;
}

}  // namespace

bool Audio_Load(uint8_t* data, uint32_t size, uint8_t* package);
bool Audio_WAVs(uint8_t* data, uint32_t size, uint8_t* package);

// The chunk is a count followed by that many offsets into the package. Replaces the sounds held so
// far; if one entry is bad, the whole load is dropped and no sounds remain.
bool Audio_LoadChunk(const uint8_t* data, uint32_t size, const uint8_t* package, uint32_t packageSize) {
    DebugConsole->Output("Audio_Load()\n");
    Audio_FreeSounds();
    uint32_t count = 0;
    if (!AudioTable_Count(data, size, &count)) {
        DebugConsole->Output("Audio_Load: the sound table runs past its chunk\n");
        return false;
    }
    // The count has been checked against the chunk's size by now, so a false count cannot ask for
    // a huge list.
    g_Sounds.assign(count, nullptr);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t offset = LoadU32(data + 4 + 4 * i);
        if (offset == 0) continue;
        const uint8_t* e = package + offset;
        const char* file = nullptr;
        const char* own = nullptr;
        // The bounds come first so that the entry is read only once it is known to fit. 36 bytes
        // are needed because the last field read starts at 32 and is 4 long; subtracting avoids
        // the overflow that offset + 36 could have.
        if (offset > packageSize || packageSize - offset < 36 || !PackageString(package, packageSize, LoadU32(e + 12), &file) ||
            !PackageString(package, packageSize, LoadU32(e), &own)) {
            DebugConsole->Output("Audio_Load: sound %u lies outside the package\n", i);
            Audio_FreeSounds();
            return false;
        }
        auto* s = new CAudioSound();
        // A missing file name becomes an empty string, while a missing own name is left unset.
        s->name = strdup(file ? file : "");
        if (own) s->soundName = strdup(own);
        int32_t kind = int32_t(LoadU32(e + 4));
        uint32_t volumeBits = LoadU32(e + 20);
        // The file holds the bits of a float, so they are copied and not converted: 0x3F800000
        // becomes 1.0.
        std::memcpy(&s->gain, &volumeBits, 4);
        s->audioIndex = int32_t(LoadU32(e + 32));
        SetKind(s, kind);
        g_Sounds[i] = s;
    }
    return true;
}

// Checks that the count's offsets fit in the chunk, dividing so that a large count cannot
// overflow. In 12 bytes there is room for (12 - 4) / 4 = 2 offsets, so a count of 3 is refused.
bool AudioTable_Count(const uint8_t* data, uint32_t size, uint32_t* count) {
    if (size < 4) return false;
    *count = LoadU32(data);
    return *count <= (size - 4) / 4;
}

// An entry is a length followed by that many bytes, and the result points past the length. A zero
// offset succeeds with a null entry. index is not checked here: it must be below the count that
// AudioTable_Count accepted.
bool AudioTable_Entry(const uint8_t* data, uint32_t index, const uint8_t* package, uint32_t packageSize,
                      const uint8_t** entry, uint32_t* entrySize) {
    *entry = nullptr;
    *entrySize = 0;
    uint32_t offset = LoadU32(data + 4 + 4 * index);
    if (offset == 0) return true;
    // Each part is tested before the next relies on it. In a package of 100 bytes an entry at 90
    // has 10 left, 4 of them for the length, so a length up to 6 passes and 7 fails.
    if (offset > packageSize || packageSize - offset < 4 || LoadU32(package + offset) > packageSize - offset - 4)
        return false;
    *entrySize = LoadU32(package + offset);
    *entry = package + offset + 4;
    return true;
}

// Needs the sounds from Audio_LoadChunk, whose audioIndex picks the entry. The sounds then point
// into the package without a copy, so it must stay in memory while they are used.
bool Audio_WAVsChunk(const uint8_t* data, uint32_t size, const uint8_t* package, uint32_t packageSize) {
    DebugConsole->Output("Audio_WAVs()\n");
    uint32_t count = 0;
    if (!AudioTable_Count(data, size, &count)) {
        DebugConsole->Output("Audio_WAVs: the audio table runs past its chunk\n");
        return false;
    }
    for (CAudioSound* s : g_Sounds) {
        if (!s) continue;
        // Cleared before the look-up, so a sound that gets no entry does not keep a pointer from
        // an earlier pass.
        s->audioEntry = nullptr;
        s->audioEntrySize = 0;
        // An index past the table leaves the sound without data.
        if (s->audioIndex < 0 || uint32_t(s->audioIndex) >= count) continue;
        if (!AudioTable_Entry(data, uint32_t(s->audioIndex), package, packageSize, &s->audioEntry, &s->audioEntrySize)) {
            DebugConsole->Output("Audio_WAVs: audio entry %d lies outside the package\n", s->audioIndex);
            return false;
        }
    }
    return true;
}

bool Audio_Load(uint8_t* data, uint32_t size, uint8_t* package) {
    // A size of zero or less becomes 0, and with that size any nonzero offset is refused.
    int extent = Package_Size();
    return Audio_LoadChunk(data, size, package, extent > 0 ? uint32_t(extent) : 0);
}

bool Audio_WAVs(uint8_t* data, uint32_t size, uint8_t* package) {
    int extent = Package_Size();
    return Audio_WAVsChunk(data, size, package, extent > 0 ? uint32_t(extent) : 0);
}

// Readies each sound by its kind: a streamed one loses its stored path, a decoded one gets a
// buffer, a compressed one keeps pointing at its package bytes, and the rest are read as WAV
// images.
void Audio_PrepareSounds() {
    if (!EngineOn()) return;
    for (CAudioSound* s : g_Sounds) {
        if (!s || !s->audioEntry) {
            if (s && s->streamed) {
                std::free(s->filePath);
                s->filePath = nullptr;
            }
            continue;
        }
        if (s->streamed) {
            std::free(s->filePath);
            s->filePath = nullptr;
        } else if (s->decompressOnLoad) {
            // Set before the call because DecompressOgg is given nothing but the sound.
            s->data = s->audioEntry;
            s->dataLength = s->audioEntrySize;
            s->buffer = DecompressOgg(s);
        } else if (s->compressed) {
            s->data = s->audioEntry;
            s->dataLength = s->audioEntrySize;
        } else if (const char* fault = Sound_WAVImageFault(s->audioEntry, s->audioEntrySize)) {
            // The image is checked before alut gets to parse it. A faulty one is logged and gets
            // no buffer, and loading goes on with the next sound.
            DebugConsole->Output("Audio_PrepareSounds: %s cannot be read (%s)\n", s->name, fault);
        } else {
            // Clears older OpenAL errors, so that the test below judges this buffer alone.
            alGetError();
            ALuint b = alutCreateBufferFromFileImage(s->audioEntry, ALsizei(s->audioEntrySize));
            ALenum alutError = alutGetError();
            ALenum alError = alGetError();
            if (alutError == ALUT_ERROR_NO_ERROR && alError == AL_NO_ERROR && b != AL_NONE) {
                s->buffer = int(b);
            } else {
                DebugConsole->Output("Audio_PrepareSounds: %s cannot be read (%s)\n", s->name,
                                     alutGetErrorString(alutError));
            }
        }
    }
}

void Audio_FreeSounds() {
    for (CAudioSound* s : g_Sounds) DeleteSound(s);
    g_Sounds.clear();
    // The look-ups hold indexes into the list just emptied, so they go with it and the next
    // Audio_Find rebuilds them.
    g_ownNames.Clear();
    g_fileStems.Clear();
    // Swapping with an empty vector gives its memory back, which clear would not.
    std::vector<int32_t>().swap(g_unstemmed);
    g_namesMade = false;
}

// Returns the sound's index, or -1 when the name is null or unknown. The first call after a load
// pays for building the look-ups.
int Audio_Find(const char* name) {
    if (!name) return -1;
    if (!g_namesMade) MakeNames();
    const auto any = [](int32_t) { return true; };
    // The sound's own name first: a sound streamed from a file is named by
    // that file, which need not share the sound's name, and code names the
    // sound. Then the file name up to a dot, the lowest index first.
    const int32_t own = g_ownNames.First(name, any);
    if (own >= 0) return own;
    int32_t found = g_fileStems.First(name, any);
    const size_t n = std::strlen(name);
    for (int32_t i : g_unstemmed) {
        // Both lists are in index order, so past found no better match can come. With found at 7
        // and indexes 3 and 9 set aside, 3 is compared and 9 ends the loop.
        if (found >= 0 && i > found) break;
        const char* file = g_Sounds[size_t(i)]->name;
        // The same rule as the stems: the name must be followed by a dot in the file name. file[n]
        // is read only after the first n characters match, so it lies within the string or on its
        // zero.
        if (std::strncmp(file, name, n) == 0 && file[n] == '.') return i;
    }
    return found;
}

// Null both for an index outside the list and for an empty entry, so one test covers both for the
// callers.
CAudioSound* Audio_GetSound(int index) {
    if (index < 0 || size_t(index) >= g_Sounds.size()) return nullptr;
    return g_Sounds[size_t(index)];
}

int Audio_GetSoundCount() { return int(g_Sounds.size()); }

// An unknown sound gives 1.0, which leaves a product of gains unchanged.
float Audio_GetSoundGain(int index) {
    CAudioSound* s = Audio_GetSound(index);
    return (s && !AudioDisabled) ? s->gain : 1.0f;
}

float Audio_GetSoundPitch(int index) {
    CAudioSound* s = Audio_GetSound(index);
    return (s && !AudioDisabled) ? s->pitch : 1.0f;
}

// Length in seconds of a sound, or of the sound a voice plays; -1 when it cannot be told. A known
// length is kept in the sound, where a negative value means not yet measured.
float Audio_SoundLength(int n) {
    if (!EngineOn()) return -1.0f;
    if (n >= AUDIO_FIRST_VOICE_ID) {
        CAudioVoice* v = Audio_FindVoice(n);
        if (!v) return -1.0f;
        n = v->soundIndex;
    }
    CAudioSound* s = Audio_GetSound(n);
    if (!s) return -1.0f;
    if (s->length >= 0.0f) return s->length;
    if (StreamedSound(s)) {
        s->length = g_Audio.ogg.SoundLength(s);
        return s->length;
    }
    if (s->buffer <= 0) return s->length;
    ALint bytes = 0, bits = 0, channels = 0, frequency = 0;
    alGetError();
    alGetBufferi(ALuint(s->buffer), AL_SIZE, &bytes);
    alGetBufferi(ALuint(s->buffer), AL_BITS, &bits);
    alGetBufferi(ALuint(s->buffer), AL_CHANNELS, &channels);
    alGetBufferi(ALuint(s->buffer), AL_FREQUENCY, &frequency);
    // The tests guard the divisions below: fewer than 8 bits would make the bytes per sample 0.
    // The failure is not stored, so a later call tries again.
    if (alGetError() != AL_NO_ERROR || channels <= 0 || bits < 8 || frequency <= 0) return -1.0f;
    // Bytes become sample frames: 176400 bytes in 2 channels of 16 bits are 176400 / 2 / 2 = 44100
    // frames, one second at 44100 Hz.
    uint32_t samples = uint32_t(bytes) / uint32_t(channels) / (uint32_t(bits) / 8);
    s->length = float(samples) / float(frequency);
    return s->length;
}

// --- built-in back ends ----------------------------------------------------

int Audio_System() { return AudioEngineInUse ? 1 : 0; }

// Stores the position for the next Audio_Tick to send; before Audio_Init has made the listener the
// call does nothing. Velocity and orientation work the same way.
void Audio_ListenerPosition(float x, float y, float z) {
    if (!g_Audio.listener) return;
    g_Audio.listener->pos[0] = x, g_Audio.listener->pos[1] = y, g_Audio.listener->pos[2] = z;
}

void Audio_ListenerVelocity(float x, float y, float z) {
    if (!g_Audio.listener) return;
    g_Audio.listener->vel[0] = x, g_Audio.listener->vel[1] = y, g_Audio.listener->vel[2] = z;
}

void Audio_ListenerOrientation(float ax, float ay, float az, float ux, float uy, float uz) {
    if (!g_Audio.listener) return;
    float* o = g_Audio.listener->orient;
    o[0] = ax, o[1] = ay, o[2] = az, o[3] = ux, o[4] = uy, o[5] = uz;
}

void Audio_SetMasterGain(float gain) {
    if (!EngineOn() || !g_Audio.listener) return;
    // A negative gain becomes 0, as OpenAL takes no negative gains.
    g_Audio.listener->SetGain(gain < 0.0f ? 0.0f : gain);
}

void Audio_SetFalloffModel(int model) {
    if (AudioDisabled) return;
    static const ALenum kModels[] = {AL_NONE,
                                     AL_INVERSE_DISTANCE,
                                     AL_INVERSE_DISTANCE_CLAMPED,
                                     AL_LINEAR_DISTANCE,
                                     AL_LINEAR_DISTANCE_CLAMPED,
                                     AL_EXPONENT_DISTANCE,
                                     AL_EXPONENT_DISTANCE_CLAMPED};
    // The model number indexes kModels, so the range is tested first; a refused number leaves the
    // old model in force.
    if (model < 0 || model > 6) {
        DebugConsole->Output("Attempting to set audio falloff to unknown model\n");
        return;
    }
    if (ContextCurrent()) alDistanceModel(kModels[model]);
    g_Audio.distanceModel = model;
}

// Plays at the listener, without distance or direction. Returns the voice id, 0 for an unknown
// sound, or -1 when the engine is off or no voice can be had.
int Audio_PlaySimpleSound(int sound, float priority, int loop) {
    if (!EngineOnToPlay() || !g_AudioSourceNames) return -1;
    // Logs and clears an error left by earlier calls, so that the checks further on speak for this
    // play.
    CheckStep("Error before playing sample");
    CAudioVoice* v = nullptr;
    int r = PlayCommon(sound, priority, loop, &v);
    if (r != 1) return r;
    ALuint src = Src(v->sourceIndex);
    // The source may still carry the settings of its last sound, such as an emitter's position, so
    // they are replaced before StartVoice makes it heard.
    alSourcei(src, AL_SOURCE_RELATIVE, 1);
    alSourcef(src, AL_MAX_DISTANCE, kSimpleMaxDistance);
    alSourcef(src, AL_GAIN, Audio_GetSoundGain(sound));
    alSourcef(src, AL_PITCH, Audio_GetSoundPitch(sound));
    alSource3f(src, AL_POSITION, 0, 0, 0);
    alSource3f(src, AL_VELOCITY, 0, 0, 0);
    StartVoice(sound, v);
    CheckStep("Error playing simple sound");
    return v->voiceId;
}

// Plays at a fixed place in the world: the voice has no emitter, so Audio_Tick does not move it.
int Audio_PlaySoundAt(int sound, float x, float y, float z, float falloffRef, float falloffMax, float falloffFactor,
                      int loop, float priority) {
    if (!EngineOnToPlay() || !g_AudioSourceNames) return -1;
    CheckStep("Error prior to playing sample");
    CAudioVoice* v = nullptr;
    int r = PlayCommon(sound, priority, loop, &v);
    if (r != 1) return r;
    ALuint src = Src(v->sourceIndex);
    alSourcei(src, AL_SOURCE_RELATIVE, 0);
    alSourcef(src, AL_MAX_DISTANCE, falloffMax);
    CheckStep("Error playing sample");
    alSourcef(src, AL_GAIN, Audio_GetSoundGain(sound));
    alSourcef(src, AL_PITCH, Audio_GetSoundPitch(sound));
    CheckStep("Error setting sample buffer");
    alSourcef(src, AL_REFERENCE_DISTANCE, falloffRef);
    alSourcef(src, AL_ROLLOFF_FACTOR, falloffFactor);
    alSource3f(src, AL_POSITION, x, y, z);
    alSource3f(src, AL_VELOCITY, 0, 0, 0);
    CheckStep("Error updating sample position");
    StartVoice(sound, v);
    return v->voiceId;
}

int Audio_PlaySound(int emitter, int sound, int loop, float priority) {
    if (!EngineOnToPlay() || !g_AudioSourceNames) return -1;
    CheckStep("Error prior to playing sample 2");
    CAudioVoice* v = nullptr;
    int r = PlayCommon(sound, priority, loop, &v, &emitter);
    if (r != 1) return r;
    // Not null here: PlayCommon returns 1 only when this emitter exists and is active.
    CAudioEmitter* e = Audio_GetEmitter(emitter);
    e->AddVoice(v);
    CheckStep("Error prior to playing sample");
    ALuint src = Src(v->sourceIndex);
    alSourcei(src, AL_SOURCE_RELATIVE, 0);
    alSourcef(src, AL_MAX_DISTANCE, e->falloffMax);
    // The same product as EffectiveGain gives, as PlayCommon has just set the voice's own gain to
    // 1, so the first tick makes no jump in loudness.
    alSourcef(src, AL_GAIN, e->gain * Audio_GetSoundGain(sound));
    alSourcef(src, AL_PITCH, Audio_GetSoundPitch(sound) * e->pitch);
    alSourcef(src, AL_REFERENCE_DISTANCE, e->falloffRef);
    alSourcef(src, AL_ROLLOFF_FACTOR, e->falloffFactor);
    alSource3f(src, AL_POSITION, e->x, e->y, e->z);
    alSource3f(src, AL_VELOCITY, e->vx, e->vy, e->vz);
    StartVoice(sound, v);
    CheckStep("Error playing sample");
    return v->voiceId;
}

void Audio_StopSound(int n) {
    if (!EngineOn()) return;
    ForSoundOrVoice(n, StopVoice);
}

void Audio_PauseSound(int n) {
    if (!EngineOn()) return;
    ForSoundOrVoice(n, PauseVoice);
}

void Audio_ResumeSound(int n) {
    if (!EngineOn()) return;
    ForSoundOrVoice(n, ResumeVoice);
}

// Leaves the music alone, as do the pause and resume forms below. Streamed voices may stay active
// for a while after this returns.
void Audio_StopAll() {
    if (!EngineOn()) return;
    for (CAudioVoice* v : g_Audio.voices) StopVoice(v);
}

void Audio_PauseAll() {
    if (!EngineOn()) return;
    for (CAudioVoice* v : g_Audio.voices) PauseVoice(v);
}

void Audio_ResumeAll() {
    if (!EngineOn()) return;
    for (CAudioVoice* v : g_Audio.voices) ResumeVoice(v);
}

// Paused voices count as playing. Music is found by its sound number but not by its voice id, as
// Audio_FindVoice searches the voice list alone.
bool Audio_IsPlaying(int n) {
    if (!EngineOn()) return false;
    if (n >= AUDIO_FIRST_VOICE_ID) return Audio_VoiceIsPlaying(Audio_FindVoice(n));
    for (CAudioVoice* v : g_Audio.voices) {
        if (v->soundIndex == n && Audio_VoiceIsPlaying(v)) return true;
    }
    CAudioVoice* m = g_Audio.musicVoice;
    return m && m->soundIndex == n && Audio_VoiceIsPlaying(m);
}

bool Audio_IsPaused(int n) {
    if (!EngineOn()) return false;
    if (n >= AUDIO_FIRST_VOICE_ID) return Audio_VoiceIsPaused(Audio_FindVoice(n));
    for (CAudioVoice* v : g_Audio.voices) {
        if (v->soundIndex == n && Audio_VoiceIsPaused(v)) return true;
    }
    CAudioVoice* m = g_Audio.musicVoice;
    return m && m->soundIndex == n && Audio_VoiceIsPaused(m);
}

// A sound number asks whether the sound is loaded, whether or not it plays; a voice id asks
// whether that voice is still playing or paused.
bool Audio_Exists(int n) {
    if (AudioDisabled) return false;
    if (n >= AUDIO_FIRST_VOICE_ID) return EngineOn() && Audio_VoiceIsPlaying(Audio_FindVoice(n));
    return Audio_GetSound(n) != nullptr;
}

int Audio_GetType(int sound) {
    if (AudioDisabled) return -1;
    CAudioSound* s = Audio_GetSound(sound);
    if (!s) return -1;
    // Kind 102, compressed but not streamed, gives 0 as well.
    return s->streamed ? 1 : 0;
}

int Audio_FadeFrames(int timeMs) {
    int speed = Audio_RoomSpeedHook ? Audio_RoomSpeedHook() : 0;
    if (speed <= 0) speed = 30;
    // Whole numbers throughout: at 30 frames a second this is 33 ms, so 1000 ms make 30 frames; at
    // 60 it is 16 ms and 62 frames. Speeds above 1000 would give 0 and a division by zero, hence
    // the floor of 1.
    int msPerFrame = 1000 / speed;
    if (msPerFrame < 1) msPerFrame = 1;
    int frames = timeMs / msPerFrame;
    // At least one frame, because callers divide by the result to get their gain step.
    return frames < 1 ? 1 : frames;
}

void Audio_SetVoiceGain(CAudioVoice* v, float gain, int timeMs) {
    if (!v || !v->active) return;
    // A time of 0 sets the gain at once and ends a fade in progress, which would otherwise go on
    // changing it.
    if (timeMs == 0) {
        v->gain = gain;
        v->fadeFrames = 0;
        v->gainStep = 0.0f;
        ApplyVoiceGain(v);
        return;
    }
    v->fadeFrames = Audio_FadeFrames(timeMs);
    // An even step per frame from wherever the gain is now, so a new fade may replace one halfway.
    // From 1.0 to 0.25 over 30 frames the step is -0.025.
    v->gainStep = (gain - v->gain) / float(v->fadeFrames);
}

void Audio_SoundGain(int n, float gain, int timeMs) {
    if (!EngineOn()) return;
    if (n >= AUDIO_FIRST_VOICE_ID) {
        Audio_SetVoiceGain(Audio_FindVoice(n), gain, timeMs);
        return;
    }
    CAudioSound* s = Audio_GetSound(n);
    if (!s) return;
    if (timeMs == 0) {
        s->gain = gain;
        s->fadeFrames = 0;
        s->gainStep = 0.0f;
        // An instant change is sent now to the voices playing this sound; a fade needs no such
        // loop, as Audio_Tick sends the gains as it goes. Music is handled apart, being outside
        // the list.
        for (CAudioVoice* v : g_Audio.voices) {
            if (v->active && v->soundIndex == n) ApplyVoiceGain(v);
        }
        if (g_Audio.musicVoice && g_Audio.musicVoice->active && g_Audio.musicVoice->soundIndex == n) {
            ApplyVoiceGain(g_Audio.musicVoice);
        }
        return;
    }
    s->fadeFrames = Audio_FadeFrames(timeMs);
    s->gainStep = (gain - s->gain) / float(s->fadeFrames);
}

void Audio_SoundPitch(int n, float pitch) {
    if (!EngineOn()) return;
    if (!(pitch >= kMinPitch)) pitch = kMinPitch;  // NaN too
    if (pitch > 256.0f) pitch = 256.0f;
    if (n >= AUDIO_FIRST_VOICE_ID) {
        CAudioVoice* v = Audio_FindVoice(n);
        if (!v) return;
        v->pitch = pitch;
        // Sets the voice's source directly, in place of the sound and emitter pitch it was started
        // with.
        alSourcef(Src(v->sourceIndex), AL_PITCH, pitch);
        return;
    }
    // Only stored: voices already playing keep their pitch, and later plays read the new one.
    if (CAudioSound* s = Audio_GetSound(n)) s->pitch = pitch;
}

// Returns the lowest free number, making the object the first time a slot is used, or -1 when the
// engine is off.
int Audio_CreateEmitter() {
    if (!EngineOn()) return -1;
    auto& table = g_Audio.emitters;
    for (size_t i = 0; i < table.size(); i++) {
        if (!table[i]) {
            table[i] = new CAudioEmitter();
            table[i]->listenerMask = g_Audio.defaultListenerMask;
        }
        if (!table[i]->active) {
            table[i]->active = true;  // a reused emitter keeps its old settings
            return int(i);
        }
    }
    size_t first = table.size();
    // Grows by eight empty slots: a table of 8 in full use becomes 16 and the new emitter is
    // number 8. The table holds pointers, so emitters that voices point to stay where they are.
    table.resize(first + 8, nullptr);
    table[first] = new CAudioEmitter();
    table[first]->listenerMask = g_Audio.defaultListenerMask;
    table[first]->active = true;
    return int(first);
}

// Also returns freed emitters, which stay in the table for reuse; callers that need a live one
// must test active.
CAudioEmitter* Audio_GetEmitter(int emitter) {
    if (emitter < 0 || size_t(emitter) >= g_Audio.emitters.size()) return nullptr;
    return g_Audio.emitters[size_t(emitter)];
}

void Audio_FreeEmitter(int emitter) {
    if (!EngineOn()) return;
    CAudioEmitter* e = Audio_GetEmitter(emitter);
    if (!e) return;
    for (CAudioVoice* v : e->voices) {
        // Stopping a plain voice comes back through RemoveVoice and empties the slot this loop
        // stands on, which is harmless because the list keeps its size.
        if (v && v->active && v->sourceIndex >= 0) Audio_StopSound(v->voiceId);
    }
    e->active = false;
}

bool Audio_EmitterExists(int emitter) {
    if (AudioDisabled) return false;
    CAudioEmitter* e = Audio_GetEmitter(emitter);
    return e && e->active;
}

// Stored for the next Audio_Tick, which passes position and velocity to the emitter's voices.
void Audio_EmitterPosition(int emitter, float x, float y, float z) {
    if (!EngineOn()) return;
    if (CAudioEmitter* e = Audio_GetEmitter(emitter)) e->x = x, e->y = y, e->z = z;
}

void Audio_EmitterVelocity(int emitter, float x, float y, float z) {
    if (!EngineOn()) return;
    if (CAudioEmitter* e = Audio_GetEmitter(emitter)) e->vx = x, e->vy = y, e->vz = z;
}

void Audio_EmitterGain(int emitter, float gain) {
    if (!EngineOn()) return;
    CAudioEmitter* e = Audio_GetEmitter(emitter);
    // Negative gains and NaN are ignored. The voices need no update here, as Audio_Tick multiplies
    // the emitter's gain in.
    if (e && gain >= 0.0f) e->gain = gain;
}

void Audio_EmitterPitch(int emitter, float pitch) {
    if (!EngineOn()) return;
    CAudioEmitter* e = Audio_GetEmitter(emitter);
    if (!e || !(pitch >= 0.0f)) return;
    e->pitch = pitch;
    // Sent here because Audio_Tick does not renew pitches. The sound's pitch is multiplied in, as
    // at the start of the play: 1.5 and 2 give 3.
    for (CAudioVoice* v : e->voices) {
        if (v && v->active) alSourcef(Src(v->sourceIndex), AL_PITCH, Audio_GetSoundPitch(v->soundIndex) * pitch);
    }
}

void Audio_EmitterFalloff(int emitter, float ref, float max, float factor) {
    if (!EngineOn()) return;
    CAudioEmitter* e = Audio_GetEmitter(emitter);
    if (!e) return;
    e->falloffRef = ref;
    e->falloffMax = max;
    e->falloffFactor = factor;
    // Falloff is not renewed by Audio_Tick either, so voices already playing get it here and later
    // plays read the stored values.
    for (CAudioVoice* v : e->voices) {
        if (!v || !Audio_VoiceIsPlaying(v)) continue;
        ALuint src = Src(v->sourceIndex);
        alSourcef(src, AL_MAX_DISTANCE, max);
        alSourcef(src, AL_REFERENCE_DISTANCE, ref);
        alSourcef(src, AL_ROLLOFF_FACTOR, factor);
        CheckStep("Error updating emitter");
    }
}

void Audio_PlayMusic(int sound, int loop) {
    if (!EngineOnToPlay() || !g_Audio.musicVoice) return;
    CAudioSound* s = Audio_GetSound(sound);
    if (!s) {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", sound);
        return;
    }
    CAudioVoice* m = g_Audio.musicVoice;
    StopVoice(m);
    // Still active after the stop means that the old music was a stream and has not let go of the
    // source. A plain sound must wait for that; another stream goes straight to the ogg player. A
    // second call while waiting replaces the sound kept here.
    if (m->active && !StreamedSound(s)) {
        g_Audio.pendingMusic = sound;
        g_Audio.pendingLoop = loop > 0;
        g_Audio.pendingFlag = true;
        return;
    }
    m->loop = loop > 0;
    m->soundIndex = sound;
    m->priority = 0.0f;
    ALuint src = Src(m->sourceIndex);
    // The music voice keeps its own gain from one piece to the next, so a level set by
    // Audio_MusicGain holds for later music.
    alSourcef(src, AL_GAIN, m->gain * s->gain);
    alSourcef(src, AL_PITCH, s->pitch);
    StartVoice(sound, m);
}

void Audio_StopMusic() {
    if (!EngineOn()) return;
    // The waiting piece is dropped as well, or the next Audio_Tick would start it once the old
    // stream had ended.
    g_Audio.pendingFlag = false;
    g_Audio.pendingMusic = -1;
    StopVoice(g_Audio.musicVoice);
}

void Audio_PauseMusic() {
    if (AudioDisabled) return;
    // Without the engine, music plays through the older sound routines, so the pause goes there;
    // Audio_ResumeMusic is split the same way.
    if (!AudioEngineInUse) {
        SoundHardware::PauseMP3();
        return;
    }
    PauseVoice(g_Audio.musicVoice);
}

void Audio_ResumeMusic() {
    if (AudioDisabled) return;
    if (!AudioEngineInUse) {
        SoundHardware::ResumeMP3();
        return;
    }
    ResumeVoice(g_Audio.musicVoice);
}

bool Audio_MusicIsPlaying() { return EngineOn() && Audio_VoiceIsPlaying(g_Audio.musicVoice); }

void Audio_MusicGain(float gain, int timeMs) {
    if (!EngineOn()) return;
    Audio_SetVoiceGain(g_Audio.musicVoice, gain, timeMs);
}

// --- voices -------------------------------------------------------------

CAudioVoice* Audio_FindVoice(int voiceId) {
    for (CAudioVoice* v : g_Audio.voices) {
        // The active test matters because a released voice keeps its last id until it is given a
        // new one.
        if (v->active && v->voiceId == voiceId) return v;
    }
    return nullptr;
}

CAudioVoice* Audio_GetMusicVoice() { return g_Audio.musicVoice; }
int Audio_GetVoiceCount() { return int(g_Audio.voices.size()); }
CAudioVoice* Audio_GetVoice(int index) {
    return (index >= 0 && size_t(index) < g_Audio.voices.size()) ? g_Audio.voices[size_t(index)] : nullptr;
}
// Gives 0 without a pool, since sourceCount keeps its value after the sources are gone.
int Audio_GetSourceCount() { return g_AudioSourceNames ? g_Audio.sourceCount : 0; }
CAudioListener* Audio_GetListener() { return g_Audio.listener; }
int Audio_GetDistanceModel() { return g_Audio.distanceModel; }

// Marks the voice free and takes it off its emitter, but does not stop the source: StopVoice does
// that first. The voice stays in the list for AllocVoice to hand out again.
void Audio_ReleaseVoice(CAudioVoice* v) {
    v->active = false;
    v->stopRequested = false;
    DetachFromEmitter(v);
}

bool Audio_VoiceIsPlaying(CAudioVoice* v) {
    if (!v || !v->active) return false;
    // For streamed and compressed sounds the active flag alone decides and the source's state is
    // not asked, so a stream still stopping counts as playing until it is released.
    if (StreamedSound(Audio_GetSound(v->soundIndex))) return true;
    ALint state = SourceState(v->sourceIndex);
    return state == AL_PLAYING || state == AL_PAUSED;
}

bool Audio_VoiceIsPaused(CAudioVoice* v) {
    return v && v->active && SourceState(v->sourceIndex) == AL_PAUSED;
}

// Asks OpenAL for the gain really set on the source; -1 means no pool or an index outside it.
// Audio_GetSourcePitch does the same for pitch.
float Audio_GetSourceGain(int sourceIndex) {
    float g = -1.0f;
    if (g_AudioSourceNames && sourceIndex >= 0 && sourceIndex < g_Audio.sourceCount)
        alGetSourcef(Src(sourceIndex), AL_GAIN, &g);
    return g;
}

float Audio_GetSourcePitch(int sourceIndex) {
    float p = -1.0f;
    if (g_AudioSourceNames && sourceIndex >= 0 && sourceIndex < g_Audio.sourceCount)
        alGetSourcef(Src(sourceIndex), AL_PITCH, &p);
    return p;
}
