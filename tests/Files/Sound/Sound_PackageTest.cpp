// A writer-made game without the audio engine plays a WAV sound and MP3
// music through the legacy built-ins: both tones are found in the captured
// mix at their frequencies, and a sound played at half volume is half as loud.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "CaptureDevice.h"
#include "Files/Sound/Sound_Main.h"
#include "PackageWriter.h"
#include "SoundWriter.h"
#include "support/PackageGame.h"

namespace {

using audiotest::CaptureDevice;

const char* kGame = R"(game "LegacySound"
sound snd_tone
    tone 440 0.3
sound snd_music
    kind 1
    mp3tone 660 0.6
object obj_player
    event create:
        frame = 0;
    event step:
        frame += 1;
        if (frame == 1) {
            sound_play(snd_tone);
            show_debug_message("tone " + string(sound_isplaying(snd_tone)));
        }
        if (frame == 2) {
            sound_volume(snd_tone, 0.5);
            sound_play(snd_tone);
        }
        if (frame == 4) {
            sound_play(snd_music);
            show_debug_message("music " + string(sound_isplaying(snd_music)) + " " + sound_get_name(snd_music));
        }
room rm_sound
    speed 30
    instance obj_player 0 0
)";

class LegacySoundPackage : public testsupport::PackageGame {};

size_t Onset(const std::vector<float>& s, size_t from, float level = 0.02f) {
    for (size_t i = from; i < s.size(); i++) {
        if (std::fabs(s[i]) > level) return i;
    }
    return s.size();
}

// The mix holds a tone begun at or after `from`, and `after` samples past its onset.
bool HoldsPast(const std::vector<float>& left, size_t from, size_t after) {
    const size_t onset = Onset(left, from);
    return onset < left.size() && onset + after < left.size();
}

TEST_F(LegacySoundPackage, AWavSoundAndMp3MusicAreInTheMix) {
    CaptureDevice capture;
    Start(kGame);
    EXPECT_EQ(Frame(), (Lines{"tone 1"}));
    ASSERT_TRUE(SoundHardware::Initialised());  // taken by the first play at the latest
    // Each sound goes once the one before has played out in the mix.
    const size_t apart = 44100 * 4 / 10, window = 44100 / 10;  // after a tone's 0.3 s
    const auto firstAt = [](const std::vector<float>& left) { return Onset(left, 0); };
    const auto secondAt = [&](const std::vector<float>& left) { return Onset(left, firstAt(left) + apart); };
    capture.LeftOnce([&](const std::vector<float>& left) { return HoldsPast(left, 0, apart); });
    Frame();
    Frame();  // the new volume reaches the sources one frame later
    capture.LeftOnce([&](const std::vector<float>& left) { return HoldsPast(left, firstAt(left) + apart, apart); });
    EXPECT_EQ(Frame(), (Lines{"music 1 snd_music"}));
    capture.LeftOnce([&](const std::vector<float>& left) { return HoldsPast(left, secondAt(left) + apart, 3 * window); });
    SoundHardware::Quit();  // closes the capture file

    std::vector<float> left = capture.Left();
    ASSERT_GT(left.size(), 44100u) << "nothing was captured";
    size_t first = firstAt(left);
    size_t second = secondAt(left);
    size_t music = Onset(left, second + apart);
    ASSERT_LT(music + 2 * window, left.size()) << "the three sounds are not in the mix";
    EXPECT_NEAR(CaptureDevice::Frequency(left, first, first + window), 440.0, 15.0);
    EXPECT_NEAR(CaptureDevice::Frequency(left, second, second + window), 440.0, 15.0);
    // Past the first mixing period, which may still hold the old volume.
    const size_t settled = 44100 / 20;
    float peak1 = CaptureDevice::Peak(left, first + settled, first + settled + window);
    float peak2 = CaptureDevice::Peak(left, second + settled, second + settled + window);
    EXPECT_GT(peak1, 0.2f);
    EXPECT_NEAR(peak2 / peak1, 0.5f, 0.05f);
    // The MP3 starts after its encoder's lead-in; measure well inside it.
    EXPECT_NEAR(CaptureDevice::Frequency(left, music + window, music + 2 * window), 660.0, 20.0);
    EXPECT_GT(CaptureDevice::Peak(left, music + window, music + 2 * window), 0.2f);
}

// Music made with mp3tone and no kind line plays as music: the writer gives
// it the kind the music player needs.
TEST_F(LegacySoundPackage, Mp3ToneMusicWithoutAKindPlays) {
    Start(R"(game "LegacyMusic"
sound snd_tone
    tone 440 0.1
sound snd_music
    mp3tone 660 0.5
object obj_player
    event create:
        done = false;
    event step:
        if (!done) {
            sound_play(snd_music);
            show_debug_message(sound_get_name(snd_music) + " " + string(sound_get_kind(snd_music)) + " "
                + string(sound_isplaying(snd_music)));
            sound_stop(snd_music);
            done = true;
        }
room rm_sound
    instance obj_player 0 0
)");
    EXPECT_EQ(Frame(), (Lines{"snd_music 1 1"}));
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

// A sound named as MIDI plays the MP3 of its base name: the writer writes
// the mp3tone music of theme.mid as theme.mp3 beside the package.
TEST_F(LegacySoundPackage, Mp3ToneMusicNamedAsMidiPlaysItsMp3) {
    Start(R"(game "LegacyMidi"
sound snd_theme
    mp3tone 440 2
    file theme.mid
    kind 1
    extension .mp3
object obj_player
    event create:
        done = false;
    event step:
        if (!done) {
            sound_play(snd_theme);
            show_debug_message(sound_get_name(snd_theme) + " " + string(sound_isplaying(snd_theme)));
            done = true;
        }
room rm_sound
    instance obj_player 0 0
)");
    EXPECT_EQ(Frame(), (Lines{"snd_theme 1"}));
    EXPECT_STREQ(SoundHardware::MusicName(), "theme.mp3");
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

// A 660 Hz tone in the mix, read a tenth of a second past its onset (past an
// MP3 encoder's lead-in).
void ExpectToneInMix(const std::vector<float>& left, const char* what) {
    const size_t window = 44100 / 10;
    const size_t onset = Onset(left, 0);
    ASSERT_LT(onset + 3 * window, left.size()) << "the " << what << " is not in the mix";
    EXPECT_NEAR(CaptureDevice::Frequency(left, onset + window, onset + 2 * window), 660.0, 20.0);
    EXPECT_GT(CaptureDevice::Peak(left, onset + window, onset + 2 * window), 0.2f);
}

// Music played by its file's name is heard under each sound system, in both
// code forms, with the project in another folder than the package: the
// writer puts the file the game opens by name beside the package. Without
// the audio engine an .mp3 name plays its file and a MIDI name the .mp3 of
// its base, whatever the music kind; with it a sound streams the Ogg Vorbis
// file of its exact name, whatever case its ending has.
struct MusicByName {
    std::string name;
    std::string settings;  // the game's settings and its sound's block
    std::string play;      // the statements that play it once
    std::string file;      // the file beside the project; empty: none
    bool ogg;              // that file is an Ogg tone (else an MP3 tone)
};

void PrintTo(const MusicByName& m, std::ostream* out) { *out << m.name; }

class MusicByNameGame : public testsupport::PackageGame,
                        public ::testing::WithParamInterface<std::tuple<MusicByName, bool>> {};

TEST_P(MusicByNameGame, IsInTheMix) {
    const auto& [m, text] = GetParam();
    testsupport::TempDir project;
    if (!m.file.empty() && m.ogg) {
        if (access("/usr/bin/oggenc", X_OK) != 0) GTEST_SKIP() << "oggenc (vorbis-tools) is not installed";
        testsupport::WriteFile(project.file("t.wav"), packwriter::MakeToneWav(660, 0.8, 44100));
        ASSERT_EQ(testsupport::Run({"/usr/bin/oggenc", "-Q", "-o", project.file(m.file), project.file("t.wav")}).exitCode,
                  0);
    } else if (!m.file.empty()) {
        testsupport::WriteFile(project.file(m.file), packwriter::MakeToneMp3(660, 0.8));
    }
    const std::string description = std::string("game \"Music\"\n") + m.settings +
                                    "object obj_player\n    event create:\n        done = false;\n    event step:\n"
                                    "        if (!done) {\n" + m.play + "            done = true;\n        }\n"
                                    "room rm_sound\n    instance obj_player 0 0\n";
    packwriter::Project p;
    std::string error;
    ASSERT_TRUE(packwriter::ParseProject(description, &p, &error, project.path())) << error;
    ASSERT_EQ(p.sounds.size(), 1u);
    p.textPackage = text;
    CaptureDevice capture;
    testsupport::TerminalCapture terminal;
    Start(p);
    EXPECT_EQ(Frame(), (Lines{"1"}));
    capture.LeftOnce([](const std::vector<float>& left) { return HoldsPast(left, 0, 3 * 44100 / 10); });
    SoundHardware::Quit();  // closes the capture file
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
    EXPECT_EQ(terminal.text(), "");
    ExpectToneInMix(capture.Left(), "music");
}

const char* const kPlayLegacy = "            sound_play(snd_theme);\n"
                                "            show_debug_message(sound_isplaying(snd_theme));\n";

// Each name the legacy player opens music by, with the .mp3 it opens beside
// the project, under every music kind (none given, 1, 3 and 101).
std::vector<MusicByName> MusicByNameRows() {
    std::vector<MusicByName> rows = {
        {"LegacyMp3Tone", "sound snd_theme\n    mp3tone 660 0.8\n    file theme.midi\n", kPlayLegacy, "", false},
        {"AudioEngine", "audioengine\nsound snd_theme\n    file up.MP3\n",
         "            show_debug_message(audio_get_type(snd_theme));\n"
         "            audio_play_music(snd_theme, false);\n",
         "up.MP3", true}};
    const struct {
        const char* name;
        const char* file;
        const char* mp3;
    } names[] = {{"Mp3", "up.mp3", "up.mp3"}, {"Mid", "theme.mid", "theme.mp3"}, {"Midi", "song.midi", "song.mp3"}};
    for (const auto& n : names)
        for (const char* kind : {"", "1", "3", "101"}) {
            const std::string kindLine = kind[0] != '\0' ? std::string("    kind ") + kind + "\n" : "";
            rows.push_back({std::string("Legacy") + n.name + (kind[0] != '\0' ? "Kind" : "") + kind,
                            std::string("sound snd_theme\n    file ") + n.file + "\n" + kindLine, kPlayLegacy, n.mp3,
                            false});
        }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(BothSoundSystems, MusicByNameGame,
                         ::testing::Combine(::testing::ValuesIn(MusicByNameRows()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<MusicByName, bool>>& info) {
                             return std::get<0>(info.param).name + (std::get<1>(info.param) ? "Text" : "Bytecode");
                         });

// Every kind of sound the writer accepts from its image under each sound
// system is heard in a packed game, in both code forms. The project lies in
// another folder than the package: a file the engine streams by its name is
// found because the writer put it beside the package.
struct HeldSound {
    const char* name;
    bool engine;
    const char* block;     // the sound block's lines
    const char* expected;  // the game's line: its kind (legacy) or type (engine), then whether it plays
};

void PrintTo(const HeldSound& h, std::ostream* out) { *out << h.name; }

class HeldSoundGame : public testsupport::PackageGame,
                      public ::testing::WithParamInterface<std::tuple<HeldSound, bool>> {};

TEST_P(HeldSoundGame, IsInTheMix) {
    const auto& [h, text] = GetParam();
    if (access("/usr/bin/oggenc", X_OK) != 0) GTEST_SKIP() << "oggenc (vorbis-tools) is not installed";
    testsupport::TempDir project;
    testsupport::WriteFile(project.file("t.wav"), packwriter::MakeToneWav(660, 0.8, 44100));
    ASSERT_EQ(testsupport::Run({"/usr/bin/oggenc", "-Q", "-o", project.file("t.ogg"), project.file("t.wav")}).exitCode,
              0);
    testsupport::WriteFile(project.file("theme.MID"), testsupport::ReadFile(project.file("t.ogg")));
    const std::string play = h.engine ? "            v = audio_play_sound(snd_s, 0, false);\n"
                                        "            show_debug_message(string(audio_get_type(snd_s)) + \" \" + "
                                        "string(audio_is_playing(v)));\n"
                                      : "            sound_play(snd_s);\n"
                                        "            show_debug_message(string(sound_get_kind(snd_s)) + \" \" + "
                                        "string(sound_isplaying(snd_s)));\n";
    const std::string description = std::string("game \"Held\"\n") + (h.engine ? "audioengine\n" : "") +
                                    "sound snd_s\n" + h.block +
                                    "object obj_player\n    event create:\n        done = false;\n    event step:\n"
                                    "        if (!done) {\n" + play + "            done = true;\n        }\n"
                                    "room rm_sound\n    instance obj_player 0 0\n";
    packwriter::Project p;
    std::string error;
    ASSERT_TRUE(packwriter::ParseProject(description, &p, &error, project.path())) << error;
    p.textPackage = text;
    CaptureDevice capture;
    Start(p);
    EXPECT_EQ(Frame(), (Lines{h.expected}));
    capture.LeftOnce([](const std::vector<float>& left) { return HoldsPast(left, 0, 3 * 44100 / 10); });
    SoundHardware::Quit();  // closes the capture file
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
    ExpectToneInMix(capture.Left(), "sound");
}

INSTANTIATE_TEST_SUITE_P(
    BothSoundSystems, HeldSoundGame,
    ::testing::Combine(
        ::testing::Values(HeldSound{"LegacyTone", false, "    tone 660 0.8\n", "0 1"},
                          HeldSound{"LegacyToneKind2", false, "    tone 660 0.8\n    kind 2\n", "2 1"},
                          HeldSound{"LegacyWav", false, "    file t.wav\n", "0 1"},
                          HeldSound{"EngineToneKind101", true, "    tone 660 0.8\n    kind 101\n", "0 1"},
                          HeldSound{"EngineOggDecoded", true, "    file t.ogg\n", "0 1"},
                          HeldSound{"EngineOggCompressed", true, "    file t.ogg\n    kind 102\n", "0 1"},
                          HeldSound{"EngineOggStreamed", true, "    file t.ogg\n    kind 1\n", "1 1"},
                          HeldSound{"EngineStreamedByName", true, "    file theme.MID\n", "1 1"}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<HeldSound, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Text" : "Bytecode");
    });


// sound_replace and action_replace_sound from a file in the game's folder
// that the player cannot play answer 0 and leave the old sound playing,
// preloaded or not, in both code forms: a file that holds no audio, and MP3
// music cut inside its first frame (its header there, its frame not), by an
// .mp3 name and by a MIDI name whose .mp3 it is.
struct JunkReplace {
    const char* name;
    const char* file;  // what the game replaces the sound from
    bool cutMp3;       // the file's music is a cut MP3 (else a WAV name holding text)
    bool preload;
};

void PrintTo(const JunkReplace& j, std::ostream* out) { *out << j.name; }

class JunkReplaceGame : public testsupport::PackageGame,
                        public ::testing::WithParamInterface<std::tuple<JunkReplace, bool>> {};

TEST_P(JunkReplaceGame, KeepsTheOldSoundPlaying) {
    const auto& [j, text] = GetParam();
    if (j.cutMp3) {
        const std::string mp3 = packwriter::MakeToneMp3(440, 0.5);
        ASSERT_GT(mp3.size(), 2000u);
        // The music player opens the .mp3 of a MIDI name's base.
        std::string music = j.file;
        music = music.substr(0, music.rfind('.')) + ".mp3";
        testsupport::WriteFile(m_dir.file(music), mp3.substr(0, 400));
        if (music != j.file) testsupport::WriteFile(m_dir.file(j.file), "MThd");
    } else {
        testsupport::WriteFile(m_dir.file(j.file), "not a sound at all");
    }
    const std::string preload = j.preload ? "true" : "false";
    const std::string file = std::string("\"") + j.file + "\"";
    packwriter::Project p;
    std::string error;
    ASSERT_TRUE(packwriter::ParseProject(
        "game \"Replace\"\nsound snd_s\n    tone 660 0.8\nobject obj_player\n    event create:\n        done = false;\n"
        "    event step:\n        if (!done) {\n"
        "            show_debug_message(string(sound_replace(snd_s, " + file + ", 0, " + preload + ")));\n"
        "            action_replace_sound(snd_s, " + file + ");\n"
        "            sound_play(snd_s);\n"
        "            show_debug_message(string(sound_get_kind(snd_s)) + \" \" + sound_get_name(snd_s) + \" \" + "
        "string(sound_isplaying(snd_s)));\n"
        "            done = true;\n        }\nroom rm_sound\n    instance obj_player 0 0\n",
        &p, &error))
        << error;
    p.textPackage = text;
    Start(p);
    EXPECT_EQ(Frame(), (Lines{"0", "0 snd_s 1"}));
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

INSTANTIATE_TEST_SUITE_P(
    FilesThePlayerRefuses, JunkReplaceGame,
    ::testing::Combine(::testing::Values(JunkReplace{"TextPreloaded", "junk.wav", false, true},
                                         JunkReplace{"TextNotPreloaded", "junk.wav", false, false},
                                         JunkReplace{"CutMp3Preloaded", "cut.mp3", true, true},
                                         JunkReplace{"CutMp3NotPreloaded", "cut.mp3", true, false},
                                         JunkReplace{"CutMp3ByMidiName", "cut.mid", true, true}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<JunkReplace, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Text" : "Bytecode");
    });

// A game on the audio engine keeps its own sound through both replaces:
// sound_replace answers 0 at once, and the action finds no legacy sound.
TEST_F(LegacySoundPackage, UnderTheAudioEngineAReplaceLeavesTheEnginesSound) {
    testsupport::WriteFile(m_dir.file("junk.wav"), "not a sound at all");
    Start("game \"Replace\"\naudioengine\nsound snd_s\n    tone 660 0.8\nobject obj_player\n    event create:\n"
          "        done = false;\n    event step:\n        if (!done) {\n"
          "            show_debug_message(string(sound_replace(snd_s, \"junk.wav\", 0, true)));\n"
          "            action_replace_sound(snd_s, \"junk.wav\");\n"
          "            v = audio_play_sound(snd_s, 0, false);\n"
          "            show_debug_message(string(audio_is_playing(v)));\n"
          "            done = true;\n        }\nroom rm_sound\n    instance obj_player 0 0\n");
    const Lines lines = Frame();
    // The action's report comes between the two lines.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "0");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Trying to replace non-existing resource."), lines.end());
    EXPECT_EQ(lines.back(), "1");
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_NE(m_reports[0].find("Trying to replace non-existing resource."), std::string::npos) << m_reports[0];
}

}  // namespace
