// The file dialogs' folder list: the filter's patterns and default extension,
// listing a folder, opening folders and naming the chosen file.
#include "Files/Debug/Win32/FileDialogM.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using Names = std::vector<std::string>;

TEST(FileDialogFilter, PatternsAndDefaultExtensionComeFromTheFirstPair) {
    struct Row {
        const char* filter;
        Names patterns;
        const char* extension;
    } rows[] = {
        {"Text files|*.txt", {"*.txt"}, "txt"},
        {"Saves|*.sav; *.bak|All|*.*", {"*.sav", "*.bak"}, "sav"},
        {"All|*.*", {"*.*"}, ""},
        {"", {"*"}, ""},
        {"Anything|*", {"*"}, ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(FileDialog_Patterns(r.filter), r.patterns) << r.filter;
        EXPECT_EQ(FileDialog_DefaultExtension(r.filter), r.extension) << r.filter;
    }
}

class FileBrowsing : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::WriteFile(dir.file("b.txt"), "b");
        testsupport::WriteFile(dir.file("A.TXT"), "a");
        testsupport::WriteFile(dir.file("picture.png"), "p");
        testsupport::WriteFile(dir.file(".hidden.txt"), "h");
        std::filesystem::create_directory(dir.file("levels"));
        testsupport::WriteFile(dir.file("levels/one.txt"), "1");
    }
    std::string Folder() const { return dir.path() + "/"; }
    testsupport::TempDir dir;
};

TEST_F(FileBrowsing, ListsFoldersThenTheFilesTheFilterLetsThrough) {
    FileBrowser b = FileBrowser_Make(false, "Text|*.txt", dir.path());
    EXPECT_EQ(b.folder, Folder());
    EXPECT_EQ(b.entries, (Names{"../", "levels/", "A.TXT", "b.txt"}));
    FileBrowser all = FileBrowser_Make(false, "All|*.*", dir.path());
    EXPECT_EQ(all.entries, (Names{"../", "levels/", "A.TXT", "b.txt", "picture.png"}));
}

TEST_F(FileBrowsing, EnterOpensFoldersAndChoosesFiles) {
    FileBrowser b = FileBrowser_Make(false, "Text|*.txt", dir.path());
    std::string path;
    EXPECT_FALSE(FileBrowser_Accept(&b, "levels/", &path));
    EXPECT_EQ(b.folder, Folder() + "levels/");
    EXPECT_EQ(b.entries, (Names{"../", "one.txt"}));
    EXPECT_FALSE(FileBrowser_Accept(&b, "missing.txt", &path)) << "an open dialog takes only files that exist";
    ASSERT_TRUE(FileBrowser_Accept(&b, "one.txt", &path));
    EXPECT_EQ(path, Folder() + "levels/one.txt");
    EXPECT_FALSE(FileBrowser_Accept(&b, "../", &path));
    EXPECT_EQ(b.folder, Folder());
}

TEST_F(FileBrowsing, TheSaveDialogAddsTheFiltersExtensionToABareName) {
    struct Row {
        const char* typed;
        const char* chosen;
    } rows[] = {{"notes", "notes.txt"}, {"notes.md", "notes.md"}, {"levels/two", "levels/two.txt"}};
    for (const Row& r : rows) {
        FileBrowser b = FileBrowser_Make(true, "Text files|*.txt", dir.path());
        std::string path;
        ASSERT_TRUE(FileBrowser_Accept(&b, r.typed, &path)) << r.typed;
        EXPECT_EQ(path, Folder() + r.chosen) << r.typed;
    }
}

}  // namespace
