// A sound written into a whole game package by the package writer plays
// once the loader has read it: the tone is found in the captured mix.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "AudioFixture.h"
#include "CaptureDevice.h"
#include "Files/Option/Option_Main.h"
#include "Files/Run/Run_Load.h"
#include "PackageWriter.h"
#include "Win32/LarkspireM.h"
#include "Platform/MemoryManager.h"

using audiotest::AudioFixture;
using audiotest::CaptureDevice;

TEST_F(AudioFixture, ASoundFromAWriterMadePackagePlays) {
    testsupport::TempDir dir;
    audiotest::ScopedEnv dataHome("XDG_DATA_HOME", dir.path().c_str());
    // The save area the package names lies in `dir`: the runtime forgets it
    // with the folder, or a later game in this process would save there.
    struct ForgetFolders {
        ~ForgetFolders() { Runner_ForgetGameFolders(); }
    } forget;
    CaptureDevice capture;

    packwriter::Project project;
    std::string error;
    ASSERT_TRUE(packwriter::ParseProject("audioengine yes\n"
                                         "sound snd_tone\n"
                                         "    tone 440 0.4\n",
                                         &project, &error))
        << error;
    packwriter::Output out;
    ASSERT_TRUE(packwriter::Write(project, {}, &out, &error)) << error;

    auto* block = static_cast<unsigned char*>(MEM_ALLOC(out.package.size()));
    std::memcpy(block, out.package.data(), out.package.size());
    Package_HeaderPass(block, int(out.package.size()));
    ASSERT_TRUE(Package_MainPass(Package_Start(), Package_Size()));
    ASSERT_TRUE(Option_AudioEngine());

    Sound_InitHardware();
    Audio_PrepareSounds();
    ASSERT_TRUE(SoundHardware::Initialised());
    ASSERT_EQ(Audio_Find("snd_tone"), 0);
    ASSERT_GT(Audio_PlaySimpleSound(0, 0, 0), 0);
    // Until the tone's first fifth of a second is in the mix.
    capture.LeftOnce([](const std::vector<float>& left) {
        size_t onset = 0;
        while (onset < left.size() && std::fabs(left[onset]) < 0.02f) ++onset;
        return onset + 44100 / 5 < left.size() && left.size() > 44100 / 4;
    });
    SoundHardware::Quit();  // closes the capture file
    Package_Free();
    Option_Init();

    std::vector<float> left = capture.Left();
    ASSERT_GT(left.size(), 44100u / 4) << "nothing was captured";
    size_t onset = 0;
    while (onset < left.size() && std::fabs(left[onset]) < 0.02f) ++onset;
    ASSERT_LT(onset + 44100 / 5, left.size()) << "the tone is not in the mix";
    EXPECT_NEAR(CaptureDevice::Frequency(left, onset, onset + 44100 / 5), 440.0, 15.0);
    EXPECT_GT(CaptureDevice::Peak(left, onset, onset + 44100 / 5), 0.1f);
}
