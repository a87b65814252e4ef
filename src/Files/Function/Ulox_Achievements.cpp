// Achievement, leaderboard and cloud-save built-ins of the platform-services
// family. They hand their work to the service hooks; with no service behind
// them here, they answer as a game expects of an absent service and say so.
// A cloud service's answers come back through the request list as event 67.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Ulox_Functions.h"
#include "Files/Function/Ulox_PostQueue.h"
#include "Files/Function/Win32/Ulox_FunctionsM.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Networking/Http_Request.h"
#include "Files/Run/Run_StepServices.h"
#include "Files/Support/DS_Map.h"
#include "Platform/MemoryManager.h"

namespace {

// Checks the arguments of achievement, score and cloud calls, then passes them to the
// PlatformServices hooks. Achievement and score posts go out only while PostQueue_Available holds;
// otherwise a notice is printed, and this flag keeps it to one until registration runs again.
// Cloud calls take an async id first and return it even when the hook declines. Answers travel the
// other way: Cloud_PostAnswer wraps a status and a block of bytes in a finished request, and
// Cloud_Completion later turns that into the map a script reads.
bool g_toldNoService = false;

// Once a run, so a game that calls every step does not flood the log.
void TellNoService() {
    // The flag is set only when the notice is really printed, so calls made while a service is
    // present do not use it up.
    if (PostQueue_Available() || g_toldNoService) return;
    g_toldNoService = true;
    Console_Notice("Achievements and leaderboards are not available on this platform\n");
}

// Reports and returns false on a mismatch. Callers must stop then, because the checks after it
// index args without looking at argc again.
bool CountIs(int32_t argc, int32_t count) {
    if (argc == count) return true;
    Code_Error_Report("Illegal argument count", 0);
    return false;
}

void F_AchievementLogin(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue*) {
    if (CountIs(argc, 0)) TellNoService();
}
// The answer of CountIs is dropped on purpose: the report is all this call has to give.
void F_AchievementLogout(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue*) { CountIs(argc, 0); }
void F_AchievementAvailable(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue*) {
    // With a wrong count the result slot is left as it came.
    if (CountIs(argc, 0)) Result_Bool(result, PostQueue_Available());
}

// A name and a number, or a report.
bool NameAndNumber(int32_t argc, VMValue* args) {
    // The count goes first, since the next line reads args[0] and args[1], which a shorter call
    // does not have.
    if (!CountIs(argc, 2)) return false;
    // Both kinds must match exactly. The callers read args[1].real straight from the payload,
    // which holds for VALUE_REAL and no other kind let through here.
    if (Value_Kind(&args[0]) == VALUE_STRING && Value_Kind(&args[1]) == VALUE_REAL) return true;
    Code_Error_Report("Illegal argument type", 0);
    return false;
}

void F_AchievementPost(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (!NameAndNumber(argc, args)) return;
    TellNoService();
    // The value narrows to a 32-bit float, so whole numbers above 16777216 may be rounded:
    // 16777217 goes out as 16777216.
    if (PostQueue_Available()) PlatformServices_PostAchievement(POST_ACHIEVEMENT, Arg_Text(args, 0), float(args[1].real));
}
void F_AchievementIncrement(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (!NameAndNumber(argc, args)) return;
    TellNoService();
    // Same path as F_AchievementPost; the kind passed to the hook is what tells the two apart.
    if (PostQueue_Available())
        PlatformServices_PostAchievement(POST_ACHIEVEMENT_OTHER, Arg_Text(args, 0), float(args[1].real));
}
void F_AchievementPostScore(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (!NameAndNumber(argc, args)) return;
    TellNoService();
    // Truncated toward zero, then its low 32 bits.
    const int32_t score = int32_t(uint32_t(uint64_t(Real_TruncToInt64(args[1].real))));
    // A score of 2.9 is posted as 2 and -2.9 as -2, while 4294967301, which is 2^32 + 5, is posted
    // as 5.
    if (PostQueue_Available()) PlatformServices_PostScore(POST_SCORE, Arg_Text(args, 0), score);
}
void F_AchievementEvent(VMValue*, CInstance*, CInstance*, int32_t, VMValue*) {
    // This line is logged on each call, whereas the notice below it is held back after the first
    // time. The argument is neither checked nor used.
    OutputConsole->Output("Calling F_Ulox_AchievementEvent\n");
    TellNoService();
}
// Showing, loading and challenges: nothing to show or load without a service.
void F_AchievementService(VMValue*, CInstance*, CInstance*, int32_t, VMValue*) { TellNoService(); }

// ---- cloud saves ----

void TellNoCloud(int32_t id) {
    // Reached after the hook has declined; the caller still returns this id to the script.
    Console_NoticeOnce("cloud", "Cloud saving needs the Steam client, which is not running: request %d gets no answer\n",
                       id);
}

// Only a call without any text is refused.
bool SomeText(int32_t argc, VMValue* args) {
    if (!CountIs(argc, 2)) return false;
    // One text out of two is enough: (5, "x") passes, and TextOf later turns the 5 into an empty
    // text.
    if (Value_Kind(&args[0]) == VALUE_STRING || Value_Kind(&args[1]) == VALUE_STRING) return true;
    Code_Error_Report("Illegal argument type", 0);
    return false;
}

// An argument of another kind goes on as the empty text, never as the bytes
// of its payload read as an address.
const char* TextOf(const VMValue& value) {
    // The kind is tested before str is read, because str means nothing for a value of another
    // kind.
    return Value_Kind(&value) == VALUE_STRING && value.str != nullptr ? value.str : "";
}

void F_CloudFileSave(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (!SomeText(argc, args)) return;
    const char* name = TextOf(args[0]);
    // Starts zeroed so that an empty path after the lookups means no file was found. The save area
    // is asked before the bundle, so a saved copy hides a bundled file of the same name.
    char path[LOADSAVE_PATH_MAX] = {};
    if (name[0] == '\0') {
        // No file has the empty name (nor a number for a name).
    } else if (LoadSave_SaveFileExists(name)) {
        LoadSave_GetSavePath(path, name);
    } else if (LoadSave_BundleFileExists(name)) {
        LoadSave_GetBundlePath(path, name);
    }
    if (path[0] == '\0') {
        // Prints the name, as there is no path to show. On this and the next failure no async id
        // is taken and the result is left alone.
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    int size = 0;
    // The block returned belongs to this function and is released once its bytes are copied into
    // the text.
    unsigned char* data = LoadSave_ReadFile(path, &size);
    if (data == nullptr) {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path);
        return;
    }
    // The file goes as a text: its bytes and a zero byte.
    auto* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(size) + 1));
    std::memcpy(text, data, static_cast<size_t>(size));
    // The hook is given no length, so this zero byte is what ends the text. An empty file becomes
    // a text holding just this byte.
    text[size] = '\0';
    MemoryManager::Free(data);
    const int32_t id = Http_NextAsyncId();
    if (!PlatformServices_CloudSave(text, TextOf(args[1]))) TellNoCloud(id);
    // The text is released as soon as the hook returns, so the hook must copy it if it needs it
    // later.
    MemoryManager::Free(text);
    Result_Real(result, id);
}

void F_CloudStringSave(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (!SomeText(argc, args)) return;
    const int32_t id = Http_NextAsyncId();
    if (!PlatformServices_CloudSave(TextOf(args[0]), TextOf(args[1]))) TellNoCloud(id);
    Result_Real(result, id);
}

// Takes an id and returns it in the same way as the saves, but checks no arguments.
void F_CloudSynchronise(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    const int32_t id = Http_NextAsyncId();
    if (!PlatformServices_CloudSynchronise()) TellNoCloud(id);
    Result_Real(result, id);
}

}  // namespace

int Cloud_Completion(HTTP_REQ_CONTEXT* context, void*, int32_t* map) {
    // The block as texts: two zero bytes after it end whichever text runs last.
    const int length = context->m_pData != nullptr ? std::max(0, context->m_received.load()) : 0;
    // For the three bytes "abc" with no zero among them, first ends at index 3 and second starts
    // at index 4, which is the other added zero, so second is empty and not past the end. With no
    // data both are empty.
    std::string block(static_cast<size_t>(length) + 2, '\0');
    if (length > 0) std::memcpy(block.data(), context->m_pData, static_cast<size_t>(length));
    const char* first = block.c_str();
    const char* second = first + std::strlen(first) + 1;
    const int status = context->m_status;
    // Each map entry below is a key, a number and a text. This null fills the text place of the
    // numeric entries and stands for any text the status does not supply.
    const char* none = nullptr;
    const char* error = status < 0 ? first : none;
    // Status 0 expects two texts in a row: "done", a zero byte, then "abc" gives description
    // "done" and resultString "abc". A positive status takes the first text as the result, and a
    // negative one takes it as the error.
    const char* result = status == 0 ? second : status > 0 ? first : none;
    const char* description = status == 0 ? first : none;
    *map = DS_CreateMapWithPairs(5, "id", double(context->m_id), none, "status", double(status), none, "errorString",
                                 0.0, error, "resultString", 0.0, result, "description", 0.0, description);
    return 67;
}

// Builds a request that is already finished, with Cloud_Completion as the routine to turn it into
// an event. No pointer to it is kept or freed here.
void Cloud_PostAnswer(int32_t status, const char* data, int32_t length) {
    auto* c = new HTTP_REQ_CONTEXT(nullptr, 0, Cloud_Completion, nullptr, nullptr);
    if (data != nullptr && length > 0) {
        // The bytes are copied, so the caller keeps its own buffer. With null data or a length of
        // zero or less these fields are not set here, and the completion copes with a null
        // m_pData.
        c->m_pData = static_cast<unsigned char*>(MEM_ALLOC(static_cast<size_t>(length)));
        std::memcpy(c->m_pData, data, static_cast<size_t>(length));
        c->m_capacity = length;
        c->m_received = length;
    }
    c->m_status = status;
    // Set last, after data, lengths and status, so that code acting on the finished state finds
    // the rest filled in.
    c->m_state = HTTP_STATE_COMPLETE;
}

void Ulox_RegisterAchievements() {
    // Registering again allows the notice to be shown once more.
    g_toldNoService = false;
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int32_t count;
    };
    // Several names share a routine. F_AchievementService can serve counts from 0 to 5 because it
    // never looks at its arguments.
    static const Entry kEntries[] = {
        {"achievement_login", F_AchievementLogin, 0},
        {"Ulox_LoginAchievements", F_AchievementLogin, 0},
        {"achievement_logout", F_AchievementLogout, 0},
        {"Ulox_LogoutAchievements", F_AchievementLogout, 0},
        {"achievement_available", F_AchievementAvailable, 0},
        {"Ulox_AchievementsAvailable", F_AchievementAvailable, 0},
        {"achievement_post", F_AchievementPost, 2},
        {"Ulox_PostAchievement", F_AchievementPost, 2},
        {"achievement_increment", F_AchievementIncrement, 2},
        {"achievement_post_score", F_AchievementPostScore, 2},
        {"Ulox_PostScore", F_AchievementPostScore, 2},
        {"achievement_event", F_AchievementEvent, 1},
        {"achievement_reset", F_AchievementService, 0},
        {"achievement_show_achievements", F_AchievementService, 0},
        {"achievement_show", F_AchievementService, 2},
        {"achievement_show_leaderboards", F_AchievementService, 0},
        {"achievement_load_friends", F_AchievementService, 0},
        {"achievement_load_leaderboard", F_AchievementService, 4},
        {"achievement_get_pic", F_AchievementService, 1},
        {"achievement_get_info", F_AchievementService, 1},
        {"achievement_load_progress", F_AchievementService, 0},
        {"achievement_send_challenge", F_AchievementService, 5},
        {"achievement_get_challenges", F_AchievementService, 0},
        {"achievement_show_challenge_notifications", F_AchievementService, 3},
        {"cloud_file_save", F_CloudFileSave, 2},
        {"cloud_string_save", F_CloudStringSave, 2},
        {"cloud_synchronise", F_CloudSynchronise, 0},
    };
    for (const Entry& e : kEntries) Code_Function_Register(e.name, e.routine, e.count);
}
