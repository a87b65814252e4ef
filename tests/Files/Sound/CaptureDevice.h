// Points the device at OpenAL Soft's wave-file output so a test can read
// back what was mixed. Set before the device opens.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace audiotest {

class CaptureDevice {
public:
    explicit CaptureDevice(const testsupport::TempDir& dir) : m_wav(dir.file("mix.wav")) {
        std::string conf = dir.file("alsoft.conf");
        testsupport::WriteFile(conf,
                               "[general]\nfrequency = 44100\nchannels = stereo\nsample-type = int16\n"
                               "[wave]\nfile = " + m_wav + "\n");
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
    }
    // The left channel of the mix, as -1..1, once the device has closed.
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
