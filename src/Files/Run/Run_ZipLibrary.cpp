/*
 * Binds the zip functions at run time and hands them out as one table of pointers. Zip_Library
 * runs Zip_OpenLibrary under a once flag and keeps its outcome, table or error text, for later
 * callers.
 */
#include "Files/Run/Run_ZipLibrary.h"

#include <mutex>

#include "Shim/Win32/Win32Library.h"

namespace {

constexpr const char* kSoname = "libzip.so.4";

std::once_flag g_once;
ZipLibrary g_library{};
bool g_loaded = false;
std::string g_error;

}  // namespace

bool Zip_OpenLibrary(const char* soname, ZipLibrary* out, std::string* error) {
    void* handle = Shim_LoadSystemLibrary(soname, "zip", error);
    if (handle == nullptr) return false;
    ZipLibrary l{};
    // The chain stops at the first name that fails to bind. Binding goes into a local table, so a
    // half-filled one never reaches the caller.
    const bool bound = Shim_BindEntry(handle, soname, "zip_open", &l.open, error) &&
                       Shim_BindEntry(handle, soname, "zip_fdopen", &l.fdopen, error) &&
                       Shim_BindEntry(handle, soname, "zip_get_num_entries", &l.get_num_entries, error) &&
                       Shim_BindEntry(handle, soname, "zip_get_name", &l.get_name, error) &&
                       Shim_BindEntry(handle, soname, "zip_stat_init", &l.stat_init, error) &&
                       Shim_BindEntry(handle, soname, "zip_stat", &l.stat, error) &&
                       Shim_BindEntry(handle, soname, "zip_fopen", &l.fopen, error) &&
                       Shim_BindEntry(handle, soname, "zip_fread", &l.fread, error) &&
                       Shim_BindEntry(handle, soname, "zip_fclose", &l.fclose, error) &&
                       Shim_BindEntry(handle, soname, "zip_discard", &l.discard, error);
    if (!bound) {
        Shim_FreeLibrary(handle);
        return false;
    }
    *out = l;
    return true;
}

const ZipLibrary* Zip_Library(std::string* error) {
    // A failed first attempt is not repeated: later calls get null and the same stored text.
    std::call_once(g_once, [] { g_loaded = Zip_OpenLibrary(kSoname, &g_library, &g_error); });
    if (!g_loaded && error != nullptr) *error = g_error;
    return g_loaded ? &g_library : nullptr;
}
