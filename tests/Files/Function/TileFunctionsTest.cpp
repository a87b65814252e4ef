// The tile built-ins as game code calls them, on a room of their own.
#include <gtest/gtest.h>

#include <string>

#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Function/Function_Math.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"
#include "support/ScriptHarness.h"

namespace {

// Drives the tile built-ins by script against a room that belongs to the fixture. SetUp makes that
// room the current one and sets the last tile id to 500, so the first tile added in a test is 501
// and expected ids can be written as plain numbers. Three helpers wrap the harness: one returns a
// number, one turns an id list into text and one returns the report a program causes. The current
// room, the id counter and ErrorQuitting are global, so TearDown restores the first two and clears
// the last, and tests also clear ErrorQuitting after an expected error.
class TileFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        m_oldRoom = g_Run_Room;
        m_oldTileId = Room_GetLastTileId();
        g_Run_Room = &m_room;
        Room_SetLastTileId(500);
        // Background 0, which the tile_add calls refer to.
        Background_AddNew();
    }
    void TearDown() override {
        Background_Clear();
        // m_room dies with the fixture, so the global pointer must not go on pointing to it.
        g_Run_Room = m_oldRoom;
        Room_SetLastTileId(m_oldTileId);
        ErrorQuitting = 0;
    }
    // Fails the test if the result is not a real number. It leaves h.error alone, so a test can
    // look at the report afterwards.
    double Eval(const std::string& expression) {
        auto v = h.Eval(expression, true);
        EXPECT_EQ(v.kind(), uint32_t(VALUE_REAL)) << expression << ": " << h.error << h.compileError;
        return v.real();
    }
    // The ids of an array result joined with commas, or "real <value>".
    std::string Ids(const std::string& call) {
        // The script leaves its text in s. The "real " prefix keeps a plain 0, "real 0", apart
        // from an array holding a single 0, which gives "0".
        EXPECT_TRUE(h.Run("a = " + call +
                              "; if (is_array(a)) { s = \"\"; for (i = 0; i < array_length_1d(a); i += 1) "
                              "{ if (i > 0) s += \",\"; s += string(a[i]); } } else s = \"real \" + string(a);",
                          true))
            << call << ": " << h.error << h.compileError;
        return h.Var("s").text();
    }
    // Clears the old report first, so an empty result means that this program reported nothing.
    std::string Error(const std::string& program) {
        h.error.clear();
        h.Run(program, true);
        ErrorQuitting = 0;
        return h.error;
    }

    CRoom m_room;
    CRoom* m_oldRoom = nullptr;
    int32_t m_oldTileId = 0;
    testsupport::ScriptHarness h{{InitMathFunctions, InitGraphicsFunctions}};
};

TEST_F(TileFunctions, AddedTilesTakeFreshIdsAndDefaultLooks) {
    // The arguments are background, left, top, width, height, x, y and depth; nearly all differ in
    // value, so a mixed up pair would show in the getters below.
    EXPECT_EQ(Eval("tile_add(0, 1, 2, 30, 40, 10.5, 20, 5)"), 501);
    struct Case {
        const char* getter;
        double value;
    } cases[] = {
        {"tile_get_x(501)", 10.5},       {"tile_get_y(501)", 20},       {"tile_get_left(501)", 1},
        {"tile_get_top(501)", 2},        {"tile_get_width(501)", 30},   {"tile_get_height(501)", 40},
        {"tile_get_depth(501)", 5},      {"tile_get_visible(501)", 1},  {"tile_get_xscale(501)", 1},
        {"tile_get_yscale(501)", 1},     {"tile_get_blend(501)", 16777215}, {"tile_get_alpha(501)", 1},
        {"tile_get_background(501)", 0}, {"tile_exists(501)", 1},      {"tile_get_count()", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.getter), c.value) << c.getter;

    // The background index is rounded, 7.5 to 8, and stored although no background 8 exists;
    // tile_add does check. A visible value of 0.49 counts as false.
    h.Run("tile_set_position(501, 3.25, 4); tile_set_visible(501, 0.49); tile_set_background(501, 7.5);"
          "tile_set_region(501, 5, 6, 7, 8); tile_set_depth(501, -2.5); tile_set_scale(501, 2, 0.5);"
          "tile_set_blend(501, 255); tile_set_alpha(501, 0.25);",
          true);
    const Case set[] = {
        {"tile_get_x(501)", 3.25},      {"tile_get_y(501)", 4},        {"tile_get_visible(501)", 0},
        {"tile_get_background(501)", 8}, {"tile_get_left(501)", 5},    {"tile_get_height(501)", 8},
        {"tile_get_depth(501)", -2.5},  {"tile_get_xscale(501)", 2},   {"tile_get_yscale(501)", 0.5},
        {"tile_get_blend(501)", 255},   {"tile_get_alpha(501)", 0.25},
    };
    for (const Case& c : set) EXPECT_EQ(Eval(c.getter), c.value) << c.getter;

    // Deleted ids are never handed out again.
    h.Run("tile_delete(501);", true);
    EXPECT_EQ(Eval("tile_exists(501)"), 0);
    EXPECT_EQ(Eval("tile_add(0, 0, 0, 8, 8, 0, 0, 0)"), 502);

    // Only background 0 exists, so the call is refused with a report and returns -1 in place of an
    // id.
    EXPECT_EQ(Eval("tile_add(3, 0, 0, 8, 8, 0, 0, 0)"), -1);
    EXPECT_NE(h.error.find("Background does not exist."), std::string::npos) << h.error;
    ErrorQuitting = 0;
}

TEST_F(TileFunctions, IdsThatNameNoTileAreReportedAndReadAsZero) {
    EXPECT_EQ(Eval("tile_get_x(999)"), 0);
    EXPECT_NE(h.error.find("Tile does not exist."), std::string::npos) << h.error;
    ErrorQuitting = 0;
    EXPECT_NE(Error("tile_set_alpha(999, 0.5);").find("Tile does not exist."), std::string::npos);
    EXPECT_NE(Error("tile_delete(999);").find("Tile does not exist."), std::string::npos);
    // tile_exists is the way to ask about an id without causing a report.
    EXPECT_EQ(Error("x = tile_exists(999);"), "");
    // A tile of another room is not found in this one.
    CRoom other;
    g_Run_Room = &other;
    // The tile goes into the current room, here the local one, so its id is real but belongs
    // elsewhere.
    const double id = Eval("tile_add(0, 0, 0, 8, 8, 0, 0, 0)");
    // Switched back before the lookup, which must search m_room, and before the local room goes
    // out of scope.
    g_Run_Room = &m_room;
    EXPECT_EQ(Eval("tile_exists(" + std::to_string(int(id)) + ")"), 0);
}

TEST_F(TileFunctions, PointSearchesCountEdgesAndLayersAsTheyShould) {
    Eval("tile_add(0, 0, 0, 10, 10, 0, 0, 0)");  // 501, depth 0
    // Right edge: outside for the search, inside for the delete.
    EXPECT_EQ(Eval("tile_find(10, 5, false)"), -1);
    EXPECT_EQ(Eval("tile_find(9, 5, false)"), 501);
    // Depth 0 is background for the search, either layer for the delete.
    EXPECT_EQ(Eval("tile_find(5, 5, true)"), -1);
    h.Run("tile_delete_at(10, 5, true);", true);
    EXPECT_EQ(Eval("tile_get_count()"), 0);

    // Two overlapping tiles of one layer: the nearer centre wins.
    Eval("tile_add(0, 0, 0, 20, 20, 0, 0, 5)");   // 502, centre 10,10
    Eval("tile_add(0, 0, 0, 20, 20, 8, 8, 5)");   // 503, centre 18,18
    Eval("tile_add(0, 0, 0, 40, 40, 0, 0, -1)");  // 504, another layer
    // Both tiles of depth 5 cover (9, 9), which is 1 from the centre of 502 on each axis and 9
    // from that of 503. At (16, 16) the distances are 6 and 2, so 503 wins.
    EXPECT_EQ(Eval("tile_layer_find(5, 9, 9)"), 502);
    EXPECT_EQ(Eval("tile_layer_find(5, 16, 16)"), 503);
    // Tile 503 ends at 28, and 504 does cover the point but lies in another layer.
    EXPECT_EQ(Eval("tile_layer_find(5, 30, 30)"), -1);
    EXPECT_EQ(Eval("tile_find(30, 30, true)"), 504);

    h.Run("tile_layer_hide(5);", true);
    // Packs three flags into one number: 0 * 100 + 0 * 10 + 1 = 1 means both tiles of depth 5 are
    // hidden and 504 still shows.
    EXPECT_EQ(Eval("tile_get_visible(502) * 100 + tile_get_visible(503) * 10 + tile_get_visible(504)"), 1);
    h.Run("tile_layer_show(5); tile_layer_shift(5, 100, 1);", true);
    EXPECT_EQ(Eval("tile_get_visible(502)"), 1);
    // The shift is added to each position in the layer: x of 502 goes from 0 to 100, y of 503 from
    // 8 to 9, and 504 stays put.
    EXPECT_EQ(Eval("tile_get_x(502)"), 100);
    EXPECT_EQ(Eval("tile_get_y(503)"), 9);
    EXPECT_EQ(Eval("tile_get_x(504)"), 0);
    // After the shift 503 starts at (108, 9), clear of this point.
    h.Run("tile_layer_delete_at(5, 101, 1);", true);  // only 502 covers it
    EXPECT_EQ(Ids("tile_get_ids()"), "503,504");
    // Moves the whole layer at depth -1, which is tile 504, to depth 5, where it joins 503.
    h.Run("tile_layer_depth(-1, 5);", true);
    EXPECT_EQ(Ids("tile_get_ids_at_depth(5)"), "503,504");
    h.Run("tile_layer_delete(5);", true);
    EXPECT_EQ(Eval("tile_get_count()"), 0);
}

TEST_F(TileFunctions, IdListsFollowTheArrayAndItsDepthOrder) {
    // No tiles: a plain 0, not an array.
    EXPECT_EQ(Ids("tile_get_ids()"), "real 0");
    EXPECT_EQ(Ids("tile_get_ids_at_depth(3)"), "real 0");
    Eval("tile_add(0, 0, 0, 8, 8, 0, 0, 1)");    // 501
    Eval("tile_add(0, 0, 0, 8, 8, 0, 0, 7)");    // 502
    Eval("tile_add(0, 0, 0, 8, 8, 0, 0, 1)");    // 503
    EXPECT_EQ(Ids("tile_get_ids()"), "501,502,503");
    EXPECT_EQ(Ids("tile_get_ids_at_depth(1)"), "501,503");
    // Unlike in an empty room, the result is an array here, so its length of 1 does not mean one
    // tile was found.
    EXPECT_EQ(Ids("tile_get_ids_at_depth(2)"), "0");  // no tile there: a single 0
    // Index 1 is the second tile, 502; rounding 1.9 to 2 would give 503.
    EXPECT_EQ(Eval("tile_get_id(1.9)"), 502);         // truncated index
    // Indexes start at 0, so 3 is one past the last of three tiles.
    EXPECT_EQ(Eval("tile_get_id(3)"), -1);
    EXPECT_NE(Error("x = tile_get_id(\"1\");").find("Incorrect argument type"), std::string::npos);

    // Setters do not re-sort; drawing orders the list by depth, greatest
    // first, keeping equal depths in their order.
    h.Run("tile_set_depth(503, 9);", true);
    EXPECT_EQ(Ids("tile_get_ids_at_depth(9)"), "503");
    EXPECT_EQ(Ids("tile_get_ids()"), "501,502,503");
    // Called directly, so the order can be checked without drawing. The depths are now 1, 7 and 9
    // for 501, 502 and 503, which reverses the list.
    m_room.SortTiles();
    EXPECT_EQ(Ids("tile_get_ids()"), "503,502,501");
    // An index follows the sorted list, so it can name another tile after a sort, while an id
    // stays with its tile.
    EXPECT_EQ(Eval("tile_get_id(0)"), 503);
}

}  // namespace
