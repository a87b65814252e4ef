// CD audio: without a drive every operation answers 0; with a recorded
// drive the command strings and the reading of its answers; with a fake
// disc in the drive layer, what the operations make the drive do and read.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Files/Sound/CD_Main.h"
#include "Shim/WinMM/CdDevice.h"
#include "Shim/WinMM/MciShim.h"

namespace {

// A disc of ten tracks that answers from a table and records each command.
class FakeDrive {
public:
    // Every command is recorded and succeeds; one with no entry in the table leaves the answer
    // string as it was. The hook captures this object, so it may not outlive it, and it is set in
    // the constructor body, once both members below are built.
    FakeDrive() {
        Mci_SetCdDrive([this](const std::string& command, std::string* answer) {
            commands.push_back(command);
            auto it = answers.find(command);
            if (it != answers.end()) *answer = it->second;
            return MCI_NO_ERROR;
        });
    }
    // The hook points into this object: left in place, the next command of a later test would
    // write into a destroyed drive.
    ~FakeDrive() { Mci_SetCdDrive(nullptr); }
    // The commands after the last presence test.
    std::vector<std::string> AfterPresence() const {
        // Without a presence test in the list this stays 0 and the whole list is returned. With
        // one, "open, presence, stop" gives just "stop".
        size_t at = 0;
        for (size_t i = 0; i < commands.size(); i++) {
            if (commands[i] == "status cdaudio media present") at = i + 1;
        }
        return {commands.begin() + long(at), commands.end()};
    }

    std::vector<std::string> commands;
    // Looked up afresh for each command, so a test changes the drive's state midway by overwriting
    // an entry. The position reads track 2, minute 1, second 30, frame 0.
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
    // An opener that hands back an empty pointer stands for a machine with no drive. The setting
    // outlasts the test, so it is cleared again at the end.
    Mci_SetCdDeviceOpener([] { return std::shared_ptr<CdDevice>(); });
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
    // Filled beforehand so that the empty string below shows the failing call cleared the buffer
    // rather than left it alone.
    char answer[32] = "junk";
    EXPECT_EQ(mciSendStringA("status cdaudio mode", answer, sizeof answer, nullptr), MCI_ERR_NO_DRIVE);
    EXPECT_STREQ(answer, "");
    Mci_SetCdDeviceOpener(nullptr);
}

TEST(CDAudio, AnswersAreReadAsTheTmsfLayoutSays) {
    FakeDrive drive;
    EXPECT_EQ(CD_Present(), 1);
    EXPECT_EQ(CD_Number(), 10);
    EXPECT_EQ(CD_Playing(), 1);
    EXPECT_EQ(CD_Track(), 2);
    // From "02:01:30:00": the leading 02 is the track and does not count, 1 minute and 30 seconds
    // make 90000 ms.
    EXPECT_EQ(CD_TrackPosition(), 1 * 60000 + 30 * 1000);
    EXPECT_EQ(CD_Length(), 2400000);
    // Has to be checked straight after CD_Length, as it looks at the last command sent: the length
    // query ends by putting the track-based format back, which the position answers are read in.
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
    // The drive lives inside the loop body, so each row starts with an empty command list and the
    // previous hook is gone before the next one is set.
    for (const Row& r : rows) {
        FakeDrive drive;
        r.run();
        if (std::string(r.what) == "a track position while playing") {
            // The position text names the current track (2), minutes and seconds.
            EXPECT_EQ(drive.commands.back(), "set cdaudio time format tmsf") << r.what;
            // 125000 ms splits into 2 minutes and 5 seconds, written without leading zeros. It is
            // the last command but one because the time format is restored after it.
            EXPECT_EQ(drive.commands[drive.commands.size() - 2], "play cdaudio from 2:2:5") << r.what;
            continue;
        }
        // Track 0 is turned down before any presence test, so there is no such command to cut the
        // list at and the whole list is compared.
        if (std::string(r.what) == "track 0's length") {
            EXPECT_EQ(drive.commands, std::vector<std::string>{"open cdaudio"}) << r.what;
            continue;
        }
        EXPECT_EQ(drive.AfterPresence(), r.sent) << r.what;
    }
    FakeDrive stopped;
    // The same request as in the table, but on a stopped disc it must seek instead of play; one
    // more command follows the seek.
    stopped.answers["status cdaudio mode"] = "stopped";
    CD_SetPosition(7000);
    EXPECT_EQ(stopped.commands[stopped.commands.size() - 2], "seek cdaudio to 7000");
}

namespace {

// Ten tracks of 3:05 each from the start of the program area; playing moves
// the head only when the test says how far.
constexpr int32_t kTrack = 185 * CD_FRAMES_PER_SECOND;

class FakeDisc : public CdDevice {
public:
    CdDriveState Status() override { return drive; }
    bool ReadToc(CdToc* out) override {
        // With the tray open there is no table to read, which is how the track count falls to 0 in
        // the door test.
        if (drive != CdDriveState::DiscOk) return false;
        out->firstTrack = 1;
        out->lastTrack = 10;
        out->starts.clear();
        // Eleven starts for ten tracks: the last is the end of the disc, so the length of track n
        // is the difference between two neighbouring entries, for track 10 as well.
        for (int i = 0; i <= 10; i++) out->starts.push_back(i * kTrack);
        return true;
    }
    // The range is kept for the tests to compare, and its end is exclusive: reaching it completes
    // the play.
    bool Play(int32_t from, int32_t to) override {
        plays.push_back({from, to});
        audio = CdAudioState::Playing;
        address = from;
        end = to;
        return true;
    }
    bool Pause() override {
        if (audio == CdAudioState::Playing) audio = CdAudioState::Paused;
        return true;
    }
    bool Resume() override {
        // Only a paused disc resumes here. After a stop this call changes nothing, so playing on
        // from a stop takes a new Play.
        if (audio == CdAudioState::Paused) audio = CdAudioState::Playing;
        return true;
    }
    bool Stop() override {
        // The address is left alone, so a stopped disc still reports where the head was.
        audio = CdAudioState::None;
        return true;
    }
    bool Position(CdSubChannel* out) override {
        out->state = audio;
        out->address = address;
        return true;
    }
    bool SetDoor(bool open) override {
        // Moving the door either way ends playback, and closing it brings the same disc back.
        drive = open ? CdDriveState::TrayOpen : CdDriveState::DiscOk;
        audio = CdAudioState::None;
        return true;
    }
    // Plays on for this many seconds.
    void Advance(int seconds) {
        if (audio != CdAudioState::Playing) return;
        address += seconds * CD_FRAMES_PER_SECOND;
        // Clamped to the end, so a test may advance far too long and still read the exact end
        // position.
        if (address >= end) {
            address = end;
            audio = CdAudioState::Completed;
        }
    }

    CdDriveState drive = CdDriveState::DiscOk;
    CdAudioState audio = CdAudioState::None;
    int32_t address = 0, end = 0;
    std::vector<std::pair<int32_t, int32_t>> plays;
};

// Each test gets its own disc, shared between the test and the drive layer through one pointer:
// the test moves the head or reads the recorded plays while the CD calls work on the same object.
class CDDisc : public ::testing::Test {
protected:
    void SetUp() override {
        // With no recording hook set, the command strings are carried out against the disc given
        // by the opener.
        Mci_SetCdDrive(nullptr);
        Mci_SetCdDeviceOpener([this] { return disc; });
        CD_Init();
    }
    void TearDown() override { Mci_SetCdDeviceOpener(nullptr); }
    // Tracks count from 1, so Start(3) is 370 seconds in, and Start(11) is the end of the
    // ten-track disc.
    static int32_t Start(int track) { return (track - 1) * kTrack; }

    std::shared_ptr<FakeDisc> disc = std::make_shared<FakeDisc>();
};

}  // namespace

TEST_F(CDDisc, TracksAndLengthsComeFromTheTableOfContents) {
    EXPECT_EQ(CD_Present(), 1);
    EXPECT_EQ(CD_Number(), 10);
    // 185 seconds in milliseconds; ten such tracks make the 1850000 below. A track past the last
    // has length 0 rather than an error.
    EXPECT_EQ(CD_TrackLength(3), 185000);
    EXPECT_EQ(CD_TrackLength(11), 0);
    EXPECT_EQ(CD_Length(), 1850000);
    EXPECT_EQ(CD_Track(), 1);
    EXPECT_EQ(CD_Position(), 0);
    EXPECT_EQ(CD_Paused(), 1);  // stopped
}

TEST_F(CDDisc, PlayRunsFromTheFirstTrackToTheStartOfTheOneAfterTheLast) {
    CD_Play(3, 3);
    CD_Play(3, 10);  // the last track: to the end of the disc
    CD_Play(0, 1);
    CD_Play(5, 2);  // nothing
    // Four calls leave three ranges: a last track before the first plays nothing, and a first
    // track of 0 is raised to 1.
    const std::vector<std::pair<int32_t, int32_t>> plays = {
        {Start(3), Start(4)}, {Start(3), Start(11)}, {Start(1), Start(2)}};
    EXPECT_EQ(disc->plays, plays);
}

TEST_F(CDDisc, PositionsFollowThePlayingHead) {
    CD_Play(2, 10);
    disc->Advance(90);
    EXPECT_EQ(CD_Playing(), 1);
    EXPECT_EQ(CD_Track(), 2);
    EXPECT_EQ(CD_TrackPosition(), 1 * 60000 + 30 * 1000);
    // Counted from the start of the disc: all of track 1 plus 90 seconds of track 2.
    EXPECT_EQ(CD_Position(), 185000 + 90000);
    disc->Advance(200);  // into track 3
    EXPECT_EQ(CD_Track(), 3);
    // 290 seconds after the start of track 2, less the 185 that track lasts, leaves 105 in track
    // 3.
    EXPECT_EQ(CD_TrackPosition(), 105000);

    // A position while playing plays on from there; a track position counts
    // within the current track.
    CD_SetPosition(5000);
    EXPECT_EQ(disc->plays.back(), std::make_pair(5 * CD_FRAMES_PER_SECOND, Start(11)));
    CD_SetTrackPosition(2 * 60000 + 5000);
    // Counted from track 1, not track 3: the call before moved the head to 5 seconds into the
    // disc.
    EXPECT_EQ(disc->plays.back(), std::make_pair(Start(1) + 125 * CD_FRAMES_PER_SECOND, Start(11)));

    // Played out: stopped at the end.
    disc->Advance(3000);
    EXPECT_EQ(CD_Playing(), 0);
    EXPECT_EQ(CD_Paused(), 1);
    EXPECT_EQ(CD_Position(), 1850000);
}

TEST_F(CDDisc, PauseAndResumeKeepThePlace) {
    CD_Play(4, 10);
    disc->Advance(10);
    CD_Pause();
    EXPECT_EQ(CD_Playing(), 0);
    EXPECT_EQ(CD_Paused(), 1);
    disc->Advance(10);  // paused: the head stays
    EXPECT_EQ(CD_TrackPosition(), 10000);
    CD_Resume();
    EXPECT_EQ(CD_Playing(), 1);
    EXPECT_EQ(disc->plays.size(), 1u) << "a paused disc resumes rather than plays again";

    // Stopped, a new position only moves the head; resuming plays from there.
    CD_Stop();
    EXPECT_EQ(CD_Playing(), 0);
    CD_SetPosition(60000);
    // The fake disc has no seek and its own address is still 565 seconds, so the new place is
    // remembered above the device until the disc plays again.
    EXPECT_EQ(CD_Position(), 60000);
    EXPECT_EQ(disc->plays.size(), 1u);
    CD_Resume();
    // Unlike the resume after a pause, this one has to start a new play, from 60 seconds to the
    // end of the disc.
    EXPECT_EQ(disc->plays.back(), std::make_pair(60 * CD_FRAMES_PER_SECOND, Start(11)));
}

TEST_F(CDDisc, AnOpenDoorHasNoDisc) {
    CD_Play(1, 10);
    CD_OpenDoor();
    EXPECT_EQ(disc->drive, CdDriveState::TrayOpen);
    EXPECT_EQ(CD_Present(), 0);
    EXPECT_EQ(CD_Playing(), 0);
    EXPECT_EQ(CD_Number(), 0);
    char answer[32] = {};
    // The mode can still be asked with the door open, while a position needs a disc and fails.
    mciSendStringA("status cdaudio mode", answer, sizeof answer, nullptr);
    EXPECT_STREQ(answer, "open");
    EXPECT_EQ(mciSendStringA("status cdaudio position", answer, sizeof answer, nullptr), MCI_ERR_NO_MEDIA);
    CD_CloseDoor();
    EXPECT_EQ(CD_Present(), 1);
    EXPECT_EQ(CD_Number(), 10);
}

TEST_F(CDDisc, BadPlacesAndUnknownCommandsAreRefused) {
    // The rows run in order on one disc: the second sets the track-based format, under which the
    // bare numbers in the play rows are tracks, so 0 is out of range.
    struct Row {
        const char* command;
        MCIERROR error;
    } rows[] = {
        {"set cdaudio time format frames", MCI_ERR_BAD_PARAMETER},
        {"set cdaudio time format tmsf", MCI_NO_ERROR},
        {"play cdaudio from 0", MCI_ERR_BAD_PARAMETER},
        {"play cdaudio from 3 to 2", MCI_ERR_BAD_PARAMETER},
        {"play cdaudio from x", MCI_ERR_BAD_PARAMETER},
        {"play cdaudio from 1:2:3:4:5", MCI_ERR_BAD_PARAMETER},
        {"status cdaudio length track 11", MCI_ERR_BAD_PARAMETER},
        {"status cdaudio volume", MCI_ERR_UNKNOWN_COMMAND},
        {"eject cdaudio", MCI_ERR_UNKNOWN_COMMAND},
    };
    for (const Row& r : rows) EXPECT_EQ(mciSendStringA(r.command, nullptr, 0, nullptr), r.error) << r.command;
    // None of the refused play commands may reach the device.
    EXPECT_TRUE(disc->plays.empty());
    char answer[32] = {};
    mciSendStringA("status cdaudio length track 2", answer, sizeof answer, nullptr);
    // 185 seconds as minutes, seconds and frames.
    EXPECT_STREQ(answer, "03:05:00");
    // Track 2 starts 185 seconds into the program area; two more make 187, which is 3:07. The
    // length above has nothing added.
    mciSendStringA("set cdaudio time format msf", nullptr, 0, nullptr);
    mciSendStringA("status cdaudio position track 2", answer, sizeof answer, nullptr);
    EXPECT_STREQ(answer, "03:07:00");  // counting the two-second lead-in
}
