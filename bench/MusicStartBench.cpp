// What starting an MP3 song costs the main thread (the legacy system's
// sound_play of a music file), for songs of 10 s, 5 min and 10 min, and for
// files with a 250 MB tag or 8 MB of junk before their first frame: the cost
// should grow with neither. Run headless: ALSOFT_DRIVERS=null.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "Files/Sound/Sound_Main.h"
#include "Shim/WinMM/MciShim.h"
#include "SoundWriter.h"

namespace {

// A song of the given length: ten encoded seconds repeated (frames of a
// constant-rate stream join into one stream), written once per run.
const std::string& SongFile(int seconds) {
    static std::map<int, std::string> files;
    auto it = files.find(seconds);
    if (it != files.end()) return it->second;
    static const std::string piece = packwriter::MakeToneMp3(440.0, 10.0);
    std::string path = "/tmp/larkspire-musicbench-" + std::to_string(getpid()) + "-" + std::to_string(seconds) + ".mp3";
    FILE* f = std::fopen(path.c_str(), "wb");
    for (int done = 0; f && done < seconds; done += 10) std::fwrite(piece.data(), 1, piece.size(), f);
    if (f) std::fclose(f);
    return files[seconds] = path;
}

// A ten-second song as it is (0), behind an ID3v2 tag of 250 MB (1, a
// sparse file), or behind 8 MB of junk: bytes without frame syncs (2), noise
// with false ones (3), zeros (4); written once per run.
const char* const kOddNames[] = {"plain", "tag250mb", "junk8mb", "noise8mb", "zeros8mb"};
constexpr int kOddCount = 5;
std::string OddFilePath(int form) {
    return "/tmp/larkspire-musicbench-" + std::to_string(getpid()) + "-" + kOddNames[form] + ".mp3";
}
const std::string& OddFile(int form) {
    static std::map<int, std::string> files;
    auto it = files.find(form);
    if (it != files.end()) return it->second;
    const std::string song = packwriter::MakeToneMp3(440.0, 10.0);
    const std::string path = OddFilePath(form);
    bool ok = false;
    if (form == 0) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ok = f && std::fwrite(song.data(), 1, song.size(), f) == song.size();
        if (f) ok = std::fclose(f) == 0 && ok;
    } else if (form == 1) {
        ok = packwriter::WriteTaggedMp3(path, song, 250u << 20);
    } else {
        const packwriter::Junk junk[] = {packwriter::Junk::NoSync, packwriter::Junk::Noise, packwriter::Junk::Zeros};
        ok = packwriter::WriteJunkPrefixedMp3(path, song, size_t(8) << 20, junk[form - 2]);
    }
    return files[form] = ok ? path : std::string();
}

struct Cleanup {
    ~Cleanup() {
        for (int s : {10, 300, 600})
            unlink(("/tmp/larkspire-musicbench-" + std::to_string(getpid()) + "-" + std::to_string(s) + ".mp3").c_str());
        for (int form = 0; form < kOddCount; form++) unlink(OddFilePath(form).c_str());
    }
};
const Cleanup cleanup;

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKiB(const char* key) {
    long value = 0;
    FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    const size_t n = std::strlen(key);
    while (f && std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, n) == 0 && line[n] == ':') value = std::atol(line + n + 1);
    }
    if (f) std::fclose(f);
    return value;
}

// Sets the process's peak resident memory back to what it holds now.
void ResetPeakMemory() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

void BM_MusicStart(benchmark::State& state) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    const std::string& path = SongFile(int(state.range(0)));
    SoundHardware::Init();
    if (!SoundHardware::Initialised()) {
        state.SkipWithError("no audio device");
        return;
    }
    for (auto _ : state) {
        SoundHardware::PlayMP3(path.c_str(), false);
        state.PauseTiming();
        if (SoundHardware::MusicAlias() == 0) state.SkipWithError("the song did not start");
        SoundHardware::StopMusic();
        state.ResumeTiming();
    }
    SoundHardware::Quit();
}
BENCHMARK(BM_MusicStart)->Arg(10)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

// Starting a song and then asking its length, as a game that shows a
// song's duration does.
void BM_MusicStartAndLength(benchmark::State& state) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    const std::string& path = SongFile(int(state.range(0)));
    SoundHardware::Init();
    if (!SoundHardware::Initialised()) {
        state.SkipWithError("no audio device");
        return;
    }
    for (auto _ : state) {
        SoundHardware::PlayMP3(path.c_str(), false);
        char answer[32] = {};
        const std::string command = "status MediaFile" + std::to_string(SoundHardware::MusicAlias()) + " length";
        mciSendStringA(command.c_str(), answer, sizeof answer, nullptr);
        benchmark::DoNotOptimize(answer);
        state.PauseTiming();
        if (std::atoi(answer) < state.range(0) * 900) state.SkipWithError("the length is wrong");
        SoundHardware::StopMusic();
        state.ResumeTiming();
    }
    SoundHardware::Quit();
}
BENCHMARK(BM_MusicStartAndLength)->Arg(10)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

// Starting a song whose file holds a large tag or junk before its first
// frame. "peak_kib" is how far the process's resident memory rose above
// what it held before, while the song started; "started" the share of
// starts whose song opened.
void BM_MusicStartOddFile(benchmark::State& state) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    const int form = int(state.range(0));
    const std::string& path = OddFile(form);
    if (path.empty()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    state.SetLabel(kOddNames[form]);
    SoundHardware::Init();
    if (!SoundHardware::Initialised()) {
        state.SkipWithError("no audio device");
        return;
    }
    double peak = 0, started = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeakMemory();
        const long before = StatusKiB("VmRSS");
        state.ResumeTiming();
        SoundHardware::PlayMP3(path.c_str(), false);
        state.PauseTiming();
        peak += double(StatusKiB("VmHWM") - before);
        started += Mci_OpenCount() == 1 ? 1 : 0;
        SoundHardware::StopMusic();
        state.ResumeTiming();
    }
    state.counters["peak_kib"] = benchmark::Counter(peak, benchmark::Counter::kAvgIterations);
    state.counters["started"] = benchmark::Counter(started, benchmark::Counter::kAvgIterations);
    SoundHardware::Quit();
}
BENCHMARK(BM_MusicStartOddFile)->DenseRange(0, kOddCount - 1)->Unit(benchmark::kMillisecond);

}  // namespace
