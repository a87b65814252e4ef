// The audio device opens on a worker while a writer-made game loads: loading,
// preparation and the frames before the first sound never wait for it; the
// first sound built-in (or the first frame that finds the worker done) takes
// the device, and what plays then is what would have played had preparation
// waited.
#include <gtest/gtest.h>

#include <AL/alc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "CaptureDevice.h"
#include "Files/Base/Console.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/Sound_Main.h"
#include "support/PackageGame.h"

namespace {

using audiotest::CaptureDevice;

// Holds the device opening on its worker until released; a hold that ends
// by its time-out means something waited for the worker while it was held.
// The time-out is far past a slow start: a game started on a loaded machine
// may take many seconds to reach the release.
class HeldOpening {
public:
    HeldOpening() {
        s_released = false;
        s_timedOut = false;
        Sound_SetOpeningHook(Hold);
    }
    ~HeldOpening() {
        Release();
        Sound_SetOpeningHook(nullptr);
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_released = true;
        }
        s_changed.notify_all();
    }
    static bool TimedOut() { return s_timedOut; }

private:
    static void Hold() {
        std::unique_lock<std::mutex> lock(s_mutex);
        if (!s_changed.wait_for(lock, std::chrono::seconds(60), [] { return s_released; })) s_timedOut = true;
    }
    static inline std::mutex s_mutex;
    static inline std::condition_variable s_changed;
    static inline bool s_released = false;
    static inline std::atomic<bool> s_timedOut{false};
};

// A tone at half volume, played in the fourth frame (and asked whether it
// plays), by either sound system.
const char* kLegacyGame = R"(game "LateDevice"
sound snd_tone
    volume 0.5
    tone 440 0.3
object obj_player
    event create:
        frame = 0;
    event step:
        frame += 1;
        if (frame == 4) {
            sound_play(snd_tone);
            show_debug_message("playing " + string(sound_isplaying(snd_tone)));
        }
room rm_sound
    speed 30
    instance obj_player 0 0
)";

const char* kEngineGame = R"(game "LateDeviceEngine"
audioengine yes
sound snd_tone
    volume 0.5
    tone 440 0.3
object obj_player
    event create:
        frame = 0;
    event step:
        frame += 1;
        if (frame == 4) {
            voice = audio_play_sound(snd_tone, 1, false);
            show_debug_message("playing " + string(audio_is_playing(voice)));
        }
room rm_sound
    speed 30
    instance obj_player 0 0
)";

class DeviceStart : public testsupport::PackageGame {
protected:
    // Starts the game with the opening held, runs three frames, releases the
    // opening and runs the fourth; the lines of each frame.
    std::vector<Lines> RunHeld(const char* game) {
        std::vector<Lines> frames;
        HeldOpening hold;
        Start(game);
        EXPECT_TRUE(Sound_DeviceStartDeferred()) << "preparation waited for the device";
        for (int i = 0; i < 3; i++) frames.push_back(Frame());
        EXPECT_TRUE(Sound_DeviceStartDeferred()) << "a frame waited for the device";
        EXPECT_FALSE(SoundHardware::Initialised());
        hold.Release();
        frames.push_back(Frame());
        EXPECT_FALSE(HeldOpening::TimedOut()) << "something waited for the held device";
        return frames;
    }
};

TEST_F(DeviceStart, LoadingPreparationAndFramesGoOnWhileTheDeviceOpens) {
    for (const char* game : {kLegacyGame, kEngineGame}) {
        SCOPED_TRACE(game == kLegacyGame ? "legacy sounds" : "audio engine");
        std::vector<Lines> frames = RunHeld(game);
        EXPECT_EQ(frames, (std::vector<Lines>{{}, {}, {}, {"playing 1"}}));
        EXPECT_FALSE(Sound_DeviceStartDeferred());
        EXPECT_TRUE(SoundHardware::Initialised()) << "the first play did not take the device";
        TearDown();
        SetUp();
    }
}

// Without any sound built-in, the frame takes the device once the worker
// is done; and a game that ends first leaves no device open.
TEST_F(DeviceStart, TheFrameTakesAFinishedOpeningAndAnEndedGameLeavesNoDevice) {
    HeldOpening hold;
    Start(kLegacyGame);
    Frame();
    EXPECT_TRUE(Sound_DeviceStartDeferred());
    hold.Release();
    testsupport::WaitUntil([&] {
        if (!Sound_DeviceStartDeferred()) return true;
        Frame();
        return false;
    });
    EXPECT_FALSE(Sound_DeviceStartDeferred()) << "no frame took the finished opening";
    EXPECT_TRUE(SoundHardware::Initialised());
    SoundHardware::Quit();
    EXPECT_EQ(alcGetCurrentContext(), nullptr);

    // Ended while still put off: the opening is closed at the end.
    TearDown();
    SetUp();
    HeldOpening again;
    Start(kLegacyGame);
    Frame();
    again.Release();
    SoundHardware::Quit();
    EXPECT_FALSE(Sound_DeviceStartDeferred());
    EXPECT_FALSE(Sound_DeviceOpeningPending());
    EXPECT_EQ(alcGetCurrentContext(), nullptr) << "a device left open after the game ended";
}

// A device that cannot open is reported when it is first needed, and the
// game goes on silent as with "-noaudio".
TEST_F(DeviceStart, ADeviceThatCannotOpenIsReportedAtItsFirstUse) {
    testsupport::CaptureConsole debug;
    tagIConsole* oldDebug = DebugConsole;
    DebugConsole = &debug;
    {
        audiotest::NoDevice noDevice;
        std::vector<Lines> frames = RunHeld(kLegacyGame);
        EXPECT_EQ(frames.back(), (Lines{"playing 0"}));
    }
    EXPECT_EQ(debug.out.find("ALUT error on init: "), debug.out.rfind("ALUT error on init: ")) << debug.out;
    EXPECT_NE(debug.out.find("ALUT error on init: "), std::string::npos) << debug.out;
    EXPECT_LT(debug.out.find("Sound_Prepare()"), debug.out.find("ALUT error on init: "));
    EXPECT_TRUE(AudioDisabled);
    AudioDisabled = false;
    DebugConsole = oldDebug;
}

// The mix of the tone played in the fourth frame, with the device taken at
// once (as a preparation that waited) or only by that play.
TEST_F(DeviceStart, TheFirstPlayAfterALateOpeningMixesTheSameSamples) {
    for (const char* game : {kLegacyGame, kEngineGame}) {
        SCOPED_TRACE(game == kLegacyGame ? "legacy sounds" : "audio engine");
        std::vector<float> mixes[2];
        auto onset = [](const std::vector<float>& s) {
            size_t i = 0;
            while (i < s.size() && std::fabs(s[i]) < 0.01f) i++;
            return i;
        };
        const size_t window = 44100 / 5;
        for (int late = 0; late < 2; late++) {
            CaptureDevice capture;
            if (late) {
                RunHeld(game);
            } else {
                Start(game);
                Sound_AwaitDevice();
                for (int i = 0; i < 4; i++) Frame();
            }
            // Until the tone's first fifth of a second is in the mix, at the
            // device's own pace (a sanitizer and a busy machine slow it).
            testsupport::WaitUntil(
                [&] {
                    const std::vector<float> left = capture.Left();
                    return onset(left) + window < left.size();
                },
                std::chrono::milliseconds(50));
            SoundHardware::Quit();  // closes the capture file
            mixes[late] = capture.Left();
            TearDown();
            SetUp();
        }
        const size_t a = onset(mixes[0]), b = onset(mixes[1]);
        ASSERT_LT(a + window, mixes[0].size()) << "the tone is not in the mix";
        ASSERT_LT(b + window, mixes[1].size()) << "the tone is not in the late mix";
        float worst = 0;
        for (size_t i = 0; i < window; i++) worst = std::max(worst, std::fabs(mixes[0][a + i] - mixes[1][b + i]));
        EXPECT_LT(worst, 0.001f);  // one step of 16 bits
        EXPECT_NEAR(CaptureDevice::Peak(mixes[1], b, b + window), CaptureDevice::Peak(mixes[0], a, a + window), 0.01f);
    }
}

}  // namespace
