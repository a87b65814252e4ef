#include "Files/Support/Win32/Support_FileM.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/MemoryManager.h"

extern char** environ;

namespace {

char* NewText(const char* text, size_t length) {
    char* out = static_cast<char*>(MEM_ALLOC(length + 1));
    if (length) std::memcpy(out, text, length);
    out[length] = '\0';
    return out;
}

char* NewText(const std::string& text) { return NewText(text.data(), text.size()); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The last "\" wins; "/" only counts when the text has no "\".
const char* LastSeparator(const char* path) {
    const char* back = std::strrchr(path, '\\');
    return back ? back : std::strrchr(path, '/');
}

std::string g_tempDirectory;
std::string g_tempBase;
// Start-up names the base; the folder is made when its name is first asked
// for. Removing a folder costs a synchronous discard on some disks, so a game
// that never uses it neither makes nor removes one.
std::string g_tempPendingBase;
bool g_tempPending = false;

}  // namespace

char* GetCurrentDir() {
    std::vector<char> buf(4096);
    while (getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE || buf.size() > (1u << 20)) return NewText("", 0);
        buf.resize(buf.size() * 2);
    }
    std::string dir = buf.data();
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return NewText(dir);
}

namespace {

int SystemRenameNoReplace(const char* from, const char* to) {
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int SystemLink(const char* from, const char* to) { return link(from, to); }
int SystemUnlink(const char* path) { return unlink(path); }
int SystemRename(const char* from, const char* to) { return rename(from, to); }

FileMoveCalls g_moveCalls = {SystemRenameNoReplace, SystemLink, SystemUnlink, SystemRename};

// Errors by which a file system says it has no such call, as opposed to a
// move it refuses for its own reasons.
bool NotSupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

bool SameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Neither the no-replace flag nor a second link (a folder; a file system
// without links): the new name is first taken by an empty placeholder made
// only where nothing holds it (O_EXCL, or mkdir for a folder), and the move
// then replaces that placeholder. From the first step on, everyone who asks
// not to replace (O_EXCL, a link, the flag, mkdir) finds the name taken;
// what is left is a writer that replaces the name on purpose in the moment
// between the two steps, whose file the move replaces as it would have had
// it come a moment earlier. A placeholder folder that gained an entry in that
// moment makes the move fail instead (a folder replaces only an empty one).
// A failed move takes the placeholder away again while it is still ours and
// still empty.
bool MoveOverPlaceholder(const char* from, const char* to) {
    struct stat source;
    if (lstat(from, &source) != 0) return false;
    const bool folder = S_ISDIR(source.st_mode);
    int fd = -1;
    if (!folder) {
        fd = open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } else if (mkdir(to, 0700) == 0) {
        fd = open(to, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int saved = errno;
            rmdir(to);
            errno = saved;
        }
    }
    if (fd < 0) return false;
    struct stat held;
    const bool known = fstat(fd, &held) == 0;
    close(fd);
    if (g_moveCalls.rename(from, to) == 0) return true;
    const int saved = errno;
    struct stat now;
    if (known && lstat(to, &now) == 0 && SameEntry(now, held)) {
        if (folder) rmdir(to);  // only while empty
        else if (now.st_size == 0) g_moveCalls.unlink(to);
    }
    errno = saved;
    return false;
}

}  // namespace

bool File_MoveNoReplace(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) {
        errno = EINVAL;
        return false;
    }
    if (g_moveCalls.renameNoReplace(from, to) == 0) return true;
    if (!NotSupported(errno)) return false;
    // The file system refuses the flag (some network and older ones do): a
    // second link cannot take a name that is held either (EEXIST), and once
    // it is made the old name goes.
    if (g_moveCalls.link(from, to) == 0) {
        if (g_moveCalls.unlink(from) == 0) return true;
        // Both names are the file now: the new one goes again, the old stays.
        const int saved = errno;
        g_moveCalls.unlink(to);
        errno = saved;
        return false;
    }
    // A folder, a file system without links, or a file at its link limit.
    if (errno != EPERM && errno != EMLINK && !NotSupported(errno)) return false;
    return MoveOverPlaceholder(from, to);
}

void File_SetMoveCallsForTest(const FileMoveCalls* calls) {
    g_moveCalls = {SystemRenameNoReplace, SystemLink, SystemUnlink, SystemRename};
    if (calls == nullptr) return;
    if (calls->renameNoReplace) g_moveCalls.renameNoReplace = calls->renameNoReplace;
    if (calls->link) g_moveCalls.link = calls->link;
    if (calls->unlink) g_moveCalls.unlink = calls->unlink;
    if (calls->rename) g_moveCalls.rename = calls->rename;
}

bool File_Exists(const char* path) {
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) return false;
    return S_ISREG(st.st_mode);
}

bool Directory_Exists(const char* path) {
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) return false;
    return S_ISDIR(st.st_mode);
}

char* ExtractFileDir(const char* path) {
    if (path == nullptr) return NewText("", 0);
    const char* sep = LastSeparator(path);
    if (sep == nullptr || sep == path) return NewText("", 0);
    return NewText(path, static_cast<size_t>(sep - path));
}

char* ExtractFileName(const char* path) {
    if (path == nullptr) return NewText("", 0);
    const char* sep = LastSeparator(path);
    return NewText(sep ? std::string(sep + 1) : std::string(path));
}

char* ExtractFileDrive(const char* path) {
    if (path != nullptr && path[0] != '\0' && path[1] == ':') return NewText(path, 2);
    return NewText("", 0);
}

char* ExtractFileExt(const char* path) {
    if (path == nullptr) return NewText("", 0);
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (IsSeparator(*p)) name = p + 1;
    const char* dot = std::strrchr(name, '.');
    return NewText(dot ? std::string(dot) : std::string());
}

void ExcludeTrailingBackslash(char* path) {
    if (path == nullptr) return;
    size_t n = std::strlen(path);
    if (n >= 2 && IsSeparator(path[n - 1])) path[n - 1] = '\0';
}

bool ForceDirectories(char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    ExcludeTrailingBackslash(path);
    size_t n = std::strlen(path);
    if (n == 2 && path[1] == ':') return true;  // a bare drive
    if (n == 1 && IsSeparator(path[0])) return true;
    if (Directory_Exists(path)) return true;
    char* parent = ExtractFileDir(path);
    bool ok = true;
    // A relative name has no parent text: the working folder is its parent.
    if (parent[0] != '\0' && std::strcmp(parent, path) != 0) ok = ForceDirectories(parent);
    MemoryManager::Free(parent);
    if (!ok) return false;
    if (mkdir(path, 0777) == 0) return true;
    return errno == EEXIST && Directory_Exists(path);
}

void TempDirectory_Init() {
    const char* base = nullptr;
    for (const char* name : {"TMPDIR", "temp", "tmp"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && v[0] != '\0' && std::strlen(v) <= 256) {
            base = v;
            break;
        }
    }
    g_tempPendingBase = base ? base : "/tmp";
    g_tempPending = true;
}

bool TempDirectory_Create(const char* base) {
    g_tempPending = false;
    if (base == nullptr) return false;
    g_tempBase = base;
    std::string folder = base;
    if (folder.empty() || folder.back() != '/') folder += '/';
    char* baseCopy = NewText(folder);
    bool made = ForceDirectories(baseCopy);
    MemoryManager::Free(baseCopy);
    if (!made) return false;
    // mkdtemp picks an unused name and creates the folder private to this
    // user in one step, so no other process can claim or pre-create it.
    std::string tmpl = folder + "zq_ttt_XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) return false;
    g_tempDirectory = tmpl;
    return true;
}

char* GetTempDirectory() {
    if (g_tempPending) {
        g_tempPending = false;
        TempDirectory_Create(g_tempPendingBase.c_str());
    }
    if (g_tempDirectory.empty()) return nullptr;
    return NewText(g_tempDirectory);
}

namespace {

// Empties the folder open at dirFd. Links are removed, never followed.
bool DeleteContents(int dirFd) {
    DIR* dir = fdopendir(dirFd);
    if (dir == nullptr) {
        close(dirFd);
        return false;
    }
    bool ok = true;
    while (ok) {
        errno = 0;
        struct dirent* entry = readdir(dir);
        if (entry == nullptr) {
            ok = errno == 0;
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st;
        if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                ok = false;
                break;
            }
            // A read-only folder would refuse to give up its entries.
            fchmod(sub, st.st_mode | S_IRWXU);
            ok = DeleteContents(sub) && unlinkat(dirfd(dir), name, AT_REMOVEDIR) == 0;
        } else {
            ok = unlinkat(dirfd(dir), name, 0) == 0;
        }
    }
    closedir(dir);
    return ok;
}

}  // namespace

void TempDirectory_Delete() {
    g_tempPending = false;
    if (g_tempDirectory.empty()) return;
    int fd = open(g_tempDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st;
        if (fstat(fd, &st) == 0) fchmod(fd, st.st_mode | S_IRWXU);
        if (DeleteContents(fd)) rmdir(g_tempDirectory.c_str());
    }
    g_tempDirectory.clear();
}
