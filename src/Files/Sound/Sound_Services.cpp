#include "Files/Sound/Sound_Services.h"

void Audio_PreInit() {}
void Sound_IniHook() {}
// No sound is loaded or playing yet.
void Sound_FreeAll() {}
void SoundHardware::Quit() {}
