// The action library's sound actions (on the audio engine or the legacy
// sound system, as the game chose), its CD actions and its text actions:
// values, texts, the score and the lives drawn in the current font; and the
// actions that replace a sound or a background from a file.
#include <cstdio>

#include "Files/Background/Background_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Action.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Highscore.h"
#include "Files/Function/Function_Math.h"
#include "Files/Graphics/Graphics_Text.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/CD_Main.h"
#include "Files/Sound/CSound.h"
#include "Files/Sound/Sound_Main.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"

namespace {

// Audio engine sound types.
constexpr int kAudioPlain = 0, kAudioStreamed = 1;  // -1: no such sound

// The legacy sound with its slot made, or null after the report.
CSound* LegacySound(int32_t index, const char* missing) {
    CSound* s = Sound_Get(index);
    if (s == nullptr) {
        Code_Error_Report(missing, 0);
        return nullptr;
    }
    s->GetSlot();
    return s;
}

// The caption text followed by a number, "%s%d" into a 1024-character buffer.
void DrawCaptioned(CInstance* self, const VMValue* args, int32_t value) {
    const char* caption = Arg_Text(args, 2);
    char text[1024];
    std::snprintf(text, sizeof text, "%s%d", caption != nullptr ? caption : "", value);
    GR_Draw_Text(Action_RelX(args, 0, self), Action_RelY(args, 1, self), text, -1, -1);
}

const char* TextArg(const VMValue* args, int32_t index) {
    const char* text = Arg_Text(args, index);
    return text != nullptr ? text : "";
}

}  // namespace

// ---- sounds ----------------------------------------------------------------

ACTION_ROUTINE(F_ActionSound) {
    (void)result, (void)self, (void)other, (void)argc;
    Sound_AwaitDevice();  // what the device start decided, and the sounds made
    const int32_t sound = Arg_Int(args, 0);
    const bool loop = Arg_Flag(args, 1);
    if (AudioEngineInUse) {
        const int type = Audio_GetType(sound);
        if (type == kAudioPlain) Audio_PlaySimpleSound(sound, 1, loop ? 1 : 0);
        else if (type == kAudioStreamed) Audio_PlayMusic(sound, loop ? 1 : 0);
        return;
    }
    CSound* s = LegacySound(sound, "Trying to play non-existing sound.");
    if (s != nullptr && !AudioDisabled) SoundSlot_Play(s->fileName, s->slot, loop);
}

ACTION_ROUTINE(F_ActionEndSound) {
    (void)result, (void)self, (void)other, (void)argc;
    Sound_AwaitDevice();  // what the device start decided, and the sounds made
    const int32_t sound = Arg_Int(args, 0);
    if (AudioEngineInUse) {
        const int type = Audio_GetType(sound);
        if (type == kAudioPlain) Audio_StopSound(sound);
        else if (type == kAudioStreamed) Audio_StopMusic();
        return;
    }
    CSound* s = LegacySound(sound, "Trying to stop non-existing sound.");
    if (s != nullptr && !AudioDisabled) SoundSlot_Stop(s->fileName, s->slot);
}

ACTION_ROUTINE(F_ActionIfSound) {
    (void)self, (void)other, (void)argc;
    Sound_AwaitDevice();  // what the device start decided, and the sounds made
    const int32_t sound = Arg_Int(args, 0);
    if (AudioEngineInUse) {
        Result_Bool(result, Audio_IsPlaying(sound));
        return;
    }
    CSound* s = Sound_Get(sound);
    if (s == nullptr || AudioDisabled) {
        Result_Bool(result, false);
        return;
    }
    s->GetSlot();
    Result_Bool(result, SoundSlot_IsPlaying(s->fileName, s->slot));
}

// ---- CD audio --------------------------------------------------------------

ACTION_ROUTINE(F_ActionCdPlay) {
    (void)result, (void)self, (void)other, (void)argc;
    CD_Play(Arg_Int(args, 0), Arg_Int(args, 1));
}
ACTION_ROUTINE(F_ActionCdStop) {
    (void)result, (void)self, (void)other, (void)argc, (void)args;
    CD_Stop();
}
ACTION_ROUTINE(F_ActionCdPause) {
    (void)result, (void)self, (void)other, (void)argc, (void)args;
    CD_Pause();
}
ACTION_ROUTINE(F_ActionCdResume) {
    (void)result, (void)self, (void)other, (void)argc, (void)args;
    CD_Resume();
}
ACTION_ROUTINE(F_ActionCdPresent) {
    (void)self, (void)other, (void)argc, (void)args;
    Result_Bool(result, CD_Present() != 0);
}
ACTION_ROUTINE(F_ActionCdPlaying) {
    (void)self, (void)other, (void)argc, (void)args;
    Result_Bool(result, CD_Playing() != 0);
}

// ---- text ------------------------------------------------------------------

ACTION_ROUTINE(F_ActionDrawVariable) {
    (void)result, (void)other, (void)argc;
    char* text = Value_ToString(&args[0]);
    GR_Draw_Text(Action_RelX(args, 1, self), Action_RelY(args, 2, self), text != nullptr ? text : "", -1, -1);
    MemoryManager::Free(text);
}

ACTION_ROUTINE(F_ActionDrawText) {
    (void)result, (void)other, (void)argc;
    GR_Draw_Text(Action_RelX(args, 1, self), Action_RelY(args, 2, self), TextArg(args, 0), -1, -1);
}

ACTION_ROUTINE(F_ActionDrawTextTransformed) {
    (void)result, (void)other, (void)argc;
    GR_Draw_Text_Transformed(Action_RelX(args, 1, self), Action_RelY(args, 2, self), TextArg(args, 0), -1, -1,
                             float(Arg_Real(args, 3)), float(Arg_Real(args, 4)), float(Arg_Real(args, 5)));
}

ACTION_ROUTINE(F_ActionDrawScore) {
    (void)result, (void)other, (void)argc;
    DrawCaptioned(self, args, g_Run_Score);
}

ACTION_ROUTINE(F_ActionDrawLife) {
    (void)result, (void)other, (void)argc;
    DrawCaptioned(self, args, g_Run_Lives);
}

ACTION_ROUTINE(F_ActionFont) {
    (void)result, (void)self, (void)other, (void)argc;
    GR_Set_Font(Arg_Int(args, 0));
    GR_Set_HAlign(Arg_Int(args, 1));
}

// ---- replacing resources from files ----------------------------------------

namespace {

// The index first, then the file (the save area's copy or the game's own);
// false after the report.
bool ReplaceChecks(bool exists, const char* name) {
    if (!exists) {
        Code_Error_Report("Trying to replace non-existing resource.", 0);
        return false;
    }
    if (name == nullptr || !(LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name))) {
        Code_Error_Report("File does not exist.", 0);
        return false;
    }
    return true;
}

}  // namespace

ACTION_ROUTINE(F_ActionReplaceSound) {
    (void)result, (void)self, (void)other, (void)argc;
    Sound_AwaitDevice();  // what the device start decided, and the sounds made
    const int32_t index = Arg_Int(args, 0);
    const char* name = Arg_Text(args, 1);
    if (!ReplaceChecks(Sound_Exists(index), name)) return;
    const CSound* old = Sound_Get(index);
    const int kind = old->kind;
    const bool preload = old->preload;
    Sound_Replace(index, name, kind, preload);
}

ACTION_ROUTINE(F_ActionReplaceSprite) {
    (void)result, (void)self, (void)other, (void)argc;
    const int32_t index = Arg_Int(args, 0);
    const char* name = Arg_Text(args, 1);
    const CSprite* old = Sprite_Exists(index) ? Sprite_Get(index) : nullptr;
    if (!ReplaceChecks(old != nullptr, name)) return;
    Sprite_Replace(index, name, Arg_Int(args, 2), old->m_precise, old->m_transparent, old->m_smooth, old->m_preload,
                   old->m_xOrigin, old->m_yOrigin);
}

// The table in the 200 by 200 box centred in the room; the old window's
// eleven settings are not read.
ACTION_ROUTINE(F_ActionHighscoreShow) {
    (void)result, (void)self, (void)other, (void)argc, (void)args;
    const int cx = g_Run_Room != nullptr ? g_Run_Room->m_width / 2 : 0;
    const int cy = g_Run_Room != nullptr ? g_Run_Room->m_height / 2 : 0;
    Highscore_Draw(cx - 100, cy - 100, cx + 100, cy + 100);
}

ACTION_ROUTINE(F_ActionReplaceBackground) {
    (void)result, (void)self, (void)other, (void)argc;
    const int32_t index = Arg_Int(args, 0);
    const char* name = Arg_Text(args, 1);
    const CBackground* old = Background_Exists(index) ? Background_Get(index) : nullptr;
    if (!ReplaceChecks(old != nullptr, name)) return;
    Background_Replace(index, name, old->GetTransparent(), old->GetSmooth(), old->GetPreload());
}
