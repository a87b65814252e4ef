/*
 * Builds the sound chunks of a package in memory and makes tones as WAV or MP3 data, with two
 * writers that put MP3 data behind a tag or filler. The chunk code appends placeholders for
 * lengths and offsets, remembers where they are, and patches them once the positions are known.
 * TonePcm supplies the samples that MakeMp3 encodes; the file writers take finished MP3 bytes and
 * leave them unchanged.
 */
#include "SoundWriter.h"

#include <lame/lame.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace packwriter {

namespace {

void PutU32(std::string* s, uint32_t v) {
    for (int i = 0; i < 4; i++) s->push_back(char((v >> (8 * i)) & 0xFF));
}
// Overwrites four bytes that must already exist; it never makes the string longer.
void SetU32(std::string* s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) (*s)[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
void PutF32(std::string* s, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(s, v);
}
void PutText(std::string* s, const std::string& text) {
    s->append(text);
    s->push_back('\0');
}
// Aligns to the start of the whole string, not of the current chunk.
void Align4(std::string* s) {
    while (s->size() % 4) s->push_back('\0');
}

}  // namespace

// The offsets stored in the tables are positions in *pkg, so whatever comes before these chunks
// must be in the string already. Adding bytes in front afterwards would make them wrong.
SoundChunkPlace AppendSoundChunks(std::string* pkg, const std::vector<Sound>& sounds) {
    SoundChunkPlace place;
    const uint32_t n = uint32_t(sounds.size());
    // SOND: table, entries, then the strings the entries point to.
    pkg->append("SOND");
    // Place of the length word, filled in when the chunk ends. The returned offset and size begin
    // after this word, so they leave out the 8 bytes of name and length.
    size_t sondLength = pkg->size();
    PutU32(pkg, 0);
    place.sondOffset = uint32_t(pkg->size());
    PutU32(pkg, n);
    size_t table = pkg->size();
    for (uint32_t i = 0; i < n; i++) PutU32(pkg, 0);
    // Holds positions, not pointers, because the string may move in memory as it grows.
    std::vector<size_t> entries;
    uint32_t audoIndex = 0;
    for (uint32_t i = 0; i < n; i++) {
        SetU32(pkg, table + 4 * i, uint32_t(pkg->size()));
        entries.push_back(pkg->size());
        const Sound& s = sounds[i];
        PutU32(pkg, 0);  // name
        PutU32(pkg, uint32_t(s.kind));
        PutU32(pkg, 0);  // extension
        PutU32(pkg, 0);  // file
        PutU32(pkg, uint32_t(s.effects));
        PutF32(pkg, s.volume);
        PutF32(pkg, s.pan);
        PutU32(pkg, s.preload ? 1 : 0);
        // Counts only sounds that have audio: if the second of three has none, they get 0,
        // 0xFFFFFFFF and 1. The AUDO loop below skips the same sounds, which keeps these indexes
        // matched to its table.
        PutU32(pkg, s.audio.empty() ? 0xFFFFFFFFu : audoIndex);
        if (!s.audio.empty()) audoIndex++;
    }
    for (uint32_t i = 0; i < n; i++) {
        const Sound& s = sounds[i];
        std::string ext = s.extension;
        if (ext.empty()) {
            // The fallback keeps the dot: "boom.ogg" gives ".ogg". A name with no dot leaves the
            // extension empty.
            size_t dot = s.file.rfind('.');
            if (dot != std::string::npos) ext = s.file.substr(dot);
        }
        // The offsets 0, 8 and 12 are the three words left as 0 in the entry above; a change to
        // the entry's layout must be made here too.
        SetU32(pkg, entries[i] + 0, uint32_t(pkg->size()));
        PutText(pkg, s.name);
        SetU32(pkg, entries[i] + 8, uint32_t(pkg->size()));
        PutText(pkg, ext);
        SetU32(pkg, entries[i] + 12, uint32_t(pkg->size()));
        PutText(pkg, s.file);
    }
    Align4(pkg);
    place.sondSize = uint32_t(pkg->size() - place.sondOffset);
    SetU32(pkg, sondLength, place.sondSize);

    // AUDO: table, then each image as a byte count and the bytes.
    pkg->append("AUDO");
    size_t audoLength = pkg->size();
    PutU32(pkg, 0);
    place.audoOffset = uint32_t(pkg->size());
    PutU32(pkg, audoIndex);
    table = pkg->size();
    for (uint32_t i = 0; i < audoIndex; i++) PutU32(pkg, 0);
    uint32_t k = 0;
    for (const Sound& s : sounds) {
        if (s.audio.empty()) continue;
        // Aligned before the position is stored, so the table points at the byte count itself and
        // not at padding.
        Align4(pkg);
        SetU32(pkg, table + 4 * k++, uint32_t(pkg->size()));
        PutU32(pkg, uint32_t(s.audio.size()));
        pkg->append(s.audio);
    }
    Align4(pkg);
    place.audoSize = uint32_t(pkg->size() - place.audoOffset);
    SetU32(pkg, audoLength, place.audoSize);
    return place;
}

std::string WriteSoundPackage(const std::vector<Sound>& sounds, SoundChunkPlace* place) {
    std::string pkg = "FORM";
    PutU32(&pkg, 0);
    *place = AppendSoundChunks(&pkg, sounds);
    // The length leaves out the 8 bytes of "FORM" and the length word itself.
    SetU32(&pkg, 4, uint32_t(pkg.size() - 8));
    return pkg;
}

// Builds a 44-byte header and 16-bit samples, the same one in each channel. One second at 44100 in
// stereo has 176400 data bytes, and the RIFF size is 36 more, 176436. The amplitude is a share of
// full scale and must stay within 1, or the samples no longer fit 16 bits.
std::string MakeToneWav(double frequency, double seconds, int rate, int channels, double amplitude) {
    const uint32_t frames = uint32_t(seconds * rate);
    const uint32_t dataBytes = frames * uint32_t(channels) * 2;
    std::string w = "RIFF";
    PutU32(&w, 36 + dataBytes);
    w.append("WAVEfmt ");
    PutU32(&w, 16);
    w.push_back(1), w.push_back(0);  // PCM
    w.push_back(char(channels)), w.push_back(0);
    PutU32(&w, uint32_t(rate));
    // Bytes per second, followed by the bytes of one frame across the channels; both must agree
    // with the 16 bits per sample below.
    PutU32(&w, uint32_t(rate) * uint32_t(channels) * 2);
    w.push_back(char(channels * 2)), w.push_back(0);
    w.push_back(16), w.push_back(0);
    w.append("data");
    PutU32(&w, dataBytes);
    for (uint32_t i = 0; i < frames; i++) {
        // The phase is worked out from i each time, so rounding errors do not add up over a long
        // tone.
        double v = amplitude * std::sin(2.0 * M_PI * frequency * i / rate);
        int16_t sample = int16_t(std::lround(v * 32767.0));
        for (int c = 0; c < channels; c++) {
            w.push_back(char(sample & 0xFF));
            w.push_back(char((sample >> 8) & 0xFF));
        }
    }
    return w;
}

// Replaces only what follows the last dot: "a.b.ogg" becomes "a.b.mp3", and a name without a dot
// just gains ".mp3".
std::string MusicFileName(const Sound& sound) {
    std::string name = sound.file;
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + ".mp3";
}

std::vector<short> TonePcm(double frequency, double seconds, int rate, double amplitude) {
    const int n = int(seconds * rate);
    // A zero or negative length gives an empty vector, not a huge size from the cast.
    std::vector<short> pcm(size_t(n > 0 ? n : 0));
    for (int i = 0; i < n; i++) pcm[size_t(i)] = short(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * frequency * i / rate)));
    return pcm;
}

std::string MakeToneMp3(double frequency, double seconds, int rate, double amplitude) {
    return MakeMp3(TonePcm(frequency, seconds, rate, amplitude), rate);
}

// Encodes one mono channel at its own rate, with no resampling. A failure in setup, encoding or
// flushing gives an empty string, and the encoder is closed whenever it was created.
std::string MakeMp3(const std::vector<short>& pcm, int rate, Mp3Form form) {
    const int n = int(pcm.size());
    lame_t lame = lame_init();
    if (!lame) return {};
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, 1);
    lame_set_mode(lame, MONO);
    if (form.variableRate)
        lame_set_VBR(lame, vbr_default);
    else
        lame_set_brate(lame, 128);
    lame_set_quality(lame, 5);
    std::string out;
    if (lame_init_params(lame) >= 0) {
        // LAME's worst case of 1.25 bytes per sample plus 7200, and another 7200 for the flush:
        // 44100 samples get 69525 bytes.
        std::vector<unsigned char> mp3(size_t(n) * 5 / 4 + 7200 + 7200);
        int k = lame_encode_buffer(lame, pcm.data(), pcm.data(), n, mp3.data(), int(mp3.size()));
        // The encoder holds back samples until a frame is full; without the flush the end of the
        // sound would be lost. Its bytes go right after the first k.
        int f = k >= 0 ? lame_encode_flush(lame, mp3.data() + k, int(mp3.size()) - k) : -1;
        if (k >= 0 && f >= 0) out.assign(reinterpret_cast<const char*>(mp3.data()), size_t(k + f));
        // The encoder left room for its header in the first frame; fill it.
        unsigned char header[2880];
        // Fetched after the flush, since the header describes the finished stream. It replaces the
        // same number of bytes, so the frames behind it do not move; the size test also covers an
        // empty result.
        const size_t h = form.lengthHeader ? lame_get_lametag_frame(lame, header, sizeof header) : 0;
        if (h > 0 && h <= out.size()) out.replace(0, h, reinterpret_cast<const char*>(header), h);
    }
    lame_close(lame);
    return out;
}

// Writes only the tag header and the MP3 data behind the tag's body. The body is a gap that reads
// back as zeros, so a large tag costs no writing. A tagBytes of 300 is stored as 0, 0, 2, 44,
// since 2 x 128 + 44 = 300.
bool WriteTaggedMp3(const std::string& path, const std::string& mp3, uint32_t tagBytes) {
    if (tagBytes >= (1u << 28)) return false;  // the size field holds 28 bits
    // "ID3", version 4.0, no flags, the body's size in four 7-bit bytes.
    const unsigned char header[10] = {'I', 'D', '3', 4, 0, 0, (unsigned char)((tagBytes >> 21) & 0x7F),
                                      (unsigned char)((tagBytes >> 14) & 0x7F), (unsigned char)((tagBytes >> 7) & 0x7F),
                                      (unsigned char)(tagBytes & 0x7F)};
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    bool ok = pwrite(fd, header, sizeof header, 0) == ssize_t(sizeof header) &&
              pwrite(fd, mp3.data(), mp3.size(), off_t(sizeof header) + off_t(tagBytes)) == ssize_t(mp3.size());
    // close comes first in the test so that it runs even after a failed write, and its own failure
    // counts too.
    return close(fd) == 0 && ok;
}

bool WriteJunkPrefixedMp3(const std::string& path, const std::string& mp3, size_t junkBytes, Junk junk) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    std::string block(65536, '\0');
    // The fixed start value makes the filler the same on each run.
    uint32_t x = 12345;
    for (char& c : block) {
        x = x * 1103515245u + 12345u;
        // Outside Noise the bytes stay below 0x80, so none is the 0xFF that begins an MP3 frame;
        // Noise can contain such false starts.
        c = char((x >> 16) & (junk == Junk::Noise ? 0xFF : 0x7F));
    }
    bool ok = true;
    // Zeros needs no writes, because the gap before the MP3 data reads as zeros. Otherwise the
    // block repeats and the last piece is cut: 100000 bytes are written as 65536 and 34464.
    for (size_t done = 0; ok && junk != Junk::Zeros && done < junkBytes; done += block.size()) {
        const size_t n = std::min(block.size(), junkBytes - done);
        ok = pwrite(fd, block.data(), n, off_t(done)) == ssize_t(n);
    }
    ok = ok && pwrite(fd, mp3.data(), mp3.size(), off_t(junkBytes)) == ssize_t(mp3.size());
    return close(fd) == 0 && ok;
}

}  // namespace packwriter
