#include "Files/Sound/Sound_Services.h"

#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/CSound.h"

void Audio_PreInit() {}
void Sound_IniHook() {}
// Both tables: the audio engine's assets outlive a disabled device, so they
// go here too.
void Sound_FreeAll() {
    Sound_DeleteAll();
    Audio_FreeSounds();
}
