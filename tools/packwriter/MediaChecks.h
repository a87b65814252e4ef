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

// MP3 music: the music player's own check, so what is packed plays and what
// plays is packed: past its ID3v2 tags a frame that decodes to samples.
bool CheckMp3Music(const std::string& bytes, std::string* error);
// The same for a music file open for reading, read where it lies: no copy
// of a song of hundreds of megabytes is made to check it.
bool CheckMp3MusicFile(int fd, std::string* error);

// A music file's name as the game opens it: the music player's own check of
// the path (a name holding a double quote never opens; the game's folder
// adds to the length). False with *error saying why.
bool CheckMusicName(const std::string& name, std::string* error);

}  // namespace packwriter
