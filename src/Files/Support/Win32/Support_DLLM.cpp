// Library names are taken from game code and packages, so they may only
// name a file beside the game: never a folder, the save area or the
// system's search path.
#include "Files/Support/Win32/Support_DLLM.h"

#include <cstring>
#include <strings.h>

#include "Files/IO/Win32/LoadSave.h"

std::string DLL_ResolvePath(const char* name) {
    if (name == nullptr || name[0] == '\0') return {};
    if (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr || std::strstr(name, "..") != nullptr)
        return {};
    std::string file = name;
    const size_t length = file.size();
    if (length > 4 && strcasecmp(file.c_str() + length - 4, ".dll") == 0) file.replace(length - 4, 4, ".so");
    const char* folder = LoadSave_GetGameDirectory();
    if (folder == nullptr || folder[0] != '/') return {};
    char path[LOADSAVE_PATH_MAX];
    // A bare name maps into the game folder; the mapping also finds a file
    // whose name differs only in case.
    LoadSave_GetBundlePath(path, file.c_str());
    return path[0] == '/' ? std::string(path) : std::string(folder) + file;
}
