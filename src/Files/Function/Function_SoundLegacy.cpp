// Built-ins of the legacy sound system (acting only for a game without the
// audio engine and with audio on), of CD audio and of the media control
// command string (both acting whichever engine runs).
#include "Files/Function/Function_SoundDevice.h"
#include "Files/Function/Function_SoundLegacy.h"

#include <cstring>

#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/CD_Main.h"
#include "Files/Sound/CSound.h"
#include "Files/Sound/Sound_Main.h"
#include "Shim/WinMM/MciShim.h"

namespace {

// Exposes the legacy sound routines, CD audio and the media control command string to game scripts
// as routines of one shared signature. A sound routine usually sets its result to 0, passes the
// legacy gate, turns argument 0 into a sound with a slot, and then acts on that slot; volume is
// remembered in the sound object and sent again at the next play. The CD routines are stamped out
// by two macros and forward straight to the CD layer. RegisterLegacySoundFunctions ties each
// routine to its script name and argument count, and decides which of them wait for the audio
// device first.
#define ROUTINE(name) void name(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args)

// Either flag alone is enough to silence the legacy routines. The flags are read afresh on each
// call and not cached, because the device wrapper may have to wait for the start that settles
// them.
bool LegacyOff() { return AudioEngineInUse || AudioDisabled; }

// The common checks of a routine that names a sound: nothing at all in a
// game on the audio engine or with audio off, a report for a missing sound,
// and the sound's slot made when it has none. Null when the routine stops.
CSound* CheckedSound(const VMValue* args, bool testFlags = true) {
    // Passing false for testFlags skips this gate only; the lookup, the report and the slot
    // creation below still run.
    if (testFlags && LegacyOff()) return nullptr;
    CSound* s = Sound_Get(Arg_Int(args, 0));
    if (!s) {
        // The report comes back here, so null has to be returned for the caller to stop.
        Code_Error_Report("Sound does not exist.", 0);
        return nullptr;
    }
    // Called for its effect on the sound, with the return value dropped: callers read s->slot
    // directly and depend on it being set by now.
    s->GetSlot();
    return s;
}

// Shared body of play and loop, which differ only in the loop flag. The 0 is stored before the
// checks, so an early return still leaves a defined result.
void PlayLegacy(VMValue* result, const VMValue* args, bool loop) {
    Result_Real(result, 0);
    CSound* s = CheckedSound(args);
    if (!s) return;
    SoundSlot_Play(s->fileName, s->slot, loop);
    // The stored volume is sent after the start, on each play. A fade does not change that stored
    // value: after a volume of 0.5 and a fade to 0, playing the sound again sends 0.5.
    SoundSlot_SetVolume(s->slot, s->volume, 1);
}

ROUTINE(F_SoundPlay) {
    (void)argc;
    PlayLegacy(result, args, false);
}
ROUTINE(F_SoundLoop) {
    (void)argc;
    PlayLegacy(result, args, true);
}
ROUTINE(F_SoundStop) {
    (void)argc;
    Result_Real(result, 0);
    // CheckedSound has already reported a missing sound, so null simply ends the call with 0.
    if (CSound* s = CheckedSound(args)) SoundSlot_Stop(s->fileName, s->slot);
}
ROUTINE(F_SoundStopAll) {
    (void)argc, (void)args;
    Result_Real(result, 0);
    // No sound is named here, so the gate is tested directly instead of through CheckedSound.
    if (!LegacyOff()) SoundSlot_StopAll();
}
ROUTINE(F_SoundIsPlaying) {
    (void)argc;
    Result_Real(result, 0);
    // The checks are written out here rather than taken from CheckedSound, because asking about a
    // missing sound answers 0 without an error report.
    if (LegacyOff()) return;
    CSound* s = Sound_Get(Arg_Int(args, 0));
    if (!s) return;
    s->GetSlot();
    Result_Bool(result, SoundSlot_IsPlaying(s->fileName, s->slot));
}
ROUTINE(F_SoundVolume) {
    (void)argc;
    Result_Real(result, 0);
    CSound* s = CheckedSound(args);
    if (!s) return;
    // Kept in the sound as well as sent to the slot, so that PlayLegacy can apply it again when
    // the sound is next started.
    s->volume = Arg_Real(args, 1);
    SoundSlot_SetVolume(s->slot, s->volume, 1);
}
ROUTINE(F_SoundFade) {
    (void)argc;
    Result_Real(result, 0);
    // Only the slot hears of the new level; s->volume keeps its old value. The script's third
    // argument goes where the volume routines pass a fixed 1.
    if (CSound* s = CheckedSound(args)) SoundSlot_SetVolume(s->slot, Arg_Real(args, 1), Arg_Int(args, 2));
}
// The checks alone: panning, effects and 3D placement have no audible effect.
ROUTINE(F_SoundChecksOnly) {
    (void)argc;
    Result_Real(result, 0);
    // The returned sound is dropped: the call is made for its error report and for the slot it
    // creates.
    CheckedSound(args);
}
// The three 3D routines that look the sound up whichever engine runs.
ROUTINE(F_Sound3DUnflagged) {
    (void)argc;
    Result_Real(result, 0);
    CheckedSound(args, false);
}
// Reads no argument and no audio state, which is why it can be registered without the device
// wrapper.
ROUTINE(F_SoundNothing) {
    (void)argc, (void)args;
    Result_Real(result, 0);
}
ROUTINE(F_SoundGlobalVolume) {
    (void)argc;
    Result_Real(result, 0);
    // The value is narrowed to float, and it concerns the whole legacy system, so no sound is
    // looked up.
    if (!LegacyOff()) Sound_SetMasterVolume(float(Arg_Real(args, 0)));
}

// --- CD audio ----------------------------------------------------------------

#define CD_QUERY(name, call)            \
    ROUTINE(name) {                     \
        (void)argc, (void)args;         \
        Result_Real(result, call);      \
    }
// The call stands as its own statement, so it may return nothing, and the script gets 0. CD_QUERY
// instead places the call inside Result_Real and needs a value from it.
#define CD_ACTION(name, call)           \
    ROUTINE(name) {                     \
        (void)argc, (void)args;         \
        call;                           \
        Result_Real(result, 0);         \
    }

// Each line below becomes a complete routine. The call text is pasted into a body where args is in
// scope, so F_CdPlay converts its two script arguments at the moment it runs.
CD_ACTION(F_CdInit, CD_Init())
CD_QUERY(F_CdPresent, CD_Present())
CD_QUERY(F_CdNumber, CD_Number())
CD_QUERY(F_CdPlaying, CD_Playing())
CD_QUERY(F_CdPaused, CD_Paused())
CD_QUERY(F_CdTrack, CD_Track())
CD_QUERY(F_CdLength, CD_Length())
CD_QUERY(F_CdTrackLength, CD_TrackLength(Arg_Int(args, 0)))
CD_QUERY(F_CdPosition, CD_Position())
CD_QUERY(F_CdTrackPosition, CD_TrackPosition())
CD_ACTION(F_CdPlay, CD_Play(Arg_Int(args, 0), Arg_Int(args, 1)))
CD_ACTION(F_CdStop, CD_Stop())
CD_ACTION(F_CdPause, CD_Pause())
CD_ACTION(F_CdResume, CD_Resume())
CD_ACTION(F_CdSetPosition, CD_SetPosition(Arg_Int(args, 0)))
CD_ACTION(F_CdSetTrackPosition, CD_SetTrackPosition(Arg_Int(args, 0)))
CD_ACTION(F_CdOpenDoor, CD_OpenDoor())
CD_ACTION(F_CdCloseDoor, CD_CloseDoor())

// A command that is not text is sent as the empty command.
ROUTINE(F_MCICommand) {
    (void)argc;
    // Zero-filled so that a command which writes no answer still yields an empty text. Passing 255
    // as the size keeps the last byte as a terminator.
    char answer[256] = {};
    const char* command = Arg_Text(args, 0);
    // The error code is dropped, so the script sees only the answer text. With no callback window
    // given, a notify request in the command has no window to report to.
    mciSendStringA(command ? command : "", answer, 255, nullptr);
    Result_String(result, answer);
}

}  // namespace

// The last number is the argument count. The routines ignore argc, so the count must cover the
// highest index they read: F_SoundFade reads args[2] and is registered with 3.
void RegisterLegacySoundFunctions() {
    Code_Function_Register("sound_play", OnSoundDevice<F_SoundPlay>, 1);
    Code_Function_Register("sound_loop", OnSoundDevice<F_SoundLoop>, 1);
    Code_Function_Register("sound_stop", OnSoundDevice<F_SoundStop>, 1);
    Code_Function_Register("sound_stop_all", OnSoundDevice<F_SoundStopAll>, 0);
    Code_Function_Register("sound_isplaying", OnSoundDevice<F_SoundIsPlaying>, 1);
    Code_Function_Register("sound_volume", OnSoundDevice<F_SoundVolume>, 2);
    Code_Function_Register("sound_fade", OnSoundDevice<F_SoundFade>, 3);
    // One body can serve names with different counts because it reads argument 0 alone.
    Code_Function_Register("sound_pan", OnSoundDevice<F_SoundChecksOnly>, 2);
    Code_Function_Register("sound_background_tempo", F_SoundNothing, 1);
    Code_Function_Register("sound_global_volume", OnSoundDevice<F_SoundGlobalVolume>, 1);
    Code_Function_Register("sound_set_search_directory", F_SoundNothing, 1);
    Code_Function_Register("sound_effect_set", OnSoundDevice<F_SoundChecksOnly>, 2);
    Code_Function_Register("sound_effect_chorus", OnSoundDevice<F_SoundChecksOnly>, 8);
    Code_Function_Register("sound_effect_compressor", OnSoundDevice<F_SoundChecksOnly>, 7);
    Code_Function_Register("sound_effect_echo", OnSoundDevice<F_SoundChecksOnly>, 6);
    Code_Function_Register("sound_effect_flanger", OnSoundDevice<F_SoundChecksOnly>, 8);
    Code_Function_Register("sound_effect_gargle", OnSoundDevice<F_SoundChecksOnly>, 3);
    Code_Function_Register("sound_effect_equalizer", OnSoundDevice<F_SoundChecksOnly>, 4);
    Code_Function_Register("sound_effect_reverb", OnSoundDevice<F_SoundChecksOnly>, 5);
    Code_Function_Register("sound_3d_set_sound_position", OnSoundDevice<F_SoundChecksOnly>, 4);
    // These three use the ungated variant, while the position routine above stops when the legacy
    // system is off.
    Code_Function_Register("sound_3d_set_sound_velocity", OnSoundDevice<F_Sound3DUnflagged>, 4);
    Code_Function_Register("sound_3d_set_sound_distance", OnSoundDevice<F_Sound3DUnflagged>, 3);
    Code_Function_Register("sound_3d_set_sound_cone", OnSoundDevice<F_Sound3DUnflagged>, 7);
    // The CD routines are registered without the wrapper, so calling them does not wait for the
    // audio device.
    Code_Function_Register("cd_init", F_CdInit, 0);
    Code_Function_Register("cd_present", F_CdPresent, 0);
    Code_Function_Register("cd_number", F_CdNumber, 0);
    Code_Function_Register("cd_playing", F_CdPlaying, 0);
    Code_Function_Register("cd_paused", F_CdPaused, 0);
    Code_Function_Register("cd_track", F_CdTrack, 0);
    Code_Function_Register("cd_length", F_CdLength, 0);
    Code_Function_Register("cd_track_length", F_CdTrackLength, 1);
    Code_Function_Register("cd_position", F_CdPosition, 0);
    Code_Function_Register("cd_track_position", F_CdTrackPosition, 0);
    Code_Function_Register("cd_play", F_CdPlay, 2);
    Code_Function_Register("cd_stop", F_CdStop, 0);
    Code_Function_Register("cd_pause", F_CdPause, 0);
    Code_Function_Register("cd_resume", F_CdResume, 0);
    Code_Function_Register("cd_set_position", F_CdSetPosition, 1);
    Code_Function_Register("cd_set_track_position", F_CdSetTrackPosition, 1);
    Code_Function_Register("cd_open_door", F_CdOpenDoor, 0);
    Code_Function_Register("cd_close_door", F_CdCloseDoor, 0);
    Code_Function_Register("MCI_command", OnSoundDevice<F_MCICommand>, 1);
}
