// The store client's interface as this runtime uses it: the entry points a
// client library exports (resolved by name at run time), the interface
// objects they hand back, the callback records and the result payloads.
#pragma once

#include <cstdint>

using SteamAPICall_t = uint64_t;
using SteamLeaderboard_t = uint64_t;
using SteamLeaderboardEntries_t = uint64_t;
using UGCHandle_t = uint64_t;
using ScreenshotHandle = uint32_t;

// Which entries a leaderboard download asks for.
enum ELeaderboardDataRequest : int32_t {
    // The values cross into a separately loaded library as plain numbers, so the names may change
    // but the numbers may not. The fixed int32_t underlying type keeps the argument's width the
    // same on both sides.
    LEADERBOARD_REQUEST_GLOBAL = 0,
    LEADERBOARD_REQUEST_AROUND_USER = 1,
    LEADERBOARD_REQUEST_FRIENDS = 2,
};

// Result codes of the client; 1 is success, 8 "some failed to validate".
constexpr int32_t STEAM_RESULT_OK = 1;
constexpr int32_t STEAM_RESULT_INVALID_PARAM = 8;

// One row of a downloaded board, filled in through the pointer given to
// GetDownloadedLeaderboardEntry. The score details are not part of the record: they go to that
// call's separate details array, whose capacity the caller passes as detailMax.
struct LeaderboardEntry_t {
    uint64_t m_steamIDUser;
    int32_t m_nGlobalRank;
    int32_t m_nScore;
    int32_t m_cDetails;
    UGCHandle_t m_hUGC;
};
// The fields add up to 28 bytes. With 8-byte alignment, four bytes of padding follow m_cDetails,
// m_hUGC starts at offset 24 and the size is 32. The check stops the build where packing or
// alignment differs, because a record of another size would be filled in at the wrong offsets.
static_assert(sizeof(LeaderboardEntry_t) == 32);

// Callback payloads, by callback id.
struct GameOverlayActivated_t {
    enum { k_iCallback = 331 };
    uint8_t m_bActive;
};
struct ScreenshotRequested_t {
    enum { k_iCallback = 2302 };
    uint8_t m_unused;
};
struct RemoteStorageFileShareResult_t {
    enum { k_iCallback = 1307 };
    // With 8-byte alignment four bytes of padding follow this field, which puts the handle at
    // offset 8. The payload is read in place through a void pointer, so the order and width of the
    // fields are part of the contract.
    int32_t m_eResult;
    UGCHandle_t m_hFile;
};
struct RemoteStoragePublishFileResult_t {
    enum { k_iCallback = 1309 };
    int32_t m_eResult;
    uint64_t m_nPublishedFileId;
};
struct UserStatsReceived_t {
    enum { k_iCallback = 1101 };
    uint64_t m_nGameID;
    int32_t m_eResult;
};
struct UserStatsStored_t {
    enum { k_iCallback = 1102 };
    uint64_t m_nGameID;
    int32_t m_eResult;
};
struct UserAchievementStored_t {
    enum { k_iCallback = 1103 };
    uint64_t m_nGameID;
    // The name lies inside the record and not behind a pointer, so copying the payload copies the
    // name too.
    char m_rgchAchievementName[128];
};
struct LeaderboardFindResult_t {
    enum { k_iCallback = 1104 };
    SteamLeaderboard_t m_hSteamLeaderboard;
    uint8_t m_bLeaderboardFound;
};
struct LeaderboardScoresDownloaded_t {
    enum { k_iCallback = 1105 };
    SteamLeaderboard_t m_hSteamLeaderboard;
    SteamLeaderboardEntries_t m_hSteamLeaderboardEntries;
    int32_t m_cEntryCount;
};
struct LeaderboardScoreUploaded_t {
    enum { k_iCallback = 1106 };
    // Flags are single bytes here. Under 8-byte alignment seven bytes of padding follow this one
    // and three follow m_bScoreChanged, so the handle is at offset 8 and the new rank at 24.
    uint8_t m_bSuccess;
    SteamLeaderboard_t m_hSteamLeaderboard;
    int32_t m_nScore;
    uint8_t m_bScoreChanged;
    int32_t m_nGlobalRankNew;
    int32_t m_nGlobalRankPrevious;
};

// A registered callback or call result: the client calls Run with the
// payload of its id. Bit 0 of the flags marks it registered.
class CCallbackBase {
public:
    // Registration hands the client this object's address, so copying is disabled: a copy would
    // carry the registered flag without being the object the client knows. The object must stay at
    // its address until it is unregistered.
    CCallbackBase() = default;
    CCallbackBase(const CCallbackBase&) = delete;
    CCallbackBase& operator=(const CCallbackBase&) = delete;
    // The library calls these through the virtual table, where position counts and names do not.
    // Reordering them, or adding one in between, would make the client call the wrong function.
    virtual void Run(void* param) = 0;
    // The form for call results: it also carries the handle of the asynchronous call being
    // answered and whether that call failed in transport. When ioFailure is set, the payload
    // should not be relied on.
    virtual void Run(void* param, bool ioFailure, SteamAPICall_t call) = 0;
    virtual int GetCallbackSizeBytes() = 0;
    int GetICallback() const { return m_iCallback; }

    enum { CALLBACK_FLAG_REGISTERED = 1 };
    uint8_t m_nCallbackFlags = 0;
    int32_t m_iCallback = 0;

protected:
    // Protected and not virtual: nobody can delete through a base pointer, and no destructor
    // entries are added to the virtual table. The interface classes below do the same, since their
    // objects belong to the client library.
    ~CCallbackBase() = default;
};

class ISteamClient {
public:
    using WarningHook = void (*)(int severity, const char* text);
    virtual void SetWarningMessageHook(WarningHook hook) = 0;

protected:
    ~ISteamClient() = default;
};

class ISteamFriends {
public:
    virtual const char* GetPersonaName() = 0;
    virtual void ActivateGameOverlay(const char* dialog) = 0;
    virtual const char* GetFriendPersonaName(uint64_t user) = 0;

protected:
    ~ISteamFriends() = default;
};

class ISteamUser {
public:
    virtual bool BLoggedOn() = 0;
    virtual uint64_t GetSteamID() = 0;

protected:
    ~ISteamUser() = default;
};

class ISteamUtils {
public:
    virtual bool IsOverlayEnabled() = 0;
    virtual uint32_t GetAppID() = 0;

protected:
    ~ISteamUtils() = default;
};

class ISteamRemoteStorage {
public:
    virtual bool IsCloudEnabledForApp() = 0;
    virtual bool IsCloudEnabledForAccount() = 0;
    virtual bool FilePersisted(const char* name) = 0;
    virtual bool GetQuota(uint64_t* total, uint64_t* available) = 0;
    virtual bool FileForget(const char* name) = 0;
    virtual bool FileWrite(const char* name, const void* data, int32_t size) = 0;
    virtual bool SetSyncPlatforms(const char* name, int32_t platforms) = 0;
    virtual int32_t FileRead(const char* name, void* data, int32_t size) = 0;
    virtual bool FileDelete(const char* name) = 0;
    virtual bool FileExists(const char* name) = 0;
    virtual int32_t GetFileSize(const char* name) = 0;
    // Calls that return a SteamAPICall_t only start the work. The handle is passed to
    // SteamAPI_RegisterCallResult, and the result arrives later, while SteamAPI_RunCallbacks runs.
    virtual SteamAPICall_t FileShare(const char* name) = 0;
    virtual SteamAPICall_t PublishWorkshopFile(const char* file, const char* preview, uint32_t appId,
                                               const char* title, const char* description, int32_t visibility,
                                               const char* const* tags, int32_t fileType) = 0;

protected:
    ~ISteamRemoteStorage() = default;
};

class ISteamScreenshots {
public:
    virtual void HookScreenshots(bool hook) = 0;
    virtual ScreenshotHandle AddScreenshotToLibrary(const char* path, const char* thumbnail, int32_t width,
                                                    int32_t height) = 0;

protected:
    ~ISteamScreenshots() = default;
};

class ISteamUserStats {
public:
    virtual bool RequestCurrentStats() = 0;
    virtual bool StoreStats() = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool ClearAchievement(const char* name) = 0;
    virtual bool GetAchievement(const char* name, bool* achieved) = 0;
    // The overloads take exactly int32_t or float. A double argument converts equally well to both
    // and does not compile, so callers need a float literal or a cast.
    virtual bool SetStat(const char* name, int32_t value) = 0;
    virtual bool SetStat(const char* name, float value) = 0;
    virtual bool UpdateAvgRateStat(const char* name, float count, double duration) = 0;
    // The type of the pointer selects the overload, so it must point to a variable of the same
    // type the stat is written with.
    virtual bool GetStat(const char* name, int32_t* value) = 0;
    virtual bool GetStat(const char* name, float* value) = 0;
    virtual bool ResetAllStats(bool achievementsToo) = 0;
    virtual SteamAPICall_t FindLeaderboard(const char* name) = 0;
    virtual SteamAPICall_t FindOrCreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType) = 0;
    virtual const char* GetLeaderboardName(SteamLeaderboard_t board) = 0;
    virtual SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t board, int32_t method, int32_t score,
                                                  const int32_t* details, int32_t detailCount) = 0;
    virtual SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t board, ELeaderboardDataRequest kind,
                                                      int32_t rangeStart, int32_t rangeEnd) = 0;
    virtual bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t entries, int32_t index,
                                               LeaderboardEntry_t* entry, int32_t* details, int32_t detailMax) = 0;

protected:
    ~ISteamUserStats() = default;
};

// Upload methods: keep the better of the old and new score.
constexpr int32_t LEADERBOARD_UPLOAD_KEEP_BEST = 1;

// The exported entry points, by the names the loader resolves.
extern "C" {
using SteamAPI_Init_t = bool (*)();
using SteamAPI_RunCallbacks_t = void (*)();
using SteamAPI_Shutdown_t = void (*)();
using SteamClient_t = ISteamClient* (*)();
using SteamFriends_t = ISteamFriends* (*)();
using SteamRemoteStorage_t = ISteamRemoteStorage* (*)();
using SteamScreenshots_t = ISteamScreenshots* (*)();
using SteamUser_t = ISteamUser* (*)();
using SteamUserStats_t = ISteamUserStats* (*)();
using SteamUtils_t = ISteamUtils* (*)();
using SteamAPI_RegisterCallback_t = void (*)(CCallbackBase* callback, int32_t id);
using SteamAPI_UnregisterCallback_t = void (*)(CCallbackBase* callback);
using SteamAPI_RegisterCallResult_t = void (*)(CCallbackBase* callback, SteamAPICall_t call);
using SteamAPI_UnregisterCallResult_t = void (*)(CCallbackBase* callback, SteamAPICall_t call);
}

// The file name the loader looks for beside the executable.
constexpr const char* STEAM_CLIENT_LIBRARY = "steam_api.so";
