// The legacy sound system running on the test program's device with sounds
// read from writer-made chunks, and a game folder for its music files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AudioFixture.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Sound/CSound.h"
#include "support/TestSupport.h"

namespace audiotest {

class LegacyFixture : public AudioFixture {
protected:
    void SetUp() override {
        AudioFixture::SetUp();
        m_oldGameDir = LoadSave_GetGameDirectory();
        LoadSave_SetGameDirectory((m_dir.path() + "/").c_str());
    }
    void TearDown() override {
        AudioFixture::TearDown();
        LoadSave_SetGameDirectory(m_oldGameDir.c_str());
    }
    // Reads the chunks and starts the hardware as game preparation does.
    void StartLegacy(const std::vector<packwriter::Sound>& sounds) {
        packwriter::SoundChunkPlace place;
        m_package = packwriter::WriteSoundPackage(sounds, &place);
        AudioEngineInUse = false;
        auto* pkg = reinterpret_cast<const uint8_t*>(m_package.data());
        ASSERT_TRUE(Sound_InitChunk(pkg + place.sondOffset, place.sondSize, pkg, uint32_t(m_package.size())));
        ASSERT_TRUE(Wave_InitChunk(pkg + place.audoOffset, place.audoSize, pkg, uint32_t(m_package.size())));
        Sound_InitHardware();
        ASSERT_TRUE(SoundHardware::Initialised());
        ASSERT_TRUE(Sound_Prepare());
    }
    // A music file in the game folder.
    void WriteMusic(const std::string& name, double hertz, double seconds) {
        std::string mp3 = packwriter::MakeToneMp3(hertz, seconds);
        ASSERT_FALSE(mp3.empty());
        testsupport::WriteFile(m_dir.file(name), mp3);
    }
    static packwriter::Sound Music(const std::string& file, int kind = 1) {
        packwriter::Sound s;
        s.name = file.substr(0, file.find('.'));
        s.file = file;
        s.kind = kind;
        // A MIDI sound carries its file in the package like any other.
        if (file.find(".mp3") == std::string::npos) s.audio = "MThd";
        return s;
    }

    testsupport::TempDir m_dir;
    std::string m_oldGameDir;
};

}  // namespace audiotest
