/*
 * Decides whether sound and music data will play by putting it through the decoder or the player's
 * own checks. Sound images are told apart by their leading bytes: Ogg data has its page structure
 * walked first and is then decoded in full from memory, while WAV data goes to the sound code's
 * validator. The MP3 checks turn a player error code into a message. In each check *error is
 * written only on failure.
 */
#include "MediaChecks.h"

#include <tremor/ivorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Files/Sound/Sound_Main.h"
#include "Shim/WinMM/MciShim.h"

namespace packwriter {

namespace {

// A read cursor over bytes it does not own. Its position never passes the end, which Read's
// subtraction depends on.
struct Memory {
    const std::string* bytes;
    size_t position;
};

// Returns bytes, the same as items when size is 1. At the end it returns 0, which the decoder
// takes as the end of the file.
size_t Read(void* out, size_t size, size_t count, void* source) {
    auto* m = static_cast<Memory*>(source);
    const size_t want = std::min(size * count, m->bytes->size() - m->position);
    std::memcpy(out, m->bytes->data() + m->position, want);
    m->position += want;
    return want;
}

int Seek(void* source, ogg_int64_t offset, int origin) {
    auto* m = static_cast<Memory*>(source);
    const int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? int64_t(m->position) : int64_t(m->bytes->size());
    const int64_t at = base + offset;
    // The end itself is a valid target, since the decoder seeks there and asks Tell for the
    // length. A refused seek leaves the position unchanged.
    if (at < 0 || at > int64_t(m->bytes->size())) return -1;
    m->position = size_t(at);
    return 0;
}

long Tell(void* source) { return long(static_cast<Memory*>(source)->position); }

// The pages run back to back to the file's end, and the last one ends the
// stream: a cut file fails here even where the decoder would stop quietly.
bool WholePages(const std::string& bytes) {
    size_t at = 0;
    uint8_t flags = 0;
    while (at < bytes.size()) {
        // An Ogg page starts with 27 fixed bytes, the last of which counts the segment lengths
        // that follow. With segments of 255 and 10 bytes the page takes 27 + 2 + 265 = 294 bytes.
        if (bytes.size() - at < 27 || bytes.compare(at, 4, "OggS") != 0) return false;
        flags = uint8_t(bytes[at + 5]);
        const size_t segments = uint8_t(bytes[at + 26]);
        if (bytes.size() - at - 27 < segments) return false;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += uint8_t(bytes[at + 27 + i]);
        at += 27 + segments;
        if (bytes.size() - at < body) return false;
        at += body;
    }
    // Bit 0x04 marks the end of a stream, and flags holds the last page's value. Empty input
    // leaves it 0 and fails.
    return (flags & 0x04) != 0;
}

bool CheckOgg(const std::string& bytes, std::string* error) {
    if (!WholePages(bytes)) {
        *error = "is an Ogg file that is cut or damaged (its pages do not run whole to the end of the stream)";
        return false;
    }
    Memory memory{&bytes, 0};
    OggVorbis_File vf{};
    // No close callback: the bytes stay the caller's, and ov_clear frees only the decoder's state.
    const ov_callbacks callbacks = {Read, Seek, nullptr, Tell};
    if (ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks) != 0) {
        *error = "does not open as an Ogg Vorbis stream (it is damaged or cut)";
        return false;
    }
    const ogg_int64_t frames = ov_pcm_total(&vf, -1);
    const vorbis_info* info = ov_info(&vf, -1);
    long total = 0;
    char block[16384];
    for (;;) {
        int section = 0;
        const long n = ov_read(&vf, block, sizeof block, &section);
        if (n == 0) break;
        if (n < 0) {
            ov_clear(&vf);
            *error = "does not decode (the Ogg stream is damaged or cut)";
            return false;
        }
        total += n;
    }
    // Samples are 16-bit, so one second of stereo at 44100 Hz must yield 176400 bytes. This comes
    // before ov_clear because info points into the decoder's state.
    const bool whole = info != nullptr && frames > 0 && total == long(frames) * 2 * info->channels;
    ov_clear(&vf);
    if (!whole) *error = "does not decode to its end (the Ogg stream is damaged, cut or empty)";
    return whole;
}

}  // namespace

// *format is set as soon as the kind is recognised, even if the check then fails, and is left
// alone for unknown content.
bool CheckSoundImage(const std::string& bytes, SoundFormat* format, std::string* error) {
    if (bytes.size() >= 4 && bytes.compare(0, 4, "OggS") == 0) {
        *format = SoundFormat::Ogg;
        return CheckOgg(bytes, error);
    }
    if (bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WAVE") == 0) {
        *format = SoundFormat::Wav;
        const char* fault = Sound_WAVImageFault(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
        if (fault != nullptr) *error = std::string("is a WAV file that does not play: ") + fault;
        return fault == nullptr;
    }
    *error = "is neither a WAV file nor an Ogg Vorbis file";
    return false;
}

namespace {

bool Mp3MusicFault(MCIERROR fault, std::string* error) {
    switch (fault) {
        case MCI_NO_ERROR: return true;
        case MCI_ERR_BAD_FILE:
            *error = "holds no MPEG audio frame that decodes, so the game would play nothing (the music player "
                     "refuses it)";
            return false;
        // errno is read here, so nothing that may change it can come between the player's check
        // and this switch.
        default:
            *error = std::string("could not be looked through (") + std::strerror(errno) + ")";
            return false;
    }
}

}  // namespace

bool CheckMp3Music(const std::string& bytes, std::string* error) {
    return Mp3MusicFault(Mci_MusicImageFault(bytes.data(), bytes.size()), error);
}

bool CheckMp3MusicFile(int fd, std::string* error) { return Mp3MusicFault(Mci_MusicOpenFileFault(fd), error); }

bool CheckMusicName(const std::string& name, std::string* error) {
    const char* fault = Sound_MusicPathFault(name.c_str());
    if (fault != nullptr) *error = fault;
    return fault == nullptr;
}

}  // namespace packwriter
