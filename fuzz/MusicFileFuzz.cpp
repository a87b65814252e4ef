// An MP3 music file of the fuzzer's bytes through the media control layer:
// looked through as a sound added from it is (and as the package writer
// looks its bytes through), opened (the start read and the
// format learnt), played, its length and position asked while the stream's
// threads decode and count it, a short song left to end by itself and played
// again (made anew from its file), then closed, and what its thread found
// unplayable taken, on the headless device.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Files/Sound/Sound_Main.h"
#include "Shim/WinMM/MciShim.h"

namespace {
std::string g_path;

// Waits, a bounded while, for the song to stop playing.
bool PlayedOut(char* answer, unsigned size) {
    for (int i = 0; i < 400; i++) {
        mciSendStringA("status fuzz mode", answer, size, nullptr);
        if (std::string(answer) != "playing") return true;
        usleep(1000);
    }
    return false;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("ALSOFT_DRIVERS", "null", 1);
    g_path = "/tmp/larkspire-musicfuzz-" + std::to_string(getpid()) + ".mp3";
    std::atexit([] { unlink(g_path.c_str()); });
    SoundHardware::Init();
    return 0;
}

// Input: [flags: 1 repeat, 2 let a short song end and play it again] then
// the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    // The check a sound added or replaced from a file must pass, and the
    // same check on the bytes in memory, as the package writer makes it.
    Mci_MusicFileFault(g_path.c_str());
    Mci_MusicImageFault(data + 1, size - 1);
    char answer[64];
    if (mciSendStringA(("open \"" + g_path + "\" type mpegvideo alias fuzz").c_str(), answer, sizeof answer, nullptr) ==
        MCI_NO_ERROR) {
        mciSendStringA(data[0] & 1 ? "play fuzz repeat" : "play fuzz", answer, sizeof answer, nullptr);
        // A moment for the song's thread to find its first frame, or to find none.
        for (int i = 0; i < 50 && Mci_DecodedFrames("fuzz") == 0; i++) {
            mciSendStringA("status fuzz mode", answer, sizeof answer, nullptr);
            if (std::string(answer) != "playing") break;
            usleep(1000);
        }
        mciSendStringA("status fuzz length", answer, sizeof answer, nullptr);
        const long length = std::strtol(answer, nullptr, 10);
        mciSendStringA("status fuzz position", answer, sizeof answer, nullptr);
        // A song of a few tenths of a second at most (or one with nothing to
        // play) ends by itself, gives back its thread and file, and plays
        // again from its start.
        if ((data[0] & 3) == 2 && length <= 200 && PlayedOut(answer, sizeof answer)) {
            mciSendStringA("status fuzz position", answer, sizeof answer, nullptr);
            mciSendStringA("play fuzz", answer, sizeof answer, nullptr);
            mciSendStringA("status fuzz mode", answer, sizeof answer, nullptr);
            PlayedOut(answer, sizeof answer);
            mciSendStringA("status fuzz length", answer, sizeof answer, nullptr);
        }
        mciSendStringA("seek fuzz to start", answer, sizeof answer, nullptr);
        mciSendStringA("status fuzz length", answer, sizeof answer, nullptr);
        mciSendStringA("close fuzz", answer, sizeof answer, nullptr);
    }
    // What the song's thread found unplayable is handed on, as a tick does.
    Mci_TakeStreamFailures();
    return 0;
}
