// A written game calling the steam_* routines, run headless through the
// executable: once with the test client library beside it, printing its
// event maps, and once with no library at all.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "PackageCompiler.h"
#include "PackageWriter.h"
#include "support/GameExecutable.h"
#include "support/TestSupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

// The game prints its answers on lines marked "= ", which the tests compare as one list. The
// create event uploads a score and writes a cloud file, frame 3 asks about stats and frame 5 asks
// for the scores. With a client, the scores come back as event 69, which ends the game. Without
// one that event never comes, so frame 60 ends the run. Newlines in "entries" become "|" to keep
// that text on one marked line.
const char* kGame = R"(game "Store"
steamappid 12345
object obj_store
    event create:
        show_debug_message("= init " + string(steam_initialised()) + " user " + steam_get_persona_name() + " logged " + string(steam_is_user_logged_on()));
        show_debug_message("= create " + string(steam_create_leaderboard("board", lb_sort_descending, lb_disp_numeric)) + " upload " + string(steam_upload_score("board", 42)));
        show_debug_message("= cloud " + string(steam_file_write("save.txt", "level 3", 7)) + " [" + steam_file_read("save.txt") + "]");
        frames = 0;
    event step:
        frames += 1;
        if (frames == 3) show_debug_message("= stats " + string(steam_stats_ready()) + " " + string(steam_set_achievement("ACH_WIN")) + string(steam_get_achievement("ACH_WIN")));
        if (frames == 5) show_debug_message("= download " + string(steam_download_scores("board", 1, 10)));
        if (frames == 60) game_end();
    event other 69:
        show_debug_message("= 69 id " + string(ds_map_find_value(async_load, "id")) + " status " + string(ds_map_find_value(async_load, "status")) + " lb " + string(ds_map_find_value(async_load, "lb_name")) + " n " + string(ds_map_find_value(async_load, "num_entries")));
        show_debug_message("= " + string_replace_all(string(ds_map_find_value(async_load, "entries")), chr(10), "|"));
        game_end();
room rm
    speed 60
    instance obj_store 0 0
)";

// Runs the game with a copy of the executable in a folder of its own, so
// "steam_appid.txt" and the client library sit beside that copy.
testsupport::GameRun RunBeside(bool withLibrary, std::string* appIdFile) {
    TempDir dir;
    testsupport::GameRun run;
    packwriter::Project project;
    std::string error;
    packwriter::Output out;
    // The chain stops at the first step that fails, with its reason in error. ASSERT macros can't
    // be used in a function that returns a value, so the failure is recorded here and the caller
    // gets a default run and an untouched appIdFile.
    if (!packwriter::ParseProject(kGame, &project, &error) || !packwriter::WriteCompiled(project, &out, &error) ||
        !packwriter::WriteFiles(out, dir.file("game.win"), &error)) {
        ADD_FAILURE() << error;
        return run;
    }
    std::filesystem::copy_file(LARKSPIRE_EXE, dir.file("larkspire"));
    if (withLibrary) std::filesystem::copy_file(LARKSPIRE_STEAM_FAKE, dir.file("steam_api.so"));
    // The package and log names are relative, so the game has to run in dir for the reads below to
    // find its logs. XDG_DATA_HOME and HOME also point into dir, to keep the run out of the user's
    // own folders.
    const testsupport::RunResult result = testsupport::Run(
        {dir.file("larkspire"), "-game", "game.win", "-output", "output.log", "-debugoutput", "debug.log"}, dir.path(),
        {"XDG_DATA_HOME=" + dir.file("data"), "HOME=" + dir.file("home")});
    run.exitCode = result.exitCode;
    run.output = ReadFile(dir.file("output.log"));
    run.debug = ReadFile(dir.file("debug.log"));
    *appIdFile = ReadFile(dir.file("steam_appid.txt"));
    return run;
}

TEST(SteamExecutable, RunsWithTheClientLibraryAndPrintsItsEventMap) {
    std::string appId;
    const testsupport::GameRun run = RunBeside(true, &appId);
    EXPECT_EQ(run.exitCode, 0) << run.debug;
    EXPECT_EQ(appId, "12345");
    // "stats 1 11" is the ready flag, then the set and get answers joined without a space. The
    // download returns request id 0, and event 69 carries that id back with the 42 uploaded in the
    // create event.
    EXPECT_EQ(testsupport::MarkedLines(run.output),
              (std::vector<std::string>{
                  "init 1 user Lark logged 1", "create 1 upload 1", "cloud 1 [level 3]", "stats 1 11", "download 0",
                  "69 id 0 status 0 lb board n 1",
                  "{|\"entries\": [|{ \"name\":\"Lark\" , \"score\":42 , \"rank\":1 }|]}"}))
        << run.debug;
    EXPECT_NE(run.debug.find("uploaded score 42 to lb board\n"), std::string::npos);
    EXPECT_NE(run.debug.find("StoreStats called\n"), std::string::npos);
    EXPECT_NE(run.debug.find("Steam_Shutdown\n"), std::string::npos);
}

TEST(SteamExecutable, RunsWithoutAnyLibrary) {
    std::string appId;
    const testsupport::GameRun run = RunBeside(false, &appId);
    EXPECT_EQ(run.exitCode, 0) << run.debug;
    EXPECT_EQ(appId, "12345");
    // No event 69 line appears, so this run lasts until frame 60. steam_initialised answers 0
    // where the other numeric routines answer -1, and the empty persona name leaves two spaces
    // after "user".
    EXPECT_EQ(testsupport::MarkedLines(run.output),
              (std::vector<std::string>{"init 0 user  logged -1", "create -1 upload -1", "cloud -1 []", "stats -1 -1-1",
                                        "download -1"}))
        << run.debug;
    EXPECT_NE(run.debug.find("SteamInit failed: Error loading steam_api.dll\n"), std::string::npos);
}

}  // namespace
