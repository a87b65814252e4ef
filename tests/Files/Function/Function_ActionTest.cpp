// The action library as compiled game code calls it, on both engines: the
// relative flag, the applies-to forms (self, other, an object) that the
// calling code builds with "with", the questions with and without "not",
// the control actions, and the lives and health events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Action.h"
#include "Files/Function/Function_Game.h"
#include "Files/Object/Event_Class.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_LoadCode.h"
#include "Files/Run/Run_Main.h"
#include "Platform/Hash.h"
#include "Shim/Win32/Shim_Dialog.h"
#include "support/ScriptFixture.h"

namespace {

// Fixture for the action tests. It takes self, the room, the object helpers and the runs log from
// ScriptFixture, and swaps in its own instance hash and two VM services. The actions read and
// write program-wide state (score, lives, health, the relative flag), so SetUp stores those values
// and TearDown puts them back.
class Actions : public testsupport::ScriptFixture {
protected:
    // The base SetUp has to come first, because self and g_Run_Room are used right after it. The
    // room is made 200 by 100, the size that the wrap and random-place tests measure against.
    void SetUp() override {
        ScriptFixture::SetUp();
        InitActionFunctions();
        Event_ArgumentRelative = false;
        // Filled in the order of the struct's fields: score, lives, health. Reordering the fields
        // without changing this line would mix the values up.
        m_saved = {g_Run_Score, g_Run_Lives, g_Run_Health};
        g_Run_Room->m_width = 200;
        g_Run_Room->m_height = 100;
        m_savedHash = g_InstanceHash;
        // The hash starts with self alone, keyed by its id. The previous table is only set aside,
        // so it comes back unchanged in TearDown.
        g_InstanceHash = new CHash<CInstance>(64, HASH_KEEP);
        g_InstanceHash->Insert(self->i_id, self);
        // "with" an object walks the room as the game's code does.
        m_services = g_VMServices;
        g_VMServices.collectInstances = Run_CollectInstances;
        g_VMServices.findActiveInstance = Run_FindActiveInstance;
    }
    // Undoes SetUp in front of the base TearDown. The test's hash is deleted before the saved
    // pointer returns, otherwise the pointer to it would be lost.
    void TearDown() override {
        g_VMServices = m_services;
        Event_ArgumentRelative = false;
        g_Run_Score = m_saved.score;
        g_Run_Lives = m_saved.lives;
        g_Run_Health = m_saved.health;
        delete g_InstanceHash;
        g_InstanceHash = m_savedHash;
        ScriptFixture::TearDown();
    }
    // Makes an instance with the fixture's helper and also enters it in the hash under its id,
    // which puts it beside self in the table the tests installed. Tests that need more instances
    // than self go through here.
    CInstance* Add(int32_t object, float x, float y) {
        CInstance* inst = Instance(object, x, y);
        g_InstanceHash->Insert(inst->i_id, inst);
        return inst;
    }
    // Runs the text for self with another instance as other.
    std::string RunWithOther(const std::string& text, CInstance* other, bool bytecode) {
        // The engine is chosen before the code object is compiled and executed. The result is an
        // empty string on success, "compile: " plus the error text when compiling fails, and
        // "failed" when execution does. The value the code leaves is freed on both execution
        // outcomes.
        ResetErrors();
        g_UseBytecode = bytecode;
        std::string source = text;
        CCode code(source.c_str(), false);
        if (!code.Compile("test")) return std::string("compile: ") + (CodeErrorText ? CodeErrorText : "");
        VMValue result{};
        const bool ok = Code_Execute(self, other, &code, &result);
        Value_Free(&result);
        return ok ? "" : "failed";
    }
    // Counts the logged handler runs whose label equals the one given to Code(). One event heard
    // by two instances therefore counts as 2.
    int Runs(const std::string& label) const {
        int n = 0;
        for (const auto& r : runs) n += r.code == label;
        return n;
    }
    struct {
        int32_t score, lives;
        double health;
    } m_saved{};
    CHash<CInstance>* m_savedHash = nullptr;
    VMServices m_services{};
};

// Each program packs its results into one number so that one comparison checks them together: from
// (10, 20), a relative move by (5, 0) gives 15 * 1000 + 20 = 15020. Halves round to the even
// number, 2.5 to 2 and 7.5 to 8. In action_timeline_set the position 7.5 becomes 8 and a third
// argument of 1 leaves the timeline stopped, hence 3000 + 80 + 0; with 0 it runs. Relative motions
// add as vectors, so 3 to the right and 4 upwards make a speed of 5.
TEST_F(Actions, RelativeFlagAddsToPositionsAndValuesOnBothEngines) {
    const struct {
        const char* program;  // runs for self at (10, 20) after the setup line
        const char* expected;
    } cases[] = {
        {"action_move_to(5, 0); r = x * 1000 + y", "5000"},
        {"action_set_relative(1); action_move_to(5, 0); r = x * 1000 + y", "15020"},
        {"hspeed = 2; action_set_relative(1); action_set_hspeed(3); r = hspeed", "5"},
        {"hspeed = 2; action_set_hspeed(3); r = hspeed", "3"},
        {"gravity = 1; gravity_direction = 90; action_set_relative(1); action_set_gravity(10, 0.5); "
         "r = gravity_direction * 10 + gravity",
         "1001.5"},
        {"friction = 0.25; action_set_relative(1); action_set_friction(0.5); r = friction", "0.75"},
        {"action_set_relative(1); action_set_alarm(10, 0); r = alarm[0]", "10"},  // a stopped alarm is set
        {"alarm[0] = 5; action_set_relative(1); action_set_alarm(10, 0); r = alarm[0]", "15"},
        {"alarm[0] = 5; action_set_alarm(10, 0); r = alarm[0]", "10"},
        {"score = 10; action_set_relative(1); action_set_score(2.5); r = score", "12"},  // rounded first
        {"score = 10; action_set_score(7.5); r = score", "8"},
        {"health = 5; action_set_relative(1); action_set_health(2.5); r = health", "7.5"},
        {"action_set_relative(1); r = argument_relative", "1"},
        {"action_set_relative(0.49); r = argument_relative", "0"},
        {"action_set_relative(1); action_set_motion(0, 3); action_set_motion(90, 4); r = speed", "5"},
        {"action_set_motion(90, 4); r = direction * 100 + speed", "9004"},
        {"action_timeline_set(3, 7.5, 1, 0); r = timeline_index * 1000 + timeline_position * 10 + timeline_running",
         "3080"},
        {"action_timeline_set(3, 7, 0, 1); r = timeline_running * 10 + timeline_loop", "11"},
        {"action_set_timeline(2, 4); action_set_relative(1); action_set_timeline_position(3); r = timeline_position",
         "7"},
        {"action_sprite_transform(2, 2, 0, 3); r = image_xscale * 10 + image_yscale", "-22"},
        {"action_set_relative(1); action_move_point(20, 0, 4); r = hspeed", "4"},
    };
    for (bool bytecode : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.program) + (bytecode ? " (bytecode)" : " (tree)"));
            // Position, speed, alarm 0 and the relative flag are set back before each program,
            // since self is shared by the whole table and a flag left at 1 would turn the next
            // absolute case into a relative one. Gravity, friction, score and health are not reset
            // here; the programs that start from a certain value assign it themselves.
            self->SetPosition(10, 20);
            self->SetSpeed(0);
            self->SetAlarm(0, -1);
            Event_ArgumentRelative = false;
            EXPECT_EQ(R(c.program, nullptr, bytecode), c.expected);
        }
}

// Two instances of one object tell the forms apart: a is passed as other while b is not, so b
// moves only when the object itself is named. The flag is set outside the "with" and still applies
// inside it, because it is global and not kept per instance.
TEST_F(Actions, AppliesToIsTheCallingCodesWith) {
    const int32_t other_object = Object("target");
    CInstance* a = Add(other_object, 100, 50);
    CInstance* b = Add(other_object, 150, 60);
    for (bool bytecode : {true, false}) {
        SCOPED_TRACE(bytecode);
        // Positions are renewed for each engine, because the relative moves of the first pass
        // would otherwise shift the numbers expected in the second.
        a->SetPosition(100, 50);
        b->SetPosition(150, 60);
        self->SetPosition(10, 20);
        // Applies to self: the code as it stands.
        ASSERT_EQ(RunWithOther("action_set_relative(1); action_move_to(1, 1); action_set_relative(0)", a, bytecode),
                  "");
        EXPECT_EQ(self->i_x, 11);
        // Applies to other: the relative position is the other instance's.
        ASSERT_EQ(RunWithOther("action_set_relative(1); with (other) action_move_to(1, 1); action_set_relative(0)", a,
                               bytecode),
                  "");
        // Had the offset been taken from self, a would stand near (12, 21). 101 and 51 show that
        // its own place was used, and b at 150 shows that "with (other)" reaches one instance
        // only.
        EXPECT_EQ(a->i_x, 101);
        EXPECT_EQ(a->i_y, 51);
        EXPECT_EQ(b->i_x, 150);
        // Applies to an object: every instance of it, each from its own place.
        ASSERT_EQ(RunWithOther("action_set_relative(1); with (" + std::to_string(other_object) +
                                   ") action_set_hspeed(2); action_set_relative(0)",
                               a, bytecode),
                  "");
        EXPECT_EQ(a->i_hspeed, 2);
        EXPECT_EQ(b->i_hspeed, 2);
        EXPECT_EQ(self->i_hspeed, 0);
        // The speeds go back to zero for the next engine: the action is relative, so a second pass
        // would give 4 instead of 2.
        a->SetHSpeed(0);
        b->SetHSpeed(0);
    }
}

// The last argument of the comparing questions selects the operation: 1 is less, 2 is greater, 3
// is less or equal, 4 is greater or equal, and 0 or an unlisted code such as 5 is equality. With
// three instances, (THING, 4, 1) asks 3 < 4 and answers 1, while (THING, 3, 2) asks 3 > 3 and
// answers 0. A die of one side or less always says yes, and a grid size of 0 leaves that axis
// unchecked.
TEST_F(Actions, QuestionsAnswerOneOrZeroAndTheCallerAppliesNot) {
    const int32_t thing = m_object;
    Add(thing, 0, 0);
    Add(thing, 0, 0);  // with self, three instances of the object
    const std::string n = std::to_string(thing);
    const struct {
        const char* question;
        const char* answer;
    } cases[] = {
        {"action_if_number(THING, 3, 0)", "1"},
        {"action_if_number(THING, 3, 5)", "1"},  // any other operation is equality
        {"action_if_number(THING, 4, 1)", "1"},
        {"action_if_number(THING, 3, 2)", "0"},
        {"action_if_variable(\"abc\", \"abc\", 3)", "1"},
        {"action_if_variable(\"abc\", \"abc\", 4)", "1"},
        {"action_if_variable(\"abc\", \"abd\", 1)", "1"},
        {"action_if_variable(2, 1, 2)", "1"},
        {"action_if_variable(2, 1, 0)", "0"},
        {"action_if_dice(1)", "1"},
        {"action_if_dice(0.5)", "1"},
        {"action_if_aligned(0, 0)", "1"},
        {"action_if_aligned(16, 0)", "1"},  // self at (32.0005, 21)
        {"action_if_aligned(0, 16)", "0"},
        {"action_if_previous_room()", "0"},
        {"action_if_next_room()", "0"},
        {"action_if(7)", "1"},
        {"action_if(0)", "0"},
    };
    const int32_t savedRoom = g_Run_RoomIndex;
    for (bool bytecode : {true, false})
        for (const auto& c : cases) {
            std::string q = c.question;
            // THING stands for the object's index, known only at run time. Its first occurrence,
            // five characters long, is replaced; questions without it run as written.
            if (auto at = q.find("THING"); at != std::string::npos) q.replace(at, 5, n);
            SCOPED_TRACE(q + (bytecode ? " (bytecode)" : " (tree)"));
            // x lies 0.0005 beyond 32, which still counts as aligned to 16, so the check has a
            // small tolerance. y = 21 is 5 past a multiple of 16 and fails.
            self->SetPosition(32.0005f, 21);
            g_Run_RoomIndex = Room_First();  // no room order: first and last at once
            EXPECT_EQ(R("if (" + q + ") r = 1 else r = 0", nullptr, bytecode), c.answer);
            // "not": the calling code negates.
            EXPECT_EQ(R("if (!" + q + ") r = 1 else r = 0", nullptr, bytecode), c.answer[0] == '1' ? "0" : "1");
        }
    g_Run_RoomIndex = savedRoom;
}

// The hook stands in for the dialog, records what it was asked and answers with the current value
// of yes. The caption starts as "unset", so finding it empty proves that the hook was called and
// not merely that nothing was written.
TEST_F(Actions, IfQuestionAsksWithAnEmptyCaptionAndHashesAsLineBreaks) {
    std::string caption = "unset", prompt;
    bool yes = true;
    Shim_SetDialogHook([&](const ShimDialogRequest& r) {
        caption = r.caption, prompt = r.prompt;
        ShimDialogAnswer a;
        a.ok = yes;
        return a;
    });
    for (bool bytecode : {true, false}) {
        yes = true;
        EXPECT_EQ(R("if (action_if_question(\"Go on?#Sure\")) r = 1 else r = 0", nullptr, bytecode), "1");
        EXPECT_EQ(caption, "");
        EXPECT_EQ(prompt.find('#'), std::string::npos) << prompt;
        yes = false;
        EXPECT_EQ(R("if (!action_if_question(\"Again?\")) r = 1 else r = 0", nullptr, bytecode), "1");
    }
    // The hook holds references to this test's local variables and must be removed before they go
    // out of scope.
    Shim_SetDialogHook(nullptr);
}

// The first argument is a row of nine digits, one per direction key, with the centre at index 4
// and the bottom-left key at index 0. A text of eight digits changes nothing and reports an error,
// yet the program carries on to its next statement.
TEST_F(Actions, MoveTakesNineDirectionsAndRefusesAnyOtherLength) {
    for (bool bytecode : {true, false}) {
        SCOPED_TRACE(bytecode);
        self->SetDirection(90);
        self->SetSpeed(3);
        // Only the centre: stop.
        EXPECT_EQ(R("action_move(\"000010000\", 5); r = direction * 100 + speed", nullptr, bytecode), "0");
        // Motion is set again because the centre case left both direction and speed at 0. The next
        // case keeps it at 90 and 3, and the relative case after that builds on this 3: 225 * 100
        // + (3 + 2) = 22505.
        self->SetDirection(90);
        self->SetSpeed(3);
        // Nothing chosen: unchanged.
        EXPECT_EQ(R("action_move(\"000000000\", 5); r = direction * 100 + speed", nullptr, bytecode), "9003");
        // Only the bottom-left key: 225 degrees; relative adds to the speed.
        EXPECT_EQ(R("action_set_relative(1); action_move(\"100000000\", 2); r = direction * 100 + speed", nullptr,
                    bytecode),
                  "22505");
        // The program above leaves the flag at 1, which would make the eight-digit case, and the
        // next engine's pass, relative.
        Event_ArgumentRelative = false;
        EXPECT_EQ(R("action_move(\"00000000\", 5); r = speed", nullptr, bytecode), "5");
        EXPECT_NE(std::string(LastErrorText ? LastErrorText : "").find("Wrong argument to action_move()."),
                  std::string::npos);
    }
}

// Wrap codes choose the axes: 0 is horizontal, 1 vertical, 2 both, and 3 wraps neither. The sprite
// gives self a box that reaches 9 pixels right of and below its position.
TEST_F(Actions, WrapBounceAndRandomPlacesFollowTheirCodes) {
    Sprite(0, {1, 0, 0, 9, 9, 0, 0, false});
    self->SetSpriteIndex(0);
    // Leaving to the right and below: wrap 2 brings both back, 3 neither.
    for (const auto& [code, x, y] : {std::tuple{2, 0.0f, 0.0f}, std::tuple{3, 250.0f, 150.0f},
                                     std::tuple{0, 0.0f, 150.0f}, std::tuple{1, 250.0f, 0.0f}}) {
        SCOPED_TRACE(code);
        // The instance starts 50 pixels past the right and bottom edges of the 200 by 100 room and
        // moves further outwards.
        self->SetPosition(250, 150);
        self->SetHSpeed(2);
        self->SetVSpeed(2);
        ASSERT_EQ(Run("action_wrap(" + std::to_string(code) + ")"), "");
        // Only the side of the edge is compared, not the exact place. The table's x and y thus
        // mean inside or outside: 0 is inside, 250 and 150 are outside.
        EXPECT_EQ(self->i_x < 200, x < 200);
        EXPECT_EQ(self->i_y < 100, y < 100);
    }
    // Random places land on the grid and leave the box inside the room.
    const int32_t wall = Object("wall");
    // The solid block covers the grid cell at the origin, so that cell has to be refused. It needs
    // the sprite as well, which gives it a box to collide with.
    CInstance* block = Add(wall, 0, 0);
    block->SetSpriteIndex(0);
    block->i_solid = true;
    // With a step of 32 the box fits at x from 0 to 160 and y from 0 to 64, which is 6 * 3 = 18
    // cells, 17 of them free. Forty rounds are used because the place is random and a single draw
    // could miss the blocked cell by luck.
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(Run("action_move_random(32, 32)"), "");
        EXPECT_EQ(int(self->i_x) % 32, 0);
        EXPECT_EQ(int(self->i_y) % 32, 0);
        EXPECT_LE(self->i_x + 9, 200);
        EXPECT_LE(self->i_y + 9, 100);
        EXPECT_FALSE(self->i_x == 0 && self->i_y == 0) << "landed on the solid block";
    }
}

// The event belongs to the step from above zero to zero or below, not to the value itself. Lives
// going 1, 0, 0, -3 fire once, at the first 0; health going 5, -5, -6 fires once, at -5. Neither
// value is clamped at zero.
TEST_F(Actions, LivesAndHealthRaiseTheirEventsOnceOnTheWayToZero) {
    Code(m_object, EVENT_OTHER, 6, "no lives");
    Code(m_object, EVENT_OTHER, 9, "no health");
    Add(m_object, 0, 0);  // two instances hear each event
    for (bool bytecode : {true, false}) {
        SCOPED_TRACE(bytecode);
        // The log is emptied for each engine, so that the count of 2 means one event heard by two
        // instances and not the sum of both passes.
        runs.clear();
        g_Run_Score = 0;
        g_Run_Lives = -1;
        // From the start value -1 nothing fires.
        ASSERT_EQ(Run("action_set_life(0)", nullptr, bytecode), "");
        EXPECT_EQ(Runs("no lives"), 0);
        ASSERT_EQ(Run("action_set_life(1); action_set_life(0); action_set_life(0); action_set_life(-3)", nullptr,
                      bytecode),
                  "");
        EXPECT_EQ(Runs("no lives"), 2);
        EXPECT_EQ(g_Run_Lives, -3);
        g_Run_Health = 5;
        ASSERT_EQ(Run("action_set_relative(1); action_set_health(-10); action_set_health(-1)", nullptr, bytecode), "");
        Event_ArgumentRelative = false;
        EXPECT_EQ(Runs("no health"), 2);
        EXPECT_EQ(g_Run_Health, -6);
        // The questions on them.
        EXPECT_EQ(R("r = action_if_life(-3, 0) * 100 + action_if_health(0, 1) * 10 + action_if_score(1, 2)", nullptr,
                    bytecode),
                  "110");
    }
}

// Each caption takes a flag and a text. A flag of 2 counts as false, as does 0, and the number 0
// in place of the text leaves a null caption.
TEST_F(Actions, CaptionFlagsAreTrueOnlyForOne) {
    char* const saved[3] = {g_Run_CaptionScore, g_Run_CaptionLives, g_Run_CaptionHealth};
    // The captions are cleared after their pointers are saved, so the actions below start without
    // texts and the strings that were there before stay untouched.
    g_Run_CaptionScore = g_Run_CaptionLives = g_Run_CaptionHealth = nullptr;
    ASSERT_EQ(Run("action_set_caption(1, \"S: \", 2, \"L: \", 0, \"H: \")"), "");
    EXPECT_TRUE(g_Run_ShowScore);
    EXPECT_FALSE(g_Run_ShowLives);
    EXPECT_FALSE(g_Run_ShowHealth);
    EXPECT_TRUE(g_Run_ShowScoreSet);
    EXPECT_STREQ(g_Run_CaptionScore, "S: ");
    EXPECT_STREQ(g_Run_CaptionHealth, "H: ");
    ASSERT_EQ(Run("action_set_caption(0, 0, 1, \"L\", 1, \"H\")"), "");
    EXPECT_EQ(g_Run_CaptionScore, nullptr);  // no text: no caption
    EXPECT_TRUE(g_Run_ShowLives && g_Run_ShowHealth);
    char** const captions[3] = {&g_Run_CaptionScore, &g_Run_CaptionLives, &g_Run_CaptionHealth};
    for (int i = 0; i < 3; ++i) {
        // The strings the actions left are released with MemoryManager::Free before the saved
        // pointers return; the score caption is null by now.
        MemoryManager::Free(*captions[i]);
        *captions[i] = saved[i];
    }
    g_Run_ShowScore = true;
    g_Run_ShowLives = g_Run_ShowHealth = g_Run_ShowScoreSet = false;
}

// The chain is child, parent, grand, and only grand has a step handler, so the search has to pass
// over parent. It starts from Event_CurrentObject and not from the instance's own object, as the
// second call shows: with grand as the current object the same child instance finds nothing.
TEST_F(Actions, InheritedRunsTheNearestAncestorsHandler) {
    const int32_t grand = Object("grand");
    const int32_t parent = Object("parent", grand);
    const int32_t child = Object("child", parent);
    Code(grand, EVENT_STEP, 0, "grand");
    CInstance* inst = Add(child, 0, 0);
    const int savedType = Event_CurrentType, savedNumber = Event_CurrentNumber, savedObject = Event_CurrentObject;
    Event_CurrentType = EVENT_STEP;
    Event_CurrentNumber = 0;
    Event_CurrentObject = child;
    ASSERT_EQ(Run("action_inherited()", inst), "");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].code, "grand");
    // The ancestor's code runs with the child instance as self.
    EXPECT_EQ(runs[0].self, inst);
    // The grandparent has no parent: nothing more.
    Event_CurrentObject = grand;
    ASSERT_EQ(Run("action_inherited()", inst), "");
    EXPECT_EQ(runs.size(), 1u);
    // The three event globals describe the event being run, so they are put back for the tests
    // that follow.
    Event_CurrentType = savedType;
    Event_CurrentNumber = savedNumber;
    Event_CurrentObject = savedObject;
}

// Creation is checked through the handler log and the room's active list, destruction through the
// mark on self. The create handler itself expects speed 4, which fails if the motion is applied
// only after the event.
TEST_F(Actions, InstancesAreCreatedTruncatedAndDestroyedOnce) {
    const int32_t a = Object("a"), b = Object("b"), c = Object("c");
    (void)a;
    Code(c, EVENT_CREATE, 0, "c created",
         [](CInstance* inst, CInstance*) { EXPECT_EQ(inst->i_speed, 4); });
    Code(m_object, EVENT_DESTROY, 0, "destroyed");
    for (bool bytecode : {true, false}) {
        SCOPED_TRACE(bytecode);
        runs.clear();
        // 2.9 is object 2 (c); the motion is set before the create event.
        ASSERT_EQ(Run("action_set_relative(1); action_create_object_motion(" + std::to_string(c) +
                          ".9, 5, 5, 4, 90); action_set_relative(0)",
                      nullptr, bytecode),
                  "");
        ASSERT_EQ(Runs("c created"), 1);
        // The relative offset starts from self at (10, 20): 10 + 5 = 15 and 20 + 5 = 25. runs[0]
        // is the new instance because the log was emptied at the start of the pass.
        EXPECT_EQ(runs[0].self->i_x, 15);
        EXPECT_EQ(runs[0].self->i_y, 25);
        // Only object b exists among the four: always b.
        ASSERT_EQ(Run("action_create_object_random(-1, " + std::to_string(b) + ", 77, 78, 0, 0)", nullptr, bytecode),
                  "");
        // With no existing object among the four, nothing is created and the code still succeeds.
        // The count below confirms it.
        EXPECT_EQ(Run("action_create_object_random(-1, 76, 77, 78, 0, 0)", nullptr, bytecode), "");
        // An unknown object is reported through LastErrorText, but execution still succeeds, so
        // both have to be checked.
        ASSERT_EQ(Run("action_create_object(99, 0, 0)", nullptr, bytecode), "");
        EXPECT_NE(std::string(LastErrorText ? LastErrorText : "").find("Creating instance for non-existing object: 99"),
                  std::string::npos);
    }
    // Two instances of b remain, one from each engine's pass.
    int bs = 0;
    for (CInstance* inst = g_Run_Room->m_Active.first; inst != nullptr; inst = inst->m_pNext) bs += inst->i_objindex == b;
    EXPECT_EQ(bs, 2);
    // The instances the room made are the room's to delete.
    for (CInstance* inst = g_Run_Room->m_Active.first; inst != nullptr;) {
        // The next pointer is read before the deletion, since the instance and its link are gone
        // afterwards.
        CInstance* next = inst->m_pNext;
        if (inst->i_objindex == b || inst->i_objindex == c) g_Run_Room->DeleteInstance(inst);
        inst = next;
    }
    // Destroyed twice in a step: one destroy event.
    ASSERT_EQ(Run("action_kill_object(); action_kill_object()"), "");
    EXPECT_EQ(Runs("destroyed"), 1);
    // Destroying only marks the instance, which is why self can still be read here and why the
    // second call finds it already marked.
    EXPECT_TRUE(self->i_marked);
}

// The actions name types and emitters by small slot numbers, and the slots are kept between calls.
// Each pass therefore begins by forgetting them, or the second engine would find what the first
// one made.
TEST_F(Actions, ParticleSlotsMakeTheSystemTypesAndEmittersOnFirstUse) {
    const std::string mustCreate = "The particle emitter must first be created.";
    auto lastError = [] { return std::string(LastErrorText ? LastErrorText : ""); };
    for (bool bytecode : {true, false}) {
        SCOPED_TRACE(bytecode ? "bytecode" : "tree");
        Action_ResetParticleSlots();
        // A burst before its emitter reports; the system is made all the same.
        EXPECT_EQ(R("action_partemit_burst(0, 0, 10); r = 1", nullptr, bytecode), "1");
        EXPECT_NE(lastError().find(mustCreate), std::string::npos);
        const int32_t system = Action_ParticleSystem();
        ASSERT_TRUE(ParticleSystem_Exists(system));
        EXPECT_EQ(ParticleSystem_ParticleCount(system), 0);
        // Type slot 3 gets a life of 50 to 50 steps and emitter slot 1 is created, after which a
        // burst of 7 through both gives exactly 7 particles.
        EXPECT_EQ(R("action_parttype_create(3, 0, -1, 1, 1, 0); action_parttype_life(3, 50, 50);"
                    "action_partemit_create(1, 0, 0, 10, 0, 10); action_partemit_burst(1, 3, 7); r = 1",
                    nullptr, bytecode),
                  "1");
        EXPECT_EQ(ParticleSystem_ParticleCount(system), 7);
        // Creating the system again clears it and forgets every slot.
        std::free(LastErrorText);
        LastErrorText = nullptr;
        EXPECT_EQ(R("action_partsyst_create(5); action_partemit_burst(1, 3, 7); r = 1", nullptr, bytecode), "1");
        // The same system index comes back, so the system is reused. Its particles are gone and
        // emitter slot 1 is empty, which makes the second burst report an error and add nothing.
        EXPECT_EQ(Action_ParticleSystem(), system);
        EXPECT_EQ(ParticleSystem_ParticleCount(system), 0);
        EXPECT_NE(lastError().find(mustCreate), std::string::npos);
        ParticleSystem_FreeAll();
        ParticleType_FreeAll();
    }
    // The systems and types were freed at the end of the loop, so the slots must not keep their
    // indices for a later test.
    Action_ResetParticleSlots();
}

// A text and a number are not converted to each other: "1" against 1 reports an error and answers
// 0. action_if hands its argument back unchanged, so a text stays a text, which R shows in single
// quotes.
TEST_F(Actions, VariableComparisonOfDifferentKindsIsReported) {
    for (bool bytecode : {true, false}) {
        EXPECT_EQ(R("r = action_if_variable(\"1\", 1, 0)", nullptr, bytecode), "0");
        EXPECT_NE(std::string(LastErrorText ? LastErrorText : "").find("Cannot compare arguments."), std::string::npos);
        EXPECT_EQ(R("r = action_if(\"yes\")", nullptr, bytecode), "'yes'");
    }
}

}  // namespace
