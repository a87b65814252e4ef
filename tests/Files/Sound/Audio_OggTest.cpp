// Streamed and compressed sounds on the decoder threads.
#include <AL/al.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "AudioFixture.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Sound/Audio_Ogg.h"
#include "support/ConsoleCapture.h"
#include "support/TestSupport.h"

using audiotest::AudioFixture;

extern unsigned* g_AudioSourceNames;

namespace {

// An Ogg Vorbis tone made with the Debian encoder from a tone we wrote.
std::string MakeToneOgg(const testsupport::TempDir& dir, const std::string& name, double seconds, int channels) {
    std::string wav = dir.file(name + ".wav");
    std::string ogg = dir.file(name);
    testsupport::WriteFile(wav, packwriter::MakeToneWav(440, seconds, 22050, channels));
    testsupport::RunResult r = testsupport::Run({"/usr/bin/oggenc", "-Q", "-o", ogg, wav});
    if (r.exitCode != 0) return "";
    return testsupport::ReadFile(ogg);
}

// Ticks at about a frame's pace until the condition holds; false on time-out.
// Waiting for what must come, the default limit only ends a broken run (a
// loaded machine plays slowly); a short one ticks while nothing should change.
template <typename F>
bool TickUntil(F done, int timeoutMs = 120000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        Audio_Tick();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    return false;
}

bool SourcePlaying(int sourceIndex) {
    ALint state = 0;
    alGetSourcei(g_AudioSourceNames[sourceIndex], AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

class OggFixture : public AudioFixture {
protected:
    void SetUp() override {
        AudioFixture::SetUp();
        m_oldGameDir = LoadSave_GetGameDirectory();
        if (access("/usr/bin/oggenc", X_OK) != 0) GTEST_SKIP() << "oggenc (vorbis-tools) is not installed";
    }
    void TearDown() override {
        AudioFixture::TearDown();
        LoadSave_SetGameDirectory(m_oldGameDir.c_str());
    }
    packwriter::Sound OggSound(const std::string& file, double seconds, int kind, int channels = 1) {
        packwriter::Sound s;
        s.name = file.substr(0, file.find('.'));
        s.file = file;
        s.kind = kind;
        s.audio = MakeToneOgg(m_dir, file, seconds, channels);
        EXPECT_FALSE(s.audio.empty());
        return s;
    }
    testsupport::TempDir m_dir;
    std::string m_oldGameDir;
};

}  // namespace

TEST_F(OggFixture, ACompressedSoundStreamsToItsEndAndReleasesItsVoice) {
    Start({OggSound("short.ogg", 0.3, 102)});
    EXPECT_EQ(Audio_GetType(0), 0);
    auto begin = std::chrono::steady_clock::now();
    int id = Audio_PlaySimpleSound(0, 0, 0);
    ASSERT_GT(id, 0);
    CAudioVoice* v = Audio_FindVoice(id);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->streamed);
    ASSERT_TRUE(TickUntil([&] { return !v->active; }));
    double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_GT(played, 0.25);  // it played through, not cut short
    EXPECT_FALSE(Audio_IsPlaying(id));
    EXPECT_NEAR(Audio_SoundLength(0), 0.3f, 0.01f);
}

TEST_F(OggFixture, AShortLoopingStreamWrapsAndKeepsPlaying) {
    Start({OggSound("blip.ogg", 0.05, 102, 2)});
    int id = Audio_PlaySimpleSound(0, 0, 1);
    CAudioVoice* v = Audio_FindVoice(id);
    ASSERT_NE(v, nullptr);
    TickUntil([] { return false; }, 400);
    EXPECT_TRUE(v->active);
    Audio_StopSound(id);
    EXPECT_TRUE(v->active);  // a stream is released once its thread stopped it
    ASSERT_TRUE(TickUntil([&] { return !v->active; }));
}

TEST_F(OggFixture, ASoundStreamedFromAFileInTheGameFolder) {
    packwriter::Sound file = OggSound("music.ogg", 0.3, 1);
    packwriter::Sound missing = file;
    missing.file = "absent.ogg";
    file.audio.clear();
    missing.audio.clear();
    LoadSave_SetGameDirectory((m_dir.path() + "/").c_str());
    Start({file, missing});
    EXPECT_EQ(Audio_GetType(0), 1);
    Audio_PlayMusic(0, 0);
    EXPECT_TRUE(Audio_MusicIsPlaying());
    EXPECT_NEAR(Audio_SoundLength(0), 0.3f, 0.01f);
    ASSERT_TRUE(TickUntil([] { return !Audio_GetMusicVoice()->active; }));

    testsupport::ConsoleCapture console;
    int id = Audio_PlaySimpleSound(1, 0, 0);
    EXPECT_FALSE(Audio_IsPlaying(id));
    EXPECT_NE(console.text().find("could not find audio file for sound absent.ogg"), std::string::npos);
}

// A streamed file that is not in the game's folder is told on the terminal
// once per file, with the path looked for, however often it is played; the
// debug output keeps its line for every play.
TEST_F(OggFixture, AMissingStreamedFileIsToldOnceOnTheTerminal) {
    packwriter::Sound absent;
    absent.name = "absent";
    absent.file = "absent.ogg";
    absent.kind = 1;
    packwriter::Sound gone = absent;
    gone.name = "gone";
    gone.file = "gone.ogg";
    LoadSave_SetGameDirectory((m_dir.path() + "/").c_str());
    Start({absent, gone});
    testsupport::TerminalCapture terminal;
    testsupport::ConsoleCapture console;
    for (int i = 0; i < 3; i++) {
        EXPECT_FALSE(Audio_IsPlaying(Audio_PlaySimpleSound(0, 0, 0)));
        Audio_PlayMusic(0, 1);
        Audio_PlaySimpleSound(1, 0, 0);
        Audio_Tick();
    }
    EXPECT_FALSE(Audio_MusicIsPlaying());
    EXPECT_EQ(terminal.text(), "larkspire: the sound absent.ogg plays nothing: its streamed file " + m_dir.path() +
                                   "/absent.ogg is not in the game's folder\n"
                                   "larkspire: the sound gone.ogg plays nothing: its streamed file " + m_dir.path() +
                                   "/gone.ogg is not in the game's folder\n");
    size_t lines = 0;
    for (size_t at = 0; (at = console.text().find("could not find audio file for sound", at)) != std::string::npos;
         at++)
        lines++;
    EXPECT_EQ(lines, 9u);
}

// A looping stream with nothing to play (a file of headers only) stops and
// releases its voice, in the package and as a file in the game folder.
TEST_F(OggFixture, ALoopingStreamWithoutSamplesStops) {
    packwriter::Sound inPackage = OggSound("empty.ogg", 0.0, 102);
    packwriter::Sound inFolder = inPackage;
    inFolder.name = "emptyfile";
    inFolder.file = "emptyfile.ogg";
    inFolder.kind = 1;
    testsupport::WriteFile(m_dir.file("emptyfile.ogg"), inPackage.audio);
    inFolder.audio.clear();
    LoadSave_SetGameDirectory((m_dir.path() + "/").c_str());
    Start({inPackage, inFolder});
    ASSERT_EQ(Audio_SoundLength(0), 0.0f);  // the file the test means: headers, no samples
    for (int sound : {0, 1}) {
        int id = Audio_PlaySimpleSound(sound, 0, 1);
        CAudioVoice* v = Audio_FindVoice(id);
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(TickUntil([&] { return !v->active; })) << "sound " << sound;
    }
}

TEST_F(OggFixture, ADecodeOnLoadSoundPlaysFromABuffer) {
    Start({OggSound("mono.ogg", 0.5, 103), OggSound("stereo.ogg", 0.5, 103, 2)});
    for (int i = 0; i < 2; i++) {
        CAudioSound* s = Audio_GetSound(i);
        ASSERT_GT(s->buffer, 0);
        EXPECT_FALSE(s->streamed || s->compressed);
        EXPECT_NEAR(Audio_SoundLength(i), 0.5f, 0.01f);
        int id = Audio_PlaySimpleSound(i, 0, 0);
        EXPECT_FALSE(Audio_FindVoice(id)->streamed);
        EXPECT_TRUE(Audio_IsPlaying(id));
    }
}

// Commands posted within one decoder cycle arrive as one: play then stop is
// a stop, stop then play is a play.
TEST_F(OggFixture, CommandsOfOneCycleCoalesce) {
    Start({OggSound("long.ogg", 2.0, 102)});
    int first = Audio_PlaySimpleSound(0, 0, 1);  // starts the group's thread
    CAudioVoice* v = Audio_FindVoice(first);
    TickUntil([] { return false; }, 100);
    Audio_Suspend();
    Audio_StopSound(first);
    int second = Audio_PlaySimpleSound(0, 0, 1);  // takes the stopping stream's voice
    EXPECT_EQ(Audio_FindVoice(second), v);
    Audio_Resume();
    TickUntil([] { return false; }, 200);
    EXPECT_TRUE(v->active);
    EXPECT_TRUE(Audio_IsPlaying(second));

    Audio_Suspend();
    Audio_StopSound(second);
    int third = Audio_PlaySimpleSound(0, 0, 1);
    Audio_StopSound(third);
    Audio_Resume();
    ASSERT_TRUE(TickUntil([&] { return !v->active; }));
    EXPECT_FALSE(Audio_IsPlaying(0));
}

TEST_F(OggFixture, ABrokenOggIsRefusedWithAMessage) {
    packwriter::Sound bad = OggSound("bad.ogg", 0.2, 103);
    bad.audio = "OggS" + std::string(200, '\x01');
    packwriter::Sound stream = bad;
    stream.kind = 102;
    testsupport::ConsoleCapture console;
    Start({bad, stream});
    EXPECT_EQ(Audio_GetSound(0)->buffer, 0);
    EXPECT_NE(console.text().find("opening ogg stream for bad.ogg"), std::string::npos);
    int id = Audio_PlaySimpleSound(1, 0, 0);
    // The stream fails on its thread; the voice stays until it is stopped.
    TickUntil([&] { return console.text().find("ov_open_callbacks error") != std::string::npos; });
    EXPECT_NE(console.text().find("ov_open_callbacks error"), std::string::npos);
    Audio_StopSound(id);
    EXPECT_EQ(Audio_SoundLength(1), 0.0f);
}

// A buffer song asked for while a streamed song is still stopping waits for
// the tick that releases the stream, which comes once the decoder thread has
// stopped it: the thread's stop never cuts off the song that follows.
TEST_F(OggFixture, PendingMusicStartsOnceTheStreamedSongHasStopped) {
    Start({OggSound("song.ogg", 2.0, 102), Tone("jingle.wav", 2.0)});
    Audio_PlayMusic(0, 1);
    CAudioVoice* music = Audio_GetMusicVoice();
    // The decoder thread has started the stream on the music source.
    ASSERT_TRUE(TickUntil([&] { return SourcePlaying(music->sourceIndex); }));
    Audio_PlayMusic(1, 0);
    EXPECT_TRUE(music->active);
    EXPECT_EQ(music->soundIndex, 0);  // still the stopping stream
    ASSERT_TRUE(TickUntil([&] { return music->active && music->soundIndex == 1; }));
    EXPECT_FALSE(music->streamed);
    // Played on through several decoder cycles: nothing stops it late.
    EXPECT_FALSE(TickUntil([] { return !Audio_MusicIsPlaying(); }, 200));
    Audio_StopMusic();
    EXPECT_FALSE(Audio_MusicIsPlaying());
}
