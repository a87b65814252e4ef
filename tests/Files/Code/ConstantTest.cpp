/*
 * Exercises the table of named constants: registering, looking up with and without regard to case,
 * taking back, and defining from a user's text. The table, the resource finders and the message
 * box hook are global, so the fixture saves or empties them before a test and puts them back
 * afterwards. It also compares the number of tracked memory blocks, so a test must free the string
 * values it resolves. Later entries hide earlier ones of the same name without replacing them, and
 * several tests count on that.
 */
#include "Files/Code/Code_Constant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Shim/Win32/Win32Shim.h"

namespace {

class ConstantTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(m_finders, ConstantResourceFinders, sizeof m_finders);
        Code_Constant_Free();
        // Counted after the table is emptied, so constants left by an earlier test do not enter
        // the baseline.
        m_blocks = MemoryManager::BlocksInUse();
        // The hook records the text and answers OK, so a refused name does not wait on a dialog.
        // It captures this fixture, which is why TearDown removes it.
        Shim_SetMessageBoxHook([this](const std::string& t, const std::string&, unsigned) {
            m_shown.push_back(t);
            return SHIM_IDOK;
        });
    }
    void TearDown() override {
        Shim_SetMessageBoxHook(nullptr);
        std::memcpy(ConstantResourceFinders, m_finders, sizeof m_finders);
        // The constants have to go before the count below, or their own blocks would be reported
        // as leaked.
        Code_Constant_Free();
        EXPECT_EQ(MemoryManager::BlocksInUse(), m_blocks) << "tracked blocks leaked";
    }
    double Resolved(const char* name) {
        // A missing name fails the test but does not stop it: v starts zeroed, so the function
        // then returns 0.
        VMValue v = {};
        EXPECT_TRUE(Code_Constant_Resolve(name, &v)) << name;
        EXPECT_EQ(Value_Kind(&v), VALUE_REAL) << name;
        double d = v.real;
        Value_Free(&v);
        return d;
    }
    ResourceFindFn m_finders[CONSTANT_RESOURCE_KINDS] = {};
    int64_t m_blocks = 0;
    std::vector<std::string> m_shown;
};

TEST_F(ConstantTest, BuiltinsInOrderWithTheirValues) {
    Code_Constant_RegisterBuiltins();
    // 363 built-in constants, then the 73 of the platform.
    ASSERT_EQ(ConstantCount, 436);
    // These indices mark the seam between the two groups: 0 to 362 are built-in and 363 to 435
    // belong to the platform, as 363 + 73 = 436.
    EXPECT_STREQ(ConstantNames[0], "self");
    EXPECT_STREQ(ConstantNames[362], "lb_disp_time_ms");
    EXPECT_STREQ(ConstantNames[363], "os_unknown");
    EXPECT_STREQ(ConstantNames[435], "ds_type_queue");
    struct Case {
        const char* name;
        double value;
    } cases[] = {
        {"noone", -4},          {"local", -7},           {"pi", 3.1415927410125732}, {"c_red", 255},
        {"c_orange", 4235519},  {"c_silver", 12632256},  {"c_teal", 8421376},        {"bm_inv_dest_colour", 10},
        {"bm_src_alpha_sat", 11}, {"vk_f12", 123},       {"vk_numpad9", 105},        {"vk_ralt", 165},
        {"gp_face1", 32769},    {"gp_axisrv", 32788},    {"ev_joystick2_button8", 43}, {"ev_user15", 25},
        {"ev_gui", 64},         {"cr_size_all", -22},    {"pt_shape_snow", 13},      {"ef_snow", 11},
        {"phy_joint_angle", 8}, {"phy_joint_frequency", 18}, {"audio_new_system", 1}, {"lb_disp_time_ms", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(Resolved(c.name), c.value) << c.name;
    EXPECT_NE(Resolved("pi"), 3.141592653589793) << "the single-precision pi, widened";

    Code_Constant_Free();
    EXPECT_EQ(ConstantCount, 0);
    // Registering again after the table was freed has to give 436 once more, not a doubled or
    // partly filled table.
    Code_Constant_RegisterBuiltins();
    EXPECT_EQ(ConstantCount, 436);
}

// A finder returns the index of the resource with that name, or -1 when it has none, which lets
// the search go on.
int SpriteNamedRed(const char* name) { return std::strcmp(name, "c_red") == 0 ? 4 : -1; }
int RoomNamedRed(const char* name) { return std::strcmp(name, "c_red") == 0 ? 9 : -1; }

TEST_F(ConstantTest, ResourceNamesComeBeforeConstants) {
    Code_Constant_RegisterBuiltins();
    // With the room finder alone, c_red is 9 and no longer 255. Once the sprite finder in slot 1
    // knows the name too, its 4 comes first.
    ConstantResourceFinders[9] = RoomNamedRed;
    EXPECT_EQ(Resolved("c_red"), 9.0);
    ConstantResourceFinders[1] = SpriteNamedRed;
    EXPECT_EQ(Resolved("c_red"), 4.0) << "sprites are tried before rooms";
    EXPECT_EQ(Code_Constant_Find("c_red")->real, 255.0) << "Find looks at constants only";
}

TEST_F(ConstantTest, FindIgnoresCaseAndResolveDoesNot) {
    Code_Constant_RegisterBuiltins();
    const VMValue* found = Code_Constant_Find("VK_LEFT");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->real, 37.0);
    VMValue v = {};
    EXPECT_FALSE(Code_Constant_Resolve("VK_LEFT", &v));
    // One letter short and one letter too many: a shared beginning is not a match in either
    // direction.
    EXPECT_EQ(Code_Constant_Find("vk_lef"), nullptr);
    EXPECT_EQ(Code_Constant_Find("vk_leftt"), nullptr);
}

TEST_F(ConstantTest, TheLaterRegistrationWins) {
    Code_Constant_AddReal("speed_max", 4);
    Code_Constant_AddReal("SPEED_MAX", 6);
    Code_Constant_AddReal("speed_max", 8);
    EXPECT_EQ(Resolved("speed_max"), 8.0);
    EXPECT_EQ(Resolved("SPEED_MAX"), 6.0);
    EXPECT_EQ(Code_Constant_Find("Speed_Max")->real, 8.0);
    VMValue text = {};
    Value_SetString(&text, "hello");
    Code_Constant_Register("greeting", &text);
    Value_Free(&text);
    VMValue out = {};
    ASSERT_TRUE(Code_Constant_Resolve("greeting", &out));
    EXPECT_STREQ(out.str, "hello");
    // The index is 3 because the three reals above each took an entry of their own, although two
    // of them have the same name.
    EXPECT_NE(out.str, ConstantValues[3].str) << "the result owns its own copy";
    Value_Free(&out);
}

// Taking constants back shows again what they hid, by exact name and
// ignoring case, and registering after a take-back hides and restores alike.
TEST_F(ConstantTest, TruncateBringsBackWhatTheDroppedConstantsHid) {
    Code_Constant_AddReal("speed", 1);
    Code_Constant_AddReal("SPEED", 2);
    // Two constants are kept, speed = 1 and SPEED = 2; the five added below are the ones taken
    // back.
    const int32_t kept = ConstantCount;
    Code_Constant_AddReal("speed", 3);
    Code_Constant_AddReal("Speed", 4);
    Code_Constant_AddReal("SPEED", 5);
    Code_Constant_AddReal("fresh", 6);
    Code_Constant_AddReal("speed", 7);
    ASSERT_EQ(Resolved("speed"), 7.0);
    ASSERT_EQ(Code_Constant_Find("sPeEd")->real, 7.0);

    struct Case {
        const char* name;
        double resolved;  // -1: not found
        double found;     // the same, ignoring case
    };
    // -1 stands for a missing name, so no constant in this test may have that value.
    const auto check = [&](const char* step, std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            VMValue v = {};
            const bool resolved = Code_Constant_Resolve(c.name, &v);
            EXPECT_EQ(resolved ? v.real : -1.0, c.resolved) << step << ": " << c.name;
            Value_Free(&v);
            const VMValue* found = Code_Constant_Find(c.name);
            EXPECT_EQ(found != nullptr ? found->real : -1.0, c.found) << step << ": " << c.name << " ignoring case";
        }
    };
    Code_Constant_Truncate(kept);
    EXPECT_EQ(ConstantCount, kept);
    // Resolving speed gives 1 by exact name, while ignoring case finds 2, because SPEED was
    // registered later. Speed has no exact entry left but still finds that same 2.
    check("taken back", {{"speed", 1, 2}, {"SPEED", 2, 2}, {"Speed", -1, 2}, {"fresh", -1, -1}});

    Code_Constant_AddReal("Speed", 8);
    // The new Speed = 8 is the latest of the three, so it wins whenever case is ignored, yet the
    // exact lookups of speed and SPEED keep their 1 and 2.
    check("added again", {{"speed", 1, 8}, {"Speed", 8, 8}, {"SPEED", 2, 8}});
    Code_Constant_Truncate(kept);
    check("taken back again", {{"speed", 1, 2}, {"Speed", -1, 2}});

    Code_Constant_Truncate(1);
    check("down to one", {{"speed", 1, 1}, {"SPEED", -1, 1}});
    Code_Constant_Truncate(0);
    check("empty", {{"speed", -1, -1}});
    EXPECT_EQ(ConstantCount, 0);
}

TEST_F(ConstantTest, IdentifierRule) {
    // A name consists of ASCII letters, digits and underscores and does not begin with a digit.
    // Empty and null texts are refused as well.
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {{"a", true},       {"_x9", true},  {"Max_Speed2", true}, {"", false},     {"9lives", false},
                 {"two words", false}, {"caf\xC3\xA9", false}, {"a-b", false}, {nullptr, false}};
    for (const Case& c : cases) EXPECT_EQ(Code_Constant_IsIdentifier(c.text), c.ok) << (c.text ? c.text : "null");
}

TEST_F(ConstantTest, DefineTrimsAndRefusesBadNames) {
    EXPECT_TRUE(Code_Constant_Define(" \t lives_max\r\n", "3"));
    EXPECT_STREQ(ConstantNames[0], "lives_max");
    EXPECT_TRUE(m_shown.empty());

    const char* names[] = {"good", "bad name", "after"};
    const char* values[] = {"1", "2", "3"};
    EXPECT_FALSE(Code_Constant_Prepare(3, names, values));
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0], "Constant name bad name  is not valid.");
    VMValue v = {};
    EXPECT_FALSE(Code_Constant_Resolve("after", &v)) << "constants after a refused one are not defined";
    // The two are lives_max and good: Prepare stops at the refused name but keeps what it defined
    // before it.
    EXPECT_EQ(ConstantCount, 2);

    for (const char* bad : {"1st", "   ", "caf\xC3\xA9x"}) EXPECT_FALSE(Code_Constant_Define(bad, "0")) << bad;
    // One message from Prepare and one for each of the three names just refused.
    EXPECT_EQ(m_shown.size(), 4u);
    // With a count of 1 just "good" is read. It exists already, and defining it a second time is
    // accepted.
    EXPECT_TRUE(Code_Constant_Prepare(1, names, values));
}

TEST_F(ConstantTest, UserConstantsTakeTheValueOfTheirText) {
    Code_Constant_RegisterBuiltins();
    // Surrounding blanks are ignored, $ and 0x introduce hexadecimal, and a constant's name may
    // carry a minus sign, so -c_red is -255. A text is not evaluated as an expression: "room_width
    // / 2" gives 0, as the empty text does. c_red needs the built-ins registered first.
    struct Case {
        const char* text;
        double value;
    } cases[] = {{"42", 42},   {" -3.5 ", -3.5}, {"$FF", 255},  {"0x10", 16},  {"1e3", 1000},
                 {"c_red", 255}, {"-c_red", -255}, {".5", 0.5}, {"", 0},       {"room_width / 2", 0}};
    int n = 0;
    for (const Case& c : cases) {
        // A fresh name for each case keeps a value from being answered by an earlier entry.
        std::string name = "user_" + std::to_string(n++);
        ASSERT_TRUE(Code_Constant_Define(name.c_str(), c.text)) << c.text;
        EXPECT_EQ(Resolved(name.c_str()), c.value) << c.text;
    }
    // Only the outer pair of quotes is taken off; the quotes around game remain part of the
    // string.
    ASSERT_TRUE(Code_Constant_Define("title", "\"My \"game\"\""));
    VMValue out = {};
    ASSERT_TRUE(Code_Constant_Resolve("title", &out));
    ASSERT_EQ(Value_Kind(&out), VALUE_STRING);
    EXPECT_STREQ(out.str, "My \"game\"");
    Value_Free(&out);
}

}  // namespace
