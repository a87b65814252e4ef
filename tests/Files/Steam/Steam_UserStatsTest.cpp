// Statistics and achievements (gated on their arrival, stored from the
// step), and leaderboards: lookups, queued uploads and downloads, retries,
// the 31 searched slots and the event-69 maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Files/Networking/Http.h"
#include "Files/Networking/Http_Request.h"
#include "Files/Steam/SteamFixture.h"

namespace {

// The script calls no steam function and has no step event, so tests that run this game drive
// statistics and leaderboards themselves, straight from C++ between frames.
const char* kQuiet = R"(game "Quiet"
steamappid 12345
object obj_main
    event create:
        n = 0;
room rm
    instance obj_main 0 0
)";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
int Count(const std::vector<std::string>& calls, const std::string& line) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), line));
}

class SteamStats : public SteamGame {};

// The create event runs before the statistics have arrived, so its three calls all give 0; the
// first step runs after that, and there setting and reading work. The store is refused at first to
// show that a pending one survives until it is accepted.
TEST_F(SteamStats, ChangesWaitForTheStatisticsAndAreStoredFromTheStep) {
    FakeSteamState* fake = InstallFake();
    ASSERT_NE(fake, nullptr);
    fake->achievements = {{"ACH_WIN", false}};
    fake->storeAccepts = false;
    Start(R"(game "Stats"
steamappid 12345
object obj_main
    event create:
        show_debug_message("early " + string(steam_set_achievement("ACH_WIN")) + string(steam_stats_ready()) + string(steam_get_achievement("ACH_WIN")));
        n = 0;
    event step:
        n += 1;
        if (n == 1) {
            show_debug_message("set " + string(steam_set_achievement("ACH_WIN")) + string(steam_set_stat_int("kills", 3.6)) + string(steam_set_stat_float("speed", 1.5)) + string(steam_set_stat_avg_rate("rate", 10, 4)) + string(steam_set_achievement("NOPE")));
            show_debug_message("get " + string(steam_get_achievement("ACH_WIN")) + " " + string(steam_get_stat_int("kills")) + " " + string(steam_get_stat_float("speed")) + " " + string(steam_get_stat_avg_rate("rate")) + " " + string(steam_get_stat_int("none")));
        }
room rm
    instance obj_main 0 0
)");
    EXPECT_EQ(m_output.out, "early 000\n");
    // The integer statistic rounds 3.6 to 4, and the average rate reads back as 10 / 4 = 2.50. The
    // last flag is 0 because "NOPE" is not among the fake's achievements, and the unknown
    // statistic "none" reads as 0.
    EXPECT_EQ(Frame(), (Lines{"set 11110", "get 1 4 1.50 2.50 0"}));
    EXPECT_TRUE(Has(m_log.out, "Received stats and achievements from Steam\n"));
    EXPECT_EQ(Count(fake->calls, "SetAchievement ACH_WIN"), 1);  // the early call never reached the client

    Frame();  // the refused store stays pending ...
    Frame();  // ... and is sent again
    // Three frames have run by now but only two stores went out, so a refusal is not followed by a
    // new store in every frame.
    EXPECT_EQ(Count(fake->calls, "StoreStats"), 2);
    fake->storeAccepts = true;
    Frame();
    Frame();
    // Two more frames add one call and not two: an accepted store leaves nothing pending.
    EXPECT_EQ(Count(fake->calls, "StoreStats"), 3);
    EXPECT_TRUE(Has(m_log.out, "StoreStats called\n"));
    EXPECT_TRUE(Has(m_log.out, "StoreStats - success\n"));
}

TEST_F(SteamStats, AResetMarksAStore) {
    FakeSteamState* fake = InstallFake();
    ASSERT_NE(fake, nullptr);
    fake->intStats = {{"kills", 9}};
    Start(kQuiet);
    Frame();
    ASSERT_EQ(Steam_StatsReady(), 1);
    const size_t before = fake->calls.size();
    EXPECT_EQ(Steam_ResetAllStatsAchievements(), 1);
    EXPECT_EQ(fake->calls.back(), "ResetAllStats 1");
    Frame();
    // The reset itself is one call and the store in the next frame is the other; anything more
    // would show as a larger size.
    EXPECT_EQ(fake->calls.size(), before + 2);
    EXPECT_EQ(fake->calls.back(), "StoreStats");
}

TEST_F(SteamStats, AFailedRequestAndAnotherGamesStatisticsLeaveThemNotReady) {
    FakeSteamState* fake = InstallFake();
    ASSERT_NE(fake, nullptr);
    // Steam reports success as 1, so an answer of 2 must leave the ready flag at 0 and put the
    // number in the log.
    fake->statsResult = 2;
    Start(kQuiet);
    Frame();
    EXPECT_EQ(Steam_StatsReady(), 0);
    EXPECT_TRUE(Has(m_log.out, "RequestStats - failed: 2\n"));
}

// An upload returns 1 when started, while downloads and http_get return request ids, so the
// "started" line shows them sharing one sequence. In the 69 event a failed download has no entries
// text: is_string guards the decoding, and missing keys print as 0.
const char* kBoards = R"(game "Boards"
steamappid 12345
object obj_lb
    event create:
        a = steam_upload_score("board", 50);
        b = steam_upload_score("board", 70.4);
        d = steam_download_scores("board", 1, 10);
        m = steam_download_scores("nope", 1, 10);
        show_debug_message("started " + string(a) + string(b) + " " + string(d) + " " + string(m) + " next " + string(http_get("http://127.0.0.1:9/")));
    event other 69:
        show_debug_message("69 " + string(ds_map_find_value(async_load, "id")) + " " + string(ds_map_find_value(async_load, "status")) + " " + string(ds_map_find_value(async_load, "lb_name")) + " " + string(ds_map_find_value(async_load, "num_entries")));
        e = ds_map_find_value(async_load, "entries");
        if (is_string(e)) {
            show_debug_message(e);
            j = json_decode(e);
            l = ds_map_find_value(j, "entries");
            show_debug_message("parsed " + string(ds_list_size(l)) + " " + ds_map_find_value(ds_list_find_value(l, 0), "name"));
            ds_map_destroy(j);
        }
room rm
    instance obj_lb 0 0
)";

TEST_F(SteamStats, QueuedUploadsAndDownloadsGoOutWhenTheBoardIsFound) {
    FakeSteamState* fake = InstallFake();
    ASSERT_NE(fake, nullptr);
    fake->boards = {{"board", {{1, 100}, {2, 40}}}};
    fake->userNames = {{1, "Ann \"Q\" \\ x\x01"}, {2, "Bo"}};
    Start(kBoards);
    // The download ids come from the request list (where earlier tests in
    // this process left it): the next request takes the one after.
    const int first = std::atoi(m_output.out.c_str() + std::strlen("started 11 "));
    // Offsets follow the create event: 0 is the download from "board", 1 the one from "nope" and 2
    // the http_get.
    auto id = [&](int n) { return std::to_string(first + n); };
    EXPECT_EQ(m_output.out, "started 11 " + id(0) + " " + id(1) + " next " + id(2) + "\n");
    Lines lines = FramesUntil("parsed");
    // The "nope" answer comes first although it was asked for second: a failed lookup ends its
    // download, while a found board still has to deliver its entries. The quote, the backslash and
    // byte 1 in the first name are escaped in the text and come back unchanged from json_decode.
    const Lines expected = {"69 " + id(1) + " -1 0 0",  // "nope" does not exist
                            "69 " + id(0) + " 0 board 2",
                            "{",
                            "\"entries\": [",
                            "{ \"name\":\"Ann \\\"Q\\\" \\\\ x\\u0001\" , \"score\":100 , \"rank\":1 },",
                            "{ \"name\":\"Bo\" , \"score\":40 , \"rank\":2 }",
                            "]}",
                            "parsed 2 Ann \"Q\" \\ x\x01"};
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("62", 0) == 0; }),
                lines.end());
    EXPECT_EQ(lines, expected);
    // Found once; queued requests newest first: the later upload goes first.
    std::vector<std::string> board;
    for (const std::string& c : fake->calls)
        if (c.find("Leaderboard") != std::string::npos) board.push_back(c);
    // Three requests for "board" share one lookup. Its download goes out ahead of both uploads,
    // although it was requested after them, and the score 70.4 is sent as the integer 70.
    EXPECT_EQ(board, (std::vector<std::string>{"FindLeaderboard board", "FindLeaderboard nope",
                                               "DownloadLeaderboardEntries board 0 1 10",
                                               "UploadLeaderboardScore board 1 70",
                                               "UploadLeaderboardScore board 1 50"}));
    EXPECT_TRUE(Has(m_log.out, "found leaderboard: board\n"));
    EXPECT_TRUE(Has(m_log.out, "Failed to find leaderboard \"nope\"\n"));
    EXPECT_TRUE(Has(m_log.out, "Sending queued LB post: board, 70 \n"));
    EXPECT_TRUE(Has(m_log.out, "Sending queued LB get: board, " + id(0) + ", 0, 1, 10 \n"));
    EXPECT_TRUE(Has(m_log.out, "uploaded score 70 to lb board\n"));
    Http_Shutdown();  // joins the game's HTTP worker before the requests go
}

TEST_F(SteamStats, ADownloadKeepsAtMostAHundredEntries) {
    FakeSteamState* fake = InstallFake();
    ASSERT_NE(fake, nullptr);
    std::vector<FakeBoardEntry> many;
    for (int i = 0; i < 250; ++i) many.push_back({uint64_t(1000 + i), 1000 - i});
    fake->boards = {{"big", many}};
    Start(kQuiet);
    // The range counts places relative to the user; -300 to 300 spans 601 of them, more than the
    // 250 entries on the board, yet the log below reports 100.
    const int id = static_cast<int>(Steam_DownloadScoresAroundUser("big", -300, 300));
    EXPECT_EQ(Http_FindRequest(id) != nullptr, true);
    Frame();  // found, download sent
    Frame();  // downloaded
    EXPECT_TRUE(Has(m_log.out, "got scores for lb:big 100 entries\n"));
    EXPECT_EQ(fake->calls.back(), "DownloadLeaderboardEntries big 1 -300 300");
    Http_Shutdown();
}

TEST_F(SteamStats, LookupsAndUploadsAreRetriedAfterAnIOFailure) {
    FakeSteamState* fake = InstallFake();
    ASSERT_NE(fake, nullptr);
    fake->boards = {{"board", {}}};
    fake->findIoFailures = 1;
    fake->uploadFailures = 2;
    Start(kQuiet);
    EXPECT_EQ(Steam_UploadScore("board", 5), 1);
    // One failed lookup makes two lookups, and two failed uploads make three uploads. Each retry
    // waits for the answer before it, so the score needs several frames to get through.
    for (int i = 0; i < 6; ++i) Frame();
    EXPECT_EQ(Count(fake->calls, "FindLeaderboard board"), 2);
    EXPECT_EQ(Count(fake->calls, "UploadLeaderboardScore board 1 5"), 3);
    EXPECT_TRUE(Has(m_log.out, "IO Error finding leaderboard \"board\" - retrying\n"));
    EXPECT_TRUE(Has(m_log.out, "IO Error uploading score 5 to \"board\"\nRetrying upload...\n"));
    EXPECT_TRUE(Has(m_log.out, "uploaded score 5 to lb board\n"));
}

// The second call falls between the request and its answer, the third after the answer. All three
// return 1, but a name that is being looked up or is already found must not be asked for again.
TEST_F(SteamStats, CreatingTwiceBeforeTheAnswerAsksOnce) {
    FakeSteamState* fake = InstallFake();
    ASSERT_NE(fake, nullptr);
    Start(kQuiet);
    EXPECT_EQ(Steam_CreateLeaderboard("new", 2, 1), 1);
    EXPECT_EQ(Steam_CreateLeaderboard("new", 2, 1), 1);
    Frame();
    EXPECT_EQ(Steam_CreateLeaderboard("new", 2, 1), 1);  // found: nothing more to ask
    EXPECT_EQ(Count(fake->calls, "FindOrCreateLeaderboard new 2 1"), 1);
    EXPECT_TRUE(Has(m_log.out, "found leaderboard: new\n"));
}

TEST_F(SteamStats, OnlyThirtyOneBoardsAreEverSearched) {
    FakeSteamState* fake = InstallFake();
    ASSERT_NE(fake, nullptr);
    for (int i = 0; i < 32; ++i) fake->boards["b" + std::to_string(i)] = {};
    Start(kQuiet);
    // Each score equals its board's number, so the upload that stays behind would read "b31 1 31".
    // As the 32nd name, b31 lands in the last slot, index 31.
    for (int i = 0; i < 32; ++i) Steam_UploadScore(("b" + std::to_string(i)).c_str(), i);
    Frame();
    Frame();
    EXPECT_TRUE(Has(m_log.out, "found leaderboard: b30\n"));
    EXPECT_FALSE(Has(m_log.out, "found leaderboard: b31\n"));
    EXPECT_TRUE(Has(m_log.out, "ERROR: failed to find entry for leaderboard: b31\n"));
    EXPECT_EQ(Count(fake->calls, "UploadLeaderboardScore b31 1 31"), 0);  // still queued
    Steam_UploadScore("b31", 1);  // the last slot is never searched: looked up again
    // No frame has run since the upload, so the new lookup goes out from within the call itself.
    EXPECT_EQ(Count(fake->calls, "FindLeaderboard b31"), 2);
}

TEST_F(SteamStats, LeaderboardsNeedALoggedOnUser) {
    FakeSteamState* fake = InstallFake();
    ASSERT_NE(fake, nullptr);
    fake->loggedOn = false;
    Start(kQuiet);
    // Noted before the calls so that the last check can show that a refused download uses up no
    // id.
    const int next = Http_NextAsyncId();
    // The five calls run in row order while the table is being filled, so their messages are all
    // logged before the loop starts.
    struct Case {
        // A download normally returns a request id, so its refusal is -1; create and upload answer
        // with 1 or 0.
        double result, expected;
        const char* log;
    } cases[] = {
        {Steam_CreateLeaderboard("b", 1, 1), 0, "Create leaderboard failed: must be logged on\n"},
        {Steam_UploadScore("b", 1), 0, "Upload score failed: must be logged on\n"},
        {Steam_DownloadScores("b", 1, 2), -1, "Download scores failed: must be logged on\n"},
        {Steam_DownloadScoresAroundUser("b", 1, 2), -1, "Download scores failed: must be logged on\n"},
        {Steam_DownloadFriendsScores("b"), -1, "Download scores failed: must be logged on\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.log;
        EXPECT_TRUE(Has(m_log.out, c.log)) << c.log;
    }
    EXPECT_EQ(Http_NextAsyncId(), next);  // no request made
}

}  // namespace
