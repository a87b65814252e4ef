// Cloud files, sharing, workshop publishing and the screenshot library.
// Asynchronous outcomes are only logged: the game learns the call's result.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "Files/Base/Console.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Steam/Steam_Callbacks.h"
#include "Files/Steam/Steam_Main.h"
#include "Platform/MemoryManager.h"

namespace {

// Wraps Steam's cloud files, shares, workshop publishing and screenshots for the game. Plain file
// operations answer at once, while a share or publish returns 1 when it has been started and its
// outcome arrives later through a call-result handler. Share handlers are heap objects that own
// themselves: they sit in a Live() set, delete themselves when answered, and are deleted by
// Steam_RemoteStorage_Stop if still waiting. Publishing keeps its state in g_publish, which
// Steam_RemoteStorage_Start must create before Steam_PublishWorkshopFile is called.
ISteamRemoteStorage* Storage() { return g_Steam.RemoteStorage(); }
// A missing user interface counts as logged off.
bool LoggedOn() {
    ISteamUser* user = g_Steam.User();
    return user != nullptr && user->BLoggedOn();
}

// One share of a file, whose outcome is logged and then forgotten.
class CFileShareResultHandler {
public:
    // The creator keeps no pointer; the entry in Live() is what lets shutdown find an unanswered
    // share.
    explicit CFileShareResultHandler(SteamAPICall_t call) {
        Live().insert(this);
        m_result.Set(call, this, &CFileShareResultHandler::OnResult);
    }
    // Runs both after an answer and at shutdown, so the set holds no pointer to a deleted handler.
    ~CFileShareResultHandler() { Live().erase(this); }
    // Shares still waiting for their answer; shutdown drops them.
    static std::set<CFileShareResultHandler*>& Live() {
        static std::set<CFileShareResultHandler*> live;
        return live;
    }
    void OnResult(RemoteStorageFileShareResult_t* payload, bool ioFailure) {
        if (ioFailure) DebugConsole->Output("File share failed : IO Failure\n");
        else if (payload->m_eResult != STEAM_RESULT_OK)
            DebugConsole->Output("File share failed with error: %d\n", payload->m_eResult);
        else DebugConsole->Output("File share success\n");
        // Must stay the last statement, as the object is gone afterwards.
        delete this;
    }

private:
    CCallResult<CFileShareResultHandler, RemoteStorageFileShareResult_t> m_result;
};

// The workshop publish: the file (and preview) are shared first, and the
// publish call goes out once every share has answered without a failure.
class RemoteStorageCallbacks {
public:
    // Both outcomes release m_inProgress, so a failed publish can be tried again.
    void OnPublished(RemoteStoragePublishFileResult_t* payload, bool ioFailure) {
        if (payload->m_eResult == STEAM_RESULT_OK && !ioFailure) DebugConsole->Output("workshop publish success\n");
        else DebugConsole->Output("Error publishing to workshop - error code %d\n", payload->m_eResult);
        m_inProgress = false;
    }
    void ShareAnswered(bool failed);
    // One call result serves all publishes, which works because m_inProgress admits one at a time.
    void Bind(SteamAPICall_t call) { m_publish.Set(call, this, &RemoteStorageCallbacks::OnPublished); }

    // Held from the accepted request until the publish call answers or the shares end with a
    // failure.
    bool m_inProgress = false;
    // Stays set once a share fails, so a later success cannot hide the failure.
    bool m_failed = false;
    int m_outstanding = 0;
    // Copies, because the publish call goes out in a later step, when the caller's pointers may no
    // longer be valid.
    std::string m_file, m_preview, m_title, m_description;

private:
    CCallResult<RemoteStorageCallbacks, RemoteStoragePublishFileResult_t> m_publish;
};
RemoteStorageCallbacks* g_publish = nullptr;

// Like CFileShareResultHandler, but it passes its outcome on to the publish that is waiting for
// it.
class CPublishShareHandler {
public:
    explicit CPublishShareHandler(SteamAPICall_t call) {
        Live().insert(this);
        m_result.Set(call, this, &CPublishShareHandler::OnResult);
    }
    ~CPublishShareHandler() { Live().erase(this); }
    static std::set<CPublishShareHandler*>& Live() {
        static std::set<CPublishShareHandler*> live;
        return live;
    }
    void OnResult(RemoteStorageFileShareResult_t* payload, bool ioFailure) {
        // Assumes failure; the success branch alone clears it.
        bool failed = true;
        if (ioFailure) DebugConsole->Output("File share failed: IO Failure\n");
        else if (payload->m_eResult != STEAM_RESULT_OK)
            DebugConsole->Output("File share failed with error: %d\n", payload->m_eResult);
        else {
            DebugConsole->Output("File share success\n");
            failed = false;
        }
        // The outcome is in a local variable, so it outlives the handler. No member may be used
        // from here on.
        delete this;
        if (g_publish != nullptr) g_publish->ShareAnswered(failed);
    }

private:
    CCallResult<CPublishShareHandler, RemoteStorageFileShareResult_t> m_result;
};

// Counts the answers down and acts on the last. With a preview, a failed first share takes 2 to 1
// and returns with the publish still in progress; the second reaches 0 and releases it. Releasing
// at the first failure would let the late answer count against a newer publish.
void RemoteStorageCallbacks::ShareAnswered(bool failed) {
    if (failed) m_failed = true;
    if (--m_outstanding > 0) return;
    if (m_failed) {
        m_inProgress = false;
        return;
    }
    ISteamUtils* utils = g_Steam.Utils();
    const uint32_t appId = utils != nullptr ? utils->GetAppID() : 0;
    Bind(Storage()->PublishWorkshopFile(m_file.c_str(), m_preview.c_str(), appId, m_title.c_str(),
                                        m_description.c_str(), 0, nullptr, 0));
}

// Turns the callback into a flag that the game polls through Steam_IsScreenshotRequested.
class ScreenshotCallbacks {
public:
    ScreenshotCallbacks() : m_callback(this, &ScreenshotCallbacks::OnRequested) {}
    void OnRequested(ScreenshotRequested_t*) { m_requested = true; }
    bool m_requested = false;

private:
    CCallback<ScreenshotCallbacks, ScreenshotRequested_t> m_callback;
};
ScreenshotCallbacks* g_screenshots = nullptr;

// The save area's copy first, then the bundle's; empty when neither has it.
std::string LocateLocalFile(const char* name) {
    // Zeroed so that it reads as an empty path when neither branch fills it.
    char path[LOADSAVE_PATH_MAX] = {};
    if (LoadSave_SaveFileExists(name)) LoadSave_GetSavePath(path, name);
    else if (LoadSave_BundleFileExists(name)) LoadSave_GetBundlePath(path, name);
    return path;
}

}  // namespace

void Steam_RemoteStorage_Start() {
    g_publish = new RemoteStorageCallbacks;
    // Created before the hook is switched on, so the listener is in place for the first request.
    // With the hook on, Steam asks the game for the picture instead of taking it itself.
    g_screenshots = new ScreenshotCallbacks;
    if (ISteamScreenshots* shots = g_Steam.Screenshots()) shots->HookScreenshots(true);
}

// Each delete erases its handler from the set, which is what ends the loops. OnResult is not run,
// so the dropped shares log no outcome.
void Steam_RemoteStorage_Stop() {
    while (!CFileShareResultHandler::Live().empty()) delete *CFileShareResultHandler::Live().begin();
    while (!CPublishShareHandler::Live().empty()) delete *CPublishShareHandler::Live().begin();
    delete g_publish;
    g_publish = nullptr;
    delete g_screenshots;
    g_screenshots = nullptr;
}

double Steam_IsCloudEnabledForApp() { return Storage()->IsCloudEnabledForApp() ? 1 : 0; }
double Steam_IsCloudEnabledForAccount() { return Storage()->IsCloudEnabledForAccount() ? 1 : 0; }
double Steam_FilePersisted(const char* name) { return Storage()->FilePersisted(name) ? 1 : 0; }

double Steam_GetQuotaTotal() {
    // Both start at 0, so a call that fills in nothing reports 0.
    uint64_t total = 0, available = 0;
    Storage()->GetQuota(&total, &available);
    return static_cast<double>(total);
}

double Steam_GetQuotaFree() {
    uint64_t total = 0, available = 0;
    Storage()->GetQuota(&total, &available);
    return static_cast<double>(available);
}

// The result depends on FileWrite alone; what FileForget and SetSyncPlatforms return is ignored.
double Steam_FileWrite(const char* name, const void* data, int32_t size) {
    ISteamRemoteStorage* storage = Storage();
    storage->FileForget(name);
    if (!storage->FileWrite(name, data, size)) return 0;
    // As a bit mask, -1 has all platform bits set, so the file syncs to all of them.
    storage->SetSyncPlatforms(name, -1);
    return 1;
}

// Reads the whole local file into memory and hands it to Steam_FileWrite under the remote name.
double Steam_FileWriteFile(const char* remoteName, const char* localName) {
    const std::string path = LocateLocalFile(localName);
    if (path.empty()) {
        DebugConsole->Output("Failed to find local file %s\n", localName);
        return 0;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return 0;
    }
    std::fseek(file, 0, SEEK_END);
    // The position at the end is the size; a failed ftell gives -1, which the range test below
    // catches.
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // The client takes sizes as 32-bit counts: a larger file cannot go.
    if (size < 0 || size > INT32_MAX - 1) {
        std::fclose(file);
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return 0;
    }
    // The extra byte keeps the request above zero for an empty file.
    char* buffer = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(size) + 1));
    const size_t got = std::fread(buffer, 1, static_cast<size_t>(size), file);
    std::fclose(file);
    double result = 0;
    // A short read sends nothing, so a truncated copy does not replace the stored one.
    if (got == static_cast<size_t>(size)) result = Steam_FileWrite(remoteName, buffer, static_cast<int32_t>(size));
    else DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
    MemoryManager::Free(buffer);
    return result;
}

// Null stands for a missing file, an empty one, a size of INT32_MAX and an incomplete read alike.
char* Steam_FileRead(const char* name) {
    ISteamRemoteStorage* storage = Storage();
    if (!storage->FileExists(name)) {
        DebugConsole->Output("File read failed: file does not exist\n");
        return nullptr;
    }
    const int32_t size = storage->GetFileSize(name);
    if (size <= 0 || size == INT32_MAX) return nullptr;
    char* buffer = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(size) + 1));
    if (storage->FileRead(name, buffer, size) != size) {
        MemoryManager::Free(buffer);
        return nullptr;
    }
    // For a 5-byte file the block has 6 bytes and this fills index 5. Content with a zero byte
    // inside will look shorter to a caller that reads it as a string.
    buffer[size] = '\0';
    return buffer;
}

namespace {

// The game's cloud save: one remote file holding the description, a zero
// byte and the saved text.
constexpr const char* kCloudSaveFile = "cloud_save.dat";

// The block is written only when the answer is false, and then carries the reason.
bool CloudEnabled(std::string* block) {
    ISteamRemoteStorage* storage = Storage();
    if (storage->IsCloudEnabledForAccount() && storage->IsCloudEnabledForApp()) return true;
    *block = "Steam Cloud is switched off for this account or game";
    return false;
}

}  // namespace

// Neither string may be null. Description "Lv 2" and text "abc" make 4 + 1 + 3 = 8 bytes. On
// success the block is the text just stored, on failure a message.
int32_t Steam_CloudSave(const char* text, const char* description, std::string* block) {
    if (!CloudEnabled(block)) return -1;
    std::string file = description;
    file.push_back('\0');
    file += text;
    if (file.size() > static_cast<size_t>(INT32_MAX) ||
        Steam_FileWrite(kCloudSaveFile, file.data(), static_cast<int32_t>(file.size())) == 0) {
        *block = "Steam Cloud could not store the save";
        return -1;
    }
    *block = text;
    return 1;
}

int32_t Steam_CloudSynchronise(std::string* block) {
    if (!CloudEnabled(block)) return -1;
    ISteamRemoteStorage* storage = Storage();
    // Emptied first, so that result 1 with nothing saved hands back no old text.
    block->clear();
    if (!storage->FileExists(kCloudSaveFile)) return 1;  // nothing saved yet
    const int32_t size = storage->GetFileSize(kCloudSaveFile);
    // The clamp keeps a negative size from becoming a huge length in the cast; the next test then
    // reports it as a failure.
    std::string file(static_cast<size_t>(std::max(size, 0)), '\0');
    if (size < 0 || storage->FileRead(kCloudSaveFile, file.data(), size) != size) {
        *block = "Steam Cloud could not read the save";
        return -1;
    }
    // A file written by other means is all text, with no description.
    if (file.find('\0') == std::string::npos) file.insert(file.begin(), '\0');
    *block = file;
    // The block is the description, a zero byte and the text. An empty file ends up as one zero
    // byte: both parts empty.
    return 0;
}

double Steam_FileDelete(const char* name) { return Storage()->FileDelete(name) ? 1 : 0; }
double Steam_FileExists(const char* name) { return Storage()->FileExists(name) ? 1 : 0; }
double Steam_FileSize(const char* name) { return Storage()->GetFileSize(name); }

double Steam_FileShare(const char* name) {
    if (!LoggedOn()) {
        DebugConsole->Output("File share failed: must be logged on\n");
        return 0;
    }
    if (!Storage()->FileExists(name)) {
        DebugConsole->Output("File share failed: \"%s\" does not exist, must write first\n", name);
        return 0;
    }
    DebugConsole->Output("Uploading %s to cloud...\n", name);
    new CFileShareResultHandler(Storage()->FileShare(name));
    return 1;
}

// All tests come before g_publish is touched, so a refused request leaves a running publish as it
// was. The preview may be empty but not null.
double Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title, const char* description) {
    if (g_publish->m_inProgress) {
        DebugConsole->Output("Workshop publish already in progress...\n");
        return 0;
    }
    ISteamRemoteStorage* storage = Storage();
    if (!storage->FileExists(file)) {
        DebugConsole->Output("Write file \"%s\" to remote storage first\n", file);
        return 0;
    }
    const bool withPreview = preview[0] != '\0';
    if (withPreview && !storage->FileExists(preview)) {
        DebugConsole->Output("Write file \"%s\" to remote storage first\n", preview);
        return 0;
    }
    if (!LoggedOn()) {
        DebugConsole->Output("Workshop publish error - user must be logged on\n");
        return 0;
    }
    DebugConsole->Output("workshop publish - uploading to cloud...\n");
    // Set in full before either share is issued, so that with a preview the first answer cannot
    // bring the count to 0.
    g_publish->m_outstanding = withPreview ? 2 : 1;
    g_publish->m_inProgress = true;
    g_publish->m_failed = false;
    g_publish->m_file = file;
    g_publish->m_preview = preview;
    g_publish->m_title = title;
    g_publish->m_description = description;
    new CPublishShareHandler(storage->FileShare(file));
    if (withPreview) new CPublishShareHandler(storage->FileShare(preview));
    return 1;
}

// Reading clears the flag, so a request is reported once; several requests between two reads count
// as one.
double Steam_IsScreenshotRequested() {
    if (g_screenshots == nullptr || !g_screenshots->m_requested) return 0;
    g_screenshots->m_requested = false;
    return 1;
}

// Gives -1 for a missing file or interface, otherwise the handle from the screenshot library. The
// null argument means no separate thumbnail file.
double Steam_SendScreenshot(const char* file, int32_t width, int32_t height) {
    const std::string path = LocateLocalFile(file);
    if (path.empty()) {
        DebugConsole->Output("steam_send_screenshot: failed to find file %s\n", file);
        return -1;
    }
    ISteamScreenshots* shots = g_Steam.Screenshots();
    if (shots == nullptr) return -1;
    return static_cast<double>(shots->AddScreenshotToLibrary(path.c_str(), nullptr, width, height));
}
