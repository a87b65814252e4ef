/*
 * Opens libcurl at run time and keeps a table of its entry points for the HTTP code to call
 * through. The first call of Http_Library runs Load under a once flag; Load binds the table with
 * Http_OpenLibrary and then initialises curl. The outcome, table or error text, stays in the
 * globals below for later callers, so a failed load is not tried again.
 */
#include "Files/Networking/Http_Library.h"

#include <mutex>

#include "Shim/Win32/Win32Library.h"

namespace {

constexpr const char* kSoname = "libcurl.so.4";

std::once_flag g_once;
HttpLibrary g_library{};
bool g_loaded = false;
std::string g_error;

void Load() {
    g_loaded = Http_OpenLibrary(kSoname, &g_library, &g_error);
    // Curl's global setup has to come before other use of the library; running it inside the once
    // flag keeps two threads from entering it together.
    if (g_loaded && g_library.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        g_loaded = false;
        g_error = std::string(kSoname) + " could not be initialised";
    }
}

}  // namespace

bool Http_OpenLibrary(const char* soname, HttpLibrary* out, std::string* error) {
    void* handle = Shim_LoadSystemLibrary(soname, "HTTP", error);
    if (handle == nullptr) return false;
    HttpLibrary l{};
    // The chain stops at the first entry that fails to bind. The table is filled in a local, so
    // *out changes only when all entries were found.
    const bool bound = Shim_BindEntry(handle, soname, "curl_global_init", &l.global_init, error) &&
                       Shim_BindEntry(handle, soname, "curl_easy_init", &l.easy_init, error) &&
                       Shim_BindEntry(handle, soname, "curl_easy_setopt", &l.easy_setopt, error) &&
                       Shim_BindEntry(handle, soname, "curl_easy_getinfo", &l.easy_getinfo, error) &&
                       Shim_BindEntry(handle, soname, "curl_easy_perform", &l.easy_perform, error) &&
                       Shim_BindEntry(handle, soname, "curl_easy_reset", &l.easy_reset, error) &&
                       Shim_BindEntry(handle, soname, "curl_easy_cleanup", &l.easy_cleanup, error) &&
                       Shim_BindEntry(handle, soname, "curl_easy_strerror", &l.easy_strerror, error) &&
                       Shim_BindEntry(handle, soname, "curl_slist_append", &l.slist_append, error) &&
                       Shim_BindEntry(handle, soname, "curl_slist_free_all", &l.slist_free_all, error);
    if (!bound) {
        Shim_FreeLibrary(handle);
        return false;
    }
    *out = l;
    return true;
}

const HttpLibrary* Http_Library(std::string* error) {
    std::call_once(g_once, Load);
    // Reading the globals without a lock is sound here, because call_once returns only after Load
    // has finished and its writes are visible.
    if (!g_loaded && error != nullptr) *error = g_error;
    return g_loaded ? &g_library : nullptr;
}
