// "cdaudio" commands read the drive afresh each time (its table of contents
// and sub-channel), so a disc changed behind the game is seen at once. The
// layer keeps only the time format and where the head was left while
// nothing plays.
#include "Shim/WinMM/MciCdAudio.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Shim/WinMM/CdDevice.h"

namespace {

// Msf counts from the start of the disc's lead-in, Tmsf from the start of a track, and
// Milliseconds from the start of the first track.
enum class TimeFormat { Msf, Tmsf, Milliseconds };

struct CdAudio {
    std::shared_ptr<CdDevice> device;
    TimeFormat format = TimeFormat::Msf;
    // While false, the head counts as standing at the start of the first track.
    bool headSet = false;
    int32_t head = 0;        // where a play without "from" starts when nothing plays
    bool playing = false;    // a play was started and has not been seen to end
    // Where the running play will end; it becomes the head once the play is seen to be over.
    int32_t playTo = 0;
};

CdAudio g_Cd;
// When empty, the machine's own drive is opened.
CdDeviceOpener g_Opener;

constexpr int32_t kLeadIn = 2 * CD_FRAMES_PER_SECOND;
constexpr int32_t kMinute = 60 * CD_FRAMES_PER_SECOND;

bool IsNumber(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Colon-separated whole numbers (at most four); false for anything else.
bool Fields(const std::string& text, std::vector<int32_t>* out) {
    out->clear();
    size_t at = 0;
    while (true) {
        const size_t colon = text.find(':', at);
        const std::string part = text.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        // Empty parts fail, so "1::2" and a trailing colon are refused. Nine digits at most keep a
        // part within int32_t.
        if (!IsNumber(part) || part.size() > 9 || out->size() == 4) return false;
        out->push_back(int32_t(std::atol(part.c_str())));
        if (colon == std::string::npos) return true;
        at = colon + 1;
    }
}

std::string Msf(int32_t frames) {
    char text[32];
    // 4650 frames print as 01:02:00.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", frames / kMinute, frames / CD_FRAMES_PER_SECOND % 60,
                  frames % CD_FRAMES_PER_SECOND);
    return text;
}

// Takes the last track that starts at or before the address. With tracks starting at 0, 15000 and
// 30000, address 20000 is in track 2. An address before the first start gives the first track, and
// the lead-out gives the last.
int TrackAt(const CdToc& toc, int32_t address) {
    int track = toc.firstTrack;
    for (int t = toc.firstTrack; t <= toc.lastTrack; ++t)
        if (toc.starts[size_t(t - toc.firstTrack)] <= address) track = t;
    return track;
}

// The track must lie between the first and last of the table. This and the two helpers below rely
// on ReadDisc having checked the table.
int32_t TrackStart(const CdToc& toc, int track) { return toc.starts[size_t(track - toc.firstTrack)]; }
int32_t DiscStart(const CdToc& toc) { return toc.starts.front(); }
int32_t LeadOut(const CdToc& toc) { return toc.starts.back(); }

// A place on the disc in the current time format.
std::string FormatPlace(const CdToc& toc, int32_t address) {
    switch (g_Cd.format) {
        case TimeFormat::Milliseconds:
            return std::to_string(int64_t(address - DiscStart(toc)) * 1000 / CD_FRAMES_PER_SECOND);
        case TimeFormat::Tmsf: {
            // The time is counted from the track's own start: address 20000 in a track 2 that
            // starts at 15000 gives 02:01:06:50.
            const int track = TrackAt(toc, address);
            char text[8];
            std::snprintf(text, sizeof text, "%02d:", track);
            return text + Msf(std::max(0, address - TrackStart(toc, track)));
        }
        case TimeFormat::Msf: break;
    }
    // Absolute time includes the lead-in, so block 0 prints as 00:02:00.
    return Msf(address + kLeadIn);
}

// A length is a difference, so no lead-in is added. The track format shares the minute form, as a
// length has no track number.
std::string FormatLength(int32_t frames) {
    if (g_Cd.format == TimeFormat::Milliseconds) return std::to_string(int64_t(frames) * 1000 / CD_FRAMES_PER_SECOND);
    return Msf(frames);
}

// A place given in the current time format, kept on the disc.
bool ParsePlace(const CdToc& toc, const std::string& text, int32_t* address) {
    // The two words are accepted in every time format.
    if (text == "start") {
        *address = DiscStart(toc);
        return true;
    }
    if (text == "end") {
        *address = LeadOut(toc);
        return true;
    }
    std::vector<int32_t> f;
    if (!Fields(text, &f)) return false;
    int64_t at = 0;
    switch (g_Cd.format) {
        case TimeFormat::Milliseconds:
            if (f.size() != 1) return false;
            // The reverse of FormatPlace, rounded down to a whole frame: 4000 ms is 300 frames
            // past the disc's start.
            at = DiscStart(toc) + int64_t(f[0]) * CD_FRAMES_PER_SECOND / 1000;
            break;
        case TimeFormat::Tmsf:
            // Missing fields count as zero, so "3" alone is the start of track 3. A track below
            // the first is an error, while one past the last means the lead-out.
            f.resize(4, 0);
            if (f[0] < toc.firstTrack) return false;
            at = f[0] > toc.lastTrack ? LeadOut(toc)
                                      : TrackStart(toc, f[0]) + int64_t(f[1]) * kMinute + f[2] * CD_FRAMES_PER_SECOND + f[3];
            break;
        case TimeFormat::Msf:
            if (f.size() > 3) return false;
            f.resize(3, 0);
            // Takes off the lead-in that FormatPlace adds. "00:00:00" gives -150, which the clamp
            // below lifts to the start of the first track.
            at = int64_t(f[0]) * kMinute + f[1] * CD_FRAMES_PER_SECOND + f[2] - kLeadIn;
            break;
    }
    *address = int32_t(std::clamp<int64_t>(at, DiscStart(toc), LeadOut(toc)));
    return true;
}

// The drive's audio state and where the head is: the sub-channel's while a
// play runs or is paused, else where the layer left it.
CdAudioState Where(const CdToc& toc, int32_t* address) {
    CdSubChannel sub;
    // A drive that cannot tell its position counts as playing nothing.
    if (!g_Cd.device->Position(&sub)) sub.state = CdAudioState::None;
    if (sub.state == CdAudioState::Playing || sub.state == CdAudioState::Paused) {
        *address = std::clamp(sub.address, DiscStart(toc), LeadOut(toc));
        return sub.state;
    }
    // The end of a play is noticed only here, on the next command that asks. Halt and opening the
    // door clear the flag first, so a play cut short does not move the head to its planned end.
    if (g_Cd.playing) {  // the play ran to its end
        g_Cd.playing = false;
        g_Cd.head = g_Cd.playTo;
        g_Cd.headSet = true;
    }
    *address = g_Cd.headSet ? std::clamp(g_Cd.head, DiscStart(toc), LeadOut(toc)) : DiscStart(toc);
    return sub.state;
}

// Accepts a table only with one start for each track plus the lead-out: tracks 1 to 3 need four.
// The helpers index the starts without checking, so each command must pass through here before
// using them.
bool ReadDisc(CdToc* toc) {
    return g_Cd.device->Status() == CdDriveState::DiscOk && g_Cd.device->ReadToc(toc) && !toc->starts.empty() &&
           toc->starts.size() == size_t(toc->lastTrack - toc->firstTrack + 2);
}

MCIERROR Status(const std::vector<std::string>& rest, std::string* answer) {
    // Matches the whole command, word for word and in length, so extra words do not match.
    const auto is = [&](std::initializer_list<const char*> words) {
        return std::equal(rest.begin(), rest.end(), words.begin(), words.end(),
                          [](const std::string& a, const char* b) { return a == b; });
    };
    const CdDriveState drive = g_Cd.device->Status();
    // Answered from the drive's state alone, without reading the table of contents.
    if (is({"media", "present"})) {
        *answer = drive == CdDriveState::DiscOk ? "true" : "false";
        return MCI_NO_ERROR;
    }
    CdToc toc;
    const bool disc = ReadDisc(&toc);
    // The mode has an answer even without a disc, so it comes before the media check.
    if (is({"mode"})) {
        int32_t at = 0;
        if (drive == CdDriveState::TrayOpen) *answer = "open";
        else if (!disc) *answer = "not ready";
        else {
            const CdAudioState state = Where(toc, &at);
            *answer = state == CdAudioState::Playing ? "playing" : state == CdAudioState::Paused ? "paused" : "stopped";
        }
        return MCI_NO_ERROR;
    }
    if (!disc) return MCI_ERR_NO_MEDIA;
    // At most three digits are taken, which keeps the number small enough for atoi.
    const bool withTrack = rest.size() == 3 && rest[1] == "track" && IsNumber(rest[2]) && rest[2].size() < 4;
    const int track = withTrack ? std::atoi(rest[2].c_str()) : 0;
    // The track is used as an index below. A track's length also reads the entry after it, which
    // for the last track is the lead-out.
    if (withTrack && (track < toc.firstTrack || track > toc.lastTrack)) return MCI_ERR_BAD_PARAMETER;
    int32_t at = 0;
    if (is({"number", "of", "tracks"})) *answer = std::to_string(toc.lastTrack - toc.firstTrack + 1);
    else if (is({"current", "track"})) {
        Where(toc, &at);
        *answer = std::to_string(TrackAt(toc, at));
    } else if (is({"position"})) {
        Where(toc, &at);
        *answer = FormatPlace(toc, at);
    } else if (withTrack && rest[0] == "position") *answer = FormatPlace(toc, TrackStart(toc, track));
    else if (is({"length"})) *answer = FormatLength(LeadOut(toc) - DiscStart(toc));
    else if (withTrack && rest[0] == "length")
        *answer = FormatLength(toc.starts[size_t(track - toc.firstTrack + 1)] - TrackStart(toc, track));
    else return MCI_ERR_UNKNOWN_COMMAND;
    return MCI_NO_ERROR;
}

MCIERROR Play(const std::vector<std::string>& rest) {
    CdToc toc;
    if (!ReadDisc(&toc)) return MCI_ERR_NO_MEDIA;
    int32_t at = 0;
    // Asked before anything starts, as it also settles a play that has ended and so gives the
    // right starting place.
    const CdAudioState state = Where(toc, &at);
    // A bare "play" on a paused disc continues the old play and keeps its end.
    if (rest.empty() && state == CdAudioState::Paused)
        return g_Cd.device->Resume() ? MCI_NO_ERROR : MCI_ERR_NO_MEDIA;
    // Without "from" the play starts at the present head, even while another play runs; without
    // "to" it goes on to the lead-out.
    int32_t from = at, to = LeadOut(toc);
    // Words come in pairs, in either order. A keyword without a value is refused, and a repeated
    // one replaces the earlier value.
    for (size_t i = 0; i < rest.size(); i += 2) {
        if (i + 1 >= rest.size() || (rest[i] != "from" && rest[i] != "to")) return MCI_ERR_BAD_PARAMETER;
        if (!ParsePlace(toc, rest[i + 1], rest[i] == "from" ? &from : &to)) return MCI_ERR_BAD_PARAMETER;
    }
    if (to <= from) return MCI_ERR_BAD_PARAMETER;
    // The record changes only after the drive accepts, so a refused play leaves the earlier one
    // noted.
    if (!g_Cd.device->Play(from, to)) return MCI_ERR_NO_MEDIA;
    g_Cd.playing = true;
    g_Cd.playTo = to;
    return MCI_NO_ERROR;
}

// Stops whatever plays and leaves the head at address.
void Halt(int32_t address) {
    // With the playing flag cleared, Where reports this address instead of the old play's end.
    g_Cd.device->Stop();
    g_Cd.playing = false;
    g_Cd.head = address;
    g_Cd.headSet = true;
}

}  // namespace

MCIERROR MciCdAudio_Command(const std::vector<std::string>& words, std::string* answer) {
    // The caller must pass at least two words: the first is the verb, and the second is skipped
    // here.
    std::vector<std::string> rest(words.begin() + 2, words.end());
    // Every command here completes before it answers.
    while (!rest.empty() && (rest.back() == "wait" || rest.back() == "notify")) rest.pop_back();
    const std::string& verb = words[0];
    // Handled before the drive is opened, so closing never opens one. The time format and the head
    // are kept for the next open.
    if (verb == "close") {
        g_Cd.device.reset();
        return MCI_NO_ERROR;
    }
    // Any other verb opens the drive when needed, not just "open". A failed try is repeated by the
    // next command.
    if (!g_Cd.device) g_Cd.device = g_Opener ? g_Opener() : CdDevice_OpenFirst();
    if (!g_Cd.device) return MCI_ERR_NO_DRIVE;
    if (verb == "open") return MCI_NO_ERROR;
    if (verb == "status") return Status(rest, answer);
    if (verb == "set" && rest.size() == 3 && rest[0] == "time" && rest[1] == "format") {
        if (rest[2] == "msf") g_Cd.format = TimeFormat::Msf;
        else if (rest[2] == "tmsf") g_Cd.format = TimeFormat::Tmsf;
        else if (rest[2] == "ms" || rest[2] == "milliseconds") g_Cd.format = TimeFormat::Milliseconds;
        else return MCI_ERR_BAD_PARAMETER;
        return MCI_NO_ERROR;
    }
    if (verb == "set" && rest.size() == 2 && rest[0] == "door" && (rest[1] == "open" || rest[1] == "closed")) {
        // The play is cut off, so its end must not later be taken as the head.
        if (rest[1] == "open") g_Cd.playing = false;
        return g_Cd.device->SetDoor(rest[1] == "open") ? MCI_NO_ERROR : MCI_ERR_BAD_PARAMETER;
    }
    if (verb == "play") return Play(rest);
    CdToc toc;
    // The commands below need a disc, so without one even an unknown verb gets the no-media
    // answer.
    if (!ReadDisc(&toc)) return MCI_ERR_NO_MEDIA;
    int32_t at = 0;
    const CdAudioState state = Where(toc, &at);
    if (verb == "pause" && rest.empty()) {
        // Pausing when nothing plays succeeds and does nothing; resume does the same when nothing
        // is paused.
        if (state == CdAudioState::Playing) g_Cd.device->Pause();
        return MCI_NO_ERROR;
    }
    if (verb == "resume" && rest.empty()) {
        if (state == CdAudioState::Paused) g_Cd.device->Resume();
        return MCI_NO_ERROR;
    }
    if (verb == "stop" && rest.empty()) {
        // The place was read before the stop, so a later play goes on from there.
        Halt(at);
        return MCI_NO_ERROR;
    }
    if (verb == "seek" && rest.size() == 2 && rest[0] == "to") {
        int32_t to = 0;
        if (!ParsePlace(toc, rest[1], &to)) return MCI_ERR_BAD_PARAMETER;
        // A seek sends the drive no move: it stops the play and notes the place where the next one
        // starts.
        Halt(to);
        return MCI_NO_ERROR;
    }
    return MCI_ERR_UNKNOWN_COMMAND;
}

// Lets go of the drive and returns to the Msf format with no head set; the opener stays.
void MciCdAudio_Reset() { g_Cd = CdAudio(); }

void Mci_SetCdDeviceOpener(CdDeviceOpener opener) {
    g_Opener = std::move(opener);
    // Drops the drive already open, so the next command goes through the new opener.
    MciCdAudio_Reset();
}
