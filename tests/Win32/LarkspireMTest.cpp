/*
 * Tests the game executable from outside and the helpers around its start from inside. The
 * executable runs as a child process in a temporary folder and is judged by its exit code, its
 * error output and its logs. The other tests call functions in this process: they keep, join and
 * split the command line, turn a restart request into the next run's arguments, forget picked
 * files, and move files with an @ in their name into folders. Much of this works on state of the
 * whole process, so the restart tests drop their request and the file name tests return to the old
 * working folder.
 */
#include "Win32/LarkspireM.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Option/CommandLine.h"
#include "PackageWriter.h"
#include "Platform/MemoryManager.h"
#include "support/FileAreas.h"
#include "support/TestSupport.h"

namespace {

using testsupport::ReadFile;

using testsupport::TempDir;
using testsupport::WriteFile;

// Lines of a log in order, each without its newline.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // A last line without a newline is left out, as only text up to a newline is taken.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}

// A package with nothing but its header, from the package writer; returns its size.
size_t WriteEmptyPackage(const std::string& path) {
    packwriter::Output out;
    std::string error;
    EXPECT_TRUE(packwriter::Write(packwriter::Project{}, {}, &out, &error)) << error;
    WriteFile(path, out.package);
    // The size is needed for the "Loaded File" line that the start-up test expects.
    return out.package.size();
}

TEST(LarkspireExecutable, WithoutAPackageNamesTheWaysToGiveOne) {
    TempDir dir;
    // The working folder is empty, so there is no package to fall back on, and the message has to
    // name both the option and the file name.
    auto r = testsupport::Run({LARKSPIRE_EXE}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("-game"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("data.win"), std::string::npos) << r.err;
}

TEST(LarkspireExecutable, MissingPackageExitsWithOne) {
    TempDir dir;
    auto r = testsupport::Run({LARKSPIRE_EXE, "-game", "missing.win", "-debugoutput", "debug.log"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Unable to find game!!"), std::string::npos) << r.err;
    std::string log = ReadFile(dir.file("debug.log"));
    // The package was given by a bare name but is logged with its full path in the working folder.
    EXPECT_NE(log.find("FAILED to load File " + dir.file("missing.win") + "\n"), std::string::npos) << log;
}

TEST(LarkspireExecutable, LogsTheStartUpStepsInOrder) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("my game"));
    // The blank in the folder name checks that the path gets through start-up in one piece.
    std::string game = dir.file("my game/data.win");
    const size_t size = WriteEmptyPackage(game);
    // The log shows this one value split at its colon into address and port.
    WriteFile(dir.file("my game/options.ini"), "[DEFAULT]\r\ndebugIP=127.0.0.1:6510\r\n");
    // The game's save area (its achievement cache is written there at the
    // end) is the test's own, never the user's home.
    auto r = testsupport::Run({LARKSPIRE_EXE, "-game", "my game/data.win", "-output", "out.log", "-debugoutput", "debug.log"},
                 dir.path(), {"XDG_DATA_HOME=" + dir.file("data")});
    EXPECT_EQ(r.exitCode, 0) << r.err;

    // The argument was relative, yet these lines carry the full path. The size in brackets is that
    // of the package file.
    const std::vector<std::string> expected = {
        "RunnerLoadGame: " + game,
        "RunnerLoadGame() - " + game,
        "Checking if INIFile " + dir.file("my game/options.ini") + " Exists",
        "debugIP=127.0.0.1 Port=6510",
        "Reading File " + game,
        "Loaded File " + game + "(" + std::to_string(size) + ")",
        "IFF wad found",
        "Get Resolution",
        "Create Window",
        "Init Graphics",
        "IO Init",
        "Process Messages",
        "Start Frame",
        "Part Create Textures",
        "Debug Init Remote Interface",
        "VM Init",
        "Create Score Form",
        "Create Load Form",
        "Create Error Form",
        "Do The Work",
        "LoadGameData()",
        "PrepareGame()",
        "Run_Start",
    };
    // Other units may log lines of their own between the steps; the steps
    // themselves must all appear, in this order.
    std::vector<std::string> log = Lines(ReadFile(dir.file("debug.log")));
    // Counts the steps found so far. Only the step awaited next moves it on, so a step logged too
    // early is passed over and the count stops there; expected[at] then names it in the message.
    size_t at = 0;
    for (const std::string& line : log)
        if (at < expected.size() && line == expected[at]) ++at;
    EXPECT_EQ(at, expected.size()) << "missing or out of order: " << (at < expected.size() ? expected[at] : "")
                                   << "\n" << ReadFile(dir.file("debug.log"));
    // Start-up steps go to the debug console only.
    EXPECT_EQ(ReadFile(dir.file("out.log")).find("Get Resolution"), std::string::npos);
}

TEST(CommandLineBuffer, KeepsAtMost8191Bytes) {
    struct Case {
        size_t length;
        size_t kept;
    };
    // The lengths lie on both sides of the limit: 8,191 is kept whole, 8,192 loses one byte, and a
    // far longer text is cut at the same place.
    for (Case c : {Case{10, 10}, Case{8191, 8191}, Case{8192, 8191}, Case{20000, 8191}}) {
        std::string text(c.length, 'a');
        Larkspire_KeepCommandLine(text.c_str());
        EXPECT_EQ(std::string(Larkspire_CommandLine()), text.substr(0, c.kept)) << c.length;
    }
}

TEST(CommandLineBuffer, ArgumentsSurviveTheJoinAndTheParser) {
    // Holds what a join could lose: a blank inside a path, bytes beyond ASCII, and an empty
    // argument, which has to come back as an empty token.
    std::vector<std::string> args = {"/usr/bin/larkspire", "-game", "/home/jo/My Games/caf\xC3\xA9.win", "-output",
                                     "", "-debug"};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not change or move until the join is
    // done.
    for (auto& a : args) argv.push_back(a.data());
    std::string line = Larkspire_JoinArguments(static_cast<int>(argv.size()), argv.data());
    std::vector<std::string> tokens;
    for (int position = 0; line.c_str()[position] != '\0';) {
        // Each call answers where to go on and leaves the token to be fetched with
        // CommandLine_Token, so it is copied before the next call. The end of the text ends the
        // loop.
        position = NextCommandLineToken(position, line.c_str());
        tokens.emplace_back(CommandLine_Token());
    }
    EXPECT_EQ(tokens, args);
}

// A place picked in a save dialog was picked for the package that asked: the
// next package run in this process may not write it.
TEST(GameFolders, PickedPlacesAreForgottenWhenAnotherPackageRuns) {
    testsupport::FileAreas areas;
    const std::string outside = areas.root + "/elsewhere/pick.txt";
    LoadSave_AddPickedFile(true, outside.c_str());
    // Shows that the pick counted before, so the later refusal really comes from the forgetting.
    EXPECT_TRUE(LoadSave_IsPickedSaveFile(outside.c_str()));
    Runner_ForgetGameFolders();
    // Set after the forgetting, so that the empty path below is due to the lost pick and not to a
    // missing save folder.
    LoadSave_SetSaveDirectory(areas.save.c_str());
    EXPECT_FALSE(LoadSave_IsPickedSaveFile(outside.c_str()));
    char path[LOADSAVE_PATH_MAX];
    LoadSave_GetSavePath(path, outside.c_str());
    // An empty path is the refusal: a file outside the save folder gets no place to be written to.
    EXPECT_STREQ(path, "");
}

class Restart : public ::testing::Test {
protected:
    // A request is kept for the whole process; one left by a failed test would otherwise reach the
    // next.
    void TearDown() override { Runner_SetRestartRequest(nullptr, nullptr); }
};

TEST_F(Restart, RequestBecomesTheNextRunsArguments) {
    using Args = std::vector<std::string>;
    struct Case {
        const char* package;
        const char* exitPackage;
        Args arguments;
        const char* shown;  // the command line as a text, printed when an exit package is given
    };
    const Case cases[] = {
        {"/games/next.win", nullptr, {"-game", "/games/next.win"}, "-game /games/next.win"},
        {"/games/next.win", "/games/back.win", {"-game", "/games/next.win", "-exit", "/games/back.win"},
         "-game /games/next.win -exit /games/back.win"},
        {"/my games/n.win", nullptr, {"-game", "/my games/n.win"}, "-game /my games/n.win"},
    };
    for (const Case& c : cases) {
        // These arguments must be gone afterwards: the request replaces the list, program name
        // included, and adds nothing to it.
        Larkspire_KeepArguments({"larkspire", "-game", "first.win"});
        Runner_SetRestartRequest(c.package, c.exitPackage);
        EXPECT_TRUE(Runner_RestartRequested());
        EXPECT_TRUE(PrepareRestart());
        EXPECT_EQ(Larkspire_Arguments(), c.arguments);
        // The text joins the arguments with plain blanks and no quotes, so "/my games/n.win" could
        // not be split from it again. The list checked above is the form that keeps names whole.
        EXPECT_STREQ(Larkspire_CommandLine(), c.shown);
        // PrepareRestart uses the request up, so it leads to one restart only.
        EXPECT_FALSE(Runner_RestartRequested());
    }
}

TEST_F(Restart, NothingRequestedChangesNothing) {
    Larkspire_KeepArguments({"larkspire", "-game", "first.win"});
    EXPECT_FALSE(PrepareRestart());
    EXPECT_EQ(Larkspire_Arguments(), (std::vector<std::string>{"larkspire", "-game", "first.win"}));
}

// Whatever a package's name holds, the next run reads it back as that one
// name: nothing in it is taken as another option.
TEST_F(Restart, NamesHoldingQuotesBlanksOrLineBreaksParseBackWhole) {
    // The later names close a quote and go on with what look like options; split as text, they
    // would switch on recording, logs or tracing.
    const char* const names[] = {
        "/my games/n.win",
        "/g/quote\"d.win",
        "/g/line\nbreak.win",
        "/g/tab\tand\rreturn.win",
        "/g/a\" -record \"rec.bin",
        "/g/b\" -debugoutput \"/tmp/any.log\" -output \"o.log",
        "\" -playback x -trace -noaudio \"",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Each name is tried in both places, as the package and as the exit package, with a plain
        // name in the other.
        for (bool asExit : {false, true}) {
            // Clears the options of the pass before, so that the checks below see only what this
            // name brought about.
            CommandLine_Reset();
            Runner_SetRestartRequest(asExit ? "/g/plain.win" : name, asExit ? name : "/g/back.win");
            ASSERT_TRUE(PrepareRestart());
            ParseCommandArguments(Larkspire_Arguments());
            EXPECT_STREQ(g_GameFileName, asExit ? "/g/plain.win" : name);
            EXPECT_STREQ(g_ExitPackageName, asExit ? name : "/g/back.win");
            // From here on, none of the options spelled out inside the names may have taken
            // effect.
            EXPECT_FALSE(g_RecordInput);
            EXPECT_FALSE(g_PlaybackInput);
            EXPECT_FALSE(g_NoAudio);
            EXPECT_FALSE(g_Trace);
            EXPECT_EQ(g_InputFileName, nullptr);
            EXPECT_EQ(g_OutputFileName, nullptr);
            EXPECT_EQ(g_DebugOutputFileName, nullptr);
            EXPECT_FALSE(g_ConsoleSinks.outputFile || g_ConsoleSinks.debugOutputFile);
        }
    }
    // The last parsed name goes back to the memory manager, and the pointer is cleared so that
    // nothing reads or frees it again.
    MemoryManager::Free(g_GameFileName);
    g_GameFileName = nullptr;
    CommandLine_Reset();
}

// Runs the body inside a fresh working folder and comes back.
class Unflatten : public ::testing::Test {
protected:
    void SetUp() override {
        m_old = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.path());
    }
    // Runs before m_dir is destroyed, so the process has left the temporary folder by then.
    void TearDown() override { std::filesystem::current_path(m_old); }
    // Looks at the entry itself without following links, so a link counts as existing even when
    // its target does not.
    static bool Exists(const std::string& p) { return std::filesystem::exists(std::filesystem::symlink_status(p)); }
    TempDir m_dir;
    std::filesystem::path m_old;
};

TEST_F(Unflatten, NamesBecomeFoldersInsideTheWorkingFolderOnly) {
    struct Case {
        const char* name;
        bool moved;
        const char* target;
    };
    // Each @ becomes a folder separator. A name is left alone when it has no @ or when one of its
    // parts would be empty, "." or "..": "a@@b.txt" has an empty middle part, "@root.txt" an empty
    // first one.
    const Case cases[] = {
        {"levels@one@map.txt", true, "levels/one/map.txt"},
        {"a@b.txt", true, "a/b.txt"},
        {"plain.txt", false, nullptr},
        {"..@escape.txt", false, nullptr},
        {"x@..@escape.txt", false, nullptr},
        {"@root.txt", false, nullptr},
        {"a@@b.txt", false, nullptr},
        {".@dot.txt", false, nullptr},
        {"trailing@", false, nullptr},
    };
    for (const Case& c : cases) {
        // The content carries the file's name, so the check after the move shows that this very
        // file arrived.
        WriteFile(c.name, std::string("data of ") + c.name);
        EXPECT_EQ(UnflattenFileName(c.name), c.moved) << c.name;
        if (c.moved) {
            EXPECT_FALSE(Exists(c.name)) << c.name;
            EXPECT_EQ(ReadFile(c.target), std::string("data of ") + c.name);
        } else {
            EXPECT_EQ(ReadFile(c.name), std::string("data of ") + c.name);
        }
    }
    EXPECT_FALSE(Exists("../escape.txt"));
}

TEST_F(Unflatten, NeverReplacesAnExistingFileOrFollowsALink) {
    std::filesystem::create_directory("saves");
    WriteFile("saves/slot1.sav", "precious");
    WriteFile("saves@slot1.sav", "stale");
    // The target is taken, so the call refuses and both files keep their content.
    EXPECT_FALSE(UnflattenFileName("saves@slot1.sav"));
    EXPECT_EQ(ReadFile("saves/slot1.sav"), "precious");
    EXPECT_EQ(ReadFile("saves@slot1.sav"), "stale");

    TempDir outside;
    std::filesystem::create_directory_symlink(outside.path(), "linked");
    WriteFile("linked@x.txt", "x");
    // Moved, the file would land at linked/x.txt, which is in the folder outside.
    EXPECT_FALSE(UnflattenFileName("linked@x.txt"));
    EXPECT_FALSE(Exists(outside.file("x.txt")));
}

TEST_F(Unflatten, StartUpPassSkipsFoldersHiddenReadOnlyAndLinkedEntries) {
    WriteFile("lvl@a.txt", "a");
    std::filesystem::create_directory("dir@x");
    WriteFile(".hidden@b.txt", "b");
    WriteFile("ro@c.txt", "c");
    // A rename needs write access to the folder, not to the file, so the file's mode would not
    // stop the move by itself; the pass has to look at it.
    chmod("ro@c.txt", 0444);
    WriteFile("target.txt", "t");
    std::filesystem::create_symlink("target.txt", "link@d.txt");

    UnflattenFiles();

    EXPECT_EQ(ReadFile("lvl/a.txt"), "a");
    EXPECT_TRUE(std::filesystem::is_directory("dir@x"));
    EXPECT_TRUE(Exists(".hidden@b.txt"));
    EXPECT_TRUE(Exists("ro@c.txt"));
    EXPECT_TRUE(Exists("link@d.txt"));
    // Entries that are passed over must not leave an empty folder behind either.
    EXPECT_FALSE(Exists("ro"));
    EXPECT_FALSE(Exists("link"));
}

}  // namespace
