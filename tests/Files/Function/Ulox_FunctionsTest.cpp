// The platform-services family as game code reaches it: platform information
// and constants, the GUI layer and device input, release mode and game
// switching, the achievement and cloud answers, and the mobile services.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_Push.h"
#include "Files/Function/Function_Services.h"
#include "Files/Function/Ulox_Functions.h"
#include "Files/Function/Ulox_PostQueue.h"
#include "Files/Function/Win32/Ulox_FunctionsM.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/IO/IO_Main.h"
#include "Files/Networking/Http_Request.h"
#include "Files/Room/Room_Draw.h"
#include "Files/Run/Run_Main.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Main.h"
#include "Larkspire.h"
#include "Platform/MemoryManager.h"
#include "Win32/LarkspireM.h"
#include "support/ConsoleCapture.h"
#include "support/FileAreas.h"
#include "support/ScriptHarness.h"
#include "support/TestSupport.h"
#include "support/VMHarness.h"

using testsupport::CaptureConsole;
using testsupport::ScriptHarness;
using testsupport::ValueForm;

namespace {

using Arg = std::variant<double, std::string>;

// Calls a routine by name with exactly these arguments, as compiled package
// code may (script text refuses counts other than the registered one).
struct DirectCall {
    std::string value;     // ValueForm of the result
    std::string error;     // the reported message, "" when none
    std::string debugOut;  // what went to DebugConsole
};

// Runs the routine straight from the function table, so its own count and type tests are reached.
// The result, the reported message and the console text are copied out before the values are
// freed, so a DirectCall can be kept. An unknown name fails the test and gives back empty fields.
DirectCall Call(const char* name, const std::vector<Arg>& args) {
    int32_t id = -1;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    const BuiltinFunction* f = Code_Function_Get(id);
    DirectCall out;
    if (f == nullptr) return out;
    std::vector<VMValue> values(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        if (const double* d = std::get_if<double>(&args[i])) Value_SetReal(&values[i], *d);
        else Value_SetString(&values[i], std::get<std::string>(args[i]).c_str());
    }
    // Captures console text for the length of this one call. The old console must be put back
    // before console goes out of scope, or DebugConsole would point at a dead object.
    CaptureConsole console;
    tagIConsole* oldDebug = DebugConsole;
    DebugConsole = &console;
    // Cleared before the call and again after it, so an error raised here is not taken for one
    // from another call.
    ErrorOccurred = 0;
    VMValue result{};
    // One blank instance serves as both self and other.
    CInstance self;
    // With no arguments the pointer is null and the count is 0, so a routine has to test the count
    // before it reads a value.
    f->routine(&result, &self, &self, int32_t(values.size()), values.empty() ? nullptr : values.data());
    DebugConsole = oldDebug;
    out.value = ValueForm(result);
    // Outside running code the report has no position: its first line is the message.
    out.error = testsupport::LastErrorMessage();
    // Keeps the text before the first line break. When there is no break, find gives npos and
    // substr keeps the whole message.
    out.error = out.error.substr(0, out.error.find('\n'));
    out.debugOut = console.out;
    ErrorOccurred = 0;
    Value_Free(&result);
    for (VMValue& v : values) Value_Free(&v);
    return out;
}

// Gives each test a fresh harness, a started input step, a 640x480 back buffer and default GUI
// settings. The routines under test write to process-wide state, so the tear-down has to cover
// whatever any of them may have switched.
class UloxFamily : public ::testing::Test {
protected:
    void SetUp() override {
        IO_Init();
        // Begins a first input step. Tests that inject mouse events begin another one afterwards,
        // since the routines read the state of the current step.
        IO_StartStep();
        m_display = g_DisplayState;
        g_DisplayState.backBufferWidth = 640;
        g_DisplayState.backBufferHeight = 480;
        g_Room_GUI = RoomGUISettings{};
    }
    // Puts the switches back whatever the test did: application surface drawing on, release mode
    // off and no game switch pending. A test added here that changes other global state needs its
    // reset in this place too.
    void TearDown() override {
        IO_Shutdown();
        g_DisplayState = m_display;
        g_Room_GUI = RoomGUISettings{};
        g_Run_AppSurface.enabled = true;
        Runner_SetReleaseMode(false);
        Runner_SetRestartRequest(nullptr, nullptr);
    }
    // Built with the fixture object, so the three families are registered before SetUp runs and
    // Call can find their names.
    ScriptHarness h{{InitUloxFunctions, InitPushFunctions, InitWin8Functions}};
    DisplayState m_display;
};

// Sets the three locale variables for one test and puts them back after.
class LocaleScope {
public:
    // Clears all three variables, then sets LC_ALL when a locale is given. The machine's own LANG
    // therefore cannot leak into a case, and a null locale means that none is set.
    explicit LocaleScope(const char* lcAll) {
        for (int i = 0; i < 3; ++i) {
            const char* v = std::getenv(kNames[i]);
            m_had[i] = v != nullptr;
            // The text is copied before unsetenv, because the pointer from getenv need not stay
            // valid once the variable is removed.
            if (v) m_old[i] = v;
            unsetenv(kNames[i]);
        }
        if (lcAll != nullptr) setenv("LC_ALL", lcAll, 1);
    }
    // A variable that was absent is removed again rather than set to an empty text, which programs
    // can tell apart.
    ~LocaleScope() {
        for (int i = 0; i < 3; ++i) {
            if (m_had[i]) setenv(kNames[i], m_old[i].c_str(), 1);
            else unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    // Records whether the variable existed, since an empty string in m_old could mean either unset
    // or set to nothing.
    bool m_had[3] = {};
    std::string m_old[3];
};

TEST(PlatformConstants, AllSeventyThreeInOrderWithTheirValues) {
    // Starts from an empty table, so constants an earlier test registered cannot shift the counts.
    Code_Constant_Free();
    Code_Constant_RegisterBuiltins();
    // The family's constants are the last 73 registered, so offsets count from the start of that
    // block. Offset 72, ds_type_queue, is thus the very last entry. Constants registered after
    // this block would move every offset.
    const int32_t first = ConstantCount - 73;
    ASSERT_GE(first, 0);
    // Samples both ends of the block and points between them, so an entry added, lost or swapped
    // shows up as a wrong name at a later offset.
    struct Case {
        int32_t offset;
        const char* name;
        double value;
    } cases[] = {
        {0, "os_unknown", -1},
        {2, "os_windows", 0},
        {8, "os_linux", 6},
        {11, "os_win8native", 9},
        {19, "os_llvm_winphone", 65543},
        {20, "device_ios_unknown", -1},
        {21, "device_ios_iphone", 0},
        {26, "device_emulator", 256},
        {27, "device_tablet", 2},
        {28, "browser_not_a_browser", -1},
        {39, "browser_ie_mobile", 10},
        {42, "of_challenge_tie", 2},
        {44, "leaderboard_type_time_mins_secs", 1},
        {45, "achievement_our_info", 1002},
        {54, "achievement_challenge_launched", 1011},
        {56, "achievement_filter_friends_only", 1},
        {58, "achievement_type_achievement_score", 1},
        {59, "asset_unknown", -1},
        {68, "asset_timeline", 8},
        {69, "ds_type_map", 1},
        {72, "ds_type_queue", 4},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(ConstantNames[first + c.offset], c.name);
        EXPECT_EQ(ConstantValues[first + c.offset].real, c.value) << c.name;
    }
    // Found whatever the case of the name.
    const VMValue* found = Code_Constant_Find("OS_WINDOWS");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->real, 0);
    // Comes after the last use of found, which was looked up in the table released here.
    Code_Constant_Free();
}

// These answers need no game, window or screen. The network case is compared with a direct call of
// the same query, so it holds on a machine with or without a connection.
TEST_F(UloxFamily, InformationRoutinesAnswerForThisMachine) {
    struct Case {
        const char* expression;
        double value;
    } cases[] = {
        {"ds_type_map", 1},
        {"Ulox_GetDevice()", -1},
        {"Ulox_GetPlatform()", 0},
        {"os_get_info()", -1},
        {"code_is_compiled()", 0},
        {"window_has_focus()", 1},
        {"display_get_dpi_x()", 96},  // no screen to ask in a test
        {"display_get_dpi_y()", 96},
        {"os_is_network_connected()", OS_IsNetworkConnected() ? 1.0 : 0.0},
        {"os_powersave_enable(\"yes\")", 0},
        {"os_lock_orientation(1)", 0},
    };
    for (const Case& c : cases) {
        // Each expression runs as bytecode and on the tree interpreter. The error is checked as
        // well, because a failed call could leave a value that happens to match.
        for (bool bytecode : {true, false}) {
            EXPECT_EQ(h.Eval(c.expression, bytecode).real(), c.value) << c.expression;
            EXPECT_EQ(h.error, "") << c.expression;
        }
    }
    EXPECT_EQ(h.Eval("os_get_config()", true).text(), "");
    // The two reads go through the two names of the timer. The second may equal the first when the
    // clock has not moved on between them, hence the test for not less.
    const double t0 = h.Eval("get_timer()", true).real();
    EXPECT_GE(h.Eval("Ulox_GetTimer()", true).real(), t0);
}

// A refused call must leave the result as the routine first set it: an empty string for
// os_get_config and 0 for the numbers. Ulox_GetDevice shows the difference, since it answers -1
// when called properly and 0 here. Two rows have an odd count and no message, because those
// routines do not report it.
TEST_F(UloxFamily, CountErrorsLeaveThePresets) {
    struct Case {
        const char* name;
        std::vector<Arg> args;
        const char* value;
        const char* error;
    } cases[] = {
        {"os_get_config", {1.0}, "\"\"", "Illegal argument count"},
        {"get_timer", {1.0}, "0", "Illegal argument count"},
        {"Ulox_GetDevice", {1.0}, "0", "Illegal argument count"},
        {"os_is_paused", {1.0}, "0", "Illegal argument count"},
        {"Ulox_GetSessionKey", {1.0, 2.0}, "0", ""},
        {"os_powersave_enable", {}, "0", ""},
        {"device_get_tilt_x", {1.0}, "0", "Illegal argument count"},
        {"device_mouse_x_to_gui", {}, "0", "Too few arguments to device_mouse_x_to_gui()"},
        {"device_mouse_y_to_gui", {std::string("0")}, "0", "Too few arguments to device_mouse_y_to_gui()"},
    };
    for (const Case& c : cases) {
        const DirectCall r = Call(c.name, c.args);
        EXPECT_EQ(r.value, c.value) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
    }
}

TEST_F(UloxFamily, LanguageAndRegionComeFromTheLocale) {
    // The region is the text after the underscore, up to a "." or "@": pt_BR.UTF-8@euro gives BR.
    // The language goes through a table and can differ from what the locale says, as nb becomes
    // no. An unknown language gives "--" but keeps its region, as tlh_XX does.
    struct Case {
        const char* locale;
        const char* language;
        const char* region;
    } cases[] = {
        {"da_DK.UTF-8", "da", "DK"},
        {"cs_CZ", "cs", "CZ"},
        {"de", "de", ""},
        {"pt_BR.UTF-8@euro", "pt", "BR"},
        {"km_KH.UTF-8", "kh", "KH"},  // the table's code for Khmer
        {"nb_NO.UTF-8", "no", "NO"},
        {"hsb_DE.UTF-8", "dsb", "DE"},  // its identifier's first row
        // Languages the table files under the row of their shared identifier.
        {"sr_RS.UTF-8", "hr", "RS"},
        {"sr_RS@latin", "hr", "RS"},
        {"bs_BA.UTF-8", "hr", "BA"},
        {"se_NO.UTF-8", "smn", "NO"},
        {"sma_SE", "smn", "SE"},
        {"smj_SE", "smn", "SE"},
        {"sms_FI", "smn", "FI"},
        {"tl_PH.UTF-8", "fil", "PH"},
        {"ckb_IQ.UTF-8", "ku", "IQ"},
        {"tlh_XX", "--", "XX"},
        {"C.UTF-8", "--", ""},
        {nullptr, "--", ""},
    };
    for (const Case& c : cases) {
        // Made inside the loop, so the environment is put back before the next case changes it.
        LocaleScope scope(c.locale);
        EXPECT_EQ(h.Eval("os_get_language()", true).text(), c.language) << (c.locale ? c.locale : "none");
        EXPECT_EQ(h.Eval("os_get_region()", false).text(), c.region) << (c.locale ? c.locale : "none");
    }
    // Looks up identifiers directly, without a locale. 0x7F gives the same "--" as an unknown
    // language.
    EXPECT_EQ(Ulox_LanguageCode(0x06), std::string("da"));
    EXPECT_EQ(Ulox_LanguageCode(0x03), std::string("ca"));
    EXPECT_EQ(Ulox_LanguageCode(0x7F), std::string("--"));
}

TEST(MachineIdentifier, HashedStableAndNeverTheIdItself) {
    testsupport::TempDir dir;
    const std::string a = dir.file("a"), b = dir.file("b");
    // Two different ids, so the test can tell a result that depends on the file from a constant
    // one. The file is read again for the second call on the same id, which must give the same
    // text.
    testsupport::WriteFile(a, "0123456789abcdef0123456789abcdef\n");
    testsupport::WriteFile(b, "fedcba9876543210fedcba9876543210\n");
    char first[OS_MACHINE_ID_SIZE], again[OS_MACHINE_ID_SIZE], other[OS_MACHINE_ID_SIZE], none[OS_MACHINE_ID_SIZE];
    OS_SetMachineIdFile(a.c_str());
    OS_GetMachineIdentifier(first, sizeof first);
    OS_GetMachineIdentifier(again, sizeof again);
    OS_SetMachineIdFile(b.c_str());
    OS_GetMachineIdentifier(other, sizeof other);
    // A missing file must still give an identifier, of another form: 13 characters and not 36.
    OS_SetMachineIdFile(dir.file("missing").c_str());
    OS_GetMachineIdentifier(none, sizeof none);
    // The chosen file is process-wide, so the choice is dropped before the checks, where a failure
    // could otherwise leave it behind.
    OS_SetMachineIdFile(nullptr);

    // The dashes at 8, 13, 18 and 23 split the text into groups of 8, 4, 4, 4 and 12 digits, which
    // with four dashes makes 36.
    EXPECT_EQ(std::strlen(first), 36u);
    for (int dash : {8, 13, 18, 23}) EXPECT_EQ(first[dash], '-');
    EXPECT_STREQ(first, again);
    EXPECT_STRNE(first, other);
    EXPECT_EQ(std::string(first).find("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(std::strlen(none), 13u);
    // A buffer shorter than the identifier gets a cut one: 8 bytes hold 7 characters and the
    // terminator.
    char small[8];
    OS_SetMachineIdFile(a.c_str());
    OS_GetMachineIdentifier(small, sizeof small);
    OS_SetMachineIdFile(nullptr);
    EXPECT_EQ(std::strlen(small), 7u);
}

TEST_F(UloxFamily, GuiLayerFollowsItsSettings) {
    // The position counts once the next step begins, so the move has to come before IO_StartStep.
    IO_OnMouseMove(101, 60);
    IO_StartStep();
    EXPECT_EQ(h.Eval("display_get_gui_width()", true).real(), 640);
    // Fractions are dropped, so 320.9 becomes 320. The layer is then half the back buffer each
    // way, and window position 101, 60 lands on 50, 30 in the layer.
    ASSERT_TRUE(h.Run("display_set_gui_size(320.9, 240);", true));
    // Device numbers lose their fraction too, so 0.7 reads device 0. Numbers outside the range,
    // such as 10 and -1, answer 0 without stopping the script. The raw and plain positions ignore
    // the layer's size.
    struct Case {
        const char* expression;
        double value;
    } cases[] = {
        {"display_get_gui_width()", 320},
        {"display_get_gui_height()", 240},
        {"device_mouse_x_to_gui(0)", 50},  // 101 / 2, down
        {"device_mouse_y_to_gui(0.7)", 30},
        {"device_mouse_x_to_gui(10)", 0},
        {"device_mouse_x_to_gui(-1)", 0},
        {"device_mouse_raw_x(0)", 101},
        {"device_mouse_x(0)", 101},  // no room: window pixels
        {"Ulox_MouseY(0)", 60},
        {"device_get_tilt_z()", 0},
        {"device_is_keypad_open()", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(h.Eval(c.expression, true).real(), c.value) << c.expression;
        EXPECT_EQ(h.Eval(c.expression, false).real(), c.value) << c.expression;
    }
    // -1 for both sizes takes the fixed size away. The width falls back to the back buffer's 640,
    // and the mouse position is no longer scaled.
    ASSERT_TRUE(h.Run("display_set_gui_size(-1, -1);", true));
    EXPECT_EQ(h.Eval("display_get_gui_width()", true).real(), 640);
    EXPECT_EQ(h.Eval("device_mouse_x_to_gui(0)", true).real(), 101);

    ASSERT_TRUE(h.Run("display_set_gui_maximise(2, 3);", true));
    EXPECT_TRUE(g_Room_GUI.maximise);
    EXPECT_EQ(g_Room_GUI.scaleX, 2);
    EXPECT_EQ(g_Room_GUI.scaleY, 3);
    // Offsets that were not given hold a marker and not 0, so a real offset of 0 can be told from
    // none.
    EXPECT_EQ(g_Room_GUI.offsetX, GUI_OFFSET_NONE);
    Call("display_set_gui_maximise", {0.1, 1.0, 5.0, 6.0});
    EXPECT_EQ(g_Room_GUI.scaleX, double(0.1f)) << "narrowed to a 32-bit float";
    EXPECT_EQ(g_Room_GUI.offsetY, 6);
    // A call without values resets what the previous call set: scale 0.1 goes back to 1, and
    // offsets 5 and 6 go back to the marker.
    Call("display_set_gui_maximise", {});
    EXPECT_EQ(g_Room_GUI.scaleX, 1);
    EXPECT_EQ(g_Room_GUI.scaleY, 1);
    EXPECT_EQ(g_Room_GUI.offsetX, GUI_OFFSET_NONE);
    EXPECT_EQ(g_Room_GUI.offsetY, GUI_OFFSET_NONE);
    // Maximising and a fixed size exclude each other: this mode clears the width, and setting a
    // size below clears the mode and its scale.
    EXPECT_EQ(g_Room_GUI.width, -1);
    ASSERT_TRUE(h.Run("display_set_gui_size(100, 50);", true));
    EXPECT_FALSE(g_Room_GUI.maximise);
    EXPECT_EQ(g_Room_GUI.scaleX, 1);

    // The array has four entries. The last two add up to 1120 here, the 640 and 480 of the back
    // buffer.
    const testsupport::HeldValue position = h.Eval("application_get_position()", true);
    EXPECT_EQ(ValueForm(position.v), "array[4]");
    ASSERT_TRUE(h.Run("p = application_get_position(); r = p[2] + p[3];", true));
    EXPECT_EQ(h.Var("r").real(), 640 + 480);
}

// Game code may give display_set_gui_maximise none to all four of its values,
// in either interpreter; a fifth is refused.
TEST_F(UloxFamily, GuiMaximiseTakesNoneToFourOfItsValues) {
    constexpr double kNone = GUI_OFFSET_NONE;
    struct Case {
        const char* call;
        double scaleX, scaleY, offsetX, offsetY;
    } cases[] = {
        {"display_set_gui_maximise();", 1, 1, kNone, kNone},
        {"display_set_gui_maximise(2);", 2, 1, kNone, kNone},
        {"display_set_gui_maximise(2, 3);", 2, 3, kNone, kNone},
        {"display_set_gui_maximise(2, 3, 10);", 2, 3, 10, kNone},
        {"display_set_gui_maximise(2, 3, 10, 20);", 2, 3, 10, 20},
    };
    for (bool bytecode : {true, false})
        for (const Case& c : cases) {
            // Each case starts with a fixed size and the maximise flag off, so both checks below
            // need the call to have done its work, and a pass cannot come from the case before.
            ASSERT_TRUE(h.Run("display_set_gui_size(100, 50);", bytecode));
            // A refusal is recorded and the loop goes on, so one run shows which counts are
            // refused in which interpreter.
            if (!h.Run(c.call, bytecode)) {
                ADD_FAILURE() << c.call << (bytecode ? " bytecode" : " tree") << " is refused";
                continue;
            }
            EXPECT_TRUE(g_Room_GUI.maximise) << c.call;
            EXPECT_EQ(g_Room_GUI.width, -1) << c.call;
            EXPECT_EQ(g_Room_GUI.scaleX, c.scaleX) << c.call;
            EXPECT_EQ(g_Room_GUI.scaleY, c.scaleY) << c.call;
            EXPECT_EQ(g_Room_GUI.offsetX, c.offsetX) << c.call;
            EXPECT_EQ(g_Room_GUI.offsetY, c.offsetY) << c.call;
        }
    // Taken after the loop, when the last case has left scale 2, 3 and offsets 10, 20. The refused
    // call passes 1 for everything, so any value it wrote would show.
    const RoomGUISettings before = g_Room_GUI;
    EXPECT_EQ(Call("display_set_gui_maximise", {1.0, 1.0, 1.0, 1.0, 1.0}).error,
              "Wrong number of arguments to function or script.");
    EXPECT_EQ(g_Room_GUI.offsetY, before.offsetY) << "a refused call changes nothing";
    EXPECT_EQ(g_Room_GUI.scaleX, before.scaleX);
}

TEST_F(UloxFamily, ApplicationSurfaceDrawingSwitchesAboveHalf) {
    // The order matters. The two refused calls follow the 0.0 that switched drawing off, so they
    // must leave it off, and the closing 1.0 shows that it can still be switched on. 0.5 itself
    // counts as off.
    struct Case {
        std::vector<Arg> args;
        bool enabled;
        const char* error;
    } cases[] = {
        {{0.5}, false, ""},
        {{0.51}, true, ""},
        {{0.0}, false, ""},
        {{std::string("1")}, false, "Incorrect arguments to application_surface_draw_enable()"},
        {{}, false, "Incorrect arguments to application_surface_draw_enable()"},
        {{1.0}, true, ""},
    };
    for (const Case& c : cases) {
        const DirectCall r = Call("application_surface_draw_enable", c.args);
        EXPECT_EQ(g_Run_AppSurface.enabled, c.enabled);
        EXPECT_EQ(r.error, c.error);
    }
}

// A handle is the entry's index plus one, which leaves 0 free to mean failure: handle 1 is entry
// 0.
TEST_F(UloxFamily, VirtualKeysTakeTheFirstFreeEntryAndCheckTheirHandles) {
    EXPECT_EQ(h.Eval("virtual_key_add(10.9, 20, 30, 40, vk_space)", true).real(), 1);
    const VirtualKey* k = VirtualKey_Get(0);
    // The arguments are a corner and a size, but the entry keeps edges: left 10.9 becomes 10,
    // right is 10 + 30 = 40 and bottom is 20 + 40 = 60.
    EXPECT_EQ(k->left, 10);
    EXPECT_EQ(k->right, 40);
    EXPECT_EQ(k->bottom, 60);
    EXPECT_EQ(k->key, 32);
    EXPECT_EQ(k->flags, VIRTUALKEY_IN_USE);
    // Handle 1 is already taken, so these calls use up the remaining 127 of the 128 entries. The
    // loop stops at the first wrong handle.
    for (int i = 2; i <= 128; ++i) ASSERT_EQ(h.Eval("virtual_key_add(0, 0, 1, 1, 65)", true).real(), i);
    EXPECT_EQ(h.Eval("virtual_key_add(0, 0, 1, 1, 65)", true).real(), 0);  // full: handle 0, no report
    EXPECT_EQ(h.error, "");
    // Frees one entry in the middle of a full table. The next add must return 5, which shows that
    // freed entries are used again.
    ASSERT_TRUE(h.Run("virtual_key_delete(5);", true));
    EXPECT_EQ(h.Eval("Ulox_AddVirtualKey(0, 0, 1, 1, 66)", true).real(), 5);

    ASSERT_TRUE(h.Run("virtual_key_show(1);", true));
    // Showing and hiding change the visible bit alone. The in-use bit has to survive, or the entry
    // would look free to the next add.
    EXPECT_EQ(VirtualKey_Get(0)->flags, VIRTUALKEY_IN_USE | VIRTUALKEY_VISIBLE);
    ASSERT_TRUE(h.Run("virtual_key_hide(1);", true));
    EXPECT_EQ(VirtualKey_Get(0)->flags, VIRTUALKEY_IN_USE);
    h.Run("virtual_key_show(0);", true);
    EXPECT_EQ(h.error, "Illegal virtual key handle");
    // Cleared so that the message checked next cannot be the one left by the handle test.
    h.error.clear();
    h.Run("virtual_key_add(0, 0, \"1\", 1, 66);", true);
    EXPECT_EQ(h.error, "Illegal argument type");
}

TEST_F(UloxFamily, DeviceButtonTestsReadTheirOwnDevice) {
    // The press has to come before IO_StartStep, which makes it part of the step being tested:
    // both held and newly pressed, and not released.
    IO_OnMouseDown(1);
    IO_OnMouseMove(101, -7);
    IO_StartStep();
    // The held left button belongs to device 0, so device 1 has none. A device out of range
    // behaves as one with no buttons down: mb_none holds and mb_any does not. Negative raw
    // positions come through unchanged, as -7 does.
    struct Case {
        const char* expression;
        double value;
    } cases[] = {
        {"device_mouse_check_button(0, mb_left)", 1},   {"device_mouse_check_button(0, mb_any)", 1},
        {"device_mouse_check_button(1, mb_any)", 0},    {"device_mouse_check_button(12, mb_none)", 1},
        {"device_mouse_check_button(12, mb_any)", 0},   {"Ulox_MouseCheckButtonPressed(0, mb_left)", 1},
        {"device_mouse_check_button_released(0, mb_left)", 0},
        {"device_mouse_raw_x(0)", 101},                 {"device_mouse_raw_y(0.9)", -7},
        {"device_mouse_raw_x(10)", 0},                  {"device_mouse_raw_x(-1)", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(h.Eval(c.expression, true).real(), c.value) << c.expression;
        EXPECT_EQ(h.Eval(c.expression, false).real(), c.value) << c.expression;
    }
}

TEST_F(UloxFamily, ReleaseModeSwitchesTheGridRoutines) {
    ASSERT_TRUE(h.Run("zqk_release_mode(true);", true));
    EXPECT_TRUE(DS_GridReleaseMode);
    ASSERT_TRUE(h.Run("zqk_release_mode(0.5);", true));
    EXPECT_FALSE(DS_GridReleaseMode) << "only above 0.5";
    // Switched on again first, so the refused call below has a state it could wrongly change.
    ASSERT_TRUE(h.Run("zqk_release_mode(1);", true));
    const DirectCall bad = Call("zqk_release_mode", {std::string("0")});
    EXPECT_EQ(bad.error, "Too few arguments to zqk_release_mode()");
    EXPECT_TRUE(DS_GridReleaseMode) << "a refused call switches nothing";
    // Registering the functions again switches release mode off, so a mode set by one game does
    // not carry over to the next.
    InitUloxFunctions();
    EXPECT_FALSE(DS_GridReleaseMode) << "each run starts checked";
}

TEST_F(UloxFamily, PlayerRunRecordsTheSwitchWithResolvedPaths) {
    testsupport::FileAreas areas;
    // One file lies in the game area and one in the save area, so the expected paths show which
    // area each name resolved to. A name found in neither, nowhere.win, resolves to the save area.
    areas.PutGame("next.win", "x");
    areas.PutSave("saved.win", "x");
    char* oldGame = g_GameFileName;
    // The routine falls back on this name for -exit when the second argument is empty or not a
    // string. It is a copy of its own because it is freed with MemoryManager::Free at the end.
    g_GameFileName = VMStringDup("/games/running.win");
    using Args = std::vector<std::string>;
    struct Case {
        std::vector<Arg> args;
        Args next;  // the next run's arguments, none when nothing is recorded
        const char* error;
    } cases[] = {
        {{std::string("next.win"), std::string("")},
         {"-game", areas.game + "next.win", "-exit", "/games/running.win"}, ""},
        {{std::string("saved.win"), std::string("next.win")},
         {"-game", areas.save + "saved.win", "-exit", areas.game + "next.win"}, ""},
        {{std::string("nowhere.win"), 3.0},
         {"-game", areas.save + "nowhere.win", "-exit", "/games/running.win"}, ""},
        {{1.0, std::string("")}, {}, "Incorrect arguments to player_run()"},
        {{std::string("next.win")}, {}, "Incorrect arguments to player_run()"},
    };
    for (const Case& c : cases) {
        // Resets the stored command line, so the arguments of one case cannot pass for those of
        // the next.
        Larkspire_KeepArguments({"larkspire"});
        const DirectCall r = Call("player_run", c.args);
        EXPECT_EQ(r.error, c.error);
        // Both arguments must be present and the first must be a string before anything is
        // recorded. The refused cases come last, when the earlier requests must already have been
        // taken up.
        EXPECT_EQ(Runner_RestartRequested(), !c.next.empty());
        // Turns a recorded request into the next run's arguments and tells whether there was one.
        // The refused cases skip the comparison.
        if (PrepareRestart()) {
            EXPECT_EQ(Larkspire_Arguments(), c.next);
        }
    }
    MemoryManager::Free(g_GameFileName);
    g_GameFileName = oldGame;
}

TEST_F(UloxFamily, AchievementsAndCloudAnswerAsAnAbsentService) {
    testsupport::FileAreas areas;
    // Gives the save built-in a file it can open. missing.txt is left out on purpose, and saving
    // it answers 0 without a script error.
    areas.PutSave("notes.txt", "some notes");
    // Cloud requests answer the next request id, which earlier requests in this process moved on.
    const char* const kNextId = "next id";
    // Rows that answer a request id move the counter on, so the expected id differs from row to
    // row. cloud_file_save with a number for the file passes the type test yet answers 0, while a
    // number for the second argument still gets an id.
    struct Case {
        const char* name;
        std::vector<Arg> args;
        const char* value;
        const char* error;
    } cases[] = {
        {"achievement_available", {}, "0", ""},
        {"Ulox_AchievementsAvailable", {1.0}, "0", "Illegal argument count"},
        {"achievement_post", {std::string("a"), 100.0}, "0", ""},
        {"Ulox_PostAchievement", {1.0, 100.0}, "0", "Illegal argument type"},
        {"achievement_increment", {std::string("a"), std::string("1")}, "0", "Illegal argument type"},
        {"achievement_post_score", {std::string("board"), 42.0}, "0", ""},
        {"achievement_post_score", {std::string("board")}, "0", "Illegal argument count"},
        {"achievement_login", {}, "0", ""},
        {"achievement_show_leaderboards", {}, "0", ""},
        {"achievement_load_leaderboard", {std::string("b"), 1.0, 10.0, 0.0}, "0", ""},
        {"cloud_string_save", {std::string("abc"), std::string("")}, kNextId, ""},
        // One text is enough; only a call without any is refused.
        {"cloud_string_save", {std::string("abc"), 1.0}, kNextId, ""},
        {"cloud_string_save", {1.0, std::string("slot")}, kNextId, ""},
        {"cloud_string_save", {1.0, 2.0}, "0", "Illegal argument type"},
        {"cloud_file_save", {1.0, 2.0}, "0", "Illegal argument type"},
        {"cloud_file_save", {3.0, std::string("mine")}, "0", ""},
        {"cloud_file_save", {std::string("notes.txt"), 4.0}, kNextId, ""},
        {"cloud_synchronise", {}, kNextId, ""},
        {"cloud_file_save", {std::string("missing.txt"), std::string("")}, "0", ""},
        {"cloud_file_save", {std::string("notes.txt"), std::string("mine")}, kNextId, ""},
    };
    for (const Case& c : cases) {
        // kNextId is a marker recognised by its address, not its text. The id has to be read
        // before the call, since the call itself may take it.
        const std::string expected = c.value == kNextId ? std::to_string(Http_NextAsyncId()) : c.value;
        const DirectCall r = Call(c.name, c.args);
        EXPECT_EQ(r.value, expected) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
    }
    EXPECT_EQ(PostQueue_Count(), 0) << "posting built-ins queue nothing";
    // The script sees just a 0 for the missing file. The reason goes to the debug console, with
    // the name as the game gave it.
    EXPECT_EQ(Call("cloud_file_save", {std::string("missing.txt"), std::string("")}).debugOut,
              "ERROR!!! :: Failed to open file: missing.txt\n");
    EXPECT_NE(Call("cloud_string_save", {std::string("abc"), std::string("")}).debugOut, "")
        << "a save that goes nowhere says so";
}

TEST_F(UloxFamily, MobileServicesKeepTheirTestsAndAnswers) {
    const std::string unsupported = "Windows Phone functionality not supported on this platform\n";
    // Slots run from 0 to 4 and fractions are dropped, so 4.9 is slot 4 and passes while 5 and -1
    // are refused. In the analytics rows, string and number pairs follow the event name: a lone
    // "time" at the end is ignored, a number where a string belongs is reported, and an event name
    // that is no string ends the call before the pairs are looked at.
    struct Case {
        const char* name;
        std::vector<Arg> args;
        const char* value;
        const char* error;
        // Console text is checked apart from the reported error, because a routine may use either,
        // both or neither. An empty text here means that the console must stay silent.
        std::string debug;
    } cases[] = {
        {"ads_disable", {5.0}, "0", "Illegal advertising slot number", ""},
        {"ads_disable", {-1.0}, "0", "Illegal advertising slot number", ""},
        {"ads_disable", {4.9}, "0", "", ""},
        {"ads_disable", {std::string("1")}, "0", "Illegal argument type", ""},
        {"Ulox_DisableAds", {}, "0", "Illegal argument count", ""},
        {"ads_enable", {1.0, 2.0, std::string("3")}, "0", "Illegal argument type", ""},
        {"Ulox_EnableAds", {1.0, 2.0, 3.0, 4.0, 5.0}, "0", "", ""},
        {"ads_move", {1.0, 2.0, 7.0}, "0", "Illegal advertising slot number", ""},
        {"ads_get_display_width", {0.0}, "0", "", ""},
        {"ads_event", {}, "0", "Illegal argument count", ""},
        {"shop_leave_rating", {std::string("a"), std::string("b"), std::string("c"), 1.0}, "0",
         "Illegal argument type", ""},
        {"facebook_status", {}, "\"IDLE\"", "", ""},
        {"facebook_user_id", {}, "\"\"", "", ""},
        {"facebook_accesstoken", {1.0}, "\"\"", "Illegal argument count", ""},
        {"facebook_login", {}, "0", "Illegal argument count", ""},
        {"tessavoLoad", {1.0}, "\"\"", "", ""},
        {"Ulox_OF_AcceptChallenge", {}, "\"\"", "", ""},
        {"achievement_map_leaderboard", {1.0, 2.0}, "0", "", ""},
        {"achievement_map_leaderboard", {1.0}, "0", "Illegal argument count", ""},
        {"achievement_login_status", {}, "0", "", ""},
        {"Ulox_SelectPicture", {}, "-1", "", ""},
        {"device_ios_get_image", {1.0}, "0", "Illegal argument count", ""},
        {"analytics_event", {std::string("level")}, "\"\"", "", ""},
        {"analytics_event_ext", {std::string("level"), std::string("score"), 10.0, std::string("time")}, "\"\"", "",
         ""},
        {"analytics_event_ext", {std::string("level"), 10.0, std::string("score")}, "\"\"",
         "malformed analytics parameter must be string, number pair", ""},
        {"analytics_event_ext", {1.0, 10.0, std::string("score")}, "\"\"", "", ""},
        {"immersion_play_effect", {}, "0", "Too few arguments to immersion_play()", ""},
        {"winphone_tile_count", {3.0}, "0", "", unsupported},
        {"winphone_tile_count", {std::string("3")}, "0", "", "incorrect arguments to winphone_tile_count( count )\n"},
        {"winphone_tile_background_colour", {std::string("red")}, "0", "",
         "incorrect arguments to winphone_tile_background_color( color )\n"},
        {"winphone_tile_wide_content", {std::string("c"), 1.0}, "0", "", unsupported},
        {"winphone_tile_wide_content", {std::string("c")}, "0", "Illegal argument count",
         "incorrect arguments to winphone_tile_wide_content( content, index )\n"},
        // One argument of the wrong kind logs the line; both wrong also report the type.
        {"winphone_tile_wide_content", {std::string("c"), std::string("1")}, "0", "",
         "incorrect arguments to winphone_tile_wide_content( content, index )\n"},
        {"winphone_tile_wide_content", {2.0, 1.0}, "0", "",
         "incorrect arguments to winphone_tile_wide_content( content, index )\n"},
        {"winphone_tile_wide_content", {2.0, std::string("1")}, "0", "Illegal argument type",
         "incorrect arguments to winphone_tile_wide_content( content, index )\n"},
        {"winphone_tile_cycle_images", {std::string("a"), std::string("b")}, "0", "", unsupported},
        {"winphone_tile_cycle_images", std::vector<Arg>(10, std::string("f")), "0", "Illegal argument count",
         "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n"},
        {"push_local_notification", {1.0, 2.0, 3.0, 4.0}, "0", "",
         "Push notification functionality not supported on this platform\n"},
        {"win8_device_touchscreen_available", {}, "0", "", "Windows8 functionality not supported\n"},
        {"win8_livetile_tile_notification", {1.0, 2.0, 3.0, 4.0}, "0", "", "Windows8 functionality not supported\n"},
    };
    // The call is made even for services that do not exist, since games test the kind of the
    // answer: a number for most routines here and a string for the facebook, analytics and similar
    // ones.
    for (const Case& c : cases) {
        const DirectCall r = Call(c.name, c.args);
        EXPECT_EQ(r.value, c.value) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_EQ(r.debugOut, c.debug) << c.name;
    }
}

// Compiled code reaches the routine with the shorter list it accepts.
TEST_F(UloxFamily, CompiledCodeMapsALeaderboardWithTwoArguments) {
    const struct {
        std::vector<ScriptHarness::CallArg> args;
        const char* error;
    } cases[] = {
        {{std::string("board"), 1.0}, ""},
        {{std::string("board"), 1.0, 0.0}, ""},
        {{std::string("board")}, "Illegal argument count"},
    };
    // Both names are tried with each argument list: two and three values are accepted, and one is
    // refused.
    for (const char* name : {"achievement_map_leaderboard", "Ulox_OF_AddLeaderboard"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + " with " + std::to_string(c.args.size()));
            // Call invokes the routine directly, whereas this goes through the harness's compiled
            // call, so the argument count has to survive that path too.
            const testsupport::HeldValue r = h.CallCompiled(name, c.args);
            EXPECT_EQ(ValueForm(r.v), "0");
            EXPECT_EQ(h.error, c.error);
            // Even the refused list must not end the run.
            EXPECT_FALSE(h.exited);
        }
    }
}

TEST_F(UloxFamily, AliasesShareTheirRoutineAndCount) {
    // Equal routine pointers show that a pair is one implementation under two names, and equal
    // counts that script text accepts the same calls for both. A change to one registration has to
    // be made to its partner.
    const char* pairs[][2] = {
        {"os_get_config", "Ulox_GetConfig"},         {"get_timer", "Ulox_GetTimer"},
        {"os_is_paused", "Ulox_OSPauseEvent"},       {"achievement_post_score", "Ulox_PostScore"},
        {"device_mouse_x", "Ulox_MouseX"},           {"device_get_tilt_y", "Ulox_GetTiltY"},
        {"shop_leave_rating", "Ulox_LeaveRating"},   {"openfeint_send_result", "Ulox_OF_SendChallengeResult"},
        {"device_ios_get_image", "Ulox_GetPictureSprite"},
        {"winphone_tile_background_color", "winphone_tile_background_colour"},
    };
    for (const auto& p : pairs) {
        int32_t a = -1, b = -1;
        ASSERT_TRUE(Code_Function_Find(p[0], &a)) << p[0];
        ASSERT_TRUE(Code_Function_Find(p[1], &b)) << p[1];
        EXPECT_EQ(Code_Function_Get(a)->routine, Code_Function_Get(b)->routine) << p[1];
        EXPECT_EQ(Code_Function_Get(a)->argCount, Code_Function_Get(b)->argCount) << p[1];
    }
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("analytics_event_ext", &id));
    // -1 marks a variable argument count. The routine itself checks how the values pair up.
    EXPECT_EQ(Code_Function_Get(id)->argCount, -1);
    ASSERT_TRUE(Code_Function_Find("Ulox_DisableAds", &id));
    EXPECT_EQ(Code_Function_Get(id)->argCount, 0);
}

TEST(PushQueue, QueuedEventsAreDroppedLoudly) {
    CaptureConsole console;
    tagIConsole* old = DebugConsole;
    DebugConsole = &console;
    Push_QueueEvent(3, "hello");
    // An event without text is queued like any other, so both count before processing.
    Push_QueueEvent(4, nullptr);
    EXPECT_EQ(Push_QueuedCount(), 2);
    Push_ProcessEvents();
    // Restored before the checks, so the console object is not in use when the test ends. The
    // captured text stays readable in console.out.
    DebugConsole = old;
    EXPECT_EQ(Push_QueuedCount(), 0);
    EXPECT_NE(console.out.find("Queue PushEvent: type=3\n"), std::string::npos);
    EXPECT_NE(console.out.find("dropped"), std::string::npos);
}

}  // namespace
