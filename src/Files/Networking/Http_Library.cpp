#include "Files/Networking/Http_Library.h"

#include <dlfcn.h>

#include <mutex>

namespace {

constexpr const char* kSoname = "libcurl.so.4";

std::once_flag g_once;
HttpLibrary g_library{};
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

void Load() {
    g_loaded = Http_OpenLibrary(kSoname, &g_library, &g_error);
    if (g_loaded && g_library.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        g_loaded = false;
        g_error = std::string(kSoname) + " could not be initialised";
    }
}

}  // namespace

bool Http_OpenLibrary(const char* soname, HttpLibrary* out, std::string* error) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        *error = std::string("cannot open the HTTP library ") + soname + ": " + (why ? why : "not found");
        return false;
    }
    HttpLibrary l{};
    const bool bound = Bind(handle, soname, "curl_global_init", &l.global_init, error) &&
                       Bind(handle, soname, "curl_easy_init", &l.easy_init, error) &&
                       Bind(handle, soname, "curl_easy_setopt", &l.easy_setopt, error) &&
                       Bind(handle, soname, "curl_easy_getinfo", &l.easy_getinfo, error) &&
                       Bind(handle, soname, "curl_easy_perform", &l.easy_perform, error) &&
                       Bind(handle, soname, "curl_easy_cleanup", &l.easy_cleanup, error) &&
                       Bind(handle, soname, "curl_easy_strerror", &l.easy_strerror, error) &&
                       Bind(handle, soname, "curl_slist_append", &l.slist_append, error) &&
                       Bind(handle, soname, "curl_slist_free_all", &l.slist_free_all, error);
    if (!bound) {
        dlclose(handle);
        return false;
    }
    *out = l;
    return true;
}

const HttpLibrary* Http_Library(std::string* error) {
    std::call_once(g_once, Load);
    if (!g_loaded && error != nullptr) *error = g_error;
    return g_loaded ? &g_library : nullptr;
}
