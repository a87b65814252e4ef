// The Steam layer: loading the client library, start-up, the per-step pump,
// shutdown, and every operation the steam_* built-ins call. The operations
// assume Steam is initialised; the built-ins test that first.
#pragma once

#include <cstdint>
#include <string>

// Start-up and lifecycle.
void Steam_Init();
bool Steam_IsInitialised();
void Steam_Tick();
void Steam_Shutdown();
// Where "steam_appid.txt" is written and the client library is looked for:
// the executable's folder, unless a test has named another (null: back to
// the executable's folder). Also forgets an earlier failed start-up.
void Steam_SetHostFolder(const char* folder);

// Overlay and user.
double Steam_ActivateOverlay(int index);
double Steam_IsOverlayEnabled();
double Steam_IsOverlayActivated();
const char* Steam_GetPersonaName();
double Steam_IsUserLoggedOn();
double Steam_GetUserSteamID();

// Remote storage and screenshots.
double Steam_IsCloudEnabledForApp();
double Steam_IsCloudEnabledForAccount();
double Steam_FilePersisted(const char* name);
double Steam_GetQuotaTotal();
double Steam_GetQuotaFree();
double Steam_FileWrite(const char* name, const void* data, int32_t size);
double Steam_FileWriteFile(const char* remoteName, const char* localName);
// A new memory-manager block (NUL-terminated) the caller frees, or null.
char* Steam_FileRead(const char* name);
double Steam_FileDelete(const char* name);
double Steam_FileExists(const char* name);
double Steam_FileSize(const char* name);
double Steam_FileShare(const char* name);
double Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title, const char* description);
// The cloud-save service on remote storage: a status as event 67 gives it
// (-1 failed, 0 the saved description and text, 1 the text the cloud holds)
// and the answer's block (one text, or with 0 the description and the text).
int32_t Steam_CloudSave(const char* text, const char* description, std::string* block);
int32_t Steam_CloudSynchronise(std::string* block);
double Steam_IsScreenshotRequested();
double Steam_SendScreenshot(const char* file, int32_t width, int32_t height);

// Statistics and achievements.
double Steam_SetAchievement(const char* name);
double Steam_ClearAchievement(const char* name);
double Steam_GetAchievement(const char* name);
double Steam_SetStatInt(const char* name, int32_t value);
double Steam_SetStatFloat(const char* name, float value);
double Steam_SetStatAvgRate(const char* name, float count, double duration);
double Steam_GetStatInt(const char* name);
double Steam_GetStatFloat(const char* name);
double Steam_GetStatAvgRate(const char* name);
double Steam_ResetAllStats();
double Steam_ResetAllStatsAchievements();
double Steam_StatsReady();

// Leaderboards.
double Steam_CreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType);
double Steam_UploadScore(const char* name, int32_t score);
double Steam_DownloadScoresAroundUser(const char* name, int32_t rangeStart, int32_t rangeEnd);
double Steam_DownloadScores(const char* name, int32_t rangeStart, int32_t rangeEnd);
double Steam_DownloadFriendsScores(const char* name);

// Hooks between the Steam units.
void Steam_RemoteStorage_Start();
void Steam_RemoteStorage_Stop();
void Steam_UserStats_Start();
void Steam_UserStats_Stop();
void Steam_UserStats_Tick();
