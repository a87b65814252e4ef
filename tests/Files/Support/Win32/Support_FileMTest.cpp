#include "Files/Support/Win32/Support_FileM.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Files/Function/Function_File.h"
#include "Platform/MemoryManager.h"
#include "support/FileAreas.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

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
    EXPECT_STREQ(path.c_str(), (dir.path() + "/a/b").c_str());  // trailing separator removed in place
    EXPECT_TRUE(Directory_Exists((dir.path() + "/a/b").c_str()));
    EXPECT_TRUE(ForceDirectories(path.data()));  // already there

    testsupport::WriteFile(dir.file("file"), "x");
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
    EXPECT_FALSE(fs::exists(areas.save + "x/y/z.txt"));
    File_EnsureDirectory((areas.root + "/outside/y/z.txt").c_str());
    EXPECT_FALSE(fs::exists(areas.root + "/outside"));
    File_EnsureDirectory("plainname");  // no separator: nothing
    EXPECT_FALSE(fs::exists("plainname"));
}

TEST(TempFolder, CreatedPrivateAndDeletedWithoutFollowingLinks) {
    testsupport::TempDir base;
    testsupport::TempDir outside;
    testsupport::WriteFile(outside.file("keep"), "keep");
    ASSERT_TRUE(TempDirectory_Create(base.path().c_str()));
    std::string temp = Take(GetTempDirectory());
    ASSERT_EQ(temp.rfind(base.path() + "/zq_ttt_", 0), 0u) << temp;
    struct stat st;
    ASSERT_EQ(stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    fs::create_directories(temp + "/sub/deeper");
    testsupport::WriteFile(temp + "/sub/deeper/f", "x");
    testsupport::WriteFile(temp + "/ro", "x");
    chmod((temp + "/ro").c_str(), 0444);
    chmod((temp + "/sub/deeper").c_str(), 0555);  // a read-only folder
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
    std::string old = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", base.path().c_str(), 1);
    const auto entries = [&] { return std::distance(fs::directory_iterator(base.path()), fs::directory_iterator{}); };

    TempDirectory_Init();
    EXPECT_EQ(entries(), 0);
    std::string temp = Take(GetTempDirectory());
    EXPECT_TRUE(fs::is_directory(temp)) << temp;
    EXPECT_EQ(Take(GetTempDirectory()), temp);  // one folder per run
    EXPECT_EQ(entries(), 1);
    TempDirectory_Delete();
    EXPECT_EQ(entries(), 0);

    TempDirectory_Init();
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
    EXPECT_EQ(Take(GetCurrentDir()), fs::canonical(dir.path()).string());
    fs::current_path(old);
}

}  // namespace
