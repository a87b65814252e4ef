// Music aliases stream: "open" skips the file's ID3v2 tags by their declared
// sizes and looks for the first frame in a bounded stretch after them; a
// thread of the alias searches further when it must, then decodes (libmpg123,
// 16-bit samples) a few buffers ahead of a listener-relative OpenAL source,
// as Ogg music streams. Play, pause, resume, repeat, seek and volume act on
// the source and the thread. A song that played out keeps its alias but
// gives back its file, decoder, source and thread until it plays again.
#include "Shim/WinMM/MciShim.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <mpg123.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "Files/IO/Win32/LoadSave.h"
#include "Shim/WinMM/MciCdAudio.h"

namespace {

// Buffers a stream keeps queued, and the frames in each: about 0.4 s ahead
// at 44.1 kHz, decoded a buffer at a time.
constexpr int kBufferCount = 4;
constexpr size_t kBufferFrames = 4096;
// How often the stream's thread looks at its source when nothing wakes it.
constexpr auto kServicePeriod = std::chrono::milliseconds(10);

// The file as libmpg123 reads it, from origin (past the tags) on, through a
// buffer and an offset of its own (pread), so the decoder and the length scan
// share one open file. A cancelled reader fails its reads, which ends a scan
// or a search early; so does one that has read its budget of bytes.
struct FileReader {
    int fd = -1;
    off_t origin = 0;
    off_t size = 0;  // bytes from origin to the file's end
    off_t at = 0;
    int64_t budget = -1;  // bytes it may still read; -1 no limit
    bool overBudget = false;
    std::vector<unsigned char> buffer;
    off_t bufferStart = 0;
    size_t bufferLength = 0;
    const std::atomic<bool>* cancel = nullptr;
    // Bytes read from the file on the thread that sends the commands (tests).
    std::atomic<int64_t>* commandBytes = nullptr;
    std::thread::id commandThread;
};

constexpr size_t kReadBlock = 16384;

ssize_t ReadFile(void* handle, void* out, size_t count) {
    auto* r = static_cast<FileReader*>(handle);
    if (r->cancel && r->cancel->load()) return -1;
    auto* to = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < count && r->at < r->size) {
        const bool buffered = r->at >= r->bufferStart && r->at < r->bufferStart + off_t(r->bufferLength);
        if (!buffered) {
            if (r->budget == 0) {
                r->overBudget = true;
                return done > 0 ? ssize_t(done) : -1;
            }
            const size_t want = r->budget > 0 ? std::min<size_t>(kReadBlock, size_t(r->budget)) : kReadBlock;
            r->buffer.resize(kReadBlock);
            ssize_t n;
            do n = pread(r->fd, r->buffer.data(), want, r->origin + r->at);
            while (n < 0 && errno == EINTR);
            if (n > 0 && r->budget > 0) r->budget -= n;
            if (n < 0) return done > 0 ? ssize_t(done) : -1;
            if (n == 0) break;
            if (r->commandBytes && std::this_thread::get_id() == r->commandThread) *r->commandBytes += n;
            r->bufferStart = r->at;
            r->bufferLength = size_t(n);
        }
        const size_t from = size_t(r->at - r->bufferStart);
        const size_t n = std::min(count - done, r->bufferLength - from);
        std::memcpy(to + done, r->buffer.data() + from, n);
        done += n;
        r->at += off_t(n);
    }
    return ssize_t(done);
}

off_t SeekFile(void* handle, off_t offset, int whence) {
    auto* r = static_cast<FileReader*>(handle);
    const off_t size = r->size;
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? r->at : whence == SEEK_END ? size : -1;
    if (base < 0 || offset < -base || offset > size - base) return -1;
    r->at = base + offset;
    return r->at;
}

// A decoder over the reader, limited to 16-bit mono or stereo; null when the
// bytes are not MPEG audio. rate and channels get the first frame's format.
// It looks for that frame as far as the reader lets it, and steps over the
// tags it meets without keeping them.
mpg123_handle* OpenDecoder(FileReader* reader, long* rate, int* channels) {
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh) return nullptr;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0);
    mpg123_param(mh, MPG123_RESYNC_LIMIT, -1, 0);
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; i++) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    int encoding = 0;
    *rate = 0;
    *channels = 0;
    if (mpg123_replace_reader_handle(mh, ReadFile, SeekFile, nullptr) != MPG123_OK ||
        mpg123_open_handle(mh, reader) != MPG123_OK || mpg123_getformat(mh, rate, channels, &encoding) != MPG123_OK ||
        *rate <= 0 || (*channels != 1 && *channels != 2)) {
        mpg123_delete(mh);
        return nullptr;
    }
    return mh;
}

// Where the audio starts: past the ID3v2 tags at the file's start, each
// stepped over by the size its header declares (ten bytes read per tag,
// however large the tag). readBytes counts what was read.
off_t SkipTags(int fd, off_t fileSize, int64_t* readBytes) {
    off_t at = 0;
    for (int tags = 0; tags < 64 && at + 10 <= fileSize; tags++) {
        unsigned char h[10];
        ssize_t n;
        do n = pread(fd, h, sizeof h, at);
        while (n < 0 && errno == EINTR);
        if (n > 0) *readBytes += n;
        if (n != ssize_t(sizeof h) || h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xFF || h[4] == 0xFF ||
            ((h[6] | h[7] | h[8] | h[9]) & 0x80))
            break;
        const off_t body = (off_t(h[6]) << 21) | (off_t(h[7]) << 14) | (off_t(h[8]) << 7) | off_t(h[9]);
        const off_t footer = (h[3] >= 4 && (h[5] & 0x10)) ? 10 : 0;
        at = std::min(fileSize, at + 10 + body + footer);
    }
    return at;
}

}  // namespace

int Mci_FrameLength(const unsigned char* b) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return -1;
    const int version = (b[1] >> 3) & 3;  // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    const int layer = 4 - ((b[1] >> 1) & 3);
    const int bitrateIndex = b[2] >> 4, rateIndex = (b[2] >> 2) & 3, padding = (b[2] >> 1) & 1;
    if (version == 1 || layer == 4 || bitrateIndex == 15 || rateIndex == 3) return -1;
    if (bitrateIndex == 0) return 0;
    static const short kBitrates[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int kRates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const int bitrate = kBitrates[mpeg1 ? 0 : 1][layer - 1][bitrateIndex] * 1000;
    if (layer == 1) return (12 * bitrate / rate + padding) * 4;
    return (layer == 3 && !mpeg1 ? 72 : 144) * bitrate / rate + padding;
}

namespace {

// Longest frame there is, with room to spare: a block scan keeps this much
// beyond the positions it tries, so the frame after a candidate is in view.
constexpr size_t kFrameReach = 4096;

// Whether a frame begins at b[i] of a block of n bytes: its header, and the
// next frame's header of the same stream right after it (or the file's end
// before it: endsInBlock, the block reaches the end).
bool FrameAt(const unsigned char* b, size_t i, size_t n, bool endsInBlock) {
    if (i + 4 > n) return false;
    const int length = Mci_FrameLength(b + i);
    if (length <= 0) return length == 0;
    const size_t next = i + size_t(length);
    if (next + 4 > n) return endsInBlock;
    return Mci_FrameLength(b + next) >= 0 && (b[next + 1] & 0xFE) == (b[i + 1] & 0xFE) &&
           (b[next + 2] & 0x0C) == (b[i + 2] & 0x0C);
}

constexpr off_t kNoFrame = -1, kCancelled = -2;

// The first place in [from, to) where a frame begins (two headers in a
// row, as a decoder looks for): kNoFrame when none does, kCancelled when
// cancel was set. Reads in large blocks, so junk costs a scan, not a
// decoder's byte-by-byte resync. readBytes (when given) counts the bytes.
off_t FindFrameStart(int fd, off_t from, off_t to, off_t fileSize, const std::atomic<bool>* cancel,
                     int64_t* readBytes) {
    std::vector<unsigned char> block;
    for (off_t at = from; at < to && at + 4 <= fileSize;) {
        if (cancel && *cancel) return kCancelled;
        const size_t want = size_t(std::min<off_t>({off_t(1 << 16), fileSize - at, to - at + off_t(kFrameReach)}));
        block.resize(want);
        ssize_t got;
        do got = pread(fd, block.data(), want, at);
        while (got < 0 && errno == EINTR);
        if (got < 4) break;
        if (readBytes) *readBytes += got;
        const size_t n = size_t(got);
        const bool endsInBlock = at + off_t(n) >= fileSize;
        size_t scanEnd = endsInBlock || n <= kFrameReach ? n : n - kFrameReach;
        scanEnd = std::min<size_t>(scanEnd, size_t(to - at));
        for (size_t i = 0; i < scanEnd; i++) {
            if (block[i] == 0xFF && FrameAt(block.data(), i, n, endsInBlock)) return at + off_t(i);
        }
        at += off_t(scanEnd);
    }
    return kNoFrame;
}

// How far past the tags "open" looks for the first frame, and the bytes it
// then lets the decoder read on the command thread: a frame at the start is
// found well within them, and a file that holds junk there costs no more.
constexpr off_t kOpenLook = 4 * 1024;
constexpr int64_t kOpenBudget = 32 * 1024;

// One open music alias. The thread owns the decoder; it and the commands
// touch the source and the flags only while holding the lock.
struct MusicAlias {
    ~MusicAlias();

    std::string name;  // the alias
    std::string path;  // the file as "open" named it
    // What the song holds while it can play: its file, decoder, source,
    // buffers and threads. A song that played out gives them back (its alias
    // stays open and answers) and "play" takes them again; held, and the
    // list of held aliases, are the command thread's.
    bool held = false;
    float gain = 1.0f;  // the volume "setaudio" gave, for a source made again
    int fd = -1;
    off_t fileSize = 0;
    FileReader reader;  // the decoder's, used by the thread
    // Null until the first frame is found; "open" finds it when it lies near
    // the start, else the thread searches (searched: it has looked).
    mpg123_handle* mh = nullptr;
    bool searched = false;
    long rate = 0;
    int channels = 0;
    ALuint source = 0;
    ALuint buffers[kBufferCount] = {};
    std::thread thread;
    // The song's length: what the stream's header says (or an estimate from
    // the file's size) at once, and the count of its frames once a scan off
    // the command thread is done.
    int64_t headerFrames = 0;
    std::atomic<int64_t> scannedFrames{-1};
    std::atomic<bool> stopScan{false};  // closing: ends the search and the scan
    std::thread scanner;
    std::atomic<int64_t> commandBytes{0};

    std::mutex lock;
    std::condition_variable wake;
    bool quit = false;
    bool wanted = false;   // "play" asked and not ended or rewound since
    bool paused = false;   // the source was paused by "pause" or "stop"
    bool stopped = true;   // "stop", "seek" or never played: the mode reads "stopped"
    bool repeat = false;
    bool atEnd = false;    // the decoder gave the file's last frame
    bool ended = false;    // a song without repeat played out
    bool undecodable = false;  // no frame in the file: said once
    struct Queued {
        ALuint buffer;
        int64_t start;  // frame of the song where the buffer begins
        int64_t frames;
    };
    std::vector<Queued> queued;  // a few at most, oldest first
    std::vector<ALuint> spare;
    int64_t decodePos = 0;  // song frame of the next decoded sample
    std::atomic<int64_t> framesDecoded{0};  // every frame decoded since "open"
};

// The aliases that hold their song's resources: the playing ones, and one
// that ended until the next command gives its resources back.
std::vector<MusicAlias*> g_Held;
std::map<std::string, std::unique_ptr<MusicAlias>> g_Aliases;
// What the songs' threads found unplayable, for the game's thread to say.
std::mutex g_FailureLock;
std::vector<MciStreamFailure> g_Failures;
MciCdDrive g_CdDrive;
std::function<void(unsigned)> g_BeforeQueue;
std::function<bool(const char*)> g_ThreadStartCheck;
std::function<void(const char*)> g_BeforeCommand;
std::function<void(const char*)> g_SongReturn;

// Starts one of a song's threads; false when the system has none to give
// (the song then goes without it, or does not open), never an exception.
template <typename F>
bool StartThread(std::thread* thread, const char* what, F body) {
    try {
        if (g_ThreadStartCheck && !g_ThreadStartCheck(what))
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        *thread = std::thread(body);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Words split on blanks; a word in double quotes keeps its blanks.
std::vector<std::string> Words(const char* text) {
    std::vector<std::string> out;
    const char* p = text;
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        std::string w;
        if (*p == '"') {
            ++p;
            while (*p && *p != '"') w.push_back(*p++);
            if (*p == '"') ++p;
        } else {
            while (*p && *p != ' ' && *p != '\t') w.push_back(*p++);
        }
        out.push_back(w);
    }
    return out;
}

ALint State(const MusicAlias& a) {
    ALint state = AL_INITIAL;
    alGetSourcei(a.source, AL_SOURCE_STATE, &state);
    return state;
}

void Unqueue(MusicAlias* a);

// The file holds nothing to play: "open" answered before the song's thread
// could know, so the thread hands the failure on to be said. Once an alias.
void Undecodable(MusicAlias* a) {
    if (a->undecodable) return;
    a->undecodable = true;
    std::lock_guard<std::mutex> hold(g_FailureLock);
    g_Failures.push_back({a->name, a->path, MCI_ERR_BAD_FILE});
}

// Decodes the next buffer's worth into a spare buffer and queues it. At the
// end of the file a repeating song goes back to its start (the next buffer
// begins the next pass); any other is at its end. False when nothing more
// comes. Called holding the lock.
bool DecodeOne(MusicAlias* a) {
    if (!a->mh) {  // still searching, or there is no frame to play
        if (a->searched) {
            a->atEnd = true;
            if (!a->stopScan) Undecodable(a);
        }
        return false;
    }
    const size_t frameBytes = size_t(a->channels) * 2;
    std::vector<unsigned char> pcm(kBufferFrames * frameBytes);
    size_t have = 0;
    bool passEnds = false;
    while (have < pcm.size()) {
        size_t done = 0;
        int r = mpg123_read(a->mh, pcm.data() + have, pcm.size() - have, &done);
        have += done;
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(a->mh, &rate, &channels, &encoding);
            if (rate == a->rate && channels == a->channels) continue;
            r = MPG123_DONE;  // a second format mid-file: keep what came first
        }
        if (r != MPG123_OK) {  // the end of the file, or a fault in it
            passEnds = true;
            break;
        }
    }
    const int64_t frames = int64_t(have / frameBytes);
    if (frames > 0) {
        ALuint buffer = a->spare.back();
        a->spare.pop_back();
        alBufferData(buffer, a->channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, pcm.data(),
                     ALsizei(frames * int64_t(frameBytes)), ALsizei(a->rate));
        if (g_BeforeQueue) g_BeforeQueue(a->source);
        // A source that ran dry while this buffer decoded would count it as
        // played the moment it is queued, and the next unqueue would drop
        // it unheard: take back what it played and set it to initial first.
        if (State(*a) == AL_STOPPED) Unqueue(a);
        alSourceQueueBuffers(a->source, 1, &buffer);
        a->queued.push_back({buffer, a->decodePos, frames});
        a->decodePos += frames;
        a->framesDecoded += frames;
    }
    if (!passEnds) return true;
    if (a->framesDecoded == 0 && !a->stopScan) Undecodable(a);  // frames that hold no samples
    // A pass played to the end has counted the song's frames: the length is
    // known now, however far the scan has got (it is slow behind junk).
    int64_t none = -1;
    a->scannedFrames.compare_exchange_strong(none, a->decodePos);
    if (!a->repeat || a->decodePos == 0) {  // a file without a frame never repeats
        a->atEnd = true;
        return false;
    }
    mpg123_seek(a->mh, 0, SEEK_SET);
    a->decodePos = 0;
    return true;
}

// Takes back the buffers the source has played. A source that ran dry is
// set back to initial, or the buffers queued next would count as played.
// Called holding the lock.
void Unqueue(MusicAlias* a) {
    ALint processed = 0;
    alGetSourcei(a->source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0 && !a->queued.empty(); --processed) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(a->source, 1, &buffer);
        a->queued.erase(a->queued.begin());
        a->spare.push_back(buffer);
    }
    if (a->queued.empty() && State(*a) == AL_STOPPED) alSourceRewind(a->source);
}

// Takes back the buffers the source has played, and keeps a wanted song
// playing (it stops by itself when it ran dry). Called holding the lock.
void Kick(MusicAlias* a) {
    Unqueue(a);
    if (!a->wanted || a->paused) return;
    if (a->queued.empty()) {
        if (a->atEnd) {
            a->wanted = false;
            a->ended = true;
        }
        return;
    }
    if (State(*a) != AL_PLAYING) alSourcePlay(a->source);
}

void ScanLength(MusicAlias* a);

// Looks for the first frame past the stretch "open" read, without holding the
// lock, and hands the decoder over; without a frame the song has nothing to
// play. Then starts the count of the song's frames.
void Search(MusicAlias* a) {
    FileReader& r = a->reader;
    const off_t start = FindFrameStart(a->fd, r.origin, a->fileSize, a->fileSize, &a->stopScan, nullptr);
    long rate = 0;
    int channels = 0;
    mpg123_handle* mh = nullptr;
    if (start >= 0) {
        r.origin = start;
        r.size = a->fileSize - start;
        r.at = 0;
        r.bufferLength = 0;
        mh = OpenDecoder(&r, &rate, &channels);
    }
    std::lock_guard<std::mutex> hold(a->lock);
    a->searched = true;
    if (!mh) return;
    a->mh = mh;
    a->rate = rate;
    a->channels = channels;
    a->headerFrames = std::max<int64_t>(0, int64_t(mpg123_length(mh)));
    // Without a count of its frames the song's length is the header's.
    if (a->scannedFrames < 0) StartThread(&a->scanner, "length scan", [a] { ScanLength(a); });
}

void Service(MusicAlias* a) {
    if (!a->mh) Search(a);
    {
        std::unique_lock<std::mutex> hold(a->lock);
        for (;;) {
            if (a->quit) return;
            Kick(a);
            while (!a->spare.empty() && !a->atEnd && DecodeOne(a)) {
            }
            Kick(a);
            // A song that played out needs its thread no more: the next command
            // gives back the rest, and "play" makes them all again.
            if (a->ended) break;
            a->wake.wait_for(hold, kServicePeriod);
        }
    }
    if (g_SongReturn) g_SongReturn(a->name.c_str());
}

// Back to the start with nothing queued. Called holding the lock.
void Rewind(MusicAlias* a) {
    if (a->source) {
        alSourceStop(a->source);  // stopped, every queued buffer counts as played
        Unqueue(a);
    }
    if (a->mh) mpg123_seek(a->mh, 0, SEEK_SET);
    a->decodePos = 0;
    a->atEnd = false;
    a->ended = false;
    a->wake.notify_one();
}

// Gives back what the song holds (all of it, or what a failed start made),
// keeping what its status answers: mode, position, length, volume.
// A song that played out has its length from what it played when its
// count was not done.
void Release(MusicAlias* a) {
    a->stopScan = true;
    if (a->thread.joinable()) {
        {
            std::lock_guard<std::mutex> hold(a->lock);
            a->quit = true;
        }
        a->wake.notify_one();
        a->thread.join();
    }
    if (a->scanner.joinable()) a->scanner.join();
    if (a->ended && a->scannedFrames < 0) a->scannedFrames = a->decodePos;
    if (a->mh) mpg123_delete(a->mh);
    a->mh = nullptr;
    if (a->fd >= 0) close(a->fd);
    a->fd = -1;
    a->reader = FileReader();
    if (alcGetCurrentContext()) {  // else the context took its sources with it
        if (a->source) {
            alSourceStop(a->source);
            alSourcei(a->source, AL_BUFFER, 0);
            alDeleteSources(1, &a->source);
        }
        alDeleteBuffers(kBufferCount, a->buffers);
    }
    a->source = 0;
    std::fill(std::begin(a->buffers), std::end(a->buffers), 0u);
    a->queued = {};
    a->spare = {};
    a->quit = false;
    a->held = false;
    g_Held.erase(std::remove(g_Held.begin(), g_Held.end(), a), g_Held.end());
}

MusicAlias::~MusicAlias() { Release(this); }

// Counts the song's frames by their headers (no decoding) with a decoder
// and a reader of its own; closing the alias stops it.
void ScanLength(MusicAlias* a) {
    FileReader reader;
    reader.fd = a->fd;
    reader.origin = a->reader.origin;
    reader.size = a->reader.size;
    reader.cancel = &a->stopScan;
    long rate = 0;
    int channels = 0;
    if (mpg123_handle* mh = OpenDecoder(&reader, &rate, &channels)) {
        int64_t none = -1;
        // The song's thread may have counted them first, by playing them all.
        if (mpg123_scan(mh) == MPG123_OK && !a->stopScan)
            a->scannedFrames.compare_exchange_strong(none, std::max<int64_t>(0, int64_t(mpg123_length(mh))));
        mpg123_delete(mh);
    }
}

// Opens the song's file and makes its decoder, source and thread, the song
// at its start. Only a bounded stretch of the file is read here: the
// stream's thread reads on as it plays, and searches on when the first
// frame lies further in, so starting costs the same whatever the file holds.
MCIERROR Acquire(MusicAlias* a) {
    if (!alcGetCurrentContext()) return MCI_ERR_NO_AUDIO_DEVICE;
    const int fd = LoadSave_OpenRead(a->path.c_str(), false);
    if (fd < 0) return MCI_ERR_FILE_NOT_FOUND;
    a->fd = fd;
    a->stopScan = false;
    const MCIERROR e = [a, fd] {
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return MCI_ERR_FILE_NOT_FOUND;
        a->fileSize = st.st_size;
        int64_t bytes = 0;
        off_t origin = SkipTags(fd, st.st_size, &bytes);
        const off_t frame = FindFrameStart(fd, origin, origin + kOpenLook, st.st_size, nullptr, &bytes);
        a->commandBytes += bytes;
        if (frame == kNoFrame && origin + kOpenLook >= st.st_size) return MCI_ERR_BAD_FILE;  // it saw the whole file
        if (frame >= 0) origin = frame;
        a->reader = FileReader();
        a->reader.fd = fd;
        a->reader.origin = origin;
        a->reader.size = st.st_size - origin;
        a->reader.cancel = &a->stopScan;
        a->reader.commandBytes = &a->commandBytes;
        a->reader.commandThread = std::this_thread::get_id();
        a->searched = false;
        if (frame >= 0) {
            a->reader.budget = kOpenBudget;
            a->mh = OpenDecoder(&a->reader, &a->rate, &a->channels);
            if (!a->mh && !a->reader.overBudget) return MCI_ERR_BAD_FILE;
            a->reader.budget = -1;
        }
        if (a->mh) {
            a->searched = true;
            a->headerFrames = std::max<int64_t>(0, int64_t(mpg123_length(a->mh)));
        }  // else the thread searches on from the origin
        alGetError();
        alGenBuffers(kBufferCount, a->buffers);
        alGenSources(1, &a->source);
        alSourcei(a->source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(a->source, AL_POSITION, 0, 0, 0);
        alSourcei(a->source, AL_LOOPING, AL_FALSE);
        alSourcef(a->source, AL_GAIN, a->gain);
        if (alGetError() != AL_NO_ERROR) {
            if (!alIsSource(a->source)) a->source = 0;
            return MCI_ERR_NO_AUDIO_DEVICE;
        }
        a->spare.assign(a->buffers, a->buffers + kBufferCount);
        a->queued.clear();
        a->decodePos = 0;
        a->atEnd = false;
        a->ended = false;
        // Without a count of its frames the song's length is the header's.
        if (a->mh && a->scannedFrames < 0) StartThread(&a->scanner, "length scan", [a] { ScanLength(a); });
        if (!StartThread(&a->thread, "stream", [a] { Service(a); })) return MCI_ERR_NO_THREAD;
        return MCI_NO_ERROR;
    }();
    a->held = true;
    g_Held.push_back(a);
    if (e != MCI_NO_ERROR) Release(a);
    return e;
}

// Gives back what ended songs hold. Their threads have returned or are
// about to: none is waited on for long.
void GiveBackEnded() {
    for (size_t i = 0; i < g_Held.size();) {
        MusicAlias* a = g_Held[i];
        bool ended;
        {
            std::lock_guard<std::mutex> hold(a->lock);
            ended = a->ended;
        }
        if (ended) Release(a);  // takes it off the list
        else i++;
    }
}

MCIERROR OpenMusic(const std::vector<std::string>& w) {
    // open <path> type mpegvideo alias <name>
    std::string type, alias;
    for (size_t i = 2; i + 1 < w.size(); i++) {
        std::string k = Lower(w[i]);
        if (k == "type") type = Lower(w[++i]);
        else if (k == "alias") alias = Lower(w[++i]);
    }
    if (w.size() < 2 || type != "mpegvideo" || alias.empty()) return MCI_ERR_UNKNOWN_COMMAND;
    if (g_Aliases.count(alias)) return MCI_ERR_ALIAS_IN_USE;
    auto a = std::make_unique<MusicAlias>();
    a->name = alias;
    a->path = w[1];
    if (MCIERROR e = Acquire(a.get())) return e;
    g_Aliases[alias] = std::move(a);
    return MCI_NO_ERROR;
}

// The song's length in frames: the scan's count when it is done, else what
// the header said. Never waits for the scan.
int64_t TotalFrames(const MusicAlias* a) {
    const int64_t scanned = a->scannedFrames.load();
    return scanned >= 0 ? scanned : a->headerFrames;
}

// Where the source is in the song, in frames. Called holding the lock.
int64_t PositionFrames(MusicAlias* a) {
    if (a->queued.empty()) return a->decodePos;
    ALint offset = 0;
    alGetSourcei(a->source, AL_SAMPLE_OFFSET, &offset);
    int64_t left = std::max<ALint>(offset, 0);
    for (const MusicAlias::Queued& q : a->queued) {
        if (left < q.frames) return q.start + left;
        left -= q.frames;
    }
    return a->decodePos;
}

MCIERROR MusicCommand(const std::string& verb, MusicAlias* a, const std::vector<std::string>& w, std::string* answer) {
    std::vector<std::string> rest;
    for (size_t i = 2; i < w.size(); i++) rest.push_back(Lower(w[i]));
    auto is = [&](std::initializer_list<const char*> words) {
        if (rest.size() != words.size()) return false;
        size_t i = 0;
        for (const char* word : words) {
            if (rest[i++] != word) return false;
        }
        return true;
    };
    const bool repeat = verb == "play" && is({"repeat"});
    if (verb == "play" && !repeat && !rest.empty()) return MCI_ERR_BAD_PARAMETER;
    if (g_BeforeCommand) g_BeforeCommand(a->name.c_str());
    std::unique_lock<std::mutex> hold(a->lock);
    // Whether the song played out is read in the hold the command acts in:
    // a song whose thread marked the end has lost that thread (or is about
    // to), and a command that took it for one still playing would clear the
    // end on an alias nothing decodes for. So an ended song gives back what
    // it holds here, and the command finds it as a song not held.
    if (a->held && a->ended) {
        hold.unlock();
        Release(a);  // the thread has returned or is returning: no wait
        hold.lock();
    }
    if (verb == "play") {
        // A song not held (it played out, or "seek" took it back to its
        // start after that) starts again from its start, made anew. Its new
        // thread cannot end it before this hold: nothing wants it played.
        if (!a->held) {
            hold.unlock();
            if (MCIERROR e = Acquire(a)) return e;
            hold.lock();
        }
        a->repeat = repeat;
        a->atEnd = a->atEnd && !repeat;
        a->wanted = true;
        a->paused = false;
        a->stopped = false;
        Kick(a);
        a->wake.notify_one();
        return MCI_NO_ERROR;
    }
    const bool playing = a->wanted && !a->paused;
    if (verb == "pause" && rest.empty()) {
        if (playing) {
            alSourcePause(a->source);
            a->paused = true;
        }
        return MCI_NO_ERROR;
    }
    if (verb == "resume" && rest.empty()) {
        if (a->wanted && a->paused) {
            a->paused = false;
            Kick(a);
        }
        return MCI_NO_ERROR;
    }
    if (verb == "stop" && rest.empty()) {
        if (playing) {
            alSourcePause(a->source);  // stop keeps the position
            a->paused = true;
        }
        a->stopped = true;
        return MCI_NO_ERROR;
    }
    if (verb == "seek" && is({"to", "start"})) {
        Rewind(a);
        a->wanted = false;
        a->paused = false;
        a->stopped = true;
        return MCI_NO_ERROR;
    }
    if (verb == "set" && (is({"time", "format", "milliseconds"}) || is({"time", "format", "ms"}) ||
                          is({"seek", "exactly", "on"}) || is({"seek", "exactly", "off"})))
        return MCI_NO_ERROR;
    if (verb == "setaudio" && rest.size() == 3 && rest[0] == "volume" && rest[1] == "to") {
        char* end = nullptr;
        long v = std::strtol(rest[2].c_str(), &end, 10);
        if (end == rest[2].c_str() || *end) return MCI_ERR_BAD_PARAMETER;
        a->gain = float(std::clamp(v, 0L, 1000L)) / 1000.0f;
        if (a->source) alSourcef(a->source, AL_GAIN, a->gain);
        return MCI_NO_ERROR;
    }
    if (verb == "status" && is({"mode"})) {
        *answer = playing ? "playing" : a->paused && !a->stopped ? "paused" : "stopped";
        return MCI_NO_ERROR;
    }
    if (verb == "status" && (is({"position"}) || is({"length"}))) {
        const int64_t frames = rest[0] == "length" ? TotalFrames(a) : PositionFrames(a);
        *answer = a->rate > 0 ? std::to_string(frames * 1000 / a->rate) : "0";  // no frame found yet
        return MCI_NO_ERROR;
    }
    return MCI_ERR_UNKNOWN_COMMAND;
}

MCIERROR Send(const char* command, std::string* answer) {
    std::vector<std::string> w = Words(command);
    if (w.size() < 2) return MCI_ERR_UNKNOWN_COMMAND;
    const std::string verb = Lower(w[0]);
    const std::string target = Lower(w[1]);
    if (target == "cdaudio") {
        if (g_CdDrive) return g_CdDrive(command, answer);
        for (std::string& word : w) word = Lower(word);
        return MciCdAudio_Command(w, answer);
    }
    GiveBackEnded();
    if (verb == "open") return OpenMusic(w);
    auto it = g_Aliases.find(target);
    if (it == g_Aliases.end()) return MCI_ERR_NOT_OPEN;
    if (verb == "close" && w.size() == 2) {
        g_Aliases.erase(it);
        return MCI_NO_ERROR;
    }
    if (!alcGetCurrentContext()) return MCI_ERR_NO_AUDIO_DEVICE;
    return MusicCommand(verb, it->second.get(), w, answer);
}

}  // namespace

MCIERROR mciSendStringA(const char* command, char* answer, unsigned answerSize, void*) {
    std::string text;
    MCIERROR e = command ? Send(command, &text) : MCI_ERR_UNKNOWN_COMMAND;
    if (answer && answerSize > 0) {
        size_t n = std::min<size_t>(text.size(), answerSize - 1);
        std::memcpy(answer, text.data(), n);
        answer[n] = '\0';
    }
    return e;
}

bool mciGetErrorStringA(MCIERROR error, char* text, unsigned size) {
    static const char* const kTexts[] = {
        "The command completed.",
        "The command is not understood.",
        "The device or alias is not open.",
        "The file cannot be opened.",
        "The file cannot be decoded as MP3 audio.",
        "The alias is already in use.",
        "There is no CD drive.",
        "A parameter is missing or out of range.",
        "No audio device is open.",
        "There is no disc in the drive.",
        "No thread could be started to play the file.",
    };
    if (!text || size == 0) return false;
    bool known = error < std::size(kTexts);
    const char* t = known ? kTexts[error] : "Unknown error.";
    size_t n = std::min<size_t>(std::strlen(t), size - 1);
    std::memcpy(text, t, n);
    text[n] = '\0';
    return known;
}

void Mci_SetCdDrive(MciCdDrive drive) { g_CdDrive = std::move(drive); }

void Mci_SetBeforeQueueHook(std::function<void(unsigned source)> hook) { g_BeforeQueue = std::move(hook); }

void Mci_SetThreadStartCheck(std::function<bool(const char* thread)> check) { g_ThreadStartCheck = std::move(check); }

void Mci_SetBeforeCommandHook(std::function<void(const char* alias)> hook) { g_BeforeCommand = std::move(hook); }

void Mci_SetSongReturnHook(std::function<void(const char* alias)> hook) { g_SongReturn = std::move(hook); }

void Mci_CloseAll() {
    g_Aliases.clear();
    std::lock_guard<std::mutex> hold(g_FailureLock);
    g_Failures.clear();
}

namespace {

// Whether the decoder gives samples from the frames at origin on: a header
// alone, or a frame cut short, gives none, and the song would play nothing.
bool DecodesAFrame(int fd, off_t origin, off_t fileSize) {
    FileReader reader;
    reader.fd = fd;
    reader.origin = origin;
    reader.size = fileSize - origin;
    long rate = 0;
    int channels = 0;
    mpg123_handle* mh = OpenDecoder(&reader, &rate, &channels);
    if (!mh) return false;
    std::vector<unsigned char> pcm(kBufferFrames * 4);
    size_t done = 0;
    int r = MPG123_OK;
    // A frame's worth at most per read; a new format only says what follows.
    for (int reads = 0; done == 0 && reads < 8 && (r == MPG123_OK || r == MPG123_NEW_FORMAT); reads++)
        r = mpg123_read(mh, pcm.data(), pcm.size(), &done);
    mpg123_delete(mh);
    return done > 0;
}

}  // namespace

namespace {

// The check below on an open file: the song's tags skipped as "open" skips
// them, its first frame found as the song's thread finds it, and decoded.
MCIERROR MusicFault(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return MCI_ERR_FILE_NOT_FOUND;
    int64_t bytes = 0;
    const off_t origin = SkipTags(fd, st.st_size, &bytes);
    // A frame's header may announce more than the file holds: the player
    // refuses such a file when it opens it, so it must decode here.
    const off_t frame = FindFrameStart(fd, origin, st.st_size, st.st_size, nullptr, nullptr);
    return frame >= 0 && DecodesAFrame(fd, frame, st.st_size) ? MCI_NO_ERROR : MCI_ERR_BAD_FILE;
}

}  // namespace

MCIERROR Mci_MusicFileFault(const char* path) {
    const int fd = path != nullptr ? LoadSave_OpenRead(path, false) : -1;
    if (fd < 0) return MCI_ERR_FILE_NOT_FOUND;
    const MCIERROR e = MusicFault(fd);
    close(fd);
    return e;
}

MCIERROR Mci_MusicOpenFileFault(int fd) { return MusicFault(fd); }

MCIERROR Mci_MusicImageFault(const void* bytes, size_t size) {
    // An anonymous file holds the image, so it is read by the very calls
    // that read a song's file.
    const int fd = memfd_create("music image", MFD_CLOEXEC);
    if (fd < 0) return MCI_ERR_FILE_NOT_FOUND;
    const auto* at = static_cast<const unsigned char*>(bytes);
    bool written = true;
    for (size_t done = 0; done < size && written;) {
        const ssize_t n = write(fd, at + done, size - done);
        if (n > 0) done += size_t(n);
        else written = n < 0 && errno == EINTR;
    }
    const MCIERROR e = written ? MusicFault(fd) : MCI_ERR_FILE_NOT_FOUND;
    const int cause = errno;
    close(fd);
    errno = cause;
    return e;
}

std::vector<MciStreamFailure> Mci_TakeStreamFailures() {
    std::lock_guard<std::mutex> hold(g_FailureLock);
    std::vector<MciStreamFailure> taken;
    taken.swap(g_Failures);
    return taken;
}

int Mci_OpenCount() { return int(g_Aliases.size()); }

int64_t Mci_DecodedFrames(const char* alias) {
    auto it = g_Aliases.find(Lower(alias ? alias : ""));
    return it == g_Aliases.end() ? -1 : it->second->framesDecoded.load();
}

int64_t Mci_CommandThreadBytes(const char* alias) {
    auto it = g_Aliases.find(Lower(alias ? alias : ""));
    return it == g_Aliases.end() ? -1 : it->second->commandBytes.load();
}
