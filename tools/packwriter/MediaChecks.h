// Checks that a file the project names holds what the game will need to play
// it, so that a text file or a cut file named as a sound is refused when the
// package is written instead of playing silence.
#pragma once

#include <string>

namespace packwriter {

enum class SoundFormat { Wav, Ogg };

// A sound image by its content: a RIFF WAVE image the legacy player accepts,
// or an Ogg Vorbis stream that decodes to its end. False with *error saying why.
bool CheckSoundImage(const std::string& bytes, SoundFormat* format, std::string* error);

// MP3 music: the first frame header (after an ID3v2 tag, when there is one)
// must be a valid MPEG audio header, and the whole frame it announces there.
bool CheckMp3Music(const std::string& bytes, std::string* error);

}  // namespace packwriter
