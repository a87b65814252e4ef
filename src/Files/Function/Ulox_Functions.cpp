// The platform-services family's frame and information: its start-up, the
// per-step duties and shutdown, the pause event, the script-callback queue,
// release mode and game switching, the platform variables and constants, and
// what the family tells about the system and the device.
#include "Files/Function/Ulox_Functions.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_IAP.h"
#include "Files/Function/Function_Services.h"
#include "Files/Function/Ulox_Digest.h"
#include "Files/Function/Ulox_PostQueue.h"
#include "Files/Function/Win32/Ulox_FunctionsM.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/IO/IO_Main.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Platform/Thread.h"
#include "Files/Platform/Timing.h"
#include "Files/Run/Run_Load.h"
#include "Files/Run/Run_StepServices.h"
#include "Files/Script/Script_Main.h"
#include "Files/Support/DS_Queue.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Main.h"
#include "Larkspire.h"
#include "Win32/LarkspireM.h"

namespace {

// Answers scripts' questions about the system from tables, OS calls and fixed values, and carries
// two pieces of state from one step to the next: the pause flags and a locked queue of script
// calls. InitUloxFunctions resets the pause flags and registers the built-ins.
// PlatformServices_Tick then moves a raised pause into view for one step and ends it at the next
// tick. ScriptCallbacks_Post flattens calls into the queue, and ScriptCallbacks_Process drains it
// and runs them outside the lock. PlatformServices_Shutdown saves the post queue before emptying
// both queues.
struct LanguageRow {
    int32_t id;
    const char* code;
};

// Scanned in order: the second 0x2E and 0x03 rows are never reached.
const LanguageRow kLanguages[] = {
    {0x36, "af"}, {0x1C, "sq"}, {0x84, "gsw"}, {0x5E, "am"}, {0x01, "ar"}, {0x2B, "hy"}, {0x4D, "as"}, {0x2C, "az"},
    {0x6D, "ba"}, {0x2D, "eu"}, {0x23, "be"}, {0x45, "bn"}, {0x7E, "br"}, {0x02, "bg"}, {0x92, "ku"}, {0x5C, "chr"},
    {0x03, "ca"}, {0x04, "zh"}, {0x83, "co"}, {0x1A, "hr"}, {0x05, "cs"}, {0x06, "da"}, {0x8C, "prs"}, {0x65, "dv"},
    {0x13, "nl"}, {0x09, "en"}, {0x25, "et"}, {0x38, "fo"}, {0x64, "fil"}, {0x0B, "fi"}, {0x0C, "fr"}, {0x62, "fy"},
    {0x56, "gl"}, {0x37, "ka"}, {0x07, "de"}, {0x08, "el"}, {0x6F, "kl"}, {0x47, "gu"}, {0x68, "ha"}, {0x75, "haw"},
    {0x0D, "he"}, {0x39, "hi"}, {0x0E, "hu"}, {0x0F, "is"}, {0x70, "ig"}, {0x21, "id"}, {0x5D, "iu"}, {0x3C, "ga"},
    {0x34, "xh"}, {0x35, "zu"}, {0x10, "it"}, {0x11, "ja"}, {0x4B, "kn"}, {0x3F, "kk"}, {0x53, "kh"}, {0x86, "qut"},
    {0x87, "rw"}, {0x57, "kok"}, {0x12, "ko"}, {0x40, "ky"}, {0x54, "lo"}, {0x26, "lv"}, {0x27, "lt"}, {0x2E, "dsb"},
    {0x6E, "lb"}, {0x2F, "mk"}, {0x3E, "ms"}, {0x4C, "ml"}, {0x3A, "mt"}, {0x81, "mi"}, {0x7A, "arn"}, {0x4E, "mr"},
    {0x7C, "moh"}, {0x50, "mn"}, {0x61, "ne"}, {0x14, "no"}, {0x82, "oc"}, {0x48, "or"}, {0x63, "ps"}, {0x15, "pl"},
    {0x16, "pt"}, {0x67, "ff"}, {0x46, "pa"}, {0x6B, "quz"}, {0x18, "ro"}, {0x17, "rm"}, {0x19, "ru"}, {0x85, "sah"},
    {0x3B, "smn"}, {0x4F, "sa"}, {0x6C, "nso"}, {0x32, "tn"}, {0x5B, "si"}, {0x1B, "sk"}, {0x24, "sl"}, {0x0A, "es"},
    {0x41, "sw"}, {0x1D, "sv"}, {0x5A, "syr"}, {0x28, "tg"}, {0x5F, "tzm"}, {0x49, "ta"}, {0x44, "tt"}, {0x4A, "te"},
    {0x1E, "th"}, {0x51, "bo"}, {0x73, "ti"}, {0x1F, "tr"}, {0x42, "tk"}, {0x22, "uk"}, {0x2E, "hsb"}, {0x20, "ur"},
    {0x80, "ug"}, {0x43, "uz"}, {0x03, "ca"}, {0x2A, "vi"}, {0x52, "cy"}, {0x88, "wo"}, {0x78, "ii"}, {0x6A, "yo"},
};
// Pins the row count, so a row lost or added by accident stops the build; change the number
// together with the table.
static_assert(sizeof kLanguages / sizeof kLanguages[0] == 120);

// Values need not be unique: os_win32 and os_windows are both 0, and so are asset_object and
// of_challenge_win. A value can therefore not be turned back into one name.
struct PlatformConstant {
    const char* name;
    double value;
};

// In registration order.
const PlatformConstant kPlatformConstants[] = {
    {"os_unknown", -1},
    {"os_win32", 0},
    {"os_windows", 0},
    {"os_macosx", 1},
    {"os_psp", 2},
    {"os_ios", 3},
    {"os_android", 4},
    {"os_symbian", 5},
    {"os_linux", 6},
    {"os_winphone", 7},
    {"os_tizen", 8},
    {"os_win8native", 9},
    {"os_llvm_win32", 65536},
    {"os_llvm_macosx", 65537},
    {"os_llvm_psp", 65538},
    {"os_llvm_ios", 65539},
    {"os_llvm_android", 65540},
    {"os_llvm_symbian", 65541},
    {"os_llvm_linux", 65542},
    {"os_llvm_winphone", 65543},
    {"device_ios_unknown", -1},
    {"device_ios_iphone", 0},
    {"device_ios_iphone_retina", 1},
    {"device_ios_ipad", 2},
    {"device_ios_ipad_retina", 3},
    {"device_ios_iphone5", 4},
    {"device_emulator", 256},
    {"device_tablet", 2},
    {"browser_not_a_browser", -1},
    {"browser_unknown", 0},
    {"browser_ie", 1},
    {"browser_firefox", 2},
    {"browser_chrome", 3},
    {"browser_safari", 4},
    {"browser_safari_mobile", 5},
    {"browser_opera", 6},
    {"browser_android_default", 7},
    {"browser_windows_store", 8},
    {"browser_tizen", 9},
    {"browser_ie_mobile", 10},
    {"of_challenge_win", 0},
    {"of_challenge_lose", 1},
    {"of_challenge_tie", 2},
    {"leaderboard_type_number", 0},
    {"leaderboard_type_time_mins_secs", 1},
    {"achievement_our_info", 1002},
    {"achievement_friends_info", 1003},
    {"achievement_leaderboard_info", 1004},
    {"achievement_achievement_info", 1005},
    {"achievement_pic_loaded", 1006},
    {"achievement_challenge_completed", 1007},
    {"achievement_challenge_completed_by_remote", 1008},
    {"achievement_challenge_received", 1009},
    {"achievement_challenge_list_received", 1010},
    {"achievement_challenge_launched", 1011},
    {"achievement_filter_all_players", 0},
    {"achievement_filter_friends_only", 1},
    {"achievement_type_achievement_challenge", 0},
    {"achievement_type_achievement_score", 1},
    {"asset_unknown", -1},
    {"asset_object", 0},
    {"asset_sprite", 1},
    {"asset_sound", 2},
    {"asset_room", 3},
    {"asset_background", 4},
    {"asset_path", 5},
    {"asset_script", 6},
    {"asset_font", 7},
    {"asset_timeline", 8},
    {"ds_type_map", 1},
    {"ds_type_list", 2},
    {"ds_type_stack", 3},
    {"ds_type_queue", 4},
};
// Guards the table against a dropped or doubled row; a deliberate change to the table has to
// change this number too.
static_assert(sizeof kPlatformConstants / sizeof kPlatformConstants[0] == 73);

// ---- platform variables ----

bool ReadReal(VMValue* out, double value) {
    Value_SetReal(out, value);
    return true;
}
// The same as os_windows: games take their desktop branch.
bool GV_OsType(CInstance*, int32_t, VMValue* out) { return ReadReal(out, 0); }
// -1 is the value of device_ios_unknown in the constants table, so comparisons with the device
// names all fail except that one.
bool GV_OsDevice(CInstance*, int32_t, VMValue* out) { return ReadReal(out, -1); }
bool GV_OsVersion(CInstance*, int32_t, VMValue* out) { return ReadReal(out, OS_GetVersion()); }
// Matches browser_not_a_browser, which lets a game tell this platform from a web one.
bool GV_OsBrowser(CInstance*, int32_t, VMValue* out) { return ReadReal(out, -1); }
// Both browser sizes come from the back buffer in g_DisplayState and are read afresh at each
// access, so they follow a change of its size.
bool GV_BrowserWidth(CInstance*, int32_t, VMValue* out) { return ReadReal(out, g_DisplayState.backBufferWidth); }
bool GV_BrowserHeight(CInstance*, int32_t, VMValue* out) { return ReadReal(out, g_DisplayState.backBufferHeight); }

// ---- information ----

bool NoArguments(int32_t argc) {
    // Reports the wrong count itself, so a caller only has to skip its answer. Several routines
    // below ignore the return value because they have nothing to answer anyway.
    if (argc == 0) return true;
    Code_Error_Report("Illegal argument count", 0);
    return false;
}

void F_OsGetConfig(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue*) {
    // The empty text goes in first so that a call with a wrong count still leaves a text, not a
    // number, in the result.
    Result_String(result, "");
    if (NoArguments(argc)) Result_String(result, Package_ConfigName());
}
// No information map on this platform.
void F_OsGetInfo(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) { Result_Real(result, -1); }
// Looks the system's language identifier up in kLanguages; 0x09 gives "en", and an identifier
// outside the table gives "--".
void F_OsGetLanguage(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_String(result, Ulox_LanguageCode(OS_GetUserLanguageId()));
}
void F_OsGetRegion(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    char region[16];
    // The buffer's size goes along with it, so the region text is limited to 16 bytes, its ending
    // zero included.
    OS_GetUserRegion(region, sizeof region);
    Result_String(result, region);
}
void F_GetTimer(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue*) {
    // On a wrong count the result is not written at all and keeps whatever the caller put there.
    if (NoArguments(argc)) Result_Real(result, double(Timing_Time()));
}
// Never writes the result: the script gets the value that was preset before the call, and the only
// visible effect is the report for a wrong count.
void F_UloxGetPlatform(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue*) { NoArguments(argc); }
void F_UloxGetDevice(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue*) {
    if (NoArguments(argc)) Result_Real(result, -1);
}
void F_UloxGetCPUDetails(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue*) { NoArguments(argc); }
void F_UloxGetSessionKey(VMValue*, CInstance*, CInstance*, int32_t, VMValue*) {}
// Game code runs on the interpreters, never compiled to machine code.
void F_CodeIsCompiled(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue*) { NoArguments(argc); }
void F_OsIsNetworkConnected(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Bool(result, OS_IsNetworkConnected());
}
// Any call but one with exactly one real does nothing and reports nothing.
void F_OsPowersaveEnable(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // Script truth is a real above 0.5, so 1 turns power saving on while 0.5 and 0 turn it off.
    // The count is tested first because args[0] may not exist otherwise.
    if (argc == 1 && Value_Kind(&args[0]) == VALUE_REAL) OS_PowerSaveEnable(args[0].real > 0.5);
}
void F_OsLockOrientation(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (argc == 1 && Value_Kind(&args[0]) == VALUE_REAL) OS_LockOrientation(args[0].real > 0.5);
}
// Focus or not, the answer on this platform is 1.
void F_WindowHasFocus(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) { Result_Real(result, 1); }
void F_DisplayGetDpiX(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    // The argument picks the axis: 0 for horizontal here, 1 for vertical in F_DisplayGetDpiY.
    Result_Real(result, OS_GetDisplayDpi(0));
}
void F_DisplayGetDpiY(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Real(result, OS_GetDisplayDpi(1));
}

// ---- pause event ----

bool g_pausePending = false;
// What scripts see. It changes only in PauseEvent_FrameUpdate and at start-up, so the answer stays
// the same between two ticks even when a pause is raised in between.
bool g_paused = false;

void F_OsIsPaused(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue*) {
    if (NoArguments(argc)) Result_Bool(result, g_paused);
}

// ---- release mode and game switching ----

void F_ZqkReleaseMode(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // A wrong count and an argument that is not a real are refused alike, and the mode stays as it
    // was.
    if (argc != 1 || Value_Kind(&args[0]) != VALUE_REAL) {
        Code_Error_Show("Too few arguments to zqk_release_mode()", 0);
        return;
    }
    Runner_SetReleaseMode(args[0].real > 0.5);
}

// The save-area copy when one exists, else the game's own, else where the
// save area would hold it.
void ResolveGameFile(const char* name, char* path) {
    // No size is passed for path, so callers must hand over a buffer of LOADSAVE_PATH_MAX
    // characters, as F_PlayerRun does. The save area is asked first so that a file written there
    // overrides the one of the same name shipped with the game.
    if (LoadSave_SaveFileExists(name)) LoadSave_GetSavePath(path, name);
    else if (LoadSave_BundleFileExists(name)) LoadSave_GetBundlePath(path, name);
    else LoadSave_GetSavePath(path, name);
}

void F_PlayerRun(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // Only the first argument must be a text. The second is read more loosely below, where a
    // missing or empty name selects a default.
    if (argc != 2 || !Arg_IsString(args, 0)) {
        Code_Error_Show("Incorrect arguments to player_run()", 0);
        return;
    }
    char game[LOADSAVE_PATH_MAX];
    ResolveGameFile(Arg_Text(args, 0), game);
    if (game[0] == '\0') {
        // A name that may be read from nowhere: no path to run.
        Code_Error_Show("Incorrect arguments to player_run()", 0);
        return;
    }
    // Zeroed so that an unused exit name reads as an empty text in the test below.
    char exitGame[LOADSAVE_PATH_MAX] = {};
    const char* exitName = Arg_Text(args, 1);
    if (exitName != nullptr && exitName[0] != '\0') ResolveGameFile(exitName, exitGame);
    // Without a usable exit name the current game becomes the one to return to:
    // player_run("b.win", "") asks for b.win and then g_GameFileName. This also catches an exit
    // name that resolved to an empty path. If g_GameFileName is null as well, the request carries
    // an empty exit name.
    if (exitGame[0] == '\0' && g_GameFileName != nullptr)
        std::snprintf(exitGame, sizeof exitGame, "%s", g_GameFileName);
    Runner_SetRestartRequest(game, exitGame);
}

// ---- script callbacks ----

Mutex g_callbacksLock("ScriptCallbacksMutex");
// Created by the first post and deleted by ScriptCallbacks_Clear; null means that nothing is
// queued. Touch it only while a CallbacksLock is alive.
CDS_Queue* g_callbacks = nullptr;

// Holds the mutex for the length of a scope, so the early return in ScriptCallbacks_Process
// releases it too.
struct CallbacksLock {
    CallbacksLock() { g_callbacksLock.Lock(); }
    ~CallbacksLock() { g_callbacksLock.Unlock(); }
};

// Queued calls run with this blank instance as self and other: they belong
// to no instance of the game.
CInstance* CallbackInstance() {
    // Made on first use and never deleted; the same instance serves every queued call.
    static CInstance* instance = new CInstance();
    return instance;
}

}  // namespace

// ---- the language table ----

int32_t Ulox_LanguageId(const char* code) {
    // 0 can stand for "no such code" because no row of the table has that identifier.
    if (code == nullptr) return 0;
    // The comparison is exact, case included: "en" gives 9 but "EN" gives 0. Codes that share an
    // identifier do not survive a round trip: "hsb" gives 0x2E, and Ulox_LanguageCode turns 0x2E
    // into "dsb", the earlier row.
    for (const LanguageRow& row : kLanguages)
        if (std::strcmp(row.code, code) == 0) return row.id;
    return 0;
}

// Expects the primary identifier alone. A full Windows language identifier such as 0x0409 matches
// no row and gives "--", so the sublanguage bits have to be removed before the call. The returned
// text is a literal, never null, and must not be freed.
const char* Ulox_LanguageCode(int32_t id) {
    for (const LanguageRow& row : kLanguages)
        if (row.id == id) return row.code;
    return "--";
}

// ---- variables and constants ----

void InitOSVariables() {
    Variable_BuiltIn_Add("os_type", GV_OsType, nullptr);
    Variable_BuiltIn_Add("os_device", GV_OsDevice, nullptr);
    Variable_BuiltIn_Add("os_version", GV_OsVersion, nullptr);
    Variable_BuiltIn_Add("os_browser", GV_OsBrowser, nullptr);
    Variable_BuiltIn_Add("browser_width", GV_BrowserWidth, nullptr);
    Variable_BuiltIn_Add("browser_height", GV_BrowserHeight, nullptr);
}

void InitPlatformConstants() {
    // Runs before the table is registered, so whatever the hook does comes ahead of the constants
    // below.
    PlatformServices_ConstantsHook();
    for (const PlatformConstant& c : kPlatformConstants) Code_Constant_AddReal(c.name, c.value);
}

// ---- the pause event ----

void OS_RaisePauseEvent() {
    // Only marks the pause as pending; scripts see it after the next PauseEvent_FrameUpdate.
    // Several raises before that update merge into one pause.
    DebugConsole->Output("OS has raised a pause event\n");
    g_pausePending = true;
}

void PauseEvent_FrameUpdate() {
    // Pending is tested before paused, so each raise is visible for one full step. A raise before
    // tick 1 sets g_paused at tick 1, and tick 2 clears it. If another raise arrives between the
    // two, tick 2 keeps g_paused set and tick 3 clears it.
    if (g_pausePending) {
        DebugConsole->Output("Pause event has been registered for this frame\n");
        g_paused = true;
        g_pausePending = false;
    } else if (g_paused) {
        DebugConsole->Output("Pause event has been unregistered\n");
        g_paused = false;
    }
}

bool OS_IsPaused() { return g_paused; }

// ---- script callbacks ----

void ScriptCallbacks_Post(int32_t script, int32_t count, const VMValue* values) {
    // Held for the whole record. The queue is flat, so values posted by another thread in the
    // middle of it would be read as part of this call.
    CallbacksLock lock;
    if (g_callbacks == nullptr) g_callbacks = new CDS_Queue();
    // A record is the script index, the count, then the values. Posting script 12 with 3.5 and
    // "ab" queues 12, 2, 3.5, "ab". ScriptCallbacks_Process reads the same layout, so the two must
    // change together. Reusing v for each real relies on Enqueue keeping its own copy.
    VMValue v{};
    Value_SetReal(&v, script);
    g_callbacks->Enqueue(&v);
    Value_SetReal(&v, count);
    g_callbacks->Enqueue(&v);
    // With a count of zero or less no value is read, so values may then be null.
    for (int32_t i = 0; i < count; ++i) {
        if (Value_Kind(&values[i]) == VALUE_STRING) g_callbacks->Enqueue(&values[i]);
        else {
            Value_SetReal(&v, Arg_Real(values, i));
            g_callbacks->Enqueue(&v);
        }
    }
}

void ScriptCallbacks_Process() {
    // Take the queued calls out first: a script that queues another call
    // must not wait on the lock its own run holds.
    std::vector<VMValue> calls;
    {
        CallbacksLock lock;
        if (g_callbacks == nullptr) return;
        while (!g_callbacks->Empty()) {
            VMValue copy{};
            // Copies into a zeroed value so that the local list owns its contents independently of
            // the queue; they are released at the end of the function.
            Value_Copy(&copy, g_callbacks->Dequeue());
            calls.push_back(copy);
        }
    }
    size_t at = 0;
    auto next = [&]() -> VMValue* { return at < calls.size() ? &calls[at++] : nullptr; };
    // Calls that scripts post while this loop runs land in the queue, not in this list, and wait
    // for the next ScriptCallbacks_Process. A script that posts itself again therefore cannot keep
    // the loop going forever.
    while (at < calls.size()) {
        const VMValue* index = next();
        const VMValue* countValue = next();
        // A record that ends after its index counts as having no arguments.
        const int32_t count = countValue != nullptr ? Real_TruncToInt32(Arg_Real(countValue, 0)) : 0;
        std::vector<VMValue> args;
        // The arguments are taken before the index is judged, so a skipped call still leaves the
        // position at the start of the next record. These are plain copies whose contents stay
        // owned by calls, which is why args is not freed on its own.
        for (int32_t i = 0; i < count && at < calls.size(); ++i) args.push_back(*next());
        // A call without a usable script index goes whole.
        if (Value_Kind(index) != VALUE_REAL || index->real < 0) continue;
        VMValue result{};
        CInstance* self = CallbackInstance();
        Script_Perform(Real_TruncToInt32(index->real), self, self, int32_t(args.size()), &result,
                       args.empty() ? nullptr : args.data());
        Value_Free(&result);
        // An error in one queued script is reported here and the flag cleared, so it neither stops
        // the remaining calls nor is taken for an error of the next one.
        if (CodeErrorFlag) {
            Code_Error_Report(CodeErrorText != nullptr ? CodeErrorText : "", 0);
            CodeErrorFlag = 0;
        }
    }
    for (VMValue& v : calls) Value_Free(&v);
}

void ScriptCallbacks_Clear() {
    CallbacksLock lock;
    // Resetting the pointer lets a later post make a new queue, and makes a second clear harmless,
    // since deleting null does nothing.
    delete g_callbacks;
    g_callbacks = nullptr;
}

// ---- start-up, the step and shutdown ----

void InitUloxFunctions() {
    // The post queue is set up before its saved entries are loaded into it.
    PostQueue_Init();
    PostQueue_Load();
    InitIAPFunctions();
    PlatformServices_StartupHook();
    // Each run of a package starts with the checked routines and no pause.
    Runner_SetReleaseMode(false);
    // Clears a pause left over from the previous run, which would otherwise show up in the first
    // step of the new one.
    g_pausePending = g_paused = false;

    Ulox_RegisterInformation();
    Ulox_RegisterDevice();
    Ulox_RegisterFrame();
    Ulox_RegisterAchievements();
    InitUloxDigestFunctions();
    Ulox_RegisterMobile();
}

void PlatformServices_Tick() {
    // The hook and the post queue go first, so a pause raised during either is already visible in
    // this step and not one step later.
    PlatformServices_TickHook();
    PostQueue_Pump();
    PauseEvent_FrameUpdate();
}

void PlatformServices_Shutdown() {
    // Must come before PostQueue_Clear, or there would be nothing left to save.
    PostQueue_Save();
    PostQueue_Clear();
    ScriptCallbacks_Clear();
}

namespace {

// One script name, the routine behind it and the argument count given at registration.
struct Entry {
    const char* name;
    BuiltinRoutine routine;
    int32_t count;
};

// Takes the length separately because an array passed as a pointer loses its size; callers work it
// out with sizeof from the array itself.
void RegisterAll(const Entry* entries, size_t count) {
    for (size_t i = 0; i < count; ++i) Code_Function_Register(entries[i].name, entries[i].routine, entries[i].count);
}

}  // namespace

// Some routines are listed under two names, such as get_timer and Ulox_GetTimer. A change to such
// a routine changes both.
void Ulox_RegisterInformation() {
    static const Entry kEntries[] = {
        {"os_get_config", F_OsGetConfig, 0},
        {"Ulox_GetConfig", F_OsGetConfig, 0},
        {"os_get_info", F_OsGetInfo, 0},
        {"os_get_language", F_OsGetLanguage, 0},
        {"os_get_region", F_OsGetRegion, 0},
        {"get_timer", F_GetTimer, 0},
        {"Ulox_GetTimer", F_GetTimer, 0},
        {"Ulox_GetPlatform", F_UloxGetPlatform, 0},
        {"Ulox_GetDevice", F_UloxGetDevice, 0},
        {"Ulox_GetCPUDetails", F_UloxGetCPUDetails, 0},
        {"Ulox_GetSessionKey", F_UloxGetSessionKey, 0},
        {"code_is_compiled", F_CodeIsCompiled, 0},
        {"os_is_network_connected", F_OsIsNetworkConnected, 0},
        {"os_powersave_enable", F_OsPowersaveEnable, 1},
        {"os_lock_orientation", F_OsLockOrientation, 1},
        {"window_has_focus", F_WindowHasFocus, 0},
        {"display_get_dpi_x", F_DisplayGetDpiX, 0},
        {"display_get_dpi_y", F_DisplayGetDpiY, 0},
    };
    RegisterAll(kEntries, sizeof kEntries / sizeof kEntries[0]);
}

// os_is_paused and Ulox_OSPauseEvent share one routine, so both read g_paused and neither uses the
// event up: asking twice in a step gives the same answer.
void Ulox_RegisterFrame() {
    static const Entry kEntries[] = {
        {"os_is_paused", F_OsIsPaused, 0},
        {"Ulox_OSPauseEvent", F_OsIsPaused, 0},
        {"zqk_release_mode", F_ZqkReleaseMode, 1},
        {"player_run", F_PlayerRun, 2},
    };
    RegisterAll(kEntries, sizeof kEntries / sizeof kEntries[0]);
}
