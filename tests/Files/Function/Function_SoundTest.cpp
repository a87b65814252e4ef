#include <gtest/gtest.h>

#include <cstring>

#include "Files/Option/CommandLine.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Sound.h"
#include "Files/Sound/AudioFixture.h"
#include "support/ConsoleCapture.h"

namespace {

VMValue Real(double d) {
    VMValue v{};
    v.kind = VALUE_REAL;
    v.real = d;
    return v;
}

class AudioBuiltins : public audiotest::AudioFixture {
protected:
    void SetUp() override {
        AudioFixture::SetUp();
        InitSoundFunctions();
    }
    void TearDown() override {
        Code_Function_Free();
        AudioFixture::TearDown();
    }
    double Call(const char* name, std::vector<VMValue> args) {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        VMValue result = Real(0);
        Code_Function_Get(id)->routine(&result, nullptr, nullptr, int32_t(args.size()), args.data());
        return result.real;
    }
};

}  // namespace

TEST_F(AudioBuiltins, RegisteredInOrderWithTheirCounts) {
    const struct {
        const char* name;
        int count;
    } first[] = {{"audio_listener_position", 3}, {"audio_listener_velocity", 3}, {"audio_listener_orientation", 6}};
    int32_t base = -1;
    ASSERT_TRUE(Code_Function_Find("audio_listener_position", &base));
    for (int i = 0; i < 3; i++) {
        EXPECT_STREQ(Code_Function_Get(base + i)->name, first[i].name);
        EXPECT_EQ(Code_Function_Get(base + i)->argCount, first[i].count);
    }
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("audio_play_sound_at", &id));
    EXPECT_EQ(Code_Function_GetArgCount(id), 9);
    ASSERT_TRUE(Code_Function_Find("audio_sound_length", &id));
    EXPECT_EQ(id - base, 36);  // the last of the 37
}

TEST_F(AudioBuiltins, PlaySoundChecksItsArguments) {
    Start({Tone("snd.wav", 2.0), Tone("two.wav", 2.0), Tone("three.wav", 2.0)});
    testsupport::ConsoleCapture console;
    // Errors are only logged here: no dialog answers Abort and ends the game.
    const bool dialogs = g_ErrorDialogs;
    g_ErrorDialogs = false;
    VMValue text{};
    text.kind = VALUE_STRING;
    EXPECT_EQ(Call("audio_play_sound", {Real(0), text, Real(0)}), -1);
    EXPECT_NE(console.text().find("Illegal argument type"), std::string::npos);
    EXPECT_EQ(Call("audio_play_sound", {Real(0), Real(0)}), -1);
    EXPECT_NE(console.text().find("Illegal argument count"), std::string::npos);
    g_ErrorDialogs = dialogs;

    struct Row {
        double sound, loop;
        int playedSound;
        bool loops;
    } rows[] = {{0, 0.4, 0, false}, {0, 0.6, 0, true}, {2.5, 0, 2, false}, {1.5, 1, 2, true}};
    for (const Row& r : rows) {
        int id = int(Call("audio_play_sound", {Real(r.sound), Real(0), Real(r.loop)}));
        CAudioVoice* v = Audio_FindVoice(id);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->soundIndex, r.playedSound);
        EXPECT_EQ(v->loop, r.loops);
    }
}

TEST_F(AudioBuiltins, GainsAndPitchesPassThroughAsFloats) {
    Start({Tone("snd.wav", 2.0)});
    audiotest::g_RoomSpeed = 60;
    int id = int(Call("audio_play_sound", {Real(0), Real(0), Real(1)}));
    Call("audio_sound_gain", {Real(id), Real(0), Real(1000)});
    EXPECT_EQ(Audio_FindVoice(id)->fadeFrames, 62);
    Call("audio_sound_pitch", {Real(0), Real(0)});
    EXPECT_EQ(Audio_GetSound(0)->pitch, 0.0039f);
    EXPECT_EQ(Call("audio_exists", {Real(id)}), 1);
    EXPECT_EQ(Call("audio_sound_length", {Real(0)}), double(2.0f));
}

TEST_F(AudioBuiltins, WithoutTheEngineTheRoutinesAnswerTheirFailures) {
    testsupport::ConsoleCapture console;
    EXPECT_EQ(Call("audio_play_sound", {Real(0), Real(0), Real(0)}), -1);
    EXPECT_EQ(Call("audio_system", {}), 0);
    EXPECT_EQ(Call("audio_emitter_create", {}), -1);
    EXPECT_EQ(Call("audio_get_type", {Real(0)}), -1);
    EXPECT_EQ(Call("audio_sound_length", {Real(0)}), -1);
    Call("audio_play_music", {Real(0), Real(0)});
    EXPECT_NE(console.text().find("Error: no sound exists for soundid 0"), std::string::npos);
}
