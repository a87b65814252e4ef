// Folder listings, attribute bits and the link check of the file family on
// POSIX.
#include "Files/Function/Win32/Function_FileM.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Files/Base/Console.h"
#include "Files/IO/Win32/LoadSave.h"

namespace {

int AttributeBits(const struct stat& st, bool writable, const char* name) {
    int bits = S_ISDIR(st.st_mode) ? FILE_ATTR_DIRECTORY : FILE_ATTR_ARCHIVE;
    if (!S_ISLNK(st.st_mode) && !writable) bits |= FILE_ATTR_READONLY;
    if (name[0] == '.') bits |= FILE_ATTR_HIDDEN;
    return bits;
}

// A link inside the save area is described as itself (a file), never followed.
int AttributesOf(const std::string& path, const char* name) {
    struct stat st;
    if (!LoadSave_StatPath(path.c_str(), &st)) return 0;
    return AttributeBits(st, S_ISLNK(st.st_mode) || access(path.c_str(), W_OK) == 0, name);
}

// The same for an entry of a folder already open, by the same rules, without
// walking to the folder again for each of its names.
int AttributesIn(int folder, const char* name, bool inSaveArea) {
    struct stat st;
    if (fstatat(folder, name, &st, inSaveArea ? AT_SYMLINK_NOFOLLOW : 0) != 0) return 0;
    return AttributeBits(st, S_ISLNK(st.st_mode) || faccessat(folder, name, W_OK, 0) == 0, name);
}

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The bytes of the UTF-8 character that starts at i.
size_t CharacterLength(std::string_view s, size_t i) {
    size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    return n;
}

// "*" any run of characters, "?" one character; every other character,
// brackets included, stands for itself. Steps back to the last "*" on a
// mismatch, so the cost stays the product of the lengths at worst.
bool WildcardsMatch(std::string_view mask, std::string_view name) {
    size_t m = 0, n = 0;
    size_t starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = ++m;
            starName = n;
        } else if (m < mask.size() && mask[m] == '?') {
            ++m;
            n += CharacterLength(name, n);
        } else if (m < mask.size() && Fold(mask[m]) == Fold(name[n])) {
            ++m;
            ++n;
        } else if (starMask != std::string_view::npos) {
            m = starMask;
            starName += CharacterLength(name, starName);
            n = starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

}  // namespace

bool FileFind_MaskMatches(const std::string& mask, const std::string& name) {
    if (WildcardsMatch(mask, name)) return true;
    // A closing ".*" also takes a name without an extension, so "*.*" lists
    // every name and "save.*" finds "save".
    return mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 &&
           WildcardsMatch(std::string_view(mask).substr(0, mask.size() - 2), name);
}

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
    // The mask names a place in its folder; the folder alone may be the
    // save area's root, which is not inside it.
    const bool inSaveArea = LoadSave_InSaveArea(m.c_str());
    while (struct dirent* e = readdir(dir)) {
        // A wildcard matches a leading dot like any other character: a name
        // such as ".cfg" is a file the game saved, not one to keep from it.
        if (!FileFind_MaskMatches(pattern, e->d_name)) continue;
        out.push_back({e->d_name, AttributesIn(dirfd(dir), e->d_name, inSaveArea)});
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
