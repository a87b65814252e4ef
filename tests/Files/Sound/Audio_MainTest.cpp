#include <AL/alc.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "AudioFixture.h"
#include "CaptureDevice.h"
#include "Files/Option/CommandLine.h"
#include "support/ConsoleCapture.h"

using audiotest::AudioFixture;

namespace {

void TickFrames(int n) {
    for (int i = 0; i < n; i++) Audio_Tick();
}

}  // namespace

// --- voices and the pool --------------------------------------------------

TEST_F(AudioFixture, VoiceIdsCountUpFromTheFirstAndAreNeverReused) {
    Start({Tone("snd.wav")});
    int a = Audio_PlaySimpleSound(0, 0, 0);
    int b = Audio_PlaySimpleSound(0, 0, 0);
    EXPECT_EQ(a, 200001);
    EXPECT_EQ(b, 200002);
    Audio_StopSound(a);
    EXPECT_FALSE(Audio_IsPlaying(a));
    EXPECT_EQ(Audio_PlaySimpleSound(0, 0, 0), 200003);
    // The music voice owns id 200000 but is not found through the voice list.
    EXPECT_FALSE(Audio_IsPlaying(200000));
}

TEST_F(AudioFixture, AFullPoolRefusesEqualPriorityAndStealsTheFirstLowest) {
    Start({Tone("snd.wav", 2.0)});
    Audio_SetChannelCount(4);  // three voices and the music source
    ASSERT_EQ(Audio_GetSourceCount(), 4);
    int v1 = Audio_PlaySimpleSound(0, 1, 1);
    int v2 = Audio_PlaySimpleSound(0, 0.5f, 1);
    int v3 = Audio_PlaySimpleSound(0, 0.5f, 1);
    ASSERT_GT(v3, 0);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 0.5f, 1), -1);
    int v4 = Audio_PlaySimpleSound(0, 0.9f, 1);
    ASSERT_GT(v4, 0);
    EXPECT_TRUE(Audio_IsPlaying(v1));
    EXPECT_FALSE(Audio_IsPlaying(v2));  // first of the two lowest
    EXPECT_TRUE(Audio_IsPlaying(v3));
    EXPECT_TRUE(Audio_IsPlaying(v4));
    EXPECT_EQ(Audio_GetVoiceCount(), 3);
}

TEST_F(AudioFixture, ChannelCountBelowTwoGivesOneVoiceAndTheMusicSource) {
    Start({Tone("snd.wav")});
    Audio_SetChannelCount(1);
    EXPECT_EQ(Audio_GetSourceCount(), 2);
    EXPECT_GT(Audio_PlaySimpleSound(0, 0, 1), 0);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 0, 1), -1);
}

TEST_F(AudioFixture, MissingSoundAnswersZeroWithItsMessage) {
    Start({Tone("snd.wav")});
    testsupport::ConsoleCapture console;
    EXPECT_EQ(Audio_PlaySimpleSound(7, 0, 0), 0);
    EXPECT_EQ(Audio_PlaySoundAt(-1, 0, 0, 0, 100, 1000, 1, 0, 0), 0);
    EXPECT_NE(console.text().find("Error: no sound exists for soundid 7"), std::string::npos);
}

TEST_F(AudioFixture, StopBySoundLeavesTheMusicVoiceWhichStillCountsAsPlaying) {
    Start({Tone("snd.wav", 2.0)});
    int v = Audio_PlaySimpleSound(0, 0, 1);
    Audio_PlayMusic(0, 1);
    ASSERT_TRUE(Audio_MusicIsPlaying());
    Audio_StopSound(0);
    EXPECT_FALSE(Audio_IsPlaying(v));
    EXPECT_TRUE(Audio_MusicIsPlaying());
    EXPECT_TRUE(Audio_IsPlaying(0));
    Audio_StopMusic();
    EXPECT_FALSE(Audio_IsPlaying(0));
}

TEST_F(AudioFixture, PauseAndResumeOneVoice) {
    Start({Tone("snd.wav", 2.0)});
    int v = Audio_PlaySimpleSound(0, 0, 1);
    Audio_PauseSound(v);
    EXPECT_TRUE(Audio_IsPaused(v));
    EXPECT_TRUE(Audio_IsPlaying(v));  // a paused voice still counts as playing
    Audio_ResumeSound(v);
    EXPECT_FALSE(Audio_IsPaused(v));
}

// --- gains, fades and pitch -------------------------------------------------

TEST_F(AudioFixture, FadesLastTimeOverWholeFramesOfTheRoomSpeed) {
    struct Row {
        int speed, ms, frames;
    } rows[] = {{30, 1000, 30}, {60, 1000, 62}, {0, 1000, 30}, {30, 10, 1}, {1000, 5, 5}, {2000, 5, 5}};
    for (const Row& r : rows) {
        audiotest::g_RoomSpeed = r.speed;
        EXPECT_EQ(Audio_FadeFrames(r.ms), r.frames) << "speed " << r.speed << " time " << r.ms;
    }
}

TEST_F(AudioFixture, AVoiceFadeReachesItsTargetOnTheLastFrame) {
    Start({Tone("snd.wav", 5.0, 0, 0.8f)});
    audiotest::g_RoomSpeed = 60;
    int id = Audio_PlaySimpleSound(0, 0, 1);
    CAudioVoice* v = Audio_FindVoice(id);
    ASSERT_NE(v, nullptr);
    Audio_SoundGain(id, 0.5f, 1000);  // 62 frames
    TickFrames(61);
    EXPECT_GT(v->gain, 0.5f + 1e-4f);
    TickFrames(1);
    EXPECT_NEAR(v->gain, 0.5f, 1e-5f);
    EXPECT_EQ(v->fadeFrames, 0);
    // The device gets voice gain times the asset's gain.
    EXPECT_NEAR(Audio_GetSourceGain(v->sourceIndex), 0.4f, 1e-5f);
}

TEST_F(AudioFixture, FadesClampToOneWhileImmediateGainsDoNot) {
    Start({Tone("snd.wav", 5.0)});
    int id = Audio_PlaySimpleSound(0, 0, 1);
    CAudioVoice* v = Audio_FindVoice(id);
    ASSERT_NE(v, nullptr);
    Audio_SoundGain(id, 2.0f, 100);  // 3 frames at 30
    TickFrames(3);
    EXPECT_FLOAT_EQ(v->gain, 1.0f);
    Audio_SoundGain(id, 2.0f, 0);
    EXPECT_FLOAT_EQ(v->gain, 2.0f);
}

TEST_F(AudioFixture, ASoundFadeMovesEveryVoiceOfThatSoundAndTheMusic) {
    Start({Tone("snd.wav", 5.0)});
    int id = Audio_PlaySimpleSound(0, 0, 1);
    Audio_PlayMusic(0, 1);
    Audio_SoundGain(0, 0.0f, 100);
    TickFrames(3);
    ASSERT_NE(Audio_GetSound(0), nullptr);
    ASSERT_NE(Audio_FindVoice(id), nullptr);
    EXPECT_FLOAT_EQ(Audio_GetSound(0)->gain, 0.0f);
    EXPECT_FLOAT_EQ(Audio_GetSourceGain(Audio_FindVoice(id)->sourceIndex), 0.0f);
    EXPECT_FLOAT_EQ(Audio_GetSourceGain(Audio_GetMusicVoice()->sourceIndex), 0.0f);
}

TEST_F(AudioFixture, PitchIsClampedToItsRange) {
    Start({Tone("snd.wav", 5.0)});
    struct Row {
        float given, stored;
    } rows[] = {{0.0f, 0.0039f}, {-5.0f, 0.0039f}, {1000.0f, 256.0f}, {2.0f, 2.0f}};
    int id = Audio_PlaySimpleSound(0, 0, 1);
    ASSERT_NE(Audio_FindVoice(id), nullptr);
    for (const Row& r : rows) {
        Audio_SoundPitch(0, r.given);
        EXPECT_EQ(Audio_GetSound(0)->pitch, r.stored);
        Audio_SoundPitch(id, r.given);
        EXPECT_EQ(Audio_FindVoice(id)->pitch, r.stored);
    }
}

// --- emitters and listener ----------------------------------------------------

TEST_F(AudioFixture, AFreedEmitterIsHandedOutAgainWithItsOldSettings) {
    Start({Tone("snd.wav", 5.0)});
    int e = Audio_CreateEmitter();
    int f = Audio_CreateEmitter();
    EXPECT_EQ(e, 0);
    EXPECT_EQ(f, 1);
    Audio_EmitterPosition(e, 10, 20, 30);
    Audio_EmitterGain(e, 0.25f);
    Audio_EmitterGain(e, -1.0f);  // ignored
    int v = Audio_PlaySound(e, 0, 1, 0);
    ASSERT_GT(v, 0);
    Audio_FreeEmitter(e);
    EXPECT_FALSE(Audio_IsPlaying(v));
    EXPECT_FALSE(Audio_EmitterExists(e));
    EXPECT_EQ(Audio_PlaySound(e, 0, 0, 0), -1);
    EXPECT_EQ(Audio_CreateEmitter(), e);
    CAudioEmitter* em = Audio_GetEmitter(e);
    ASSERT_NE(em, nullptr);
    EXPECT_EQ(em->x, 10);
    EXPECT_EQ(em->z, 30);
    EXPECT_EQ(em->gain, 0.25f);
    for (int i = 2; i < 8; i++) Audio_CreateEmitter();
    EXPECT_EQ(Audio_CreateEmitter(), 8);  // the table grew by eight
}

// Playing on an emitter that is not active says so, whether it was freed or
// never handed out, and plays nothing.
TEST_F(AudioFixture, PlayingOnAnInactiveEmitterSaysWhichOne) {
    Start({Tone("snd.wav", 5.0)});
    const int freed = Audio_CreateEmitter();
    Audio_FreeEmitter(freed);
    for (int emitter : {freed, 5, -1, 1000000}) {
        testsupport::ConsoleCapture console;
        EXPECT_EQ(Audio_PlaySound(emitter, 0, 0, 0), -1) << emitter;
        EXPECT_NE(console.text().find("Audio_PlaySound Attempting to play sound on inactive emitter " +
                                      std::to_string(emitter) + "\n"),
                  std::string::npos)
            << emitter << ": " << console.text();
    }
}

// The emitter form looks the sound up before the emitter: a missing sound
// answers as in the other forms, whatever the emitter.
TEST_F(AudioFixture, AnEmitterPlayLooksForTheSoundBeforeTheEmitter) {
    Start({Tone("snd.wav")});
    const int live = Audio_CreateEmitter();
    for (int emitter : {50, live}) {
        testsupport::ConsoleCapture console;
        EXPECT_EQ(Audio_PlaySound(emitter, 999, 0, 1), 0) << emitter;
        EXPECT_EQ(console.text(), "Error: no sound exists for soundid 999\n") << emitter;
    }
    EXPECT_EQ(Audio_PlaySimpleSound(0, 0, 0), 200001);  // no id went to a missing sound
}

// A play on an inactive emitter has had a voice and its id by the time the
// emitter is looked at: the id is gone, the voice is not. Nor does it stop
// a lower-priority sound to make room for a play that cannot happen.
TEST_F(AudioFixture, AFailedEmitterPlayUsesAnIdAndLeavesTheVoices) {
    Start({Tone("snd.wav", 5.0)});
    Audio_SetChannelCount(2);  // one voice beside the music source
    const int first = Audio_PlaySimpleSound(0, 0, 1);
    ASSERT_EQ(first, 200001);
    EXPECT_EQ(Audio_PlaySound(5, 0, 0, 1), -1);  // would steal the one voice: 200002 used
    EXPECT_TRUE(Audio_IsPlaying(first));
    EXPECT_EQ(Audio_PlaySound(5, 0, 0, 0), -1);  // no voice to be had: no id used
    Audio_StopSound(first);
    EXPECT_EQ(Audio_PlaySound(5, 0, 1, 0), -1);  // the free voice: 200003 used
    EXPECT_FALSE(Audio_IsPlaying(0));
    EXPECT_FALSE(Audio_IsPlaying(200003));
    EXPECT_EQ(Audio_GetVoiceCount(), 1);
    const int next = Audio_PlaySimpleSound(0, 0, 0);
    EXPECT_EQ(next, 200004);
    EXPECT_TRUE(Audio_IsPlaying(next));
}

TEST_F(AudioFixture, AnEmitterVoiceGetsTheEmitterGainAndPitch) {
    Start({Tone("snd.wav", 5.0, 0, 0.5f)});
    int e = Audio_CreateEmitter();
    Audio_EmitterGain(e, 0.5f);
    int id = Audio_PlaySound(e, 0, 1, 0);
    CAudioVoice* v = Audio_FindVoice(id);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->emitter, Audio_GetEmitter(e));
    EXPECT_FLOAT_EQ(Audio_GetSourceGain(v->sourceIndex), 0.25f);
    Audio_EmitterPitch(e, 2.0f);
    EXPECT_FLOAT_EQ(Audio_GetSourcePitch(v->sourceIndex), 2.0f);
    Audio_EmitterGain(e, 1.0f);
    Audio_Tick();
    EXPECT_FLOAT_EQ(Audio_GetSourceGain(v->sourceIndex), 0.5f);
}

TEST_F(AudioFixture, AnUnknownFalloffModelLeavesTheModel) {
    Start({Tone("snd.wav")});
    EXPECT_EQ(Audio_GetDistanceModel(), 1);
    Audio_SetFalloffModel(4);
    EXPECT_EQ(Audio_GetDistanceModel(), 4);
    testsupport::ConsoleCapture console;
    Audio_SetFalloffModel(7);
    EXPECT_EQ(Audio_GetDistanceModel(), 4);
    EXPECT_NE(console.text().find("Attempting to set audio falloff to unknown model"), std::string::npos);
}

// --- sound assets ---------------------------------------------------------

// A sound is found by its own name, else by its asset name (its file's)
// followed by a dot, the lowest index first.
TEST_F(AudioFixture, FindTakesTheOwnNameElseTheAssetNameFollowedByADot) {
    const auto named = [](const std::string& name, packwriter::Sound s) {
        s.name = name;
        return s;
    };
    packwriter::Sound bare = named("s0", Tone("snd.wav"));
    bare.file = "snd";
    packwriter::Sound streamed = named("snd_music", Tone("music.ogg", 0.1, 1));
    streamed.audio.clear();
    Start({bare, named("s1", Tone("snd.ogg")), named("s2", Tone("a.wav")), named("s3", Tone("a.ogg")), streamed,
           named("s5", Tone("tune.wav")), named("tune", Tone("other.wav")), named("", Tone("c.wav"))});
    EXPECT_EQ(Audio_Find("snd"), 1);
    EXPECT_EQ(Audio_Find("a"), 2);
    EXPECT_EQ(Audio_Find("b"), -1);
    // A streamed sound's asset is its file, named apart from the sound.
    EXPECT_EQ(Audio_Find("snd_music"), 4);
    EXPECT_EQ(Audio_Find("music"), 4);
    // An own name comes before another sound's asset name.
    EXPECT_EQ(Audio_Find("tune"), 6);
    EXPECT_EQ(Audio_Find("other"), 6);
    // An empty own name finds nothing; the asset name still finds the sound.
    EXPECT_EQ(Audio_Find(""), -1);
    EXPECT_EQ(Audio_Find("c"), 7);
}

// A file name of more dots than a file name holds is still found up to any
// of them, in index order with the others.
TEST_F(AudioFixture, FindReachesEveryDotOfAFileNameOfManyDots) {
    std::string many = "x";
    for (int i = 1; i <= 20; ++i) many += "." + std::to_string(i);
    const auto named = [](const std::string& name, packwriter::Sound s) {
        s.name = name;
        return s;
    };
    Start({named("s0", Tone("y.wav", 0.05)), named("s1", Tone(many + ".wav", 0.05)),
           named("s2", Tone("x.1.2.wav", 0.05)), named("s3", Tone("z.1.wav", 0.05))});
    struct Row {
        std::string name;
        int found;
    } rows[] = {{"x", 1}, {"x.1.2", 1}, {"x.1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17", 1}, {many, 1},
                {many + ".wav", -1}, {"x.1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.1", -1}, {"z", 3}, {"y", 0}};
    for (const Row& r : rows) EXPECT_EQ(Audio_Find(r.name.c_str()), r.found) << r.name;
}

TEST_F(AudioFixture, TypeFollowsTheStorageKind) {
    struct Row {
        int kind, type;
    } rows[] = {{0, 0}, {1, 1}, {50, 1}, {100, 1}, {101, 0}, {102, 0}, {103, 0}};
    std::vector<packwriter::Sound> sounds;
    for (const Row& r : rows) {
        packwriter::Sound s = Tone("s.wav", 0.1, r.kind);
        if (r.kind != 0 && r.kind != 101) s.audio.clear();
        sounds.push_back(s);
    }
    Start(sounds);
    for (size_t i = 0; i < std::size(rows); i++) EXPECT_EQ(Audio_GetType(int(i)), rows[i].type) << "kind " << rows[i].kind;
    EXPECT_EQ(Audio_GetType(int(std::size(rows))), -1);
}

TEST_F(AudioFixture, ABufferSoundKnowsItsLengthAtAnyRate) {
    packwriter::Sound a = Tone("a.wav");
    a.audio = packwriter::MakeToneWav(440, 2.0, 22050);
    packwriter::Sound b = Tone("b.wav");
    b.audio = packwriter::MakeToneWav(440, 2.0, 44100);
    Start({a, b});
    EXPECT_FLOAT_EQ(Audio_SoundLength(0), 2.0f);
    EXPECT_FLOAT_EQ(Audio_SoundLength(1), 2.0f);
    int v = Audio_PlaySimpleSound(1, 0, 0);
    EXPECT_FLOAT_EQ(Audio_SoundLength(v), 2.0f);
    EXPECT_FLOAT_EQ(Audio_SoundLength(5), -1.0f);
}

TEST_F(AudioFixture, ASoundWithoutAudioDataPlaysNothing) {
    packwriter::Sound s = Tone("s.wav");
    s.audio.clear();
    packwriter::Sound bad = Tone("bad.wav");
    bad.audio = "RIFF-not-really";
    Start({s, bad});
    EXPECT_EQ(Audio_GetSound(0)->buffer, 0);
    EXPECT_EQ(Audio_GetSound(1)->buffer, 0);
    int v = Audio_PlaySimpleSound(0, 0, 0);
    EXPECT_FALSE(Audio_IsPlaying(v));
    EXPECT_TRUE(Audio_Exists(0));
}

// The buffer loader trusts a WAV header's sizes and formats, so an image it
// could misread never reaches it.
TEST_F(AudioFixture, DamagedWAVImagesAreRefusedBeforeTheLoader) {
    const std::string good = packwriter::MakeToneWav(440, 0.01);
    ASSERT_EQ(good.compare(36, 4, "data"), 0);
    auto put = [](std::string s, size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s[at + size_t(i)] = char(v >> (8 * i));
        return s;
    };
    const struct {
        const char* what;
        std::string image;
    } cases[] = {
        {"sample bits 103", put(good, 34, 103, 2)},
        {"float samples", put(good, 20, 3, 2)},
        {"no channels", put(good, 22, 0, 2)},
        {"data past the image", put(good, 40, uint32_t(good.size()), 4)},
        {"format chunk past the image", put(good, 16, 0xFFFFFFF0u, 4)},
        {"format chunk of odd size", put(good, 16, 17, 4)},
        {"no data chunk", good.substr(0, 36)},
        {"not a WAVE", put(good, 8, 0x45564157u + 1, 4)},
    };
    std::vector<packwriter::Sound> sounds;
    for (const auto& c : cases) {
        packwriter::Sound s = Tone("s.wav");
        s.audio = c.image;
        sounds.push_back(s);
    }
    packwriter::Sound fine = Tone("fine.wav");
    fine.audio = good;
    sounds.push_back(fine);
    Start(sounds);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Audio_GetSound(int(i))->buffer, 0) << cases[i].what;
    EXPECT_NE(Audio_GetSound(int(std::size(cases)))->buffer, 0);
    EXPECT_STREQ(Sound_WAVImageFault(reinterpret_cast<const uint8_t*>(good.data()), uint32_t(good.size())), nullptr);
}

// Every offset and size in the two chunks is checked against the package.
TEST(AudioChunks, BrokenChunksAreRefusedWithoutReadingOutside) {
    packwriter::SoundChunkPlace place;
    packwriter::Sound s;
    s.name = "s";
    s.file = "s.wav";
    s.audio = packwriter::MakeToneWav(440, 0.01);
    const std::string good = packwriter::WriteSoundPackage({s}, &place);
    auto put = [](std::string* p, uint32_t at, uint32_t v) { std::memcpy(&(*p)[at], &v, 4); };
    uint32_t entry = 0;
    std::memcpy(&entry, good.data() + place.sondOffset + 4, 4);
    uint32_t audioEntry = 0;
    std::memcpy(&audioEntry, good.data() + place.audoOffset + 4, 4);
    struct Row {
        const char* what;
        uint32_t at, value;
        bool sondOk, audoOk;
    } rows[] = {
        {"sound count past the chunk", place.sondOffset, 1000, false, true},
        {"entry past the package", place.sondOffset + 4, uint32_t(good.size() - 8), false, true},
        {"file name past the package", entry + 12, 0x7FFFFFF0, false, true},
        {"own name at the package's end", entry + 0, uint32_t(good.size()), false, true},
        {"audio count past the chunk", place.audoOffset, 1000, true, false},
        {"audio size past the package", audioEntry, 0xFFFFFFF0, true, false},
        {"audio index past the table", entry + 32, 5, true, true},
        {"negative audio index", entry + 32, 0xFFFFFFFE, true, true},
    };
    for (const Row& r : rows) {
        std::string pkg = good;
        put(&pkg, r.at, r.value);
        auto* p = reinterpret_cast<const uint8_t*>(pkg.data());
        uint32_t n = uint32_t(pkg.size());
        EXPECT_EQ(Audio_LoadChunk(p + place.sondOffset, place.sondSize, p, n), r.sondOk) << r.what;
        EXPECT_EQ(Audio_WAVsChunk(p + place.audoOffset, place.audoSize, p, n), r.audoOk) << r.what;
        if (CAudioSound* a = Audio_GetSound(0); a && r.sondOk && r.audoOk) {
            EXPECT_EQ(a->audioEntry, nullptr) << r.what;
        }
        Audio_FreeSounds();
    }
    // A file name or the sound's own name without its terminator at the very
    // end of the package.
    for (uint32_t field : {entry + 12, entry + 0}) {
        std::string cut = good.substr(0, good.size());
        uint32_t last = uint32_t(cut.size() - 1);
        cut[last] = 'x';
        put(&cut, field, last);
        auto* p = reinterpret_cast<const uint8_t*>(cut.data());
        EXPECT_FALSE(Audio_LoadChunk(p + place.sondOffset, place.sondSize, p, uint32_t(cut.size()))) << field - entry;
        Audio_FreeSounds();
    }
}

// --- audio off --------------------------------------------------------------

TEST_F(AudioFixture, WithAudioDisabledEveryOperationAnswersItsFailure) {
    Start({Tone("snd.wav")}, /*disabled=*/true);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 0, 0), -1);
    EXPECT_EQ(Audio_PlaySoundAt(0, 0, 0, 0, 1, 2, 1, 0, 0), -1);
    EXPECT_EQ(Audio_CreateEmitter(), -1);
    EXPECT_EQ(Audio_GetType(0), -1);
    EXPECT_FALSE(Audio_Exists(0));
    EXPECT_FLOAT_EQ(Audio_SoundLength(0), -1.0f);
    Audio_PlayMusic(0, 0);
    Audio_Tick();
    EXPECT_EQ(Audio_GetSourceCount(), 0);
}

TEST_F(AudioFixture, AGameWithoutTheEngineIsToldOnceWhyItsPlayCallsPlayNothing) {
    testsupport::CaptureConsole console;
    tagIConsole* old = DebugConsole;
    DebugConsole = &console;
    auto told = [&] {
        size_t n = 0;
        for (size_t at = console.out.find("does not use the audio engine"); at != std::string::npos;
             at = console.out.find("does not use the audio engine", at + 1))
            ++n;
        return n;
    };
    AudioEngineInUse = false;  // a game that plays through the legacy routines
    Audio_Init();
    EXPECT_EQ(Audio_PlaySimpleSound(0, 0, 0), -1);
    EXPECT_EQ(Audio_PlaySoundAt(0, 0, 0, 0, 1, 2, 1, 0, 0), -1);
    Audio_PlayMusic(0, 0);
    EXPECT_EQ(told(), 1u) << console.out;
    Audio_Init();  // the next game is told again
    EXPECT_EQ(Audio_PlaySound(0, 0, 0, 0), -1);
    EXPECT_EQ(told(), 2u) << console.out;
    // Audio switched off is not the game's choice: not told.
    console.out.clear();
    AudioDisabled = true;
    Audio_Init();
    EXPECT_EQ(Audio_PlaySimpleSound(0, 0, 0), -1);
    EXPECT_EQ(told(), 0u) << console.out;
    DebugConsole = old;
}

// A game on the legacy system has no sounds in the engine's table: its
// music call returns at once, without a word about a missing sound.
TEST_F(AudioFixture, WithoutTheEngineTheMusicCallSaysNothingOfTheSound) {
    AudioEngineInUse = false;
    Audio_Init();
    Audio_PlaySimpleSound(0, 0, 0);  // the one notice of the engine being off
    testsupport::ConsoleCapture console;
    for (int sound : {0, 3}) Audio_PlayMusic(sound, 0);
    EXPECT_EQ(console.text().find("no sound exists"), std::string::npos) << console.text();
}

TEST_F(AudioFixture, NoAudioSwitchAndAMissingDeviceBothLeaveTheGameRunning) {
    g_NoAudio = true;
    Sound_InitHardware();
    EXPECT_TRUE(AudioDisabled);
    EXPECT_FALSE(SoundHardware::Initialised());
    Sound_Tick();
    SoundHardware::Quit();
    g_NoAudio = false;
    AudioDisabled = false;

    // The wave-file device cannot open where its file cannot be written.
    audiotest::NoDevice noDevice;
    AudioEngineInUse = true;
    SoundHardware::Init();
    Audio_Init();
    EXPECT_TRUE(AudioDisabled);
    EXPECT_FALSE(AudioEngineInUse);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 0, 0), -1);
    Sound_Tick();
}

// --- the device opened while the package loads ------------------------------

// The loader begins opening the device on a worker; preparation takes it with
// everything the device start used to do there, and whatever happens in
// between leaves no device behind: the next game opens its own.
TEST_F(AudioFixture, ADeviceOpenedInTheBackgroundIsTakenAtPreparationOrClosed) {
    struct Row {
        const char* what;
        bool blocked, askTwice, quitFirst, noAudio;
        bool initialised, reported;
    };
    const Row rows[] = {
        {"taken at preparation", false, false, false, false, true, false},
        {"asked twice: one device", false, true, false, false, true, false},
        {"a device that cannot open, reported at preparation", true, false, false, false, false, true},
        // The game ended before preparation; by the next one the device cannot open.
        {"shut down before preparation", false, false, true, false, false, true},
        {"-noaudio at preparation", false, false, false, true, false, false},
    };
    tagIConsole* oldDebug = DebugConsole;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        testsupport::CaptureConsole console;
        DebugConsole = &console;
        {
            std::optional<audiotest::NoDevice> noDevice;
            if (row.blocked) noDevice.emplace();
            Sound_OpenDeviceInBackground();
            if (row.askTwice) Sound_OpenDeviceInBackground();
            if (row.quitFirst) {
                SoundHardware::Quit();
                EXPECT_FALSE(Sound_DeviceOpeningPending()) << "a device left open after the game ended";
                noDevice.emplace();
            }
            EXPECT_EQ(console.out.find("ALUT error"), std::string::npos) << "reported before preparation";
            g_NoAudio = row.noAudio;
            Sound_InitHardware();
            g_NoAudio = false;
            EXPECT_FALSE(Sound_DeviceOpeningPending());
            EXPECT_EQ(SoundHardware::Initialised(), row.initialised);
            EXPECT_EQ(AudioDisabled, !row.initialised);
            EXPECT_EQ(alcGetCurrentContext() != nullptr, row.initialised) << "a device open without sound";
            EXPECT_EQ(console.out.find("ALUT error on init: ") != std::string::npos, row.reported) << console.out;
            SoundHardware::Quit();
        }
        // Nothing carried over: where no device can open the next game has
        // none, and where one can it gets it.
        for (bool blocked : {true, false}) {
            std::optional<audiotest::NoDevice> noDevice;
            if (blocked) noDevice.emplace();
            AudioDisabled = false;
            Sound_OpenDeviceInBackground();
            Sound_InitHardware();
            EXPECT_EQ(SoundHardware::Initialised(), !blocked);
            SoundHardware::Quit();
        }
        AudioDisabled = false;
        DebugConsole = oldDebug;
    }
}
