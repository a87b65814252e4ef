// Built-ins that query, add, replace and delete legacy sounds; in a game on
// the audio engine they do nothing, except sound_exists, which asks the
// engine, and the getters, which read the (empty) legacy table.
#include "Files/Function/Function_SoundResource.h"

#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_SoundDevice.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/CSound.h"

namespace {

// Gives scripts lookup, loading and removal of sounds by index. The getters translate a missing
// sound into -1 or an empty text, while the changing routines first leave with 0 when the audio
// engine is in use. Replace and delete also report an index that does not exist before they touch
// the table.
#define ROUTINE(name) void name(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args)

// Turns a null text into an empty one, so that Sound_Add and Sound_Replace are handed a valid
// pointer.
const char* Text(const VMValue* args, int i) {
    const char* t = Arg_Text(args, i);
    return t ? t : "";
}

ROUTINE(F_SoundGetName) {
    (void)argc;
    // A name that was found is handed over through Result_TakeString and is not freed here; null
    // becomes the empty text.
    char* name = Sound_GetName(Arg_Int(args, 0));
    if (name) Result_TakeString(result, name);
    else Result_String(result, "");
}
ROUTINE(F_SoundExists) {
    (void)argc;
    int index = Arg_Int(args, 0);
    // The flag picks which table the index refers to, so it must be settled before this line; the
    // device wrapper sees to that.
    Result_Bool(result, AudioEngineInUse ? Audio_Exists(index) : Sound_Exists(index));
}
ROUTINE(F_SoundGetKind) {
    (void)argc;
    CSound* s = Sound_Get(Arg_Int(args, 0));
    Result_Real(result, s ? s->kind : -1);
}
ROUTINE(F_SoundGetPreload) {
    (void)argc;
    CSound* s = Sound_Get(Arg_Int(args, 0));
    // Three answers: 1 for preloaded, 0 for not preloaded, -1 for no such sound.
    Result_Real(result, s ? (s->preload ? 1 : 0) : -1);
}
ROUTINE(F_SoundDiscard) {
    (void)argc;
    Result_Real(result, 0);
    if (AudioEngineInUse) return;
    if (CSound* s = Sound_Get(Arg_Int(args, 0))) s->Discard();
}
ROUTINE(F_SoundRestore) {
    (void)argc;
    Result_Real(result, 0);
    if (AudioEngineInUse) return;
    if (CSound* s = Sound_Get(Arg_Int(args, 0))) s->Restore();
}
ROUTINE(F_SoundAdd) {
    (void)argc;
    Result_Real(result, 0);
    if (AudioEngineInUse) return;
    Result_Real(result, Sound_Add(Text(args, 0), Arg_Int(args, 1), Arg_Flag(args, 2)));
}
ROUTINE(F_SoundReplace) {
    (void)argc;
    Result_Real(result, 0);
    if (AudioEngineInUse) return;
    int index = Arg_Int(args, 0);
    // Tested first so that a bad index gives a report and 0 instead of reaching Sound_Replace.
    if (!Sound_Exists(index)) {
        Code_Error_Report("Trying to replace non-existing sound.", 0);
        return;
    }
    Result_Bool(result, Sound_Replace(index, Text(args, 1), Arg_Int(args, 2), Arg_Flag(args, 3)));
}
ROUTINE(F_SoundDelete) {
    (void)argc;
    Result_Real(result, 0);
    if (AudioEngineInUse) return;
    int index = Arg_Int(args, 0);
    if (!Sound_Exists(index)) {
        Code_Error_Report("Trying to delete non-existing sound.", 0);
        return;
    }
    Result_Bool(result, Sound_Delete(index));
}

}  // namespace

// The getters are registered bare because they read only the legacy table; the routines that
// consult AudioEngineInUse go through the device wrapper. Two script names share F_SoundGetName.
void InitSoundResourceFunctions() {
    Code_Function_Register("sound_name", F_SoundGetName, 1);
    Code_Function_Register("sound_exists", OnSoundDevice<F_SoundExists>, 1);
    Code_Function_Register("sound_get_name", F_SoundGetName, 1);
    Code_Function_Register("sound_get_kind", F_SoundGetKind, 1);
    Code_Function_Register("sound_get_preload", F_SoundGetPreload, 1);
    Code_Function_Register("sound_discard", OnSoundDevice<F_SoundDiscard>, 1);
    Code_Function_Register("sound_restore", OnSoundDevice<F_SoundRestore>, 1);
    Code_Function_Register("sound_add", OnSoundDevice<F_SoundAdd>, 3);
    Code_Function_Register("sound_replace", OnSoundDevice<F_SoundReplace>, 4);
    Code_Function_Register("sound_delete", OnSoundDevice<F_SoundDelete>, 1);
}
