// What the engine plays reaches the device: tones found in the captured mix.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "AudioFixture.h"
#include "CaptureDevice.h"

using audiotest::AudioFixture;
using audiotest::CaptureDevice;

namespace {
// The first sample louder than a threshold: where sound begins.
size_t Onset(const std::vector<float>& s, size_t from, float level = 0.02f) {
    for (size_t i = from; i < s.size(); i++) {
        if (std::fabs(s[i]) > level) return i;
    }
    return s.size();
}

// Waits until the mix written so far holds what the test waits for; the
// device mixes at its own pace, which a sanitizer slows many times over.
template <class Holds>
std::vector<float> WaitForMix(const CaptureDevice& capture, Holds holds) {
    std::vector<float> left;
    for (int i = 0; i < 1200; ++i) {  // a minute at most
        left = capture.Left();
        if (holds(left)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return left;
}
}  // namespace

TEST_F(AudioFixture, APlayedToneIsInTheMixAtItsGain) {
    CaptureDevice capture;
    Start({Tone("tone.wav", 0.3, 0, 1.0f)});
    ASSERT_TRUE(SoundHardware::Initialised());
    const size_t rate = 44100, window = rate / 5;
    int loud = Audio_PlaySimpleSound(0, 0, 0);
    ASSERT_GT(loud, 0);
    // The next tone starts once the first has played out in the mix.
    size_t first = 0;
    WaitForMix(capture, [&](const std::vector<float>& left) {
        first = Onset(left, 0);
        return first < left.size() && left.size() > first + rate * 4 / 10;
    });
    int quiet = Audio_PlaySimpleSound(0, 0, 0);
    Audio_SoundGain(quiet, 0.5f, 0);
    size_t second = 0;
    WaitForMix(capture, [&](const std::vector<float>& left) {
        second = Onset(left, first + rate * 4 / 10);  // after the first tone's 0.3 s
        return second < left.size() && left.size() > second + rate * 4 / 10;
    });
    // A stopped voice falls silent.
    int looping = Audio_PlaySimpleSound(0, 0, 1);
    WaitForMix(capture, [&](const std::vector<float>& left) {
        return Onset(left, second + rate * 4 / 10) < left.size();
    });
    Audio_StopSound(looping);
    const size_t stoppedBy = capture.Left().size();
    WaitForMix(capture, [&](const std::vector<float>& left) {
        return left.size() > stoppedBy + rate / 5 && CaptureDevice::Peak(left, left.size() - rate / 10, left.size()) < 0.01f;
    });
    SoundHardware::Quit();  // closes the file

    std::vector<float> left = capture.Left();
    ASSERT_GT(left.size(), rate / 2) << "nothing was captured";
    first = Onset(left, 0);
    ASSERT_LT(first, left.size());
    second = Onset(left, first + rate * 4 / 10);
    ASSERT_LT(second, left.size());
    float peak1 = CaptureDevice::Peak(left, first, first + window);
    float peak2 = CaptureDevice::Peak(left, second, second + window);
    EXPECT_GT(peak1, 0.2f);
    EXPECT_NEAR(peak2 / peak1, 0.5f, 0.05f);
    EXPECT_NEAR(CaptureDevice::Frequency(left, first, first + window), 440.0, 15.0);
    // Well after the stop, allowing for the device's latency, nothing plays.
    EXPECT_LT(CaptureDevice::Peak(left, left.size() - rate / 10, left.size()), 0.01f);
}
