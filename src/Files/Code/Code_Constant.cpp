/*
 * Keeps the table of named constants that code can use, and turns the text of user constants into
 * values. Built-in names enter through Code_Constant_RegisterBuiltins and user ones through
 * Code_Constant_Prepare or Code_Constant_Define, and all of these lead to Code_Constant_Register.
 * That appends to two parallel arrays and to two hash indexes, one exact and one case folded. A
 * later entry hides an earlier one of the same name, so the order of registration matters.
 * Code_Constant_Truncate takes entries off the end and brings hidden ones back; Code_Constant_Free
 * empties everything.
 */
#include "Files/Code/Code_Constant.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "Files/Base/Common.h"
#include "Files/Base/Console.h"

// Entries 0 to ConstantCount - 1 are in use in both arrays, and the same index in each belongs to
// one constant. A hidden entry keeps its slot, so the count includes duplicates.
int32_t ConstantCount = 0;
char** ConstantNames = nullptr;
VMValue* ConstantValues = nullptr;

namespace {

// Room for this many entries in both arrays: they grow by doubling, so
// registering many constants (a project of thousands) stays linear.
int32_t g_capacity = 0;

// Name to its newest entry, exact and with ASCII case folded: every name the
// compiler meets is looked up here, and a table of many user constants made
// each lookup cost all of them. An entry's `shadowed` is the entry of the same
// name it hides (-1: none), which takes its place again when it is dropped.
struct NameIndex {
    // Maps to an index into the arrays, not to a pointer, so it stays right when growth moves
    // them.
    std::unordered_map<std::string, int32_t> newest;
    // A stack with one item for each IndexAdd, not for each constant. Nameless entries push
    // nothing, so it can be shorter than the arrays and must be popped, not indexed by entry
    // number.
    std::vector<int32_t> shadowed;
};
// Two tables because the lookups differ: Code_Constant_Resolve needs the exact spelling,
// Code_Constant_Find ignores case. Foo and foo are separate names in the first, while in the
// second the later one hides the earlier.
NameIndex g_exact;
NameIndex g_folded;

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which bytes above 127 give where char is signed.
std::string Folded(const char* name) {
    std::string s(name);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// try_emplace leaves an existing item untouched, so at->second still holds the older entry when it
// is pushed and may be overwritten only after that. Adding a, b, a as entries 0, 1, 2 pushes -1,
// -1, 0 and leaves a pointing at 2.
void IndexAdd(NameIndex* index, std::string key, int32_t entry) {
    const auto [at, added] = index->newest.try_emplace(std::move(key), entry);
    index->shadowed.push_back(added ? -1 : at->second);
    at->second = entry;
}

// Undoes IndexAdd for the newest entry.
void IndexDrop(NameIndex* index, std::string key) {
    // The key must be the one whose push is on top, so drops have to run in the reverse order of
    // the adds. After a, b, a as entries 0, 1, 2, dropping a pops 0 and points a back at entry 0;
    // dropping b then pops -1 and erases b.
    const int32_t hidden = index->shadowed.back();
    index->shadowed.pop_back();
    if (hidden >= 0) index->newest[key] = hidden;
    else index->newest.erase(key);
}

// Uses find and not operator[], which would insert a missing name as entry 0.
int32_t IndexFind(const NameIndex& index, const std::string& key) {
    const auto at = index.newest.find(key);
    return at != index.newest.end() ? at->second : -1;
}

}  // namespace

// The resource tables' name lookups, owned by their units.
int Object_Find(const char*);
int Sprite_Find(const char*);
int Sound_Find(const char*);
int Audio_Find(const char*);
int Background_Find(const char*);
int Path_Find(const char*);
int Font_Find(const char*);
int TimeLine_Find(const char*);
int Script_Find(const char*);
int Room_Find(const char*);

// The order decides which kind wins when several use one name: Code_Constant_Resolve takes the
// first finder that returns 0 or more, so an object hides a sprite of the same name, and rooms
// come last.
ResourceFindFn ConstantResourceFinders[CONSTANT_RESOURCE_KINDS] = {
    Object_Find, Sprite_Find, Sound_Find, Audio_Find, Background_Find,
    Path_Find,   Font_Find,   TimeLine_Find, Script_Find, Room_Find,
};

namespace {

// The value is a double because Code_Constant_AddReal registers each one as a real. As an example
// of the colours, c_orange is 4235519, or 0x40A0FF: blue 64, green 160, red 255.
struct BuiltinConstant {
    const char* name;
    double value;
};

// In registration order; colours are 0xBBGGRR.
const BuiltinConstant kBuiltinConstants[] = {
    {"self", -1},
    {"other", -2},
    {"all", -3},
    {"noone", -4},
    {"global", -5},
    {"local", -7},
    {"true", 1},
    {"false", 0},
    {"pi", 3.1415927410125732},
    {"pr_pointlist", 1},
    {"pr_linelist", 2},
    {"pr_linestrip", 3},
    {"pr_trianglelist", 4},
    {"pr_trianglestrip", 5},
    {"pr_trianglefan", 6},
    {"c_aqua", 16776960},
    {"c_black", 0},
    {"c_blue", 16711680},
    {"c_dkgray", 4210752},
    {"c_fuchsia", 16711935},
    {"c_gray", 8421504},
    {"c_green", 32768},
    {"c_lime", 65280},
    {"c_ltgray", 12632256},
    {"c_maroon", 128},
    {"c_navy", 8388608},
    {"c_olive", 32896},
    {"c_purple", 8388736},
    {"c_red", 255},
    {"c_silver", 12632256},
    {"c_teal", 8421376},
    {"c_white", 16777215},
    {"c_yellow", 65535},
    {"c_orange", 4235519},
    {"bm_normal", 0},
    {"bm_add", 1},
    {"bm_max", 2},
    {"bm_subtract", 3},
    {"bm_zero", 1},
    {"bm_one", 2},
    {"bm_src_color", 3},
    {"bm_src_colour", 3},
    {"bm_inv_src_color", 4},
    {"bm_inv_src_colour", 4},
    {"bm_src_alpha", 5},
    {"bm_inv_src_alpha", 6},
    {"bm_dest_alpha", 7},
    {"bm_inv_dest_alpha", 8},
    {"bm_dest_color", 9},
    {"bm_dest_colour", 9},
    {"bm_inv_dest_colour", 10},
    {"bm_src_alpha_sat", 11},
    {"se_none", 0},
    {"se_chorus", 1},
    {"se_echo", 2},
    {"se_flanger", 4},
    {"se_gargle", 8},
    {"se_reverb", 16},
    {"se_compressor", 32},
    {"se_equalizer", 64},
    {"fa_left", 0},
    {"fa_center", 1},
    {"fa_right", 2},
    {"fa_top", 0},
    {"fa_middle", 1},
    {"fa_bottom", 2},
    {"mb_any", -1},
    {"mb_none", 0},
    {"mb_left", 1},
    {"mb_right", 2},
    {"mb_middle", 3},
    {"vk_nokey", 0},
    {"vk_anykey", 1},
    {"vk_enter", 13},
    {"vk_return", 13},
    {"vk_shift", 16},
    {"vk_control", 17},
    {"vk_alt", 18},
    {"vk_escape", 27},
    {"vk_space", 32},
    {"vk_backspace", 8},
    {"vk_tab", 9},
    {"vk_pause", 19},
    {"vk_printscreen", 44},
    {"vk_left", 37},
    {"vk_right", 39},
    {"vk_up", 38},
    {"vk_down", 40},
    {"vk_home", 36},
    {"vk_end", 35},
    {"vk_delete", 46},
    {"vk_insert", 45},
    {"vk_pageup", 33},
    {"vk_pagedown", 34},
    {"vk_f1", 112},
    {"vk_f2", 113},
    {"vk_f3", 114},
    {"vk_f4", 115},
    {"vk_f5", 116},
    {"vk_f6", 117},
    {"vk_f7", 118},
    {"vk_f8", 119},
    {"vk_f9", 120},
    {"vk_f10", 121},
    {"vk_f11", 122},
    {"vk_f12", 123},
    {"vk_numpad0", 96},
    {"vk_numpad1", 97},
    {"vk_numpad2", 98},
    {"vk_numpad3", 99},
    {"vk_numpad4", 100},
    {"vk_numpad5", 101},
    {"vk_numpad6", 102},
    {"vk_numpad7", 103},
    {"vk_numpad8", 104},
    {"vk_numpad9", 105},
    {"vk_divide", 111},
    {"vk_multiply", 106},
    {"vk_subtract", 109},
    {"vk_add", 107},
    {"vk_decimal", 110},
    {"vk_lshift", 160},
    {"vk_lcontrol", 162},
    {"vk_lalt", 164},
    {"vk_rshift", 161},
    {"vk_rcontrol", 163},
    {"vk_ralt", 165},
    {"gp_face1", 32769},
    {"gp_face2", 32770},
    {"gp_face3", 32771},
    {"gp_face4", 32772},
    {"gp_shoulderl", 32773},
    {"gp_shoulderr", 32774},
    {"gp_shoulderlb", 32775},
    {"gp_shoulderrb", 32776},
    {"gp_select", 32777},
    {"gp_start", 32778},
    {"gp_stickl", 32779},
    {"gp_stickr", 32780},
    {"gp_padu", 32781},
    {"gp_padd", 32782},
    {"gp_padl", 32783},
    {"gp_padr", 32784},
    {"gp_axislh", 32785},
    {"gp_axislv", 32786},
    {"gp_axisrh", 32787},
    {"gp_axisrv", 32788},
    {"ev_create", 0},
    {"ev_destroy", 1},
    {"ev_step", 3},
    {"ev_alarm", 2},
    {"ev_keyboard", 5},
    {"ev_mouse", 6},
    {"ev_collision", 4},
    {"ev_other", 7},
    {"ev_draw", 8},
    {"ev_keypress", 9},
    {"ev_keyrelease", 10},
    {"ev_left_button", 0},
    {"ev_right_button", 1},
    {"ev_middle_button", 2},
    {"ev_no_button", 3},
    {"ev_left_press", 4},
    {"ev_right_press", 5},
    {"ev_middle_press", 6},
    {"ev_left_release", 7},
    {"ev_right_release", 8},
    {"ev_middle_release", 9},
    {"ev_mouse_enter", 10},
    {"ev_mouse_leave", 11},
    {"ev_global_press", 12},
    {"ev_global_release", 13},
    {"ev_joystick1_left", 16},
    {"ev_joystick1_right", 17},
    {"ev_joystick1_up", 18},
    {"ev_joystick1_down", 19},
    {"ev_joystick1_button1", 21},
    {"ev_joystick1_button2", 22},
    {"ev_joystick1_button3", 23},
    {"ev_joystick1_button4", 24},
    {"ev_joystick1_button5", 25},
    {"ev_joystick1_button6", 26},
    {"ev_joystick1_button7", 27},
    {"ev_joystick1_button8", 28},
    {"ev_joystick2_left", 31},
    {"ev_joystick2_right", 32},
    {"ev_joystick2_up", 33},
    {"ev_joystick2_down", 34},
    {"ev_joystick2_button1", 36},
    {"ev_joystick2_button2", 37},
    {"ev_joystick2_button3", 38},
    {"ev_joystick2_button4", 39},
    {"ev_joystick2_button5", 40},
    {"ev_joystick2_button6", 41},
    {"ev_joystick2_button7", 42},
    {"ev_joystick2_button8", 43},
    {"ev_global_left_button", 50},
    {"ev_global_right_button", 51},
    {"ev_global_middle_button", 52},
    {"ev_global_left_press", 53},
    {"ev_global_right_press", 54},
    {"ev_global_middle_press", 55},
    {"ev_global_left_release", 56},
    {"ev_global_right_release", 57},
    {"ev_global_middle_release", 58},
    {"ev_mouse_wheel_up", 60},
    {"ev_mouse_wheel_down", 61},
    {"ev_outside", 0},
    {"ev_boundary", 1},
    {"ev_game_start", 2},
    {"ev_game_end", 3},
    {"ev_room_start", 4},
    {"ev_room_end", 5},
    {"ev_no_more_lives", 6},
    {"ev_animation_end", 7},
    {"ev_end_of_path", 8},
    {"ev_no_more_health", 9},
    {"ev_user0", 10},
    {"ev_user1", 11},
    {"ev_user2", 12},
    {"ev_user3", 13},
    {"ev_user4", 14},
    {"ev_user5", 15},
    {"ev_user6", 16},
    {"ev_user7", 17},
    {"ev_user8", 18},
    {"ev_user9", 19},
    {"ev_user10", 20},
    {"ev_user11", 21},
    {"ev_user12", 22},
    {"ev_user13", 23},
    {"ev_user14", 24},
    {"ev_user15", 25},
    {"ev_close_button", 30},
    {"ev_step_normal", 0},
    {"ev_step_begin", 1},
    {"ev_step_end", 2},
    {"ev_gui", 64},
    {"ty_real", 0},
    {"ty_string", 1},
    {"dll_cdecl", 0},
    {"dll_stdcall", 1},
    {"fa_readonly", 1},
    {"fa_hidden", 2},
    {"fa_sysfile", 4},
    {"fa_volumeid", 8},
    {"fa_directory", 16},
    {"fa_archive", 32},
    {"cr_default", 0},
    {"cr_none", -1},
    {"cr_arrow", -2},
    {"cr_cross", -3},
    {"cr_beam", -4},
    {"cr_size_nesw", -6},
    {"cr_size_ns", -7},
    {"cr_size_nwse", -8},
    {"cr_size_we", -9},
    {"cr_uparrow", -10},
    {"cr_hourglass", -11},
    {"cr_drag", -12},
    {"cr_nodrop", -13},
    {"cr_hsplit", -14},
    {"cr_vsplit", -15},
    {"cr_multidrag", -16},
    {"cr_sqlwait", -17},
    {"cr_no", -18},
    {"cr_appstart", -19},
    {"cr_help", -20},
    {"cr_handpoint", -21},
    {"cr_size_all", -22},
    {"pt_shape_pixel", 0},
    {"pt_shape_disk", 1},
    {"pt_shape_square", 2},
    {"pt_shape_line", 3},
    {"pt_shape_star", 4},
    {"pt_shape_circle", 5},
    {"pt_shape_ring", 6},
    {"pt_shape_sphere", 7},
    {"pt_shape_flare", 8},
    {"pt_shape_spark", 9},
    {"pt_shape_explosion", 10},
    {"pt_shape_cloud", 11},
    {"pt_shape_smoke", 12},
    {"pt_shape_snow", 13},
    {"ps_distr_linear", 0},
    {"ps_distr_gaussian", 1},
    {"ps_distr_invgaussian", 2},
    {"ps_shape_rectangle", 0},
    {"ps_shape_ellipse", 1},
    {"ps_shape_diamond", 2},
    {"ps_shape_line", 3},
    {"ps_force_constant", 0},
    {"ps_force_linear", 1},
    {"ps_force_quadratic", 2},
    {"ps_deflect_vertical", 0},
    {"ps_deflect_horizontal", 1},
    {"ps_change_all", 0},
    {"ps_change_shape", 1},
    {"ps_change_motion", 2},
    {"ef_explosion", 0},
    {"ef_ring", 1},
    {"ef_ellipse", 2},
    {"ef_firework", 3},
    {"ef_smoke", 4},
    {"ef_smokeup", 5},
    {"ef_star", 6},
    {"ef_spark", 7},
    {"ef_flare", 8},
    {"ef_cloud", 9},
    {"ef_rain", 10},
    {"ef_snow", 11},
    {"display_landscape", 0},
    {"display_portrait", 1},
    {"display_landscape_flipped", 2},
    {"display_portrait_flipped", 3},
    {"phy_joint_anchor_1_x", 0},
    {"phy_joint_anchor_1_y", 1},
    {"phy_joint_anchor_2_x", 2},
    {"phy_joint_anchor_2_y", 3},
    {"phy_joint_reaction_force_x", 4},
    {"phy_joint_reaction_force_y", 5},
    {"phy_joint_reaction_torque", 6},
    {"phy_joint_angle", 8},
    {"phy_joint_motor_speed", 7},
    {"phy_joint_motor_torque", 9},
    {"phy_joint_max_motor_torque", 10},
    {"phy_joint_translation", 11},
    {"phy_joint_speed", 12},
    {"phy_joint_motor_force", 13},
    {"phy_joint_max_motor_force", 14},
    {"phy_joint_length_1", 15},
    {"phy_joint_length_2", 16},
    {"phy_joint_damping_ratio", 17},
    {"phy_joint_frequency", 18},
    {"phy_debug_render_shapes", 1},
    {"phy_debug_render_joints", 2},
    {"phy_debug_render_coms", 4},
    {"phy_debug_render_aabb", 8},
    {"phy_debug_render_obb", 16},
    {"phy_debug_render_core_shapes", 32},
    {"phy_debug_render_collision_pairs", 64},
    {"audio_falloff_none", 0},
    {"audio_falloff_inverse_distance", 1},
    {"audio_falloff_inverse_distance_clamped", 2},
    {"audio_falloff_linear_distance", 3},
    {"audio_falloff_linear_distance_clamped", 4},
    {"audio_falloff_exponent_distance", 5},
    {"audio_falloff_exponent_distance_clamped", 6},
    {"audio_old_system", 0},
    {"audio_new_system", 1},
    {"ov_friends", 0},
    {"ov_community", 1},
    {"ov_players", 2},
    {"ov_settings", 3},
    {"ov_gamegroup", 4},
    {"ov_achievements", 5},
    {"lb_sort_none", 0},
    {"lb_sort_ascending", 1},
    {"lb_sort_descending", 2},
    {"lb_disp_none", 0},
    {"lb_disp_numeric", 1},
    {"lb_disp_time_sec", 2},
    {"lb_disp_time_ms", 3},
};

// Zero is left out so that a loop skipping blanks stops at the terminator.
bool IsBlank(unsigned char c) { return c >= 1 && c <= 32; }

// The value a user constant's text gives: a number (decimal, or hex after
// "$" or "0x"), a quoted text, or the name of a resource or constant known
// by now, with an optional sign for numbers. Anything else is 0 and logged.
void ValueFromText(const char* name, const char* text, VMValue* out) {
    // Set first so that each path that finds no value leaves 0. A null text returns on the next
    // line without a message, and an empty one stays silent too, because of the n > 0 test before
    // the log.
    Value_SetReal(out, 0.0);
    if (text == nullptr) return;
    char* trimmed = nullptr;
    Trim(&trimmed, text);
    const char* t = trimmed != nullptr ? trimmed : "";
    size_t n = std::strlen(t);
    bool done = false;
    // The length test keeps a lone quote character from counting as both ends. The closing quote
    // must be the same character as the opening one, and the text between is taken as it stands,
    // with no escapes.
    if (n >= 2 && (t[0] == '"' || t[0] == '\'') && t[n - 1] == t[0]) {
        // Room for n - 2 characters and a terminator: for "ab" n is 4, so 3 bytes are allocated
        // and 2 are copied. The copy writes no terminator, so the last byte has to come zeroed
        // from the allocation.
        char* inner = static_cast<char*>(MemoryManager::Alloc(n - 1, __FILE__, __LINE__, true));
        std::memcpy(inner, t + 1, n - 2);
        Value_SetString(out, inner);
        MemoryManager::Free(inner);
        done = true;
    } else if (n > 0) {
        // The sign is read apart from the digits so that it works for hex and names as well, and
        // blanks may follow it: "- 5" gives -5 and "-$10" gives -16.
        const char* p = t;
        double sign = 1.0;
        if (*p == '-' || *p == '+') {
            if (*p == '-') sign = -1.0;
            ++p;
            while (IsBlank(static_cast<unsigned char>(*p))) ++p;
        }
        char* end = nullptr;
        // strtoull reports overflow through errno and does not clear it on success, so an old
        // error would make a good number look too large.
        errno = 0;
        if (p[0] == '$' || (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))) {
            const char* digits = p[0] == '$' ? p + 1 : p + 2;
            // strtoull would itself skip blanks and accept another sign, so the first character
            // must be a hex digit. "$FF" gives 255. "$FFz" stops before the end and is refused, as
            // is a number that needs more than 64 bits.
            if (std::isxdigit(static_cast<unsigned char>(*digits))) {
                unsigned long long v = std::strtoull(digits, &end, 16);
                if (*end == '\0' && errno == 0) {
                    Value_SetReal(out, sign * static_cast<double>(v));
                    done = true;
                }
            }
        } else if (std::isdigit(static_cast<unsigned char>(*p)) || (*p == '.' && std::isdigit(static_cast<unsigned char>(p[1])))) {
            // The test above lets in "1.5", ".5" and "1e3" (1000) but keeps words such as inf away
            // from strtod. Trailing characters, as in "5px", leave end short of the terminator,
            // and the value stays 0.
            double v = std::strtod(p, &end);
            if (*end == '\0') {
                Value_SetReal(out, sign * v);
                done = true;
            }
        } else if (Code_Constant_IsIdentifier(p)) {
            // The constant being defined is not registered yet, so a value that names the constant
            // itself finds a resource or an older entry of that name, or nothing.
            VMValue found = {};
            if (Code_Constant_Resolve(p, &found)) {
                // Only a real can be negated: with the built-in c_red, "-c_red" gives -255, while
                // a minus before a name that holds text is refused and logged. With a plus or no
                // sign, a value of either kind is taken unchanged.
                if (sign < 0 && Value_Kind(&found) == VALUE_REAL) found.real = -found.real;
                if (sign > 0 || Value_Kind(&found) == VALUE_REAL) {
                    Value_Free(out);
                    Value_Copy(out, &found);
                    done = true;
                }
            }
            Value_Free(&found);
        }
    }
    if (!done && n > 0) {
        DebugConsole->Output("Constant %s: value \"%s\" is not a number, text or known name; using 0\n", name, t);
    }
    MemoryManager::Free(trimmed);
}

}  // namespace

// The entry is written at index ConstantCount and the count goes up last, so both indexes receive
// the new entry's number. A name already present is not replaced but hidden. Growth can move the
// arrays, so a pointer from Code_Constant_Find must not be held across this call.
void Code_Constant_Register(const char* name, const VMValue* value) {
    if (ConstantCount == g_capacity) {
        // The capacity runs 512, 1024, 2048 and so on. The test above also holds at the start,
        // when both numbers are 0, and so makes the first allocation.
        const int32_t capacity = g_capacity == 0 ? 512 : g_capacity * 2;
        ConstantNames = static_cast<char**>(MEM_REALLOC(ConstantNames, static_cast<size_t>(capacity) * sizeof(char*)));
        ConstantValues = static_cast<VMValue*>(MEM_REALLOC(ConstantValues, static_cast<size_t>(capacity) * sizeof(VMValue)));
        g_capacity = capacity;
    }
    // Nulled first because STRING_ASSIGN is given the slot's address and a fresh slot may hold
    // garbage. A null name leaves the entry out of both indexes, so no lookup by name finds it,
    // though it still takes up a number.
    ConstantNames[ConstantCount] = nullptr;
    if (name != nullptr) STRING_ASSIGN(&ConstantNames[ConstantCount], name);
    VMValue* slot = &ConstantValues[ConstantCount];
    *slot = VMValue{};
    Value_Copy(slot, value);
    if (name != nullptr) {
        // Both indexes must be filled together, since Code_Constant_Truncate pops one item from
        // each for every named entry.
        IndexAdd(&g_exact, name, ConstantCount);
        IndexAdd(&g_folded, Folded(name), ConstantCount);
    }
    ConstantCount += 1;
}

// Relies on an empty VMValue being a real already, so just the number is filled in.
void Code_Constant_AddReal(const char* name, double value) {
    VMValue v = {};
    v.real = value;
    Code_Constant_Register(name, &v);
}

// Resources are asked before constants, so a sprite named c_red would hide the colour. The
// constant's name must match exactly: the built-in pi is not found as PI. On failure out holds 0.
bool Code_Constant_Resolve(const char* name, VMValue* out) {
    Value_SetReal(out, 0.0);
    if (name == nullptr) return false;
    for (ResourceFindFn find : ConstantResourceFinders) {
        // An empty place in the finder table counts as not found. Index 0 is a valid resource, so
        // only negative results are passed over.
        int index = find != nullptr ? find(name) : -1;
        if (index >= 0) {
            out->real = index;
            return true;
        }
    }
    const int32_t i = IndexFind(g_exact, name);
    if (i < 0) return false;
    Value_Free(out);
    Value_Copy(out, &ConstantValues[i]);
    return true;
}

// Looks at registered constants alone, not at resources, and ignores case, so PI finds pi. Among
// names that differ only in case the newest wins. The pointer leads into ConstantValues and holds
// until the table grows, is truncated past that entry or is freed.
const VMValue* Code_Constant_Find(const char* name) {
    if (name == nullptr) return nullptr;
    const int32_t i = IndexFind(g_folded, Folded(name));
    return i >= 0 ? &ConstantValues[i] : nullptr;
}

// Plain range comparisons instead of isalpha keep the result independent of the locale, and bytes
// above 127 are refused. The text _a1 passes; 1a, a-b and an empty or null text do not.
bool Code_Constant_IsIdentifier(const char* text) {
    if (text == nullptr || text[0] == '\0') return false;
    auto isAsciiLetter = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto first = static_cast<unsigned char>(text[0]);
    if (!isAsciiLetter(first) && first != '_') return false;
    for (const char* p = text + 1; *p != '\0'; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
    }
    return true;
}

// Only a bad name makes this fail; a value that cannot be read is registered as 0. The name is
// trimmed before the check, so blanks around it are allowed.
bool Code_Constant_Define(const char* name, const char* valueText) {
    char* trimmed = nullptr;
    Trim(&trimmed, name != nullptr ? name : "");
    if (!Code_Constant_IsIdentifier(trimmed)) {
        char* message = String_Concat(nullptr, "Constant name ", name, "  is not valid.");
        ShowMessage(message != nullptr ? message : "");
        MemoryManager::Free(message);
        MemoryManager::Free(trimmed);
        return false;
    }
    VMValue value = {};
    ValueFromText(trimmed, valueText, &value);
    Code_Constant_Register(trimmed, &value);
    Value_Free(&value);
    MemoryManager::Free(trimmed);
    return true;
}

// Runs in list order, so a value may use a constant that stands earlier: a as "5" and then b as
// "-a" gives b -5, provided no resource is called a. It stops at the first bad name and leaves the
// constants before it registered; Code_Constant_Truncate with the earlier count removes them. A
// null values array makes every constant 0.
bool Code_Constant_Prepare(int32_t count, const char* const* names, const char* const* values) {
    for (int32_t i = 0; i < count; ++i) {
        if (!Code_Constant_Define(names[i], values != nullptr ? values[i] : nullptr)) return false;
    }
    return true;
}

// Belongs before the user constants: their values can then name built-ins, and a user constant
// with a built-in's name becomes the newer entry and hides it. A second call without emptying the
// table adds every entry again.
void Code_Constant_RegisterBuiltins() {
    for (const BuiltinConstant& c : kBuiltinConstants) Code_Constant_AddReal(c.name, c.value);
    InitPlatformConstants();
}

void Code_Constant_Truncate(int32_t count) {
    // A negative count empties the table, and one at or above ConstantCount changes nothing. The
    // arrays and g_capacity are kept for later entries.
    if (count < 0) count = 0;
    // Newest first, so each index drop undoes the latest add of its name.
    for (int32_t i = ConstantCount - 1; i >= count; --i) {
        if (ConstantNames[i] != nullptr) {
            // The indexes come before the free below, since their keys are built from the name.
            // Nameless entries were not added to them and must be skipped, or the pops would fall
            // out of step.
            IndexDrop(&g_exact, ConstantNames[i]);
            IndexDrop(&g_folded, Folded(ConstantNames[i]));
        }
        MemoryManager::Free(ConstantNames[i]);
        ConstantNames[i] = nullptr;
        Value_Free(&ConstantValues[i]);
    }
    // The test stops a larger count from bringing unused slots into the table.
    if (count < ConstantCount) ConstantCount = count;
}

void Code_Constant_Free() {
    // Oldest first works here because the indexes are thrown away whole at the end and not undone
    // entry by entry.
    for (int32_t i = 0; i < ConstantCount; ++i) {
        MemoryManager::Free(ConstantNames[i]);
        Value_Free(&ConstantValues[i]);
    }
    MemoryManager::Free(ConstantNames);
    MemoryManager::Free(ConstantValues);
    ConstantNames = nullptr;
    ConstantValues = nullptr;
    ConstantCount = 0;
    // Must return to 0 together with the null arrays, so that the next Code_Constant_Register
    // allocates before it writes.
    g_capacity = 0;
    g_exact = NameIndex{};
    g_folded = NameIndex{};
}
