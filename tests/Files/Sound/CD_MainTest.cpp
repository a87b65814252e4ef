// CD audio: without a drive every operation answers 0; with a recorded
// drive the command strings and the reading of its answers.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Files/Sound/CD_Main.h"
#include "Shim/WinMM/MciShim.h"

namespace {

// A disc of ten tracks that answers from a table and records each command.
class FakeDrive {
public:
    FakeDrive() {
        Mci_SetCdDrive([this](const std::string& command, std::string* answer) {
            commands.push_back(command);
            auto it = answers.find(command);
            if (it != answers.end()) *answer = it->second;
            return MCI_NO_ERROR;
        });
    }
    ~FakeDrive() { Mci_SetCdDrive(nullptr); }
    // The commands after the last presence test.
    std::vector<std::string> AfterPresence() const {
        size_t at = 0;
        for (size_t i = 0; i < commands.size(); i++) {
            if (commands[i] == "status cdaudio media present") at = i + 1;
        }
        return {commands.begin() + long(at), commands.end()};
    }

    std::vector<std::string> commands;
    std::map<std::string, std::string> answers = {
        {"status cdaudio media present", "true"},
        {"status cdaudio number of tracks", "10"},
        {"status cdaudio mode", "playing"},
        {"status cdaudio position", "02:01:30:00"},
        {"status cdaudio length wait", "2400000"},
        {"status cdaudio length track 3", "185000"},
    };
};

}  // namespace

TEST(CDAudio, WithoutADriveEveryAnswerIsZero) {
    Mci_SetCdDrive(nullptr);
    CD_Init();
    EXPECT_EQ(CD_Present(), 0);
    EXPECT_EQ(CD_Number(), 0);
    EXPECT_EQ(CD_Playing(), 0);
    EXPECT_EQ(CD_Paused(), 0);
    EXPECT_EQ(CD_Track(), 0);
    EXPECT_EQ(CD_Length(), 0);
    EXPECT_EQ(CD_TrackLength(1), 0);
    EXPECT_EQ(CD_Position(), 0);
    EXPECT_EQ(CD_TrackPosition(), 0);
    CD_Play(1, 2);
    CD_Stop();
    CD_Pause();
    CD_Resume();
    CD_SetPosition(1000);
    CD_SetTrackPosition(1000);
    CD_OpenDoor();
    CD_CloseDoor();
}

TEST(CDAudio, AnswersAreReadAsTheTmsfLayoutSays) {
    FakeDrive drive;
    EXPECT_EQ(CD_Present(), 1);
    EXPECT_EQ(CD_Number(), 10);
    EXPECT_EQ(CD_Playing(), 1);
    EXPECT_EQ(CD_Track(), 2);
    EXPECT_EQ(CD_TrackPosition(), 1 * 60000 + 30 * 1000);
    EXPECT_EQ(CD_Length(), 2400000);
    EXPECT_EQ(drive.commands.back(), "set cdaudio time format tmsf wait");
    EXPECT_EQ(CD_TrackLength(3), 185000);
    drive.answers["status cdaudio mode"] = "stopped";
    EXPECT_EQ(CD_Paused(), 1);  // a stopped disc counts as paused
    EXPECT_EQ(CD_Playing(), 0);
    drive.answers["status cdaudio position"] = "02:0";
    EXPECT_EQ(CD_TrackPosition(), 0);  // too short for minutes
    drive.answers["status cdaudio media present"] = "TRUE";
    EXPECT_EQ(CD_Present(), 0);  // answers compare exactly
}

TEST(CDAudio, CommandStringsFollowTheRequest) {
    struct Row {
        const char* what;
        void (*run)();
        std::vector<std::string> sent;  // after the last presence test
    } rows[] = {
        {"one track before the last", [] { CD_Play(3, 3); },
         {"status cdaudio number of tracks", "play cdaudio from 3 to 4"}},
        {"to the last track", [] { CD_Play(3, 10); }, {"status cdaudio number of tracks", "play cdaudio from 3"}},
        {"a first track below 1", [] { CD_Play(-2, 4); },
         {"status cdaudio number of tracks", "play cdaudio from 1 to 5"}},
        {"last before first", [] { CD_Play(5, 2); }, {"set cdaudio time format tmsf wait"}},
        {"track 0's length", [] { CD_TrackLength(0); }, {}},
        {"a position while playing", [] { CD_SetPosition(5000); },
         {"status cdaudio mode", "play cdaudio from 5000", "set cdaudio time format tmsf"}},
        {"a track position while playing", [] { CD_SetTrackPosition(2 * 60000 + 5000); },
         {"set cdaudio time format tmsf wait", "open cdaudio", "open cdaudio", "status cdaudio media present"}},
        {"stop", [] { CD_Stop(); }, {"stop cdaudio"}},
        {"pause", [] { CD_Pause(); }, {"pause cdaudio"}},
        {"resume", [] { CD_Resume(); }, {"play cdaudio"}},
        {"door", [] { CD_OpenDoor(); }, {"open cdaudio", "set cdaudio door open"}},
    };
    for (const Row& r : rows) {
        FakeDrive drive;
        r.run();
        if (std::string(r.what) == "a track position while playing") {
            // The position text names the current track (2), minutes and seconds.
            EXPECT_EQ(drive.commands.back(), "set cdaudio time format tmsf") << r.what;
            EXPECT_EQ(drive.commands[drive.commands.size() - 2], "play cdaudio from 2:2:5") << r.what;
            continue;
        }
        if (std::string(r.what) == "track 0's length") {
            EXPECT_EQ(drive.commands, std::vector<std::string>{"open cdaudio"}) << r.what;
            continue;
        }
        EXPECT_EQ(drive.AfterPresence(), r.sent) << r.what;
    }
    FakeDrive stopped;
    stopped.answers["status cdaudio mode"] = "stopped";
    CD_SetPosition(7000);
    EXPECT_EQ(stopped.commands[stopped.commands.size() - 2], "seek cdaudio to 7000");
}
