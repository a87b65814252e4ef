// The writer's look over a project's code: variables read and never
// assigned, sounds played without the audio engine, alarms past the twelve,
// scripts named like built-ins, and the writer's own names taken by a
// resource or a variable.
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
        // A compound assignment reads first: it does not assign a variable set nowhere.
        {"object obj_a\n    event step:\n        total += 1;\n", {"game.project:3: warning: total is read"}},
        {"script scr_a:\n    x = 1;\n    lost -= 1;\n    global.big *= 2;\n    other.bits |= 4;\n",
         {"game.project:3: warning: lost is read", "game.project:4: warning: big is read",
          "game.project:5: warning: bits is read"}},
        // Once assigned with "=" anywhere, a compound assignment is a plain update.
        {"object obj_a\n    event create:\n        total = 0;\n    event step:\n        total += 1;\n", {}},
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
    // A compound assignment of a variable set nowhere stops the game at run time too.
    const Checked compound = Check("strictvariables\nobject obj_a\n    event step:\n        x = 1;\n        cnt += 1;\n");
    EXPECT_FALSE(compound.ok);
    EXPECT_EQ(compound.error.rfind("game.project:5: cnt is read but never assigned", 0), 0u) << compound.error;
}

TEST(CodeCheck, AConstantAlarmIndexPastElevenWarnsThatItReachesAlarmZero) {
    struct Case {
        const char* code;
        const char* warned;  // the start of the one warning; null: none
    };
    const Case cases[] = {
        {"alarm[20] = 5;", "game.project:4: warning: alarm[20] is alarm 0 (alarms are 0 to 11)"},
        {"alarm[12] += 1;", "game.project:4: warning: alarm[12] is alarm 0"},
        {"x = alarm[-1];", "game.project:4: warning: alarm[-1] is alarm 0"},
        {"other.alarm[99] = 1;", "game.project:4: warning: alarm[99] is alarm 0"},
        {"alarm[0] = 1; alarm[11] = 2; alarm = 3;", nullptr},
        {"n = 20; alarm[n] = 1;", nullptr},  // not a constant: not the writer's to judge
    };
    for (const Case& c : cases) {
        const Checked r = Check(std::string("object obj_a\n    event step:\n        y = 1;\n        ") + c.code + "\n");
        ASSERT_TRUE(r.ok) << c.code << r.error;
        if (c.warned == nullptr) {
            EXPECT_TRUE(r.warnings.empty()) << c.code << r.warnings[0];
            continue;
        }
        ASSERT_EQ(r.warnings.size(), 1u) << c.code;
        EXPECT_EQ(r.warnings[0].rfind(c.warned, 0), 0u) << r.warnings[0];
    }
}

TEST(CodeCheck, AnAlarmEventPastElevenIsRefused) {
    // From a project file, with its line.
    const Checked parsed = Check("object obj_a\n    event alarm 11:\n        x = 1;\n    event alarm 12:\n        x = 2;\n");
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error.rfind("game.project:4: alarm 12 never runs: alarms are 0 to 11", 0), 0u) << parsed.error;
    // A project made in memory.
    packwriter::Project p;
    p.objects.emplace_back().name = "obj_a";
    p.objects[0].events.push_back({2, 12, "", {"x = 1;\n", {}}});
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_FALSE(packwriter::CheckProjectCode(p, &warnings, &error));
    EXPECT_EQ(error, "object obj_a: event alarm 12 never runs (alarms are 0 to 11)");
}

// A project made in memory meets the event rules of a project file: a
// number no game loads is refused, a key event past key 128 is said.
TEST(CodeCheck, AProjectInMemoryHasItsEventNumbersChecked) {
    struct Case {
        packwriter::Event event;
        const char* error;   // empty: packed
        const char* warned;  // empty: no warning
    } cases[] = {
        {{7, -1, "", {"x = 1;\n", {}}}, "object obj_a: event 7 -1 never runs (event numbers are 0 to 65535", ""},
        {{9, 65536, "", {"x = 1;\n", {}}}, "object obj_a: event 9 65536 never runs", ""},
        {{4, -1, "obj_a", {"x = 1;\n", {}}}, "", ""},  // by name: the number is not the one packed
        {{5, 160, "", {"x = 1;\n", {}}}, "",
         "warning: object obj_a: event keyboard 160 never runs from the keyboard: keys run their events up to key 128"},
        {{10, 129, "", {"x = 1;\n", {}}}, "", "warning: object obj_a: event keyrelease 129 never runs"},
        {{9, 128, "", {"x = 1;\n", {}}}, "", ""},
        {{6, 200, "", {"x = 1;\n", {}}}, "", ""},  // a mouse event: none of the keys'
    };
    for (const Case& c : cases) {
        packwriter::Project p;
        p.objects.emplace_back().name = "obj_a";
        p.objects[0].events.push_back(c.event);
        std::vector<std::string> warnings;
        std::string error;
        EXPECT_EQ(packwriter::CheckProjectCode(p, &warnings, &error), c.error[0] == '\0') << c.error;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(warnings.size(), c.warned[0] == '\0' ? 0u : 1u) << c.warned;
        for (const std::string& w : warnings) EXPECT_EQ(w.rfind(c.warned, 0), 0u) << w;
    }
}

TEST(CodeCheck, AScriptNamedLikeABuiltInRoutineWarnsThatItTakesTheCalls) {
    const Checked r = Check("script scr_a:\n    return string_length(\"ab\");\n\nscript string_length:\n    return 42;\n");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0].rfind("game.project:4: warning: script string_length takes the name of a built-in routine: "
                                  "every string_length(...) call runs the script",
                                  0),
              0u)
        << r.warnings[0];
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
    // In a project file the resource is named with its line, whatever its kind.
    for (const char* resource : {"sprite buffer_u8\n    frame fill 1 1 0xFFFFFFFF\n", "path buffer_u8\n    point 0 0\n",
                                 "script buffer_u8:\n    return 0;\n", "object buffer_u8\n"}) {
        const Checked r = Check(std::string("object obj_a\n") + resource);
        EXPECT_FALSE(r.ok) << resource;
        EXPECT_EQ(r.error.rfind("game.project:2: ", 0), 0u) << r.error;
        EXPECT_NE(r.error.find(" buffer_u8 takes a name the writer gives game code"), std::string::npos) << r.error;
    }
    // A project made in memory is refused too.
    packwriter::Project p;
    p.sprites.emplace_back().name = "buffer_u8";
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_FALSE(packwriter::CheckProjectCode(p, &warnings, &error));
    EXPECT_NE(error.find("sprite buffer_u8"), std::string::npos) << error;
    // A project's constant may take the name over.
    const Checked constant = Check("constant buffer_u8 7\nscript scr_a:\n    return buffer_u8;\n");
    EXPECT_TRUE(constant.ok && constant.warnings.empty()) << constant.error;
    const Checked variable = Check("script scr_a:\n    x = 1;\n    buffer_u32 = 2;\n");
    EXPECT_FALSE(variable.ok);
    EXPECT_EQ(variable.error.rfind("game.project:3: buffer_u32 is the writer's name", 0), 0u) << variable.error;
    // Read, the name is a code, not a variable.
    const Checked read = Check("script scr_a:\n    return buffer_u32 + buffer_string;\n");
    EXPECT_TRUE(read.ok && read.warnings.empty()) << read.error;
}

}  // namespace
