// Statistics and achievements (changed only once they have arrived, stored
// from the per-step tick), and leaderboards: looked up by name, with uploads
// and downloads queued until the lookup answers; downloads come back as
// request-list contexts that raise event 69.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "Files/Base/Console.h"
#include "Files/Networking/Http_Request.h"
#include "Files/Steam/Steam_Callbacks.h"
#include "Files/Steam/Steam_Main.h"
#include "Files/Support/DS_Map.h"
#include "Platform/MemoryManager.h"

namespace {

// Connects the game's statistics and leaderboard calls to Steam's asynchronous answers. Statistics
// changes pass through Ready and MarkChanged, and the tick then stores them together. A
// leaderboard request first asks Leaderboard_FindHandle: a known handle is used at once, otherwise
// the request waits in g_queue until CLeaderboardFindHandler sends or drops it. Downloads write
// into a request context found by id, from which DownloadCompletion later builds the event's map.
// Handlers own themselves through Live() sets, and Steam_UserStats_Stop frees what is left.
constexpr int LEADERBOARD_SLOTS = 32;
// Also the index of the last slot: 0 to 30 are searched and 31 takes the overflow.
constexpr int LEADERBOARD_SEARCHED = 31;
constexpr int LEADERBOARD_MAX_ENTRIES = 100;
// Counts the terminator, so 127 characters of a name are kept.
constexpr int NAME_BYTES = 128;

ISteamUserStats* Stats() { return g_Steam.UserStats(); }
bool LoggedOn() {
    ISteamUser* user = g_Steam.User();
    return user != nullptr && user->BLoggedOn();
}
// A fixed 128-byte name, NUL-padded; a longer one is cut and terminated.
void CopyName(char (&out)[NAME_BYTES], const char* name) {
    std::memset(out, 0, sizeof out);
    // Copies at most 127 bytes; the zeroed last byte is the terminator.
    std::strncpy(out, name != nullptr ? name : "", NAME_BYTES - 1);
}
// A null name becomes an empty one, so the result can go straight to "%s" and CopyName.
const char* BoardName(SteamLeaderboard_t board) {
    const char* name = Stats()->GetLeaderboardName(board);
    return name != nullptr ? name : "";
}

// ---- statistics ----

class UserStatCallbacks {
public:
    UserStatCallbacks()
        : m_received(this, &UserStatCallbacks::OnReceived),
          m_stored(this, &UserStatCallbacks::OnStored),
          m_achievementStored(this, &UserStatCallbacks::OnAchievementStored) {}

    // Steam can report on other games too, so the handlers drop reports whose id is not this
    // app's. Without the utils interface no report is accepted.
    bool ForThisGame(uint64_t gameId) const {
        ISteamUtils* utils = g_Steam.Utils();
        return utils != nullptr && gameId == static_cast<uint64_t>(utils->GetAppID());
    }
    // A failure leaves m_ready as it was, so changes stay refused until a good answer comes.
    void OnReceived(UserStatsReceived_t* payload) {
        if (!ForThisGame(payload->m_nGameID)) return;
        if (payload->m_eResult == STEAM_RESULT_OK) {
            DebugConsole->Output("Received stats and achievements from Steam\n");
            m_ready = true;
        } else {
            DebugConsole->Output("RequestStats - failed: %d\n", payload->m_eResult);
        }
    }
    // Only logs: m_storePending was already settled by the tick from what StoreStats returned.
    void OnStored(UserStatsStored_t* payload) {
        if (!ForThisGame(payload->m_nGameID)) return;
        if (payload->m_eResult == STEAM_RESULT_OK) DebugConsole->Output("StoreStats - success\n");
        else if (payload->m_eResult == STEAM_RESULT_INVALID_PARAM)
            DebugConsole->Output("StoreStats - some failed to validate\n");
        else DebugConsole->Output("Error storing stats\n");
    }
    void OnAchievementStored(UserAchievementStored_t* payload) {
        if (!ForThisGame(payload->m_nGameID)) return;
        DebugConsole->Output("achievement store SUCCESS\n");
    }

    // Set by OnReceived and not cleared while the object lives; reading and changing statistics
    // both depend on it.
    bool m_ready = false;
    // Changes wait here for the tick, so many in one step cost a single StoreStats call.
    bool m_storePending = false;

private:
    CCallback<UserStatCallbacks, UserStatsReceived_t> m_received;
    CCallback<UserStatCallbacks, UserStatsStored_t> m_stored;
    CCallback<UserStatCallbacks, UserAchievementStored_t> m_achievementStored;
};
UserStatCallbacks* g_stats = nullptr;

// The null test covers calls made before start and after stop.
bool Ready() { return g_stats != nullptr && g_stats->m_ready; }
// Uses g_stats unchecked, so callers must have passed Ready() first.
double MarkChanged(bool changed) {
    if (!changed) return 0;
    g_stats->m_storePending = true;
    return 1;
}

// ---- the leaderboard table and the queue ----

struct LeaderboardSlot {
    // Meaningful once found is set.
    SteamLeaderboard_t handle;
    char name[NAME_BYTES];
    uint8_t found;
    // Marks that a creating lookup has gone out, so Steam_CreateLeaderboard does not send a second
    // one.
    uint8_t createRequested;
};
LeaderboardSlot g_boards[LEADERBOARD_SLOTS];
// Entries in use are packed from index 0, and the count stops at 31.
int g_boardCount = 0;

// The pointer is good until the next RemoveSlot, which can move another leaderboard into the same
// place. Handlers therefore keep the name and search again.
LeaderboardSlot* FindSlot(const char* name) {
    for (int i = 0; i < g_boardCount; ++i)
        if (std::strncmp(g_boards[i].name, name, NAME_BYTES) == 0) return &g_boards[i];
    return nullptr;
}
// Past 31 entries every new name lands in the last slot, which the search
// never reaches: such a leaderboard is never found.
LeaderboardSlot* AddSlot(const char* name, bool createRequested) {
    LeaderboardSlot* slot = &g_boards[g_boardCount];
    *slot = LeaderboardSlot{};
    CopyName(slot->name, name);
    slot->createRequested = createRequested;
    // At count 30 the new name takes slot 30 and the count becomes 31; the next takes slot 31 and
    // the count stays, so the index remains inside the array.
    if (g_boardCount < LEADERBOARD_SEARCHED) ++g_boardCount;
    return slot;
}
// Fills the gap with the last entry, so order is not kept: removing 1 of 5 copies entry 4 to index
// 1 and leaves 4.
void RemoveSlot(LeaderboardSlot* slot) {
    const int i = static_cast<int>(slot - g_boards);
    // Turns away a slot outside the searched part, such as the overflow slot.
    if (i < 0 || i >= g_boardCount) return;
    g_boards[i] = g_boards[g_boardCount - 1];
    --g_boardCount;
}

// Serves both directions: an upload uses score, a download uses kind, the range and asyncId.
struct LeaderboardRequest {
    char name[NAME_BYTES];
    bool upload;
    int32_t kind;
    int32_t score;
    int32_t rangeStart, rangeEnd;
    int asyncId;
    LeaderboardRequest* next;
};
// Owns its nodes; the newest request is at the front.
LeaderboardRequest* g_queue = nullptr;

// What the download's context holds in its data buffer.
struct LeaderboardDownloadResult {
    SteamLeaderboard_t handle;
    char name[NAME_BYTES];
    int32_t count;
    int32_t pad;
    LeaderboardEntry_t entries[LEADERBOARD_MAX_ENTRIES];
};
// The layout adds up as 8 + 128 + 4 + 4 + 100 * 32 = 3344. The struct is overlaid on a raw byte
// buffer, so it must stay plain data.
static_assert(sizeof(LeaderboardDownloadResult) == 3344);

// Handlers that wait for an answer; shutdown frees those still waiting.
template <class T>
std::set<T*>& Live() {
    // One set for each handler type, made on first use.
    static std::set<T*> live;
    return live;
}

class CLeaderboardUploadHandler {
public:
    CLeaderboardUploadHandler(SteamLeaderboard_t board, int32_t score) : m_board(board), m_score(score) {
        Live<CLeaderboardUploadHandler>().insert(this);
        Send();
    }
    ~CLeaderboardUploadHandler() { Live<CLeaderboardUploadHandler>().erase(this); }
    // Used for the first attempt and for retries, with the same stored board and score. Steam
    // keeps the better of the old and new scores.
    void Send() {
        m_result.Set(Stats()->UploadLeaderboardScore(m_board, LEADERBOARD_UPLOAD_KEEP_BEST, m_score, nullptr, 0), this,
                     &CLeaderboardUploadHandler::OnResult);
    }
    void OnResult(LeaderboardScoreUploaded_t* payload, bool ioFailure) {
        const char* name = BoardName(payload->m_hSteamLeaderboard);
        if (payload->m_bSuccess && !ioFailure) {
            DebugConsole->Output("uploaded score %d to lb %s\n", payload->m_nScore, name);
            delete this;
            // Needed because Send below would use the deleted object.
            return;
        }
        if (ioFailure) DebugConsole->Output("IO Error uploading score %d to \"%s\"\n", payload->m_nScore, name);
        else DebugConsole->Output("Failed to upload score %d to \"%s\"\n", payload->m_nScore, name);
        DebugConsole->Output("Retrying upload...\n");
        Send();
    }

private:
    SteamLeaderboard_t m_board;
    int32_t m_score;
    CCallResult<CLeaderboardUploadHandler, LeaderboardScoreUploaded_t> m_result;
};

class CLeaderboardDownloadHandler {
public:
    // Holds the id rather than the context, which may have left the request list before the answer
    // comes.
    CLeaderboardDownloadHandler(SteamAPICall_t call, int asyncId) : m_asyncId(asyncId) {
        Live<CLeaderboardDownloadHandler>().insert(this);
        m_result.Set(call, this, &CLeaderboardDownloadHandler::OnResult);
    }
    ~CLeaderboardDownloadHandler() { Live<CLeaderboardDownloadHandler>().erase(this); }
    void OnResult(LeaderboardScoresDownloaded_t* payload, bool ioFailure) {
        HTTP_REQ_CONTEXT* context = Http_FindRequest(m_asyncId);
        // The overlay below writes the whole struct, so a smaller buffer is refused.
        if (context == nullptr || context->m_capacity < static_cast<int>(sizeof(LeaderboardDownloadResult))) {
            DebugConsole->Output("ERROR: failed to identify context for leaderboard download result\n");
        } else if (ioFailure) {
            // A negative status makes DownloadCompletion build the failure map.
            context->m_status = -1;
            DebugConsole->Output("Download leaderboard scores: IO Failure\n");
            context->m_state = HTTP_STATE_COMPLETE;
        } else {
            context->m_status = 1;
            auto* out = reinterpret_cast<LeaderboardDownloadResult*>(context->m_pData);
            int count = payload->m_cEntryCount;
            // Keeps the count inside the entries array: 150 becomes 100, and the next line turns a
            // negative count into 0.
            if (count > LEADERBOARD_MAX_ENTRIES) count = LEADERBOARD_MAX_ENTRIES;
            if (count < 0) count = 0;
            out->handle = payload->m_hSteamLeaderboard;
            CopyName(out->name, BoardName(payload->m_hSteamLeaderboard));
            out->count = 0;
            DebugConsole->Output("got scores for lb:%s %d entries\n", out->name, count);
            for (int i = 0; i < count; ++i) {
                // Zeroed first, so an entry that Steam does not fill in holds no leftover data.
                out->entries[i] = LeaderboardEntry_t{};
                Stats()->GetDownloadedLeaderboardEntry(payload->m_hSteamLeaderboardEntries, i, &out->entries[i],
                                                       nullptr, 0);
            }
            out->count = count;
            // Set after the entries and count are in place, since it marks the context as
            // finished.
            context->m_state = HTTP_STATE_COMPLETE;
        }
        delete this;
    }

private:
    int m_asyncId;
    CCallResult<CLeaderboardDownloadHandler, LeaderboardScoresDownloaded_t> m_result;
};

void SendUpload(SteamLeaderboard_t board, int32_t score) { new CLeaderboardUploadHandler(board, score); }
void SendDownload(SteamLeaderboard_t board, int32_t kind, int32_t start, int32_t end, int asyncId) {
    SteamAPICall_t call =
        Stats()->DownloadLeaderboardEntries(board, static_cast<ELeaderboardDataRequest>(kind), start, end);
    new CLeaderboardDownloadHandler(call, asyncId);
}

// Ends a download that will not be sent, in the same state as an IO failure, so the game still
// gets its event.
void FailDownload(int asyncId) {
    HTTP_REQ_CONTEXT* context = Http_FindRequest(asyncId);
    if (context == nullptr) return;
    context->m_status = -1;
    context->m_state = HTTP_STATE_COMPLETE;
}

// Sends every queued request whose leaderboard now has a handle.
void SendQueued() {
    // The link is the address of the pointer leading to the current node, so unlinking works the
    // same at the head as in the middle. After a removal it stays put and already leads to the
    // next node.
    for (LeaderboardRequest** link = &g_queue; *link != nullptr;) {
        LeaderboardRequest* r = *link;
        const LeaderboardSlot* slot = FindSlot(r->name);
        // Requests for other leaderboards still being looked up stay queued.
        if (slot == nullptr || !slot->found) {
            link = &r->next;
            continue;
        }
        *link = r->next;
        if (r->upload) {
            DebugConsole->Output("Sending queued LB post: %s, %d \n", BoardName(slot->handle), r->score);
            SendUpload(slot->handle, r->score);
        } else {
            DebugConsole->Output("Sending queued LB get: %s, %d, %d, %d, %d \n", BoardName(slot->handle), r->asyncId,
                                 r->kind, r->rangeStart, r->rangeEnd);
            SendDownload(slot->handle, r->kind, r->rangeStart, r->rangeEnd, r->asyncId);
        }
        // Freed after sending, as the call above still reads its fields.
        delete r;
    }
}

// Drops every queued request for the name; waiting downloads end with -1.
void DropQueued(const char* name) {
    for (LeaderboardRequest** link = &g_queue; *link != nullptr;) {
        LeaderboardRequest* r = *link;
        if (std::strncmp(r->name, name, NAME_BYTES) != 0) {
            link = &r->next;
            continue;
        }
        *link = r->next;
        // An upload has no context waiting for an answer, so it is simply dropped.
        if (!r->upload) FailDownload(r->asyncId);
        delete r;
    }
}

// Takes ownership; SendQueued, DropQueued or Steam_UserStats_Stop deletes the request.
void Queue(LeaderboardRequest* r) {
    r->next = g_queue;
    g_queue = r;
}

class CLeaderboardFindHandler {
public:
    // The name must already have a slot, because OnResult looks there for the place to put the
    // handle.
    CLeaderboardFindHandler(const char* name, bool create, int32_t sortMethod, int32_t displayType)
        : m_create(create), m_sortMethod(sortMethod), m_displayType(displayType) {
        CopyName(m_name, name);
        Live<CLeaderboardFindHandler>().insert(this);
        Issue();
    }
    ~CLeaderboardFindHandler() { Live<CLeaderboardFindHandler>().erase(this); }
    // Works from stored members, so OnResult can repeat the same lookup after an IO failure.
    void Issue() {
        SteamAPICall_t call = m_create ? Stats()->FindOrCreateLeaderboard(m_name, m_sortMethod, m_displayType)
                                       : Stats()->FindLeaderboard(m_name);
        m_result.Set(call, this, &CLeaderboardFindHandler::OnResult);
    }
    void OnResult(LeaderboardFindResult_t* payload, bool ioFailure) {
        LeaderboardSlot* slot = FindSlot(m_name);
        // Happens when the name is not in the searched part of the table; without a slot there is
        // nowhere to keep the handle.
        if (slot == nullptr) {
            DebugConsole->Output("ERROR: failed to find entry for leaderboard: %s\n", m_name);
            delete this;
            return;
        }
        if (ioFailure) {
            DebugConsole->Output("IO Error finding leaderboard \"%s\" - retrying\n", m_name);
            Issue();
            return;
        }
        if (payload->m_bLeaderboardFound) {
            DebugConsole->Output("found leaderboard: %s\n", m_name);
            slot->handle = payload->m_hSteamLeaderboard;
            slot->found = 1;
            // The handle and found flag must be set first, since SendQueued goes by them.
            SendQueued();
        } else {
            DebugConsole->Output("Failed to find leaderboard \"%s\"\n", m_name);
            DropQueued(m_name);
            // With the slot gone, a later request for the name starts a fresh lookup.
            RemoveSlot(slot);
        }
        delete this;
    }

private:
    char m_name[NAME_BYTES];
    bool m_create;
    int32_t m_sortMethod, m_displayType;
    CCallResult<CLeaderboardFindHandler, LeaderboardFindResult_t> m_result;
};

// The handle of a found leaderboard; otherwise false, with a lookup started
// when the name is new.
bool Leaderboard_FindHandle(const char* name, SteamLeaderboard_t* handle) {
    const LeaderboardSlot* slot = FindSlot(name);
    if (slot != nullptr) {
        // A lookup is already under way, so no second one is started; the caller queues its
        // request.
        if (!slot->found) return false;
        *handle = slot->handle;
        return true;
    }
    AddSlot(name, false);
    // The two zeros go unused, because a lookup that does not create ignores the sort and display
    // settings.
    new CLeaderboardFindHandler(name, false, 0, 0);
    return false;
}

// ---- the download's event ----

void AppendEscaped(std::string* out, const char* text) {
    // Read as unsigned, so UTF-8 bytes of 0x80 and above are not negative and do not fall into the
    // control-character branch.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if (*p == '"' || *p == '\\') {
            out->push_back('\\');
            out->push_back(static_cast<char>(*p));
        } else if (*p < 0x20) {
            // A raw control character would leave the entries text unreadable
            // as JSON; it goes as its escape instead.
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", *p);
            out->append(code);
        } else {
            out->push_back(static_cast<char>(*p));
        }
    }
}

// Both paths return 69 and carry the context's id, by which the game matches the event to its
// call. The status is 0 on success and -1 on failure.
int DownloadCompletion(HTTP_REQ_CONTEXT* context, void*, int32_t* map) {
    const auto* result = reinterpret_cast<const LeaderboardDownloadResult*>(context->m_pData);
    const bool ok = context->m_status >= 0 && result != nullptr && result->count >= 0 &&
                    result->count <= LEADERBOARD_MAX_ENTRIES;
    if (!ok) {
        *map = DS_CreateMapWithPairs(5, "id", double(context->m_id), static_cast<const char*>(nullptr), "status",
                                     -1.0, static_cast<const char*>(nullptr), "lb_name", 0.0,
                                     static_cast<const char*>(nullptr), "num_entries", 0.0,
                                     static_cast<const char*>(nullptr), "entries", 0.0,
                                     static_cast<const char*>(nullptr));
        return 69;
    }
    std::string text = "{\n\"entries\": [\n";
    // Steam may have shut down since the download ended, leaving the table empty. The names then
    // come out blank while scores and ranks are kept.
    ISteamFriends* friends = Steam_IsInitialised() ? g_Steam.Friends() : nullptr;
    for (int i = 0; i < result->count; ++i) {
        const LeaderboardEntry_t& e = result->entries[i];
        const char* user = friends != nullptr ? friends->GetFriendPersonaName(e.m_steamIDUser) : nullptr;
        text += "{ \"name\":\"";
        AppendEscaped(&text, user != nullptr ? user : "");
        char tail[64];
        // Two numbers of 11 characters, such as -2147483648, make 46 characters in all, which fits
        // the 64 bytes.
        std::snprintf(tail, sizeof tail, "\" , \"score\":%d , \"rank\":%d }", e.m_nScore, e.m_nGlobalRank);
        text += tail;
        // A comma follows each entry but the last, as JSON requires.
        text += i + 1 < result->count ? ",\n" : "\n";
    }
    text += "]}";
    // One byte longer than the stored name, so it is terminated even if all 128 bytes are in use.
    char name[NAME_BYTES + 1] = {};
    std::memcpy(name, result->name, NAME_BYTES);
    *map = DS_CreateMapWithPairs(5, "id", double(context->m_id), static_cast<const char*>(nullptr), "status", 0.0,
                                 static_cast<const char*>(nullptr), "lb_name", 0.0, name, "num_entries",
                                 double(result->count), static_cast<const char*>(nullptr), "entries", 0.0,
                                 text.c_str());
    return 69;
}

// Returns the context's id, or -1 when logged off, in which case no context is made and no event
// follows.
double Download(const char* name, int32_t kind, int32_t start, int32_t end) {
    if (!LoggedOn()) {
        DebugConsole->Output("Download scores failed: must be logged on\n");
        return -1;
    }
    // The capacity is exactly what CLeaderboardDownloadHandler::OnResult demands before it writes.
    auto* context = new HTTP_REQ_CONTEXT(nullptr, static_cast<int>(sizeof(LeaderboardDownloadResult)),
                                         DownloadCompletion, nullptr, nullptr);
    const int asyncId = context->m_id;
    SteamLeaderboard_t handle = 0;
    if (Leaderboard_FindHandle(name, &handle)) {
        SendDownload(handle, kind, start, end, asyncId);
    } else {
        // The lookup was started before this is queued, but its answer is handled in a later
        // callback run, so the request is there in time.
        auto* r = new LeaderboardRequest{};
        CopyName(r->name, name);
        r->upload = false;
        r->kind = kind;
        r->rangeStart = start;
        r->rangeEnd = end;
        r->asyncId = asyncId;
        Queue(r);
    }
    return asyncId;
}

template <class T>
void FreeLive() {
    while (!Live<T>().empty()) delete *Live<T>().begin();
}

}  // namespace

void Steam_UserStats_Start() {
    // Registers the callbacks before the request goes out, so that something is listening for the
    // answer.
    g_stats = new UserStatCallbacks;
    if (ISteamUserStats* stats = Stats()) stats->RequestCurrentStats();
}

void Steam_UserStats_Stop() {
    delete g_stats;
    g_stats = nullptr;
    while (g_queue != nullptr) {
        LeaderboardRequest* next = g_queue->next;
        delete g_queue;
        g_queue = next;
    }
    FreeLive<CLeaderboardFindHandler>();
    FreeLive<CLeaderboardUploadHandler>();
    FreeLive<CLeaderboardDownloadHandler>();
    // Forgets the old handles, so names are looked up anew after a restart.
    g_boardCount = 0;
}

void Steam_UserStats_Tick() {
    if (g_stats == nullptr || !g_stats->m_ready || !g_stats->m_storePending) return;
    DebugConsole->Output("StoreStats called\n");
    // A refused store stays pending and is tried again at the next tick.
    g_stats->m_storePending = !Stats()->StoreStats();
}

double Steam_SetAchievement(const char* name) { return Ready() ? MarkChanged(Stats()->SetAchievement(name)) : 0; }
double Steam_ClearAchievement(const char* name) { return Ready() ? MarkChanged(Stats()->ClearAchievement(name)) : 0; }
double Steam_GetAchievement(const char* name) {
    bool achieved = false;
    // Needs a successful call as well as the flag, so an unknown name reads as not achieved.
    return Ready() && Stats()->GetAchievement(name, &achieved) && achieved ? 1 : 0;
}
double Steam_SetStatInt(const char* name, int32_t value) {
    // The int32_t argument selects the integer overload of SetStat; the float version below
    // selects the other.
    return Ready() ? MarkChanged(Stats()->SetStat(name, value)) : 0;
}
double Steam_SetStatFloat(const char* name, float value) {
    return Ready() ? MarkChanged(Stats()->SetStat(name, value)) : 0;
}
// Hands Steam the amount and the length of time for this stretch; Steam works out the average,
// which is read back as a float.
double Steam_SetStatAvgRate(const char* name, float count, double duration) {
    return Ready() ? MarkChanged(Stats()->UpdateAvgRateStat(name, count, duration)) : 0;
}
double Steam_GetStatInt(const char* name) {
    int32_t value = 0;
    return Ready() && Stats()->GetStat(name, &value) ? value : 0;
}
double Steam_GetStatFloat(const char* name) {
    float value = 0;
    return Ready() && Stats()->GetStat(name, &value) ? value : 0;
}
double Steam_GetStatAvgRate(const char* name) { return Steam_GetStatFloat(name); }
double Steam_ResetAllStats() {
    if (!Ready() || Stats() == nullptr) return 0;
    // False leaves the achievements alone, while true in the function below clears them too. The
    // change is marked for storing whatever the call returns.
    Stats()->ResetAllStats(false);
    return MarkChanged(true);
}
double Steam_ResetAllStatsAchievements() {
    if (!Ready() || Stats() == nullptr) return 0;
    Stats()->ResetAllStats(true);
    return MarkChanged(true);
}
double Steam_StatsReady() { return Ready() ? 1 : 0; }

// A leaderboard already found, or already being created, gives 1 at once and the sort and display
// settings are ignored.
double Steam_CreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType) {
    if (!LoggedOn()) {
        DebugConsole->Output("Create leaderboard failed: must be logged on\n");
        return 0;
    }
    LeaderboardSlot* slot = FindSlot(name);
    if (slot != nullptr && (slot->found || slot->createRequested)) return 1;
    // A plain lookup for the name is still out; a second one that may create it is sent beside it,
    // using the same slot.
    if (slot != nullptr) slot->createRequested = 1;
    else AddSlot(name, true);
    new CLeaderboardFindHandler(name, true, sortMethod, displayType);
    return 1;
}

// A result of 1 means sent or queued, not stored: a queued score is dropped if the leaderboard
// turns out not to exist.
double Steam_UploadScore(const char* name, int32_t score) {
    if (!LoggedOn()) {
        DebugConsole->Output("Upload score failed: must be logged on\n");
        return 0;
    }
    SteamLeaderboard_t handle = 0;
    if (Leaderboard_FindHandle(name, &handle)) {
        SendUpload(handle, score);
    } else {
        auto* r = new LeaderboardRequest{};
        CopyName(r->name, name);
        r->upload = true;
        r->score = score;
        Queue(r);
    }
    return 1;
}

// The range counts from the user's own rank: -4 to 5 asks for up to ten entries. At most 100 are
// kept.
double Steam_DownloadScoresAroundUser(const char* name, int32_t rangeStart, int32_t rangeEnd) {
    return Download(name, LEADERBOARD_REQUEST_AROUND_USER, rangeStart, rangeEnd);
}
double Steam_DownloadScores(const char* name, int32_t rangeStart, int32_t rangeEnd) {
    return Download(name, LEADERBOARD_REQUEST_GLOBAL, rangeStart, rangeEnd);
}
// Steam ignores the range for a friends request, so zeros are passed.
double Steam_DownloadFriendsScores(const char* name) { return Download(name, LEADERBOARD_REQUEST_FRIENDS, 0, 0); }
