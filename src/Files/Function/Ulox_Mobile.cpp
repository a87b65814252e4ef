// Advertising, social, mobile and phone-tile built-ins of the platform-
// services family. None of these services exists beside a desktop game:
// each routine keeps its argument tests and its fixed answer so games made
// for several platforms load and run on.
#include <array>
#include <cstddef>
#include <utility>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Counts.h"
#include "Files/Function/Ulox_Functions.h"

namespace {

// Keeps scripts written for phones and web services running by checking their arguments and giving
// fixed answers, without contacting any service. Small helpers test count, kind and slot and make
// the reports; the routines combine them and otherwise leave the preset result alone. The tile
// routines are generated from the kTiles table, one function for each row, so a row's position
// ties its name, its function and its messages together. Ulox_RegisterMobile enters all of this
// under the script names, and the routines share no changing state.
constexpr int32_t kAdSlots = 5;

// Gives each routine the one signature that BuiltinRoutine entries need. The two instance
// parameters stay unnamed; result, argc and args are named, so a routine that ignores one casts it
// to void to keep the compiler from warning.
#define MOBILE_ROUTINE(name) void name(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args)

// Makes the report itself, so callers that only check arguments can drop the return value.
bool CountIs(int32_t argc, int32_t count) {
    if (argc == count) return true;
    Code_Error_Report("Illegal argument count", 0);
    return false;
}

// Kind tests compare the whole kind word.
bool AllOfKind(int32_t argc, const VMValue* args, uint32_t kind) {
    // Reads as many values as argc says and is true for an empty list, so a required count has to
    // be tested separately, as CountAndKinds does.
    for (int32_t i = 0; i < argc; ++i)
        if (Value_Kind(&args[i]) != kind) return false;
    return true;
}

// Gives at most one report. The count is judged first, so two texts passed to ads_enable bring the
// count report and nothing about their type.
bool CountAndKinds(int32_t argc, const VMValue* args, int32_t count, uint32_t kind) {
    if (!CountIs(argc, count)) return false;
    if (AllOfKind(argc, args, kind)) return true;
    Code_Error_Report("Illegal argument type", 0);
    return false;
}

bool SlotValid(const VMValue* arg) {
    // Reads the real directly, so the caller must have checked the kind first; the callers here do
    // so through CountAndKinds. The fraction is dropped before the range test: 4.9 counts as slot
    // 4 and passes, while 5 and -1 are refused.
    const int32_t slot = Real_TruncToInt32(arg->real);
    if (slot >= 0 && slot < kAdSlots) return true;
    Code_Error_Report("Illegal advertising slot number", 0);
    return false;
}

// A routine with nothing to do but answer its preset.
MOBILE_ROUTINE(F_NoService) {
    (void)result;
    (void)argc;
    (void)args;
}

// The expected count is a template argument because a routine is not told the count it was
// registered with. F_CountOnly<1> and F_CountOnly<4> are therefore separate functions, and the
// number in the angle brackets has to agree with the one in the registration row.
template <int32_t Count>
MOBILE_ROUTINE(F_CountOnly) {
    (void)result;
    CountIs(argc, Count);
    (void)args;
}

// ---- advertising and shop ----

MOBILE_ROUTINE(F_AdsEnable) {
    (void)result;
    CountAndKinds(argc, args, 3, VALUE_REAL);
}
MOBILE_ROUTINE(F_UloxEnableAds) {
    (void)result;
    CountAndKinds(argc, args, 5, VALUE_REAL);
}
MOBILE_ROUTINE(F_AdsDisable) {
    (void)result;
    // The slot is looked at only after the count and kind tests pass, as args[0] may otherwise be
    // missing or hold something other than a real.
    if (CountAndKinds(argc, args, 1, VALUE_REAL)) SlotValid(&args[0]);
}
MOBILE_ROUTINE(F_AdsMove) {
    (void)result;
    // Here the slot is the third argument, after two other reals; the count test is what makes
    // args[2] exist.
    if (CountAndKinds(argc, args, 3, VALUE_REAL)) SlotValid(&args[2]);
}
MOBILE_ROUTINE(F_AdsGetDisplaySize) {
    (void)result;
    // Serves both the width and the height query: neither writes a size, so the script gets the
    // preset result.
    if (CountAndKinds(argc, args, 1, VALUE_REAL)) SlotValid(&args[0]);
}
MOBILE_ROUTINE(F_ShopLeaveRating) {
    (void)result;
    CountAndKinds(argc, args, 4, VALUE_STRING);
}

// ---- social network and save service ----

MOBILE_ROUTINE(F_FacebookStatus) {
    (void)argc;
    (void)args;
    // Answers "IDLE" whatever the arguments, so a script that polls the login state never sees it
    // change.
    Result_String(result, "IDLE");
}
template <int32_t Count>
MOBILE_ROUTINE(F_EmptyTextCounted) {
    (void)args;
    // Written before the count test, so even a refused call gives the script a text to work with.
    Result_String(result, "");
    CountIs(argc, Count);
}
MOBILE_ROUTINE(F_EmptyText) {
    (void)argc;
    (void)args;
    // Tests nothing: any arguments give an empty text without a report.
    Result_String(result, "");
}

// ---- game network and challenges ----

// Two or three values: the third defaults to 1.
MOBILE_ROUTINE(F_AchievementMapLeaderboard) {
    (void)result;
    (void)args;
    if (argc != 2 && argc != 3) Code_Error_Report("Illegal argument count", 0);
}
MOBILE_ROUTINE(F_AchievementLoginStatus) {
    (void)result;
    (void)args;
    CountIs(argc, 0);
}

// ---- device pictures, analytics and haptics ----

MOBILE_ROUTINE(F_DevicePicture) {
    (void)args;
    // -1 is written only when the count is right; after a report the result keeps its preset.
    if (CountIs(argc, 0)) Result_Real(result, -1);
}
MOBILE_ROUTINE(F_AnalyticsEvent) {
    (void)argc;
    (void)args;
    Result_String(result, "");
}
// name, then (key text, real value) pairs; a last key without a value is
// left out.
// The event's name, then its pairs: without the name nothing is sent.
constexpr BuiltinCounts kAnalyticsExtCounts{1, INT32_MAX};

MOBILE_ROUTINE(F_AnalyticsEventExt) {
    // Set ahead of the tests because each way out below returns an empty text.
    Result_String(result, "");
    // The count test comes first so that args[0] is known to exist. A name that is not a text ends
    // the call here without a message, unlike a malformed pair further down.
    if (!Arg_CountFits(kAnalyticsExtCounts, argc, args) || Value_Kind(&args[0]) != VALUE_STRING) return;
    // Whole pairs after the name: with 6 arguments (6 - 1) / 2 gives 2, and args[5], a key without
    // a value, is not looked at. With the name alone there are 0 pairs.
    const int32_t pairs = (argc - 1) / 2;
    for (int32_t i = 0; i < pairs; ++i) {
        // Pair i sits at 1 + 2i and 2 + 2i, so pair 1 is args[3] and args[4]. The first bad pair
        // ends the check with a single message. Pairs that pass are only checked, not kept or
        // passed on.
        if (Value_Kind(&args[1 + 2 * i]) != VALUE_STRING || Value_Kind(&args[2 + 2 * i]) != VALUE_REAL) {
            Code_Error_Show("malformed analytics parameter must be string, number pair", 0);
            return;
        }
    }
}
MOBILE_ROUTINE(F_ImmersionPlayEffect) {
    (void)result;
    (void)args;
    // Only an empty call is refused; the kind of the argument is not tested.
    if (argc == 0) Code_Error_Show("Too few arguments to immersion_play()", 0);
}

// ---- phone start-screen tiles ----

const char kTileUnsupported[] = "Windows Phone functionality not supported on this platform\n";

// All that differs between the one-argument tile routines, so a new tile needs a row here and no
// new function.
struct TileRoutine {
    const char* name;
    uint32_t kind;  // of the one argument
    const char* wrongLine;
};

// The order matters: a row's index selects its generated function, and kTileBackgroundColor points
// at one row by number.
const TileRoutine kTiles[] = {
    {"winphone_tile_title", VALUE_STRING, "incorrect arguments to winphone_tile_title( title )\n"},
    {"winphone_tile_count", VALUE_REAL, "incorrect arguments to winphone_tile_count( count )\n"},
    {"winphone_tile_back_title", VALUE_STRING, "incorrect arguments to winphone_tile_back_title( title )\n"},
    {"winphone_tile_back_content", VALUE_STRING, "incorrect arguments to winphone_tile_back_content( content )\n"},
    {"winphone_tile_back_content_wide", VALUE_STRING,
     "incorrect arguments to winphone_tile_back_content_wide( content )\n"},
    {"winphone_tile_front_image", VALUE_STRING, "incorrect arguments to winphone_tile_front_image( filename )\n"},
    {"winphone_tile_front_image_small", VALUE_STRING,
     "incorrect arguments to winphone_tile_front_image_small( filename )\n"},
    {"winphone_tile_front_image_wide", VALUE_STRING,
     "incorrect arguments to winphone_tile_front_image_wide( filename )\n"},
    {"winphone_tile_back_image", VALUE_STRING, "incorrect arguments to winphone_tile_back_image( filename )\n"},
    {"winphone_tile_back_image_wide", VALUE_STRING,
     "incorrect arguments to winphone_tile_back_image_wide( filename )\n"},
    {"winphone_tile_background_color", VALUE_REAL,
     "incorrect arguments to winphone_tile_background_color( color )\n"},
    {"winphone_tile_icon_image", VALUE_STRING, "incorrect arguments to winphone_tile_icon_image( filename )\n"},
    {"winphone_tile_small_icon_image", VALUE_STRING,
     "incorrect arguments to winphone_tile_small_icon_image( filename )\n"},
    {"winphone_tile_small_background_image", VALUE_STRING,
     "incorrect arguments to winphone_tile_small_background_image( filename )\n"},
};
constexpr size_t kTileCount = sizeof kTiles / sizeof kTiles[0];
// Zero-based position of winphone_tile_background_color in kTiles. Inserting or removing a row
// above it means changing this number, or the second spelling is attached to another tile's
// routine.
constexpr size_t kTileBackgroundColor = 10;

// A routine receives nothing that tells under which name it was called, so the row index is fixed
// at compile time, giving each tile a function of its own.
template <size_t Index>
MOBILE_ROUTINE(F_WinphoneTile) {
    (void)result;
    const TileRoutine& tile = kTiles[Index];
    // The count is tested first, so args[0] is read only when it exists.
    const bool expected = argc == 1 && Value_Kind(&args[0]) == tile.kind;
    // Both outcomes only print a line: wrong arguments to these tiles raise no script error,
    // unlike the two tile routines below. The text goes through "%s" so that it is never read as a
    // format.
    if (expected) Console_Notice("%s", kTileUnsupported);
    else DebugConsole->Output("%s", tile.wrongLine);
}

MOBILE_ROUTINE(F_WinphoneTileWideContent) {
    (void)result;
    // Both kinds must be right to get the notice. Anything else falls through to the console line,
    // which may be followed by an error report.
    if (argc == 2 && Value_Kind(&args[0]) == VALUE_STRING && Value_Kind(&args[1]) == VALUE_REAL) {
        Console_Notice("%s", kTileUnsupported);
        return;
    }
    DebugConsole->Output("incorrect arguments to winphone_tile_wide_content( content, index )\n");
    // Three arguments bring the count report. With two, (5, "x") has both kinds wrong and brings
    // the type report, while ("a", "b") has one wrong and brings none.
    if (argc != 2) Code_Error_Report("Illegal argument count", 0);
    // The type report comes only when both arguments are of the wrong kind;
    // one wrong argument gets the line above alone.
    else if (Value_Kind(&args[0]) != VALUE_STRING && Value_Kind(&args[1]) != VALUE_REAL)
        Code_Error_Report("Illegal argument type", 0);
}

// One to nine filenames. The routine tests against this same object that Ulox_RegisterMobile
// attaches to the name, so the limits and the refusal text are kept in one place.
constexpr BuiltinCounts kCycleImagesCounts{1, 9, -1, 0, "Illegal argument count"};

MOBILE_ROUTINE(F_WinphoneTileCycleImages) {
    (void)result;
    // Only the first filename's kind is tested; the others may be of any kind. The count test has
    // to come first, since it makes sure there is a first one.
    if (Arg_CountFits(kCycleImagesCounts, argc, args) && Value_Kind(&args[0]) == VALUE_STRING) {
        Console_Notice("%s", kTileUnsupported);
        return;
    }
    DebugConsole->Output("incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to "
                         "filename9 )\n");
    Code_Error_Report(kCycleImagesCounts.refusal, 0);
}

// A row's count is what gets registered; -1 marks the routine whose range is supplied separately
// through Code_Function_SetCounts.
struct Entry {
    const char* name;
    BuiltinRoutine routine;
    int32_t count;
};

// Expands the indices 0, 1, 2 and so on into F_WinphoneTile<0>, F_WinphoneTile<1>,
// F_WinphoneTile<2>, so element i of the array is the function that reads kTiles[i].
template <size_t... I>
constexpr std::array<BuiltinRoutine, sizeof...(I)> TileRoutines(std::index_sequence<I...>) {
    return {F_WinphoneTile<I>...};
}
// Built at compile time with its length taken from kTileCount, so a row added to kTiles gets its
// function without a change here.
constexpr auto kTileRoutines = TileRoutines(std::make_index_sequence<kTileCount>{});

}  // namespace

// Services with nothing to check share F_NoService, and for them the count in the row is the only
// statement of how many arguments they take. The other routines test their arguments again when
// called.
void Ulox_RegisterMobile() {
    static const Entry kEntries[] = {
        // Advertising and shop.
        {"ads_enable", F_AdsEnable, 3},
        {"Ulox_EnableAds", F_UloxEnableAds, 5},
        {"ads_disable", F_AdsDisable, 1},
        {"Ulox_DisableAds", F_AdsDisable, 0},
        {"ads_move", F_AdsMove, 3},
        {"ads_event", F_CountOnly<1>, 1},
        {"ads_event_preload", F_CountOnly<1>, 1},
        {"ads_get_display_width", F_AdsGetDisplaySize, 1},
        {"ads_get_display_height", F_AdsGetDisplaySize, 1},
        {"ads_interstitial_available", F_NoService, 0},
        {"ads_interstitial_display", F_NoService, 0},
        {"ads_engagement_available", F_NoService, 1},
        {"ads_engagement_active", F_NoService, 1},
        {"ads_engagement_launch", F_NoService, 1},
        {"ads_setup", F_NoService, 2},
        {"ads_set_reward_callback", F_NoService, 1},
        {"playhaven_add_notification_badge", F_NoService, 5},
        {"playhaven_hide_notification_badge", F_NoService, 0},
        {"playhaven_update_notification_badge", F_NoService, 0},
        {"playhaven_position_notification_badge", F_NoService, 4},
        {"pocketchange_display_reward", F_NoService, 0},
        {"pocketchange_display_shop", F_NoService, 0},
        {"clickable_add", F_NoService, 6},
        {"clickable_add_ext", F_NoService, 8},
        {"clickable_change", F_NoService, 4},
        {"clickable_change_ext", F_NoService, 5},
        {"clickable_delete", F_NoService, 1},
        {"clickable_exists", F_NoService, 1},
        {"clickable_set_style", F_NoService, 2},
        {"shop_leave_rating", F_ShopLeaveRating, 4},
        {"Ulox_LeaveRating", F_ShopLeaveRating, 4},
        // Social network.
        {"facebook_init", F_NoService, 0},
        {"facebook_login", F_CountOnly<1>, 1},
        {"facebook_status", F_FacebookStatus, 0},
        {"facebook_graph_request", F_CountOnly<4>, 4},
        {"facebook_dialog", F_CountOnly<3>, 3},
        {"facebook_logout", F_CountOnly<0>, 0},
        {"facebook_user_id", F_EmptyTextCounted<0>, 0},
        {"facebook_accesstoken", F_EmptyTextCounted<0>, 0},
        {"facebook_launch_offerwall", F_NoService, 1},
        {"facebook_post_message", F_CountOnly<7>, 7},
        {"facebook_send_invite", F_CountOnly<5>, 5},
        // Save service.
        {"tessavoLogin", F_EmptyText, 2},
        {"tessavoSave", F_EmptyText, 2},
        {"tessavoLoad", F_EmptyText, 1},
        {"tessavoIsLoggedIn", F_EmptyText, 0},
        {"tessavoIsLoaded", F_EmptyText, 0},
        // Game network and challenges.
        {"openfeint_start", F_CountOnly<0>, 0},
        {"Ulox_OF_StartDashboard", F_CountOnly<0>, 0},
        {"achievement_map_achievement", F_CountOnly<2>, 2},
        {"Ulox_OF_AddAchievement", F_CountOnly<2>, 2},
        {"achievement_map_leaderboard", F_AchievementMapLeaderboard, 3},
        {"Ulox_OF_AddLeaderboard", F_AchievementMapLeaderboard, 3},
        {"openfeint_send_challenge", F_CountOnly<3>, 3},
        {"Ulox_OF_SendChallenge", F_CountOnly<3>, 3},
        {"openfeint_send_invite", F_CountOnly<1>, 1},
        {"Ulox_OF_SendInvite", F_CountOnly<1>, 1},
        {"openfeint_send_social", F_CountOnly<3>, 3},
        {"Ulox_OF_SendSocial", F_CountOnly<3>, 3},
        {"openfeint_set_url", F_CountOnly<1>, 1},
        {"Ulox_OF_SetURL", F_CountOnly<1>, 1},
        {"openfeint_accept_challenge", F_EmptyTextCounted<0>, 0},
        {"Ulox_OF_AcceptChallenge", F_EmptyTextCounted<0>, 0},
        {"achievement_login_status", F_AchievementLoginStatus, 0},
        {"Ulox_OF_IsOnline", F_AchievementLoginStatus, 0},
        {"openfeint_send_result", F_CountOnly<2>, 2},
        {"Ulox_OF_SendChallengeResult", F_CountOnly<2>, 2},
        // Device pictures, analytics and haptics.
        {"device_ios_get_imagename", F_DevicePicture, 0},
        {"Ulox_SelectPicture", F_DevicePicture, 0},
        {"device_ios_get_image", F_DevicePicture, 0},
        {"Ulox_GetPictureSprite", F_DevicePicture, 0},
        {"analytics_event", F_AnalyticsEvent, 1},
        {"analytics_event_ext", F_AnalyticsEventExt, -1},
        {"immersion_play_effect", F_ImmersionPlayEffect, 1},
        {"immersion_stop", F_NoService, 0},
    };
    for (const Entry& e : kEntries) Code_Function_Register(e.name, e.routine, e.count);
    // Replaces the open -1 of the row with a lower limit of one argument, the event's name, using
    // the same object that the routine checks.
    Code_Function_SetCounts("analytics_event_ext", &kAnalyticsExtCounts);

    // Phone start-screen tiles; the colour routine also answers to its
    // other spelling.
    for (size_t i = 0; i < kTileCount; ++i) {
        // Name and function are taken with the same index, which keeps each script name with the
        // row whose kind and message its function uses.
        Code_Function_Register(kTiles[i].name, kTileRoutines[i], 1);
        // Both spellings get the same function, so a wrong call to the colour spelling prints the
        // line that names winphone_tile_background_color.
        if (i == kTileBackgroundColor)
            Code_Function_Register("winphone_tile_background_colour", kTileRoutines[i], 1);
    }
    Code_Function_Register("winphone_tile_wide_content", F_WinphoneTileWideContent, 2);
    Code_Function_Register("winphone_tile_cycle_images", F_WinphoneTileCycleImages, -1);
    // Attaches the range of one to nine that the -1 above leaves open.
    Code_Function_SetCounts("winphone_tile_cycle_images", &kCycleImagesCounts);
}
