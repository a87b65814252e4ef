/*
 * Calls the sound built-ins through the function table with hand-made values and checks their
 * answers, their console messages and the state of the audio engine. AudioBuiltins registers the
 * sound routines on top of the audio fixture; LegacyBuiltins adds the sound resource routines and
 * switches error dialogs off. Tests that call Start have an engine with generated tones, numbered
 * from 0 in the order given, while those that do not see the failure answers or the legacy path.
 * Errors are recognised by text captured from the console, so rewording a message can break a
 * test. The function table is shared, and is freed after each test before the audio fixture goes
 * down.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Files/Option/CommandLine.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Sound.h"
#include "Files/Function/Function_SoundResource.h"
#include "Files/Code/Code_Error.h"
#include "Files/Sound/CSound.h"
#include "Files/Sound/AudioFixture.h"
#include "Shim/WinMM/CdDevice.h"
#include "support/ConsoleCapture.h"

namespace {

// Builds a real argument; the other fields stay zero.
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
    // Returns the real part of the result, which is preset to 0, so a routine that writes nothing
    // reads the same as one that answers 0. The lookup uses EXPECT because ASSERT cannot be used
    // in a function that returns a value.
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
    // Ids are handed out in order of registration, so the three names must sit side by side from
    // base on. The offset of 36 checked below also rests on this: a routine added in between moves
    // it.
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
    // The old setting is kept and put back after the two failing calls, since the flag is global.
    g_ErrorDialogs = false;
    // Its text pointer stays null. The kind alone must be enough to refuse it where a number is
    // expected.
    VMValue text{};
    text.kind = VALUE_STRING;
    EXPECT_EQ(Call("audio_play_sound", {Real(0), text, Real(0)}), -1);
    EXPECT_NE(console.text().find("Illegal argument type"), std::string::npos);
    EXPECT_EQ(Call("audio_play_sound", {Real(0), Real(0)}), -1);
    EXPECT_NE(console.text().find("Illegal argument count"), std::string::npos);
    g_ErrorDialogs = dialogs;

    // Sound numbers round to the nearest whole number with halves going to the even one: 2.5 plays
    // sound 2 and 1.5 also plays sound 2, where truncation would play 1. The loop flag is off at
    // 0.4 and on at 0.6.
    struct Row {
        double sound, loop;
        int playedSound;
        bool loops;
    } rows[] = {{0, 0.4, 0, false}, {0, 0.6, 0, true}, {2.5, 0, 2, false}, {1.5, 1, 2, true}};
    for (const Row& r : rows) {
        int id = int(Call("audio_play_sound", {Real(r.sound), Real(0), Real(r.loop)}));
        // The routine answers with a voice id, not the sound's number, so the voice is looked up
        // to see which sound it plays.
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
    // The fade comes to 62 frames rather than 60, which agrees with dividing in whole numbers
    // twice: 1000 / 60 = 16, then 1000 / 16 = 62.
    EXPECT_EQ(Audio_FindVoice(id)->fadeFrames, 62);
    // Here 0 names the sound itself, not the voice started above, so the pitch is read from the
    // sound. A pitch of 0 is not stored as it is but raised to 0.0039.
    Call("audio_sound_pitch", {Real(0), Real(0)});
    EXPECT_EQ(Audio_GetSound(0)->pitch, 0.0039f);
    EXPECT_EQ(Call("audio_exists", {Real(id)}), 1);
    EXPECT_EQ(Call("audio_sound_length", {Real(0)}), double(2.0f));
}

// Start is not called, so no engine is running. The failure answer differs by routine:
// audio_system says 0, the other answers checked here are -1.
TEST_F(AudioBuiltins, WithoutTheEngineTheRoutinesAnswerTheirFailures) {
    testsupport::ConsoleCapture console;
    EXPECT_EQ(Call("audio_play_sound", {Real(0), Real(0), Real(0)}), -1);
    EXPECT_EQ(Call("audio_system", {}), 0);
    EXPECT_EQ(Call("audio_emitter_create", {}), -1);
    EXPECT_EQ(Call("audio_get_type", {Real(0)}), -1);
    EXPECT_EQ(Call("audio_sound_length", {Real(0)}), -1);
    // The music call returns at once too: no word of a missing sound.
    Call("audio_play_music", {Real(0), Real(0)});
    EXPECT_EQ(console.text().find("no sound exists"), std::string::npos) << console.text();
}

// --- the legacy sound, CD, MCI and sound resource built-ins ------------------

namespace {

// Builds a text argument that borrows the caller's characters. The cast only fits the field's
// type; the value owns nothing and must not go to Value_Free. CallText frees the result alone and
// leaves its arguments as they are.
VMValue Text(const char* t) {
    VMValue v{};
    v.kind = VALUE_STRING;
    v.str = const_cast<char*>(t);
    return v;
}

// Adds the resource routines after those of the base fixture, so the ids the base tests rely on
// stay put. Dialogs are off throughout because many of these calls are meant to fail.
class LegacyBuiltins : public AudioBuiltins {
protected:
    void SetUp() override {
        AudioBuiltins::SetUp();
        InitSoundResourceFunctions();
        m_dialogs = g_ErrorDialogs;
        g_ErrorDialogs = false;
    }
    void TearDown() override {
        g_ErrorDialogs = m_dialogs;
        AudioBuiltins::TearDown();
    }
    // Runs a routine; its result as text and whether it reported an error.
    std::string CallText(const char* name, std::vector<VMValue> args, bool* reported = nullptr) {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        // The capture is new for each call, so reported speaks of this call alone.
        testsupport::ConsoleCapture console;
        VMValue result = Real(0);
        Code_Function_Get(id)->routine(&result, nullptr, nullptr, int32_t(args.size()), args.data());
        // Only the two wordings for a missing sound count as a report. Other errors, such as a
        // wrong argument type, leave it false.
        if (reported) *reported = console.text().find("does not exist") != std::string::npos ||
                                  console.text().find("non-existing") != std::string::npos;
        // The text is copied out before Value_Free releases the result. A real is turned into
        // digits, so an empty answer can only come from a text result.
        std::string out = result.kind == VALUE_STRING ? std::string(result.str ? result.str : "") : Num(result.real);
        Value_Free(&result);
        return out;
    }
    static std::string Num(double d) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", d);
        return b;
    }
    bool m_dialogs = true;
};

}  // namespace

TEST_F(LegacyBuiltins, TheLegacyNamesComeBeforeTheAudioNames) {
    int32_t play = -1, mci = -1, audio = -1;
    ASSERT_TRUE(Code_Function_Find("sound_play", &play));
    ASSERT_TRUE(Code_Function_Find("MCI_command", &mci));
    ASSERT_TRUE(Code_Function_Find("audio_listener_position", &audio));
    // The legacy names run from sound_play at offset 0 to MCI_command at 41, and the audio names
    // follow at once at 42. Adding or removing a routine in that stretch changes both numbers.
    EXPECT_EQ(mci - play, 41);
    EXPECT_EQ(audio - play, 42);
    const struct {
        const char* name;
        int count;
    } counts[] = {{"sound_fade", 3},          {"sound_effect_chorus", 8}, {"sound_3d_set_sound_cone", 7},
                  {"cd_play", 2},             {"cd_track_length", 1},     {"sound_replace", 4},
                  {"sound_add", 3},           {"sound_name", 1}};
    for (const auto& c : counts) {
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(c.name, &id)) << c.name;
        EXPECT_EQ(Code_Function_GetArgCount(id), c.count) << c.name;
    }
}

TEST_F(LegacyBuiltins, OnTheAudioEngineOnlyTheUnflaggedRoutinesReport) {
    Start({Tone("snd.wav")});  // a game on the audio engine
    bool reported = false;
    EXPECT_EQ(CallText("sound_play", {Real(0)}, &reported), "0");
    EXPECT_FALSE(reported);
    // The position routine stays silent on the audio engine while the cone routine, given the same
    // kind of arguments, reports. The difference lies in how each is flagged, not in what is
    // passed.
    CallText("sound_3d_set_sound_position", {Real(0), Real(0), Real(0), Real(0)}, &reported);
    EXPECT_FALSE(reported);
    CallText("sound_3d_set_sound_cone", {Real(0), Real(0), Real(0), Real(0), Real(0), Real(0), Real(0)}, &reported);
    EXPECT_TRUE(reported);
    // The resource routines: sound_exists asks the engine, the getters read
    // the empty legacy table, sound_add adds nothing.
    EXPECT_EQ(CallText("sound_exists", {Real(0)}), "1");
    EXPECT_EQ(CallText("sound_get_name", {Real(0)}), "<undefined>");
    EXPECT_EQ(CallText("sound_get_kind", {Real(0)}), "-1");
    EXPECT_EQ(CallText("sound_add", {Text("snd.wav"), Real(0), Real(1)}), "0");
    EXPECT_EQ(Sound_Count(), 0);
}

TEST_F(LegacyBuiltins, MissingLegacySoundsReportWhereTheTablesSay) {
    // Turns the calls over to the legacy sound table, where number 3 names nothing.
    AudioEngineInUse = false;
    struct Row {
        const char* name;
        int argc;
        bool reports;
    } rows[] = {{"sound_play", 1, true},        {"sound_stop", 1, true},          {"sound_volume", 2, true},
                {"sound_fade", 3, true},        {"sound_pan", 2, true},           {"sound_effect_echo", 6, true},
                {"sound_isplaying", 1, false},  {"sound_discard", 1, false},      {"sound_restore", 1, false},
                {"sound_delete", 1, true},      {"sound_replace", 4, true},       {"sound_get_preload", 1, false}};
    for (const Row& r : rows) {
        std::vector<VMValue> args(size_t(r.argc), Real(3));
        // The second argument of sound_replace is a file name. With a number there, the call could
        // fail over its type before it reached the missing sound.
        if (std::string(r.name) == "sound_replace") args[1] = Text("x.wav");
        bool reported = false;
        std::string result = CallText(r.name, args, &reported);
        EXPECT_EQ(reported, r.reports) << r.name;
        // The answer on failure is 0 whether or not an error is reported; sound_get_preload is the
        // exception with -1.
        EXPECT_EQ(result, std::string(r.name) == "sound_get_preload" ? "-1" : "0") << r.name;
    }
}

TEST_F(LegacyBuiltins, McICommandAnswersTextAndCdRoutinesAnswerNoDisc) {
    // The opener hands back an empty pointer, which stands for a machine without a CD drive. It is
    // taken away again at the end so that later tests do not inherit it.
    Mci_SetCdDeviceOpener([] { return std::shared_ptr<CdDevice>(); });  // whatever drive this machine has
    EXPECT_EQ(CallText("MCI_command", {Text("status cdaudio mode")}), "");
    // A command that is not text gives the same empty text as one that finds no device, not a
    // number.
    EXPECT_EQ(CallText("MCI_command", {Real(5)}), "");
    EXPECT_EQ(CallText("cd_present", {}), "0");
    EXPECT_EQ(CallText("cd_number", {}), "0");
    EXPECT_EQ(CallText("cd_track_length", {Real(1)}), "0");
    EXPECT_EQ(CallText("cd_play", {Real(1), Real(2)}), "0");
    Mci_SetCdDeviceOpener(nullptr);
}
