// The file dialogs' folder list: the filter's types and default extension,
// listing a folder by the chosen type, opening folders, naming the chosen
// file, refusing a name in a missing folder and asking before a replace.
#include "Files/Debug/Win32/FileDialogM.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using Names = std::vector<std::string>;

// The text splits on "|" into description and pattern pairs, and each pattern list splits on ";"
// with the blank after it dropped, so "*.sav; *.bak" gives two patterns. An empty pattern part
// becomes "*", a last description without a partner ("Alone") is dropped, and an empty filter
// still yields one type that lists everything.
TEST(FileDialogFilter, EveryPairOfTheFilterIsAType) {
    using Types = std::vector<std::pair<std::string, Names>>;
    // Plain pairs, so that whole lists can be compared and printed without FileFilter itself
    // needing to support either.
    struct Row {
        const char* filter;
        Types types;
    } rows[] = {
        {"Text files|*.txt", {{"Text files", {"*.txt"}}}},
        {"Saves|*.sav; *.bak|All|*.*", {{"Saves", {"*.sav", "*.bak"}}, {"All", {"*.*"}}}},
        {"A|*.a|B|*.b|C|*.c", {{"A", {"*.a"}}, {"B", {"*.b"}}, {"C", {"*.c"}}}},
        {"Empty||Text|*.txt", {{"Empty", {"*"}}, {"Text", {"*.txt"}}}},
        {"Dangling|*.x|Alone", {{"Dangling", {"*.x"}}}},
        {"", {{"", {"*"}}}},
    };
    for (const Row& r : rows) {
        Types got;
        for (const FileFilter& f : FileDialog_Filters(r.filter)) got.emplace_back(f.description, f.patterns);
        EXPECT_EQ(got, r.types) << r.filter;
    }
}

// The extension is that of the type's first pattern, without the full stop: "*.sav; *.bak" gives
// "sav". A pattern whose extension is a wildcard, or that has none, gives an empty one.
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
        // The next pair's extension is not the first one's.
        {"All|*|Text|*.txt", {"*"}, ""},
        {"Empty||Text|*.txt", {"*"}, ""},
    };
    for (const Row& r : rows) {
        // Index 0 exists even for the empty filter, which yields one type.
        const FileFilter first = FileDialog_Filters(r.filter)[0];
        EXPECT_EQ(first.patterns, r.patterns) << r.filter;
        EXPECT_EQ(FileDialog_Extension(first), r.extension) << r.filter;
    }
}

class FileBrowsing : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::WriteFile(dir.file("b.txt"), "b");
        // Upper case on purpose: "*.txt" has to list this name too.
        testsupport::WriteFile(dir.file("A.TXT"), "a");
        testsupport::WriteFile(dir.file("picture.png"), "p");
        // Fits both "*.txt" and "*.*" yet stands in no expected list, because names that begin
        // with a full stop are left out.
        testsupport::WriteFile(dir.file(".hidden.txt"), "h");
        std::filesystem::create_directory(dir.file("levels"));
        testsupport::WriteFile(dir.file("levels/one.txt"), "1");
    }
    // The browser is given the path without the closing slash but keeps its folder with one, so
    // folder and name join directly.
    std::string Folder() const { return dir.path() + "/"; }
    // GoogleTest builds a new fixture object for each test, so what one test does to the tree
    // can't reach the next.
    testsupport::TempDir dir;
};

// The type filters files only: "levels/" stays in the list under "*.png".
TEST_F(FileBrowsing, ListsFoldersThenTheFilesTheChosenTypeLetsThrough) {
    FileBrowser b = FileBrowser_Make(false, "Text|*.txt|Pictures|*.png|All|*.*", dir.path());
    EXPECT_EQ(b.folder, Folder());
    EXPECT_EQ(b.entries, (Names{"../", "levels/", "A.TXT", "b.txt"}));
    FileBrowser_NextFilter(&b, 1);
    EXPECT_EQ(b.entries, (Names{"../", "levels/", "picture.png"}));
    FileBrowser_NextFilter(&b, 1);
    EXPECT_EQ(b.entries, (Names{"../", "levels/", "A.TXT", "b.txt", "picture.png"}));
    FileBrowser_NextFilter(&b, 1);
    EXPECT_EQ(b.filter, 0) << "round to the first type again";
    FileBrowser_NextFilter(&b, -1);
    EXPECT_EQ(b.filter, 2);
}

// A type's patterns know the file search's wildcards alone: "*" and "?",
// "?" one whole character, brackets as themselves, and a closing ".*" also
// takes a name without a full stop.
TEST(FileDialogPatterns, ListTheNamesTheFileSearchFinds) {
    testsupport::TempDir dir;
    // "[a].cfg" beside "a.cfg" tells a literal bracket from a character set, and the two bytes C3
    // A9 are one letter that a single "?" must match. The mixed case fixes the sort order as well:
    // compared in lower case, "[" (0x5B) comes before "a" (0x61), and "B.CFG" falls between
    // "a.cfg" and "notes.txt".
    for (const char* name : {"a.cfg", "[a].cfg", "readme", "notes.txt", "\xC3\xA9.cfg", "B.CFG"})
        testsupport::WriteFile(dir.file(name), "x");
    const struct Row {
        const char* patterns;
        Names listed;
    } rows[] = {
        {"*.*", {"../", "[a].cfg", "a.cfg", "B.CFG", "notes.txt", "readme", "\xC3\xA9.cfg"}},
        {"*", {"../", "[a].cfg", "a.cfg", "B.CFG", "notes.txt", "readme", "\xC3\xA9.cfg"}},
        {"[a].cfg", {"../", "[a].cfg"}},
        {"[ab].cfg", {"../"}},
        {"?.cfg", {"../", "a.cfg", "B.CFG", "\xC3\xA9.cfg"}},
        {"*.CFG", {"../", "[a].cfg", "a.cfg", "B.CFG", "\xC3\xA9.cfg"}},
        {"readme.*", {"../", "readme"}},
        {"notes.*", {"../", "notes.txt"}},
        {"r*e", {"../", "readme"}},
        // One type of several patterns.
        {"[a].cfg; readme.*", {"../", "[a].cfg", "readme"}},
    };
    for (const Row& r : rows) {
        // The patterns go in as the second half of a filter pair, so a row with ";" is split just
        // as a game's filter would be.
        const FileBrowser b = FileBrowser_Make(false, std::string("Type|") + r.patterns, dir.path());
        EXPECT_EQ(b.entries, r.listed) << r.patterns;
    }
}

// A name ending in a slash is a folder to open: the browser moves there, reads its entries again
// and answers Stay. A file name is looked up in the folder now open, so "one.txt" is found only
// after "levels/" was entered.
TEST_F(FileBrowsing, EnterOpensFoldersAndChoosesFiles) {
    FileBrowser b = FileBrowser_Make(false, "Text|*.txt", dir.path());
    std::string path;
    EXPECT_EQ(FileBrowser_Accept(&b, "levels/", &path), FileChoice::Stay);
    EXPECT_EQ(b.folder, Folder() + "levels/");
    EXPECT_EQ(b.entries, (Names{"../", "one.txt"}));
    EXPECT_EQ(FileBrowser_Accept(&b, "missing.txt", &path), FileChoice::Stay) << "an open dialog takes only files that exist";
    EXPECT_NE(b.note.find("does not exist"), std::string::npos);
    ASSERT_EQ(FileBrowser_Accept(&b, "one.txt", &path), FileChoice::Chosen);
    EXPECT_EQ(path, Folder() + "levels/one.txt");
    // The note left by the refused name is gone once a later name is accepted.
    EXPECT_EQ(b.note, "");
    // Going up shortens the folder's text, rather than leaving "levels/../" at its end.
    EXPECT_EQ(FileBrowser_Accept(&b, "../", &path), FileChoice::Stay);
    EXPECT_EQ(b.folder, Folder());
}

// A name that has an extension keeps it, even one foreign to the type, as "notes.md" does. "*.*"
// has no extension to give, so under the third type "anything" gets the first type's "txt".
TEST_F(FileBrowsing, TheSaveDialogAddsTheTypesExtensionToABareName) {
    struct Row {
        int type;
        const char* typed;
        const char* chosen;
    } rows[] = {
        {0, "notes", "notes.txt"},      {0, "notes.md", "notes.md"},    {0, "levels/two", "levels/two.txt"},
        {1, "picture2", "picture2.png"}, {2, "anything", "anything.txt"},
    };
    for (const Row& r : rows) {
        FileBrowser b = FileBrowser_Make(true, "Text files|*.txt|Pictures|*.png|All|*.*", dir.path());
        FileBrowser_NextFilter(&b, r.type);
        std::string path;
        // No row may name a file the fixture makes, or the answer would be Replace; hence
        // "picture2", as picture.png exists.
        ASSERT_EQ(FileBrowser_Accept(&b, r.typed, &path), FileChoice::Chosen) << r.typed;
        EXPECT_EQ(path, Folder() + r.chosen) << r.typed;
    }
}

// The save dialog's path must exist, and an existing file is only replaced
// when the player agrees (the dialog asks on Replace).
TEST_F(FileBrowsing, TheSaveDialogRefusesMissingFoldersAndAsksBeforeReplacing) {
    struct Row {
        const char* typed;
        FileChoice choice;
        // Relative to the fixture's folder, which is put in front before comparing.
        const char* chosen;  // the path given, "" for none
        const char* note;    // part of the note, "" for none
    } rows[] = {
        {"nowhere/notes", FileChoice::Stay, "", "does not exist"},
        {"/no/such/folder/notes.txt", FileChoice::Stay, "", "does not exist"},
        {"levels/missing/", FileChoice::Stay, "", "does not exist"},
        {"b", FileChoice::Replace, "b.txt", ""},
        {"A.TXT", FileChoice::Replace, "A.TXT", ""},
        {"levels/one", FileChoice::Replace, "levels/one.txt", ""},
        {"levels/new", FileChoice::Chosen, "levels/new.txt", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        // A new browser for each row, so no note or folder carries over from the row before.
        FileBrowser b = FileBrowser_Make(true, "Text files|*.txt", dir.path());
        std::string path;
        // The extension is added before the look for an existing file: "b" becomes "b.txt", which
        // exists, so the answer is Replace, with the path already filled in for use once the
        // player agrees. On Stay the path is left empty.
        EXPECT_EQ(FileBrowser_Accept(&b, r.typed, &path), r.choice);
        EXPECT_EQ(path, r.chosen[0] ? Folder() + r.chosen : "");
        if (r.note[0]) EXPECT_NE(b.note.find(r.note), std::string::npos) << b.note;
        else EXPECT_EQ(b.note, "");
        // This holds for accepted names too: "levels/one" gives a path inside levels while the
        // browser stays where it was.
        EXPECT_EQ(b.folder, Folder()) << "a refused name opens no folder";
    }
}

}  // namespace
