#include "Files/IO/Win32/LoadSave.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Function/Function_File.h"
#include "Files/Support/Win32/Support_FileM.h"
#include "Platform/MemoryManager.h"

namespace {

std::string g_gameDir;
std::string g_loadedGameDir;
std::string g_saveDir;
std::vector<std::string> g_pickedOpen;
std::vector<std::string> g_pickedSave;

std::string WorkingFolder() {
    char* cwd = GetCurrentDir();
    std::string out = cwd;
    MemoryManager::Free(cwd);
    return out;
}

// Absolute, "/"-separated, with "." and ".." resolved on the text alone so
// that names of files that do not exist yet map the same way. ".." never
// climbs above the root.
std::string Normalise(const std::string& name, const std::string& base) {
    std::string path = name;
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.empty() || path[0] != '/') path = base + "/" + path;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

// The working folder is asked for only when the folder is relative to it:
// asking costs a system call, and start-up sets its folders from full paths.
std::string AsFolder(const char* folder) {
    if (folder == nullptr || folder[0] == '\0') return {};
    const bool absolute = folder[0] == '/' || folder[0] == '\\';
    std::string out = Normalise(folder, absolute ? std::string() : WorkingFolder());
    if (out.back() != '/') out += '/';
    return out;
}

// The rest of path after folder, without a leading "/", when path lies in
// folder (folder itself ends with "/", or is the working folder without it).
bool RestAfter(const std::string& path, const std::string& folder, std::string* rest) {
    if (folder.empty()) return false;
    std::string f = folder.back() == '/' ? folder : folder + "/";
    if (path.size() + 1 == f.size() && f.compare(0, path.size(), path) == 0) {
        *rest = "";
        return true;
    }
    if (path.compare(0, f.size(), f) != 0) return false;
    *rest = path.substr(f.size());
    return true;
}

// A relative name with no ".." part: it cannot leave the folder it is taken from.
bool StaysBelow(const char* name) {
    if (name[0] == '/' || name[0] == '\\') return false;
    for (const char* part = name;;) {
        const char* end = part + std::strcspn(part, "/\\");
        if (end - part == 2 && part[0] == '.' && part[1] == '.') return false;
        if (*end == '\0') return true;
        part = end + 1;
    }
}

// Only the very path the player picked: names differing in letter case are
// other files here.
bool IsPicked(const std::vector<std::string>& list, const std::string& path) {
    for (const auto& p : list)
        if (p == path) return true;
    return false;
}

// The longest part of a path, in bytes; no folder or file name may exceed
// what the file system takes (NAME_MAX).
size_t LongestPart(const std::string& path) {
    size_t longest = 0;
    for (size_t i = 0; i <= path.size();) {
        const size_t j = std::min(path.find('/', i), path.size());
        longest = std::max(longest, j - i);
        i = j + 1;
    }
    return longest;
}

bool Put(char* output, const std::string& path) {
    if (path.size() >= static_cast<size_t>(LOADSAVE_PATH_MAX)) {
        output[0] = '\0';
        return false;
    }
    std::memcpy(output, path.c_str(), path.size() + 1);
    return true;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Game files are often named with other letter cases than on disk; below
// the game folder each missing part is matched ignoring case. Where several
// names match, the first in byte order is taken, not the first the folder
// happens to list, so every look-up of a name lands on the same file.
std::string MatchCase(const std::string& folder, const std::string& rest) {
    std::string out = folder;
    size_t i = 0;
    while (i < rest.size()) {
        size_t j = rest.find('/', i);
        if (j == std::string::npos) j = rest.size();
        std::string part = rest.substr(i, j - i);
        std::string exact = out + part;
        if (!Exists(exact)) {
            DIR* dir = opendir(out.c_str());
            if (dir == nullptr) return {};
            std::string found;
            while (struct dirent* e = readdir(dir)) {
                if (strcasecmp(e->d_name, part.c_str()) == 0 && (found.empty() || found > e->d_name))
                    found = e->d_name;
            }
            closedir(dir);
            if (found.empty()) return {};
            exact = out + found;
        }
        out = exact;
        if (j < rest.size()) out += '/';
        i = j + 1;
    }
    return out;
}

std::string BundleFor(const std::string& rest) {
    std::string path = g_gameDir + rest;
    if (Exists(path)) return path;
    std::string matched = MatchCase(g_gameDir, rest);
    return matched.empty() ? path : matched;
}

// A search mask: its folder parts are found as a name's folders are, so a
// search looks in the folder a file test of the same spelling finds; its last
// part stays a pattern for the search to match, never a name to look up.
std::string BundleMaskFor(const std::string& rest) {
    const size_t cut = rest.rfind('/');
    if (cut == std::string::npos) return g_gameDir + rest;
    return BundleFor(rest.substr(0, cut)) + rest.substr(cut);
}

// Where a path lies in the save area: its folders below the area's root
// ("" for the root) and its file name.
bool InSaveArea(const std::string& path, std::string* folders, std::string* name) {
    if (g_saveDir.empty()) return false;
    std::string rest;
    if (!RestAfter(Normalise(path, WorkingFolder()), g_saveDir, &rest) || rest.empty()) return false;
    const size_t cut = rest.rfind('/');
    *folders = cut == std::string::npos ? "" : rest.substr(0, cut);
    *name = cut == std::string::npos ? rest : rest.substr(cut + 1);
    return true;
}

// Opens a folder of the save area, walking from the area's root one part at
// a time with O_NOFOLLOW, so a link placed inside the area never leads a
// write outside it; missing folders are made on the way when asked. The
// root itself is the player's own and may be anywhere. -1 when a part is a
// link or not a folder.
int OpenSaveFolder(const std::string& folders, bool make) {
    if (make) {
        std::string root = g_saveDir;
        ForceDirectories(root.data());
    }
    int fd = open(g_saveDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t i = 0;
    while (fd >= 0 && i < folders.size()) {
        size_t j = folders.find('/', i);
        if (j == std::string::npos) j = folders.size();
        const std::string part = folders.substr(i, j - i);
        i = j + 1;
        if (make) mkdirat(fd, part.c_str(), 0777);
        const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && (errno == ELOOP || errno == ENOTDIR))
            DebugConsole->Output("Error! '%s' in the save area is a link or not a folder\n", part.c_str());
        close(fd);
        fd = next;
    }
    return fd;
}

// A path inside the save area opened by the walk, its last part with
// O_NOFOLLOW too; -2 when the path is not in the save area.
int OpenInSaveArea(const char* path, int flags) {
    std::string folders, name;
    if (path == nullptr || !InSaveArea(path, &folders, &name)) return -2;
    const int dir = OpenSaveFolder(folders, false);
    if (dir < 0) return -1;
    const int fd = openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    const int saved = errno;
    if (fd < 0 && errno == ELOOP) DebugConsole->Output("Error! '%s' in the save area is a link: not followed\n", name.c_str());
    close(dir);
    errno = saved;
    return fd;
}

// The folder a path's file goes into, opened: inside the save area by the
// walk above (missing folders made), elsewhere (a file the player picked in
// a save dialog) as named. The file's name goes to *name.
int OpenWriteFolder(const char* path, std::string* name) {
    std::string folders;
    if (InSaveArea(path, &folders, name)) return OpenSaveFolder(folders, true);
    std::string full = path;
    const size_t cut = full.find_last_of("/\\");
    *name = cut == std::string::npos ? full : full.substr(cut + 1);
    const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : full.substr(0, cut);
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The folder of a path to write and the file's name in it; -1 when the
// path cannot name a file there.
int OpenWriteTarget(const char* path, std::string* name) {
    if (path == nullptr || path[0] == '\0') return -1;
    const int dir = OpenWriteFolder(path, name);
    if (dir < 0) return -1;
    if (name->empty() || *name == "." || *name == "..") {
        close(dir);
        return -1;
    }
    return dir;
}

// A new temporary file in the folder (its name into tmp), or -1.
int CreateTemporary(int dir, char (&tmp)[32]) {
    static unsigned counter = 0;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        std::snprintf(tmp, sizeof tmp, ".~%08x", (unsigned(getpid()) * 2654435761u) ^ (++counter * 40503u) ^
                                                     unsigned(reinterpret_cast<uintptr_t>(&fd) >> 4));
        fd = openat(dir, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    return fd;
}

// Writes through a short-named sibling file and renames it over the target,
// so a failed or interrupted write never leaves a cut-off file in place of
// the old one, and a link at the target's name is replaced, never followed.
bool WriteWhole(const char* path, const void* bytes, int length) {
    if (length < 0) return false;
    std::string name;
    const int dir = OpenWriteTarget(path, &name);
    if (dir < 0) return false;
    char tmp[32];
    const int fd = CreateTemporary(dir, tmp);
    if (fd < 0) {
        close(dir);
        return false;
    }
    fchmod(fd, 0644);
    const char* p = static_cast<const char*>(bytes);
    int left = bytes ? length : 0;
    bool ok = true;
    while (left > 0) {
        ssize_t n = write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<int>(n);
    }
    if (close(fd) != 0) ok = false;
    if (ok && renameat(dir, tmp, dir, name.c_str()) != 0) ok = false;
    if (!ok) unlinkat(dir, tmp, 0);
    close(dir);
    return ok;
}

}  // namespace

void LoadSave_SetGameDirectory(const char* folder) { g_gameDir = AsFolder(folder); }
void LoadSave_SetLoadedGameDirectory(const char* folder) { g_loadedGameDir = AsFolder(folder); }
void LoadSave_SetSaveDirectory(const char* folder) { g_saveDir = AsFolder(folder); }
const char* LoadSave_GetGameDirectory() { return g_gameDir.c_str(); }
const char* LoadSave_GetSaveDirectory() { return g_saveDir.c_str(); }
const char* LoadSave_GetLoadedGameDirectory() { return g_loadedGameDir.c_str(); }

char* LoadSave_MakeSaveDirectory(const char* gameName, bool roaming) {
    const char* xdg = std::getenv(roaming ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME");
    std::string base;
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            // Without HOME (a service, a bare environment) the account's own home serves.
            const passwd* account = getpwuid(getuid());
            home = account != nullptr ? account->pw_dir : nullptr;
        }
        if (home == nullptr || home[0] != '/') return nullptr;
        base = std::string(home) + (roaming ? "/.config" : "/.local/share");
    }
    // The name comes from the package: it must stay one folder below the base.
    std::string name = gameName ? gameName : "";
    for (char& c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) c = '_';
    // Assigned as a count and a character: GCC 12 at -O3 warns falsely on = "_".
    if (name.empty() || name == "." || name == "..") name.assign(1, '_');
    std::string folder = base + "/" + name + "/";
    char* out = static_cast<char*>(MEM_ALLOC(folder.size() + 1));
    std::memcpy(out, folder.c_str(), folder.size() + 1);
    return out;
}

void LoadSave_AddPickedFile(bool saveDialog, const char* path) {
    if (path == nullptr) return;
    (saveDialog ? g_pickedSave : g_pickedOpen).push_back(Normalise(path, WorkingFolder()));
}

void LoadSave_ClearPickedFiles() {
    g_pickedOpen.clear();
    g_pickedSave.clear();
}

namespace {

// The bundle path of a name, its part below the game folder found by place.
void BundlePathBy(char* output, const char* name, std::string (*place)(const std::string& rest)) {
    output[0] = '\0';
    if (name == nullptr) return;
    std::string work = WorkingFolder();
    std::string full = Normalise(name, work);
    std::string rest;
    if (RestAfter(full, work, &rest)) {
        std::string inGame;
        if (RestAfter(full, g_gameDir, &inGame)) {
            Put(output, place(inGame));
        } else if (!g_gameDir.empty()) {
            Put(output, place(rest));
        }
        return;
    }
    if (RestAfter(full, g_loadedGameDir, &rest)) {
        if (!g_gameDir.empty()) Put(output, place(rest));
        return;
    }
    if (IsPicked(g_pickedOpen, full)) Put(output, full);
}

}  // namespace

void LoadSave_GetBundlePath(char* output, const char* name) { BundlePathBy(output, name, BundleFor); }
void LoadSave_GetBundleMaskPath(char* output, const char* mask) { BundlePathBy(output, mask, BundleMaskFor); }

namespace {

// Where a name is written; the empty text, after the console line unless
// quiet, when it may not be written anywhere.
void MapSavePath(char* output, const char* name, bool quiet) {
    // A name that stays below the working folder lands in the save area
    // whatever that folder is, so it is not asked for (a system call) unless
    // a picked file could match.
    if (!g_saveDir.empty() && g_pickedSave.empty() && StaysBelow(name) &&
        Put(output, g_saveDir + Normalise(name, "").substr(1)))
        return;
    std::string work = WorkingFolder();
    std::string full = Normalise(name, work);
    bool picked = IsPicked(g_pickedSave, full);
    std::string rest;
    // Without a save folder nothing may be written: an empty folder would
    // turn the mapped name back into a path relative to the working folder.
    bool mapped = !g_saveDir.empty() && (RestAfter(full, work, &rest) || RestAfter(full, g_loadedGameDir, &rest) ||
                                         RestAfter(full, g_saveDir, &rest));
    if (mapped) {
        std::string path = g_saveDir + rest;
        if (Put(output, path)) {
            if (picked && !quiet) DebugConsole->Output("Warning! Save location - redirected to: '%s'\n", output);
            return;
        }
    } else if (picked && Put(output, full)) {
        return;
    }
    if (!quiet) DebugConsole->Output("Error! not allowing save with filename '%s'\n", full.c_str());
}

// The save path of a name; quiet for a read that only looks for a save-area
// copy: a read is not a save, and the file may well be elsewhere (the
// options file is read before the save area is known).
void SavePathFor(char* output, const char* name, bool quiet) {
    output[0] = '\0';
    if (name == nullptr) return;
    MapSavePath(output, name, quiet);
    // A name the file system cannot hold is refused here, so every opening
    // for writing fails at once rather than losing its bytes at the close.
    if (output[0] != '\0' && LongestPart(output) > NAME_MAX) {
        if (!quiet)
            DebugConsole->Output(
                "Error! not allowing save with filename '%s': a name in it is longer than %d bytes\n", output,
                NAME_MAX);
        output[0] = '\0';
    }
}

}  // namespace

void LoadSave_GetSavePath(char* output, const char* name) { SavePathFor(output, name, false); }
void LoadSave_GetSaveLookPath(char* output, const char* name) { SavePathFor(output, name, true); }

bool LoadSave_IsPickedSaveFile(const char* path) {
    return path != nullptr && path[0] == '/' && IsPicked(g_pickedSave, path);
}

int LoadSave_OpenRead(const char* path, bool folder) {
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    const int flags = O_RDONLY | (folder ? O_DIRECTORY : 0);
    const int fd = OpenInSaveArea(path, flags);
    return fd != -2 ? fd : open(path, flags | O_CLOEXEC);
}

FILE* LoadSave_FOpenRead(const char* path) {
    const int fd = LoadSave_OpenRead(path, false);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "rb");
    if (f == nullptr) close(fd);
    return f;
}

bool LoadSave_StatPath(const char* path, struct stat* st) {
    if (path == nullptr || path[0] == '\0') return false;
    std::string folders, name;
    if (!InSaveArea(path, &folders, &name)) return stat(path, st) == 0;
    const int dir = OpenSaveFolder(folders, false);
    if (dir < 0) return false;
    const bool ok = fstatat(dir, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
    close(dir);
    return ok;
}

bool LoadSave_InSaveArea(const char* path) {
    std::string folders, name;
    return path != nullptr && path[0] != '\0' && InSaveArea(path, &folders, &name);
}

unsigned char* LoadSave_ReadFile(const char* path, int* size) {
    if (size) *size = 0;
    if (path == nullptr || path[0] == '\0') return nullptr;
    int fd = LoadSave_OpenRead(path, false);
    if (fd < 0) return nullptr;
    struct stat st;
    // The tracking heap holds at most 2 GB per block.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0x7FFFFF00) {
        close(fd);
        return nullptr;
    }
    size_t length = static_cast<size_t>(st.st_size);
    // Filled by the reads below, or freed: only an empty file's byte is cleared.
    auto* block =
        static_cast<unsigned char*>(MemoryManager::Alloc(length ? length : 1, __FILE__, __LINE__, length == 0));
    size_t got = 0;
    while (got < length) {
        ssize_t n = read(fd, block + got, length - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got != length) {
        MemoryManager::Free(block);
        return nullptr;
    }
    if (size) *size = static_cast<int>(length);
    return block;
}

unsigned char* LoadSave_ReadSaveFile(const char* name, int* size) {
    char path[LOADSAVE_PATH_MAX];
    SavePathFor(path, name, true);
    return LoadSave_ReadFile(path, size);
}

unsigned char* LoadSave_ReadBundleFile(const char* name, int* size) {
    char path[LOADSAVE_PATH_MAX];
    LoadSave_GetBundlePath(path, name);
    return LoadSave_ReadFile(path, size);
}

namespace {
bool Readable(const char* path) {
    int fd = LoadSave_OpenRead(path, false);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return ok;
}
}  // namespace

bool LoadSave_SaveFileExists(const char* name) {
    char path[LOADSAVE_PATH_MAX];
    SavePathFor(path, name, true);
    return Readable(path);
}

bool LoadSave_BundleFileExists(const char* name) {
    char path[LOADSAVE_PATH_MAX];
    LoadSave_GetBundlePath(path, name);
    return Readable(path);
}

bool LoadSave_WriteSaveFile(const char* name, const void* bytes, int length) {
    char path[LOADSAVE_PATH_MAX];
    LoadSave_GetSavePath(path, name);
    if (path[0] == '\0') return false;
    return _WriteFile(path, bytes, length);
}

bool _WriteFile(const char* path, const void* bytes, int length) {
    if (path == nullptr || path[0] == '\0') return false;  // refused by the mapper, which said so
    const int saved = errno;
    errno = 0;
    if (WriteWhole(path, bytes, length)) {
        errno = saved;
        return true;
    }
    DebugConsole->Output("Error! could not write '%s'%s%s\n", path, errno != 0 ? ": " : "",
                         errno != 0 ? std::strerror(errno) : "");
    // The player must hear of a lost save, not only the log.
    const std::string line = std::string("larkspire: could not save ") + path + ": " +
                             (errno != 0 ? std::strerror(errno) : "the file could not be written");
    Console_ReportError(line.c_str());
    return false;
}

bool LoadSave_CanWriteSaveFile(const char* name) {
    char path[LOADSAVE_PATH_MAX];
    LoadSave_GetSavePath(path, name);
    std::string file;
    const int dir = OpenWriteTarget(path, &file);
    if (dir < 0) return false;
    // What a write does first: a new file beside the target, later renamed
    // over it; a folder in the target's place cannot be replaced, nor a name
    // longer than this file system's names.
    struct stat st {};
    const long nameMax = fpathconf(dir, _PC_NAME_MAX);
    bool ok = !(fstatat(dir, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) &&
              (nameMax <= 0 || file.size() <= static_cast<size_t>(nameMax));
    if (ok) {
        char tmp[32];
        const int fd = CreateTemporary(dir, tmp);
        ok = fd >= 0;
        if (ok) {
            close(fd);
            unlinkat(dir, tmp, 0);
        }
    }
    close(dir);
    return ok;
}

bool LoadSave_MakeFolders(const char* folder) {
    if (folder == nullptr || folder[0] == '\0') return false;
    std::string folders, name;
    const std::string path = std::string(folder) + "/x";  // folders: the whole folder
    if (!InSaveArea(path, &folders, &name)) {
        // Outside the save area only a folder the player picked in a save
        // dialog is made, and only that one: its parent must exist.
        struct stat st;
        if (stat(folder, &st) == 0) return S_ISDIR(st.st_mode);
        std::string full = Normalise(folder, WorkingFolder());
        return IsPicked(g_pickedSave, full) && mkdir(full.c_str(), 0777) == 0;
    }
    const int fd = OpenSaveFolder(folders, true);
    if (fd < 0) return false;
    close(fd);
    return true;
}

int FPos_ToInt(int64_t position) { return static_cast<int>(static_cast<uint32_t>(position)); }

void LoadSave_OnOptionsLoaded() {}
