// The CD operations as command strings; answers are cut to 19 characters
// and read as numbers with atoi, and the time format is left in tmsf so
// track positions read as track-relative values.
#include "Files/Sound/CD_Main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Shim/WinMM/MciShim.h"

namespace {

// Send hands out a pointer into this one buffer, so an answer has to be compared, converted or
// copied before the next command overwrites it.
char g_Answer[20];

// Sends one command; the answer stays in g_Answer. Errors only show as
// answers that do not match.
const char* Send(const char* command) {
    // Emptied first, so a command that writes no answer cannot leave the previous one to be read
    // as its own.
    g_Answer[0] = '\0';
    mciSendStringA(command, g_Answer, sizeof g_Answer, nullptr);
    return g_Answer;
}

// The format must hold exactly one %d.
void SendNumber(const char* format, int a) {
    char command[256];
    std::snprintf(command, sizeof command, format, a);
    Send(command);
}

// Sends two commands of its own and so overwrites g_Answer: callers test presence first and ask
// their real question afterwards.
bool Present() {
    Send("open cdaudio");
    return std::strcmp(Send("status cdaudio media present"), "true") == 0;
}

// Two digits of the tmsf answer at a position, when the answer reaches past it.
int Field(const char* answer, size_t at) {
    // For the answer "02:01:30:00", position 0 gives track 2, position 3 gives minute 1 and
    // position 6 gives second 30. An empty answer gives 0.
    if (std::strlen(answer) < at + 2) return 0;
    char digits[3] = {answer[at], answer[at + 1], '\0'};
    return std::atoi(digits);
}

}  // namespace

void CD_Init() {
    Send("close cdaudio");
    Send("open cdaudio");
}

int CD_Present() { return Present() ? 1 : 0; }

int CD_Number() {
    Send("open cdaudio");
    if (!Present()) return 0;
    return std::atoi(Send("status cdaudio number of tracks"));
}

int CD_Playing() {
    Send("open cdaudio");
    if (!Present()) return 0;
    return std::strcmp(Send("status cdaudio mode"), "playing") == 0 ? 1 : 0;
}

int CD_Paused() {
    Send("open cdaudio");
    if (!Present()) return 0;
    const char* mode = Send("status cdaudio mode");
    // A stopped drive answers 1 as well, so the result does not tell a pause from a stop.
    return std::strcmp(mode, "paused") == 0 || std::strcmp(mode, "stopped") == 0 ? 1 : 0;
}

int CD_Track() {
    Send("open cdaudio");
    Send("set cdaudio time format tmsf wait");
    if (!Present()) return 0;
    return Field(Send("status cdaudio position"), 0);
}

int CD_Length() {
    Send("open cdaudio");
    Send("set cdaudio time format ms wait");
    int length = 0;
    if (Present()) length = std::atoi(Send("status cdaudio length wait"));
    // Sent with or without a disc, so neither path leaves the device counting in milliseconds.
    Send("set cdaudio time format tmsf wait");
    return length;
}

int CD_TrackLength(int track) {
    Send("open cdaudio");
    // CD_Number answers 0 without a disc, so every track is refused here before the time format is
    // touched.
    if (track < 1 || track > CD_Number()) return 0;
    Send("set cdaudio time format milliseconds wait");
    int length = 0;
    if (Present()) {
        char command[256];
        std::snprintf(command, sizeof command, "status cdaudio length track %d", track);
        length = std::atoi(Send(command));
    }
    Send("set cdaudio time format tmsf wait");
    return length;
}

int CD_Position() {
    Send("open cdaudio");
    Send("set cdaudio time format milliseconds wait");
    int position = 0;
    if (Present()) position = std::atoi(Send("status cdaudio position"));
    Send("set cdaudio time format tmsf wait");
    return position;
}

int CD_TrackPosition() {
    Send("open cdaudio");
    Send("set cdaudio time format tmsf wait");
    if (!Present()) return 0;
    const char* answer = Send("status cdaudio position");
    // The frames field is dropped: "02:01:30:00" gives 1 * 60000 + 30 * 1000 = 90000.
    return Field(answer, 3) * 60000 + Field(answer, 6) * 1000;
}

void CD_Play(int first, int last) {
    if (!Present()) return;
    Send("set cdaudio time format tmsf wait");
    if (last < first) return;
    if (first < 1) first = 1;
    char command[256];
    // In tmsf a bare number means the start of that track, so playing 2 through 4 of 10 sends
    // "from 2 to 5". The last track has no successor to name, so the disc plays to its end.
    if (last < CD_Number()) std::snprintf(command, sizeof command, "play cdaudio from %d to %d", first, last + 1);
    else std::snprintf(command, sizeof command, "play cdaudio from %d", first);
    Send(command);
}

void CD_Stop() {
    if (Present()) Send("stop cdaudio");
}

void CD_Pause() {
    if (Present()) Send("pause cdaudio");
}

void CD_Resume() {
    if (Present()) Send("play cdaudio");
}

void CD_SetPosition(int ms) {
    if (!Present()) return;
    Send("set cdaudio time format milliseconds wait");
    // A playing disc goes on from the new place; otherwise the seek only moves there. The format
    // set above makes the bare number count as milliseconds.
    SendNumber(CD_Playing() ? "play cdaudio from %d" : "seek cdaudio to %d", ms);
    Send("set cdaudio time format tmsf");
}

void CD_SetTrackPosition(int ms) {
    if (!Present()) return;
    int track = CD_Track();
    if (track <= 0) return;
    char place[64];
    // On track 2, 90500 ms becomes "2:1:30"; the part below a second is lost.
    std::snprintf(place, sizeof place, "%d:%d:%d", track, ms / 60000, (ms % 60000) / 1000);
    Send("set cdaudio time format tmsf wait");
    std::string command = std::string(CD_Playing() ? "play cdaudio from " : "seek cdaudio to ") + place;
    Send(command.c_str());
    Send("set cdaudio time format tmsf");
}

void CD_OpenDoor() {
    Send("open cdaudio");
    Send("set cdaudio door open");
}

void CD_CloseDoor() {
    Send("open cdaudio");
    Send("set cdaudio door closed");
}
