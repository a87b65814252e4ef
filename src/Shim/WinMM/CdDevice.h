// The CD drive behind the "cdaudio" device: its table of contents, audio
// play between two addresses, pause, resume, stop, the sub-channel position
// and the door. Addresses are logical blocks (75 to the second, 0 at the
// start of the program area). The machine's drive is the kernel's CD-ROM
// audio interface on the first drive; tests put a fake in its place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

constexpr int32_t CD_FRAMES_PER_SECOND = 75;

struct CdToc {
    int firstTrack = 0;
    int lastTrack = 0;
    // Start of each track from the first to the last, then the lead-out.
    std::vector<int32_t> starts;
};

enum class CdDriveState { NoDisc, TrayOpen, NotReady, DiscOk };
enum class CdAudioState { None, Playing, Paused, Completed, Error };

struct CdSubChannel {
    CdAudioState state = CdAudioState::None;
    int32_t address = 0;  // absolute, where the head is
};

class CdDevice {
public:
    virtual ~CdDevice() = default;
    virtual CdDriveState Status() = 0;
    virtual bool ReadToc(CdToc* toc) = 0;
    // Plays from one address up to (not including) the other.
    virtual bool Play(int32_t from, int32_t to) = 0;
    virtual bool Pause() = 0;
    virtual bool Resume() = 0;
    virtual bool Stop() = 0;
    virtual bool Position(CdSubChannel* out) = 0;
    virtual bool SetDoor(bool open) = 0;
};

// The first CD drive of the machine (/dev/cdrom, else /dev/sr0), or null
// when there is none that can be opened.
std::shared_ptr<CdDevice> CdDevice_OpenFirst();

// What "cdaudio" opens: the machine's first drive unless a test names
// another opener (an empty one puts the machine's back).
using CdDeviceOpener = std::function<std::shared_ptr<CdDevice>()>;
void Mci_SetCdDeviceOpener(CdDeviceOpener opener);
