// Built-ins of the audio engine: each converts its arguments and calls one
// engine operation; the engine tests whether audio runs at all.
#include "Files/Function/Function_Sound.h"

#include <cmath>

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Value.h"
#include "Files/Function/Function_Services.h"
#include "Files/Function/Function_SoundDevice.h"
#include "Files/Function/Function_SoundLegacy.h"
#include "Files/Sound/Audio_Main.h"

namespace {

// Numbers of any numeric kind; anything else reads as 0.
double Num(const VMValue* args, int i) {
    // Does not look at argc, so the caller must make sure that argument i exists.
    const VMValue* v = &args[i];
    switch (Value_Kind(v)) {
        case VALUE_REAL: return v->real;
        case VALUE_INT32: return v->v32;
        // A double holds whole numbers exactly up to 2 to the 53rd; larger 64-bit values are
        // rounded to a neighbour.
        case VALUE_INT64: return double(v->v64);
        default: return 0.0;
    }
}
// Indices, ids, loop values and times: nearest, halves to even.
int Int(const VMValue* args, int i) { return Real_TruncToInt32(std::nearbyint(Num(args, i))); }
// Keeps the fraction, unlike Int, for positions, gains and pitches.
float Flt(const VMValue* args, int i) { return float(Num(args, i)); }

void SetReal(VMValue* result, double d) {
    // The old content is released before kind and value are overwritten, since afterwards it could
    // no longer be found. This also allows a routine to set its result twice, as F_AudioPlaySound
    // does.
    Value_Free(result);
    result->kind = VALUE_REAL;
    result->real = d;
}

// Both instance parameters are left unnamed, so a routine here cannot depend on which instance
// called it.
#define ROUTINE(name) void name(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args)
// For routines that take no arguments: marks both parameters as used, which keeps the compiler
// from warning.
#define UNUSED_ARGS (void)argc, (void)args

// Like most routines here, reads its arguments by fixed index and ignores argc, so the call has to
// supply as many as InitSoundFunctions registers, in this case three. The result is a plain 0
// because the engine call gives nothing back.
ROUTINE(F_AudioListenerPosition) {
    (void)argc;
    Audio_ListenerPosition(Flt(args, 0), Flt(args, 1), Flt(args, 2));
    SetReal(result, 0);
}
ROUTINE(F_AudioListenerVelocity) {
    (void)argc;
    Audio_ListenerVelocity(Flt(args, 0), Flt(args, 1), Flt(args, 2));
    SetReal(result, 0);
}
ROUTINE(F_AudioListenerOrientation) {
    (void)argc;
    Audio_ListenerOrientation(Flt(args, 0), Flt(args, 1), Flt(args, 2), Flt(args, 3), Flt(args, 4), Flt(args, 5));
    SetReal(result, 0);
}
ROUTINE(F_AudioEmitterPosition) {
    (void)argc;
    // The emitter id is rounded while the coordinates keep their fractions: id 2.5 means emitter 2
    // and 3.5 means emitter 4, as halves go to the even neighbour.
    Audio_EmitterPosition(Int(args, 0), Flt(args, 1), Flt(args, 2), Flt(args, 3));
    SetReal(result, 0);
}
ROUTINE(F_AudioEmitterVelocity) {
    (void)argc;
    Audio_EmitterVelocity(Int(args, 0), Flt(args, 1), Flt(args, 2), Flt(args, 3));
    SetReal(result, 0);
}
ROUTINE(F_AudioSystem) {
    UNUSED_ARGS;
    SetReal(result, Audio_System());
}
ROUTINE(F_AudioEmitterCreate) {
    UNUSED_ARGS;
    // The number handed to the script is what the other emitter routines expect as their emitter
    // argument, up to audio_emitter_free.
    SetReal(result, Audio_CreateEmitter());
}
ROUTINE(F_AudioEmitterFree) {
    (void)argc;
    Audio_FreeEmitter(Int(args, 0));
    SetReal(result, 0);
}
ROUTINE(F_AudioPlaySound) {
    // Set before the checks, so both error exits below leave -1 as the answer.
    SetReal(result, -1);
    // This routine tests its own count and types, so the indices read below are known to exist.
    if (argc != 3) {
        Code_Error_Report("Illegal argument count", 0);
        return;
    }
    for (int i = 0; i < 3; i++) {
        // Stricter than Num: a 32-bit or 64-bit integer value is refused here, although Num could
        // convert it. The first wrong argument ends the call, so one report is made at most.
        if (Value_Kind(&args[i]) != VALUE_REAL) {
            Code_Error_Report("Illegal argument type", 0);
            return;
        }
    }
    // The middle argument stays a float; the first and last are rounded to whole numbers.
    SetReal(result, Audio_PlaySimpleSound(Int(args, 0), Flt(args, 1), Int(args, 2)));
}
ROUTINE(F_AudioPlaySoundOn) {
    (void)argc;
    // The argument order differs from audio_play_sound: the loop value comes third and the float
    // last, where the other routine has the float second and the loop value third.
    SetReal(result, Audio_PlaySound(Int(args, 0), Int(args, 1), Int(args, 2), Flt(args, 3)));
}
ROUTINE(F_AudioPlaySoundAt) {
    (void)argc;
    // Six floats follow the sound index, then the loop value and a final float, the same closing
    // order as in audio_play_sound_on.
    SetReal(result, Audio_PlaySoundAt(Int(args, 0), Flt(args, 1), Flt(args, 2), Flt(args, 3), Flt(args, 4),
                                      Flt(args, 5), Flt(args, 6), Int(args, 7), Flt(args, 8)));
}
ROUTINE(F_AudioFalloffSetModel) {
    (void)argc;
    // The model is a number rounded to the nearest whole one before the engine sees it.
    Audio_SetFalloffModel(Int(args, 0));
    SetReal(result, 0);
}
ROUTINE(F_AudioStopSound) {
    (void)argc;
    Audio_StopSound(Int(args, 0));
    SetReal(result, 0);
}
ROUTINE(F_AudioPauseSound) {
    (void)argc;
    Audio_PauseSound(Int(args, 0));
    SetReal(result, 0);
}
ROUTINE(F_AudioResumeSound) {
    (void)argc;
    Audio_ResumeSound(Int(args, 0));
    SetReal(result, 0);
}
ROUTINE(F_AudioPauseAll) {
    UNUSED_ARGS;
    Audio_PauseAll();
    SetReal(result, 0);
}
ROUTINE(F_AudioResumeAll) {
    UNUSED_ARGS;
    Audio_ResumeAll();
    SetReal(result, 0);
}
ROUTINE(F_AudioIsPlaying) {
    (void)argc;
    // Truth values go back to the script as the reals 1 and 0, here and in the other yes-or-no
    // routines.
    SetReal(result, Audio_IsPlaying(Int(args, 0)) ? 1 : 0);
}
ROUTINE(F_AudioIsPaused) {
    (void)argc;
    SetReal(result, Audio_IsPaused(Int(args, 0)) ? 1 : 0);
}
ROUTINE(F_AudioExists) {
    (void)argc;
    SetReal(result, Audio_Exists(Int(args, 0)) ? 1 : 0);
}
ROUTINE(F_AudioMasterGain) {
    (void)argc;
    Audio_SetMasterGain(Flt(args, 0));
    SetReal(result, 0);
}
ROUTINE(F_AudioEmitterExists) {
    (void)argc;
    SetReal(result, Audio_EmitterExists(Int(args, 0)) ? 1 : 0);
}
ROUTINE(F_AudioGetType) {
    (void)argc;
    SetReal(result, Audio_GetType(Int(args, 0)));
}
ROUTINE(F_AudioEmitterGain) {
    (void)argc;
    Audio_EmitterGain(Int(args, 0), Flt(args, 1));
    SetReal(result, 0);
}
ROUTINE(F_AudioEmitterPitch) {
    (void)argc;
    Audio_EmitterPitch(Int(args, 0), Flt(args, 1));
    SetReal(result, 0);
}
ROUTINE(F_AudioEmitterFalloff) {
    (void)argc;
    Audio_EmitterFalloff(Int(args, 0), Flt(args, 1), Flt(args, 2), Flt(args, 3));
    SetReal(result, 0);
}
ROUTINE(F_AudioChannelNum) {
    (void)argc;
    // The one routine that tests AudioEngineInUse itself; without the engine the request is
    // dropped and the result is still 0.
    if (AudioEngineInUse) Audio_SetChannelCount(Int(args, 0));
    SetReal(result, 0);
}
ROUTINE(F_AudioPlayMusic) {
    (void)argc;
    // Both arguments are whole numbers, the sound index and the loop value.
    Audio_PlayMusic(Int(args, 0), Int(args, 1));
    SetReal(result, 0);
}
ROUTINE(F_AudioStopMusic) {
    UNUSED_ARGS;
    Audio_StopMusic();
    SetReal(result, 0);
}
ROUTINE(F_AudioPauseMusic) {
    UNUSED_ARGS;
    Audio_PauseMusic();
    SetReal(result, 0);
}
ROUTINE(F_AudioResumeMusic) {
    UNUSED_ARGS;
    Audio_ResumeMusic();
    SetReal(result, 0);
}
ROUTINE(F_AudioMusicIsPlaying) {
    UNUSED_ARGS;
    SetReal(result, Audio_MusicIsPlaying() ? 1 : 0);
}
ROUTINE(F_AudioMusicGain) {
    (void)argc;
    // The gain keeps its fraction, but the time is rounded: 99.5 and 100.5 both become 100.
    Audio_MusicGain(Flt(args, 0), Int(args, 1));
    SetReal(result, 0);
}
ROUTINE(F_AudioSoundGain) {
    (void)argc;
    // Same gain and time pair as audio_music_gain, moved one place along by the sound number in
    // front.
    Audio_SoundGain(Int(args, 0), Flt(args, 1), Int(args, 2));
    SetReal(result, 0);
}
ROUTINE(F_AudioSoundPitch) {
    (void)argc;
    Audio_SoundPitch(Int(args, 0), Flt(args, 1));
    SetReal(result, 0);
}
ROUTINE(F_AudioStopAll) {
    UNUSED_ARGS;
    Audio_StopAll();
    SetReal(result, 0);
}
ROUTINE(F_AudioSoundLength) {
    (void)argc;
    // The engine's answer goes to the script unchanged, with no test of the index here.
    SetReal(result, Audio_SoundLength(Int(args, 0)));
}

}  // namespace

// Registers the legacy sound routines first, then the engine's. The last number of each entry must
// cover the highest index its routine reads, because most routines do not check argc:
// audio_play_sound_at reads arguments 0 to 8 and is registered with 9. A routine that gains an
// argument needs its entry changed too.
void InitSoundFunctions() {
    RegisterLegacySoundFunctions();
    // OnSoundDevice takes the routine as a template argument, so each entry gets a wrapper
    // function of its own; a new routine should be registered through it like the rest.
    Code_Function_Register("audio_listener_position", OnSoundDevice<F_AudioListenerPosition>, 3);
    Code_Function_Register("audio_listener_velocity", OnSoundDevice<F_AudioListenerVelocity>, 3);
    Code_Function_Register("audio_listener_orientation", OnSoundDevice<F_AudioListenerOrientation>, 6);
    Code_Function_Register("audio_emitter_position", OnSoundDevice<F_AudioEmitterPosition>, 4);
    Code_Function_Register("audio_emitter_velocity", OnSoundDevice<F_AudioEmitterVelocity>, 4);
    Code_Function_Register("audio_system", OnSoundDevice<F_AudioSystem>, 0);
    Code_Function_Register("audio_emitter_create", OnSoundDevice<F_AudioEmitterCreate>, 0);
    Code_Function_Register("audio_emitter_free", OnSoundDevice<F_AudioEmitterFree>, 1);
    Code_Function_Register("audio_play_sound", OnSoundDevice<F_AudioPlaySound>, 3);
    Code_Function_Register("audio_play_sound_on", OnSoundDevice<F_AudioPlaySoundOn>, 4);
    Code_Function_Register("audio_play_sound_at", OnSoundDevice<F_AudioPlaySoundAt>, 9);
    Code_Function_Register("audio_falloff_set_model", OnSoundDevice<F_AudioFalloffSetModel>, 1);
    Code_Function_Register("audio_stop_sound", OnSoundDevice<F_AudioStopSound>, 1);
    Code_Function_Register("audio_pause_sound", OnSoundDevice<F_AudioPauseSound>, 1);
    Code_Function_Register("audio_resume_sound", OnSoundDevice<F_AudioResumeSound>, 1);
    Code_Function_Register("audio_pause_all", OnSoundDevice<F_AudioPauseAll>, 0);
    Code_Function_Register("audio_resume_all", OnSoundDevice<F_AudioResumeAll>, 0);
    Code_Function_Register("audio_is_playing", OnSoundDevice<F_AudioIsPlaying>, 1);
    Code_Function_Register("audio_is_paused", OnSoundDevice<F_AudioIsPaused>, 1);
    Code_Function_Register("audio_exists", OnSoundDevice<F_AudioExists>, 1);
    Code_Function_Register("audio_master_gain", OnSoundDevice<F_AudioMasterGain>, 1);
    Code_Function_Register("audio_emitter_exists", OnSoundDevice<F_AudioEmitterExists>, 1);
    Code_Function_Register("audio_get_type", OnSoundDevice<F_AudioGetType>, 1);
    Code_Function_Register("audio_emitter_gain", OnSoundDevice<F_AudioEmitterGain>, 2);
    Code_Function_Register("audio_emitter_pitch", OnSoundDevice<F_AudioEmitterPitch>, 2);
    Code_Function_Register("audio_emitter_falloff", OnSoundDevice<F_AudioEmitterFalloff>, 4);
    Code_Function_Register("audio_channel_num", OnSoundDevice<F_AudioChannelNum>, 1);
    Code_Function_Register("audio_play_music", OnSoundDevice<F_AudioPlayMusic>, 2);
    Code_Function_Register("audio_stop_music", OnSoundDevice<F_AudioStopMusic>, 0);
    Code_Function_Register("audio_pause_music", OnSoundDevice<F_AudioPauseMusic>, 0);
    Code_Function_Register("audio_resume_music", OnSoundDevice<F_AudioResumeMusic>, 0);
    Code_Function_Register("audio_music_is_playing", OnSoundDevice<F_AudioMusicIsPlaying>, 0);
    Code_Function_Register("audio_music_gain", OnSoundDevice<F_AudioMusicGain>, 2);
    Code_Function_Register("audio_sound_gain", OnSoundDevice<F_AudioSoundGain>, 3);
    Code_Function_Register("audio_sound_pitch", OnSoundDevice<F_AudioSoundPitch>, 2);
    Code_Function_Register("audio_stop_all", OnSoundDevice<F_AudioStopAll>, 0);
    Code_Function_Register("audio_sound_length", OnSoundDevice<F_AudioSoundLength>, 1);
}
