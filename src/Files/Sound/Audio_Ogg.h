// Streamed and compressed sounds: one stream channel per pool source, split
// into groups that each decode on their own thread. The main thread posts
// command bytes; the threads answer through each channel's playing flag.
#pragma once

#include <cstdint>

struct CAudioSound;
struct CAudioVoice;
class COggThread;

class COggAudio {
public:
    ~COggAudio();
    void Init(int groupCount, int sourceCount, int musicSourceIndex);
    bool PlaySound(int source, CAudioSound* sound, bool loop);
    void StopSound(int source);
    void PauseSound(int source);
    void ResumeSound(int source);
    // Prints the threads' messages and releases streamed voices whose stream ended.
    void Tick(CAudioVoice** voices, int voiceCount, CAudioVoice* musicVoice);
    float SoundLength(CAudioSound* sound);
    void Suspend();
    void Resume();
    void Shutdown();

    // What the threads report: whether the channel of a source still plays,
    // and how many groups run.
    bool ChannelPlaying(int source);
    int RunningGroups();

private:
    COggThread* GetChannel(int source, int* slot);

    COggThread* m_groups = nullptr;
    int m_groupCount = 0;
    int m_channelsPerGroup = 0;
    int m_sourceCount = 0;
    int m_musicSourceIndex = -1;
};

// Length in seconds of an Ogg sound (its file or its data); 0 when it cannot be opened.
float Ogg_GetLength(CAudioSound* sound);
// Decodes a whole Ogg sound into a new device buffer; 0 on failure.
int DecompressOgg(CAudioSound* sound);
// Finds the file of a sound streamed from the game's folder; true when known.
bool Audio_FindStreamFile(CAudioSound* sound);
