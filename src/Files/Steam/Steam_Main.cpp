// Loading the client library beside the executable, start-up with
// "steam_appid.txt", the per-step callback pump, shutdown, and the overlay
// and user basics.
#include "Files/Steam/Steam_Main.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "Files/Base/Console.h"
#include "Files/Run/Run_Load.h"
#include "Files/Steam/Steam_Callbacks.h"
#include "Files/Support/Win32/Support_FileM.h"
#include "Platform/MemoryManager.h"
#include "Win32/LarkspireM.h"

// Keeps one table of function pointers, g_Steam, that the Steam units call through. StartWithAppId
// writes the id file, opens the library, fills the table, calls Init and then starts the
// statistics and storage units; Steam_Shutdown undoes this in roughly the reverse order and blanks
// the table. g_initialised gates the tick and shutdown, while the overlay and user functions call
// straight through g_Steam and so need a successful start first.
SteamEntryPoints g_Steam;

namespace {

void* g_library = nullptr;
bool g_functionMissing = false;
bool g_initialised = false;
bool g_startFailed = false;
std::string g_hostFolder;  // empty: the executable's folder

class CSteamFriendsCallbacks {
public:
    CSteamFriendsCallbacks() : m_callback(this, &CSteamFriendsCallbacks::OnOverlayActivated) {}
    void OnOverlayActivated(GameOverlayActivated_t* payload) {
        m_overlayActive = payload->m_bActive != 0;
        DebugConsole->Output(m_overlayActive ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
    }
    bool m_overlayActive = false;

private:
    CCallback<CSteamFriendsCallbacks, GameOverlayActivated_t> m_callback;
};
// Exists from a successful start until Steam_Shutdown; null otherwise, which
// Steam_IsOverlayActivated reads as inactive.
CSteamFriendsCallbacks* g_overlay = nullptr;

// Without a directory the folder falls back to ".", which still takes the id file but which
// Steam_LoadLibrary refuses as relative. The text is copied into the string before the block is
// freed.
std::string HostFolder() {
    if (!g_hostFolder.empty()) return g_hostFolder;
    char* dir = ExtractFileDir(GetExecutablePath());
    std::string folder = dir != nullptr ? dir : ".";
    MemoryManager::Free(dir);
    return folder;
}

// A miss sets the flag and carries on, so one attempt logs all the missing names.
template <typename T>
void Resolve(T* slot, const char* name) {
    dlerror();
    *slot = reinterpret_cast<T>(dlsym(g_library, name));
    if (*slot == nullptr) {
        DebugConsole->Output("ERROR: Failed to find function %s error %d\n", name, errno);
        g_functionMissing = true;
    }
}

// Only a library beside the executable is taken: the path is absolute, so
// the loader's search path never picks one up from elsewhere.
bool Steam_LoadLibrary(const char** reason) {
    const std::string path = HostFolder() + "/" + STEAM_CLIENT_LIBRARY;
    g_library = path[0] == '/' ? dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (g_library == nullptr) {
        DebugConsole->Output("ERROR: Failed to load steam_api.dll error %d\n", errno);
        // May be null: a relative path skips dlopen, so the loader has no error to tell.
        const char* why = dlerror();
        if (why != nullptr) DebugConsole->Output("%s\n", why);
        *reason = "Error loading steam_api.dll";
        return false;
    }
    // Cleared per attempt, since Steam_SetHostFolder allows another start after a failed one.
    g_functionMissing = false;
    Resolve(&g_Steam.Init, "SteamAPI_Init");
    Resolve(&g_Steam.RunCallbacks, "SteamAPI_RunCallbacks");
    Resolve(&g_Steam.Shutdown, "SteamAPI_Shutdown");
    Resolve(&g_Steam.Client, "SteamClient");
    Resolve(&g_Steam.Friends, "SteamFriends");
    Resolve(&g_Steam.RemoteStorage, "SteamRemoteStorage");
    Resolve(&g_Steam.Screenshots, "SteamScreenshots");
    Resolve(&g_Steam.User, "SteamUser");
    Resolve(&g_Steam.UserStats, "SteamUserStats");
    Resolve(&g_Steam.Utils, "SteamUtils");
    Resolve(&g_Steam.RegisterCallback, "SteamAPI_RegisterCallback");
    Resolve(&g_Steam.UnregisterCallback, "SteamAPI_UnregisterCallback");
    Resolve(&g_Steam.RegisterCallResult, "SteamAPI_RegisterCallResult");
    Resolve(&g_Steam.UnregisterCallResult, "SteamAPI_UnregisterCallResult");
    if (g_functionMissing) {
        *reason = "Failed to find steam api functions";
        // The library is still open here with the table partly filled; StartWithAppId cleans up
        // both.
        return false;
    }
    return true;
}

// Blanking the table leaves no pointer into the closed library.
void UnloadLibrary() {
    if (g_library != nullptr) dlclose(g_library);
    g_library = nullptr;
    g_Steam = SteamEntryPoints{};
}

// The text goes through "%s" so that a percent sign in it is not taken as a format.
void WarningHook(int, const char* text) { DebugConsole->Output("%s", text != nullptr ? text : ""); }

// Writes bare digits with no newline: id 1234 gives four bytes. A failed open is logged and
// start-up goes on.
void WriteAppIdFile(int32_t appId) {
    const std::string path = HostFolder() + "/steam_appid.txt";
    DebugConsole->Output("steamfile:%s\n", path.c_str());
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        DebugConsole->Output("Failed to open %s\n", path.c_str());
        return;
    }
    std::fprintf(file, "%d", appId);
    std::fclose(file);
}

void StartWithAppId(int32_t appId) {
    // Only a positive id is written; a negative one is no id at all.
    if (appId <= 0) return;
    // Written before Init, because SteamAPI_Init can read its app id from this file.
    WriteAppIdFile(appId);
    DebugConsole->Output("Steam_Init\n");
    const char* reason = nullptr;
    const bool loaded = Steam_LoadLibrary(&reason);
    if (loaded && g_Steam.Init()) {
        if (ISteamClient* client = g_Steam.Client()) client->SetWarningMessageHook(WarningHook);
        Steam_UserStats_Start();
        Steam_RemoteStorage_Start();
        g_overlay = new CSteamFriendsCallbacks;
        g_initialised = true;
        return;
    }
    if (loaded) reason = "SteamAPI_Init failed (is the client running?)";
    // Remembered so that later Steam_Init calls return at once, until Steam_SetHostFolder clears
    // it. An id of 0 or less sets neither flag.
    g_startFailed = true;
    if (reason != nullptr) DebugConsole->Output("SteamInit failed: %s\n", reason);
    UnloadLibrary();
}

}  // namespace

void Steam_SetHostFolder(const char* folder) {
    g_hostFolder = folder != nullptr ? folder : "";
    g_startFailed = false;
}

void Steam_Init() {
    if (g_initialised || g_startFailed) {
        DebugConsole->Output("Steam already initialised\n");
        return;
    }
    StartWithAppId(Package_SteamAppId());
}

bool Steam_IsInitialised() { return g_initialised; }

// Callback and call-result handlers of the Steam units run inside RunCallbacks, on the calling
// thread.
void Steam_Tick() {
    if (!g_initialised) return;
    g_Steam.RunCallbacks();
    Steam_UserStats_Tick();
}

void Steam_Shutdown() {
    if (!g_initialised) return;
    DebugConsole->Output("Steam_Shutdown\n");
    // The units and the overlay object go while the entry points are still filled in;
    // UnloadLibrary comes last because it empties them.
    Steam_UserStats_Stop();
    Steam_RemoteStorage_Stop();
    delete g_overlay;
    g_overlay = nullptr;
    g_Steam.Shutdown();
    g_initialised = false;
    UnloadLibrary();
}

// Index 0 opens "Friends" and 5 "Achievements". A result of 1 means the request was passed on, not
// that the overlay has opened.
double Steam_ActivateOverlay(int index) {
    static const char* const kPages[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup",
                                         "Achievements"};
    ISteamFriends* friends = g_Steam.Friends();
    if (friends == nullptr || index < 0 || index > 5) return 0;
    friends->ActivateGameOverlay(kPages[index]);
    return 1;
}

double Steam_IsOverlayEnabled() {
    ISteamUtils* utils = g_Steam.Utils();
    return utils != nullptr && utils->IsOverlayEnabled() ? 1 : 0;
}

double Steam_IsOverlayActivated() { return g_overlay != nullptr && g_overlay->m_overlayActive ? 1 : 0; }

const char* Steam_GetPersonaName() {
    ISteamFriends* friends = g_Steam.Friends();
    if (friends == nullptr) return "Unknown";
    const char* name = friends->GetPersonaName();
    return name != nullptr ? name : "";
}

double Steam_IsUserLoggedOn() {
    ISteamUser* user = g_Steam.User();
    return user != nullptr && user->BLoggedOn() ? 1 : 0;
}

double Steam_GetUserSteamID() {
    ISteamUser* user = g_Steam.User();
    return user != nullptr ? static_cast<double>(user->GetSteamID()) : 0;
}
