// Music aliases decode their whole file once at "open" (libmpg123, 16-bit
// samples) into one OpenAL buffer on a listener-relative source, so play,
// pause, resume, repeat, seek and volume are source operations.
#include "Shim/WinMM/MciShim.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <mpg123.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "Files/IO/Win32/LoadSave.h"
#include "Platform/MemoryManager.h"

namespace {

// Decoded music is held whole; this bounds what one file may become.
constexpr size_t kMaxDecodedBytes = size_t(512) << 20;

struct MusicAlias {
    ALuint buffer = 0;
    ALuint source = 0;
    bool stopped = true;  // "stop" or never played: the mode reads "stopped"
};

std::map<std::string, MusicAlias> g_Aliases;
MciCdDrive g_CdDrive;

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Words split on blanks; a word in double quotes keeps its blanks.
std::vector<std::string> Words(const char* text) {
    std::vector<std::string> out;
    const char* p = text;
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        std::string w;
        if (*p == '"') {
            ++p;
            while (*p && *p != '"') w.push_back(*p++);
            if (*p == '"') ++p;
        } else {
            while (*p && *p != ' ' && *p != '\t') w.push_back(*p++);
        }
        out.push_back(w);
    }
    return out;
}

bool Decode(const unsigned char* bytes, int size, std::vector<unsigned char>* pcm, long* rate, int* channels) {
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh) return false;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; i++) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    bool ok = mpg123_open_feed(mh) == MPG123_OK && mpg123_feed(mh, bytes, size_t(size)) == MPG123_OK;
    *rate = 0;
    *channels = 0;
    unsigned char chunk[16384];
    while (ok) {
        size_t done = 0;
        int r = mpg123_read(mh, chunk, sizeof chunk, &done);
        if (r == MPG123_NEW_FORMAT) {
            int encoding = 0;
            if (*rate != 0) break;  // a second format mid-file: keep what came first
            mpg123_getformat(mh, rate, channels, &encoding);
            continue;
        }
        if (done > 0 && *rate != 0) {
            if (pcm->size() + done > kMaxDecodedBytes) break;
            pcm->insert(pcm->end(), chunk, chunk + done);
        }
        if (r != MPG123_OK) break;  // MPG123_NEED_MORE at the end of the fed bytes, or an error
    }
    mpg123_delete(mh);
    size_t frame = size_t(*channels) * 2;
    return ok && *rate > 0 && (*channels == 1 || *channels == 2) && pcm->size() >= frame;
}

MCIERROR OpenMusic(const std::vector<std::string>& w) {
    // open <path> type mpegvideo alias <name>
    std::string type, alias;
    for (size_t i = 2; i + 1 < w.size(); i++) {
        std::string k = Lower(w[i]);
        if (k == "type") type = Lower(w[++i]);
        else if (k == "alias") alias = Lower(w[++i]);
    }
    if (w.size() < 2 || type != "mpegvideo" || alias.empty()) return MCI_ERR_UNKNOWN_COMMAND;
    if (g_Aliases.count(alias)) return MCI_ERR_ALIAS_IN_USE;
    if (!alcGetCurrentContext()) return MCI_ERR_NO_AUDIO_DEVICE;
    int size = 0;
    unsigned char* bytes = LoadSave_ReadFile(w[1].c_str(), &size);
    if (!bytes) return MCI_ERR_FILE_NOT_FOUND;
    std::vector<unsigned char> pcm;
    long rate = 0;
    int channels = 0;
    bool decoded = Decode(bytes, size, &pcm, &rate, &channels);
    MemoryManager::Free(bytes);
    if (!decoded) return MCI_ERR_BAD_FILE;
    pcm.resize(pcm.size() - pcm.size() % (size_t(channels) * 2));
    MusicAlias a;
    alGetError();
    alGenBuffers(1, &a.buffer);
    alBufferData(a.buffer, channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, pcm.data(), ALsizei(pcm.size()),
                 ALsizei(rate));
    alGenSources(1, &a.source);
    alSourcei(a.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(a.source, AL_POSITION, 0, 0, 0);
    alSourcei(a.source, AL_BUFFER, ALint(a.buffer));
    if (alGetError() != AL_NO_ERROR) {
        if (alIsSource(a.source)) alDeleteSources(1, &a.source);
        if (alIsBuffer(a.buffer)) alDeleteBuffers(1, &a.buffer);
        return MCI_ERR_NO_AUDIO_DEVICE;
    }
    g_Aliases[alias] = a;
    return MCI_NO_ERROR;
}

void CloseMusic(MusicAlias* a) {
    if (!alcGetCurrentContext()) return;  // the context took its sources with it
    alSourceStop(a->source);
    alSourcei(a->source, AL_BUFFER, 0);
    alDeleteSources(1, &a->source);
    alDeleteBuffers(1, &a->buffer);
}

ALint State(const MusicAlias& a) {
    ALint state = AL_INITIAL;
    alGetSourcei(a.source, AL_SOURCE_STATE, &state);
    return state;
}

MCIERROR MusicCommand(const std::string& verb, MusicAlias* a, const std::vector<std::string>& w, std::string* answer) {
    std::vector<std::string> rest;
    for (size_t i = 2; i < w.size(); i++) rest.push_back(Lower(w[i]));
    auto is = [&](std::initializer_list<const char*> words) {
        if (rest.size() != words.size()) return false;
        size_t i = 0;
        for (const char* word : words) {
            if (rest[i++] != word) return false;
        }
        return true;
    };
    if (verb == "play") {
        bool repeat = is({"repeat"});
        if (!repeat && !rest.empty()) return MCI_ERR_BAD_PARAMETER;
        alSourcei(a->source, AL_LOOPING, repeat ? AL_TRUE : AL_FALSE);
        alSourcePlay(a->source);
        a->stopped = false;
        return MCI_NO_ERROR;
    }
    if (verb == "pause" && rest.empty()) {
        if (State(*a) == AL_PLAYING) alSourcePause(a->source);
        return MCI_NO_ERROR;
    }
    if (verb == "resume" && rest.empty()) {
        if (State(*a) == AL_PAUSED) alSourcePlay(a->source);
        return MCI_NO_ERROR;
    }
    if (verb == "stop" && rest.empty()) {
        if (State(*a) == AL_PLAYING) alSourcePause(a->source);  // stop keeps the position
        a->stopped = true;
        return MCI_NO_ERROR;
    }
    if (verb == "seek" && is({"to", "start"})) {
        alSourceRewind(a->source);
        a->stopped = true;
        return MCI_NO_ERROR;
    }
    if (verb == "set" && (is({"time", "format", "milliseconds"}) || is({"time", "format", "ms"}) ||
                          is({"seek", "exactly", "on"}) || is({"seek", "exactly", "off"})))
        return MCI_NO_ERROR;
    if (verb == "setaudio" && rest.size() == 3 && rest[0] == "volume" && rest[1] == "to") {
        char* end = nullptr;
        long v = std::strtol(rest[2].c_str(), &end, 10);
        if (end == rest[2].c_str() || *end) return MCI_ERR_BAD_PARAMETER;
        alSourcef(a->source, AL_GAIN, float(std::clamp(v, 0L, 1000L)) / 1000.0f);
        return MCI_NO_ERROR;
    }
    if (verb == "status" && is({"mode"})) {
        ALint state = State(*a);
        *answer = state == AL_PLAYING ? "playing" : state == AL_PAUSED && !a->stopped ? "paused" : "stopped";
        return MCI_NO_ERROR;
    }
    if (verb == "status" && (is({"position"}) || is({"length"}))) {
        ALint bytes = 0, bits = 16, channels = 1, freq = 1;
        alGetBufferi(a->buffer, AL_SIZE, &bytes);
        alGetBufferi(a->buffer, AL_BITS, &bits);
        alGetBufferi(a->buffer, AL_CHANNELS, &channels);
        alGetBufferi(a->buffer, AL_FREQUENCY, &freq);
        long long ms = 0;
        if (rest[0] == "length") {
            long long frames = (bits > 0 && channels > 0) ? bytes / (bits / 8 * channels) : 0;
            ms = freq > 0 ? frames * 1000 / freq : 0;
        } else {
            ALfloat seconds = 0;
            alGetSourcef(a->source, AL_SEC_OFFSET, &seconds);
            ms = (long long)(seconds * 1000.0f);
        }
        *answer = std::to_string(ms);
        return MCI_NO_ERROR;
    }
    return MCI_ERR_UNKNOWN_COMMAND;
}

MCIERROR Send(const char* command, std::string* answer) {
    std::vector<std::string> w = Words(command);
    if (w.size() < 2) return MCI_ERR_UNKNOWN_COMMAND;
    const std::string verb = Lower(w[0]);
    const std::string target = Lower(w[1]);
    if (target == "cdaudio") return g_CdDrive ? g_CdDrive(command, answer) : MCI_ERR_NO_DRIVE;
    if (verb == "open") return OpenMusic(w);
    auto it = g_Aliases.find(target);
    if (it == g_Aliases.end()) return MCI_ERR_NOT_OPEN;
    if (verb == "close" && w.size() == 2) {
        CloseMusic(&it->second);
        g_Aliases.erase(it);
        return MCI_NO_ERROR;
    }
    if (!alcGetCurrentContext()) return MCI_ERR_NO_AUDIO_DEVICE;
    return MusicCommand(verb, &it->second, w, answer);
}

}  // namespace

MCIERROR mciSendStringA(const char* command, char* answer, unsigned answerSize, void*) {
    std::string text;
    MCIERROR e = command ? Send(command, &text) : MCI_ERR_UNKNOWN_COMMAND;
    if (answer && answerSize > 0) {
        size_t n = std::min<size_t>(text.size(), answerSize - 1);
        std::memcpy(answer, text.data(), n);
        answer[n] = '\0';
    }
    return e;
}

bool mciGetErrorStringA(MCIERROR error, char* text, unsigned size) {
    static const char* const kTexts[] = {
        "The command completed.",
        "The command is not understood.",
        "The device or alias is not open.",
        "The file cannot be opened.",
        "The file cannot be decoded as MP3 audio.",
        "The alias is already in use.",
        "There is no CD drive.",
        "A parameter is missing or out of range.",
        "No audio device is open.",
    };
    if (!text || size == 0) return false;
    bool known = error < std::size(kTexts);
    const char* t = known ? kTexts[error] : "Unknown error.";
    size_t n = std::min<size_t>(std::strlen(t), size - 1);
    std::memcpy(text, t, n);
    text[n] = '\0';
    return known;
}

void Mci_SetCdDrive(MciCdDrive drive) { g_CdDrive = std::move(drive); }

void Mci_CloseAll() {
    for (auto& [name, alias] : g_Aliases) CloseMusic(&alias);
    g_Aliases.clear();
}

int Mci_OpenCount() { return int(g_Aliases.size()); }
