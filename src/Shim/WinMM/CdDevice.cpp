// The machine's CD drive through the kernel's CD-ROM audio ioctls.
#include "Shim/WinMM/CdDevice.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Absolute minute:second:frame addresses count the two-second lead-in.
constexpr int32_t kLeadIn = 2 * CD_FRAMES_PER_SECOND;

// Turns a logical block into the disc address the play call takes. Block 4500 becomes 4650 with
// the lead-in, which is minute 1, second 2, frame 0. A negative address counts as block 0.
void ToMsf(int32_t address, uint8_t* minute, uint8_t* second, uint8_t* frame) {
    const int32_t a = address < 0 ? kLeadIn : address + kLeadIn;
    *minute = uint8_t(a / (60 * CD_FRAMES_PER_SECOND));
    *second = uint8_t(a / CD_FRAMES_PER_SECOND % 60);
    *frame = uint8_t(a % CD_FRAMES_PER_SECOND);
}

// Owns the descriptor it is given and closes it when destroyed, so it cannot be copied: two owners
// would close the same descriptor twice.
class LinuxCdDevice : public CdDevice {
public:
    explicit LinuxCdDevice(int fd) : m_fd(fd) {}
    ~LinuxCdDevice() override { close(m_fd); }
    LinuxCdDevice(const LinuxCdDevice&) = delete;
    LinuxCdDevice& operator=(const LinuxCdDevice&) = delete;

    CdDriveState Status() override {
        switch (ioctl(m_fd, CDROM_DRIVE_STATUS, CDSL_CURRENT)) {
            case CDS_DISC_OK: return CdDriveState::DiscOk;
            case CDS_TRAY_OPEN: return CdDriveState::TrayOpen;
            case CDS_DRIVE_NOT_READY: return CdDriveState::NotReady;
            case CDS_NO_DISC: return CdDriveState::NoDisc;
            default: {
                // A drive that cannot tell: a readable table of contents is a disc.
                CdToc toc;
                // Error returns and the kernel's "no information" answer both land here.
                return ReadToc(&toc) ? CdDriveState::DiscOk : CdDriveState::NoDisc;
            }
        }
    }

    bool ReadToc(CdToc* toc) override {
        cdrom_tochdr header{};
        // A header with track 0 or a reversed range is refused, so the loop below reads at least
        // one track and the lead-out.
        if (ioctl(m_fd, CDROMREADTOCHDR, &header) != 0 || header.cdth_trk0 < 1 || header.cdth_trk1 < header.cdth_trk0)
            return false;
        toc->firstTrack = header.cdth_trk0;
        toc->lastTrack = header.cdth_trk1;
        toc->starts.clear();
        // The step past the last track asks for the lead-out: tracks 1 to 3 give four starts. The
        // counter is an int, so going one past a byte-sized track number cannot wrap.
        for (int track = header.cdth_trk0; track <= header.cdth_trk1 + 1; ++track) {
            cdrom_tocentry entry{};
            entry.cdte_track = uint8_t(track > header.cdth_trk1 ? CDROM_LEADOUT : track);
            entry.cdte_format = CDROM_LBA;
            // A failure here leaves the table partly filled, so its contents count only when the
            // result is true.
            if (ioctl(m_fd, CDROMREADTOCENTRY, &entry) != 0) return false;
            toc->starts.push_back(entry.cdte_addr.lba);
        }
        return true;
    }

    bool Play(int32_t from, int32_t to) override {
        cdrom_msf msf{};
        ToMsf(from, &msf.cdmsf_min0, &msf.cdmsf_sec0, &msf.cdmsf_frame0);
        ToMsf(to, &msf.cdmsf_min1, &msf.cdmsf_sec1, &msf.cdmsf_frame1);
        return ioctl(m_fd, CDROMPLAYMSF, &msf) == 0;
    }
    bool Pause() override { return ioctl(m_fd, CDROMPAUSE) == 0; }
    bool Resume() override { return ioctl(m_fd, CDROMRESUME) == 0; }
    bool Stop() override { return ioctl(m_fd, CDROMSTOP) == 0; }

    bool Position(CdSubChannel* out) override {
        cdrom_subchnl sub{};
        // The address comes back in a union, and asking for logical blocks is what makes its lba
        // member the one to read below.
        sub.cdsc_format = CDROM_LBA;
        if (ioctl(m_fd, CDROMSUBCHNL, &sub) != 0) return false;
        switch (sub.cdsc_audiostatus) {
            case CDROM_AUDIO_PLAY: out->state = CdAudioState::Playing; break;
            case CDROM_AUDIO_PAUSED: out->state = CdAudioState::Paused; break;
            case CDROM_AUDIO_COMPLETED: out->state = CdAudioState::Completed; break;
            case CDROM_AUDIO_ERROR: out->state = CdAudioState::Error; break;
            // The kernel's "invalid" and "no status" answers become None, which callers treat as
            // nothing playing.
            default: out->state = CdAudioState::None; break;
        }
        out->address = sub.cdsc_absaddr.lba;
        return true;
    }

    bool SetDoor(bool open) override { return ioctl(m_fd, open ? CDROMEJECT : CDROMCLOSETRAY) == 0; }

private:
    int m_fd;
};

}  // namespace

std::shared_ptr<CdDevice> CdDevice_OpenFirst() {
    for (const char* path : {"/dev/cdrom", "/dev/sr0"}) {
        // Non-blocking: the drive opens with its tray out or no disc in.
        const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // Only a CD-ROM driver answers this request. From here the device object owns the
        // descriptor; a file that fails the test is closed and the next path is tried.
        if (ioctl(fd, CDROM_GET_CAPABILITY) >= 0) return std::make_shared<LinuxCdDevice>(fd);
        close(fd);  // some other device by that name
    }
    return nullptr;
}
