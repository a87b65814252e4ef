// A running audio engine on a headless device with a writer-made package.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CaptureDevice.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/Sound_Main.h"
#include "Files/Sound/Sound_Services.h"
#include "Shim/WinMM/MciShim.h"
#include "SoundWriter.h"

namespace audiotest {

// Zero acts as a speed of 30: a 1000 ms fade then takes 30 frames.
inline int g_RoomSpeed = 0;
inline int RoomSpeed() { return g_RoomSpeed; }

// SetUp only installs the speed hook; nothing plays until a test calls Start, which leaves room to
// put a capture device in place first.
class AudioFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_RoomSpeed = 0;
        Audio_RoomSpeedHook = RoomSpeed;
    }
    // These globals outlive the fixture, so what one test switches on would leak into the next.
    void TearDown() override {
        SoundHardware::Quit();
        Sound_FreeAll();
        Mci_SetCdDrive(nullptr);
        AudioEngineInUse = false;
        AudioDisabled = false;
        Audio_RoomSpeedHook = nullptr;
    }
    // Starts the engine (as game preparation does) with these sounds.
    void Start(const std::vector<packwriter::Sound>& sounds, bool disabled = false) {
        packwriter::SoundChunkPlace place;
        m_package = packwriter::WriteSoundPackage(sounds, &place);
        AudioDisabled = disabled;
        AudioEngineInUse = true;
        auto* pkg = reinterpret_cast<const uint8_t*>(m_package.data());
        // A failed ASSERT here leaves Start alone, not the test that called it.
        ASSERT_TRUE(Audio_LoadChunk(pkg + place.sondOffset, place.sondSize, pkg, uint32_t(m_package.size())));
        ASSERT_TRUE(Audio_WAVsChunk(pkg + place.audoOffset, place.audoSize, pkg, uint32_t(m_package.size())));
        SoundHardware::Init();
        Audio_Init();
        Audio_PrepareSounds();
    }
    static packwriter::Sound Tone(const std::string& file, double seconds = 0.5, int kind = 0, float volume = 1.0f) {
        packwriter::Sound s;
        // Cut at the first dot: "x.1.2.wav" is named "x", and a file without a dot keeps its whole
        // name.
        s.name = file.substr(0, file.find('.'));
        s.file = file;
        s.kind = kind;
        s.volume = volume;
        // WAV data whatever the extension or kind; tests of streamed sounds clear it.
        s.audio = packwriter::MakeToneWav(440.0, seconds);
        return s;
    }

    // A member, so the bytes the chunks were loaded from outlast Start.
    std::string m_package;
};

}  // namespace audiotest
