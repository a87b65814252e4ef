// The test program's audio device. OpenAL Soft reads its settings once per
// process, so every test of a program that includes this shares one
// wave-file device, set up before the first test and undone after the last;
// a test reads back what was mixed once the device has closed.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace audiotest {

// The file the device writes while it is open; set by the environment.
inline std::string g_CaptureFile;

using testsupport::ScopedEnv;

// Points the program at OpenAL Soft's wave-file back end before the first
// device opens, and restores the environment at the end.
class AudioEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/larkspire-audio-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        g_CaptureFile = m_dir + "/mix.wav";
        m_conf = m_dir + "/alsoft.conf";
        testsupport::WriteFile(m_conf, "[general]\nfrequency = 44100\nchannels = stereo\nsample-type = int16\n"
                                       "[wave]\nfile = " + g_CaptureFile + "\n");
        m_drivers.emplace("ALSOFT_DRIVERS", "wave");
        m_confVar.emplace("ALSOFT_CONF", m_conf.c_str());
    }
    void TearDown() override {
        m_confVar.reset();
        m_drivers.reset();
        rmdir(g_CaptureFile.c_str());
        std::remove(g_CaptureFile.c_str());
        std::remove(m_conf.c_str());
        rmdir(m_dir.c_str());
    }

private:
    std::string m_dir, m_conf;
    std::optional<ScopedEnv> m_drivers, m_confVar;
};

inline ::testing::Environment* const g_AudioEnvironment = ::testing::AddGlobalTestEnvironment(new AudioEnvironment);

// While one lives the device cannot open: a folder stands where the wave
// file goes.
class NoDevice {
public:
    NoDevice() {
        std::remove(g_CaptureFile.c_str());
        mkdir(g_CaptureFile.c_str(), 0700);
    }
    ~NoDevice() { rmdir(g_CaptureFile.c_str()); }
};

class CaptureDevice {
public:
    CaptureDevice() : m_wav(g_CaptureFile) { std::remove(m_wav.c_str()); }
    // The left channel of the mix, as -1..1: all of it once the device has
    // closed, what was written so far while it is open.
    std::vector<float> Left() const {
        std::string w = testsupport::ReadFile(m_wav);
        std::vector<float> out;
        if (w.size() < 44 || w.compare(0, 4, "RIFF") != 0) return out;
        uint16_t format = 0, channels = 0, bits = 0;
        size_t pos = 12;
        while (pos + 8 <= w.size()) {
            uint32_t len = 0;
            std::memcpy(&len, &w[pos + 4], 4);
            std::string id = w.substr(pos, 4);
            if (id == "fmt ") {
                std::memcpy(&format, &w[pos + 8], 2);
                std::memcpy(&channels, &w[pos + 10], 2);
                std::memcpy(&bits, &w[pos + 22], 2);
            } else if (id == "data") {
                size_t frame = size_t(channels) * bits / 8;
                size_t end = std::min(w.size(), pos + 8 + size_t(len));
                for (size_t p = pos + 8; frame && p + frame <= end; p += frame) {
                    if (bits == 16) {
                        int16_t s;
                        std::memcpy(&s, &w[p], 2);
                        out.push_back(s / 32768.0f);
                    } else if (bits == 32 && format != 1) {
                        float f;
                        std::memcpy(&f, &w[p], 4);
                        out.push_back(f);
                    }
                }
                break;
            }
            pos += 8 + len + (len & 1);
        }
        return out;
    }
    // The left channel once it holds what the test waits for, while the
    // device is open: it mixes at its own pace, which a sanitizer or a busy
    // machine slows many times over. The limit only ends a broken run.
    template <class Holds>
    std::vector<float> LeftOnce(Holds holds) const {
        std::vector<float> left;
        testsupport::WaitUntil(
            [&] {
                left = Left();
                return holds(left);
            },
            std::chrono::milliseconds(50));
        return left;
    }
    static float Peak(const std::vector<float>& s, size_t from, size_t to) {
        float peak = 0;
        for (size_t i = from; i < to && i < s.size(); i++) peak = std::max(peak, std::fabs(s[i]));
        return peak;
    }
    // Rising zero crossings per second over a window: the tone's frequency.
    static double Frequency(const std::vector<float>& s, size_t from, size_t to, int rate = 44100) {
        int crossings = 0;
        for (size_t i = from + 1; i < to && i < s.size(); i++) crossings += (s[i - 1] < 0 && s[i] >= 0) ? 1 : 0;
        return crossings * double(rate) / double(to - from);
    }

private:
    std::string m_wav;
};

}  // namespace audiotest
