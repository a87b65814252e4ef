#include "Files/Run/Run_ZipLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace {

constexpr const char* kSoname = "libzip.so.4";

std::once_flag g_once;
ZipLibrary g_library{};
bool g_loaded = false;
std::string g_error;

template <typename Fn>
bool Bind(void* handle, const char* soname, const char* name, Fn* out, std::string* error) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        *error = std::string(soname) + " has no " + name;
        return false;
    }
    *out = reinterpret_cast<Fn>(symbol);
    return true;
}

}  // namespace

bool Zip_OpenLibrary(const char* soname, ZipLibrary* out, std::string* error) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        *error = std::string("cannot open the zip library ") + soname + ": " + (why ? why : "not found");
        return false;
    }
    ZipLibrary l{};
    const bool bound = Bind(handle, soname, "zip_open", &l.open, error) &&
                       Bind(handle, soname, "zip_get_num_entries", &l.get_num_entries, error) &&
                       Bind(handle, soname, "zip_get_name", &l.get_name, error) &&
                       Bind(handle, soname, "zip_stat_init", &l.stat_init, error) &&
                       Bind(handle, soname, "zip_stat", &l.stat, error) &&
                       Bind(handle, soname, "zip_fopen", &l.fopen, error) &&
                       Bind(handle, soname, "zip_fread", &l.fread, error) &&
                       Bind(handle, soname, "zip_fclose", &l.fclose, error) &&
                       Bind(handle, soname, "zip_discard", &l.discard, error);
    if (!bound) {
        dlclose(handle);
        return false;
    }
    *out = l;
    return true;
}

const ZipLibrary* Zip_Library(std::string* error) {
    std::call_once(g_once, [] { g_loaded = Zip_OpenLibrary(kSoname, &g_library, &g_error); });
    if (!g_loaded && error != nullptr) *error = g_error;
    return g_loaded ? &g_library : nullptr;
}
