// Folder listings, attribute bits and the link check of the file family on
// POSIX.
#include "Files/Function/Win32/Function_FileM.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Files/Base/Console.h"
#include "Files/IO/Win32/LoadSave.h"

namespace {

// A link inside the save area is described as itself (a file), never followed.
int AttributesOf(const std::string& path, const char* name) {
    struct stat st;
    if (!LoadSave_StatPath(path.c_str(), &st)) return 0;
    int bits = S_ISDIR(st.st_mode) ? FILE_ATTR_DIRECTORY : FILE_ATTR_ARCHIVE;
    if (!S_ISLNK(st.st_mode) && access(path.c_str(), W_OK) != 0) bits |= FILE_ATTR_READONLY;
    if (name[0] == '.') bits |= FILE_ATTR_HIDDEN;
    return bits;
}

}  // namespace

int File_GetAttributes(const char* path) {
    if (path == nullptr || path[0] == '\0') return 0;
    const char* slash = std::strrchr(path, '/');
    return AttributesOf(path, slash ? slash + 1 : path);
}

std::vector<FoundEntry> File_FindEntries(const char* mask) {
    std::vector<FoundEntry> out;
    if (mask == nullptr || mask[0] == '\0') return out;
    std::string m = mask;
    size_t slash = m.rfind('/');
    std::string folder = slash == std::string::npos ? "." : m.substr(0, slash + 1);
    std::string pattern = slash == std::string::npos ? m : m.substr(slash + 1);
    const int fd = LoadSave_OpenRead(folder.c_str(), true);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        if (fd >= 0) close(fd);
        return out;
    }
    while (struct dirent* e = readdir(dir)) {
        // A wildcard matches a leading dot like any other character: a name
        // such as ".cfg" is a file the game saved, not one to keep from it.
        if (fnmatch(pattern.c_str(), e->d_name, FNM_CASEFOLD) != 0) continue;
        std::string full = folder + (folder.back() == '/' ? "" : "/") + e->d_name;
        out.push_back({e->d_name, AttributesOf(full, e->d_name)});
    }
    closedir(dir);
    std::sort(out.begin(), out.end(), [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
    return out;
}

bool FileFind_AttributesMatch(int attributes, int requested) {
    if (attributes & FILE_ATTR_DIRECTORY) return (requested & FILE_ATTR_DIRECTORY) != 0;
    if ((requested & ~FILE_ATTR_DIRECTORY) == 0) return true;
    return (attributes & requested &
            (FILE_ATTR_READONLY | FILE_ATTR_HIDDEN | FILE_ATTR_SYSTEM | FILE_ATTR_ARCHIVE)) != 0;
}

bool SaveArea_PathStaysInside(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    std::string root = LoadSave_GetSaveDirectory();
    std::string p = path;
    if (root.empty() || p.compare(0, root.size(), root) != 0) return false;
    // Each folder below the root must be a real folder (or not exist yet).
    for (size_t i = p.find('/', root.size()); i != std::string::npos; i = p.find('/', i + 1)) {
        struct stat st;
        if (lstat(p.substr(0, i).c_str(), &st) != 0) return true;  // the rest is created as folders
        if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

bool SaveArea_MayWrite(const char* path) {
    if (SaveArea_PathStaysInside(path) || LoadSave_IsPickedSaveFile(path)) return true;
    DebugConsole->Output("Error! not allowing save with filename '%s'\n", path);
    return false;
}
