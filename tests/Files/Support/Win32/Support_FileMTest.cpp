/*
 * Checks path splitting, folder making, moves that never replace, and the run's temporary folder,
 * working on real files in throwaway folders. Texts handed out by the tested functions belong to
 * the caller and go through one helper that copies and frees them. The move tests swap the table
 * of system calls for one scope, so that each fallback and each failing step can be reached on any
 * file system. The temporary folder is state shared by the whole process: a base is set first, the
 * path is asked for next, and deletion ends it. Tests that change the environment or the working
 * folder put them back before they end.
 */
#include "Files/Support/Win32/Support_FileM.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Files/Function/Function_File.h"
#include "Platform/MemoryManager.h"
#include "support/FileAreas.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Takes ownership of the text: it is copied and then freed with the allocator it came from. A null
// pointer reads as "<null>", so a missing result fails a comparison instead of crashing the test.
std::string Take(char* text) {
    std::string out = text ? text : "<null>";
    MemoryManager::Free(text);
    return out;
}

TEST(FileNames, SplitAsTheSeparatorRulesSay) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
        const char* ext;
        const char* drive;
    };
    // The extension starts at the last dot of the name and keeps it, so "file.tar.gz" gives ".gz",
    // while the dot in "dir.d/noext" belongs to the folder and gives none. The folder comes
    // without its separator, which leaves nothing for "\\root.txt".
    const Case cases[] = {
        {"a/b\\c/d", "a/b", "c/d", "", ""},  // the last backslash wins over a later slash
        {"name.txt", "", "name.txt", ".txt", ""},
        {"\\root.txt", "", "root.txt", ".txt", ""},
        {"folder/file.tar.gz", "folder", "file.tar.gz", ".gz", ""},
        {"C:\\x\\y.dat", "C:\\x", "y.dat", ".dat", "C:"},
        {"dir.d/noext", "dir.d", "noext", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Take(ExtractFileDir(c.path)), c.dir);
        EXPECT_EQ(Take(ExtractFileName(c.path)), c.name);
        EXPECT_EQ(Take(ExtractFileExt(c.path)), c.ext);
        EXPECT_EQ(Take(ExtractFileDrive(c.path)), c.drive);
    }
    // The text is edited in place, hence the arrays. A lone backslash stays, since without it the
    // path would be empty.
    char one[] = "\\";
    ExcludeTrailingBackslash(one);
    EXPECT_STREQ(one, "\\");
    char two[] = "ab\\";
    ExcludeTrailingBackslash(two);
    EXPECT_STREQ(two, "ab");
}

TEST(Folders, ForceDirectoriesMakesTheChain) {
    testsupport::TempDir dir;
    std::string path = dir.path() + "/a/b/";
    EXPECT_TRUE(ForceDirectories(path.data()));
    // The cut is made by writing a terminator into the buffer, which does not change the string's
    // size(). The comparison therefore goes through c_str().
    EXPECT_STREQ(path.c_str(), (dir.path() + "/a/b").c_str());  // trailing separator removed in place
    EXPECT_TRUE(Directory_Exists((dir.path() + "/a/b").c_str()));
    EXPECT_TRUE(ForceDirectories(path.data()));  // already there

    testsupport::WriteFile(dir.file("file"), "x");
    // A plain file stands where the chain needs a folder. The call must fail and leave that file
    // alone.
    std::string blocked = dir.file("file") + "/sub";
    EXPECT_FALSE(ForceDirectories(blocked.data()));
    EXPECT_TRUE(File_Exists(dir.file("file").c_str()));
    EXPECT_FALSE(File_Exists(dir.path().c_str()));
    EXPECT_FALSE(Directory_Exists(dir.file("file").c_str()));
    char empty[] = "";
    EXPECT_FALSE(ForceDirectories(empty));
    EXPECT_FALSE(ForceDirectories(nullptr));
}

// Folders are made in the save area only: a path elsewhere (not a folder
// picked in a save dialog) gets none.
TEST(Folders, EnsureDirectoryMakesOnlyTheFolderPart) {
    testsupport::FileAreas areas;
    File_EnsureDirectory((areas.save + "x/y\\z.txt").c_str());
    EXPECT_TRUE(fs::is_directory(areas.save + "x/y"));
    // The last part is taken as a file name: it is neither created as a file nor made into a
    // folder. The backslash before it counts as a separator, just as the slash does.
    EXPECT_FALSE(fs::exists(areas.save + "x/y/z.txt"));
    File_EnsureDirectory((areas.root + "/outside/y/z.txt").c_str());
    EXPECT_FALSE(fs::exists(areas.root + "/outside"));
    File_EnsureDirectory("plainname");  // no separator: nothing
    EXPECT_FALSE(fs::exists("plainname"));
}

// The system's calls, or some of them answering as a file system that lacks
// them does, for one scope.
class MoveCalls {
public:
    // Only a pointer is handed over. The tables used below are locals declared before the guard,
    // so they outlive it. Copying is deleted because the end of a copy would put the system's
    // calls back too early.
    explicit MoveCalls(const FileMoveCalls* calls) { File_SetMoveCallsForTest(calls); }
    ~MoveCalls() { File_SetMoveCallsForTest(nullptr); }
    MoveCalls(const MoveCalls&) = delete;
    MoveCalls& operator=(const MoveCalls&) = delete;
};

// The assignment binds tighter than the comma, so errno is set and -1 returned, as a failing
// system call does. EINVAL is how Linux answers a rename flag that the file system does not
// support.
int FlagRefused(const char*, const char*) { return errno = EINVAL, -1; }
// EPERM is what link gives on a file system without hard links.
int LinksRefused(const char*, const char*) { return errno = EPERM, -1; }

// What every way of moving keeps: the thing moved whole, an existing name
// never replaced, and a failure leaving both names as they were.
TEST(MoveNoReplace, EveryWayMovesAndNeverReplaces) {
    // A null entry stands for the system's own call. The entries are, in order, the rename with
    // the flag, link, unlink and the plain rename. The first table thus leads a file to link and
    // unlink, and the second leads it on to the plain rename.
    const FileMoveCalls noFlag = {FlagRefused, nullptr, nullptr, nullptr};
    const FileMoveCalls noFlagNoLinks = {FlagRefused, LinksRefused, nullptr, nullptr};
    const struct {
        const char* label;
        const FileMoveCalls* calls;
    } ways[] = {{"the system's", nullptr}, {"no flag", &noFlag}, {"no flag, no links", &noFlagNoLinks}};
    // Before each case: a file "f" ("F"), a file "g" ("G"), a folder "d"
    // holding "in" ("I") and an empty folder "e".
    const struct {
        const char* from;
        const char* to;
        bool moved;
        int error;
    } cases[] = {
        {"f", "new", true, 0},       {"d", "newdir", true, 0},  {"f", "g", false, EEXIST},
        {"f", "e", false, EEXIST},   {"d", "e", false, EEXIST}, {"d", "g", false, EEXIST},
        {"gone", "x", false, ENOENT}, {"f", "none/x", false, ENOENT},
    };
    for (const auto& way : ways) {
        // Moving "d" onto the empty folder "e" is the telling case: a plain POSIX rename would
        // succeed there and replace "e", so the fallback has to look at the new name itself.
        // "none/x" fails because its parent folder is missing.
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(way.label) + ": " + c.from + " to " + c.to);
            testsupport::TempDir dir;
            testsupport::WriteFile(dir.file("f"), "F");
            testsupport::WriteFile(dir.file("g"), "G");
            fs::create_directories(dir.file("d"));
            testsupport::WriteFile(dir.file("d/in"), "I");
            fs::create_directories(dir.file("e"));
            // Lists folders as "d/" and files with their content, as "f=F", so a replaced file
            // shows even when its name is unchanged. Directory iteration has no fixed order, hence
            // the sort.
            auto listing = [&] {
                std::vector<std::string> out;
                for (auto& e : fs::recursive_directory_iterator(dir.path()))
                    out.push_back(fs::relative(e.path(), dir.path()).string() +
                                  (e.is_directory() ? "/" : "=" + testsupport::ReadFile(e.path().string())));
                std::sort(out.begin(), out.end());
                return out;
            };
            const std::vector<std::string> before = listing();
            // Put in place after the folder is prepared and listed, and undone at the end of each
            // pass.
            MoveCalls calls(way.calls);
            errno = 0;
            EXPECT_EQ(File_MoveNoReplace(dir.file(c.from).c_str(), dir.file(c.to).c_str()), c.moved);
            if (!c.moved) {
                EXPECT_EQ(errno, c.error);
                EXPECT_EQ(listing(), before);
                continue;
            }
            // symlink_status does not follow links, so even a dangling link left at the old name
            // would be found.
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file(c.from))));
            if (std::string(c.from) == "f") EXPECT_EQ(testsupport::ReadFile(dir.file(c.to)), "F");
            else EXPECT_EQ(testsupport::ReadFile(dir.file(c.to) + "/in"), "I");
            // Five entries before and five after: one name went and one came. A helper file left
            // behind would make six.
            EXPECT_EQ(listing().size(), before.size());
        }
    }
}

// A step that fails half-way takes back what the move had made.
TEST(MoveNoReplace, AFailedStepLeavesBothNamesAsTheyWere) {
    // The old name cannot be removed; the new one can.
    const FileMoveCalls unlinkFails = {
        FlagRefused, nullptr,
        [](const char* path) { return std::string(path).ends_with("/f") ? (errno = EACCES, -1) : unlink(path); },
        nullptr};
    // With the flag and links both refused, the plain rename is the last way left, for the file as
    // for the folder.
    const FileMoveCalls renameFails = {FlagRefused, LinksRefused, nullptr,
                                       [](const char*, const char*) { return errno = EIO, -1; }};
    // EIO does not mean that links are unsupported, so the move has to stop there. The plain
    // rename is left working in this table: had the move gone on to it, the call would have
    // succeeded and the test failed.
    const FileMoveCalls linkBroken = {FlagRefused, [](const char*, const char*) { return errno = EIO, -1; }, nullptr,
                                      nullptr};
    const struct {
        const char* label;
        const FileMoveCalls* calls;
        const char* from;
        int error;
    } rows[] = {
        {"the old name stays", &unlinkFails, "f", EACCES},
        {"the file's move fails", &renameFails, "f", EIO},
        {"the folder's move fails", &renameFails, "d", EIO},
        {"a link fails for its own reason", &linkBroken, "f", EIO},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        testsupport::TempDir dir;
        testsupport::WriteFile(dir.file("f"), "F");
        fs::create_directories(dir.file("d"));
        testsupport::WriteFile(dir.file("d/in"), "I");
        MoveCalls calls(r.calls);
        errno = 0;
        EXPECT_FALSE(File_MoveNoReplace(dir.file(r.from).c_str(), dir.file("to").c_str()));
        // The error must still be that of the step that failed, although taking back the new name
        // comes after it.
        EXPECT_EQ(errno, r.error);
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("to")))) << "nothing is left at the new name";
        EXPECT_EQ(testsupport::ReadFile(dir.file("f")), "F");
        EXPECT_EQ(testsupport::ReadFile(dir.file("d/in")), "I");
    }
}

TEST(TempFolder, CreatedPrivateAndDeletedWithoutFollowingLinks) {
    testsupport::TempDir base;
    testsupport::TempDir outside;
    testsupport::WriteFile(outside.file("keep"), "keep");
    ASSERT_TRUE(TempDirectory_Create(base.path().c_str()));
    std::string temp = Take(GetTempDirectory());
    // An ASSERT, because everything below creates files and changes modes under this path. rfind
    // with position 0 tests whether the text starts with the prefix.
    ASSERT_EQ(temp.rfind(base.path() + "/zq_ttt_", 0), 0u) << temp;
    struct stat st;
    ASSERT_EQ(stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    fs::create_directories(temp + "/sub/deeper");
    testsupport::WriteFile(temp + "/sub/deeper/f", "x");
    testsupport::WriteFile(temp + "/ro", "x");
    chmod((temp + "/ro").c_str(), 0444);
    // Without write permission on this folder an ordinary user cannot remove what is in it, so
    // deletion has to change the mode first.
    chmod((temp + "/sub/deeper").c_str(), 0555);  // a read-only folder
    // Deletion must remove the link itself. If it went through the link, the file "keep" outside
    // would be lost.
    fs::create_directory_symlink(outside.path(), temp + "/link");
    TempDirectory_Delete();
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(testsupport::ReadFile(outside.file("keep")), "keep");
    EXPECT_EQ(GetTempDirectory(), nullptr);
}

// Start-up only names the base: the folder appears when the game first asks
// for it, and an end before any ask leaves nothing behind or to be made.
TEST(TempFolder, MadeWhenFirstAskedFor) {
    testsupport::TempDir base;
    // Copied into a string, because setenv may invalidate the pointer getenv returned. An unset
    // variable and an empty one both become "", and both are put back as unset.
    std::string old = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", base.path().c_str(), 1);
    const auto entries = [&] { return std::distance(fs::directory_iterator(base.path()), fs::directory_iterator{}); };

    TempDirectory_Init();
    EXPECT_EQ(entries(), 0);
    std::string temp = Take(GetTempDirectory());
    EXPECT_TRUE(fs::is_directory(temp)) << temp;
    // The second call hands out a new copy of the same path, and each copy is freed on its own.
    EXPECT_EQ(Take(GetTempDirectory()), temp);  // one folder per run
    EXPECT_EQ(entries(), 1);
    TempDirectory_Delete();
    EXPECT_EQ(entries(), 0);

    TempDirectory_Init();
    // Deleting without having asked also forgets the base. The ask that follows gives null and
    // makes no folder.
    TempDirectory_Delete();
    EXPECT_EQ(GetTempDirectory(), nullptr);
    EXPECT_EQ(entries(), 0);
    if (old.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", old.c_str(), 1);
}

TEST(TempFolder, InitUsesTheEnvironment) {
    testsupport::TempDir base;
    std::string old = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", base.path().c_str(), 1);
    // The variable is read during this call or later, so it has to be set before.
    TempDirectory_Init();
    std::string temp = Take(GetTempDirectory());
    EXPECT_EQ(temp.rfind(base.path() + "/zq_ttt_", 0), 0u) << temp;
    TempDirectory_Delete();
    if (old.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", old.c_str(), 1);
}

TEST(Folders, CurrentDirHasNoTrailingSeparator) {
    testsupport::TempDir dir;
    std::string old = fs::current_path().string();
    fs::current_path(dir.path());
    // The system reports the working folder with its links resolved, so the expected path is
    // resolved too, in case the temporary folder lies behind a link.
    EXPECT_EQ(Take(GetCurrentDir()), fs::canonical(dir.path()).string());
    // Done before dir is destroyed, so the process is not left in a deleted folder.
    fs::current_path(old);
}

}  // namespace
