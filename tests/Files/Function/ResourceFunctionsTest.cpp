// The resource built-ins for paths, time lines, objects, rooms and asset
// lookup as game code calls them, on both engines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Math.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Path/Path_Class.h"
#include "Files/Path/Path_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/timeline/Timeline_Main.h"
#include "support/ConsoleCapture.h"
#include "support/ScriptHarness.h"
#include "support/SmoothPath.h"

namespace {

using testsupport::ValueForm;

// Runs short script programs against the resource built-ins and compares what they leave in r, and
// the first line of the last report, with tables of expected text. Check does the looping: for
// both engines and for each Case it empties the global tables, joins setup and expression into one
// program, runs it through the harness and compares. The path, time line, object, room, sprite and
// background tables are global state, so indices written as literals in the expressions hold only
// because the tables start empty. Where a script value cannot show the effect, the tests read the
// C++ objects behind the tables after the run.
struct Case {
    const char* expression;
    const char* expected;
    const char* error = "";  // the last report the run raised
};

class ResourceFunctions : public ::testing::Test {
protected:
    // Emptying on both sides means a test neither meets entries left by another one in the same
    // process nor leaves its own behind.
    void SetUp() override { Empty(); }
    void TearDown() override { Empty(); }
    // Also called in the middle of a test, before a second program, so that the first path, time
    // line or room made there gets index 0 again.
    static void Empty() {
        Path_Init();
        TimeLine_Clear();
        Object_FreeEventLists();
        Object_FreeAll();
        Room_FreeAll();
        Sprite_Clear();
        Background_Clear();
    }

    // Runs setup then r = expression on each engine; each case on a fresh
    // set of tables so that indices are known.
    void Check(const std::string& setup, const std::vector<Case>& cases, void (*prepare)() = nullptr) {
        // The same rows run first as bytecode and then on the tree engine, against one expected
        // value, so a difference between the engines fails with the engine's name in the message.
        for (bool bytecode : {true, false})
            for (const Case& c : cases) {
                Empty();
                // Has to come after Empty, which would clear what it adds. The room rows use it to
                // put a background at index 0, since their script text makes none.
                if (prepare != nullptr) prepare();
                // Setup and expression share one program, so the expression sees setup's
                // variables. A setup may itself use r, as the room rows do: the expression reads
                // the old r before the assignment replaces it.
                const std::string program = setup + "\nr = " + c.expression + ";";
                // Rows that expect a report still expect true here and a value in r, so a report
                // of this kind must not stop the program. EXPECT, not ASSERT, lets the remaining
                // rows run after a failure.
                const bool ran = h.Run(program, bytecode);
                EXPECT_TRUE(ran) << program << " " << h.compileError;
                // ValueForm puts quotes round strings, so an expected "\"0\"" is the text 0 while
                // "0" is the number. A routine that returns the wrong type therefore fails even
                // when the digits agree.
                EXPECT_EQ(ValueForm(h.Var("r").v), c.expected) << c.expression << (bytecode ? " (bytecode)" : " (tree)");
                // The report's first line is its message.
                EXPECT_EQ(h.error.substr(0, h.error.find('\n')), c.error)
                    << c.expression << (bytecode ? " (bytecode)" : " (tree)");
            }
    }

    // The resource group stands last in this list, and the registration test relies on it: it
    // expects asset_get_type to be the final entry of the whole built-in table.
    testsupport::ScriptHarness h{{InitMathFunctions, InitResourceFunctions}};
};

// Function ids follow the order of registration, so the name at id - 1 tells whether a group was
// registered in its place. The argument count -1 of script_execute goes with a routine that takes
// a varying number: other rows here call it with one argument and with three.
TEST_F(ResourceFunctions, RegistersEachGroupInItsPlaceWithItsCounts) {
    struct Expected {
        const char* name;
        int before;  // -1: no check of the neighbour
        const char* previous;
        int count;
    } rows[] = {
        {"sprite_collision_mask", 1, "sprite_get_precise", 9},
        {"font_set_cache_size", 1, "sprite_set_cache_size_ext", 2},
        {"sprite_set_alpha_from_sprite", 1, "sprite_set_precise", 2},
        {"sprite_save_strip", 1, "sprite_replace_sprite", 2},
        {"sprite_save", 1, "sprite_merge", 3},
        {"background_name", 1, "sprite_save", 1},
        {"script_execute", 1, "script_get_text", -1},
        {"path_name", 1, "script_execute", 1},
        {"timeline_name", 1, "path_shift", 1},
        {"object_name", 1, "timeline_max_moment", 1},
        {"room_name", 1, "object_event_add", 1},
        {"room_set_view", -1, "", 16},
        {"asset_get_type", 1, "asset_get_index", 1},
    };
    for (const Expected& e : rows) {
        int32_t id = -1;
        // ASSERT, because a name that is not found leaves id at -1, and the neighbour lookup below
        // would then ask for entry -2.
        ASSERT_TRUE(Code_Function_Find(e.name, &id)) << e.name;
        EXPECT_EQ(Code_Function_GetArgCount(id), e.count) << e.name;
        // Only the sign of before matters: a positive value turns on the comparison with the entry
        // just ahead, and -1 skips it.
        if (e.before > 0) {
            EXPECT_STREQ(Code_Function_Get(id - 1)->name, e.previous) << e.name;
        }
    }
    // Every name of the family, the sound and font groups among them.
    int32_t first = -1, last = -1;
    ASSERT_TRUE(Code_Function_Find("sprite_name", &first));
    ASSERT_TRUE(Code_Function_Find("asset_get_type", &last));
    // Both ends count, hence the + 1. A routine added to or dropped from the range changes this
    // number, and the rows above then help to find where.
    EXPECT_EQ(last - first + 1, 184);
    // Nothing may be registered after asset_get_type; a new group behind it fails here.
    EXPECT_EQ(last, BuiltinFunctionCount - 1);
}

// Many rows add a setter to a getter, so that one expression first changes the path and then reads
// it back. This works because the operands run from left to right and the setters give 0.
// path_delete gives 1, so deleting, testing and adding makes 1 + 0 + 1 = 2, the new path taking
// index 1 rather than the freed 0.
TEST_F(ResourceFunctions, PathsAreBuiltEditedAndQueried) {
    // Four corners of a square of side 100. The third has speed 50, which marks it: after a
    // reverse it is found at index 1.
    const std::string square =
        "p = path_add(); path_add_point(p, 0, 0, 100); path_add_point(p, 100, 0, 100);"
        "path_add_point(p, 100, 100, 50); path_add_point(p, 0, 100, 100);";
    // A new path is closed, so its length is 4 x 100 = 400, and 300 once the closing side goes.
    // Edits work about the centre (50, 50): rescaling x by 2 takes 100 to 50 + 50 x 2 = 150.
    // Precision is held to 0..8, so 12 reads back as 8 and -3 as 0, and kind 2 reads back as 0.
    // Inserting at 4, the point count, appends; inserting at 5 does nothing. Positions outside
    // 0..1 give the nearest end, and a path that does not exist gives -1.
    Check(square, {
                      {"path_get_length(p)", "400"},
                      {"path_set_closed(p, 0) + path_get_length(p)", "300"},
                      {"path_get_number(p)", "4"},
                      {"path_get_point_speed(p, 2)", "50"},
                      {"path_get_point_x(p, 99)", "0"},
                      {"path_get_point_x(999, 0)", "-1"},
                      {"path_get_x(p, -0.5) == path_get_x(p, 0) && path_get_y(p, 2) == path_get_y(p, 1)", "1"},
                      {"path_get_x(999, 0.5)", "-1"},
                      {"path_add_point(p, 5, 5, 100)", "0"},
                      {"path_set_kind(p, 2) + path_get_kind(p)", "0"},
                      {"path_set_kind(p, 1) + path_get_kind(p)", "1"},
                      {"path_set_precision(p, 12) + path_get_precision(p)", "8"},
                      {"path_set_precision(p, -3) + path_get_precision(p)", "0"},
                      {"path_insert_point(p, 4, 7, 8, 100) + path_get_point_x(p, 4)", "7"},
                      {"path_insert_point(p, 5, 7, 8, 100) + path_get_number(p)", "4"},
                      {"path_delete_point(p, 0) + path_get_point_x(p, 0)", "100"},
                      {"path_change_point(p, 1, 3, 4, 9) + path_get_point_y(p, 1)", "4"},
                      {"path_clear_points(p) + path_get_number(p) + path_get_closed(p)", "1"},
                      {"path_clear_points(p) + path_get_length(p)", "0"},
                      {"path_reverse(p) + path_get_point_speed(p, 1)", "50"},
                      {"path_shift(p, 5, -5) + path_get_point_y(p, 2)", "95"},
                      {"path_mirror(p) + path_get_point_x(p, 0)", "100"},
                      {"path_flip(p) + path_get_point_y(p, 0)", "100"},
                      {"path_rescale(p, 2, 1) + path_get_point_x(p, 1)", "150"},
                      {"path_name(p) + path_get_name(1)", "\"__newpath0<undefined>\""},
                      {"path_duplicate(p) + path_get_number(1)", "5"},
                      {"path_duplicate(7)", "0", "Trying to duplicate non-existing path."},
                      {"path_append(p, path_duplicate(p)) + path_get_number(p)", "8"},
                      {"path_append(p, 9)", "0", "Appending a non-existing path."},
                      {"path_append(9, p)", "0", "Appending to non-existing path."},
                      {"path_assign(p, p)", "0", "Error assigning a path."},
                      {"path_assign(9, p)", "0", "Error assigning a path."},
                      {"path_delete(p) + path_exists(p) + path_add()", "2"},
                      {"path_delete(p) + path_delete(p)", "1", "Trying to delete non-existing path."},
                  });
}

// y grows downward, so the positive angle turns anticlockwise on the screen and "above" comes out
// as -10. round removes the small error that the sine and cosine of 90 degrees leave.
TEST_F(ResourceFunctions, RotationTurnsAboutTheCentreOfThePoints) {
    // The centre is (10, 0); the point 10 to its right goes 10 above it.
    Check("q = path_add(); path_add_point(q, 0, 0, 100); path_add_point(q, 20, 0, 100); path_rotate(q, 90);",
          {
              {"round(path_get_point_x(q, 1))", "10"},
              {"round(path_get_point_y(q, 1))", "-10"},
          });
}

TEST_F(ResourceFunctions, APathBuiltInCodeTooLongForItsPrecisionIsBuiltWholeShallower) {
    // 20,480 points round a square of side 1,000: corners of 255 points at
    // precision 8 pass the 4,194,304 a path may make, of 127 they fit.
    const std::string program =
        "p = path_add(); path_add_point(p, 0, 0, 100); path_add_point(p, 1000, 0, 100);"
        "path_add_point(p, 1000, 1000, 100); path_add_point(p, 0, 1000, 100); path_set_precision(p, 12);"
        "for (i = 0; i < 10; i += 1) path_append(p, p);"
        "q = path_duplicate(p); path_append(p, p); path_append(p, p); path_append(p, q); path_delete(q);"
        "path_set_kind(p, 1);"
        "r = string(path_get_number(p)) + \" \" + string(path_get_precision(p));";
    // In place before the run, so that it holds whatever the program makes the engine print.
    testsupport::DebugConsoleCapture lines;
    ASSERT_TRUE(h.Run(program, true)) << h.compileError << h.error;
    EXPECT_EQ(ValueForm(h.Var("r").v), "\"20480 8\"");
    const CPath* p = Path_Get(0);
    ASSERT_NE(p, nullptr);
    // The path has one point more than its corners make: 2,600,960 + 1.
    EXPECT_EQ(p->GetComputedCount(), 1 + 20480 * 127) << "every corner whole, at precision 7";
    // The long path passes the same four corners 5,120 times, so the smooth curve round one square
    // is enough to measure it against.
    const std::vector<PathPoint> square = {{0, 0, 100}, {1000, 0, 100}, {1000, 1000, 100}, {0, 1000, 100}};
    // The samples near the end show that the late corners are built as well; a curve cut off at
    // the limit would go wrong there.
    for (double t : {0.25, 0.5, 0.9, 0.99}) {
        double x, y, s;
        p->GetPosition(t, &x, &y, &s);
        EXPECT_LT(testsupport::DistanceToSmoothPath(square, true, x, y), 1.0) << "t=" << t;
    }
    // Whole output is compared, so the message must also appear exactly once. The precision the
    // game reads back stays 8; only the built curve is shallower.
    EXPECT_EQ(lines.out,
              "Path __newpath0: precision 8 over 20480 points would make more than 4194304 points; its curve is "
              "built at precision 7\n");
}

// Steps are added as 10, 50, 30 and 30 again, so one arrives out of order and one is a duplicate.
// The size is 3, so the duplicate makes no moment of its own. Clearing step 31, which has no
// moment, leaves all three, and a time line that does not exist answers 0 for size and last step.
TEST_F(ResourceFunctions, TimeLinesKeepTheirMomentsInStepOrder) {
    Check("t = timeline_add(); timeline_moment_add_script(t, 10, 0); timeline_moment_add_script(t, 50, 0);"
          "timeline_moment_add_script(t, 30, 1); timeline_moment_add_script(t, 30, 2);",
          {
              {"timeline_size(t)", "3"},
              {"timeline_max_moment(t)", "50"},
              {"timeline_moment_clear(t, 30) + timeline_size(t)", "2"},
              {"timeline_moment_clear(t, 31) + timeline_size(t)", "3"},
              {"timeline_clear(t) + timeline_size(t) + timeline_max_moment(t)", "0"},
              {"timeline_size(9) + timeline_max_moment(9)", "0"},
              {"timeline_moment_add(t, 60, \"x = 1\") + timeline_size(t)", "3"},
              {"timeline_name(t) + timeline_get_name(4)", "\"__newtimeline0<undefined>\""},
              {"timeline_delete(t) + timeline_exists(t)", "1"},
              {"timeline_delete(4)", "0", "Trying to delete non-existing timeline."},
          });
    // The moment at 30 went between the others and kept its first script.
    Empty();
    // Run once more outside Check, because the last row there deletes a time line that does not
    // exist and shows nothing of the stored order; the objects are read directly below.
    ASSERT_TRUE(h.Run("t = timeline_add(); timeline_moment_add_script(t, 10, 0); timeline_moment_add_script(t, 50, 0);"
                      "timeline_moment_add_script(t, 30, 1); timeline_moment_add_script(t, 30, 2);",
                      true));
    const CTimeLine* line = TimeLine_Get(0);
    ASSERT_NE(line, nullptr);
    // Stored order is 10, 30, 50, so index 1 is the moment that was added third.
    EXPECT_EQ(line->GetTime(1), 30);
    // A script is stored as its index times 2 plus 1. Script 1 gives 3 and script 2 would give 5,
    // so 3 shows that the second add at step 30 left the first in place.
    EXPECT_EQ(line->GetEvent(1), uintptr_t(1) * 2 + 1);
}

TEST_F(ResourceFunctions, ObjectsAreAddedChangedAndRelated) {
    // Objects a to d take indices 0 to 3, and b starts as a child of a. A refused parent leaves
    // the old one, so the cycle rows read -1 back. Fractions depend on the routine:
    // object_set_parent(1.9, 3.9) acts on object 1 and parent 3, while object_set_solid(1.9, 1)
    // acts on object 2. A deleted index is not used again: 1 + 0 + 4 = 5.
    Check("a = object_add(); b = object_add(); c = object_add(); d = object_add(); object_set_parent(b, a);",
          {
              {"object_name(b) + object_get_name(9)", "\"__newobject1<undefined>\""},
              {"object_set_depth(a, -5.9) + object_get_depth(a)", "-5"},
              {"object_set_sprite(a, 2.5) + object_get_sprite(a)", "2"},
              {"object_set_mask(a, 3) + object_get_mask(a)", "3"},
              {"object_get_visible(a) * 10 + object_get_solid(a)", "10"},
              {"object_set_solid(a, 1) + object_set_persistent(a, 1) + object_set_visible(a, 0) + "
               "object_get_solid(a) * 100 + object_get_visible(a) * 10 + object_get_persistent(a)",
               "101"},
              {"object_get_parent(b) * 10 + object_get_parent(a)", "-1"},
              {"object_is_ancestor(b, a) * 10 + object_is_ancestor(a, a)", "10"},
              {"object_is_ancestor(99, a)", "-1"},
              {"object_set_parent(a, b) + object_get_parent(a)", "-1", "Creating a cycle in the parent relation."},
              {"object_set_parent(a, a) + object_get_parent(a)", "-1", "Creating a cycle in the parent relation."},
              {"object_set_parent(a, 42)", "0", "Setting a non-existing parent."},
              {"object_set_parent(b, -1) + object_is_ancestor(b, a)", "0"},
              {"object_set_parent(1.9, 3.9) + object_get_parent(1)", "3"},
              {"object_set_solid(1.9, 1) + object_get_solid(2) * 10 + object_get_solid(1)", "10"},
              {"object_get_physics(a) + object_get_sprite(99)", "-1"},
              {"object_event_add(a, 3, 0, \"x = 1\") + object_event_clear(a, 3, 0)", "0"},
              {"object_delete(a) + object_exists(a) + object_add()", "5"},
              {"object_delete(a) + object_delete(a)", "1", "Trying to delete non-existing object."},
          });
}

TEST_F(ResourceFunctions, AParentChangeMovesTheFamilyLists) {
    ASSERT_TRUE(h.Run("a = object_add(); b = object_add(); c = object_add(); object_set_parent(c, a);", true));
    // The instance belongs to object 2, which is c, and is put into its list by hand because no
    // room is running.
    CInstance inst(0, 0, 100123, 2, false);
    Object_Get(2)->AddInstance(&inst);
    EXPECT_EQ(Object_Get(0)->m_FamilyInstances.GetCount(), 1);
    // Moves c from parent a (0) to parent b (1) while it has an instance. The instance must leave
    // the family list of the old parent and join that of the new one.
    ASSERT_TRUE(h.Run("object_set_parent(2, 1);", true));
    EXPECT_EQ(Object_Get(0)->m_FamilyInstances.GetCount(), 0) << "the old parent lets the instance go";
    EXPECT_EQ(Object_Get(1)->m_FamilyInstances.GetCount(), 1);
    // inst is a local, so it has to leave the lists before it goes out of scope; TearDown frees
    // the objects only after that.
    Object_Get(2)->RemoveInstance(&inst);
    EXPECT_EQ(Object_Get(1)->m_FamilyInstances.GetCount(), 0);
}

// Marks a box as out of date when the sprite shown changes. The instances with sprite 1 are marked
// whether active or deactivated, while one that uses sprite 1 only as its mask is not.
TEST_F(ResourceFunctions, SpriteChangesMarkTheBoxesOfTheInstancesShowingIt) {
    Sprite_AddNew();
    Sprite_AddNew();
    CRoom room;
    CInstance shown, hidden, masked;
    shown.i_spriteindex = 1;
    hidden.i_spriteindex = 1;
    masked.i_spriteindex = 0;
    masked.i_maskindex = 1;
    // The room's lists are linked by hand: shown leads to masked in the active list, and hidden is
    // alone in the deactivated one.
    room.m_Active.first = &shown;
    shown.m_pNext = &masked;
    room.m_Deactivated.first = &hidden;
    CRoom* saved = g_Run_Room;
    g_Run_Room = &room;
    struct Row {
        const char* code;
        bool marks;
    } rows[] = {
        {"sprite_set_offset(1, 2, 3);", true},
        {"sprite_set_bbox_mode(1, 1);", true},
        {"sprite_set_bbox(1, 0, 0, 1, 1);", true},
        {"sprite_set_precise(1, 0);", true},
        {"sprite_set_offset(5, 2, 3);", false},
        {"sprite_collision_mask(1, 0, 0, 0, 0, 1, 1, 0, 0);", false},
    };
    for (const Row& r : rows) {
        // The rows share the three instances, so a mark left by one row would pass for the work of
        // the next. The last two rows must mark nothing: sprite 5 does not exist, and sprite 1 has
        // no frames to make a mask for.
        shown.m_bboxDirty = hidden.m_bboxDirty = masked.m_bboxDirty = false;
        ASSERT_TRUE(h.Run(r.code, true)) << r.code;
        EXPECT_EQ(shown.m_bboxDirty, r.marks) << r.code;
        EXPECT_EQ(hidden.m_bboxDirty, r.marks) << r.code << " (deactivated)";
        EXPECT_FALSE(masked.m_bboxDirty) << r.code << ": a mask user is not marked";
    }
    // The global must not keep pointing at a local room. The links are cut too, since the
    // instances are locals that the room does not own.
    g_Run_Room = saved;
    room.m_Active = RoomInstanceList{};
    room.m_Deactivated = RoomInstanceList{};
    shown.m_pNext = nullptr;
}

TEST_F(ResourceFunctions, RoomsChangeTheirStoredTemplates) {
    // Room r is 0 and s is 1, so r * 10 + s gives 1. Two instance ids in a row differ by 1, hence
    // -1. Tile ids start at 0: 0 * 10 + 1 gives 1. A room that does not exist answers -1 without a
    // report, while a missing background is reported.
    Check("r = room_add(); s = room_add();",
          {
              {"r * 10 + s", "1"},
              {"room_name(s) + room_get_name(5)", "\"__newroom1<undefined>\""},
              {"room_instance_add(r, 10, 20, 0) - room_instance_add(r, 10, 20, 0)", "-1"},
              {"room_instance_add(9, 10, 20, 0)", "-1"},
              {"room_tile_add(r, 999, 0, 0, 16, 16, 0, 0, 0)", "-1", "Background does not exist."},
              {"room_tile_add_ext(r, 0, 0, 0, 16, 16, 0, 0, 0, 1, 1, 1) * 10 + "
               "room_tile_add_ext(r, 0, 0, 0, 16, 16, 0, 0, 0, 1, 1, 1)",
               "1"},
              {"room_tile_add_ext(9, 0, 0, 0, 16, 16, 0, 0, 0, 1, 1, 1)", "-1"},
              {"room_duplicate(s)", "2"},
              {"room_duplicate(9)", "0", "Trying to duplicate non-existing room."},
              {"room_assign(r, 9)", "0", "Error assigning a room."},
              {"room_exists(s) * 10 + room_exists(2)", "10"},
          },
          [] { Background_AddNew(); });
    Empty();
    Background_AddNew();
    ASSERT_TRUE(h.Run("r = room_add(); room_set_width(r, 2000); room_set_height(r, 99.5); room_set_caption(r, \"Hi\");"
                      "room_set_persistent(r, 0.5); room_set_background_colour(r, c_red, 0);"
                      "room_set_background(r, 1, 1, 0, 0, 4.5, 5, 0, 1, 2, 3, 0.25);"
                      "room_set_background(r, 8, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1);"
                      "room_set_view(r, 0, 1, 0, 0, 320, 240, 0, 0, 640, 480, 32, 32, -1, -1, -1);"
                      "room_set_view_enabled(r, 1); room_set_code(r, \"x = 1\"); room_instance_clear(r);"
                      "room_tile_add_ext(r, 0, 1, 2, 3, 4, 5, 6, 7, 2, 3, 0.5); room_tile_clear(r);",
                      true));
    const CRoom* room = Room_Get(0);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->m_width, 2000);
    // 99.5 is rounded up here, unlike the place of an added instance, which is cut toward zero.
    EXPECT_EQ(room->m_height, 100);
    EXPECT_STREQ(room->m_pCaption, "Hi");
    EXPECT_TRUE(room->m_persistent);
    // Colour numbers hold red in the lowest byte, so c_red is 255 and not 0xFF0000.
    EXPECT_EQ(room->m_colour, 255u);
    EXPECT_FALSE(room->m_showColour);
    const RoomBackground& bg = *room->m_pBackgrounds[1];
    EXPECT_TRUE(bg.visible);
    EXPECT_FALSE(bg.foreground);
    EXPECT_EQ(bg.index, 0);
    EXPECT_FLOAT_EQ(bg.x, 4.5f);
    EXPECT_FALSE(bg.htiled);
    EXPECT_TRUE(bg.vtiled);
    EXPECT_FLOAT_EQ(bg.vspeed, 3);
    EXPECT_FLOAT_EQ(bg.alpha, 0.25f);
    EXPECT_EQ(bg.blend, 0xFFFFFF) << "the blend colour stays";
    const RoomView& view = *room->m_pViews[0];
    EXPECT_TRUE(view.visible);
    EXPECT_EQ(view.wview, 320);
    EXPECT_EQ(view.hview, 240);
    EXPECT_EQ(view.wport, 640);
    EXPECT_EQ(view.object, -1);
    EXPECT_TRUE(room->m_enableViews);
    EXPECT_STREQ(room->m_pCreationCodeText, "x = 1");
    // The tile added just before room_tile_clear must be gone again.
    EXPECT_EQ(room->m_tileCount, 0);
}

// An added instance stands on whole pixels, its place cut toward zero.
TEST_F(ResourceFunctions, AnAddedInstanceHasItsPlaceCutTowardZero) {
    ASSERT_TRUE(h.Run("r = room_add(); room_instance_add(r, 10.7, -3.9, 0); room_instance_add(r, -2.6, 3.5, 0);",
                      true));
    const CRoom* room = Room_Get(0);
    ASSERT_NE(room, nullptr);
    // ASSERT, because both elements are read by index below.
    ASSERT_EQ(room->m_pRoomEntry->instances.size(), 2u);
    const auto& first = room->m_pRoomEntry->instances[0];
    const auto& second = room->m_pRoomEntry->instances[1];
    // Cutting takes 10.7 to 10, where rounding would give 11, and -3.9 to -3, where rounding down
    // would give -4.
    EXPECT_EQ(first.x, 10);
    EXPECT_EQ(first.y, -3);
    EXPECT_EQ(second.x, -2);
    EXPECT_EQ(second.y, 3);
}

// An argument that is not a number gets the same report as an index without a script, and the call
// gives 0. The text of a missing script is empty, so the third row is just "0", while its name is
// "<undefined>".
TEST_F(ResourceFunctions, MissingScriptsAreReportedAndNamedUndefined) {
    Check("", {
                  {"script_execute(\"s\")", "0", "Trying to execute non-existing script."},
                  {"script_execute(3, 1, 2)", "0", "Trying to execute non-existing script."},
                  {"string(script_exists(0)) + script_get_text(0)", "\"0\""},
                  {"script_name(0) + script_get_name(-1)", "\"<undefined><undefined>\""},
              });
}

// Lookups by name across kinds, with tables standing in for the resources
// (no name of theirs may be one the programs use as a variable).
TEST_F(ResourceFunctions, AssetLookupTakesTheFirstKindThatHasTheName) {
    ResourceFindFn saved[CONSTANT_RESOURCE_KINDS];
    std::memcpy(saved, ConstantResourceFinders, sizeof saved);
    // x, f and rr are each known to two kinds with different indices, so the answer shows which
    // kind was asked first.
    ConstantResourceFinders[0] = [](const char* n) { return std::strcmp(n, "x") == 0 ? 4 : -1; };    // object
    ConstantResourceFinders[1] = [](const char* n) { return std::strcmp(n, "x") == 0 ? 2 : -1; };    // sprite
    ConstantResourceFinders[3] = [](const char* n) { return std::strcmp(n, "shot") == 0 ? 1 : -1; }; // audio
    ConstantResourceFinders[6] = [](const char* n) { return std::strcmp(n, "f") == 0 ? 3 : -1; };    // font
    ConstantResourceFinders[7] = [](const char* n) { return std::strcmp(n, "f") == 0 ? 5 : -1; };    // time line
    ConstantResourceFinders[8] = [](const char* n) { return std::strcmp(n, "rr") == 0 ? 6 : -1; };    // script
    ConstantResourceFinders[9] = [](const char* n) { return std::strcmp(n, "rr") == 0 ? 7 : -1; };    // room
    // The type numbers are not the positions in the finder table: a font sits at 6 but has type 7,
    // so f gives 7 * 10 + 3 = 73, and a script sits at 8 but has type 6, so rr gives 66. A
    // built-in constant such as c_white has a value but no type. A number, an empty name and an
    // unknown name give -1 each, -3 together.
    Check("",
          {
              {"asset_get_type(\"x\") * 10 + asset_get_index(\"x\")", "4"},
              {"asset_get_type(\"rr\") * 10 + asset_get_index(\"rr\")", "66"},
              {"asset_get_type(\"f\") * 10 + asset_get_index(\"f\")", "73"},
              {"asset_get_type(\"shot\") * 10 + asset_get_index(\"shot\")", "21"},
              {"asset_get_index(\"c_white\")", "16777215"},
              {"asset_get_type(\"c_white\")", "-1"},
              {"asset_get_index(3) + asset_get_type(\"\") + asset_get_index(\"nothing\")", "-3"},
          });
    std::memcpy(ConstantResourceFinders, saved, sizeof saved);
}

}  // namespace
