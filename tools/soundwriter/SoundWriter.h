// Writes the sound chunks of a game package: the "SOND" table of sound
// entries and the "AUDO" table of their file images, and makes WAV tones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace packwriter {

// A file's bytes that copies of its record share: a music file of hundreds
// of megabytes is held once, however often the record is copied.
class SharedBytes {
public:
    SharedBytes() = default;
    SharedBytes(std::string bytes) : m_bytes(std::make_shared<const std::string>(std::move(bytes))) {}
    const std::string& str() const { return m_bytes ? *m_bytes : None(); }
    operator const std::string&() const { return str(); }
    bool empty() const { return str().empty(); }
    size_t size() const { return str().size(); }
    bool operator==(const std::string& other) const { return str() == other; }

private:
    static const std::string& None() {
        static const std::string none;
        return none;
    }
    std::shared_ptr<const std::string> m_bytes;
};

struct Sound {
    std::string name;       // the name game code looks up
    std::string file;       // file name with extension: the audio engine's asset name
    std::string extension;  // with its dot; empty: taken from the file name
    int kind = 0;           // 0 or 101 WAV buffer, 1..100 streamed file, 102 compressed, 103 decoded at load
    float volume = 1.0f;
    float pan = 0.0f;
    bool preload = true;
    int effects = 0;
    std::string audio;  // the file image; empty: no "AUDO" entry
    // Music the legacy system plays by file name from the game's folder: an
    // MP3 image written beside the package as the file name's base + ".mp3"
    // (so a MIDI-named sound finds it too); empty: none.
    SharedBytes musicFile;
    // An Ogg Vorbis file the audio engine streams by the sound's file name
    // from the game's folder: written beside the package under that name;
    // empty: none.
    SharedBytes streamFile;
};

// The name musicFile is written under: the file name with ".mp3" in place
// of its extension.
std::string MusicFileName(const Sound& sound);

// Byte positions of the two chunk bodies (after tag and length) in a package.
struct SoundChunkPlace {
    uint32_t sondOffset = 0, sondSize = 0;
    uint32_t audoOffset = 0, audoSize = 0;
};

// Appends "SOND" and "AUDO" chunks (tag, length, body) to a package being
// built; offsets inside them are counted from the package's first byte.
SoundChunkPlace AppendSoundChunks(std::string* package, const std::vector<Sound>& sounds);

// A package of just these chunks inside a "FORM" container.
std::string WriteSoundPackage(const std::vector<Sound>& sounds, SoundChunkPlace* place);

// A 16-bit PCM WAV image of a sine tone; amplitude 0..1 of full scale.
std::string MakeToneWav(double frequency, double seconds, int rate = 22050, int channels = 1, double amplitude = 0.5);
// Mono 16-bit samples of a sine tone; amplitude 0..1 of full scale.
std::vector<short> TonePcm(double frequency, double seconds, int rate = 44100, double amplitude = 0.5);
// A mono MP3 image of a sine tone (LAME, 128 kbit/s); empty when encoding fails.
std::string MakeToneMp3(double frequency, double seconds, int rate = 44100, double amplitude = 0.5);
// How an MP3 image is encoded: 128 kbit/s throughout or a variable rate,
// and whether its first frame carries the encoder's header with the
// song's length (as files from an encoder program do) or an empty one.
struct Mp3Form {
    bool variableRate = false;
    bool lengthHeader = false;
};
// A mono MP3 image of these 16-bit samples, the same way.
std::string MakeMp3(const std::vector<short>& pcm, int rate, Mp3Form form = {});

// Music files with something before their first frame, written at path:
// an ID3v2 tag declaring tagBytes of body (left as a hole, so a tag of
// hundreds of megabytes takes no disk), or junkBytes of junk. False when the
// file cannot be written.
bool WriteTaggedMp3(const std::string& path, const std::string& mp3, uint32_t tagBytes);
enum class Junk {
    NoSync,  // bytes below 0x80: nothing that looks like a frame
    Noise,   // every byte value: false frame syncs here and there
    Zeros,   // a hole of zero bytes
};
bool WriteJunkPrefixedMp3(const std::string& path, const std::string& mp3, size_t junkBytes, Junk junk = Junk::NoSync);

}  // namespace packwriter
