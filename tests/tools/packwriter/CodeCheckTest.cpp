// The writer's look over a project's code: variables read and never
// assigned, sounds played without the audio engine, and the writer's own
// names taken by a resource or a variable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackageCompiler.h"
#include "PackageWriter.h"

namespace {

struct Checked {
    bool ok = false;
    std::vector<std::string> warnings;
    std::string error;
};

Checked Check(const std::string& text) {
    packwriter::Project p;
    Checked c;
    if (!packwriter::ParseProject(text, &p, &c.error, "", "game.project")) return c;
    c.ok = packwriter::CheckProjectCode(p, &c.warnings, &c.error);
    return c;
}

TEST(CodeCheck, AVariableReadAndAssignedNowhereIsNamedWithItsLine) {
    struct Case {
        const char* project;
        std::vector<std::string> warned;  // the start of each warning, in order
    };
    const Case cases[] = {
        // An instance variable read in one object and assigned nowhere.
        {"object obj_a\n    event step:\n        x = 1;\n        y = speedy;\n",
         {"game.project:4: warning: speedy is read but never assigned"}},
        // Assigned in another object, or in a room's creation code: not reported.
        {"object obj_a\n    event step:\n        y = hearts;\nobject obj_b\n    event create:\n        hearts = 3;\n", {}},
        {"object obj_a\n    event step:\n        y = hearts;\nroom rm\n    creation:\n        hearts = 3;\n", {}},
        // A compound assignment assigns.
        {"object obj_a\n    event step:\n        total += 1;\n", {}},
        // A local declared and never given a value; a global read through global.
        {"script scr_a:\n    var t;\n    return t + global.hp;\n",
         {"game.project:3: warning: t is read", "game.project:3: warning: hp is read"}},
        // Set by name through a built-in.
        {"script scr_a:\n    variable_global_set(\"hp\", 3);\n    return global.hp;\n", {}},
        // Named as known; built-in variables are never reported.
        {"# known hp\nscript scr_a:\n    return global.hp + x + room_speed;\n", {}},
        // Each name once, at its first read.
        {"script scr_a:\n    a = b;\n    return b;\n", {"game.project:2: warning: b is read"}},
        // An equality test is not an assignment.
        {"script scr_a:\n    if (c = 1) return 0;\n", {"game.project:2: warning: c is read"}},
    };
    for (const Case& c : cases) {
        const Checked r = Check(c.project);
        ASSERT_TRUE(r.ok) << c.project << r.error;
        ASSERT_EQ(r.warnings.size(), c.warned.size()) << c.project << (r.warnings.empty() ? "" : r.warnings[0]);
        for (size_t i = 0; i < c.warned.size(); ++i)
            EXPECT_EQ(r.warnings[i].rfind(c.warned[i], 0), 0u) << r.warnings[i];
    }
}

TEST(CodeCheck, StrictVariablesMakeTheUnassignedReadAnError) {
    const Checked r = Check("strictvariables\nscript scr_a:\n    return hearts;\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind("game.project:3: hearts is read but never assigned", 0), 0u) << r.error;
}

TEST(CodeCheck, PlayingASoundWithoutTheAudioEngineWarns) {
    const char* play = "sound snd_a\n    tone 440 0.1\nscript scr_a:\n    audio_play_sound(snd_a, 1, false);\n";
    const Checked without = Check(play);
    ASSERT_TRUE(without.ok) << without.error;
    ASSERT_EQ(without.warnings.size(), 1u);
    EXPECT_EQ(without.warnings[0].rfind("game.project:4: warning: audio_play_sound plays nothing", 0), 0u)
        << without.warnings[0];
    const Checked with = Check(std::string("audioengine\n") + play);
    EXPECT_TRUE(with.ok && with.warnings.empty()) << with.error;
}

TEST(CodeCheck, TheWritersNamesCannotBeTakenByAResourceOrAVariable) {
    const Checked sprite = Check("sprite buffer_u8\n    frame fill 1 1 0xFFFFFFFF\n");
    EXPECT_FALSE(sprite.ok);
    EXPECT_NE(sprite.error.find("sprite buffer_u8"), std::string::npos) << sprite.error;
    const Checked variable = Check("script scr_a:\n    x = 1;\n    buffer_u32 = 2;\n");
    EXPECT_FALSE(variable.ok);
    EXPECT_EQ(variable.error.rfind("game.project:3: buffer_u32 is the writer's name", 0), 0u) << variable.error;
    // Read, the name is a code, not a variable.
    const Checked read = Check("script scr_a:\n    return buffer_u32 + buffer_string;\n");
    EXPECT_TRUE(read.ok && read.warnings.empty()) << read.error;
}

}  // namespace
