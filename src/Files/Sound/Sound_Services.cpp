#include "Files/Sound/Sound_Services.h"

#include "Files/Sound/Audio_Main.h"

void Audio_PreInit() {}
void Sound_IniHook() {}
// The legacy table is empty until that system exists; the audio engine's
// assets outlive a disabled device, so they go here too.
void Sound_FreeAll() { Audio_FreeSounds(); }
