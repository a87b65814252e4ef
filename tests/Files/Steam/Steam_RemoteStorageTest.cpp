// Cloud files through the client (write, read, sizes, quota), local files
// sent from the save area or the bundle, sharing, workshop publishing and
// screenshot requests.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "Files/IO/Win32/LoadSave.h"
#include "Files/Steam/SteamFixture.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
// Compares whole lines, so the arguments recorded with a call have to match too. The cast lets the
// result be compared with plain int literals.
int Count(const std::vector<std::string>& calls, const std::string& line) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), line));
}

// The three writes give a length below, above and under zero for their text: 5 of 11 characters
// stores "hello", 100 of 3 stores "abc", and -4 stores an empty file. All three answer 1.
const char* kCloud = R"(game "Cloud"
steamappid 12345
object obj_main
    event create:
        show_debug_message("write " + string(steam_file_write("save.txt", "hello world", 5)) + string(steam_file_write("long.txt", "abc", 100)) + string(steam_file_write("none.txt", "abc", -4)));
        show_debug_message("read [" + steam_file_read("save.txt") + "] [" + steam_file_read("long.txt") + "] [" + steam_file_read("none.txt") + "] [" + steam_file_read("missing") + "]");
        show_debug_message("size " + string(steam_file_size("save.txt")) + " " + string(steam_file_exists("save.txt")) + string(steam_file_persisted("save.txt")) + string(steam_file_exists("missing")));
        show_debug_message("quota " + string(steam_get_quota_total()) + " " + string(steam_get_quota_free()));
        show_debug_message("cloud " + string(steam_is_cloud_enabled_for_app()) + string(steam_is_cloud_enabled_for_account()));
        show_debug_message("delete " + string(steam_file_delete("save.txt")) + string(steam_file_exists("save.txt")) + string(steam_file_delete("save.txt")));
room rm
    instance obj_main 0 0
)";

class SteamCloud : public SteamGame {};

TEST_F(SteamCloud, FilesMakeTheRoundTripWithSizesHeldToTheText) {
    FakeSteamState* fake = InstallFake();
    ASSERT_NE(fake, nullptr);
    // This one byte is in the cloud before the game starts and counts against the quota: 1 + 5 + 3
    // + 0 = 9 bytes used, so 999991 of 1000000 are free.
    fake->files["old.txt"] = "x";
    Start(kCloud);
    // "cloud 10" shows the test client's default, on for the app and off for the account, and the
    // plain file routines work regardless. In "delete 100" the file is deleted, is then gone, and
    // a second delete answers 0.
    EXPECT_EQ(m_output.out,
              "write 111\n"
              "read [hello] [abc] [] []\n"
              "size 5 110\n"
              "quota 1000000 999991\n"
              "cloud 10\n"
              "delete 100\n");
    // An existing name is forgotten first, then written for every platform.
    const std::vector<std::string> expected = {"FileForget save.txt", "FileWrite save.txt 5", "SetSyncPlatforms save.txt -1",
                                               "FileForget long.txt", "FileWrite long.txt 3", "SetSyncPlatforms long.txt -1",
                                               "FileForget none.txt", "FileWrite none.txt 0", "SetSyncPlatforms none.txt -1"};
    // The filter keeps the calls that start with "File" or "Set", in the order they were made.
    // Start-up's SetWarningMessageHook also passes it and is taken out afterwards.
    std::vector<std::string> writes;
    for (const std::string& c : fake->calls)
        if (c.rfind("File", 0) == 0 || c.rfind("Set", 0) == 0) writes.push_back(c);
    writes.erase(std::remove(writes.begin(), writes.end(), "SetWarningMessageHook"), writes.end());
    EXPECT_EQ(writes, expected);
    // Only the missing file logs; the empty one answers the empty text quietly.
    EXPECT_EQ(m_log.out.find("File read failed: file does not exist\n"),
              m_log.out.rfind("File read failed: file does not exist\n"));
    // The comparison above also holds when the message is absent, since both searches then give
    // npos. This check rules that out, so together they mean exactly once.
    EXPECT_TRUE(Has(m_log.out, "File read failed: file does not exist\n"));
}

TEST_F(SteamCloud, LocalFilesComeFromTheSaveAreaBeforeTheBundle) {
    FakeSteamState* fake = InstallFake();
    ASSERT_NE(fake, nullptr);
    // "bundle.txt" exists in the bundle folder alone, so finding it proves the fallback.
    // "shot.png" lies in both folders, so the path sent to the library tells which one was
    // searched first.
    testsupport::WriteFile(m_dir.file("bundle.txt"), "from the bundle");
    testsupport::WriteFile(m_dir.file("shot.png"), "bundle");
    mkdir(m_dir.file("Local").c_str(), 0755);
    mkdir(m_dir.file("Local/default").c_str(), 0755);
    testsupport::WriteFile(m_dir.file("Local/default/shot.png"), "save");
    // The process keeps the first game's folders: name this game's.
    const std::string oldGame = LoadSave_GetGameDirectory(), oldSave = LoadSave_GetSaveDirectory();
    // Both folders are set with a trailing slash because file names are appended to them directly,
    // as the expected path for "shot.png" is built below.
    LoadSave_SetGameDirectory((m_dir.path() + "/").c_str());
    LoadSave_SetSaveDirectory(m_dir.file("Local/default/").c_str());
    Start(R"(game "Local"
steamappid 12345
object obj_main
    event create:
        show_debug_message(string(steam_file_write_file("remote.txt", "bundle.txt")) + string(steam_file_write_file("x", "absent.txt")));
        show_debug_message(string(steam_send_screenshot("absent.png", 1, 1)));
room rm
    instance obj_main 0 0
)");
    // The two routines report a missing local file differently: steam_file_write_file answers 0
    // and steam_send_screenshot answers -1.
    EXPECT_EQ(m_output.out, "10\n-1\n");
    EXPECT_EQ(fake->files["remote.txt"], "from the bundle");
    EXPECT_TRUE(Has(m_log.out, "Failed to find local file absent.txt\n"));
    EXPECT_TRUE(Has(m_log.out, "steam_send_screenshot: failed to find file absent.png\n"));
    // The save area's copy, not the bundle's, goes to the library.
    const std::string saved = std::string(LoadSave_GetSaveDirectory()) + "shot.png";
    // The save folder is asked for again after Start and the file written there, so the expected
    // path is the one in force when the screenshot is sent.
    testsupport::WriteFile(saved, "save");
    EXPECT_EQ(Steam_SendScreenshot("shot.png", 640, 480), 100);
    std::vector<std::string> shots;
    for (const std::string& c : fake->calls)
        if (c.rfind("AddScreenshotToLibrary ", 0) == 0) shots.push_back(c);
    // ASSERT rather than EXPECT, because shots[0] must not be read from an empty list.
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0], "AddScreenshotToLibrary " + saved + " 640 480");
    // The folders belong to the process, not to the game, so later tests would otherwise look for
    // their files in this test's folder.
    LoadSave_SetGameDirectory(oldGame.c_str());
    LoadSave_SetSaveDirectory(oldSave.c_str());
}

TEST_F(SteamCloud, SharingAndPublishingAreStartedAndTheirOutcomeLogged) {
    FakeSteamState* fake = InstallFake();
    ASSERT_NE(fake, nullptr);
    // Replaces the whole cloud, so "missing" and "absent" are certain not to exist there.
    fake->files = {{"item.dat", "1"}, {"preview.png", "2"}};
    Start(R"(game "Share"
steamappid 12345
room rm
)");
    EXPECT_EQ(Steam_FileShare("missing"), 0);
    EXPECT_TRUE(Has(m_log.out, "File share failed: \"missing\" does not exist, must write first\n"));
    // The answer 1 means only that the share was started. Its outcome comes back through a
    // callback, which the next frame delivers.
    EXPECT_EQ(Steam_FileShare("item.dat"), 1);
    Frame();
    EXPECT_TRUE(Has(m_log.out, "Uploading item.dat to cloud...\n"));
    EXPECT_TRUE(Has(m_log.out, "File share success\n"));

    // An empty preview shares only the file.
    EXPECT_EQ(Steam_PublishWorkshopFile("item.dat", "", "Title", "Text"), 1);
    EXPECT_EQ(Steam_PublishWorkshopFile("item.dat", "", "Title", "Text"), 0);
    EXPECT_TRUE(Has(m_log.out, "Workshop publish already in progress...\n"));
    Frame();  // the share answers: publish
    Frame();  // the publish answers
    // The recorded fields are file, preview, application id, title and text. The empty preview
    // shows as the gap between the first two bars.
    EXPECT_EQ(Count(fake->calls, "PublishWorkshopFile item.dat||12345|Title|Text"), 1);
    EXPECT_TRUE(Has(m_log.out, "workshop publish success\n"));

    // A failed share of the preview ends the publish without publishing.
    fake->shareResult = 2;
    EXPECT_EQ(Steam_PublishWorkshopFile("item.dat", "preview.png", "T", "D"), 1);
    Frame();
    EXPECT_EQ(Count(fake->calls, "FileShare preview.png"), 1);
    EXPECT_TRUE(Has(m_log.out, "File share failed with error: 2\n"));
    EXPECT_EQ(Count(fake->calls, "PublishWorkshopFile item.dat|preview.png|12345|T|D"), 0);
    // A refusal because of a running publish would also answer 0, so the log line below is what
    // proves that the failed share ended the earlier publish.
    EXPECT_EQ(Steam_PublishWorkshopFile("absent", "", "T", "D"), 0);  // accepted again, refused for the file
    EXPECT_TRUE(Has(m_log.out, "Write file \"absent\" to remote storage first\n"));

    // "item.dat" is still in the cloud, so the two zeros below come from the login check and not
    // from a missing file.
    fake->loggedOn = false;
    EXPECT_EQ(Steam_FileShare("item.dat"), 0);
    EXPECT_EQ(Steam_PublishWorkshopFile("item.dat", "", "T", "D"), 0);
    EXPECT_TRUE(Has(m_log.out, "File share failed: must be logged on\n"));
    EXPECT_TRUE(Has(m_log.out, "Workshop publish error - user must be logged on\n"));
}

// The cloud-save built-ins under the client: every request answers as
// event 67 with the five keys, from the one remote save file.
const char* kCloudSave = R"(game "CloudSave"
steamappid 12345
object obj_main
    event create:
        show_debug_message("ids " + string(cloud_synchronise()) + " " + string(cloud_string_save("level 3", "slot one")) + " " + string(cloud_synchronise()) + " " + string(cloud_file_save("notes.txt", "notes")) + " " + string(http_get("http://127.0.0.1:9/")));
    event other 67:
        m = async_load;
        show_debug_message("67 id " + string(ds_map_find_value(m, "id")) + " status " + string(ds_map_find_value(m, "status")) + " error [" + string(ds_map_find_value(m, "errorString")) + "] result [" + string(ds_map_find_value(m, "resultString")) + "] description [" + string(ds_map_find_value(m, "description")) + "] keys " + string(ds_map_size(m)));
room rm
    instance obj_main 0 0
)";

TEST_F(SteamCloud, CloudRequestsAnswerAsEvent67) {
    FakeSteamState* fake = InstallFake();
    ASSERT_NE(fake, nullptr);
    // The account switch is off by default in the test client, and with it off these requests
    // answer with an error.
    fake->cloudForAccount = true;
    testsupport::WriteFile(m_dir.file("notes.txt"), "line one");
    const std::string oldGame = LoadSave_GetGameDirectory();
    LoadSave_SetGameDirectory((m_dir.path() + "/").c_str());
    Start(kCloudSave);
    // The folder can go back at once: the create event runs inside Start, and cloud_file_save has
    // read "notes.txt" by then.
    LoadSave_SetGameDirectory(oldGame.c_str());
    // Skips the four characters of "ids "; stoi then stops at the space after the first number.
    // The first id is not assumed, and the others are counted from it.
    const int first = std::stoi(m_output.out.substr(4));
    auto id = [&](int n) { return std::to_string(first + n); };
    // Each cloud request takes a request id; the next request of any kind
    // takes the one after.
    EXPECT_EQ(m_output.out, "ids " + id(0) + " " + id(1) + " " + id(2) + " " + id(3) + " " + id(4) + "\n");
    // The save file holds the description, a zero byte and then the data: 5 + 1 + 8 = 14 bytes.
    // The length is passed because the string would otherwise end at the zero byte. The second
    // save has replaced "slot one" and "level 3" completely.
    EXPECT_EQ(fake->files["cloud_save.dat"], std::string("notes\0line one", 14));
    Lines events;
    // FramesUntil returns after the first frame that prints such a line, so the four answers have
    // to arrive together in that frame. Sorting keeps their order within it out of the test.
    for (const std::string& line : FramesUntil("67", 3))
        if (line.rfind("67 ", 0) == 0) events.push_back(line);
    std::sort(events.begin(), events.end());
    // The third request, made between the two saves, still answers with "level 3" and "slot one"
    // although the file holds the notes by now: the contents are taken when the request is made.
    // It has status 0 because it brings data back. The first found no save and answers 1 with an
    // empty text, and the saves answer 1 with the text they stored.
    EXPECT_EQ(events, (Lines{
                          "67 id " + id(0) + " status 1 error [0] result [] description [0] keys 5",
                          "67 id " + id(1) + " status 1 error [0] result [level 3] description [0] keys 5",
                          "67 id " + id(2) + " status 0 error [0] result [level 3] description [slot one] keys 5",
                          "67 id " + id(3) + " status 1 error [0] result [line one] description [0] keys 5",
                      }));
    // Errors the game reported while running fail the test too, each with its own text.
    for (const std::string& r : m_reports) ADD_FAILURE() << r;
}

TEST_F(SteamCloud, ACloudSwitchedOffAnswersWithAnError) {
    FakeSteamState* fake = InstallFake();
    ASSERT_NE(fake, nullptr);
    // The text has no zero byte, so nothing in it marks where a description would end.
    fake->files["cloud_save.dat"] = "written elsewhere";  // no description
    Start(R"(game "CloudOff"
steamappid 12345
object obj_main
    event create:
        cloud_string_save("x", "y");
        phase = 0;
    event other 67:
        show_debug_message("67 status " + string(ds_map_find_value(async_load, "status")) + " error [" + string(ds_map_find_value(async_load, "errorString")) + "] result [" + string(ds_map_find_value(async_load, "resultString")) + "] description [" + string(ds_map_find_value(async_load, "description")) + "]");
    event step:
        phase += 1;
        if (phase == 3) cloud_synchronise();
room rm
    instance obj_main 0 0
)");
    // The refused save has to be answered before the third step, because the synchronise made in
    // that step is meant to run with the account's cloud switched on.
    EXPECT_EQ(FramesUntil("67"), Lines{"67 status -1 error [Steam Cloud is switched off for this account or game] result [0] description [0]"});
    EXPECT_EQ(fake->files["cloud_save.dat"], "written elsewhere");
    // A save file written by other means reads as all text.
    fake->cloudForAccount = true;
    // Without a zero byte the whole file becomes the result and the description is an empty text,
    // printed as [] and not as the [0] seen in the error answer.
    EXPECT_EQ(FramesUntil("67"), Lines{"67 status 0 error [0] result [written elsewhere] description []"});
}

TEST_F(SteamCloud, AScreenshotRequestIsSeenOnce) {
    // The pointer is not kept, since this test raises its request by function name and changes no
    // client state.
    ASSERT_NE(InstallFake(), nullptr);
    Start(R"(game "Shot"
steamappid 12345
object obj_main
    event step:
        show_debug_message(string(steam_is_screenshot_requested()) + string(steam_is_screenshot_requested()));
room rm
    instance obj_main 0 0
)");
    // The request is raised between frames. The step event then asks twice: the first call answers
    // 1 and clears the request, so the second answers 0 in the same frame, and the next frame
    // prints "00".
    Fake("FakeSteam_RaiseScreenshotRequest");
    EXPECT_EQ(Frame(), Lines{"10"});
    EXPECT_EQ(Frame(), Lines{"00"});
}

}  // namespace
