// Start-up with "steam_appid.txt", the client library found (or not) beside
// the executable, the overlay and user basics, and what every steam_*
// routine answers while Steam is off.
#include <gtest/gtest.h>

#include <filesystem>

#include "Files/Steam/SteamFixture.h"

namespace {

using testsupport::ReadFile;

// The four overlay calls probe the ends of the page range: 5.9 is cut to page 5, while 6 and -1
// fall outside. The step event prints the overlay state once a frame, so a change raised between
// frames shows in the next one.
const char* kBasics = R"(game "Basics"
steamappid 12345
object obj_main
    event create:
        show_debug_message("init " + string(steam_initialised()));
        show_debug_message("name " + steam_get_persona_name());
        show_debug_message("logged " + string(steam_is_user_logged_on()));
        show_debug_message("id " + string(steam_get_user_steam_id()));
        show_debug_message("overlay " + string(steam_is_overlay_enabled()) + " " + string(steam_is_overlay_activated()));
        show_debug_message("pages " + string(steam_activate_overlay(0)) + string(steam_activate_overlay(5.9)) + string(steam_activate_overlay(6)) + string(steam_activate_overlay(-1)));
    event step:
        show_debug_message("active " + string(steam_is_overlay_activated()));
room rm
    instance obj_main 0 0
)";

class SteamStart : public SteamGame {};

TEST_F(SteamStart, WritesTheIdFileLoadsTheLibraryAndAnswersTheBasics) {
    // The library has to be loaded before Start. Opening the same file again gives the same loaded
    // copy, so the state set through this pointer is the state the game's own calls meet.
    FakeSteamState* fake = InstallFake();
    ASSERT_NE(fake, nullptr);
    // This is 2^32 + 1, so an id cut to 32 bits would print as 1.
    fake->userId = 4294967297ull;  // beyond 32 bits
    Start(kBasics);
    EXPECT_EQ(ReadFile(m_host + "/steam_appid.txt"), "12345");
    // One search text spans both lines, so it also pins their order: the id file is named in the
    // log directly before Steam_Init.
    EXPECT_NE(m_log.out.find("steamfile:" + m_host + "/steam_appid.txt\nSteam_Init\n"), std::string::npos);
    EXPECT_NE(m_log.out.find("fake client ready\n"), std::string::npos);  // the warning hook
    EXPECT_EQ(m_output.out, "init 1\nname Lark\nlogged 1\nid 4294967297\noverlay 1 0\npages 1100\n");
    // The whole list is compared, so an extra call fails too. Pages 0 and 5.9 reach the client as
    // Friends and Achievements; 6 and -1 answer 0 and leave no call here.
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"SteamAPI_Init", "SetWarningMessageHook", "RequestCurrentStats",
                                                     "HookScreenshots 1", "ActivateGameOverlay Friends",
                                                     "ActivateGameOverlay Achievements"}));
    RaiseOverlay(true);
    EXPECT_EQ(Frame(), Lines{"active 1"});
    EXPECT_NE(m_log.out.find("Steam overlay now active\n"), std::string::npos);
    RaiseOverlay(false);
    EXPECT_EQ(Frame(), Lines{"active 0"});

    // With the log emptied first, the equality shows that a second Steam_Init prints this one line
    // and does not go through the id file and start-up messages again.
    m_log.out.clear();
    Steam_Init();
    EXPECT_EQ(m_log.out, "Steam already initialised\n");
}

TEST_F(SteamStart, WithoutTheLibraryEveryRoutineAnswersItsPreset) {
    Start(R"(game "Off"
steamappid 77
object obj_main
    event create:
        show_debug_message(string(steam_initialised()) + " " + string(steam_is_user_logged_on()) + " [" + steam_get_persona_name() + "] [" + steam_file_read("a") + "]");
        show_debug_message(string(steam_set_achievement("A")) + " " + string(steam_get_stat_int("s")) + " " + string(steam_upload_score("b", 1)) + " " + string(steam_download_scores("b", 1, 10)) + " " + string(steam_activate_overlay(1)));
        show_debug_message(string(steam_file_write("a", "x", 1)) + " " + string(steam_reset_all_stats()) + " " + string(steam_stats_ready()) + " " + string(steam_send_screenshot("s.png", 1, 1)));
        show_debug_message(string(steam_set_stat_int("s", "x")));
room rm
    instance obj_main 0 0
)");
    // The id file is still written: the library may be installed beside it.
    EXPECT_EQ(ReadFile(m_host + "/steam_appid.txt"), "77");
    EXPECT_NE(m_log.out.find("SteamInit failed: Error loading steam_api.dll\n"), std::string::npos);
    // The first three printed lines are 11, 15 and 12 characters long with their newlines, 38 in
    // all. They are compared apart from the rest because an error report follows, whose full
    // wording is not pinned.
    EXPECT_EQ(m_output.out.substr(0, 38), "0 -1 [] []\n-1 -1 -1 -1 -1\n-1 -1 -1 -1\n");
    // A real expected and a text given: reported, not fatal, preset kept.
    EXPECT_NE(m_output.out.find("Illegal argument type"), std::string::npos);
    EXPECT_EQ(m_output.out.substr(m_output.out.size() - 4), "\n-1\n");
    EXPECT_EQ(Frame(), Lines{});  // the game runs on
    m_log.out.clear();
    // A failed load counts as done as well: Steam_Init does not look for the library again,
    // although steam_initialised answers 0.
    Steam_Init();
    EXPECT_EQ(m_log.out, "Steam already initialised\n");
}

TEST_F(SteamStart, AnIdOfZeroNeverTouchesTheLibrary) {
    // The library is installed on purpose. The empty call list below then comes from the absent
    // steamappid line, not from a library that could not be found.
    FakeSteamState* fake = InstallFake();
    ASSERT_NE(fake, nullptr);
    Start(R"(game "NoId"
object obj_main
    event create:
        show_debug_message(string(steam_initialised()));
room rm
    instance obj_main 0 0
)");
    EXPECT_EQ(m_output.out, "0\n");
    EXPECT_FALSE(std::filesystem::exists(m_host + "/steam_appid.txt"));
    EXPECT_TRUE(fake->calls.empty());
    // Paths in the log name the test's folder, which may hold any word.
    std::string log = m_log.out;
    // Each pass cuts one copy of the folder path out of the log, so the loop ends when none is
    // left.
    for (size_t at; (at = log.find(m_dir.path())) != std::string::npos;) log.erase(at, m_dir.path().size());
    EXPECT_EQ(log.find("Steam"), std::string::npos) << log;
}

TEST_F(SteamStart, AFailingClientStartLeavesSteamOff) {
    FakeSteamState* fake = InstallFake();
    ASSERT_NE(fake, nullptr);
    fake->initSucceeds = false;
    Start(R"(game "Refused"
steamappid 5
object obj_main
    event create:
        show_debug_message(string(steam_initialised()) + " " + string(steam_stats_ready()));
room rm
    instance obj_main 0 0
)");
    EXPECT_EQ(m_output.out, "0 -1\n");
    EXPECT_NE(m_log.out.find("SteamInit failed: "), std::string::npos);
    // After a refused SteamAPI_Init nothing more is asked of the client: no warning hook, no stats
    // request and no screenshot hook, unlike the list in the successful start.
    EXPECT_EQ(fake->calls, std::vector<std::string>{"SteamAPI_Init"});
}

}  // namespace
