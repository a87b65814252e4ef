// Names in a writer-made game's code read what they name, whether the writer
// compiled the code or the runtime compiles the package's text: every kind of
// resource by its index, and the codes the built-ins take by the writer's names.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "PackageWriter.h"
#include "SoundWriter.h"
#include "support/PackageGame.h"

namespace {

// A streamed sound's type reads 1 only while the game has audio, so these
// games need a device on a machine that has none: OpenAL Soft's null one.
// It reads its drivers once per process, at the first device opened, so
// the choice stands before the first test and is undone after the last.
class NullAudioDevice : public ::testing::Environment {
public:
    void SetUp() override { m_drivers.emplace("ALSOFT_DRIVERS", "null"); }
    void TearDown() override { m_drivers.reset(); }

private:
    std::optional<testsupport::ScopedEnv> m_drivers;
};

[[maybe_unused]] ::testing::Environment* const g_nullAudioDevice =
    ::testing::AddGlobalTestEnvironment(new NullAudioDevice);

class CodeNamesGame : public testsupport::PackageGame, public ::testing::WithParamInterface<bool> {
protected:
    // The project with two resources of each kind; the second of each is the one code names.
    packwriter::Project TwoOfEach(const std::string& step) {
        const std::string text = R"(game "Names"
audioengine
sprite spr_a
    frame fill 4 4 0xFFFFFFFF
sprite spr_b
    frame fill 4 4 0xFFFFFFFF
background bg_a
    image fill 4 4 0xFFFFFFFF
background bg_b
    image fill 4 4 0xFFFFFFFF
font fnt_a
    truetype /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 8
    range 48 57
font fnt_b
    truetype /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 9
    range 48 57
sound snd_a
    tone 440 0.05
sound snd_b
    file tone.wav
path pth_a
    point 0 0
path pth_b
    point 1 1
script scr_a:
    return 0;
script scr_b:
    return 1;
timeline tl_a
    moment 0:
        x = 0;
timeline tl_b
    moment 0:
        x = 0;
object obj_a
object obj_b
    event step:
)" + step + R"(
room rm_a
    instance obj_b 0 0
room rm_b
)";
        // A sound file named apart from its sound.
        testsupport::WriteFile(m_dir.file("tone.wav"), packwriter::MakeToneWav(660, 0.05));
        packwriter::Project p;
        std::string error;
        EXPECT_TRUE(packwriter::ParseProject(text, &p, &error, m_dir.path())) << error;
        for (const char* name : {"shd_a", "shd_b"}) {
            packwriter::Shader s;
            s.name = name;
            p.shaders.push_back(s);
        }
        p.textPackage = GetParam();
        return p;
    }
};

TEST_P(CodeNamesGame, TheSecondResourceOfEachKindReadsOne) {
    // Each read as its index; the writer's table checks it names what the test means.
    const packwriter::Project p = TwoOfEach(
        "        show_debug_message(string(spr_b) + string(bg_b) + string(fnt_b) + string(snd_b) + string(pth_b)\n"
        "            + string(scr_b) + string(obj_b) + string(rm_b) + string(tl_b) + string(shd_b));\n"
        "        show_debug_message(sprite_get_name(spr_b) + \" \" + background_get_name(bg_b) + \" \"\n"
        "            + font_get_name(fnt_b) + \" \" + object_get_name(obj_b) + \" \" + room_get_name(rm_b));\n"
        "        show_debug_message(asset_get_index(\"snd_b\"));");
    Start(p);
    EXPECT_EQ(Frame(), (Lines{"1111111111", "spr_b bg_b fnt_b obj_b rm_b", "1"}));
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

TEST_P(CodeNamesGame, BuiltInCodesHaveNames) {
    const packwriter::Project p = TwoOfEach(
        "        b = buffer_create(4, buffer_fixed, 1);\n"
        "        buffer_write(b, buffer_u32, 4000000000);\n"
        "        buffer_seek(b, buffer_seek_start, 0);\n"
        "        show_debug_message(buffer_read(b, buffer_u32));\n"
        "        show_debug_message(string(buffer_sizeof(buffer_f64)) + \" \" + string(network_socket_udp) + \" \"\n"
        "            + string(matrix_world) + \" \" + string(vertex_usage_texcoord) + \" \" + string(ev_async_http));\n"
        "        buffer_delete(b);");
    Start(p);
    EXPECT_EQ(Frame(), (Lines{"4000000000", "8 1 2 4 62"}));
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

// With the audio engine a streamed sound's asset is named by its file, here
// named apart from the sound: its own name still reads as its index, in code
// and through asset_get_index, and the file's name finds it as before.
TEST_P(CodeNamesGame, AStreamedSoundReadsAsItsIndexByItsOwnName) {
    testsupport::WriteFile(m_dir.file("t.wav"), packwriter::MakeToneWav(440, 0.2));
    ASSERT_EQ(testsupport::Run({"/usr/bin/oggenc", "-Q", "-o", m_dir.file("music.ogg"), m_dir.file("t.wav")}).exitCode, 0);
    packwriter::Project p;
    std::string error;
    ASSERT_TRUE(packwriter::ParseProject(R"(game "Names"
audioengine
sound snd_a
    tone 440 0.05
sound snd_b
    tone 660 0.05
sound snd_music
    file music.ogg
    kind 1
object obj_a
    event step:
        show_debug_message(string(snd_music) + " " + string(asset_get_index("snd_music")) + " "
            + string(asset_get_index("music")) + " " + string(audio_get_type(snd_music)));
        show_debug_message(string(asset_get_index("snd_b")) + " " + string(audio_get_type(snd_b)));
room rm_a
    instance obj_a 0 0
)",
                                         &p, &error, m_dir.path()))
        << error;
    ASSERT_EQ(p.sounds.size(), 3u);
    ASSERT_EQ(p.sounds[2].name, "snd_music");
    ASSERT_EQ(p.sounds[2].kind, 1);
    p.textPackage = GetParam();
    Start(p);
    // The third sound, and the streamed one (type 1).
    EXPECT_EQ(Frame(), (Lines{"2 2 2 1", "1 0"}));
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

// A project's constant with a quoted value reads as that text, in double
// or single quotes and with a colon at its end; a number constant as its
// number. A room's quoted caption keeps its colon too.
TEST_P(CodeNamesGame, AQuotedConstantReadsAsItsText) {
    packwriter::Project p;
    std::string error;
    ASSERT_TRUE(packwriter::ParseProject(R"(game "Names"
constant MYTXT "hello \"you\""
constant LIMIT 7
constant NAME "Name:"
constant TWO 'two words'
constant SAY 'say "hi":'
object obj_a
    event step:
        show_debug_message(string(is_string(MYTXT)) + " " + string(is_string(LIMIT)) + " " + string(LIMIT + 1));
        show_debug_message(MYTXT);
        show_debug_message(NAME + "|" + TWO + "|" + SAY + "|" + room_caption);
room rm_a
    caption "Lives:"
    instance obj_a 0 0
)",
                                         &p, &error))
        << error;
    p.textPackage = GetParam();
    Start(p);
    EXPECT_EQ(Frame(), (Lines{"1 0 8", "hello \"you\"", "Name:|two words|say \"hi\":|Lives:"}));
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

INSTANTIATE_TEST_SUITE_P(BothCodeForms, CodeNamesGame, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Text" : "Bytecode"; });

}  // namespace
