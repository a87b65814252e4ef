// The legacy sound hardware: four sources in rotation, fades counted in
// frames, the master volume, and MP3 music through the media control layer.
#include <AL/al.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/Sound_Main.h"
#include "LegacyFixture.h"
#include "MediaChecks.h"
#include "Shim/WinMM/MciShim.h"
#include "support/ConsoleCapture.h"
#include "support/TestSupport.h"

using audiotest::LegacyFixture;

namespace {

void Ticks(int n) {
    for (int i = 0; i < n; i++) Sound_Tick();
}

std::string Mci(const std::string& command) {
    char answer[256] = {};
    mciSendStringA(command.c_str(), answer, sizeof answer, nullptr);
    return answer;
}

// The whole of an MP3 image decoded at once, as -1..1 (mono).
std::vector<float> DecodeAll(const std::string& mp3) {
    std::vector<float> out;
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh) return out;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(mh);
    mpg123_format(mh, 44100, MPG123_MONO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(mh) == MPG123_OK &&
        mpg123_feed(mh, reinterpret_cast<const unsigned char*>(mp3.data()), mp3.size()) == MPG123_OK) {
        for (;;) {
            short chunk[4096];
            size_t done = 0;
            int r = mpg123_read(mh, chunk, sizeof chunk, &done);
            for (size_t i = 0; i < done / 2; i++) out.push_back(chunk[i] / 32768.0f);
            if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
        }
    }
    mpg123_delete(mh);
    return out;
}

// Threads of this process.
int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// Files this process has open under this path.
int OpenFilesNaming(const std::string& file) {
    char* real = realpath(file.c_str(), nullptr);
    const std::string path = real ? real : file;
    std::free(real);
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            char target[4096];
            const ssize_t length = readlink(("/proc/self/fd/" + std::string(e->d_name)).c_str(), target, sizeof target);
            n += length > 0 && std::string(target, size_t(length)) == path;
        }
        closedir(d);
    }
    return n;
}

// Normalised correlation of two runs of samples.
double Correlation(const float* a, const float* b, size_t n) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; i++) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Waits until the song has played out, then until the mixer has written a
// quarter second more (the silence after it), and closes the device.
void PlayOutAndCloseTheCapture(const char* alias) {
    for (int i = 0; i < 6000 && Mci("status " + std::string(alias) + " mode") == "playing"; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Mci("status " + std::string(alias) + " mode"), "stopped");
    const auto captured = [] {
        struct stat st {};
        return stat(audiotest::g_CaptureFile.c_str(), &st) == 0 ? int64_t(st.st_size) : int64_t(0);
    };
    const int64_t atEnd = captured();
    for (int i = 0; i < 6000 && captured() < atEnd + 11025 * 4; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SoundHardware::Quit();  // closes the capture
}

}  // namespace

TEST_F(LegacyFixture, AFifthPlayRestartsTheFirstOfFourSources) {
    StartLegacy({Tone("a.wav", 2.0)});
    CSound* s = Sound_Get(0);
    int slot = s->GetSlot();
    ASSERT_TRUE(SoundSlot_HasSound(slot));
    for (int i = 1; i <= 5; i++) {
        SoundSlot_Play(s->fileName, slot, false);
        EXPECT_EQ(SoundSlot_PlayingSources(slot), std::min(i, 4)) << "play " << i;
    }
    EXPECT_TRUE(SoundSlot_IsPlaying(s->fileName, slot));
    SoundSlot_Stop(s->fileName, slot);
    EXPECT_EQ(SoundSlot_PlayingSources(slot), 0);
    EXPECT_FALSE(SoundSlot_IsPlaying(s->fileName, slot));
}

TEST_F(LegacyFixture, FadesTakeWholeFramesAndReachOnlyPlayingSources) {
    StartLegacy({Tone("a.wav", 5.0)});
    audiotest::g_RoomSpeed = 30;
    CSound* s = Sound_Get(0);
    int slot = s->GetSlot();
    SoundSlot_Play(s->fileName, slot, true);
    // 2000 ms at 30 frames a second: 60 frames.
    SoundSlot_SetVolume(slot, 0.0, 2000);
    EXPECT_EQ(SoundSlot_FadeFrames(slot), 60);
    Ticks(30);
    EXPECT_NEAR(SoundSlot_Volume(slot), 0.5f, 1e-4f);
    EXPECT_NEAR(SoundSlot_SourceGain(slot, 0), 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(SoundSlot_SourceGain(slot, 1), 1.0f);  // never played: untouched
    Ticks(30);
    EXPECT_NEAR(SoundSlot_Volume(slot), 0.0f, 1e-5f);
    EXPECT_EQ(SoundSlot_FadeFrames(slot), 0);
    // Time 0 and time 1 both take one frame; the volume clamps to 0..1.
    for (int time : {0, 1}) {
        SoundSlot_SetVolume(slot, 2.0, time);
        EXPECT_EQ(SoundSlot_FadeFrames(slot), 1);
        Ticks(1);
        EXPECT_FLOAT_EQ(SoundSlot_Volume(slot), 1.0f);
        SoundSlot_SetVolume(slot, 0.0, 0);
        Ticks(1);
    }
}

TEST_F(LegacyFixture, TheMasterVolumeReachesASoundAtItsNextPlayOrFade) {
    StartLegacy({Tone("a.wav", 5.0)});
    CSound* s = Sound_Get(0);
    int slot = s->GetSlot();
    SoundSlot_Play(s->fileName, slot, true);
    Ticks(1);  // the volume the preload set takes its one frame
    Sound_SetMasterVolume(0.5f);
    Ticks(2);
    EXPECT_FLOAT_EQ(SoundSlot_SourceGain(slot, 0), 1.0f);
    SoundSlot_Play(s->fileName, slot, true);
    EXPECT_FLOAT_EQ(SoundSlot_SourceGain(slot, 1), 0.5f);
    SoundSlot_SetVolume(slot, 0.5, 0);
    Ticks(1);
    EXPECT_FLOAT_EQ(SoundSlot_SourceGain(slot, 0), 0.25f);
    EXPECT_FLOAT_EQ(SoundSlot_SourceGain(slot, 1), 0.25f);
}

TEST_F(LegacyFixture, MusicPlaysPausesResumesAndStopsThroughItsAlias) {
    WriteMusic("song.mp3", 660, 3.0);
    StartLegacy({Music("song.mp3")});
    CSound* s = Sound_Get(0);
    int slot = s->GetSlot();
    ASSERT_GE(slot, 0);
    EXPECT_FALSE(SoundSlot_HasSound(slot));  // music plays by name
    SoundSlot_Play(s->fileName, slot, false);
    EXPECT_EQ(SoundHardware::MusicAlias(), 1);
    EXPECT_STREQ(SoundHardware::MusicName(), "song.mp3");
    EXPECT_EQ(Mci("status MediaFile1 mode"), "playing");
    EXPECT_TRUE(SoundSlot_IsPlaying(s->fileName, slot));
    Audio_PauseMusic();  // with the engine off it reaches the music
    EXPECT_EQ(Mci("status MediaFile1 mode"), "paused");
    EXPECT_FALSE(SoundSlot_IsPlaying(s->fileName, slot));
    Audio_ResumeMusic();
    EXPECT_TRUE(SoundSlot_IsPlaying(s->fileName, slot));
    SoundSlot_Stop(s->fileName, slot);
    EXPECT_EQ(SoundHardware::MusicAlias(), 0);
    EXPECT_EQ(Mci_OpenCount(), 0);
    EXPECT_STREQ(SoundHardware::MusicName(), "");
}

TEST_F(LegacyFixture, AMidiNamePlaysTheMp3OfTheSameBaseName) {
    WriteMusic("theme.mp3", 660, 2.0);
    StartLegacy({Music("theme.mid"), Music("intro.midi")});
    CSound* s = Sound_Get(0);
    SoundSlot_Play(s->fileName, s->GetSlot(), true);
    EXPECT_STREQ(SoundHardware::MusicName(), "theme.mp3");
    EXPECT_TRUE(SoundSlot_IsPlaying(s->fileName, s->slot));
    // A missing file says so and plays nothing.
    testsupport::ConsoleCapture console;
    CSound* missing = Sound_Get(1);
    SoundSlot_Play(missing->fileName, missing->GetSlot(), false);
    EXPECT_NE(console.text().find("error opening mp3 file"), std::string::npos);
    EXPECT_FALSE(SoundSlot_IsPlaying(missing->fileName, missing->slot));
}

TEST_F(LegacyFixture, MusicThatEndedByItselfLeavesTheNextSongTheNextAlias) {
    WriteMusic("short.mp3", 660, 0.2);
    StartLegacy({Music("short.mp3")});
    CSound* s = Sound_Get(0);
    SoundSlot_Play(s->fileName, s->GetSlot(), false);
    ASSERT_EQ(SoundHardware::MusicAlias(), 1);
    for (int i = 0; i < 6000 && Mci("status MediaFile1 mode") == "playing"; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Mci("status MediaFile1 mode"), "stopped");
    SoundSlot_Play(s->fileName, s->slot, false);
    EXPECT_EQ(SoundHardware::MusicAlias(), 2);
    // The ended song's alias stays open beside the new one, and still answers.
    EXPECT_EQ(Mci_OpenCount(), 2);
    EXPECT_EQ(Mci("status MediaFile1 mode"), "stopped");
    EXPECT_EQ(Mci("status MediaFile2 mode"), "playing");
    // Stopped, the numbers start over: the next song takes alias 1 from the
    // song that ended there.
    testsupport::ConsoleCapture console;
    SoundSlot_Stop(s->fileName, s->slot);
    EXPECT_EQ(SoundHardware::MusicAlias(), 0);
    SoundSlot_Play(s->fileName, s->slot, false);
    EXPECT_EQ(SoundHardware::MusicAlias(), 1);
    EXPECT_EQ(Mci("status MediaFile1 mode"), "playing");
    EXPECT_EQ(console.text().find("error"), std::string::npos) << console.text();
    EXPECT_EQ(Mci_OpenCount(), 1);
}

// Songs started one after another as the last one ends: each ended song's
// alias stays open and answers, but gives back its thread, its device source
// and its file, so every song plays (the device has a few hundred sources)
// and the process's threads and open files stay few.
TEST_F(LegacyFixture, SongsThatEndOneAfterAnotherEachGiveBackTheirThreadAndSource) {
    // About 10 ms of sound; the encoder's length header lets the decoder
    // drop its padding, so a song lasts little more than that.
    const std::vector<short> blip = packwriter::TonePcm(660, 0.01, 44100, 8000 / 32767.0);
    packwriter::Mp3Form form;
    form.lengthHeader = true;
    const std::string mp3 = packwriter::MakeMp3(blip, 44100, form);
    ASSERT_FALSE(mp3.empty());
    testsupport::WriteFile(m_dir.file("blip.mp3"), mp3);
    const int64_t frames = int64_t(DecodeAll(mp3).size());
    ASSERT_GT(frames, 0);
    StartLegacy({Music("blip.mp3")});
    CSound* s = Sound_Get(0);
    const int slot = s->GetSlot();
    testsupport::ConsoleCapture console;
    const int threadsBefore = ThreadCount();
    int mostThreads = 0;
    // The song that just ended may hold its file until the next command.
    const std::string path = m_dir.file("blip.mp3");
    ASSERT_EQ(OpenFilesNaming(path), 0);
    int mostFiles = 0;
    constexpr int kSongs = 300;
    for (int song = 1; song <= kSongs; song++) {
        SoundSlot_Play(s->fileName, slot, false);
        ASSERT_EQ(SoundHardware::MusicAlias(), song);
        const std::string alias = "MediaFile" + std::to_string(song);
        for (int wait = 0; wait < 120000 && Mci("status " + alias + " mode") == "playing"; wait++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mostThreads = std::max(mostThreads, ThreadCount());
        mostFiles = std::max(mostFiles, OpenFilesNaming(path));
        Sound_Tick();  // says any device error the songs left
        ASSERT_EQ(Mci("status " + alias + " mode"), "stopped") << "song " << song << ": " << console.text();
        ASSERT_EQ(Mci_DecodedFrames(alias.c_str()), frames) << "song " << song;
    }
    EXPECT_EQ(Mci_OpenCount(), kSongs);
    EXPECT_LE(mostThreads, threadsBefore + 3);
    EXPECT_LE(mostFiles, 1);
    // An ended song still answers for its length and position, and plays again.
    const std::string length = std::to_string(frames * 1000 / 44100);
    EXPECT_EQ(Mci("status MediaFile1 length"), length);
    EXPECT_EQ(Mci("status MediaFile1 position"), length);
    EXPECT_EQ(mciSendStringA("play MediaFile1", nullptr, 0, nullptr), MCI_NO_ERROR);
    for (int wait = 0; wait < 120000 && Mci_DecodedFrames("MediaFile1") < 2 * frames; wait++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Mci_DecodedFrames("MediaFile1"), 2 * frames);
    // The others take a volume and a seek without their source.
    EXPECT_EQ(mciSendStringA("setaudio MediaFile2 volume to 500", nullptr, 0, nullptr), MCI_NO_ERROR);
    EXPECT_EQ(mciSendStringA("seek MediaFile2 to start", nullptr, 0, nullptr), MCI_NO_ERROR);
    EXPECT_EQ(Mci("status MediaFile2 position"), "0");
    Sound_Tick();
    EXPECT_EQ(console.text().find("error"), std::string::npos) << console.text();
    SoundSlot_Stop(s->fileName, slot);
}

// A command that lands as a song plays out: the song's thread marks the end
// and returns after the command last looked at the song and before it acts.
// The seam holds the command there, starts the song from the command's own
// thread (so it cannot have ended before) and lets the command go on only
// once the song's thread has returned. The command still finds a song that
// plays: played again after "seek", or going round with "repeat".
TEST_F(LegacyFixture, ACommandThatLandsAsTheSongEndsFindsItPlayableStill) {
    const std::string mp3 = packwriter::MakeToneMp3(660, 0.2);
    testsupport::WriteFile(m_dir.file("end.mp3"), mp3);
    const int64_t frames = int64_t(DecodeAll(mp3).size());
    ASSERT_GT(frames, 0);
    StartLegacy({Music("end.mp3")});
    struct Returns {
        std::mutex lock;
        std::condition_variable changed;
        int count = 0;
    } returns;
    std::function<void()> held;  // what the next command's seam runs, once
    struct Seams {
        Seams(Returns* r, std::function<void()>* held) {
            Mci_SetSongReturnHook([r](const char*) {
                std::lock_guard<std::mutex> hold(r->lock);
                r->count++;
                r->changed.notify_all();
            });
            Mci_SetBeforeCommandHook([held](const char*) {
                std::function<void()> run = std::move(*held);
                *held = nullptr;
                if (run) run();
            });
        }
        ~Seams() {
            Mci_CloseAll();  // no song's thread is left to call the hook
            Mci_SetSongReturnHook(nullptr);
            Mci_SetBeforeCommandHook(nullptr);
        }
    } seams(&returns, &held);
    const auto playOutInTheWindow = [&](const std::string& alias) {
        held = [&returns, alias] {
            std::unique_lock<std::mutex> hold(returns.lock);
            const int before = returns.count;
            hold.unlock();
            EXPECT_EQ(mciSendStringA(("play " + alias).c_str(), nullptr, 0, nullptr), MCI_NO_ERROR);
            hold.lock();
            EXPECT_TRUE(returns.changed.wait_for(hold, std::chrono::seconds(120), [&] { return returns.count > before; }))
                << "the song's thread did not return";
        };
    };
    const std::string open = "open \"" + m_dir.file("end.mp3") + "\" type mpegvideo alias ";
    testsupport::ConsoleCapture console;

    // "seek to start" held while the song ends, then "play": the whole song again.
    ASSERT_EQ(mciSendStringA((open + "MediaFile1").c_str(), nullptr, 0, nullptr), MCI_NO_ERROR);
    playOutInTheWindow("MediaFile1");
    EXPECT_EQ(mciSendStringA("seek MediaFile1 to start", nullptr, 0, nullptr), MCI_NO_ERROR);
    EXPECT_FALSE(held) << "the seam was not reached";
    EXPECT_EQ(Mci_DecodedFrames("MediaFile1"), frames);
    EXPECT_EQ(Mci("status MediaFile1 position"), "0");
    EXPECT_EQ(mciSendStringA("play MediaFile1", nullptr, 0, nullptr), MCI_NO_ERROR);
    for (int wait = 0; wait < 24000 && Mci("status MediaFile1 mode") == "playing"; wait++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Mci("status MediaFile1 mode"), "stopped");
    EXPECT_EQ(Mci_DecodedFrames("MediaFile1"), 2 * frames);
    EXPECT_EQ(mciSendStringA("close MediaFile1", nullptr, 0, nullptr), MCI_NO_ERROR);

    // "play repeat" held while the song ends: it goes round.
    ASSERT_EQ(mciSendStringA((open + "MediaFile2").c_str(), nullptr, 0, nullptr), MCI_NO_ERROR);
    playOutInTheWindow("MediaFile2");
    EXPECT_EQ(mciSendStringA("play MediaFile2 repeat", nullptr, 0, nullptr), MCI_NO_ERROR);
    EXPECT_FALSE(held) << "the seam was not reached";
    for (int wait = 0; wait < 24000 && Mci_DecodedFrames("MediaFile2") <= 3 * frames; wait++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(Mci_DecodedFrames("MediaFile2"), 3 * frames) << "went round fewer than twice";
    EXPECT_EQ(Mci("status MediaFile2 mode"), "playing");
    EXPECT_EQ(mciSendStringA("close MediaFile2", nullptr, 0, nullptr), MCI_NO_ERROR);
    Sound_Tick();
    EXPECT_EQ(console.text().find("error"), std::string::npos) << console.text();
}

// When the system has no thread to give, a song that cannot have the one
// that plays it does not play and says why, and the game goes on; one that
// cannot have its length counted on a thread of its own plays with the
// length its header gives.
TEST_F(LegacyFixture, ASongThatCannotHaveAThreadSaysSoAndTheGameGoesOn) {
    const std::vector<short> tone = packwriter::TonePcm(660, 0.3, 44100, 8000 / 32767.0);
    packwriter::Mp3Form form;
    form.lengthHeader = true;
    const std::string mp3 = packwriter::MakeMp3(tone, 44100, form);
    testsupport::WriteFile(m_dir.file("song.mp3"), mp3);
    const std::string length = std::to_string(int64_t(DecodeAll(mp3).size()) * 1000 / 44100);
    StartLegacy({Music("song.mp3")});
    CSound* s = Sound_Get(0);
    const int slot = s->GetSlot();
    struct CheckSet {
        explicit CheckSet(std::function<bool(const char*)> check) { Mci_SetThreadStartCheck(std::move(check)); }
        ~CheckSet() { Mci_SetThreadStartCheck(nullptr); }
    };
    {
        testsupport::ConsoleCapture console;
        CheckSet none([](const char*) { return false; });
        SoundSlot_Play(s->fileName, slot, false);
        EXPECT_NE(console.text().find("error opening mp3 file " + m_dir.file("song.mp3") +
                                      " - No thread could be started to play the file.\n"),
                  std::string::npos)
            << console.text();
        EXPECT_EQ(Mci_OpenCount(), 0);
        EXPECT_FALSE(SoundSlot_IsPlaying(s->fileName, slot));
    }
    std::string alias;
    {
        CheckSet noScan([](const char* thread) { return std::string(thread) != "length scan"; });
        SoundSlot_Play(s->fileName, slot, false);
        alias = "MediaFile" + std::to_string(SoundHardware::MusicAlias());
        EXPECT_EQ(Mci("status " + alias + " mode"), "playing");
        EXPECT_EQ(Mci("status " + alias + " length"), length);
        for (int wait = 0; wait < 120000 && Mci("status " + alias + " mode") == "playing"; wait++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(Mci("status " + alias + " mode"), "stopped");
    }
    {
        // The ended song, played again, needs its thread anew.
        CheckSet none([](const char*) { return false; });
        EXPECT_EQ(mciSendStringA(("play " + alias).c_str(), nullptr, 0, nullptr), MCI_ERR_NO_THREAD);
        EXPECT_EQ(Mci("status " + alias + " mode"), "stopped");
    }
    EXPECT_EQ(mciSendStringA(("play " + alias).c_str(), nullptr, 0, nullptr), MCI_NO_ERROR);
    EXPECT_EQ(Mci("status " + alias + " mode"), "playing");
    SoundSlot_Stop(s->fileName, slot);
}

// A song played through to its last frame knows its length from that pass,
// before its count of frames (slow behind junk, or with no thread of its
// own) is done: the estimate from the file's size counts the junk too.
TEST_F(LegacyFixture, ASongDecodedWholeAnswersItsExactLength) {
    const std::string song = packwriter::MakeToneMp3(660, 1.0);
    ASSERT_FALSE(song.empty());
    const int64_t frames = int64_t(DecodeAll(song).size());
    ASSERT_TRUE(packwriter::WriteJunkPrefixedMp3(m_dir.file("noise.mp3"), song, size_t(1) << 20, packwriter::Junk::Noise));
    StartLegacy({Music("noise.mp3")});
    CSound* s = Sound_Get(0);
    ASSERT_NE(s, nullptr);
    // The song's own thread starts the count once it has found the first
    // frame: no count is made at all here.
    struct NoScan {
        NoScan() { Mci_SetThreadStartCheck([](const char* thread) { return std::string(thread) != "length scan"; }); }
        ~NoScan() { Mci_SetThreadStartCheck(nullptr); }
    } noScan;
    SoundSlot_Play(s->fileName, s->GetSlot(), false);
    const std::string alias = "MediaFile" + std::to_string(SoundHardware::MusicAlias());
    const std::string exact = std::to_string(frames * 1000 / 44100);
    EXPECT_NE(Mci("status " + alias + " length"), exact) << "the estimate should count the junk";
    for (int wait = 0; wait < 24000 && Mci_DecodedFrames(alias.c_str()) < frames; wait++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(Mci_DecodedFrames(alias.c_str()), frames);
    EXPECT_EQ(Mci("status " + alias + " length"), exact);
    SoundSlot_Stop(s->fileName, s->slot);
}

TEST_F(LegacyFixture, ARepeatingSongGoesRoundWithoutStopping) {
    const std::string mp3 = packwriter::MakeToneMp3(660, 0.2);
    testsupport::WriteFile(m_dir.file("loop.mp3"), mp3);
    const int64_t frames = int64_t(DecodeAll(mp3).size());
    StartLegacy({Music("loop.mp3")});
    CSound* s = Sound_Get(0);
    SoundSlot_Play(s->fileName, s->GetSlot(), true);
    for (int wait = 0; wait < 12000 && Mci_DecodedFrames("MediaFile1") <= 3 * frames; wait++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Mci("status MediaFile1 mode"), "playing");
    const int length = std::stoi(Mci("status MediaFile1 length"));
    EXPECT_EQ(length, frames * 1000 / 44100);
    EXPECT_GT(Mci_DecodedFrames("MediaFile1"), 3 * frames) << "went round fewer than three times";
    EXPECT_LE(std::stoi(Mci("status MediaFile1 position")), length);
    // Seeking to the start stops it there.
    Mci("seek MediaFile1 to start");
    EXPECT_EQ(Mci("status MediaFile1 mode"), "stopped");
    EXPECT_EQ(Mci("status MediaFile1 position"), "0");
    SoundSlot_Stop(s->fileName, s->slot);
}

TEST_F(LegacyFixture, AMusicFadeMovesTheMusicVolumeUnclamped) {
    WriteMusic("song.mp3", 660, 3.0);
    StartLegacy({Music("song.mp3")});
    audiotest::g_RoomSpeed = 30;
    CSound* s = Sound_Get(0);
    SoundSlot_Play(s->fileName, s->GetSlot(), true);
    SoundSlot_SetVolume(s->slot, 0.25, 100);  // 3 frames
    Ticks(3);
    EXPECT_NEAR(SoundHardware::MP3Volume(), 0.25f, 1e-5f);
    SoundSlot_StopAll();
    EXPECT_FALSE(SoundSlot_IsPlaying(s->fileName, s->slot));
}

// Music streams: starting a long song decodes only what the source will
// play next, and the decoder keeps a bounded lead while it plays.
TEST_F(LegacyFixture, StartingALongSongDecodesOnlyAheadOfThePlayer) {
    WriteMusic("long.mp3", 660, 30.0);
    StartLegacy({Music("long.mp3")});
    CSound* s = Sound_Get(0);
    const int64_t whole = 30 * 44100;
    SoundSlot_Play(s->fileName, s->GetSlot(), false);
    ASSERT_EQ(Mci("status MediaFile1 mode"), "playing");
    const int64_t atStart = Mci_DecodedFrames("MediaFile1");
    EXPECT_GE(atStart, 0);
    EXPECT_LT(atStart, whole / 20) << "decoded whole when it started";
    const auto begun = std::chrono::steady_clock::now();
    // However slow the song's thread is to start, it decodes while playing;
    // the limit only ends a broken run.
    EXPECT_TRUE(testsupport::WaitUntil([] { return Mci_DecodedFrames("MediaFile1") > 0; },
                                       std::chrono::milliseconds(5), std::chrono::seconds(60)))
        << "nothing decoded while playing";
    // Time for a decoder that keeps no bounded lead to run far ahead; the
    // bound below counts from the start whatever this wait took.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int64_t later = Mci_DecodedFrames("MediaFile1");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    EXPECT_LT(later, int64_t((seconds + 1.0) * 44100)) << "the decoder ran far ahead of the player";
    EXPECT_NEAR(std::stod(Mci("status MediaFile1 length")), 30000, 100);
    SoundSlot_Stop(s->fileName, s->slot);
}

// Starting a song reads only the start of its file on the game's thread,
// whatever the song's length; its length comes from the stream's header at
// once, or from a count of its frames made on another thread.
TEST_F(LegacyFixture, StartingASongReadsOnlyItsStartAndTakesTheLengthFromElsewhere) {
    const double seconds = 30.0;
    const std::vector<short> tone = packwriter::TonePcm(660, seconds, 44100, 16000 / 32767.0);
    struct Row {
        const char* file;
        packwriter::Mp3Form form;
        bool lengthAtOnce;  // the header says it
    } rows[] = {
        {"constant.mp3", {false, false}, false},
        {"constanthead.mp3", {false, true}, true},
        {"variablehead.mp3", {true, true}, true},
        {"variable.mp3", {true, false}, false},
    };
    for (const Row& r : rows) testsupport::WriteFile(m_dir.file(r.file), packwriter::MakeMp3(tone, 44100, r.form));
    std::vector<packwriter::Sound> sounds;
    for (const Row& r : rows) sounds.push_back(Music(r.file));
    StartLegacy(sounds);
    for (size_t i = 0; i < std::size(rows); i++) {
        const Row& r = rows[i];
        CSound* s = Sound_Get(int(i));
        ASSERT_NE(s, nullptr);
        SoundSlot_Play(s->fileName, s->GetSlot(), false);
        const std::string alias = "MediaFile" + std::to_string(SoundHardware::MusicAlias());
        ASSERT_EQ(Mci("status " + alias + " mode"), "playing") << r.file;
        const double first = std::stod(Mci("status " + alias + " length"));
        if (r.lengthAtOnce) {
            EXPECT_NEAR(first, seconds * 1000, 100) << r.file;
        }
        double length = first;
        for (int wait = 0; wait < 12000 && std::fabs(length - seconds * 1000) > 100; wait++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            length = std::stod(Mci("status " + alias + " length"));
        }
        EXPECT_NEAR(length, seconds * 1000, 100) << r.file;
        const int64_t size = int64_t(testsupport::ReadFile(m_dir.file(r.file)).size());
        EXPECT_LT(Mci_CommandThreadBytes(alias.c_str()), size / 4) << r.file << " of " << size << " bytes";
        SoundSlot_Stop(s->fileName, s->slot);
    }
}

// A tag or junk before a song's first frame costs the game's thread
// nothing: the tag is skipped by its declared size, the first frame is
// searched for on the song's own thread, and the song then plays whole.
TEST_F(LegacyFixture, StartingASongBehindATagOrJunkReadsOnlyItsStart) {
    const std::string song = packwriter::MakeToneMp3(660, 1.0);
    ASSERT_FALSE(song.empty());
    const int64_t frames = int64_t(DecodeAll(song).size());
    ASSERT_TRUE(packwriter::WriteTaggedMp3(m_dir.file("tagged.mp3"), song, 200u << 20));
    ASSERT_TRUE(packwriter::WriteJunkPrefixedMp3(m_dir.file("junk.mp3"), song, size_t(4) << 20));
    ASSERT_TRUE(packwriter::WriteJunkPrefixedMp3(m_dir.file("noise.mp3"), song, size_t(1) << 20, packwriter::Junk::Noise));
    ASSERT_TRUE(packwriter::WriteJunkPrefixedMp3(m_dir.file("zeros.mp3"), song, size_t(4) << 20, packwriter::Junk::Zeros));
    const char* const files[] = {"tagged.mp3", "junk.mp3", "noise.mp3", "zeros.mp3"};
    std::vector<packwriter::Sound> sounds;
    for (const char* f : files) sounds.push_back(Music(f));
    StartLegacy(sounds);
    for (int i = 0; i < int(std::size(files)); i++) {
        CSound* s = Sound_Get(i);
        ASSERT_NE(s, nullptr);
        SoundSlot_Play(s->fileName, s->GetSlot(), false);
        const std::string alias = "MediaFile" + std::to_string(SoundHardware::MusicAlias());
        EXPECT_EQ(Mci("status " + alias + " mode"), "playing") << files[i];
        EXPECT_LT(Mci_CommandThreadBytes(alias.c_str()), 128 * 1024) << files[i];
        // The song's thread finds the frames and decodes them all.
        for (int wait = 0; wait < 12000 && Mci_DecodedFrames(alias.c_str()) < frames; wait++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(Mci_DecodedFrames(alias.c_str()), frames) << files[i];
        EXPECT_EQ(Mci("status " + alias + " length"), std::to_string(frames * 1000 / 44100)) << files[i];
        SoundSlot_Stop(s->fileName, s->slot);
    }
}

// Music whose file is not in the game's folder plays nothing and is told on
// the terminal once per file, with the sound's name and the file looked
// for (a MIDI name's .mp3), however often it is played; the debug output
// keeps its line for every play.
TEST_F(LegacyFixture, MissingMusicIsToldOnceOnTheTerminal) {
    StartLegacy({Music("gone.mp3"), Music("lost.mid"), Music("also.midi", 3)});
    testsupport::TerminalCapture terminal;
    testsupport::ConsoleCapture console;
    for (int round = 0; round < 3; round++)
        for (int i = 0; i < 3; i++) {
            CSound* s = Sound_Get(i);
            ASSERT_NE(s, nullptr);
            SoundSlot_Play(s->fileName, s->GetSlot(), false);
            EXPECT_FALSE(SoundSlot_IsPlaying(s->fileName, s->slot)) << s->fileName;
        }
    EXPECT_EQ(terminal.text(), "larkspire: the music gone.mp3 plays nothing: there is no file " + m_dir.file("gone.mp3") +
                                   "\nlarkspire: the music lost.mid plays nothing: there is no file " +
                                   m_dir.file("lost.mp3") +
                                   "\nlarkspire: the music also.midi plays nothing: there is no file " +
                                   m_dir.file("also.mp3") + "\n");
    size_t lines = 0;
    for (size_t at = 0; (at = console.text().find("error opening mp3 file", at)) != std::string::npos; at++) lines++;
    EXPECT_EQ(lines, 9u);
}

// A music file with no frame anywhere plays nothing, and says so once its
// song's thread has looked through it; a song behind junk says nothing.
TEST_F(LegacyFixture, MusicWithNoFrameAnywhereSaysItCannotBeDecoded) {
    const std::string song = packwriter::MakeToneMp3(660, 0.3);
    ASSERT_FALSE(song.empty());
    const int64_t frames = int64_t(DecodeAll(song).size());
    ASSERT_TRUE(packwriter::WriteJunkPrefixedMp3(m_dir.file("nothing.mp3"), "", size_t(8) << 20));
    ASSERT_TRUE(packwriter::WriteJunkPrefixedMp3(m_dir.file("behind.mp3"), song, size_t(1) << 20));
    StartLegacy({Music("nothing.mp3"), Music("behind.mp3")});
    const struct {
        const char* file;
        bool plays;
    } rows[] = {{"nothing.mp3", false}, {"behind.mp3", true}};
    const std::string said = " - The file cannot be decoded as MP3 audio.";
    for (int i = 0; i < 2; i++) {
        testsupport::ConsoleCapture console;
        CSound* s = Sound_Get(i);
        ASSERT_NE(s, nullptr);
        SoundSlot_Play(s->fileName, s->GetSlot(), false);
        const std::string alias = "MediaFile" + std::to_string(SoundHardware::MusicAlias());
        const std::string line = "error opening mp3 file " + m_dir.file(rows[i].file) + said;
        // The thread looks through the file; the game's ticks pass on what it found.
        for (int wait = 0; wait < 12000 && Mci("status " + alias + " mode") == "playing" &&
                           console.text().find(said) == std::string::npos;
             wait++) {
            Ticks(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Ticks(1);
        EXPECT_EQ(Mci_DecodedFrames(alias.c_str()), rows[i].plays ? frames : 0) << rows[i].file;
        if (rows[i].plays) {
            EXPECT_EQ(console.text().find(said), std::string::npos) << console.text();
        } else {
            EXPECT_NE(console.text().find(line), std::string::npos) << console.text();
            EXPECT_EQ(Mci("status " + alias + " mode"), "stopped");
        }
        SoundSlot_Stop(s->fileName, s->slot);
    }
}

// The frames of an MP3 image from its start, each whole.
std::vector<std::string> Frames(const std::string& mp3) {
    std::vector<std::string> frames;
    for (size_t at = 0; at + 4 <= mp3.size();) {
        const int length = Mci_FrameLength(reinterpret_cast<const unsigned char*>(mp3.data() + at));
        if (length <= 0 || at + size_t(length) > mp3.size()) break;
        frames.push_back(mp3.substr(at, size_t(length)));
        at += size_t(length);
    }
    return frames;
}

// Whether the music player plays the file: it opens, and its song's thread
// decodes samples from it before the song stops.
bool PlayerPlays(const std::string& path) {
    const std::string alias = "judged";
    if (mciSendStringA(("open \"" + path + "\" type mpegvideo alias " + alias).c_str(), nullptr, 0, nullptr) !=
        MCI_NO_ERROR)
        return false;
    mciSendStringA(("play " + alias).c_str(), nullptr, 0, nullptr);
    // Until it decodes or stops, however long a busy machine takes to start
    // the song's thread; the limit only ends a broken run.
    testsupport::WaitUntil(
        [&] { return Mci_DecodedFrames(alias.c_str()) != 0 || Mci("status " + alias + " mode") != "playing"; },
        std::chrono::milliseconds(1), std::chrono::seconds(60));
    const bool plays = Mci_DecodedFrames(alias.c_str()) > 0;
    mciSendStringA(("close " + alias).c_str(), nullptr, 0, nullptr);
    Mci_TakeStreamFailures();
    return plays;
}

// The package writer's music check, the check of a music sound added from
// a file, and the music player agree on every shape of file: the encoder's
// header frame alone, a few frames, tags before the song (one with a
// footer), a file cut inside a frame.
TEST_F(LegacyFixture, WhatTheWriterPacksIsWhatThePlayerPlays) {
    packwriter::Mp3Form withLength;
    withLength.lengthHeader = true;
    const std::string song = packwriter::MakeMp3(packwriter::TonePcm(660, 0.5), 44100, withLength);
    const std::vector<std::string> frames = Frames(song);
    const std::vector<std::string> emptyHeaded = Frames(packwriter::MakeToneMp3(660, 0.5));
    ASSERT_GT(frames.size(), 4u);
    ASSERT_FALSE(emptyHeaded.empty());
    // An ID3v2.4 tag with a footer: header, body, then the header again as "3DI".
    const std::string body = "TIT2 nothing to see";
    const std::string size = {'\0', '\0', '\0', char(body.size())};
    const std::string footed = "ID3\x04" + std::string(1, '\0') + "\x10" + size + body + "3DI\x04" +
                               std::string(1, '\0') + "\x10" + size + song;
    const std::string tagged = "ID3\x03" + std::string(2, '\0') + size + body + song;
    enum Plays { No, Yes, AsThePlayerSays };
    const struct {
        const char* file;
        std::string bytes;
        Plays plays;
    } rows[] = {
        {"song.mp3", song, Yes},
        {"footer.mp3", footed, Yes},
        {"tagged.mp3", tagged, Yes},
        {"header.mp3", frames[0], No},
        {"empty-header.mp3", emptyHeaded[0], No},
        {"one.mp3", frames[1], AsThePlayerSays},
        {"two.mp3", frames[0] + frames[1], AsThePlayerSays},
        {"three.mp3", frames[0] + frames[1] + frames[2], AsThePlayerSays},
        {"cut.mp3", song.substr(0, frames[0].size() + frames[1].size() / 2), AsThePlayerSays},
        {"cut-late.mp3", song.substr(0, song.size() - frames.back().size() / 2), Yes},
        {"nothing.mp3", "", No},
        {"text.mp3", "ID3 nothing here", No},
    };
    StartLegacy({Music("song.mp3")});
    for (const auto& row : rows) {
        testsupport::WriteFile(m_dir.file(row.file), row.bytes);
        const bool plays = PlayerPlays(m_dir.file(row.file));
        if (row.plays != AsThePlayerSays) {
            EXPECT_EQ(plays, row.plays == Yes) << row.file;
        }
        std::string why;
        EXPECT_EQ(packwriter::CheckMp3Music(row.bytes, &why), plays) << row.file << ": " << why;
        EXPECT_EQ(Sound_MusicFault(row.file) == nullptr, plays) << row.file;
    }
}

// Music that cannot play is told on the terminal once per file, as missing
// music is: a name the open command cannot carry, a file without audio that
// decodes (found as it opens, or by its song's thread further in).
TEST_F(LegacyFixture, MusicThatCannotPlayIsToldOnceOnTheTerminal) {
    packwriter::Mp3Form withLength;
    withLength.lengthHeader = true;
    const std::string song = packwriter::MakeMp3(packwriter::TonePcm(660, 0.3), 44100, withLength);
    const std::vector<std::string> frames = Frames(song);
    ASSERT_FALSE(frames.empty());
    testsupport::WriteFile(m_dir.file("say\"hi.mp3"), song);
    testsupport::WriteFile(m_dir.file("header.mp3"), frames[0]);
    ASSERT_TRUE(packwriter::WriteJunkPrefixedMp3(m_dir.file("nothing.mp3"), "", size_t(1) << 20));
    StartLegacy({Music("say\"hi.mp3"), Music("header.mp3"), Music("nothing.mp3")});
    // Nor does a sound added from such a name load, though its file plays.
    EXPECT_EQ(Mci_MusicFileFault(m_dir.file("say\"hi.mp3").c_str()), MCI_NO_ERROR);
    EXPECT_NE(Sound_MusicFault("say\"hi.mp3"), nullptr);
    testsupport::TerminalCapture terminal;
    for (int round = 0; round < 2; round++)
        for (int i = 0; i < 3; i++) {
            CSound* s = Sound_Get(i);
            ASSERT_NE(s, nullptr);
            SoundSlot_Play(s->fileName, s->GetSlot(), false);
            const std::string alias = "MediaFile" + std::to_string(SoundHardware::MusicAlias());
            for (int wait = 0; wait < 1000 && Mci("status " + alias + " mode") == "playing"; wait++) {
                Ticks(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            Ticks(1);
            EXPECT_EQ(Mci_DecodedFrames(alias.c_str()) > 0, false) << s->fileName;
            SoundSlot_Stop(s->fileName, s->slot);
        }
    EXPECT_EQ(terminal.text(),
              "larkspire: the music say\"hi.mp3 plays nothing: its file's name holds a double quote, which the music "
              "player's open command cannot carry\n"
              "larkspire: the music header.mp3 plays nothing: the file " + m_dir.file("header.mp3") +
                  " holds no MPEG audio that decodes\n"
                  "larkspire: the music file " + m_dir.file("nothing.mp3") +
                  " plays nothing: it holds no MPEG audio that decodes\n");
}

// What reaches the device is the file's samples, in order, without gaps or
// repeats: a sweep (no two stretches alike) compared stretch by stretch.
TEST_F(LegacyFixture, AStreamedSongPlaysTheFilesSamplesInOrder) {
    const int n = 44100 * 3 / 2;
    std::vector<short> sweep(n);
    double phase = 0;
    for (int i = 0; i < n; i++) {
        phase += 2 * M_PI * (200.0 + 1800.0 * i / n) / 44100;
        sweep[size_t(i)] = short(std::lround(0.5 * 32767 * std::sin(phase)));
    }
    const std::string mp3 = packwriter::MakeMp3(sweep, 44100);
    ASSERT_FALSE(mp3.empty());
    testsupport::WriteFile(m_dir.file("sweep.mp3"), mp3);
    const std::vector<float> file = DecodeAll(mp3);
    ASSERT_GT(file.size(), size_t(n) - 2000);

    audiotest::CaptureDevice capture;
    StartLegacy({Music("sweep.mp3")});
    CSound* s = Sound_Get(0);
    SoundSlot_Play(s->fileName, s->GetSlot(), false);
    PlayOutAndCloseTheCapture("MediaFile1");

    const std::vector<float> left = capture.Left();
    // Where the song begins in the mix: the lag that best matches its opening.
    const size_t window = 2048;
    size_t onset = 0;
    for (size_t i = 0; i < left.size(); i++) {
        if (std::fabs(left[i]) > 0.01f) {
            onset = i;
            break;
        }
    }
    ASSERT_GT(left.size(), onset + file.size()) << "the song did not play out in the mix";
    size_t best = onset;
    double bestScore = -1;
    for (size_t at = onset > 3000 ? onset - 3000 : 0; at < onset + 3000; at++) {
        const double c = Correlation(&left[at], &file[0], window);
        if (c > bestScore) {
            bestScore = c;
            best = at;
        }
    }
    EXPECT_GT(bestScore, 0.9);
    // The mixer ramps a starting source in, so the first stretch is left out.
    for (size_t from = window; from + window <= file.size(); from += window)
        EXPECT_GT(Correlation(&left[best + from], &file[from], window), 0.98) << "at sample " << from;
    EXPECT_LT(audiotest::CaptureDevice::Peak(left, best + file.size() + 2000, best + file.size() + 10000), 0.01f)
        << "sound after the song's end";
}

// A decoder that falls behind until its source has run dry: the song goes
// on where it stopped after the silence, and no sample is lost.
TEST_F(LegacyFixture, AStarvedSongLosesNoSamples) {
    const std::string mp3 = packwriter::MakeToneMp3(660, 1.5);
    testsupport::WriteFile(m_dir.file("tone.mp3"), mp3);
    const std::vector<float> file = DecodeAll(mp3);
    ASSERT_GT(file.size(), size_t(60000));
    // The fifth buffer (the first decoded while the song plays) waits until
    // the source has played out the four before it.
    int calls = 0;
    Mci_SetBeforeQueueHook([&calls](unsigned source) {
        if (++calls != 5) return;
        ALint state = AL_PLAYING;
        for (int i = 0; i < 120000 && state != AL_STOPPED; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            alGetSourcei(source, AL_SOURCE_STATE, &state);
        }
    });
    audiotest::CaptureDevice capture;
    StartLegacy({Music("tone.mp3")});
    CSound* s = Sound_Get(0);
    SoundSlot_Play(s->fileName, s->GetSlot(), false);
    PlayOutAndCloseTheCapture("MediaFile1");
    Mci_SetBeforeQueueHook(nullptr);
    ASSERT_GE(calls, 5);
    // Stretches of 256 samples that sound, against the file's.
    const std::vector<float> left = capture.Left();
    auto sounding = [](const std::vector<float>& v) {
        int n = 0;
        for (size_t at = 0; at + 256 <= v.size(); at += 256) n += audiotest::CaptureDevice::Peak(v, at, at + 256) > 0.05f ? 1 : 0;
        return n;
    };
    EXPECT_NEAR(sounding(left), sounding(file), 4);
}

TEST(MciCommands, UnknownCommandsAndAliasesAnswerNothing) {
    struct Row {
        const char* command;
        MCIERROR error;
    } rows[] = {
        {"", MCI_ERR_UNKNOWN_COMMAND},
        {"status MediaFile9 mode", MCI_ERR_NOT_OPEN},
        {"open \"/nonexistent/x.mp3\" type waveaudio alias a", MCI_ERR_UNKNOWN_COMMAND},
        {"status cdaudio mode", MCI_ERR_NO_DRIVE},
        {"sysinfo all quantity", MCI_ERR_NOT_OPEN},
    };
    for (const Row& r : rows) {
        char answer[8] = "junk";
        EXPECT_EQ(mciSendStringA(r.command, answer, sizeof answer, nullptr), r.error) << r.command;
        EXPECT_STREQ(answer, "") << r.command;
    }
    char text[64];
    EXPECT_TRUE(mciGetErrorStringA(MCI_ERR_NO_DRIVE, text, sizeof text));
    EXPECT_STREQ(text, "There is no CD drive.");
}
