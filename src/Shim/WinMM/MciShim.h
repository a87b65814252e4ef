// The media control interface's command strings for the two devices the
// runtime drives: "mpegvideo" music files (streamed: decoded with libmpg123
// by a thread of their own onto an OpenAL source of the current context)
// and "cdaudio", the first CD drive. Commands come from the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using MCIERROR = uint32_t;
constexpr MCIERROR MCI_NO_ERROR = 0;
constexpr MCIERROR MCI_ERR_UNKNOWN_COMMAND = 1;
constexpr MCIERROR MCI_ERR_NOT_OPEN = 2;
constexpr MCIERROR MCI_ERR_FILE_NOT_FOUND = 3;
constexpr MCIERROR MCI_ERR_BAD_FILE = 4;
constexpr MCIERROR MCI_ERR_ALIAS_IN_USE = 5;
constexpr MCIERROR MCI_ERR_NO_DRIVE = 6;
constexpr MCIERROR MCI_ERR_BAD_PARAMETER = 7;
constexpr MCIERROR MCI_ERR_NO_AUDIO_DEVICE = 8;
constexpr MCIERROR MCI_ERR_NO_MEDIA = 9;
constexpr MCIERROR MCI_ERR_NO_THREAD = 10;

// Sends one command; the answer (cut to answerSize - 1 characters) goes to
// answer when it is given. The window is not used.
MCIERROR mciSendStringA(const char* command, char* answer, unsigned answerSize, void* window);
// The text of an error code; false for a code this layer does not know.
bool mciGetErrorStringA(MCIERROR error, char* text, unsigned size);

// A stand-in for the "cdaudio" device (tests): it receives every command
// addressed to that device, whole, and writes its answer. Without one the
// commands go to the CD drive layer (MciCdAudio, CdDevice), which answers
// as a machine without a drive where there is none.
using MciCdDrive = std::function<MCIERROR(const std::string& command, std::string* answer)>;
void Mci_SetCdDrive(MciCdDrive drive);

// A music file that proved to hold no MPEG audio after "open" answered (a
// song's thread looks through the file while it plays): the alias, the file
// as "open" named it, and the error. Each is handed out once.
struct MciStreamFailure {
    std::string alias;
    std::string path;
    MCIERROR error = MCI_NO_ERROR;
};
std::vector<MciStreamFailure> Mci_TakeStreamFailures();

// Whether "open" and "play" of this music file would be heard: no error when
// it holds an MPEG audio frame (past any tags) that decodes to samples, else
// why not (not found, a bad file). Reads the file through, as a song's
// thread would.
MCIERROR Mci_MusicFileFault(const char* path);
// The same for a music file open for reading, read where it lies (by
// positioned reads: the descriptor's position is left as it was).
MCIERROR Mci_MusicOpenFileFault(int fd);
// The same for a music file's bytes in memory (what a package writer is
// about to put beside its package); MCI_ERR_FILE_NOT_FOUND when no file
// could be made to hold them (errno says why).
MCIERROR Mci_MusicImageFault(const void* bytes, size_t size);

// The length in bytes of the MPEG audio frame whose four-byte header is at
// b; 0 for a free-format frame (its length is not in the header); -1 when
// the bytes are no frame header (no sync, or a reserved version, layer, bit
// rate or sample rate).
int Mci_FrameLength(const unsigned char* b);

// Closes every open music alias, forgetting failures not yet taken; called
// before the audio context goes.
void Mci_CloseAll();
// How many music aliases are open.
int Mci_OpenCount();
// Frames an open music alias has decoded since it opened; -1 when it is not open.
int64_t Mci_DecodedFrames(const char* alias);
// Bytes of an open music alias's file read on the thread that sends the
// commands (the rest is read by the alias's own threads); -1 when it is not open.
int64_t Mci_CommandThreadBytes(const char* alias);
// Called by a stream's thread, holding its lock, with the alias's source
// just before each decoded buffer is queued (tests: a decoder that falls
// behind); empty: none. Set it while no alias is open.
void Mci_SetBeforeQueueHook(std::function<void(unsigned source)> hook);
// Asked before each thread a music alias starts ("stream": the one that
// plays it, "length scan": the count of its frames); false makes that start
// fail as it does when the system has no thread to give (tests). Empty:
// none. Set it while no alias is open.
void Mci_SetThreadStartCheck(std::function<bool(const char* thread)> check);
// Called on the thread that sends the commands, with the alias, just before
// a command takes its alias's lock to act on the song (tests: a command held
// there while the song plays out). Empty: none.
void Mci_SetBeforeCommandHook(std::function<void(const char* alias)> hook);
// Called by a song's thread, holding no lock, as it returns because the song
// played out (tests). Empty: none. Set it while no alias is open.
void Mci_SetSongReturnHook(std::function<void(const char* alias)> hook);
