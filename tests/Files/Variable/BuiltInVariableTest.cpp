// Built-in variables read and assigned from script text: the registry order,
// the conversion rules (float narrowing, half-to-even rounding, the four flag
// rules, the fixed arrays), and the side effects of the instance, game,
// argument, input and error variables.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "Files/Code/Value.h"
#include "Files/Object/Event_Class.h"
#include "Files/IO/IO_Main.h"
#include "Files/Run/Run_Main.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Win32/LarkspireM.h"
#include "support/ScriptFixture.h"
#include "support/ConsoleCapture.h"

namespace {

using testsupport::ScriptFixture;

class BuiltInVariables : public ScriptFixture {
protected:
    // Puts the captions aside for the test and back afterwards.
    void SetUp() override {
        ScriptFixture::SetUp();
        for (int i = 0; i < 3; ++i) {
            // The pointer itself is moved aside, not its text. The global is then set to null, so
            // that SetCaptions cannot free a text the test only borrowed.
            m_captions[i] = *Caption(i);
            *Caption(i) = nullptr;
        }
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) {
            // The test's own text is freed first, since the pointer to it is lost once the saved
            // one is put back.
            MemoryManager::Free(*Caption(i));
            *Caption(i) = m_captions[i];
        }
        ScriptFixture::TearDown();
    }
    // Gives the address of the global, so that callers can replace the pointer as well as read it.
    // The index must be 0 to 2 and is not checked.
    static char** Caption(int i) {
        char** fields[] = {&g_Run_CaptionScore, &g_Run_CaptionLives, &g_Run_CaptionHealth};
        return fields[i];
    }
    // Replaces all three captions. The texts must not be null, because strlen reads them, and the
    // copies come from MEM_ALLOC because they are later freed with MemoryManager::Free.
    static void SetCaptions(const char* score, const char* lives, const char* health) {
        const char* texts[] = {score, lives, health};
        for (int i = 0; i < 3; ++i) {
            MemoryManager::Free(*Caption(i));
            *Caption(i) = static_cast<char*>(MEM_ALLOC(std::strlen(texts[i]) + 1));
            std::strcpy(*Caption(i), texts[i]);
        }
    }
    char* m_captions[3] = {};
};

TEST_F(BuiltInVariables, RegisterInTheFixedOrderWithThePlatformVariablesLast) {
    // An ASSERT, because the rows below use ids up to 199, which exist only if the count is right.
    // The ids are places in the registry: argument0 to argument15 fill 86 to 101, so a variable
    // added in the middle would shift all that follow.
    ASSERT_EQ(BuiltinVariableCount, 200);
    const struct {
        int id;
        const char* name;
    } rows[] = {
        {0, "x"},          {15, "alarm"},        {19, "depth"},          {51, "async_load"},
        {53, "phy_rotation"}, {83, "webgl_enabled"}, {84, "argument_relative"}, {85, "argument"},
        {86, "argument0"}, {101, "argument15"},  {102, "argument_count"}, {104, "room"},
        {126, "background_colour"}, {143, "view_enabled"}, {193, "application_surface"}, {194, "os_type"},
        {199, "browser_height"},
    };
    for (const auto& row : rows) EXPECT_STREQ(Variable_BuiltIn_GetName(row.id), row.name) << row.id;
    // An alias shares the accessors of the variable it stands for.
    const int color = Variable_BuiltIn_Find("background_color"), colour = Variable_BuiltIn_Find("background_colour");
    // Comparing the function pointers shows that both spellings work on the same value, although
    // each has an entry of its own.
    EXPECT_EQ(BuiltinVariableTable[color].getter, BuiltinVariableTable[colour].getter);
    EXPECT_EQ(BuiltinVariableTable[color].setter, BuiltinVariableTable[colour].setter);
    // A second start-up registers afresh rather than appending.
    Variable_BuiltIn_Init();
    EXPECT_EQ(BuiltinVariableCount, 200);
}

TEST(VariableConversions, RoundHalfToEvenAndTheFourFlagRules) {
    const struct {
        double v;
        int32_t rounded;
        // The rows that tell the rules apart are 0.5, which only the last rule takes as true, and
        // -1, which only nonZero does. The first two rules work on the rounded number: 0.6 rounds
        // to 1 and is at least one, while 0.4 rounds to 0 and is not non-zero.
        bool atLeastOne, nonZero, aboveHalf, atLeastHalf;
    } rows[] = {
        {2.5, 2, true, true, true, true},       {3.5, 4, true, true, true, true},
        {-0.5, 0, false, false, false, false},  {0.5, 0, false, false, false, true},
        {0.4, 0, false, false, false, false},   {0.6, 1, true, true, true, true},
        {-1, -1, false, true, false, false},    {2, 2, true, true, true, true},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Variable_RoundInt(r.v), r.rounded) << r.v;
        EXPECT_EQ(Variable_FlagAtLeastOne(r.v), r.atLeastOne) << r.v;
        EXPECT_EQ(Variable_FlagNonZero(r.v), r.nonZero) << r.v;
        EXPECT_EQ(Variable_FlagAboveHalf(r.v), r.aboveHalf) << r.v;
        EXPECT_EQ(Variable_FlagAtLeastHalf(r.v), r.atLeastHalf) << r.v;
    }
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold. The way through float
    // gives 16777216, and the direct way keeps it exact.
    EXPECT_EQ(Variable_RoundIntThroughFloat(16777217), 16777216);
    EXPECT_EQ(Variable_RoundInt(16777217), 16777217);
    // A value too large for 32 bits gives INT32_MIN, not the largest number.
    EXPECT_EQ(Variable_RoundInt(1e300), INT32_MIN);
}

TEST_F(BuiltInVariables, InstanceFieldsTakeTheirConversions) {
    const struct {
        // An alarm index outside the array, such as 12 or -3, falls back to slot 0, as does no
        // index at all. path_position is held between 0 and 1, and direction wraps, so 370 becomes
        // 10. Direction 90 points up while y grows downwards, so speed 2 gives a vspeed of -2. The
        // flags differ: -1 sets solid but clears timeline_running.
        const char* program;
        // A string rather than a literal, because fields stored as float need an expected value
        // that went through float too: 3.7 does not read back as 3.7.
        std::string expected;
    } rows[] = {
        {"x = 3.7; r = x;", Num(double(3.7f))},
        {"y = 0.1; r = y;", Num(double(0.1f))},
        {"alarm = 2.7; r = alarm[0];", "3"},
        {"alarm[12] = 5; r = alarm[0];", "5"},
        {"alarm[-3] = 6; r = alarm[0];", "6"},
        {"alarm[3] = 16777217; r = alarm[3];", "16777216"},
        {"alarm[4] = 2.5; r = alarm[4];", "2"},
        {"solid = -1; r = solid;", "1"},
        {"solid = 0.4; r = solid;", "0"},
        {"visible = 0.6; r = visible;", "1"},
        {"persistent = 0.5; r = persistent;", "0"},
        {"timeline_running = -1; r = timeline_running;", "0"},
        {"timeline_loop = 0.6; r = timeline_loop;", "1"},
        {"timeline_index = 2.5; r = timeline_index;", "2"},
        {"path_position = 1.5; r = path_position;", "1"},
        {"path_position = -0.2; r = path_position;", "0"},
        {"path_positionprevious = 7; r = path_positionprevious;", "1"},
        {"path_endaction = 3.5; r = path_endaction;", "4"},
        {"direction = 370; r = direction;", "10"},
        {"speed = 2; direction = 90; r = vspeed;", "-2"},
        {"hspeed = 3; vspeed = -4; r = speed;", "5"},
        {"image_blend = -1; r = image_blend;", "4294967295"},
        {"image_alpha = 0.3; r = image_alpha;", Num(double(0.3f))},
        {"mask_index = 4.5; r = mask_index;", "4"},
        {"depth = -7.25; r = depth;", "-7.25"},
        {"r = id;", "100001"},
        {"r = object_index;", "0"},
    };
    for (const auto& row : rows) EXPECT_EQ(R(row.program), row.expected) << row.program;
}

TEST_F(BuiltInVariables, BothInterpretersAgreeOnTheAccessors) {
    const char* programs[] = {
        "alarm[9] = 4.5; r = alarm[9];",
        "image_single = 3; r = image_index * 10 + image_speed;",
        "x = 5; x += 2.5; r = x;",
        "r = bbox_left;",
    };
    // Only agreement is tested here: the two results are compared with each other, so no expected
    // values are given.
    for (const char* p : programs) EXPECT_EQ(R(p, nullptr, false), R(p, nullptr, true)) << p;
}

TEST_F(BuiltInVariables, ImageSingleSwitchesAnimation) {
    // Setting -1 turns the animation on and keeps the frame: 1.5 * 10 + 1 = 16. The next line sets
    // frame 3 and stops it: 3 * 10 + 0 = 30.
    EXPECT_EQ(R("image_index = 1.5; image_single = -1; r = image_index * 10 + image_speed;"), "16");
    EXPECT_EQ(R("image_single = 3; r = image_index * 10 + image_speed;"), "30");
    // Reading works the other way round: any running speed, even 0.5, reads as -1, and at speed 0
    // the frame itself is read.
    EXPECT_EQ(R("image_speed = 0.5; r = image_single;"), "-1");
    EXPECT_EQ(R("image_speed = 0; image_index = 2; r = image_single;"), "2");
}

TEST_F(BuiltInVariables, SpriteVariablesFollowTheSpriteAndScale) {
    Sprite(3, {4, 0, 0, 31, 15, 8, 4, false});
    // Both width and offset follow the scale: 32 * 2 = 64, and 8 * 2 = 16, which is divided by 100
    // to give 64.16.
    EXPECT_EQ(R("sprite_index = 3; image_xscale = 2; r = sprite_width + sprite_xoffset / 100;"), "64.16");
    // The vertical scale is untouched, so this is 16 * 1000 + 4 + 4 / 10 = 16004.4.
    EXPECT_EQ(R("r = sprite_height * 1000 + sprite_yoffset + image_number / 10;"), "16004.4");
    // A sprite index that names nothing: no frames, so the frame index resets
    // unless its whole part is negative.
    EXPECT_EQ(R("image_index = -2.5; sprite_index = 99; r = image_index;"), "-2.5");
    // The whole part of -0.5 is 0, which is not negative, so the frame resets here while -2.5 was
    // kept above. The width of a sprite that does not exist is 0.
    EXPECT_EQ(R("image_index = -0.5; sprite_index = 98; r = image_index * 10 + sprite_width;"), "0");
    EXPECT_EQ(R("image_index = 2; sprite_index = 3; r = image_index;"), "2");
    // Sprite 3 has four frames, so frame 2 was kept and frame 5 goes back to 0. The sprite was
    // already 3 from the step before, so the check also runs when the same sprite is assigned
    // again.
    EXPECT_EQ(R("image_index = 5; sprite_index = 3; r = image_index;"), "0");
}

TEST_F(BuiltInVariables, BoundingBoxIsRecomputedOnlyAfterRealChanges) {
    Sprite(0, {1, 0, 0, 9, 9, 0, 0, false});
    // The instance stands at 10, 20 and the sprite's box runs from 0 to 9, so left is 10 and
    // bottom is 20 + 9 = 29. Reading the box computes it and clears the dirty flag, which the next
    // check relies on.
    EXPECT_EQ(R("sprite_index = 0; r = bbox_left * 1000 + bbox_bottom;"), "10029");
    EXPECT_FALSE(self->m_bboxDirty);
    EXPECT_EQ(Run("x = 10; y = 20;"), "");
    EXPECT_FALSE(self->m_bboxDirty) << "assigning the same position keeps the box";
    EXPECT_EQ(Run("x = 15;"), "");
    // The assignment only marks the box. It is computed at the next read, which gives left 15 and
    // right 15 + 9 = 24.
    EXPECT_TRUE(self->m_bboxDirty);
    EXPECT_EQ(R("r = bbox_left * 1000 + bbox_right;"), "15024");
    EXPECT_FALSE(self->m_bboxDirty);
}

TEST_F(BuiltInVariables, DepthChangesQueueTheInstanceOnce) {
    // Set directly on the field, so that the assignments of 5 below are no change. The list is a
    // global and is cleared to count from zero.
    self->i_depth = 5;
    g_Run_DepthChanges.Clear();
    EXPECT_EQ(Run("depth = 5; depth = 5;"), "");
    EXPECT_EQ(g_Run_DepthChanges.GetCount(), 0);
    EXPECT_EQ(Run("depth = 6; depth = 7;"), "");
    // Two changes leave one entry, so whoever works through the list meets each instance once
    // however often its depth was set.
    EXPECT_EQ(g_Run_DepthChanges.GetCount(), 1);
    EXPECT_EQ(g_Run_DepthChanges[0], self);
}

TEST_F(BuiltInVariables, ReadOnlyVariablesRefuseAssignmentOnBothInterpreters) {
    const char* names[] = {"object_index", "id", "image_number", "bbox_left", "bbox_bottom", "path_index",
                           "fps", "instance_count", "argument_count", "event_type", "current_time",
                           "working_directory", "room_first", "room_width", "view_current", "os_type"};
    for (const char* name : names) {
        const std::string program = std::string(name) + " = 1;";
        // Run answers with the text of the error, so an empty answer would mean that the
        // assignment was accepted.
        EXPECT_NE(Run(program, nullptr, true), "") << name;
        EXPECT_NE(Run(program, nullptr, false), "") << name;
    }
}

TEST_F(BuiltInVariables, InstanceVariablesFailWithoutAnInstance) {
    VMValue v{};
    EXPECT_FALSE(Variable_GetValue(nullptr, Variable_BuiltIn_Find("x"), -1, &v));
    Value_SetReal(&v, 3);
    EXPECT_FALSE(Variable_SetValue(nullptr, Variable_BuiltIn_Find("speed"), -1, &v));
    // The score belongs to the game and not to an instance, so it can be read without one.
    EXPECT_TRUE(Variable_GetValue(nullptr, Variable_BuiltIn_Find("score"), -1, &v));
}

TEST_F(BuiltInVariables, TextAssignedToANumberFails) {
    EXPECT_NE(Run("x = \"12\";"), "");
    // Text is not converted even when it looks like a number, and the failed assignment leaves the
    // old position in place.
    EXPECT_EQ(self->i_x, 10.0f);
    // The other direction fails as well: a number is not turned into text for a caption.
    EXPECT_NE(Run("caption_score = 3;"), "");
}

// ---- game variables ----

TEST_F(BuiltInVariables, LivesAndHealthRaiseTheirEventsOnTheWayDown) {
    Code(m_object, EVENT_OTHER, 6, "no lives");
    Code(m_object, EVENT_OTHER, 9, "no health");
    const struct {
        const char* program;
        // An event is raised only when the value goes from above zero to zero or below. Lives are
        // rounded first, so going from 1 to 0.4 ends at 0 and counts, while health keeps its
        // fraction and falls from 0.5 to 0. Values carry over from row to row: the second row
        // starts at the 0 left by the first, so neither of its assignments raises anything.
        int events;
    } rows[] = {
        {"lives = 1; lives = 0;", 1}, {"lives = 0; lives = -1;", 0}, {"lives = 3; lives = 2;", 0},
        {"lives = 1; lives = 0.4;", 1}, {"health = 0.5; health = 0;", 1}, {"health = 0; health = -3;", 0},
    };
    for (const auto& row : rows) {
        // The record of runs grows with each event, so it is emptied before each row.
        runs.clear();
        EXPECT_EQ(Run(row.program), "") << row.program;
        EXPECT_EQ(int(runs.size()), row.events) << row.program;
    }
    EXPECT_EQ(R("health = 0.25; r = health;"), "0.25");
    EXPECT_EQ(R("score = 2.5; r = score;"), "2");
}

TEST_F(BuiltInVariables, HandlersOfNoMoreLivesSeeTheNewValue) {
    double seen = 1;
    // The handler is a lambda without captures, so it reaches the test's variable through a static
    // pointer, which it may use without capturing it.
    static double* s_seen;
    s_seen = &seen;
    Code(m_object, EVENT_OTHER, 6, "no lives", [](CInstance*, CInstance*) { *s_seen = g_Run_Lives; });
    EXPECT_EQ(Run("lives = 2; lives = -2;"), "");
    // The new value is stored before the event is raised, and it is not held at 0. As seen starts
    // at 1, a handler that never ran would show too.
    EXPECT_EQ(seen, -2);
}

TEST_F(BuiltInVariables, CaptionsKeepTheirOwnCopy) {
    SetCaptions("Score: '", "Lives: ", "Health: ");
    EXPECT_EQ(R("r = caption_score + caption_lives + caption_health;"), "'Score: 'Lives: Health: '");
    // The script's variable is changed and then overwritten after the assignment. A caption that
    // only pointed at its text would not read "abc" any more.
    EXPECT_EQ(R("s = \"abc\"; caption_score = s; s += \"d\"; s = 0; r = caption_score;"), "'abc'");
    // Exactly 0.5 does not count as true for show_score, while 0.6 does for show_lives: 0 * 10 + 1
    // = 1.
    EXPECT_EQ(R("show_score = 0.5; show_lives = 0.6; r = show_score * 10 + show_lives;"), "1");
    // Assigning show_score also records that it was set, even though the value stored here is
    // false.
    EXPECT_TRUE(g_Run_ShowScoreSet);
}

TEST_F(BuiltInVariables, TransitionKindIsLoggedAndPutBack) {
    testsupport::CaptureConsole console;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &console;
    EXPECT_EQ(R("transition_kind = 3; r = transition_kind;"), "0");
    // The capture object is local, so the global pointer has to be put back before the test ends.
    DebugConsole = saved;
    EXPECT_NE(console.out.find("BUG: Room transitions don't function well - setting to 0"), std::string::npos);
}

TEST_F(BuiltInVariables, InputVariablesIgnoreValuesOutsideTheirRange) {
    const struct {
        // Values out of range are dropped and not clamped, so the last good one stays:
        // mouse_button keeps 2 after 0 and 4. Rounding comes before the range check, since 255.4
        // is accepted as 255. Only the first character of "Qz" is kept.
        const char* program;
        const char* expected;
    } rows[] = {
        {"mouse_button = 2; mouse_button = 0; mouse_button = 4; r = mouse_button;", "2"},
        {"mouse_lastbutton = 3; mouse_lastbutton = -1; r = mouse_lastbutton;", "3"},
        {"keyboard_key = 65; keyboard_key = 300; keyboard_key = -1; r = keyboard_key;", "65"},
        {"keyboard_key = 255.4; r = keyboard_key;", "255"},
        {"keyboard_lastkey = 13.5; r = keyboard_lastkey;", "14"},
        {"keyboard_lastchar = \"Qz\"; r = keyboard_lastchar;", "'Q'"},
        {"keyboard_string = \"hello\"; r = keyboard_string;", "'hello'"},
    };
    for (const auto& row : rows) EXPECT_EQ(R(row.program), row.expected) << row.program;
    EXPECT_EQ(Run("s = \"\"; repeat (2000) s += \"k\"; keyboard_string = s;"), "");
    EXPECT_EQ(std::string(IO_GetKeyboardString()), std::string(1024, 'k')) << "only the first 1024 characters are kept";
    EXPECT_EQ(Run("keyboard_string = \"\"; keyboard_lastchar = \"\";"), "");
    // Typed text and the last character are kept as characters and read back in UTF-8.
    EXPECT_EQ(R("keyboard_string = \"d\u00e9j\u00e0 \u20ac\"; r = keyboard_string;"), "'d\u00e9j\u00e0 \u20ac'");
    // A character past 16 bits is held as U+FFFD; the text after it stays.
    EXPECT_EQ(R("keyboard_string = \"a\U0001F600b\u00e9\"; r = keyboard_string;"), "'a\uFFFDb\u00e9'");
    // Sets the character by its code, as typing would, and the script then reads it as UTF-8 text.
    IO_SetLastChar(0x20AC);
    EXPECT_EQ(R("r = keyboard_lastchar;"), "'\u20ac'");
    // The input state is shared by the whole process, so typed text left here would be seen by
    // later tests.
    IO_Clear();
}

TEST_F(BuiltInVariables, TransitionStepsStoreOneForAnythingNotPositive) {
    // The number of steps is global, so the old one is kept here and put back at the end.
    const int steps = GR_Transition_Get_Steps();
    const struct {
        const char* program;
        // 19.5 gives 20 because halves go to the even number. Zero and negative values are stored
        // as 1.
        const char* expected;
    } rows[] = {
        {"transition_steps = 0; r = transition_steps;", "1"},
        {"transition_steps = -5; r = transition_steps;", "1"},
        {"transition_steps = 19.5; r = transition_steps;", "20"},
    };
    for (const auto& row : rows) EXPECT_EQ(R(row.program), row.expected) << row.program;
    GR_Transition_Set_Steps(steps);
}

TEST_F(BuiltInVariables, FoldersReadTheGameAndTheExecutable) {
    // A folder set by an earlier test would still be in place, and a new one is not taken while it
    // is. Without a folder the variable reads as empty text and raises no error.
    Variable_BuiltIn_FreeGameFolder();
    EXPECT_EQ(R("r = working_directory;"), "''") << "no text before the game's folder is known";
    Variable_BuiltIn_InitGameFolder("/games/a/data.win");
    EXPECT_EQ(R("r = working_directory;"), "'/games/a/'");
    Variable_BuiltIn_FreeGameFolder();
    std::string exe = GetExecutablePath();
    // Cuts the separator as well as the file name. The game's folder above keeps its separator, so
    // scripts have to join names to the two in different ways.
    exe.erase(exe.find_last_of('/'));
    EXPECT_EQ(R("r = program_directory;"), "'" + exe + "'") << "no trailing separator";
}

TEST_F(BuiltInVariables, ErrorVariablesReadAndWriteTheReporter) {
    // Here 0.5 already counts as true, unlike persistent or show_score, where it gives 0.
    EXPECT_EQ(R("error_occurred = 0.5; r = error_occurred;"), "1");
    EXPECT_EQ(R("error_occurred = 0.4; r = error_occurred;"), "0");
    EXPECT_EQ(R("error_last = \"boom\"; r = error_last;"), "'boom'");
}

TEST_F(BuiltInVariables, ClockReadsTheLocalCalendar) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // The date is packed into one number, so that 9 March 2024 would be 20240309. The C calendar
    // counts years from 1900 and months from 0, hence the two additions. The weekday needs none,
    // as both sides count from Sunday as 0.
    EXPECT_EQ(R("r = current_year * 10000 + current_month * 100 + current_day;"),
              Num((t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday));
    EXPECT_EQ(R("r = current_weekday;"), Num(t.tm_wday));
    EXPECT_EQ(R("r = current_hour < 24 && current_minute < 60 && current_second < 60;"), "1");
}

TEST_F(BuiltInVariables, FixedValuesAndServices) {
    // One sum checks three values: 100 means that event_action and secure_mode are 0 and
    // webgl_enabled is 1.
    EXPECT_EQ(R("r = event_action + secure_mode * 10 + webgl_enabled * 100;"), "100");
    EXPECT_EQ(R("r = game_guid;"), "''");
    EXPECT_EQ(R("r = async_load;"), "-1");
}

// ---- arguments ----

TEST_F(BuiltInVariables, ArgumentBeyondTheCountIsFatalButNumberedSlotsAreNot) {
    Code_FreeArgumentSlots();
    Value_SetReal(&ScriptArguments[0], 11);
    Value_SetString(&ScriptArguments[1], "two");
    Value_SetReal(&ScriptArguments[2], 33);
    // The count is set one short of the filled slots on purpose, so that slot 2 holds a value the
    // script was not given.
    ScriptArgumentCount = 2;
    EXPECT_EQ(R("r = argument[1];"), "'two'");
    // A numbered name reads its slot without looking at the count, so it finds the 33 that
    // argument[2] is refused below.
    EXPECT_EQ(R("r = argument2;"), "33");
    EXPECT_EQ(R("r = argument_count;"), "2");
    const std::string fatal = "illegal access of argument, argument is not provided to script";
    EXPECT_NE(R("r = argument[2];").find(fatal), std::string::npos);
    // Without an index the read is refused as well, although slot 0 was given: a missing index is
    // not taken as 0.
    EXPECT_NE(R("r = argument;").find(fatal), std::string::npos);
    // The count is global, and scripts run by later tests would otherwise appear to have
    // arguments.
    ScriptArgumentCount = 0;
}

TEST_F(BuiltInVariables, ArgumentWritesPickTheirSlot) {
    Code_FreeArgumentSlots();
    ScriptArgumentCount = 3;
    EXPECT_EQ(Run("argument[20] = 7; argument[2] = 9; argument1 = 5;"), "");
    // The 7 written to argument[20] ends up in slot 0. A write outside the range is not fatal,
    // unlike a read.
    EXPECT_EQ(ScriptArguments[0].real, 7);
    EXPECT_EQ(ScriptArguments[1].real, 5);
    EXPECT_EQ(ScriptArguments[2].real, 9);
    // An index on a numbered slot works on the array it holds.
    EXPECT_EQ(R("argument0[2] = 4; r = argument0[2] * 2;"), "8");
    ScriptArgumentCount = 0;
}

// ---- the game's folder ----

TEST(GameFolder, IsThePathUpToItsLastSeparator) {
    // A forward slash is looked for first and wins even over a later backslash, so
    // "D:\\games\\a/b\\data.win" is cut after "a/". Backslashes count only when there is no slash.
    // A slash at the very start leaves no folder, so "/data.win" gives the empty text.
    const struct {
        const char* path;
        const char* folder;
    } rows[] = {
        {"D:\\games\\a/b\\data.win", "D:\\games\\a/"},
        {"data.win", ""},
        {"D:\\games\\data.win", "D:\\games\\"},
        {"/data.win", ""},
        {"/home/p/game/data.win", "/home/p/game/"},
    };
    for (const auto& row : rows) {
        // Freed before each row, because a folder that is already known is not computed again and
        // every row after the first would see the old one.
        Variable_BuiltIn_FreeGameFolder();
        Variable_BuiltIn_InitGameFolder(row.path);
        // A path without a folder gives an empty text and not null; null means that no path has
        // been given yet.
        ASSERT_NE(Variable_BuiltIn_GameFolder(), nullptr);
        EXPECT_STREQ(Variable_BuiltIn_GameFolder(), row.folder) << row.path;
    }
    // Computed once per load.
    Variable_BuiltIn_InitGameFolder("/elsewhere/x.win");
    EXPECT_STREQ(Variable_BuiltIn_GameFolder(), "/home/p/game/");
    Variable_BuiltIn_FreeGameFolder();
}

// ---- the room's instances ----

TEST_F(BuiltInVariables, InstanceIdWalksTheActiveList) {
    // Created after the fixture's own instance, so it comes second in the list, at index 1.
    CInstance* second = Instance(m_object, 0, 0);
    const struct {
        const char* program;
        // The two ids are read from the instances, so the rows hold whatever ids they were given.
        // An index past the end, a negative one and no index at all each give -4 instead of an
        // error.
        std::string expected;
    } rows[] = {
        {"r = instance_count;", "2"},
        {"r = instance_id[0];", Num(self->i_id)},
        {"r = instance_id[1];", Num(second->i_id)},
        {"r = instance_id[2];", "-4"},
        {"r = instance_id;", "-4"},
        {"r = instance_id[-5];", "-4"},
    };
    for (const auto& row : rows) EXPECT_EQ(R(row.program), row.expected) << row.program;
}

}  // namespace
