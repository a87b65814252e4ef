// The legacy sound table: one CSound per sound of the package or added at
// run time, read from the "SOND" and "AUDO" chunks of a package that does
// not use the audio engine, with each sound's hardware slot.
#pragma once

#include <cstdint>

class CStream;

class CSound {
public:
    CSound() = default;
    ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    // One 36-byte "SOND" entry whose strings have been checked to lie inside
    // the package.
    void LoadFromChunk(const uint8_t* entry, const uint8_t* package);
    // The whole file, through the save-area and game-folder mapping; false
    // (the record cleared) when the file does not exist or holds nothing the
    // player can play: a WAV image it reads, or for a music name the MP3
    // file the music player opens.
    bool LoadFromFile(const char* path, int kind, bool preload);
    // A sound saved into a stream (versions 600 and 800); false on anything
    // else or on data that runs short.
    bool LoadFromStream(CStream* stream);
    void Clear();
    // Forgets the hardware slot; the next use makes a new one.
    void Discard();
    // Makes the slot now; the slot, or -1 when the sound has nothing to play.
    int Restore();
    int GetSlot();
    bool Preload();

    int kind = -1;
    char* extension = nullptr;  // owned, with its dot
    char* fileName = nullptr;   // owned
    CStream* stream = nullptr;  // owned: the file image of a sound read from a file
    bool preload = true;
    int effects = 0;
    double volume = 1.0;
    double pan = 0.0;
    int slot = -1;
    const uint8_t* audioEntry = nullptr;  // the "AUDO" file image inside the package
    uint32_t audioEntrySize = 0;
    int audioIndex = -1;
};

// Package and preparation.
void Sound_Clear();
bool Sound_Init(uint8_t* data, uint32_t size, uint8_t* package);
bool Wave_Init(uint8_t* data, uint32_t size, uint8_t* package);
// The two readers against an explicit package extent: every offset, string
// and size is checked; a bad entry refuses the chunk.
bool Sound_InitChunk(const uint8_t* data, uint32_t size, const uint8_t* package, uint32_t packageSize);
bool Wave_InitChunk(const uint8_t* data, uint32_t size, const uint8_t* package, uint32_t packageSize);
bool Sound_Prepare();
// Every sound and name deleted (shutdown).
void Sound_DeleteAll();
// Every sound's slot forgotten (the slots went with the hardware).
void Sound_ForgetSlots();

// Table operations.
int Sound_Count();
bool Sound_Exists(int index);
CSound* Sound_Get(int index);
// A new MemoryManager copy of the name; "<undefined>" for an index without a
// sound; null for a sound without a name.
char* Sound_GetName(int index);
int Sound_Find(const char* name);
int Sound_Add(const char* path, int kind, bool preload);
bool Sound_Replace(int index, const char* path, int kind, bool preload);
bool Sound_Delete(int index);
