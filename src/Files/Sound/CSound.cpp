// The legacy sound table and its records: reading "SOND" and "AUDO" for a
// package without the audio engine, adding, replacing and deleting sounds at
// run time, and making each sound's hardware slot when it is first needed.
#include "Files/Sound/CSound.h"

#include <cstring>
#include <string>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Base/NameLookup.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Run/Run_Load.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/Sound_Main.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"

namespace {

// The index is the sound's number for callers. A deleted sound leaves a null here instead of
// closing the gap, so the numbers after it stay valid.
std::vector<CSound*> g_Sounds;
std::vector<char*> g_Names;  // owned, parallel to g_Sounds; null for no name
// The names' index, made by the first look-up and kept from then on.
NameLookup g_lookup;
// While false, Sound_Add and Sound_Delete leave the index alone, because the first Sound_Find
// builds it from g_Names. Once true, both must keep it in step.
bool g_lookupMade = false;

// Nine 32-bit fields: name offset at 0, kind at 4, extension offset at 8, file name offset at 12,
// effects at 16, volume at 20, pan at 24, preload at 28 and audio index at 32.
constexpr uint32_t kEntrySize = 36;

// Put together byte by byte, so the offset need not be aligned and the value is little-endian on
// any machine.
uint32_t LoadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Allocated through MEM_ALLOC, to be given back with MemoryManager::Free as Clear and the table
// functions do. Null stays null, which keeps an absent string apart from an empty one.
char* Copy(const char* text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text);
    auto* out = static_cast<char*>(MEM_ALLOC(n + 1));
    std::memcpy(out, text, n + 1);
    return out;
}

// A zero-terminated string at a package offset (0: absent) must end inside
// the package.
bool StringFits(const uint8_t* package, uint32_t packageSize, uint32_t offset) {
    if (offset == 0) return true;
    return offset < packageSize && std::memchr(package + offset, 0, packageSize - offset) != nullptr;
}

const char* StringAt(const uint8_t* package, uint32_t offset) {
    return offset ? reinterpret_cast<const char*>(package + offset) : nullptr;
}

float LoadF32(const uint8_t* p) {
    uint32_t bits = LoadU32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

bool InRange(int index) { return index >= 0 && size_t(index) < g_Sounds.size(); }

}  // namespace

// --- the record -----------------------------------------------------------

CSound::~CSound() { Clear(); }

void CSound::Clear() {
    kind = -1;
    MemoryManager::Free(extension);
    extension = nullptr;
    MemoryManager::Free(fileName);
    fileName = nullptr;
    delete stream;
    stream = nullptr;
    volume = 1.0;
    pan = 0.0;
    effects = 0;
    preload = true;
    // Gives the hardware slot back too, so each load begins without one and the destructor leaves
    // none behind.
    Discard();
}

void CSound::LoadFromChunk(const uint8_t* e, const uint8_t* package) {
    Clear();
    kind = int32_t(LoadU32(e + 4));
    extension = Copy(StringAt(package, LoadU32(e + 8)));
    fileName = Copy(StringAt(package, LoadU32(e + 12)));
    effects = int32_t(LoadU32(e + 16));
    volume = double(LoadF32(e + 20));
    pan = double(LoadF32(e + 24));
    preload = LoadU32(e + 28) != 0;
    // Only a number so far: Wave_InitChunk turns it into a pointer and size, so it has to run
    // after Sound_InitChunk has filled the table.
    audioIndex = int32_t(LoadU32(e + 32));
}

bool CSound::LoadFromFile(const char* path, int newKind, bool newPreload) {
    Clear();
    if (!path || !(LoadSave_SaveFileExists(path) || LoadSave_BundleFileExists(path))) return false;
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    // The dot counts only after the last separator of either kind: "snd/boom.wav" gives ".wav",
    // while "a.b/boom" gives an empty extension.
    if (dot && (!slash || dot > slash) && (!backslash || dot > backslash)) extension = Copy(dot);
    else extension = Copy("");
    fileName = Copy(path);
    // Kept after loading, because Restore reads the image again whenever the slot has to be
    // remade.
    stream = new CStream(0);
    stream->LoadFromFile(path, 0);
    // A file that is there but holds nothing the player can play loads no
    // sound either: taken, it would answer success and play silence (and a
    // replace would have dropped a sound that played).
    const char* fault = Sound_IsMusicName(path) ? Sound_MusicFault(path)
                                                : Sound_WAVImageFault(static_cast<const uint8_t*>(stream->GetData()),
                                                                      uint32_t(stream->GetSize()));
    if (fault) {
        DebugConsole->Output("Sound %s cannot be played: %s\n", path, fault);
        Clear();
        return false;
    }
    kind = newKind;
    preload = newPreload;
    // Without preload the slot waits for the first GetSlot.
    if (preload) Restore();
    return true;
}

bool CSound::LoadFromStream(CStream* s) {
    Clear();
    if (!s) return false;
    int version = s->ReadInteger();
    if (version != 600 && version != 800) return false;
    kind = s->ReadInteger();
    s->ReadString(&extension);
    s->ReadString(&fileName);
    if (s->ReadBoolean()) {
        // The two versions differ only here: 600 passes the sound data through ZDecompressStream,
        // 800 reads it as a nested stream.
        stream = version == 600 ? ZDecompressStream(s) : s->ReadStream();
        if (!stream) return false;
    }
    effects = s->ReadInteger();
    volume = s->ReadReal();
    pan = s->ReadReal();
    preload = s->ReadBoolean();
    return true;
}

void CSound::Discard() {
    if (slot >= 0) SoundSlot_Release(slot);
    slot = -1;
}

int CSound::Restore() {
    // The old slot goes first, so restoring twice does not hold two slots for one sound.
    Discard();
    const bool music = kind != 0 && extension && std::strncmp(extension, ".mp3", 4) == 0;
    if (music) {
        // Played by its file name through the music player.
        slot = SoundSlot_Create(kind, nullptr, 0);
    } else if (kind >= 0 && kind <= 2) {
        // Returns before a slot is taken, so a sound without data uses none and GetSlot tries
        // again on its next call.
        if (!audioEntry && !stream) return -1;
        if (audioEntry) {
            // A package's background-music sound plays by name, not from its bytes.
            bool load = kind != 1;
            slot = SoundSlot_Create(kind, load ? audioEntry : nullptr, load ? audioEntrySize : 0);
        } else {
            slot = SoundSlot_Create(kind, stream->GetData(), uint32_t(stream->GetSize()));
        }
    } else if (kind == 3) {
        // An empty slot of kind 1, which makes SoundSlot_SetVolume steer the music volume instead
        // of a buffer's sources.
        slot = SoundSlot_Create(1, nullptr, 0);
    }
    // This sets a fade that SoundHardware::Tick applies, not the gain itself. For a slot of kind 1
    // it moves the one volume shared by the music.
    if (slot >= 0) SoundSlot_SetVolume(slot, volume, 0);
    return slot;
}

int CSound::GetSlot() {
    if (slot < 0) Restore();
    return slot;
}

bool CSound::Preload() {
    // The outcome is ignored on purpose of the return value: a sound with nothing to play does not
    // stop Sound_Prepare.
    if (preload) Restore();
    return true;
}

// --- the table --------------------------------------------------------------

void Sound_DeleteAll() {
    for (CSound* s : g_Sounds) delete s;
    for (char* n : g_Names) MemoryManager::Free(n);
    g_Sounds.clear();
    g_Names.clear();
    g_lookup.Clear();
    g_lookupMade = false;
}

void Sound_Clear() { Sound_DeleteAll(); }

void Sound_ForgetSlots() {
    for (CSound* s : g_Sounds) {
        // Set without a release, since the callers have already emptied the slot table. A number
        // kept from before could later name another sound's slot.
        if (s) s->slot = -1;
    }
}

bool Sound_InitChunk(const uint8_t* data, uint32_t size, const uint8_t* package, uint32_t packageSize) {
    DebugConsole->Output("Sound_Init()\n");
    Sound_DeleteAll();
    uint32_t count = 0;
    if (!AudioTable_Count(data, size, &count)) {
        DebugConsole->Output("Sound_Init: the sound table runs past its chunk\n");
        return false;
    }
    g_Sounds.assign(count, nullptr);
    g_Names.assign(count, nullptr);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t offset = LoadU32(data + 4 + 4 * i);
        // A zero offset marks a number without a sound; its null entry stays so later sounds keep
        // their numbers.
        if (offset == 0) continue;
        const uint8_t* e = package + offset;
        // The order matters: the first two tests prove the 36 bytes readable before the string
        // offsets are read from them, and the first keeps the subtraction from wrapping. In a
        // package of 1000 bytes, offset 970 leaves 30 and is refused.
        if (offset > packageSize || packageSize - offset < kEntrySize || !StringFits(package, packageSize, LoadU32(e)) ||
            !StringFits(package, packageSize, LoadU32(e + 8)) || !StringFits(package, packageSize, LoadU32(e + 12))) {
            DebugConsole->Output("Sound_Init: sound %u lies outside the package\n", i);
            // One bad entry also drops the sounds read before it, so no half-filled table remains.
            Sound_DeleteAll();
            return false;
        }
        auto* s = new CSound();
        s->LoadFromChunk(e, package);
        g_Sounds[i] = s;
        g_Names[i] = Copy(StringAt(package, LoadU32(e)));
    }
    return true;
}

bool Wave_InitChunk(const uint8_t* data, uint32_t size, const uint8_t* package, uint32_t packageSize) {
    DebugConsole->Output("Wave_Init()\n");
    uint32_t count = 0;
    if (!AudioTable_Count(data, size, &count)) {
        DebugConsole->Output("Wave_Init: the audio table runs past its chunk\n");
        return false;
    }
    for (CSound* s : g_Sounds) {
        if (!s) continue;
        // Cleared before the index is tested, so a sound without a valid entry keeps no pointer
        // from an earlier call.
        s->audioEntry = nullptr;
        s->audioEntrySize = 0;
        // An index past the table leaves the sound without data.
        if (s->audioIndex < 0 || uint32_t(s->audioIndex) >= count) continue;
        // The entry points into the package, so the package must stay in memory for as long as
        // Restore may make slots from it.
        if (!AudioTable_Entry(data, uint32_t(s->audioIndex), package, packageSize, &s->audioEntry, &s->audioEntrySize)) {
            DebugConsole->Output("Wave_Init: audio entry %d lies outside the package\n", s->audioIndex);
            return false;
        }
    }
    return true;
}

bool Sound_Init(uint8_t* data, uint32_t size, uint8_t* package) {
    int extent = Package_Size();
    // A size of zero or less becomes an extent of 0, against which any sound with a nonzero offset
    // is refused.
    return Sound_InitChunk(data, size, package, extent > 0 ? uint32_t(extent) : 0);
}

bool Wave_Init(uint8_t* data, uint32_t size, uint8_t* package) {
    int extent = Package_Size();
    return Wave_InitChunk(data, size, package, extent > 0 ? uint32_t(extent) : 0);
}

bool Sound_Prepare() {
    for (CSound* s : g_Sounds) {
        if (s && !s->Preload()) return false;
    }
    return true;
}

int Sound_Count() { return int(g_Sounds.size()); }

bool Sound_Exists(int index) { return InRange(index) && g_Sounds[size_t(index)] != nullptr; }

CSound* Sound_Get(int index) { return InRange(index) ? g_Sounds[size_t(index)] : nullptr; }

char* Sound_GetName(int index) {
    if (!Sound_Exists(index)) return Copy("<undefined>");
    return Copy(g_Names[size_t(index)]);
}

int Sound_Find(const char* name) {
    if (!name) return -1;
    if (!g_lookupMade) {
        for (size_t i = 0; i < g_Names.size(); i++)
            if (g_Names[i]) g_lookup.Add(g_Names[i], int32_t(i));
        g_lookupMade = true;
    }
    return g_lookup.First(name, [](int32_t i) { return g_Sounds[size_t(i)] != nullptr; });
}

int Sound_Add(const char* path, int kind, bool preload) {
    auto* s = new CSound();
    g_Sounds.push_back(s);
    g_Names.push_back(Copy(path ? path : ""));
    // Before the first look-up there is nothing to update: Sound_Find will pick this name up from
    // g_Names.
    if (g_lookupMade && g_Names.back()) g_lookup.Add(g_Names.back(), int32_t(g_Names.size() - 1));
    return s->LoadFromFile(path, kind, preload) ? int(g_Sounds.size() - 1) : -1;
}

// The new sound is loaded first: a file that is missing or holds nothing
// the player can play leaves the old sound in its slot rather than an empty
// or silent one.
bool Sound_Replace(int index, const char* path, int kind, bool preload) {
    // Only the range is tested, so the number of a deleted sound can be filled again. The name is
    // left alone: a replaced sound is still found under its old one.
    if (!InRange(index)) return false;
    auto* s = new CSound();
    if (!s->LoadFromFile(path, kind, preload)) {
        delete s;
        return false;
    }
    delete g_Sounds[size_t(index)];
    g_Sounds[size_t(index)] = s;
    return true;
}

bool Sound_Delete(int index) {
    if (!Sound_Exists(index)) return false;
    delete g_Sounds[size_t(index)];
    g_Sounds[size_t(index)] = nullptr;
    // Must come before the free below, because the removal still reads the name.
    if (g_lookupMade && g_Names[size_t(index)]) g_lookup.Remove(g_Names[size_t(index)], index);
    MemoryManager::Free(g_Names[size_t(index)]);
    g_Names[size_t(index)] = nullptr;
    return true;
}
