// Device start and end through freealut, the legacy sound hardware (slots,
// four sources per sound, fades, master volume), MP3 music through the media
// control interface, and the per-frame tick of both engines.
#include "Files/Sound/Sound_Main.h"

#include <AL/al.h>
#include <AL/alut.h>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Code/Value.h"
#include "Files/Debug/Profiler.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Option/CommandLine.h"
#include "Files/Option/Option_Main.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/CSound.h"
#include "Files/Sound/Sound_Services.h"
#include "Shim/WinMM/MciShim.h"


namespace {

constexpr int kSources = 4;
constexpr size_t kCommandLimit = 1024;  // an MCI command with its terminator

struct HardwareSound {
    ALuint buffer = 0;
    ALuint sources[kSources] = {};
    int next = 0;
    float volume = 1.0f;
    float step = 0.0f;
    int fadeFrames = 0;
};

struct Slot {
    bool used = false;
    bool pausedByPauseAll = false;
    int kind = 0;
    HardwareSound* sound = nullptr;
};

struct Music {
    std::string name;       // the file that plays, "" when none
    std::string reference;  // the sound file name SoundSlot_Play last sent
    int alias = 0;          // 0: no alias open
    float volume = 1.0f;
    float step = 0.0f;
    int fadeFrames = 0;
};

bool g_HardwareInitialised = false;
float g_MasterVolume = 1.0f;
std::vector<Slot> g_Slots;
Music g_Music;

// A device being opened on a worker while the package is read and the window
// made. Only the main thread starts, takes or drops it; the worker's results
// are read after the join. `done` lets the frame see, without waiting, that
// the join would not block.
struct DeviceOpening {
    std::thread worker;
    bool opened = false;
    ALenum error = ALUT_ERROR_NO_ERROR;
    std::atomic<bool> done{false};
};
DeviceOpening* g_Opening = nullptr;
void (*g_OpeningHook)() = nullptr;

// Preparation's sound step put off until the device has opened: it runs
// whole at the first use of the device, or in the first frame that finds
// the worker done. `framesMissed` counts the frame ticks it missed.
struct DeferredStart {
    bool waiting = false;
    int framesMissed = 0;
};
DeferredStart g_Deferred;

bool OpeningDone() { return g_Opening == nullptr || g_Opening->done.load(std::memory_order_acquire); }

// True when an opening was under way; its outcome in *opened and *error.
bool TakeOpening(bool* opened, ALenum* error) {
    if (g_Opening == nullptr) return false;
    g_Opening->worker.join();
    *opened = g_Opening->opened;
    *error = g_Opening->error;
    delete g_Opening;
    g_Opening = nullptr;
    return true;
}

// An opening nobody took (no preparation, "-noaudio" after all, the process
// ending) closes its device again, so the next start finds none.
void DropOpening() {
    bool opened = false;
    ALenum error = ALUT_ERROR_NO_ERROR;
    if (TakeOpening(&opened, &error) && opened) alutExit();
}

void LogALErrors() {
    if (ALenum e = alGetError()) DebugConsole->Output("AL Error : %08x(%d)\n", unsigned(e), int(e));
    if (ALenum e = alutGetError()) DebugConsole->Output("ALUT Error : %s\n", alutGetErrorString(e));
}

bool ValidSlot(int slot) { return slot >= 0 && size_t(slot) < g_Slots.size() && g_Slots[size_t(slot)].used; }
HardwareSound* SoundOf(int slot) { return ValidSlot(slot) ? g_Slots[size_t(slot)].sound : nullptr; }

HardwareSound* Load(const uint8_t* image, uint32_t size) {
    if (AudioDisabled || !g_HardwareInitialised || !image) return nullptr;
    if (const char* fault = Sound_WAVImageFault(image, size)) {
        const ALenum e = ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA;
        DebugConsole->Output("ALUT error on load %08x(%d) : %s (%s)\n", unsigned(e), int(e), alutGetErrorString(e),
                             fault);
        return nullptr;
    }
    alGetError();
    alutGetError();
    ALuint buffer = alutCreateBufferFromFileImage(image, ALsizei(size));
    if (ALenum e = alutGetError(); e != ALUT_ERROR_NO_ERROR || buffer == AL_NONE) {
        DebugConsole->Output("ALUT error on load %08x(%d) : %s\n", unsigned(e), int(e), alutGetErrorString(e));
        return nullptr;
    }
    if (ALenum e = alGetError(); e != AL_NO_ERROR) {
        DebugConsole->Output("AL error on load %08x(%d)\n", unsigned(e), int(e));
        alDeleteBuffers(1, &buffer);
        return nullptr;
    }
    auto* s = new HardwareSound();
    s->buffer = buffer;
    alGenSources(kSources, s->sources);
    LogALErrors();
    for (ALuint src : s->sources) alSourcei(src, AL_BUFFER, ALint(buffer));
    LogALErrors();
    return s;
}

void Unload(HardwareSound* s) {
    if (!s) return;
    if (g_HardwareInitialised) {
        alSourceStopv(kSources, s->sources);
        for (ALuint src : s->sources) alSourcei(src, AL_BUFFER, 0);
        alDeleteSources(kSources, s->sources);
        alDeleteBuffers(1, &s->buffer);
        alGetError();
    }
    delete s;
}

ALint State(ALuint source) {
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

void Play(HardwareSound* s, bool loop) {
    if (!s) return;
    ALuint src = s->sources[s->next];
    s->next = (s->next + 1) % kSources;
    alSourcef(src, AL_GAIN, s->volume * g_MasterVolume);
    alSourcei(src, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcePlay(src);
    LogALErrors();
}

void Stop(HardwareSound* s) {
    if (!s) return;
    alSourceStopv(kSources, s->sources);
    LogALErrors();
}

bool Playing(HardwareSound* s) {
    if (!s) return false;
    for (ALuint src : s->sources) {
        if (State(src) == AL_PLAYING) return true;
    }
    return false;
}

// One media control command; false (with its message logged) on failure.
// The message takes the command's subject (a path or nothing) and the
// error text.
bool Mci(const std::string& command, const char* failure, const char* subject = nullptr, MCIERROR* error = nullptr) {
    MCIERROR e = mciSendStringA(command.c_str(), nullptr, 0, nullptr);
    if (error) *error = e;
    if (e == MCI_NO_ERROR) return true;
    char text[1024];
    mciGetErrorStringA(e, text, sizeof text);
    if (subject) DebugConsole->Output(failure, subject, text);
    else DebugConsole->Output(failure, text);
    return false;
}

std::string Alias() { return "MediaFile" + std::to_string(g_Music.alias); }

// The alias's mode ("" when it cannot be read), logging a failed query.
std::string MusicMode(const char* failure) {
    char answer[1024] = {};
    std::string command = "status " + Alias() + " mode";
    MCIERROR e = mciSendStringA(command.c_str(), answer, sizeof answer, nullptr);
    if (e != MCI_NO_ERROR) {
        if (failure) {
            char text[1024];
            mciGetErrorStringA(e, text, sizeof text);
            DebugConsole->Output(failure, text);
        }
        return "";
    }
    return answer;
}

bool EqualsNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

void SetMusicVolume(float v) {
    if (g_Music.alias == 0) return;
    int n = Real_TruncToInt32(double(v) * 1000.0);
    std::string command = "setaudio " + Alias() + " volume to " + std::to_string(n);
    MCIERROR e = mciSendStringA(command.c_str(), nullptr, 0, nullptr);
    if (e != MCI_NO_ERROR) {
        char text[1024];
        mciGetErrorStringA(e, text, sizeof text);
        DebugConsole->Output("error setting mp3 volume to %g(%d) - %s\n", double(v), n, text);
    }
}

// The file a music name stands for: an absolute name as it is, any other in
// the game's folder.
std::string MusicPath(const char* name) {
    if (name[0] == '/' || name[0] == '\\') {
        std::string path = name;
        for (char& c : path) {
            if (c == '\\') c = '/';
        }
        return path;
    }
    char mapped[LOADSAVE_PATH_MAX];
    LoadSave_GetBundlePath(mapped, name);
    return mapped;
}

// The music sound's name is what the player is told of when its file is
// not there: the debug line is seen only where it is asked for.
void StartMusic(const char* name, const char* sound, bool loop) {
    std::string path = MusicPath(name);
    g_Music.alias++;
    // A song that ended by itself keeps its alias open, and after a stop the
    // numbers start over: a later song taking that number closes it first,
    // or its open would fail on a name in use and the song not play.
    if (EqualsNoCase(MusicMode(nullptr), "stopped")) mciSendStringA(("close " + Alias()).c_str(), nullptr, 0, nullptr);
    std::string open = "open \"" + path + "\" type mpegvideo alias " + Alias();
    // Music that cannot play says so on the terminal once per file, as a
    // missing file does: the debug line alone leaves the player in silence.
    if (const char* fault = Sound_MusicPathFault(path.c_str())) {
        DebugConsole->Output("error opening mp3 file %s - %s\n", name, "the path cannot be opened");
        Console_TerminalOnce(("music file " + path).c_str(), "larkspire: the music %s plays nothing: %s", sound, fault);
        return;
    }
    MCIERROR opened = MCI_NO_ERROR;
    if (!Mci(open, "error opening mp3 file %s - %s\n", path.c_str(), &opened)) {
        if (opened == MCI_ERR_FILE_NOT_FOUND)
            Console_TerminalOnce(("music file " + path).c_str(),
                                 "larkspire: the music %s plays nothing: there is no file %s", sound, path.c_str());
        else if (opened == MCI_ERR_BAD_FILE)
            Console_TerminalOnce(("music file " + path).c_str(),
                                 "larkspire: the music %s plays nothing: the file %s holds no MPEG audio that decodes",
                                 sound, path.c_str());
        return;
    }
    if (!Mci("set " + Alias() + " time format milliseconds", "error opening set file time format for %s - %s\n",
             path.c_str()))
        return;
    if (!Mci("set " + Alias() + " seek exactly on", "error opening set file seek exactly for %s - %s\n", path.c_str()))
        return;
    if (!Mci("play " + Alias() + (loop ? " repeat" : ""), "error playing file for %s - %s\n", path.c_str())) return;
    SetMusicVolume(g_Music.volume);
}

void CloseMusicAlias() {
    if (g_Music.alias == 0) return;
    std::string mode = MusicMode(nullptr);
    if (EqualsNoCase(mode, "playing") || EqualsNoCase(mode, "paused")) {
        Mci("seek " + Alias() + " to start", "error stopping mp3 file seeking - %s\n");
        Mci("stop " + Alias(), "error stopping mp3 - %s\n");
        Mci("close " + Alias(), "error closing mp3 - %s\n");
        g_Music.alias = 0;
    }
    // A song that ended by itself keeps its alias open (it still answers
    // its status); the next song takes the next alias number.
}

bool EndsWith(const char* name, const char* tail) {
    size_t n = std::strlen(name), t = std::strlen(tail);
    return n >= t && std::memcmp(name + n - t, tail, t) == 0;
}

bool IsMidiName(const char* name) { return EndsWith(name, ".mid") || EndsWith(name, ".midi"); }

uint32_t LE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

const char* Sound_WAVImageFault(const uint8_t* image, uint32_t size) {
    if (image == nullptr || size < 12 || std::memcmp(image, "RIFF", 4) != 0 || std::memcmp(image + 8, "WAVE", 4) != 0)
        return "not a RIFF WAVE image";
    bool haveFormat = false;
    for (uint32_t at = 12;;) {
        if (size - at < 8) return "no data chunk";
        const uint8_t* chunk = image + at;
        const uint32_t length = LE32(chunk + 4);
        if (length > size - at - 8) return "a chunk runs past the image";
        if (std::memcmp(chunk, "data", 4) == 0) return haveFormat ? nullptr : "data before the format chunk";
        if (length % 2 != 0) return "a chunk of odd size before the data";
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16) return "a format chunk too short";
            const uint16_t format = LE16(chunk + 8), channels = LE16(chunk + 10), bits = LE16(chunk + 22);
            const uint32_t rate = LE32(chunk + 12);
            if (channels < 1 || channels > 2 || rate == 0) return "a channel count or rate out of range";
            if (!(format == 1 && (bits == 8 || bits == 16)) && !(format == 7 && bits == 8))
                return "a sample format other than 8- or 16-bit PCM or mu-law";
            haveFormat = true;
        }
        at += 8 + length;
    }
}

const char* Sound_MusicPathFault(const char* path) {
    // The open command with the longest alias number there can be.
    static const size_t kCommandAround = std::strlen("open \"\" type mpegvideo alias MediaFile") + 10;
    if (path == nullptr || path[0] == '\0') return "its file has no name";
    if (std::strchr(path, '"') != nullptr)
        return "its file's name holds a double quote, which the music player's open command cannot carry";
    if (std::strlen(path) + kCommandAround >= kCommandLimit)
        return "its file's path is too long for the music player's open command";
    return nullptr;
}

bool Sound_IsMusicName(const char* name) { return name != nullptr && (EndsWith(name, ".mp3") || IsMidiName(name)); }

const char* Sound_MusicFault(const char* name) {
    if (!Sound_IsMusicName(name)) return nullptr;
    std::string file = name;
    if (IsMidiName(name)) file.erase(file.rfind(".mid")), file += ".mp3";  // as PlayMIDI names it
    const std::string path = MusicPath(file.c_str());
    if (const char* fault = Sound_MusicPathFault(path.c_str())) return fault;
    switch (Mci_MusicFileFault(path.c_str())) {
        case MCI_NO_ERROR: return nullptr;
        case MCI_ERR_FILE_NOT_FOUND: return "the music file it plays is not in the game's folder";
        default: return "the music file it plays holds no MPEG audio frame that decodes";
    }
}

// --- start and end -----------------------------------------------------------

void Sound_OpenDeviceInBackground() {
    if (g_NoAudio || g_HardwareInitialised || g_Opening != nullptr) return;
    static const bool dropAtExit = [] { return std::atexit(DropOpening) == 0; }();
    (void)dropAtExit;
    auto* opening = new DeviceOpening;
    try {
        opening->worker = std::thread([opening, hook = g_OpeningHook] {
            if (hook) hook();
            opening->opened = alutInit(nullptr, nullptr) == AL_TRUE;
            if (!opening->opened) opening->error = alutGetError();
            opening->done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        delete opening;  // no thread to be had: the device opens at preparation
        return;
    }
    g_Opening = opening;
}

bool Sound_DeviceOpeningPending() { return g_Opening != nullptr; }
void Sound_SetOpeningHook(void (*hook)()) { g_OpeningHook = hook; }

namespace {

bool PrepareNow() {
    Sound_InitHardware();
    if (!Sound_Prepare()) return false;
    Audio_PrepareSounds();
    return true;
}

// The step as preparation would have run it, then (unless the frame is
// about to tick anyway) the one tick that applies the volumes the step set,
// when frames have gone by since: every fade it sets lasts one frame.
void FinishDeferredStart(bool inTick) {
    const int missed = g_Deferred.framesMissed;
    g_Deferred = DeferredStart();
    PrepareNow();  // preloading has no failure of its own to report here
    if (!inTick && missed > 0) SoundHardware::Tick();
}

}  // namespace

bool Sound_PrepareGame() {
    if (g_NoAudio || OpeningDone()) return PrepareNow();
    // Preloading never fails but for the device, which reports itself when
    // the step runs: the step waits whole.
    AudioDisabled = false;
    AudioEngineInUse = Option_AudioEngine();
    g_Deferred = DeferredStart{true, 0};
    return true;
}

void Sound_AwaitDevice() {
    if (g_Deferred.waiting) FinishDeferredStart(false);
}

bool Sound_DeviceStartDeferred() { return g_Deferred.waiting; }

void SoundHardware::Init() {
    if (AudioDisabled) {
        DropOpening();
        return;
    }
    g_Music = Music();
    bool opened = false;
    ALenum error = ALUT_ERROR_NO_ERROR;
    if (!TakeOpening(&opened, &error)) {
        opened = alutInit(nullptr, nullptr) == AL_TRUE;
        if (!opened) error = alutGetError();
    }
    if (!opened) {
        // No device: the game runs on without sound, as with "-noaudio".
        DebugConsole->Output("ALUT error on init: %s\n", alutGetErrorString(error));
        AudioDisabled = true;
        return;
    }
    g_HardwareInitialised = true;
    LogALErrors();
}

bool SoundHardware::Initialised() { return g_HardwareInitialised; }

void SoundHardware::Quit() {
    g_Deferred = DeferredStart();
    DropOpening();
    if (AudioDisabled || !g_HardwareInitialised) return;
    Audio_Quit();
    // Music plays on the device, so it stops before the device closes.
    Mci_CloseAll();
    g_Music = Music();
    for (Slot& s : g_Slots) Unload(s.sound);
    g_Slots.clear();
    Sound_ForgetSlots();
    alutExit();
    g_HardwareInitialised = false;
    g_MasterVolume = 1.0f;
}

void Sound_InitHardware() {
    AudioDisabled = g_NoAudio;
    AudioEngineInUse = Option_AudioEngine();
    g_MasterVolume = 1.0f;
    for (Slot& s : g_Slots) Unload(s.sound);
    g_Slots.clear();
    Sound_ForgetSlots();
    SoundHardware::Init();
    Audio_Init();
}

void Sound_Tick() {
    if (AudioDisabled) return;
    bool measuring = g_ProfilerMeasuring;
    if (measuring) CProfiler::Push(6, 17);
    if (g_Deferred.waiting) {
        if (OpeningDone()) {
            FinishDeferredStart(true);
        } else {
            g_Deferred.framesMissed++;
            if (measuring && g_ProfilerMeasuring) CProfiler::Pop();
            return;
        }
    }
    if (AudioDisabled) {
        if (measuring && g_ProfilerMeasuring) CProfiler::Pop();
        return;
    }
    if (g_HardwareInitialised) SoundHardware::Tick();
    Audio_Tick();
    if (measuring && g_ProfilerMeasuring) CProfiler::Pop();
}

// --- master volume and fades ----------------------------------------------------

void SoundHardware::SetMasterVolume(float volume) { g_MasterVolume = volume; }
float SoundHardware::GetMasterVolume() { return g_MasterVolume; }
void Sound_SetMasterVolume(float volume) { SoundHardware::SetMasterVolume(volume); }

void SoundHardware::Tick() {
    if (AudioDisabled || !g_HardwareInitialised || Audio_IsSuspended()) return;
    Audio_CheckALError("SoundHardware::Tick");
    // A music file is looked through by its song's thread after it opened:
    // one with nothing to play is said here, as its opening would have.
    for (const MciStreamFailure& f : Mci_TakeStreamFailures()) {
        char text[1024];
        mciGetErrorStringA(f.error, text, sizeof text);
        DebugConsole->Output("error opening mp3 file %s - %s\n", f.path.c_str(), text);
        Console_TerminalOnce(("music file " + f.path).c_str(),
                             "larkspire: the music file %s plays nothing: it holds no MPEG audio that decodes",
                             f.path.c_str());
    }
    for (Slot& slot : g_Slots) {
        HardwareSound* s = slot.sound;
        if (!slot.used || !s || s->fadeFrames <= 0) continue;
        s->volume += s->step;
        s->volume = s->volume < 0.0f ? 0.0f : (s->volume > 1.0f ? 1.0f : s->volume);
        s->fadeFrames--;
        for (ALuint src : s->sources) {
            if (State(src) == AL_PLAYING) alSourcef(src, AL_GAIN, s->volume * g_MasterVolume);
        }
    }
    if (g_Music.fadeFrames >= 1) {
        g_Music.fadeFrames--;
        g_Music.volume += g_Music.step;
        SetMusicVolume(g_Music.volume);
    }
}

// --- music ---------------------------------------------------------------------

void SoundHardware::PlayMP3(const char* name, bool loop) {
    if (AudioDisabled || !g_HardwareInitialised || !name) return;
    if (!g_Music.name.empty()) StopMusic();
    g_Music.name.assign(name, std::min<size_t>(std::strlen(name), 255));
    StartMusic(g_Music.name.c_str(), name, loop);
}

void SoundHardware::PlayMIDI(const char* name, bool loop) {
    if (AudioDisabled || !g_HardwareInitialised || !name) return;
    if (!g_Music.name.empty()) StopMusic();
    std::string mp3(name, std::min<size_t>(std::strlen(name), 255));
    if (size_t dot = mp3.rfind(".mid"); dot != std::string::npos) mp3.erase(dot);
    mp3 += ".mp3";
    g_Music.name = mp3;
    StartMusic(g_Music.name.c_str(), name, loop);
}

void SoundHardware::StopMusic() {
    g_Music.name.clear();
    CloseMusicAlias();
}

void SoundHardware::PauseMP3() {
    if (AudioDisabled || !g_HardwareInitialised) return;
    Mci("pause " + Alias(), "error pausing mp3 file - %s\n");
}

void SoundHardware::ResumeMP3() {
    if (AudioDisabled || !g_HardwareInitialised) return;
    Mci("resume " + Alias(), "error resuming mp3 file - %s\n");
}

bool SoundHardware::MP3IsPlaying() { return EqualsNoCase(MusicMode("error getting mp3 status - %s\n"), "playing"); }
const char* SoundHardware::MusicName() { return g_Music.name.c_str(); }
int SoundHardware::MusicAlias() { return g_Music.alias; }
float SoundHardware::MP3Volume() { return g_Music.volume; }

// --- slots -----------------------------------------------------------------------

int SoundSlot_Create(int kind, const uint8_t* image, uint32_t size) {
    size_t i = 0;
    while (i < g_Slots.size() && g_Slots[i].used) i++;
    if (i == g_Slots.size()) g_Slots.emplace_back();
    Slot& slot = g_Slots[i];
    slot = Slot();
    slot.used = true;
    slot.kind = kind == 3 ? 1 : kind;
    slot.sound = Load(image, size);
    return int(i);
}

// A released slot gives its sources and buffer back, so sounds discarded and
// restored again and again do not use up the device's sources.
void SoundSlot_Release(int slot) {
    if (!ValidSlot(slot)) return;
    Slot& s = g_Slots[size_t(slot)];
    Unload(s.sound);
    s = Slot();
}

void SoundSlot_Play(const char* fileName, int slot, bool loop) {
    if (AudioDisabled || !ValidSlot(slot)) return;
    const char* name = fileName ? fileName : "";
    if (EndsWith(name, ".mp3")) {
        SoundHardware::PlayMP3(name, loop);
        g_Music.reference = name;
    } else if (IsMidiName(name)) {
        SoundHardware::PlayMIDI(name, loop);
        g_Music.reference = name;
    } else {
        Play(SoundOf(slot), loop);
    }
}

void SoundSlot_Stop(const char* fileName, int slot) {
    if (AudioDisabled) return;
    if (fileName && !g_Music.reference.empty() && g_Music.reference == fileName) {
        SoundHardware::StopMusic();
        g_Music.reference.clear();
        return;
    }
    Stop(SoundOf(slot));
}

bool SoundSlot_IsPlaying(const char* fileName, int slot) {
    if (AudioDisabled) return false;
    if (fileName && !g_Music.reference.empty() && g_Music.reference == fileName) return SoundHardware::MP3IsPlaying();
    return Playing(SoundOf(slot));
}

void SoundSlot_StopAll() {
    if (AudioDisabled) return;
    for (Slot& s : g_Slots) {
        if (s.used) Stop(s.sound);
    }
    SoundHardware::StopMusic();
}

void SoundSlot_SetVolume(int slot, double volume, int timeMs) {
    if (!ValidSlot(slot)) return;
    const Slot& s = g_Slots[size_t(slot)];
    int frames = Audio_FadeFrames(timeMs);
    if (s.kind == 1) {
        g_Music.step = (float(volume) - g_Music.volume) / float(frames);
        g_Music.fadeFrames = frames;
    } else if (s.sound) {
        s.sound->step = (float(volume) - s.sound->volume) / float(frames);
        s.sound->fadeFrames = frames;
    }
}

void SoundSlot_PauseAll() {
    for (Slot& s : g_Slots) {
        if (!s.used || !Playing(s.sound)) continue;
        alSourcePausev(kSources, s.sound->sources);
        s.pausedByPauseAll = true;
    }
}

void SoundSlot_ResumeAll() {
    for (Slot& s : g_Slots) {
        if (!s.used || !s.pausedByPauseAll || !s.sound) continue;
        alSourcePlayv(kSources, s.sound->sources);
        s.pausedByPauseAll = false;
    }
}

int SoundSlot_Count() { return int(g_Slots.size()); }
bool SoundSlot_InUse(int slot) { return ValidSlot(slot); }
bool SoundSlot_HasSound(int slot) { return SoundOf(slot) != nullptr; }
float SoundSlot_Volume(int slot) {
    HardwareSound* s = SoundOf(slot);
    return s ? s->volume : -1.0f;
}
int SoundSlot_FadeFrames(int slot) {
    HardwareSound* s = SoundOf(slot);
    return s ? s->fadeFrames : 0;
}
float SoundSlot_SourceGain(int slot, int source) {
    HardwareSound* s = SoundOf(slot);
    if (!s || source < 0 || source >= kSources) return -1.0f;
    ALfloat gain = -1.0f;
    alGetSourcef(s->sources[source], AL_GAIN, &gain);
    return gain;
}
int SoundSlot_PlayingSources(int slot) {
    HardwareSound* s = SoundOf(slot);
    int n = 0;
    if (s) {
        for (ALuint src : s->sources) n += State(src) == AL_PLAYING ? 1 : 0;
    }
    return n;
}
