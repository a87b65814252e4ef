// The "cdaudio" device's command strings on a CD drive (CdDevice): open and
// close, the time formats (msf, tmsf, milliseconds), status queries, play
// from and to, pause, resume, stop, seek and the door.
#pragma once

#include <string>
#include <vector>

#include "Shim/WinMM/MciShim.h"

// words: the command split on blanks and lower-cased; words[1] is "cdaudio".
MCIERROR MciCdAudio_Command(const std::vector<std::string>& words, std::string* answer);
// Lets go of the drive and forgets the time format and head position.
void MciCdAudio_Reset();
