// What the engine plays reaches the device: tones found in the captured mix.
#include <gtest/gtest.h>

#include <thread>

#include "AudioFixture.h"
#include "CaptureDevice.h"

using audiotest::AudioFixture;
using audiotest::CaptureDevice;

namespace {
void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
// The first sample louder than a threshold: where sound begins.
size_t Onset(const std::vector<float>& s, size_t from, float level = 0.02f) {
    for (size_t i = from; i < s.size(); i++) {
        if (std::fabs(s[i]) > level) return i;
    }
    return s.size();
}
}  // namespace

TEST_F(AudioFixture, APlayedToneIsInTheMixAtItsGain) {
    CaptureDevice capture;
    Start({Tone("tone.wav", 0.3, 0, 1.0f)});
    ASSERT_TRUE(SoundHardware::Initialised());
    int loud = Audio_PlaySimpleSound(0, 0, 0);
    ASSERT_GT(loud, 0);
    Wait(500);
    int quiet = Audio_PlaySimpleSound(0, 0, 0);
    Audio_SoundGain(quiet, 0.5f, 0);
    Wait(500);
    // A stopped voice falls silent.
    int looping = Audio_PlaySimpleSound(0, 0, 1);
    Wait(100);
    Audio_StopSound(looping);
    Wait(400);
    SoundHardware::Quit();  // closes the file

    std::vector<float> left = capture.Left();
    ASSERT_GT(left.size(), 44100u / 2) << "nothing was captured";
    size_t first = Onset(left, 0);
    ASSERT_LT(first, left.size());
    size_t second = Onset(left, first + 44100 * 4 / 10);  // after the first tone's 0.3 s
    ASSERT_LT(second, left.size());
    const size_t window = 44100 / 5;
    float peak1 = CaptureDevice::Peak(left, first, first + window);
    float peak2 = CaptureDevice::Peak(left, second, second + window);
    EXPECT_GT(peak1, 0.2f);
    EXPECT_NEAR(peak2 / peak1, 0.5f, 0.05f);
    EXPECT_NEAR(CaptureDevice::Frequency(left, first, first + window), 440.0, 15.0);
    // Well after the stop, allowing for the device's latency, nothing plays.
    EXPECT_LT(CaptureDevice::Peak(left, left.size() - 44100 / 10, left.size()), 0.01f);
}
