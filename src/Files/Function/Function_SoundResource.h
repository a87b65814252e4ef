// The sound resource built-ins (sound_name .. sound_delete), registered at
// the sounds' place in the resource family.
#pragma once

void InitSoundResourceFunctions();
