// The test client library: our interface's entry points over in-memory
// statistics, leaderboards and cloud files, with results delivered at the
// next pump in the order the calls were made.
#include "steamfake/FakeSteam.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "Shim/Steam/SteamClient.h"

namespace {

// The calls log, settings and stored data live in this one object. It is a static of the library,
// so tests and the interface objects below see the same values as long as they work in the same
// loaded copy.
FakeSteamState g_stateObject;
FakeSteamState* g_state = &g_stateObject;

// One queued delivery, of two kinds. With callResult set, it goes to the single target registered
// for call, and ioFailure is handed on to it. Without it, call is 0 and the payload goes to each
// registered listener whose callback number equals id.
struct Pending {
    bool callResult;
    SteamAPICall_t call;
    int32_t id;
    std::vector<uint8_t> payload;
    bool ioFailure;
    int delay;
};
// Oldest first; the pump walks it front to back, which is what keeps deliveries in call order.
std::vector<Pending> g_pending;
// Both registries hold bare pointers and own nothing: a callback object has to unregister before
// it is destroyed, or the pump would run a dead object.
std::map<SteamAPICall_t, CCallbackBase*> g_callResults;
std::vector<CCallbackBase*> g_callbacks;
// Starts at 1 so that no call result carries 0, the value Raise stores. FakeSteam_Reset leaves
// this counter, g_nextEntries and g_nextShot running, so a number kept from before a reset does
// not match a newer one.
SteamAPICall_t g_nextCall = 1;
std::map<SteamLeaderboardEntries_t, std::vector<LeaderboardEntry_t>> g_downloads;
SteamLeaderboardEntries_t g_nextEntries = 1;
ScreenshotHandle g_nextShot = 100;

// Lines are appended in call order and are the text tests can compare, so their wording and
// spacing matter. Plain queries such as GetStat, FileRead and BLoggedOn leave no line.
void Log(const std::string& line) { g_state->calls.push_back(line); }

// Queues a payload as the answer to one call and returns the number the caller registers its
// target under. Nothing is delivered here, so the caller has until the next pump to register. The
// payload is copied as raw bytes, so T must be trivially copyable and carry k_iCallback.
template <class T>
SteamAPICall_t Later(const T& payload, bool ioFailure = false) {
    Pending p{true, g_nextCall++, T::k_iCallback, {}, ioFailure, 0};
    p.payload.resize(sizeof(T));
    std::memcpy(p.payload.data(), &payload, sizeof(T));
    g_pending.push_back(std::move(p));
    return g_pending.back().call;
}
// Queues a broadcast to listeners instead of an answer to one call. The delay counts pumps that
// pass it by; 0 means the very next one.
template <class T>
void Raise(const T& payload, int delay = 0) {
    Pending p{false, 0, T::k_iCallback, {}, false, delay};
    p.payload.resize(sizeof(T));
    std::memcpy(p.payload.data(), &payload, sizeof(T));
    g_pending.push_back(std::move(p));
}

// A board keeps the handle it was first given.
std::map<std::string, SteamLeaderboard_t> g_handles;
// Gives 0 for a board the state does not hold, which Find reports as not found. Otherwise numbers
// are handed out in the order boards are first looked up: the first gets 1, the second 2. Size
// plus one stays unique because entries are never removed singly, only all together by
// FakeSteam_Reset.
SteamLeaderboard_t BoardHandle(const std::string& name) {
    if (g_state->boards.count(name) == 0) return 0;
    auto it = g_handles.find(name);
    if (it != g_handles.end()) return it->second;
    const SteamLeaderboard_t h = g_handles.size() + 1;
    g_handles[name] = h;
    return h;
}
// The returned pointer refers to the key inside g_handles. Map nodes do not move, so it stays
// valid while other boards are added and ends with FakeSteam_Reset.
const std::string* BoardByHandle(SteamLeaderboard_t handle) {
    for (const auto& [n, h] : g_handles)
        if (h == handle) return &n;
    return nullptr;
}

// Like the interface classes after it, this one has no members of its own and exists as one static
// object, whose address the exported accessor returns. Callers must not delete it.
class Client final : public ISteamClient {
public:
    void SetWarningMessageHook(WarningHook hook) override {
        Log("SetWarningMessageHook");
        // The hook runs at once, inside this call, not at a pump. A null hook is only logged.
        if (hook != nullptr) hook(0, "fake client ready\n");
    }
} g_client;

class Friends final : public ISteamFriends {
public:
    const char* GetPersonaName() override { return g_state->persona.c_str(); }
    void ActivateGameOverlay(const char* dialog) override { Log(std::string("ActivateGameOverlay ") + dialog); }
    const char* GetFriendPersonaName(uint64_t user) override {
        // The user's own id is tested first, so the current persona wins over an entry for the
        // same id in userNames.
        if (user == g_state->userId) return g_state->persona.c_str();
        auto it = g_state->userNames.find(user);
        return it != g_state->userNames.end() ? it->second.c_str() : "[unknown]";
    }
} g_friends;

class User final : public ISteamUser {
public:
    bool BLoggedOn() override { return g_state->loggedOn; }
    uint64_t GetSteamID() override { return g_state->userId; }
} g_user;

class Utils final : public ISteamUtils {
public:
    bool IsOverlayEnabled() override { return g_state->overlayEnabled; }
    uint32_t GetAppID() override { return g_state->appId; }
} g_utils;

class Storage final : public ISteamRemoteStorage {
public:
    bool IsCloudEnabledForApp() override { return g_state->cloudForApp; }
    bool IsCloudEnabledForAccount() override { return g_state->cloudForAccount; }
    bool FilePersisted(const char* name) override { return g_state->files.count(name) != 0; }
    bool GetQuota(uint64_t* total, uint64_t* available) override {
        uint64_t used = 0;
        // Usage is summed afresh on each query, so files a test puts straight into the state count
        // too. With a total of 1000000 and files of 300 and 200 bytes, 999500 is reported as
        // available.
        for (const auto& [n, bytes] : g_state->files) used += bytes.size();
        *total = g_state->quotaTotal;
        *available = g_state->quotaTotal - used;
        return true;
    }
    bool FileForget(const char* name) override {
        Log(std::string("FileForget ") + name);
        return true;
    }
    bool FileWrite(const char* name, const void* data, int32_t size) override {
        Log(std::string("FileWrite ") + name + " " + std::to_string(size));
        // Rejected before the cast, since a negative size turned into size_t would become a huge
        // length. The attempt has been logged by then, and an existing file keeps its content.
        if (size < 0) return false;
        // The explicit length keeps zero bytes in the data; a file of the same name is replaced
        // whole.
        g_state->files[name] = std::string(static_cast<const char*>(data), static_cast<size_t>(size));
        return true;
    }
    bool SetSyncPlatforms(const char* name, int32_t platforms) override {
        Log(std::string("SetSyncPlatforms ") + name + " " + std::to_string(platforms));
        return true;
    }
    int32_t FileRead(const char* name, void* data, int32_t size) override {
        auto it = g_state->files.find(name);
        if (it == g_state->files.end() || size < 0) return 0;
        // Copies no more than the smaller of buffer and file: a 10 byte file read into 4 bytes
        // yields its first 4 and returns 4. A missing file and an empty one both return 0.
        const int32_t n = std::min<int32_t>(size, static_cast<int32_t>(it->second.size()));
        std::memcpy(data, it->second.data(), static_cast<size_t>(n));
        return n;
    }
    bool FileDelete(const char* name) override { return g_state->files.erase(name) != 0; }
    bool FileExists(const char* name) override { return g_state->files.count(name) != 0; }
    int32_t GetFileSize(const char* name) override {
        auto it = g_state->files.find(name);
        return it != g_state->files.end() ? static_cast<int32_t>(it->second.size()) : 0;
    }
    SteamAPICall_t FileShare(const char* name) override {
        Log(std::string("FileShare ") + name);
        // The outcome is whatever the test put in shareResult; the file's existence plays no part.
        return Later(RemoteStorageFileShareResult_t{g_state->shareResult, 7});
    }
    SteamAPICall_t PublishWorkshopFile(const char* file, const char* preview, uint32_t appId, const char* title,
                                       const char* description, int32_t, const char* const*, int32_t) override {
        // The fields are joined by bars so that one log line shows them all in order. Every string
        // joined here must be non-null.
        Log(std::string("PublishWorkshopFile ") + file + "|" + preview + "|" + std::to_string(appId) + "|" + title +
            "|" + description);
        return Later(RemoteStoragePublishFileResult_t{g_state->publishResult, 99});
    }
} g_storage;

class Screenshots final : public ISteamScreenshots {
public:
    void HookScreenshots(bool hook) override { Log(std::string("HookScreenshots ") + (hook ? "1" : "0")); }
    ScreenshotHandle AddScreenshotToLibrary(const char* path, const char*, int32_t width, int32_t height) override {
        Log(std::string("AddScreenshotToLibrary ") + path + " " + std::to_string(width) + " " + std::to_string(height));
        return g_nextShot++;
    }
} g_screenshots;

class UserStats final : public ISteamUserStats {
public:
    bool RequestCurrentStats() override {
        Log("RequestCurrentStats");
        // Set refuses achievement changes while this is false, so a statsResult other than 1 makes
        // SetAchievement and ClearAchievement return false.
        g_state->statsReady = g_state->statsResult == 1;
        Raise(UserStatsReceived_t{g_state->appId, g_state->statsResult}, g_state->statsDelay);
        return true;
    }
    bool StoreStats() override {
        Log("StoreStats");
        // A refused store raises nothing, so the caller learns of it from the return value alone.
        if (!g_state->storeAccepts) return false;
        Raise(UserStatsStored_t{g_state->appId, 1});
        return true;
    }
    bool SetAchievement(const char* name) override {
        Log(std::string("SetAchievement ") + name);
        return Set(name, true);
    }
    bool ClearAchievement(const char* name) override {
        Log(std::string("ClearAchievement ") + name);
        return Set(name, false);
    }
    bool GetAchievement(const char* name, bool* achieved) override {
        auto it = g_state->achievements.find(name);
        if (it == g_state->achievements.end()) return false;
        *achieved = it->second;
        return true;
    }
    bool SetStat(const char* name, int32_t value) override {
        Log(std::string("SetStat int ") + name + " " + std::to_string(value));
        g_state->intStats[name] = value;
        return true;
    }
    bool SetStat(const char* name, float value) override {
        Log(std::string("SetStat float ") + name + " " + std::to_string(value));
        g_state->floatStats[name] = value;
        return true;
    }
    bool UpdateAvgRateStat(const char* name, float count, double duration) override {
        Log(std::string("UpdateAvgRateStat ") + name);
        if (duration <= 0) return false;
        // The stat becomes the average of this one session: a count of 30 over a duration of 12
        // stores 2.5. A duration of zero or less has been turned away above, which also avoids the
        // division by zero.
        g_state->floatStats[name] = static_cast<float>(count / duration);
        return true;
    }
    bool GetStat(const char* name, int32_t* value) override {
        auto it = g_state->intStats.find(name);
        if (it == g_state->intStats.end()) return false;
        *value = it->second;
        return true;
    }
    bool GetStat(const char* name, float* value) override {
        auto it = g_state->floatStats.find(name);
        if (it == g_state->floatStats.end()) return false;
        *value = it->second;
        return true;
    }
    bool ResetAllStats(bool achievementsToo) override {
        Log(std::string("ResetAllStats ") + (achievementsToo ? "1" : "0"));
        g_state->intStats.clear();
        g_state->floatStats.clear();
        if (achievementsToo) g_state->achievements.clear();
        return true;
    }
    SteamAPICall_t FindLeaderboard(const char* name) override {
        Log(std::string("FindLeaderboard ") + name);
        return Find(name);
    }
    SteamAPICall_t FindOrCreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType) override {
        Log(std::string("FindOrCreateLeaderboard ") + name + " " + std::to_string(sortMethod) + " " +
            std::to_string(displayType));
        // Indexing creates an empty board if there is none and leaves an existing one as it is. It
        // comes before Find so that BoardHandle sees the board, and the board exists even when
        // that lookup then fails.
        g_state->boards[name];
        return Find(name);
    }
    const char* GetLeaderboardName(SteamLeaderboard_t board) override {
        const std::string* name = BoardByHandle(board);
        return name != nullptr ? name->c_str() : "";
    }
    SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t board, int32_t method, int32_t score, const int32_t*,
                                          int32_t) override {
        const std::string* name = BoardByHandle(board);
        Log("UploadLeaderboardScore " + (name ? *name : std::string("?")) + " " + std::to_string(method) + " " +
            std::to_string(score));
        LeaderboardScoreUploaded_t r{};
        r.m_hSteamLeaderboard = board;
        r.m_nScore = score;
        // Each failing upload uses up one count and leaves the board untouched. With
        // uploadFailures at 2, the third upload goes through.
        if (g_state->uploadFailures > 0) {
            --g_state->uploadFailures;
            return Later(r, true);
        }
        // An unknown handle still gets an answer without I/O failure, only with the success flag
        // off.
        r.m_bSuccess = name != nullptr;
        if (name != nullptr) {
            auto& entries = g_state->boards[*name];
            auto mine = std::find_if(entries.begin(), entries.end(),
                                     [](const FakeBoardEntry& e) { return e.user == g_state->userId; });
            // One entry per user, holding the best score. With 50 and 30 by others, uploading 40
            // gives 50, 40, 30; a later 35 changes nothing, though the result still reports 35 as
            // the score.
            if (mine == entries.end()) entries.push_back({g_state->userId, score});
            else if (score > mine->score) mine->score = score;
            // Download takes ranks from positions, so the order is restored after each upload. The
            // stable sort leaves a new entry behind those it ties with, because it was appended
            // last.
            std::stable_sort(entries.begin(), entries.end(),
                             [](const FakeBoardEntry& a, const FakeBoardEntry& b) { return a.score > b.score; });
        }
        return Later(r);
    }
    SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t board, ELeaderboardDataRequest kind,
                                              int32_t rangeStart, int32_t rangeEnd) override {
        const std::string* name = BoardByHandle(board);
        Log("DownloadLeaderboardEntries " + (name ? *name : std::string("?")) + " " + std::to_string(kind) + " " +
            std::to_string(rangeStart) + " " + std::to_string(rangeEnd));
        std::vector<LeaderboardEntry_t> out;
        if (name != nullptr) {
            const auto& entries = g_state->boards[*name];
            for (size_t i = 0; i < entries.size(); ++i) {
                const int32_t rank = static_cast<int32_t>(i) + 1;
                // Ranks start at 1 and both ends of the range are included: 2 to 3 on a board of
                // four returns the second and third entries. For other request kinds the range is
                // not applied.
                if (kind == LEADERBOARD_REQUEST_GLOBAL && (rank < rangeStart || rank > rangeEnd)) continue;
                out.push_back(LeaderboardEntry_t{entries[i].user, rank, entries[i].score, 0, 0});
            }
        }
        const SteamLeaderboardEntries_t handle = g_nextEntries++;
        const int32_t count = static_cast<int32_t>(out.size());
        // The list is a copy taken now, so uploads made before the caller reads it do not change
        // it. It is kept until FakeSteam_Reset. An unknown board gets a handle too, with a count
        // of 0.
        g_downloads[handle] = std::move(out);
        // Unlike the counted failures for lookups and uploads, this flag stays in force until the
        // test clears it.
        return Later(LeaderboardScoresDownloaded_t{board, handle, count}, g_state->downloadIoFailure);
    }
    bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t entries, int32_t index, LeaderboardEntry_t* entry,
                                       int32_t*, int32_t) override {
        auto it = g_downloads.find(entries);
        if (it == g_downloads.end() || index < 0 || static_cast<size_t>(index) >= it->second.size()) return false;
        *entry = it->second[static_cast<size_t>(index)];
        return true;
    }

private:
    static bool Set(const char* name, bool value) {
        // An unknown name is refused, not added; tests must list an achievement in the state
        // before it can be set.
        if (!g_state->statsReady || g_state->achievements.count(name) == 0) return false;
        g_state->achievements[name] = value;
        return true;
    }
    static SteamAPICall_t Find(const char* name) {
        LeaderboardFindResult_t r{};
        // The failing path returns before BoardHandle, so a failed lookup assigns no handle
        // number. The result it carries is all zero.
        if (g_state->findIoFailures > 0) {
            --g_state->findIoFailures;
            return Later(r, true);
        }
        r.m_hSteamLeaderboard = BoardHandle(name);
        r.m_bLeaderboardFound = r.m_hSteamLeaderboard != 0;
        return Later(r);
    }
} g_stats;

}  // namespace

extern "C" {

FakeSteamState* FakeSteam_Control() { return g_state; }

// The state is overwritten in place, so a pointer from FakeSteam_Control stays good across resets.
// Callback objects are only forgotten, not destroyed, and must register again to hear anything.
void FakeSteam_Reset() {
    *g_state = FakeSteamState{};
    g_pending.clear();
    g_callResults.clear();
    g_callbacks.clear();
    g_downloads.clear();
    g_handles.clear();
}

void FakeSteam_RaiseOverlay(bool active) { Raise(GameOverlayActivated_t{static_cast<uint8_t>(active ? 1 : 0)}); }
void FakeSteam_RaiseScreenshotRequest() { Raise(ScreenshotRequested_t{0}); }

// The visibility attribute keeps the symbol exported even if the library is built with hidden
// symbols by default.
__attribute__((visibility("default"))) bool SteamAPI_Init() {
    Log("SteamAPI_Init");
    return g_state->initSucceeds;
}

__attribute__((visibility("default"))) void SteamAPI_RunCallbacks() {
    std::vector<Pending> due;
    for (auto it = g_pending.begin(); it != g_pending.end();) {
        // The test reads the old value and then counts down. A delay of 0 is due at this pump; a
        // delay of 2 is passed over twice and due at the third, so later calls without delay
        // overtake it.
        if (it->delay-- <= 0) {
            due.push_back(std::move(*it));
            it = g_pending.erase(it);
        } else {
            ++it;
        }
    }
    // Due items have left g_pending by now, so a handler may make new calls freely: their results
    // join the queue and wait for the next pump, and this loop always ends.
    for (Pending& p : due) {
        if (p.callResult) {
            auto it = g_callResults.find(p.call);
            // With no target registered by now, the result is dropped for good, not kept for a
            // later registration.
            if (it == g_callResults.end()) continue;
            CCallbackBase* target = it->second;
            // Registrations serve once. Removing it before Run lets the handler register again or
            // unregister without disturbing an iterator still in use here.
            g_callResults.erase(it);
            target->Run(p.payload.data(), p.ioFailure, p.call);
            continue;
        }
        // Handlers may unregister callbacks: each is looked up again.
        const std::vector<CCallbackBase*> listeners = g_callbacks;
        // Walking a copy keeps the loop valid while handlers change g_callbacks. A listener added
        // by a handler misses the current event but gets the ones after it in the same pump.
        for (CCallbackBase* cb : listeners) {
            // Only the pointer is compared, so an object that has unregistered and been destroyed
            // is skipped without being touched.
            if (std::find(g_callbacks.begin(), g_callbacks.end(), cb) == g_callbacks.end()) continue;
            if (cb->GetICallback() == p.id) cb->Run(p.payload.data());
        }
    }
}

__attribute__((visibility("default"))) void SteamAPI_Shutdown() { Log("SteamAPI_Shutdown"); }
__attribute__((visibility("default"))) ISteamClient* SteamClient() { return &g_client; }
__attribute__((visibility("default"))) ISteamFriends* SteamFriends() { return &g_friends; }
__attribute__((visibility("default"))) ISteamRemoteStorage* SteamRemoteStorage() { return &g_storage; }
__attribute__((visibility("default"))) ISteamScreenshots* SteamScreenshots() { return &g_screenshots; }
__attribute__((visibility("default"))) ISteamUser* SteamUser() { return &g_user; }
__attribute__((visibility("default"))) ISteamUserStats* SteamUserStats() { return &g_stats; }
__attribute__((visibility("default"))) ISteamUtils* SteamUtils() { return &g_utils; }

__attribute__((visibility("default"))) void SteamAPI_RegisterCallback(CCallbackBase* callback, int32_t id) {
    callback->m_iCallback = id;
    // Listeners run in registration order. Duplicates are not filtered: an object registered twice
    // is run twice per matching event until it unregisters, which removes both entries.
    g_callbacks.push_back(callback);
}
__attribute__((visibility("default"))) void SteamAPI_UnregisterCallback(CCallbackBase* callback) {
    g_callbacks.erase(std::remove(g_callbacks.begin(), g_callbacks.end(), callback), g_callbacks.end());
}
__attribute__((visibility("default"))) void SteamAPI_RegisterCallResult(CCallbackBase* callback, SteamAPICall_t call) {
    // A call has one target, so registering another for the same number replaces the first.
    g_callResults[call] = callback;
}
__attribute__((visibility("default"))) void SteamAPI_UnregisterCallResult(CCallbackBase* callback, SteamAPICall_t call) {
    auto it = g_callResults.find(call);
    // The owner is checked so that a callback replaced for this call cannot remove its successor's
    // registration. An unknown or already delivered call is ignored.
    if (it != g_callResults.end() && it->second == callback) g_callResults.erase(it);
}

}  // extern "C"
