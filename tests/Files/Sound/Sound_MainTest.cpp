// The legacy sound hardware: four sources in rotation, fades counted in
// frames, the master volume, and MP3 music through the media control layer.
#include <gtest/gtest.h>

#include <thread>

#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/Sound_Main.h"
#include "LegacyFixture.h"
#include "Shim/WinMM/MciShim.h"
#include "support/ConsoleCapture.h"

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
    for (int i = 0; i < 100 && Mci("status MediaFile1 mode") == "playing"; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Mci("status MediaFile1 mode"), "stopped");
    SoundSlot_Play(s->fileName, s->slot, false);
    EXPECT_EQ(SoundHardware::MusicAlias(), 2);
    EXPECT_EQ(Mci_OpenCount(), 1);  // the ended song's samples went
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
