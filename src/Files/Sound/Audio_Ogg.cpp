// Ogg Vorbis stream channels and their decoder threads.
#include "Files/Sound/Audio_Ogg.h"

#include <AL/al.h>
#include <tremor/ivorbisfile.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Files/Base/Console.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Platform/Thread.h"
#include "Files/Platform/Timing.h"
#include "Files/Sound/Audio_Main.h"

namespace {

// Bytes handed to one device buffer at most. In 16-bit stereo that is 8192 frames, about 186 ms at
// 44100 Hz, so a channel's two buffers cover some 370 ms against a thread cycle of about 16 ms.
constexpr int OGG_HALF = 32768;
constexpr int OGG_MESSAGE_MAX = 2048;
// Bits of a channel's command byte. A looping play is 1 | 2 = 3; a stop is posted alone and
// compared as a whole byte, so it must not be combined with other bits.
constexpr uint8_t CMD_PLAY = 1, CMD_LOOP = 2, CMD_PAUSE = 4, CMD_STOP = 8;

// One flag for the threads of every group; each answers through its own suspendAcknowledged.
std::atomic<bool> g_OggSuspend{false};

// A read position over Ogg bytes held in memory.
struct OggMemory {
    // Borrowed, not copied: the bytes must outlive the decoder that reads them.
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    // Stays within 0..length, which keeps the unsigned subtraction in Mem_Read from wrapping.
    uint32_t position = 0;
};

// Returns bytes, not items, and gives a short count near the end. With 10 bytes left and 64 asked
// for it copies 10, and the next call returns 0, which the decoder takes as the end of the data.
size_t Mem_Read(void* ptr, size_t size, size_t count, void* source) {
    auto* m = static_cast<OggMemory*>(source);
    size_t want = size * count;
    size_t left = m->length - m->position;
    if (want > left) want = left;
    if (want) std::memcpy(ptr, m->data + m->position, want);
    m->position += uint32_t(want);
    return want;
}

int Mem_Seek(void* source, ogg_int64_t offset, int origin) {
    auto* m = static_cast<OggMemory*>(source);
    int64_t pos;
    switch (origin) {
        case 0: pos = offset; break;
        case 1: pos = int64_t(m->position) + offset; break;
        case 2: pos = int64_t(m->length) - offset; break;
        default: return -1;
    }
    // A position before the start is refused as well as one past the end.
    if (pos < 0 || pos > int64_t(m->length)) {
        // A refused seek parks the position at the end, so a read that follows it yields nothing
        // instead of data from the old place.
        m->position = m->length;
        return -1;
    }
    m->position = uint32_t(pos);
    return 0;
}

int Mem_Close(void*) { return 0; }
long Mem_Tell(void* source) { return long(static_cast<OggMemory*>(source)->position); }

const ov_callbacks kMemoryCallbacks = {Mem_Read, Mem_Seek, Mem_Close, Mem_Tell};

// Opens a decoder on a sound: its file or its data. 0 on success, else the
// decoder's error; -1 when the file cannot be opened.
int OpenDecoder(CAudioSound* sound, OggVorbis_File* vf, OggMemory* memory) {
    if (sound->streamed) {
        FILE* f = sound->filePath ? LoadSave_FOpenRead(sound->filePath) : nullptr;
        if (!f) return -1;
        int r = ov_open(f, vf, nullptr, 0);
        // The decoder takes over the file only when the open succeeds; then ov_clear closes it.
        // After a failure the file is still ours to close.
        if (r < 0) std::fclose(f);
        return r;
    }
    memory->data = sound->data;
    memory->length = sound->dataLength;
    memory->position = 0;
    if (!memory->data) return -1;
    return ov_open_callbacks(memory, vf, nullptr, 0, kMemoryCallbacks);
}

}  // namespace

// One source's stream. Once the thread runs, the decoder, info, memory, sound and state belong to
// it alone; the main thread talks to it through command and posted, under the mutex, and reads
// back the atomic playing flag.
struct SOggChannel {
    OggVorbis_File decoder{};
    vorbis_info* info = nullptr;
    ALuint buffers[2] = {0, 0};
    ALuint source = 0;
    int sourceIndex = -1;
    CAudioSound* sound = nullptr;
    // The decoder keeps a pointer to this cursor between reads, so it has to live as long as the
    // decoder, and the channel must not move while open.
    OggMemory memory;
    int state = 0;  // 0 closed, 1 playing, 2 playing and looping, 3 data ended
    bool buffersCreated = false;
    std::atomic<bool> playing{false};
    uint8_t command = 0;  // under the group's mutex
    // Stays set after Cycle has copied it to sound; only the next Play replaces it.
    CAudioSound* posted = nullptr;
};

// A group of channels served by one thread, started on first use. Play and Stop only post a
// command; Cycle collects the commands, then closes, opens and refills channels on the group's
// thread, and lowers a channel's playing flag when its sound is over. COggAudio::Tick polls that
// flag to release the voice. Decoder messages travel the same way back: queued by the thread,
// printed by the main thread.
class COggThread {
public:
    ~COggThread() { Free(); }
    bool Start(int groupIndex, int groupCount, int channelCount, const unsigned* sourceNames, int sourceCount);
    void Play(int slot, CAudioSound* sound, bool loop);
    void SetPaused(int slot, bool paused);
    void Stop(int slot);
    void Shutdown();
    void Free();
    void QueueMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FlushMessages();

    bool running = false;
    int groupIndex = -1;
    SOggChannel* channels = nullptr;
    int channelCount = 0;
    std::atomic<bool> suspendAcknowledged{false};

private:
    static int ThreadProc(Thread* thread);
    void Cycle(bool* exit);
    int Decode(SOggChannel* c, ALuint buffer, bool loop);
    void StartChannel(SOggChannel* c, bool loop);
    void RefillChannel(SOggChannel* c, bool loop);
    void StopChannel(SOggChannel* c);

    char m_message[OGG_MESSAGE_MAX] = {};
    bool m_messagePending = false;
    bool m_exitRequest = false;
    uint8_t* m_work = nullptr;
    // Which half of m_work the next Decode fills, 0 or 1.
    int m_half = 0;
    // The thread's private copy of the commands, one byte used in every eight; Start and Cycle
    // must agree on that spacing.
    uint8_t* m_commands = nullptr;
    Mutex* m_mutex = nullptr;
    Thread* m_thread = nullptr;
};

bool COggThread::Start(int group, int groupCount, int count, const unsigned* sourceNames, int sourceCount) {
    channels = new SOggChannel[count];
    channelCount = count;
    m_message[0] = 0;
    m_messagePending = false;
    m_exitRequest = false;
    suspendAcknowledged = false;
    m_work = new uint8_t[2 * OGG_HALF];
    m_half = 0;
    groupIndex = group;
    for (int j = 0; j < count; j++) {
        SOggChannel& c = channels[j];
        // Sources are dealt out to the groups in turn. With 4 groups, slot 2 of group 1 has source
        // 1 + 2 * 4 = 9, and GetChannel reverses it: 9 % 4 = 1, 9 / 4 = 2. Change both together.
        int s = group + j * groupCount;
        // A channel past the pool has no source and is never bound to one.
        if (s >= sourceCount) continue;
        c.sourceIndex = s;
        c.source = sourceNames[s];
        Audio_CheckALError("SOggChannel before alGenBuffers");
        alGenBuffers(2, c.buffers);
        // Free deletes the buffers only when this is set, and StartChannel refuses a channel
        // without it.
        c.buffersCreated = !Audio_CheckALError("SOggChannel alGenBuffers");
    }
    m_commands = new uint8_t[size_t(count) * 8]();
    m_mutex = new Mutex("OggMutex");
    m_thread = new Thread();
    // Comes last, because the new thread uses the channels, the command array and the mutex at
    // once. On failure Free leaves running false, so the next request for this group tries again.
    if (!m_thread->Start(ThreadProc, this)) {
        DebugConsole->Output("Error %d creating ogg thread\n", m_thread->lastError);
        Free();
        return false;
    }
    running = true;
    return true;
}

void COggThread::Play(int slot, CAudioSound* sound, bool loop) {
    m_mutex->Lock();
    // Overwrites a command that has not been taken yet: the last request within a cycle wins.
    channels[slot].command = loop ? (CMD_PLAY | CMD_LOOP) : CMD_PLAY;
    channels[slot].posted = sound;
    // Raised here and not by the thread: Tick releases an active streamed voice whose flag is
    // down, so a sound still waiting for its cycle would lose its voice.
    channels[slot].playing = true;
    m_mutex->Unlock();
}

void COggThread::SetPaused(int slot, bool paused) {
    m_mutex->Lock();
    uint8_t& cmd = channels[slot].command;
    if (cmd & CMD_PLAY) cmd = paused ? uint8_t(cmd | CMD_PAUSE) : uint8_t(cmd & ~CMD_PAUSE);
    m_mutex->Unlock();
}

// The playing flag stays up until this group's thread has stopped the
// channel (see Cycle): the voice is released only then, so its source is
// never handed to another sound that the late stop would cut off.
void COggThread::Stop(int slot) {
    m_mutex->Lock();
    channels[slot].command = CMD_STOP;
    m_mutex->Unlock();
}

// Must run before the group is destroyed. Free on its own raises no exit request, and the thread's
// loop ends only on one.
void COggThread::Shutdown() {
    if (!running) return;
    m_mutex->Lock();
    m_exitRequest = true;
    m_mutex->Unlock();
    m_thread->WaitForExit();
    Free();
}

void COggThread::Free() {
    // The thread goes first, since it uses the mutex, channels and work memory freed below.
    delete m_thread;  // waits for a thread still running
    m_thread = nullptr;
    delete m_mutex;
    m_mutex = nullptr;
    for (int j = 0; j < channelCount; j++) {
        if (channels[j].buffersCreated) alDeleteBuffers(2, channels[j].buffers);
    }
    delete[] channels;
    channels = nullptr;
    channelCount = 0;
    delete[] m_work;
    m_work = nullptr;
    delete[] m_commands;
    m_commands = nullptr;
    running = false;
}

// Called on the group's thread, which leaves the printing to FlushMessages. It takes the mutex
// itself, so Cycle's callees use it only outside the locked stretches. A line is cut at 255
// characters, and text beyond the room left in m_message is dropped.
void COggThread::QueueMessage(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    m_mutex->Lock();
    size_t used = std::strlen(m_message);
    size_t room = OGG_MESSAGE_MAX - 1 - used;
    std::strncat(m_message, line, room);
    m_messagePending = true;
    m_mutex->Unlock();
}

void COggThread::FlushMessages() {
    m_mutex->Lock();
    if (m_messagePending) {
        DebugConsole->Output("(%d): ", groupIndex);
        DebugConsole->Output("%s", m_message);
        m_message[0] = 0;
        m_messagePending = false;
    }
    m_mutex->Unlock();
}

int COggThread::ThreadProc(Thread* thread) {
    auto* self = static_cast<COggThread*>(thread->argument);
    bool exit = false;
    while (!exit) {
        int64_t start = Timing_Time();
        bool suspended = g_OggSuspend.load();
        // Stored at the top of a pass, before any work. Suspend waits for it, and while suspended
        // the thread leaves commands posted and sources untouched.
        self->suspendAcknowledged = suspended;
        if (!suspended) self->Cycle(&exit);
        if (exit) break;
        // The scaled time is set against a 16 unit cycle: 5000 clock units count as 5 and give
        // Sleep(11), while 16000 or more give no sleep.
        int64_t elapsed = int64_t((Timing_Time() - start) * 0.001);
        if (16 - elapsed > 0) Thread::Sleep(uint32_t(16 - elapsed));
    }
    // Channels are closed here, on the thread that owns them, before Free deletes their buffers:
    // the device refuses to delete a buffer that is still queued on a source.
    for (int j = 0; j < self->channelCount; j++) {
        SOggChannel* c = &self->channels[j];
        if (c->state != 0) {
            self->StopChannel(c);
            c->playing = false;
        }
    }
    return 0;
}

void COggThread::Cycle(bool* exit) {
    // One hold takes every command of the group: a play then a stop in one
    // cycle arrives as the stop, a stop then a play as the play.
    m_mutex->Lock();
    *exit = m_exitRequest;
    for (int j = 0; j < channelCount; j++) {
        m_commands[j * 8] = channels[j].command;
        // Copied under the same hold as the command, so a play is never paired with another play's
        // sound.
        channels[j].sound = channels[j].posted;
        channels[j].command = 0;
    }
    m_mutex->Unlock();
    if (*exit) return;
    for (int j = 0; j < channelCount; j++) {
        SOggChannel* c = &channels[j];
        uint8_t cmd = m_commands[j * 8];
        if (c->sourceIndex < 0) continue;
        if (cmd == 0 && c->state == 0) continue;
        // A play on an open channel closes the old stream first; opening over a live decoder would
        // lose its file and memory.
        if (((cmd & CMD_PLAY) || cmd == CMD_STOP) && c->state != 0) StopChannel(c);
        if (cmd & CMD_PLAY) StartChannel(c, (cmd & CMD_LOOP) != 0);
        // Also runs in the pass that started the channel. For an open channel without a command,
        // this is the whole of its work.
        if (c->state != 0) RefillChannel(c, c->state == 2);
    }
    // Stopped channels report it, unless a new command came in meanwhile.
    bool stopped = false;
    for (int j = 0; j < channelCount; j++) stopped = stopped || m_commands[j * 8] == CMD_STOP;
    if (!stopped) return;
    m_mutex->Lock();
    // A command posted since the first hold may be a new play that has already raised the flag;
    // lowering it now would make Tick release the new voice.
    for (int j = 0; j < channelCount; j++)
        if (m_commands[j * 8] == CMD_STOP && channels[j].command == 0) channels[j].playing = false;
    m_mutex->Unlock();
}

// Fills one half of the work memory and loads it into the buffer, returning the bytes loaded. 0
// means nothing was loaded and the stream is over or failed. A short count is normal for the last
// piece of a sound that does not loop.
int COggThread::Decode(SOggChannel* c, ALuint buffer, bool loop) {
    char* half = reinterpret_cast<char*>(m_work + m_half * OGG_HALF);
    int filled = 0;
    bool wrapped = false, readSinceWrap = false;
    while (filled <= OGG_HALF - 1) {
        int bitstream = 0;
        long r = ov_read(&c->decoder, half + filled, OGG_HALF - filled, &bitstream);
        if (r > 0) {
            filled += int(r);
            readSinceWrap = true;
        } else if (r < 0) {
            // Any negative result ends the stream, and bytes already gathered in this call are
            // dropped.
            QueueMessage("ov_read error: %ld\n", r);
            m_half ^= 1;
            return 0;
        } else {
            if (!loop) break;
            // A whole pass gave nothing: the stream holds no samples, and
            // wrapping again would spin here for ever.
            if (wrapped && !readSinceWrap) break;
            wrapped = true;
            readSinceWrap = false;
            // Looping happens here, inside the fill, so the end and the start of the sound can
            // share a buffer and join without a gap. With 20000 bytes left, the other 12768 come
            // from the beginning.
            int s = ov_raw_seek(&c->decoder, 0);
            if (s != 0) {
                QueueMessage("ov_raw_seek error %d\n", s);
                break;
            }
        }
    }
    if (filled > 0) {
        ALenum format = (c->info && c->info->channels == 1) ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
        alBufferData(buffer, format, half, filled, c->info ? ALsizei(c->info->rate) : 44100);
    }
    m_half ^= 1;
    return filled;
}

void COggThread::StartChannel(SOggChannel* c, bool loop) {
    if (!c->sound || !c->buffersCreated) return;
    int r = OpenDecoder(c->sound, &c->decoder, &c->memory);
    if (r != 0) {
        if (c->sound->streamed) {
            if (r == -1) QueueMessage("Could not open Ogg file %s\n", c->sound->filePath ? c->sound->filePath : "");
            else QueueMessage("ov_open error %d\n", r);
        } else {
            QueueMessage("ov_open_callbacks error %d\n", r);
        }
        return;
    }
    c->state = loop ? 2 : 1;
    c->info = ov_info(&c->decoder, -1);
    // A source that last played a single whole buffer still holds it, and the device refuses to
    // queue buffers on such a source.
    alSourcei(c->source, AL_BUFFER, 0);
    if (ALenum e = alGetError()) QueueMessage("AL Error %x detaching buffer\n", unsigned(e));
    // Looping on the source would replay the queue and keep its buffers from being reported as
    // processed, so RefillChannel would never get one back. Decode does the looping instead.
    alSourcei(c->source, AL_LOOPING, AL_FALSE);
    if (ALenum e = alGetError()) QueueMessage("AL Error %x set looping to false\n", unsigned(e));
    if (Decode(c, c->buffers[0], loop) == 0) {
        StopChannel(c);
        c->playing = false;
        return;
    }
    // A short sound may fit in the first buffer. One of 20000 bytes gives 20000 and then 0, so
    // only one buffer is queued; a later refill gets 0 again, sets state 3, and the channel closes
    // once the source has stopped.
    int queued = Decode(c, c->buffers[1], loop) > 0 ? 2 : 1;
    alSourceQueueBuffers(c->source, queued, c->buffers);
    alSourcePlay(c->source);
}

// Swaps played buffers for fresh ones, then looks at why a source has stopped. After the data
// ends, the buffers still queued play out before the channel is closed. A paused source is not
// AL_STOPPED, so it is neither restarted nor closed here.
void COggThread::RefillChannel(SOggChannel* c, bool loop) {
    ALint processed = 0;
    alGetSourcei(c->source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(c->source, 1, &buffer);
        if (c->state == 3 || Decode(c, buffer, loop) == 0) {
            c->state = 3;  // the buffer stays unqueued
        } else {
            alSourceQueueBuffers(c->source, 1, &buffer);
        }
    }
    ALint state = 0;
    alGetSourcei(c->source, AL_SOURCE_STATE, &state);
    if (state != AL_STOPPED) return;
    if (c->state == 3) {
        StopChannel(c);
        c->playing = false;
    } else {
        alSourcePlay(c->source);  // recovery after an underrun
    }
}

void COggThread::StopChannel(SOggChannel* c) {
    if (c->state == 0) return;
    // Stopping marks the queued buffers as processed, and only processed buffers can be unqueued,
    // so this has to precede the loop.
    alSourceStop(c->source);
    ALint queued = 0;
    alGetSourcei(c->source, AL_BUFFERS_QUEUED, &queued);
    while (queued-- > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(c->source, 1, &buffer);
    }
    // Also closes the file of a streamed sound. The info pointer belongs to the decoder and is
    // dead from here on.
    ov_clear(&c->decoder);
    c->info = nullptr;
    c->state = 0;
}

// ---------------------------------------------------------------------------

extern unsigned* g_AudioSourceNames;

COggAudio::~COggAudio() { Shutdown(); }

// Sets up the groups without starting a thread; GetChannel does that when a source is first
// needed. groupCount must be at least 1. The division rounds up: 130 sources in 4 groups give 33
// channels each, and the two slots past the pool stay without a source.
void COggAudio::Init(int groupCount, int sourceCount, int musicSourceIndex) {
    Shutdown();
    m_groupCount = groupCount;
    m_sourceCount = sourceCount;
    m_musicSourceIndex = musicSourceIndex;
    m_channelsPerGroup = (sourceCount + groupCount - 1) / groupCount;
    m_groups = new COggThread[groupCount];
}

// Maps a source to its group and slot, starting the group's thread if it is not running. Null
// means a source out of range, no Init, or a thread that could not start; slot is of use only with
// a non-null result.
COggThread* COggAudio::GetChannel(int source, int* slot) {
    if (!m_groups || source < 0 || source >= m_sourceCount) return nullptr;
    *slot = source / m_groupCount;
    COggThread* group = &m_groups[source % m_groupCount];
    if (!group->running) {
        group->Start(source % m_groupCount, m_groupCount, m_channelsPerGroup, g_AudioSourceNames, m_sourceCount);
    }
    return group->running ? group : nullptr;
}

// Returns true once the play is posted, not once it is heard: opening and decoding follow on the
// group's thread, and errors there reach only the message queue.
bool COggAudio::PlaySound(int source, CAudioSound* sound, bool loop) {
    if (sound->streamed && !sound->filePath) {
        const char* name = sound->name ? sound->name : "";
        DebugConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n", name);
        // The debug line is seen only where it is asked for: the player
        // hears of the missing file once on the terminal, with where it was
        // looked for.
        char path[LOADSAVE_PATH_MAX];
        LoadSave_GetBundlePath(path, name);
        Console_TerminalOnce((std::string("streamed file ") + name).c_str(),
                             "larkspire: the sound %s plays nothing: its streamed file %s is not in the game's folder",
                             name, path);
        return false;
    }
    int slot = 0;
    COggThread* group = GetChannel(source, &slot);
    if (!group) return false;
    group->Play(slot, sound, loop);
    return true;
}

void COggAudio::StopSound(int source) {
    int slot = 0;
    if (COggThread* group = GetChannel(source, &slot)) group->Stop(slot);
}

void COggAudio::PauseSound(int source) {
    if (source < 0 || source >= m_sourceCount) return;
    ALint state = 0;
    alGetSourcei(g_AudioSourceNames[source], AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) {
        // Acts on the device directly, without a command. The channel stays open with its buffers
        // queued, so ResumeSound carries on from the same place.
        alSourcePause(g_AudioSourceNames[source]);
    } else if (state != AL_PAUSED) {
        int slot = 0;
        if (COggThread* group = GetChannel(source, &slot)) group->SetPaused(slot, true);
    }
}

void COggAudio::ResumeSound(int source) {
    if (source < 0 || source >= m_sourceCount) return;
    ALint state = 0;
    alGetSourcei(g_AudioSourceNames[source], AL_SOURCE_STATE, &state);
    if (state == AL_PAUSED) {
        alSourcePlay(g_AudioSourceNames[source]);
    } else if (state != AL_PLAYING) {
        int slot = 0;
        if (COggThread* group = GetChannel(source, &slot)) group->SetPaused(slot, false);
    }
}

// Runs on the main thread: prints what the groups queued and releases voices whose channels have
// finished. Voices share their index with the pool sources, which is why sourceIndex indexes the
// array.
void COggAudio::Tick(CAudioVoice** voices, int voiceCount, CAudioVoice* musicVoice) {
    if (!m_groups) return;
    for (int g = 0; g < m_groupCount; g++) {
        COggThread& group = m_groups[g];
        if (!group.running) continue;
        group.FlushMessages();
        for (int j = 0; j < group.channelCount; j++) {
            SOggChannel& c = group.channels[j];
            // Leaving the loop is enough: source numbers rise with the slot, and slots without a
            // source come last, so no later slot can match a voice.
            if (c.sourceIndex < 0 || c.sourceIndex >= voiceCount) break;
            CAudioVoice* v = voices[c.sourceIndex];
            if (v && v->active && v->streamed && !c.playing) Audio_ReleaseVoice(v);
        }
    }
    // The music voice is not in the voices array, so its channel is checked by its own source
    // index.
    if (musicVoice && musicVoice->active && musicVoice->streamed && !ChannelPlaying(m_musicSourceIndex)) {
        Audio_ReleaseVoice(musicVoice);
    }
}

bool COggAudio::ChannelPlaying(int source) {
    if (!m_groups || source < 0 || source >= m_sourceCount) return false;
    COggThread& group = m_groups[source % m_groupCount];
    if (!group.running) return false;
    return group.channels[source / m_groupCount].playing;
}

int COggAudio::RunningGroups() {
    int n = 0;
    for (int g = 0; g < m_groupCount && m_groups; g++) n += m_groups[g].running ? 1 : 0;
    return n;
}

// Looks for a streamed sound's file first, as Ogg_GetLength opens only a path already found.
float COggAudio::SoundLength(CAudioSound* sound) {
    if (sound->streamed && !sound->filePath) Audio_FindStreamFile(sound);
    return Ogg_GetLength(sound);
}

void COggAudio::Suspend() {
    if (!m_groups) return;
    // Raised once for all groups before the waiting starts, so they wind down side by side. Each
    // wait can last for the rest of a cycle and its sleep.
    g_OggSuspend = true;
    for (int g = 0; g < m_groupCount; g++) {
        if (!m_groups[g].running) continue;
        while (!m_groups[g].suspendAcknowledged) Thread::Sleep(1);
        DebugConsole->Output("Ogg thread %d suspended\n", g);
    }
}

void COggAudio::Resume() { g_OggSuspend = false; }

void COggAudio::Shutdown() {
    if (!m_groups) return;
    // Each thread is stopped and joined before the array that holds its group is deleted.
    for (int g = 0; g < m_groupCount; g++) m_groups[g].Shutdown();
    delete[] m_groups;
    m_groups = nullptr;
}

// Seconds, or 0 when the sound cannot be opened or its length is unknown: 88200 frames at 44100 Hz
// give 2.0. It uses a decoder and cursor of its own, so a channel playing the same sound keeps its
// place.
float Ogg_GetLength(CAudioSound* sound) {
    OggVorbis_File vf{};
    OggMemory memory;
    if (OpenDecoder(sound, &vf, &memory) != 0) return 0.0f;
    float length = 0.0f;
    ogg_int64_t total = ov_pcm_total(&vf, -1);
    vorbis_info* info = ov_info(&vf, -1);
    if (total != OV_EINVAL && info && info->rate > 0) length = float(total) / float(info->rate);
    ov_clear(&vf);
    return length;
}

// Decodes a whole sound in memory into a single device buffer, on the calling thread. Returns the
// buffer's name, which the caller then owns, or 0 on failure.
int DecompressOgg(CAudioSound* sound) {
    if (!sound->data || !sound->dataLength) return 0;
    const char* name = sound->name ? sound->name : "";
    DebugConsole->Output("Decoding ogg %s ...\n", name);
    OggVorbis_File vf{};
    OggMemory memory{sound->data, sound->dataLength, 0};
    int r = ov_open_callbacks(&memory, &vf, nullptr, 0, kMemoryCallbacks);
    if (r != 0) {
        DebugConsole->Output("Error %d opening ogg stream for %s\n", r, name);
        return 0;
    }
    vorbis_info* info = ov_info(&vf, -1);
    bool mono = info && info->channels == 1;
    int frameBytes = mono ? 2 : 4;
    ogg_int64_t frames = ov_pcm_total(&vf, -1);
    // A hostile header can claim any length: refuse what cannot be a sound.
    if (!info || info->rate <= 0 || frames < 0 || frames > (ogg_int64_t(1) << 30) / frameBytes) {
        DebugConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n",
                             int(frames < 0 ? -1 : frames * frameBytes), name);
        ov_clear(&vf);
        return 0;
    }
    size_t expected = size_t(frames) * size_t(frameBytes);
    // malloc(0) may return null, which would read as a failed allocation, so an empty sound asks
    // for one byte.
    char* block = static_cast<char*>(std::malloc(expected ? expected : 1));
    if (!block) {
        DebugConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n", int(expected), name);
        ov_clear(&vf);
        return 0;
    }
    size_t decoded = 0;
    while (decoded < expected) {
        int bitstream = 0;
        size_t want = expected - decoded;
        long n = ov_read(&vf, block + decoded, int(want > 65536 ? 65536 : want), &bitstream);
        if (n <= 0) {
            if (n < 0) DebugConsole->Output("ov_read error: %ld\n", n);
            break;
        }
        decoded += size_t(n);
    }
    // A stream that ends early is kept: only the decoded bytes are loaded below, never the
    // unfilled rest of the block.
    if (decoded != expected) {
        DebugConsole->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", int(decoded), int(expected));
    }
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, mono ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, block, ALsizei(decoded), ALsizei(info->rate));
    Audio_CheckALError("DecompressOgg: alBufferData");
    // The device has made its own copy of the samples in alBufferData, so the block can go.
    std::free(block);
    ov_clear(&vf);
    return int(buffer);
}

// Fills filePath once and returns at once on later calls. A failure leaves the sound unchanged and
// is not remembered, so the next call looks again.
bool Audio_FindStreamFile(CAudioSound* sound) {
    if (sound->filePath) return true;
    if (!sound->name) return false;
    char path[LOADSAVE_PATH_MAX];
    LoadSave_GetBundlePath(path, sound->name);
    if (!path[0] || !LoadSave_BundleFileExists(sound->name)) return false;
    // The sound needs its own copy, since path is a local array; the string belongs to the sound.
    sound->filePath = strdup(path);
    return true;
}
