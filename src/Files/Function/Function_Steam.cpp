// The steam_* built-ins: one argument check, a preset of -1 (the empty
// text for the two text results), and nothing more while Steam is off.
#include "Files/Function/Function_Steam.h"

#include <cstring>

#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Services.h"
#include "Files/Steam/Steam_Main.h"
#include "Platform/MemoryManager.h"

// Lets scripts call the Steam layer through one gate. Begin stores a fallback result, has
// Steam_CheckArgs compare the arguments with a string of kind letters, and then asks whether Steam
// is running; only when both agree is the Steam call made and its answer stored. Most routines are
// generated from a kind string and an expression by STEAM_ROUTINE, and the rest are written out
// because they return text, drop the answer or limit a size. InitSteamFunctions starts Steam
// before it registers the names.
bool Steam_CheckArgs(int32_t argc, const VMValue* args, int32_t expected, const char* kinds) {
    // The count is settled before the loop, so the loop cannot index past the arguments that were
    // passed.
    if (argc != expected) {
        Code_Error_Report("Illegal argument count", 0);
        return false;
    }
    for (int32_t i = 0; i < expected; ++i) {
        // The whole word: a real marked as a list or map is not a plain real.
        const uint32_t want = kinds[i] == 's' ? VALUE_STRING : VALUE_REAL;
        // The first mismatch ends the check, so one bad call gives one report even if several
        // arguments are wrong.
        if (args[i].kind != want) {
            Code_Error_Report("Illegal argument type", 0);
            return false;
        }
    }
    return true;
}

namespace {

// The common frame: preset, check, and Steam must be up.
bool Begin(VMValue* result, int32_t argc, const VMValue* args, const char* kinds, bool textResult = false) {
    // Stored before the checks, so a refused call still returns a defined value of the type the
    // script expects.
    if (textResult) Result_String(result, "");
    else Result_Real(result, -1);
    // The length of the kind string is the expected count: "srr" means three arguments, a text and
    // two numbers. The arguments are checked before Steam is asked about, so a wrong call is
    // reported even while Steam is off.
    return Steam_CheckArgs(argc, args, static_cast<int32_t>(std::strlen(kinds)), kinds) && Steam_IsInitialised();
}

// Reads the text field directly, which is meaningful only once Begin has confirmed that the
// argument is a string. A null text is passed on as an empty one.
const char* S(const VMValue* args, int i) { return args[i].str != nullptr ? args[i].str : ""; }
int32_t Rounded(const VMValue* args, int i) { return Arg_Int(args, i); }
// Kept apart from Rounded because the two use different conversions to a whole number. The overlay
// routine is the one that takes this form.
int32_t Truncated(const VMValue* args, int i) { return Arg_IntTrunc(args, i); }

// The expression is pasted behind the Begin test, so its arguments are converted and the Steam
// layer is called only after a successful check. An expression may therefore index args freely
// within the length of its kind string.
#define STEAM_ROUTINE(name, kinds, expr)                                          \
    void name(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) { \
        (void)args;                                                               \
        if (Begin(result, argc, args, kinds)) Result_Real(result, (expr));        \
    }

// In each line below, the letters and the expression must agree: S belongs to an 's' position, and
// the numeric conversions and args[i].real belong to an 'r' position. A changed letter string also
// needs the matching count in InitSteamFunctions.
STEAM_ROUTINE(F_SteamActivateOverlay, "r", Steam_ActivateOverlay(Truncated(args, 0)))
STEAM_ROUTINE(F_SteamIsOverlayEnabled, "", Steam_IsOverlayEnabled())
STEAM_ROUTINE(F_SteamIsOverlayActivated, "", Steam_IsOverlayActivated())
STEAM_ROUTINE(F_SteamIsCloudEnabledForApp, "", Steam_IsCloudEnabledForApp())
STEAM_ROUTINE(F_SteamIsCloudEnabledForAccount, "", Steam_IsCloudEnabledForAccount())
STEAM_ROUTINE(F_SteamFilePersisted, "s", Steam_FilePersisted(S(args, 0)))
STEAM_ROUTINE(F_SteamGetQuotaTotal, "", Steam_GetQuotaTotal())
STEAM_ROUTINE(F_SteamGetQuotaFree, "", Steam_GetQuotaFree())
STEAM_ROUTINE(F_SteamFileWriteFile, "ss", Steam_FileWriteFile(S(args, 0), S(args, 1)))
STEAM_ROUTINE(F_SteamFileDelete, "s", Steam_FileDelete(S(args, 0)))
STEAM_ROUTINE(F_SteamFileExists, "s", Steam_FileExists(S(args, 0)))
STEAM_ROUTINE(F_SteamFileSize, "s", Steam_FileSize(S(args, 0)))
STEAM_ROUTINE(F_SteamFileShare, "s", Steam_FileShare(S(args, 0)))
STEAM_ROUTINE(F_SteamPublishWorkshopFile, "ssss",
              Steam_PublishWorkshopFile(S(args, 0), S(args, 1), S(args, 2), S(args, 3)))
STEAM_ROUTINE(F_SteamIsScreenshotRequested, "", Steam_IsScreenshotRequested())
STEAM_ROUTINE(F_SteamSendScreenshot, "srr", Steam_SendScreenshot(S(args, 0), Rounded(args, 1), Rounded(args, 2)))
STEAM_ROUTINE(F_SteamIsUserLoggedOn, "", Steam_IsUserLoggedOn())
STEAM_ROUTINE(F_SteamGetUserSteamId, "", Steam_GetUserSteamID())
STEAM_ROUTINE(F_SteamSetAchievement, "s", Steam_SetAchievement(S(args, 0)))
STEAM_ROUTINE(F_SteamGetAchievement, "s", Steam_GetAchievement(S(args, 0)))
STEAM_ROUTINE(F_SteamClearAchievement, "s", Steam_ClearAchievement(S(args, 0)))
STEAM_ROUTINE(F_SteamSetStatInt, "sr", Steam_SetStatInt(S(args, 0), Rounded(args, 1)))
STEAM_ROUTINE(F_SteamSetStatFloat, "sr", Steam_SetStatFloat(S(args, 0), static_cast<float>(args[1].real)))
STEAM_ROUTINE(F_SteamSetStatAvgRate, "srr",
              Steam_SetStatAvgRate(S(args, 0), static_cast<float>(args[1].real), args[2].real))
STEAM_ROUTINE(F_SteamGetStatInt, "s", Steam_GetStatInt(S(args, 0)))
STEAM_ROUTINE(F_SteamGetStatFloat, "s", Steam_GetStatFloat(S(args, 0)))
STEAM_ROUTINE(F_SteamGetStatAvgRate, "s", Steam_GetStatAvgRate(S(args, 0)))
STEAM_ROUTINE(F_SteamStatsReady, "", Steam_StatsReady())
STEAM_ROUTINE(F_SteamCreateLeaderboard, "srr",
              Steam_CreateLeaderboard(S(args, 0), Rounded(args, 1), Rounded(args, 2)))
STEAM_ROUTINE(F_SteamUploadScore, "sr", Steam_UploadScore(S(args, 0), Rounded(args, 1)))
STEAM_ROUTINE(F_SteamDownloadScoresAroundUser, "srr",
              Steam_DownloadScoresAroundUser(S(args, 0), Rounded(args, 1), Rounded(args, 2)))
STEAM_ROUTINE(F_SteamDownloadScores, "srr", Steam_DownloadScores(S(args, 0), Rounded(args, 1), Rounded(args, 2)))
STEAM_ROUTINE(F_SteamDownloadFriendsScores, "s", Steam_DownloadFriendsScores(S(args, 0)))

void F_SteamGetPersonaName(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // The final true selects the empty-text fallback, so a script gets a text here even when Steam
    // is off.
    if (Begin(result, argc, args, "", true)) Result_String(result, Steam_GetPersonaName());
}

// Goes around Begin on purpose of its result: with Steam off the answer is false rather than -1,
// and arguments are not checked.
void F_SteamInitialised(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Bool(result, Steam_IsInitialised());
}

// The size is the game's: it is held to the text's own length, so the
// client never reads past the string.
void F_SteamFileWrite(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (!Begin(result, argc, args, "ssr")) return;
    const char* data = S(args, 1);
    // The length runs to the first zero byte, which is the most that can be written from a script
    // text.
    const size_t length = std::strlen(data);
    int32_t size = Rounded(args, 2);
    // Must come before the comparison below. Cast to size_t, a size of -1 would become a huge
    // number and be cut to the full length, writing the whole text instead of nothing.
    if (size < 0) size = 0;
    // For the text "hello", a size of 10 becomes 5, while a size of 3 stays 3 and writes only
    // "hel".
    if (static_cast<size_t>(size) > length) size = static_cast<int32_t>(length);
    Result_Real(result, Steam_FileWrite(S(args, 0), data, size));
}

void F_SteamFileRead(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (!Begin(result, argc, args, "s", true)) return;
    char* text = Steam_FileRead(S(args, 0));
    // A null answer leaves the empty text that Begin stored. Otherwise the buffer is passed to the
    // result through Result_TakeString and is not freed here.
    if (text != nullptr) Result_TakeString(result, text);
}

// Both resets keep the preset -1 whatever the client answers.
void F_SteamResetAllStats(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // The script cannot tell a completed reset from a refused one by the result, since both give
    // -1.
    if (Begin(result, argc, args, "")) Steam_ResetAllStats();
}
void F_SteamResetAllStatsAchievements(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (Begin(result, argc, args, "")) Steam_ResetAllStatsAchievements();
}

}  // namespace

// Registration does not depend on how Steam_Init turned out. The names exist either way, and while
// Steam is off the routines behind them answer with their fallback values.
void InitSteamFunctions() {
    Steam_Init();
    // Each count must equal the length of the routine's kind string, because Begin demands an
    // exact match: F_SteamFileWrite checks "ssr" and is registered with 3. A differing pair would
    // make each call with the registered count fail.
    Code_Function_Register("steam_activate_overlay", F_SteamActivateOverlay, 1);
    Code_Function_Register("steam_is_overlay_enabled", F_SteamIsOverlayEnabled, 0);
    Code_Function_Register("steam_is_overlay_activated", F_SteamIsOverlayActivated, 0);
    Code_Function_Register("steam_get_persona_name", F_SteamGetPersonaName, 0);
    // This is the one routine here that skips the argument check, so its count is not compared
    // with anything in its body.
    Code_Function_Register("steam_initialised", F_SteamInitialised, 0);
    Code_Function_Register("steam_is_cloud_enabled_for_app", F_SteamIsCloudEnabledForApp, 0);
    Code_Function_Register("steam_is_cloud_enabled_for_account", F_SteamIsCloudEnabledForAccount, 0);
    Code_Function_Register("steam_file_persisted", F_SteamFilePersisted, 1);
    Code_Function_Register("steam_get_quota_total", F_SteamGetQuotaTotal, 0);
    Code_Function_Register("steam_get_quota_free", F_SteamGetQuotaFree, 0);
    Code_Function_Register("steam_file_write", F_SteamFileWrite, 3);
    Code_Function_Register("steam_file_write_file", F_SteamFileWriteFile, 2);
    Code_Function_Register("steam_file_read", F_SteamFileRead, 1);
    Code_Function_Register("steam_file_delete", F_SteamFileDelete, 1);
    Code_Function_Register("steam_file_exists", F_SteamFileExists, 1);
    Code_Function_Register("steam_file_size", F_SteamFileSize, 1);
    Code_Function_Register("steam_file_share", F_SteamFileShare, 1);
    Code_Function_Register("steam_publish_workshop_file", F_SteamPublishWorkshopFile, 4);
    Code_Function_Register("steam_is_screenshot_requested", F_SteamIsScreenshotRequested, 0);
    Code_Function_Register("steam_send_screenshot", F_SteamSendScreenshot, 3);
    Code_Function_Register("steam_is_user_logged_on", F_SteamIsUserLoggedOn, 0);
    Code_Function_Register("steam_get_user_steam_id", F_SteamGetUserSteamId, 0);
    Code_Function_Register("steam_set_achievement", F_SteamSetAchievement, 1);
    Code_Function_Register("steam_get_achievement", F_SteamGetAchievement, 1);
    Code_Function_Register("steam_clear_achievement", F_SteamClearAchievement, 1);
    Code_Function_Register("steam_set_stat_int", F_SteamSetStatInt, 2);
    Code_Function_Register("steam_set_stat_float", F_SteamSetStatFloat, 2);
    Code_Function_Register("steam_set_stat_avg_rate", F_SteamSetStatAvgRate, 3);
    Code_Function_Register("steam_get_stat_int", F_SteamGetStatInt, 1);
    Code_Function_Register("steam_get_stat_float", F_SteamGetStatFloat, 1);
    Code_Function_Register("steam_get_stat_avg_rate", F_SteamGetStatAvgRate, 1);
    Code_Function_Register("steam_reset_all_stats", F_SteamResetAllStats, 0);
    Code_Function_Register("steam_reset_all_stats_achievements", F_SteamResetAllStatsAchievements, 0);
    Code_Function_Register("steam_stats_ready", F_SteamStatsReady, 0);
    Code_Function_Register("steam_create_leaderboard", F_SteamCreateLeaderboard, 3);
    Code_Function_Register("steam_upload_score", F_SteamUploadScore, 2);
    Code_Function_Register("steam_download_scores_around_user", F_SteamDownloadScoresAroundUser, 3);
    Code_Function_Register("steam_download_scores", F_SteamDownloadScores, 3);
    Code_Function_Register("steam_download_friends_scores", F_SteamDownloadFriendsScores, 1);
}
