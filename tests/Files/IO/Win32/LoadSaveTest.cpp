/*
 * Checks how a file name asked for by a game becomes a path to read or write, and that writes
 * cannot leave the save folder unless the player picked the place. A name is resolved against the
 * working folder of the moment and matched to the known folders; reads then go to the game folder,
 * writes to the save folder, and a refused name gives an empty path. The first tests look at the
 * paths alone, later ones send real files and links through the same mapping. FileAreas supplies
 * the folders, but the working folder and the environment belong to the whole process, so tests
 * that change them midway put them back.
 */
#include "Files/IO/Win32/LoadSave.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Files/Base/IniFile.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Graphics_API/PNG_Main.h"
#include "Files/Run/Run_Score.h"
#include "Platform/MemoryManager.h"
#include "support/ConsoleCapture.h"
#include "support/FileAreas.h"

namespace {

using testsupport::ConsoleCapture;
using testsupport::FileAreas;

// The mapping writes into a buffer of LOADSAVE_PATH_MAX characters. A refused name comes back as
// an empty string, so the tests compare with "" to check a refusal.
std::string BundlePath(const std::string& name) {
    char out[LOADSAVE_PATH_MAX];
    LoadSave_GetBundlePath(out, name.c_str());
    return out;
}

// The same for writing. A refusal or a redirected pick is also logged, so tests that check the
// console clear it just before this call.
std::string SavePath(const std::string& name) {
    char out[LOADSAVE_PATH_MAX];
    LoadSave_GetSavePath(out, name.c_str());
    return out;
}

// Placeholders in the table: W working folder, G game folder, S save folder,
// R the root holding all three.
std::string Expand(std::string text, const FileAreas& a) {
    std::string out;
    // Each capital W, G, S or R is replaced wherever it stands, so table entries must not use
    // these letters for anything else. G and S end in a slash and W and R do not: Ga.txt is the
    // game folder's a.txt, but the root needs R/save2.
    for (char c : text) {
        switch (c) {
            case 'W': out += a.work; break;
            case 'G': out += a.game; break;
            case 'S': out += a.save; break;
            case 'R': out += a.root; break;
            default: out += c;
        }
    }
    return out;
}

// One name and the paths expected for reading and for writing it; an empty string means the name
// is refused.
struct MapCase {
    const char* name;
    const char* read;
    const char* write;
};

TEST(FilePathMapping, NamesFromSeparateWorkingFolder) {
    FileAreas areas;
    // Each name is resolved first and only then moved. For example sub/../../work/d.txt climbs out
    // of the working folder and comes back in, which leaves d.txt, to be read from the game folder
    // and written to the save folder. Folders are compared as whole names, so work2 is not inside
    // work.
    const MapCase cases[] = {
        {"a.txt", "Ga.txt", "Sa.txt"},
        {"sub\\b.txt", "Gsub/b.txt", "Ssub/b.txt"},
        {"./x/../c.txt", "Gc.txt", "Sc.txt"},
        {"./g/.\\h.txt", "Gg/h.txt", "Sg/h.txt"},
        {"x/.../i.txt", "Gx/.../i.txt", "Sx/.../i.txt"},  // three dots name a folder
        {"sub/../../work/d.txt", "Gd.txt", "Sd.txt"},
        {"Ge.txt", "Ge.txt", "Se.txt"},          // the loaded game's folder, absolute
        {"Sf.txt", "", "Sf.txt"},                // the save area itself is only written
        {"../outside.txt", "", ""},              // climbs out of every known folder
        {"..\\..\\..\\..\\..\\..\\etc\\passwd", "", ""},
        {"/etc/passwd", "", ""},
        {"R/work2/x.txt", "", ""},               // shares the working folder's text, not the folder
        {"R/save2/x.txt", "", ""},
    };
    for (const auto& c : cases) {
        std::string name = Expand(c.name, areas);
        // The trace names the failing entry, since all of them share the two checks below.
        SCOPED_TRACE(name);
        EXPECT_EQ(BundlePath(name), Expand(c.read, areas));
        EXPECT_EQ(SavePath(name), Expand(c.write, areas));
    }
}

TEST(FilePathMapping, WorkingFolderIsTheGameFolder) {
    // Passing true makes the working folder and the game folder one and the same.
    FileAreas areas(true);
    EXPECT_EQ(BundlePath("a.txt"), areas.game + "a.txt");
    EXPECT_EQ(SavePath("a.txt"), areas.save + "a.txt");
    EXPECT_EQ(BundlePath("d\\e.txt"), areas.game + "d/e.txt");
    // The name leaves the game folder and enters it again by its own name, so only e.txt is left
    // to put under the save folder.
    EXPECT_EQ(SavePath("../game/d/../e.txt"), areas.save + "e.txt");
}

TEST(FilePathMapping, WorkingFolderInsideTheGameFolder) {
    FileAreas areas;
    std::filesystem::create_directories(areas.game + "levels");
    std::filesystem::current_path(areas.game + "levels");
    EXPECT_EQ(BundlePath("x.txt"), areas.game + "levels/x.txt");  // taken as it resolves
    EXPECT_EQ(BundlePath("../y.txt"), areas.game + "y.txt");
    // For writing, the working folder is taken off first, so levels/ is not repeated under the
    // save folder. The read above keeps levels/ because the resolved path already lies in the game
    // folder.
    EXPECT_EQ(SavePath("x.txt"), areas.save + "x.txt");
    EXPECT_EQ(SavePath("../y.txt"), areas.save + "y.txt");   // through the loaded game's folder
}

// A folder given relative is taken from the working folder of the moment it
// is set; one given from the root, with either separator, as it is.
TEST(FilePathMapping, FoldersAreFixedWhenSet) {
    FileAreas areas;
    // The relative cases show that dot parts are resolved, that a backslash counts as a separator
    // and that the stored folder ends in exactly one slash.
    const struct {
        const char* given;
        const char* folder;
    } cases[] = {
        {"levels", "W/levels/"},
        {"./a/../b\\", "W/b/"},
        {"G", "G"},
        {"R/save/../game", "G"},
        {"\\srv\\games", "/srv/games/"},
    };
    for (const auto& c : cases) {
        const std::string given = Expand(c.given, areas);
        SCOPED_TRACE(given);
        LoadSave_SetLoadedGameDirectory(given.c_str());
        // Were the folder stored as given and resolved only when asked for, levels would now come
        // out under the root.
        std::filesystem::current_path(areas.root);  // a later move changes nothing set before
        EXPECT_EQ(LoadSave_GetLoadedGameDirectory(), Expand(c.folder, areas));
        // The next relative case must start from the working folder again.
        std::filesystem::current_path(areas.work);
    }
}

TEST(FilePathMapping, RefusedWriteIsLoggedAndOverLongNamesAreRefused) {
    FileAreas areas;
    ConsoleCapture log;
    EXPECT_EQ(SavePath("/etc/passwd"), "");
    EXPECT_NE(log.text().find("Error! not allowing save with filename '/etc/passwd'\n"), std::string::npos);

    log.clear();
    // A name that is too long is refused as a whole. Cutting it to fit would name a different
    // file.
    std::string longName(3000, 'x');
    EXPECT_EQ(SavePath(longName), "");
    EXPECT_NE(log.text().find("Error! not allowing save"), std::string::npos);
    EXPECT_EQ(BundlePath(longName), "");
}

TEST(FilePathMapping, PickedFilesMayLieOutsideTheKnownFolders) {
    FileAreas areas;
    ConsoleCapture log;
    std::string outside = areas.root + "/elsewhere/pick.txt";
    EXPECT_EQ(BundlePath(outside), "");
    // False stands for a pick in an open dialog, true for one in a save dialog. The two are kept
    // apart: the first opens this path for reading only, and writing it needs the second.
    LoadSave_AddPickedFile(false, outside.c_str());
    EXPECT_EQ(BundlePath(outside), outside);
    EXPECT_EQ(SavePath(outside), "");  // an open-dialog pick does not allow writing

    LoadSave_AddPickedFile(true, outside.c_str());
    // The refused write above left an error in the log. Clearing it lets the empty log below prove
    // that an allowed pick is written without a warning.
    log.clear();
    EXPECT_EQ(SavePath(outside), outside);
    EXPECT_EQ(log.text(), "");

    // A save-dialog pick inside the working folder is redirected with a warning.
    std::string inside = areas.work + "/pick.txt";
    // The known folders come before the picks, so even a file picked for saving goes to the save
    // folder when it lies in the working folder.
    LoadSave_AddPickedFile(true, inside.c_str());
    EXPECT_EQ(SavePath(inside), areas.save + "pick.txt");
    EXPECT_NE(log.text().find("Warning! Save location - redirected to: '" + areas.save + "pick.txt'\n"),
              std::string::npos);
    // So is the same file named from the working folder.
    log.clear();
    EXPECT_EQ(SavePath("pick.txt"), areas.save + "pick.txt");
    EXPECT_NE(log.text().find("Warning! Save location"), std::string::npos);
}

// Only the very path picked is written outside the save area: the same name
// in other letters is another file here, and of the folders outside only a
// picked one is made, one level.
TEST(FilePathMapping, OnlyTheExactPickedPathIsWrittenOutside) {
    FileAreas areas;
    ConsoleCapture log;
    const std::string outside = areas.root + "/elsewhere/";
    std::filesystem::create_directories(outside);
    LoadSave_AddPickedFile(true, (outside + "Pick.txt").c_str());
    LoadSave_AddPickedFile(true, (outside + "made").c_str());
    // Neither file exists yet, so the decision rests on the text of the path and not on what is on
    // disk. Game files, by contrast, are found in any letter case.
    EXPECT_EQ(SavePath(outside + "Pick.txt"), outside + "Pick.txt");
    EXPECT_EQ(SavePath(outside + "pick.txt"), "");
    EXPECT_EQ(SavePath(outside + "PICK.TXT"), "");
    EXPECT_TRUE(LoadSave_IsPickedSaveFile((outside + "Pick.txt").c_str()));
    EXPECT_FALSE(LoadSave_IsPickedSaveFile((outside + "pick.txt").c_str()));

    // Two levels are missing here and neither was picked, so nothing is made, not even the first
    // of them.
    EXPECT_FALSE(LoadSave_MakeFolders((outside + "not/picked").c_str()));
    EXPECT_FALSE(std::filesystem::exists(outside + "not"));
    // This one was picked and its parent exists, so a single level is made.
    EXPECT_TRUE(LoadSave_MakeFolders((outside + "made").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(outside + "made"));
    EXPECT_TRUE(LoadSave_MakeFolders(outside.c_str())) << "a folder that is there already";
}

TEST(FilePathMapping, GameFilesAreFoundIgnoringCase) {
    FileAreas areas;
    areas.PutGame("Data/Level1.TXT", "x");
    // Folder and file part are both matched without regard to case, and the result carries the
    // spelling found on disk, which a case-sensitive file system needs to open it.
    EXPECT_EQ(BundlePath("data/level1.txt"), areas.game + "Data/Level1.TXT");
    EXPECT_EQ(BundlePath("DATA\\LEVEL1.txt"), areas.game + "Data/Level1.TXT");
    EXPECT_TRUE(LoadSave_BundleFileExists("data/LEVEL1.txt"));
    // A name that matches nothing keeps its own spelling.
    EXPECT_EQ(BundlePath("data/missing.txt"), areas.game + "data/missing.txt");
}

TEST(FilePathMapping, WithoutSaveFolderNothingIsWritten) {
    FileAreas areas;
    // With no save folder every write is refused.
    LoadSave_SetSaveDirectory(nullptr);
    EXPECT_EQ(SavePath("a.txt"), "");
    EXPECT_FALSE(LoadSave_WriteSaveFile("a.txt", "x", 1));
    // The write must not fall back to the working folder, where a.txt would land if it were used
    // unmapped.
    EXPECT_FALSE(std::filesystem::exists(areas.work + "/a.txt"));
}

TEST(FileReadWrite, WholeFilesThroughTheMappings) {
    FileAreas areas;
    // Neither deep nor er exists yet; the write makes both.
    EXPECT_TRUE(LoadSave_WriteSaveFile("deep/er/f.bin", "abc", 3));
    EXPECT_EQ(testsupport::ReadFile(areas.save + "deep/er/f.bin"), "abc");
    EXPECT_TRUE(LoadSave_SaveFileExists("deep\\er\\f.bin"));
    // Reading game files does not look into the save folder, so a saved file has to be asked for
    // through the save functions.
    EXPECT_FALSE(LoadSave_BundleFileExists("deep/er/f.bin"));

    // Starts at -1, so a size that was never filled in would be noticed.
    int size = -1;
    unsigned char* bytes = LoadSave_ReadSaveFile("deep/er/f.bin", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "abc");
    // The block returned by a read belongs to the caller and goes back through MemoryManager.
    MemoryManager::Free(bytes);

    // Rewriting replaces the whole file and leaves no stray files beside it.
    EXPECT_TRUE(LoadSave_WriteSaveFile("deep/er/f.bin", "z", 1));
    // The new content is shorter than the old, so any rest of abc would show here.
    EXPECT_EQ(testsupport::ReadFile(areas.save + "deep/er/f.bin"), "z");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(areas.save + "deep/er"), {}), 1);

    // Resolved, this name lies next to the working folder, directly under the root, which is no
    // known folder.
    EXPECT_FALSE(LoadSave_WriteSaveFile("../escape.bin", "x", 1));
    EXPECT_FALSE(std::filesystem::exists(areas.root + "/escape.bin"));
}

TEST(FileReadWrite, EmptyFileGivesOneZeroByteAndSizeZero) {
    FileAreas areas;
    areas.PutGame("empty", "");
    int size = -1;
    unsigned char* bytes = LoadSave_ReadBundleFile("empty", &size);
    // Null is kept for a failed read, so an empty file has to give a real block. It holds one zero
    // byte while the size still says 0.
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(MemoryManager::GetSize(bytes), 1);
    EXPECT_EQ(bytes[0], 0);
    MemoryManager::Free(bytes);
}

TEST(FileReadWrite, MissingFilesAndFoldersDoNotRead) {
    FileAreas areas;
    int size = -1;
    EXPECT_EQ(LoadSave_ReadBundleFile("nope", &size), nullptr);
    // A failed read sets the size to 0 and does not leave the caller's old value.
    EXPECT_EQ(size, 0);
    std::filesystem::create_directories(areas.game + "folder");
    // The folder exists but is no regular file, so neither the read nor the existence check
    // accepts it.
    EXPECT_EQ(LoadSave_ReadBundleFile("folder", &size), nullptr);
    EXPECT_FALSE(LoadSave_BundleFileExists("folder"));
    EXPECT_EQ(LoadSave_ReadFile("", &size), nullptr);
}

TEST(FileReadWrite, WriteFileToGivenPath) {
    testsupport::TempDir dir;
    // This writer takes the path as it is, without any mapping, and makes no missing folders: the
    // second call fails where LoadSave_WriteSaveFile would have made them.
    EXPECT_TRUE(_WriteFile(dir.file("g.sav").c_str(), "12345", 5));
    EXPECT_EQ(testsupport::ReadFile(dir.file("g.sav")), "12345");
    EXPECT_FALSE(_WriteFile(dir.file("no/such/folder/g.sav").c_str(), "1", 1));
}

// Every writer of the save area, each writing one file by its name there.
struct Writer {
    const char* what;
    // The result cannot be relied on for every entry: the highscore and ini writers always return
    // true, so the tests look at the files as well.
    std::function<bool(const std::string& name)> write;
};

// The entries differ in who maps the name. The saved game and highscore writers take a finished
// path, so they are given the result of SavePath; the others get the plain name and map it
// themselves.
std::vector<Writer> SaveAreaWriters() {
    return {
        {"whole file", [](const std::string& name) { return LoadSave_WriteSaveFile(name.c_str(), "new", 3); }},
        {"saved game",
         [](const std::string& name) { return _WriteFile(SavePath(name).c_str(), "new", 3); }},
        {"png",
         [](const std::string& name) {
             // A picture of one pixel by one, four bytes to the pixel.
             const unsigned char pixel[4] = {1, 2, 3, 4};
             return write_png_file(name.c_str(), pixel, 1, 1);
         }},
        {"highscores",
         [](const std::string& name) {
             Score_Save(SavePath(name).c_str());
             return true;
         }},
        {"buffer",
         [](const std::string& name) {
             Buffer_Standard buffer(8, eBuffer_Grow, 1);
             return buffer.Save(name.c_str(), 0, 8);
         }},
        {"ini flush",
         [](const std::string& name) {
             CIniFile ini(name.c_str(), false);
             ini.WriteString("a", "b", "c");
             // The write is done through Flush, which also hands back a block that the caller has
             // to free.
             MemoryManager::Free(ini.Flush());
             return true;
         }},
    };
}

TEST(SaveAreaLinks, AFolderLinkInsideTheSaveAreaNeverTakesAWriteOutside) {
    for (const Writer& w : SaveAreaWriters()) {
        SCOPED_TRACE(w.what);
        // Fresh folders for each writer, so a file left by one cannot make the next one pass or
        // fail.
        FileAreas areas;
        const std::string outside = areas.root + "/outside";
        std::filesystem::create_directories(outside);
        std::filesystem::create_directories(areas.save + "real");
        // One link lies directly in the save folder and one below a real folder, so checking only
        // the first part of a path would miss the second.
        std::filesystem::create_directory_symlink(outside, areas.save + "linked");
        std::filesystem::create_directory_symlink(outside, areas.save + "real/deeper");
        ConsoleCapture console;
        // The last name also asks for a new folder behind the link. Making folders before checking
        // for links would leave new outside, even if the file itself were never written.
        for (const char* name : {"linked/f.dat", "real/deeper/f.dat", "linked/new/f.dat"}) {
            SCOPED_TRACE(name);
            // The result is ignored because some writers always return true; the outside folder
            // must stay empty in any case.
            w.write(name);
            EXPECT_TRUE(std::filesystem::is_empty(outside));
        }
        EXPECT_NE(console.text().find("is a link or not a folder"), std::string::npos);
        // Real folders are still walked and made.
        EXPECT_TRUE(w.write("real/made/f.dat"));
        // Refusing links must not stop ordinary subfolders: made does not exist before this write.
        EXPECT_TRUE(std::filesystem::is_regular_file(areas.save + "real/made/f.dat"));
    }
}

TEST(SaveAreaLinks, ALinkAtTheFilesNameIsReplacedNeverFollowed) {
    for (const Writer& w : SaveAreaWriters()) {
        SCOPED_TRACE(w.what);
        FileAreas areas;
        const std::string victim = areas.root + "/victim";
        // The content is known in advance, so a write that went through the link would show up as
        // changed text.
        testsupport::WriteFile(victim, "keep");
        std::filesystem::create_directories(areas.save);
        std::filesystem::create_symlink(victim, areas.save + "f.dat");
        EXPECT_TRUE(w.write("f.dat"));
        EXPECT_EQ(testsupport::ReadFile(victim), "keep");
        // The write succeeds by putting a new regular file in the place of the link, so the file
        // it pointed to keeps its content.
        EXPECT_FALSE(std::filesystem::is_symlink(areas.save + "f.dat"));
        EXPECT_TRUE(std::filesystem::is_regular_file(areas.save + "f.dat"));
    }
}

TEST(SaveAreaLinks, NamesUpToTheLongestFileNameCanBeSaved) {
    FileAreas areas;
    // 255 bytes is the longest file name on the usual Linux file systems. A temporary name made by
    // adding even a short ending to the full name would pass that limit, so names just below and
    // at it are tried.
    for (size_t length : {size_t(248), size_t(249), size_t(255)}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        EXPECT_TRUE(LoadSave_WriteSaveFile(name.c_str(), "x", 1));
        EXPECT_EQ(testsupport::ReadFile(areas.save + name), "x");
    }
    // Three names were saved, so three entries must be there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(areas.save), {}), 3) << "no temporary files left";
}

TEST(SaveFolder, FollowsXdgFoldersAndKeepsTheNameToOneLevel) {
    struct Case {
        const char* name;
        bool roaming;
        const char* expected;
    };
    // Separators become underscores, so ../../etc turns into the single folder name .._.._etc. An
    // empty name and .. become _ because they would otherwise mean the shared data folder itself
    // or its parent.
    const Case cases[] = {
        {"My Game", false, "/xd/My Game/"},  {"My Game", true, "/xc/My Game/"}, {"../../etc", false, "/xd/.._.._etc/"},
        {"a/b\\c", false, "/xd/a_b_c/"},     {"..", false, "/xd/_/"},           {"", false, "/xd/_/"},
    };
    // The environment belongs to the whole process, so the old values are kept for the end. An
    // unset variable is held as an empty string and is left unset afterwards.
    std::string oldData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    std::string oldConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_DATA_HOME", "/xd", 1);
    setenv("XDG_CONFIG_HOME", "/xc", 1);
    for (const auto& c : cases) {
        char* folder = LoadSave_MakeSaveDirectory(c.name, c.roaming);
        ASSERT_NE(folder, nullptr);
        EXPECT_STREQ(folder, c.expected) << c.name;
        MemoryManager::Free(folder);
    }
    // With both variables gone, the folders fall back to .local/share and .config under HOME.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", "/home/p", 1);
    char* local = LoadSave_MakeSaveDirectory("G", false);
    char* roaming = LoadSave_MakeSaveDirectory("G", true);
    EXPECT_STREQ(local, "/home/p/.local/share/G/");
    EXPECT_STREQ(roaming, "/home/p/.config/G/");
    MemoryManager::Free(local);
    MemoryManager::Free(roaming);
    setenv("HOME", home.c_str(), 1);
    if (!oldData.empty()) setenv("XDG_DATA_HOME", oldData.c_str(), 1);
    if (!oldConfig.empty()) setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
}

}  // namespace
