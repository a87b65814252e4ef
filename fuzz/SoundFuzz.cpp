// Sound preparation on the fuzzer's bytes: the audio image of one sound,
// prepared as a plain WAV image, a compressed sound decoded at load, and a
// compressed sound played by the decoder thread, on the headless device.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/Sound_Main.h"
#include "Files/Sound/Sound_Services.h"
#include "SoundWriter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("ALSOFT_DRIVERS", "null", 1);
    return 0;
}

// Input: [kind] then the audio image.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 18)) return 0;
    static const int kinds[] = {0, 103, 102};
    packwriter::Sound sound;
    sound.name = "s";
    sound.file = data[0] & 1 ? "s.ogg" : "s.wav";
    sound.kind = kinds[data[0] % 3];
    sound.audio.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    packwriter::SoundChunkPlace place;
    const std::string package = packwriter::WriteSoundPackage({sound}, &place);
    auto* pkg = reinterpret_cast<const uint8_t*>(package.data());
    AudioEngineInUse = true;
    if (Audio_LoadChunk(pkg + place.sondOffset, place.sondSize, pkg, uint32_t(package.size())) &&
        Audio_WAVsChunk(pkg + place.audoOffset, place.audoSize, pkg, uint32_t(package.size()))) {
        SoundHardware::Init();
        Audio_Init();
        Audio_PrepareSounds();
        Audio_SoundLength(0);
        const int id = Audio_PlaySimpleSound(0, 0, 0);
        for (int i = 0; i < 3; ++i) Audio_Tick();
        Audio_StopSound(id);
    }
    SoundHardware::Quit();
    Sound_FreeAll();
    AudioEngineInUse = false;
    return 0;
}
